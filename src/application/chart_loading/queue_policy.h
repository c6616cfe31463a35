#pragma once
// A first-in-first-out queue of pair keys with an active set and a limit on
// how many keys run at once. The owner pops a key, checks it still has
// work, marks it active and releases it when the work ends.
#include <deque>
#include <optional>
#include <set>

#include "application/chart_loading/models.h"

namespace vantrel::chart_loading {

class PairWorkQueue {
 public:
  // An absent or zero limit counts as 1.
  explicit PairWorkQueue(int limit = 1) : limit(limit < 1 ? 1 : limit) {}

  void clear();
  bool is_active(const PairKey& key) const;
  bool is_queued(const PairKey& key) const;
  void request(const PairKey& key);
  void requeue_front(const PairKey& key);
  void release(const PairKey& key);
  void drop(const PairKey& key);
  bool can_start() const;
  std::optional<PairKey> pop_next();
  int mark_active(const PairKey& key);

  int limit;
  std::deque<PairKey> queue;
  std::set<PairKey> active;
};

}  // namespace vantrel::chart_loading
