#pragma once
// Numbers the periods in which this process may call the terminal. A client
// keeps the epoch it was built in; a call of a retired epoch is refused, so
// a task that wakes late never touches the library after the runtime lock
// may have passed to another process.
#include <QtGlobal>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* LOCAL_META_RUNTIME_INACTIVE_ERROR =
    "Darid-Izor runtime is not active for this operation. Select the Darid-Izor account again to "
    "reconnect.";

// Set once when an admitted call has returned.
class LocalMetaActivityEvent {
 public:
  void set();
  bool is_set() const;
  bool wait_ms(qint64 timeout_ms) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// The calls that were inside when an epoch was retired; it never gains members.
class LocalMetaActivityDrain {
 public:
  LocalMetaActivityDrain(qint64 retired_epoch,
                         std::vector<std::shared_ptr<const LocalMetaActivityEvent>> events)
      : retired_epoch_(retired_epoch), events_(std::move(events)) {}
  qint64 retired_epoch() const { return retired_epoch_; }
  int pending_count() const;
  bool done() const { return pending_count() == 0; }

 private:
  qint64 retired_epoch_;
  std::vector<std::shared_ptr<const LocalMetaActivityEvent>> events_;
};

class LocalMetaActivityRegistry;

// One admitted call; finishing it twice counts once. Dropping it finishes it,
// so an early return or an exception cannot keep a drain pending forever.
class LocalMetaActivityToken {
 public:
  LocalMetaActivityToken(LocalMetaActivityRegistry& registry, qint64 token_id)
      : registry_(registry), token_id_(token_id) {}
  ~LocalMetaActivityToken() { finish(); }
  LocalMetaActivityToken(const LocalMetaActivityToken&) = delete;
  LocalMetaActivityToken& operator=(const LocalMetaActivityToken&) = delete;

  qint64 token_id() const { return token_id_; }
  void finish();

 private:
  LocalMetaActivityRegistry& registry_;
  qint64 token_id_;
  std::mutex finish_lock_;
  bool finished_ = false;
};

class LocalMetaActivityRegistry {
 public:
  qint64 current_epoch() const;
  bool accepting() const;
  // The new epoch, or 0 while calls of a retired epoch are still inside.
  qint64 resume();
  LocalMetaActivityDrain quiesce();
  // Null when refused: gate closed, an epoch that is not current, or one
  // that is not a whole number.
  std::unique_ptr<LocalMetaActivityToken> begin(const Json& client_epoch);
  std::unique_ptr<LocalMetaActivityToken> begin(qint64 client_epoch) { return begin(Json(client_epoch)); }
  void finish(qint64 token_id);

 private:
  mutable std::recursive_mutex lock_;
  qint64 epoch_ = 0;
  bool accepting_ = false;
  qint64 next_token_id_ = 0;
  std::map<qint64, std::shared_ptr<LocalMetaActivityEvent>> active_;
};

// The one registry of the process.
LocalMetaActivityRegistry& local_meta_activity_registry();

qint64 current_local_meta_activity_epoch();
bool local_meta_activity_accepting();
qint64 resume_local_meta_activity();
LocalMetaActivityDrain quiesce_local_meta_activity();
std::unique_ptr<LocalMetaActivityToken> begin_local_meta_activity(const Json& client_epoch);

}  // namespace vantrel
