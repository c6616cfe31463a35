/*
 * Gives one holder at a time a lock identified by name, and reports the outcome as a result with a
 * reason instead of waiting. LocalMetaRuntimeLock trims the name, picks a backend at compile time
 * and forwards acquire and release to it. The file backend holds an flock on a per-name file for
 * as long as its descriptor is open; the other keeps names in a set shared within the process.
 * Acquiring twice through one object succeeds but is not counted, so a single release frees the
 * lock.
 */
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/field_rules.h"

namespace vantrel {

namespace local_meta_runtime_lock_cpp {

MutexAcquireResult answer(bool acquired, std::string reason, std::optional<qint64> error_code = {}) {
  MutexAcquireResult result;
  result.acquired = acquired;
  result.reason = std::move(reason);
  result.error_code = error_code;
  return result;
}

// Guards both the shared name set and the owned_ flag of every in-process backend, so the two
// change together.
std::recursive_mutex& name_set_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::set<std::string>& taken_names() {
  static std::set<std::string> names;
  return names;
}

// The in-process fallback excludes only holders in the same process, unlike the file lock.
std::unique_ptr<MutexBackend> create_backend(const std::string& name) {
#if defined(LOCK_EX) && defined(LOCK_NB)
  return std::make_unique<PosixFileMutexBackend>(name);
#else
  return std::make_unique<InProcessMutexBackend>(name);
#endif
}

}  // namespace local_meta_runtime_lock_cpp

// Hashing gives a fixed-length file name whatever characters the lock name holds. The same name
// yields the same path for a given runtime folder; without such a folder the result is empty and
// acquire reports an error.
QString local_meta_lock_file_path(const std::string& name) {
  const std::string digest = sha256_hex(name).substr(0, 24);
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(QString::fromStdString("vantrel-darid-izor-" + digest + ".lock"));
}

PosixFileMutexBackend::PosixFileMutexBackend(std::string name) : name_(std::move(name)) {}

PosixFileMutexBackend::~PosixFileMutexBackend() {
  release();
}

bool PosixFileMutexBackend::owned() const {
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  return fd_ >= 0;
}

// The timeout is ignored: a lock held elsewhere is answered with busy at once.
MutexAcquireResult PosixFileMutexBackend::acquire(double) {
  std::lock_guard<std::recursive_mutex> guard(state_lock_);
  if (fd_ >= 0) return local_meta_runtime_lock_cpp::answer(true, "already_owned");
  const QString path = local_meta_lock_file_path(name_);
  if (path.isEmpty()) return local_meta_runtime_lock_cpp::answer(false, "backend_error:no_runtime_folder");
  // O_NONBLOCK keeps a planted FIFO from hanging the open; the type is checked next.
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return local_meta_runtime_lock_cpp::answer(false, "backend_error:open", errno);
  struct stat info {};
  // The type is read from the open descriptor, not the path, so it describes the very file that is
  // locked next.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    return local_meta_runtime_lock_cpp::answer(false, "backend_error:not_a_regular_file", error);
  }
  // An flock belongs to the open file description, so a second backend with the same name in this
  // process is also told busy.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return local_meta_runtime_lock_cpp::answer(false, "busy");
    return local_meta_runtime_lock_cpp::answer(false, "backend_error:flock", error);
  }
  // The descriptor must stay open while the lock is held, as closing it would drop the lock.
  fd_ = fd;
  return local_meta_runtime_lock_cpp::answer(true, "acquired");
}

void PosixFileMutexBackend::release() {
  int fd = -1;
  {
    std::lock_guard<std::recursive_mutex> guard(state_lock_);
    // Taking the descriptor out under the lock makes a repeated release, including the
    // destructor's, do nothing.
    std::swap(fd, fd_);
  }
  if (fd < 0) return;
  // The file stays: deleting it would let a second instance lock a fresh
  // file while a third still holds the old one.
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

InProcessMutexBackend::InProcessMutexBackend(std::string name) : name_(std::move(name)) {}

InProcessMutexBackend::~InProcessMutexBackend() {
  release();
}

bool InProcessMutexBackend::owned() const {
  std::lock_guard<std::recursive_mutex> guard(local_meta_runtime_lock_cpp::name_set_lock());
  return owned_;
}

MutexAcquireResult InProcessMutexBackend::acquire(double) {
  std::lock_guard<std::recursive_mutex> guard(local_meta_runtime_lock_cpp::name_set_lock());
  if (owned_) return local_meta_runtime_lock_cpp::answer(true, "already_owned");
  // A failed insert means another backend holds the name.
  if (!local_meta_runtime_lock_cpp::taken_names().insert(name_).second)
    return local_meta_runtime_lock_cpp::answer(false, "busy");
  owned_ = true;
  return local_meta_runtime_lock_cpp::answer(true, "acquired");
}

void InProcessMutexBackend::release() {
  std::lock_guard<std::recursive_mutex> guard(local_meta_runtime_lock_cpp::name_set_lock());
  // A backend that was told busy must not erase the name that belongs to the real holder.
  if (!owned_) return;
  local_meta_runtime_lock_cpp::taken_names().erase(name_);
  owned_ = false;
}

// Names differing only in outer whitespace share one lock, and a blank name throws before a
// backend exists.
LocalMetaRuntimeLock::LocalMetaRuntimeLock(const std::string& name) : name_(trimmed(name)) {
  if (name_.empty()) throw std::invalid_argument("mutex name must not be empty");
  backend_ = local_meta_runtime_lock_cpp::create_backend(name_);
}

LocalMetaRuntimeLock::~LocalMetaRuntimeLock() {
  release();
}

bool LocalMetaRuntimeLock::try_acquire(double timeout_seconds) {
  std::lock_guard<std::recursive_mutex> guard(operation_lock_);
  // Negative and NaN timeouts are passed on as zero.
  last_result_ = backend_->acquire(timeout_seconds > 0.0 ? timeout_seconds : 0.0);
  return last_result_.acquired;
}

void LocalMetaRuntimeLock::release() {
  std::lock_guard<std::recursive_mutex> guard(operation_lock_);
  backend_->release();
}

bool LocalMetaRuntimeLock::owned() const {
  return backend_->owned();
}

// Returns a copy of the latest attempt's result; release does not reset it, so use owned for the
// current state.
MutexAcquireResult LocalMetaRuntimeLock::last_result() const {
  std::lock_guard<std::recursive_mutex> guard(operation_lock_);
  return last_result_;
}

}  // namespace vantrel
