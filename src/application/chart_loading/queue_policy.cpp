/*
 * Keeps waiting keys in a deque and running keys in a set, so a key asked for again while it waits
 * or runs is not added twice; the limit is tested when a key is popped.
 */
#include "application/chart_loading/queue_policy.h"

#include <algorithm>

namespace vantrel::chart_loading {

void PairWorkQueue::clear() {
  queue.clear();
  active.clear();
}

bool PairWorkQueue::is_active(const PairKey& key) const {
  return active.count(key) > 0;
}

bool PairWorkQueue::is_queued(const PairKey& key) const {
  return std::find(queue.begin(), queue.end(), key) != queue.end();
}

void PairWorkQueue::request(const PairKey& key) {
  if (is_queued(key) || is_active(key)) return;
  queue.push_back(key);
}

void PairWorkQueue::requeue_front(const PairKey& key) {
  // A key that already waits keeps its place and is not moved to the front.
  active.erase(key);
  if (!is_queued(key)) queue.push_front(key);
}

void PairWorkQueue::release(const PairKey& key) {
  active.erase(key);
}

void PairWorkQueue::drop(const PairKey& key) {
  active.erase(key);
  queue.erase(std::remove(queue.begin(), queue.end(), key), queue.end());
}

bool PairWorkQueue::can_start() const {
  return static_cast<int>(active.size()) < limit && !queue.empty();
}

// Between this and mark_active the key is in neither container, so a request made then would queue
// it again.
std::optional<PairKey> PairWorkQueue::pop_next() {
  if (!can_start()) return std::nullopt;
  PairKey key = queue.front();
  queue.pop_front();
  return key;
}

int PairWorkQueue::mark_active(const PairKey& key) {
  active.insert(key);
  return static_cast<int>(active.size());
}

}  // namespace vantrel::chart_loading
