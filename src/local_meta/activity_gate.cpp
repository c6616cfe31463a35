#include "local_meta/activity_gate.h"

#include <chrono>

#include "core/value_rules.h"

namespace vantrel {

void LocalMetaActivityEvent::set() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
  }
  changed_.notify_all();
}

bool LocalMetaActivityEvent::is_set() const {
  std::lock_guard<std::mutex> guard(lock_);
  return set_;
}

bool LocalMetaActivityEvent::wait_ms(qint64 timeout_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                           [this] { return set_; });
}

int LocalMetaActivityDrain::pending_count() const {
  int pending = 0;
  for (const auto& event : events_)
    if (!event->is_set()) ++pending;
  return pending;
}

void LocalMetaActivityToken::finish() {
  std::lock_guard<std::mutex> guard(finish_lock_);
  if (finished_) return;
  finished_ = true;
  registry_.finish(token_id_);
}

qint64 LocalMetaActivityRegistry::current_epoch() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return epoch_;
}

bool LocalMetaActivityRegistry::accepting() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return accepting_;
}

qint64 LocalMetaActivityRegistry::resume() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!active_.empty()) return 0;
  ++epoch_;
  accepting_ = true;
  return epoch_;
}

LocalMetaActivityDrain LocalMetaActivityRegistry::quiesce() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const qint64 retired = epoch_;
  accepting_ = false;
  ++epoch_;
  std::vector<std::shared_ptr<const LocalMetaActivityEvent>> events;
  events.reserve(active_.size());
  for (const auto& [id, event] : active_) events.push_back(event);
  return LocalMetaActivityDrain(retired, std::move(events));
}

std::unique_ptr<LocalMetaActivityToken> LocalMetaActivityRegistry::begin(const Json& client_epoch) {
  const auto epoch = to_whole_int(client_epoch);
  if (!epoch) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!accepting_ || *epoch != epoch_) return nullptr;
  const qint64 id = ++next_token_id_;
  active_.emplace(id, std::make_shared<LocalMetaActivityEvent>());
  return std::make_unique<LocalMetaActivityToken>(*this, id);
}

void LocalMetaActivityRegistry::finish(qint64 token_id) {
  std::shared_ptr<LocalMetaActivityEvent> event;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto it = active_.find(token_id);
    if (it == active_.end()) return;
    event = std::move(it->second);
    active_.erase(it);
  }
  event->set();
}

LocalMetaActivityRegistry& local_meta_activity_registry() {
  static LocalMetaActivityRegistry registry;
  return registry;
}

qint64 current_local_meta_activity_epoch() {
  return local_meta_activity_registry().current_epoch();
}
bool local_meta_activity_accepting() {
  return local_meta_activity_registry().accepting();
}
qint64 resume_local_meta_activity() {
  return local_meta_activity_registry().resume();
}
LocalMetaActivityDrain quiesce_local_meta_activity() {
  return local_meta_activity_registry().quiesce();
}
std::unique_ptr<LocalMetaActivityToken> begin_local_meta_activity(const Json& client_epoch) {
  return local_meta_activity_registry().begin(client_epoch);
}

}  // namespace vantrel
