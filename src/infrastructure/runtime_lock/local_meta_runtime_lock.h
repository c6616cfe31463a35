#pragma once
// One owner of the MetaTrader terminal among all running instances: only the
// instance holding this lock calls the terminal library. The kernel frees it
// when the owning process dies, so a crashed instance never locks others out.
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QString;

namespace vantrel {

inline constexpr const char* DEFAULT_LOCAL_META_MUTEX_NAME = "Local\\Vantrel.LocalMeta.Runtime.v1";

struct MutexAcquireResult {
  bool acquired = false;
  std::string reason = "not_attempted";
  bool abandoned = false;
  std::optional<qint64> error_code;
};

class MutexBackend {
 public:
  virtual ~MutexBackend() = default;
  virtual bool owned() const = 0;
  virtual MutexAcquireResult acquire(double timeout_seconds) = 0;
  virtual void release() = 0;
};

// "vantrel-darid-izor-{digest}.lock" in the user's runtime folder, which only
// the user can write: in the shared temporary folder another user could plant
// a link there or hold the file to lock us out.
QString local_meta_lock_file_path(const std::string& name);

// An exclusive, non-blocking flock on the lock file; never waits.
class PosixFileMutexBackend final : public MutexBackend {
 public:
  explicit PosixFileMutexBackend(std::string name);
  ~PosixFileMutexBackend() override;
  bool owned() const override;
  MutexAcquireResult acquire(double timeout_seconds) override;
  void release() override;

 private:
  std::string name_;
  mutable std::recursive_mutex state_lock_;
  int fd_ = -1;
};

// A name in a process-wide set, where no file lock is offered.
class InProcessMutexBackend final : public MutexBackend {
 public:
  explicit InProcessMutexBackend(std::string name);
  ~InProcessMutexBackend() override;
  bool owned() const override;
  MutexAcquireResult acquire(double timeout_seconds) override;
  void release() override;

 private:
  std::string name_;
  bool owned_ = false;
};

class LocalMetaRuntimeLock {
 public:
  // Throws std::invalid_argument("mutex name must not be empty") for a blank name.
  explicit LocalMetaRuntimeLock(const std::string& name = DEFAULT_LOCAL_META_MUTEX_NAME);
  ~LocalMetaRuntimeLock();
  LocalMetaRuntimeLock(const LocalMetaRuntimeLock&) = delete;
  LocalMetaRuntimeLock& operator=(const LocalMetaRuntimeLock&) = delete;

  const std::string& name() const { return name_; }
  bool try_acquire(double timeout_seconds = 0.0);
  // Safe on any thread; does nothing when nothing is owned.
  void release();
  bool owned() const;
  MutexAcquireResult last_result() const;

 private:
  std::string name_;
  std::unique_ptr<MutexBackend> backend_;
  mutable std::recursive_mutex operation_lock_;
  MutexAcquireResult last_result_;
};

}  // namespace vantrel
