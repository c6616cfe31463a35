#pragma once
// A scheduler whose calls fire only when the test moves its clock: each call
// is due at the clock's monotonic time plus its delay, and advance() runs the
// due ones in order of their due time (then of arming).
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <utility>

#include "core/clock.h"
#include "core/scheduler.h"

namespace vantrel::test {

class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}

  bool single_shot(int delay_ms, QObject* context, std::function<void()> fn) override {
    if (!context || !fn) return false;
    const qint64 due = clock_.monotonic_ms() + (delay_ms < 0 ? 0 : delay_ms);
    pending_.emplace(std::make_pair(due, next_++), Entry{QPointer<QObject>(context), std::move(fn)});
    return true;
  }

  // Moves the clock by ms, firing every call that falls due on the way at its
  // own time.
  void advance(qint64 ms) {
    const qint64 target = clock_.monotonic_ms() + ms;
    while (!pending_.empty() && pending_.begin()->first.first <= target) {
      auto it = pending_.begin();
      const qint64 due = it->first.first;
      Entry entry = std::move(it->second);
      pending_.erase(it);
      if (due > clock_.monotonic_ms()) clock_.advance_ms(due - clock_.monotonic_ms());
      if (entry.context) entry.fn();
    }
    if (target > clock_.monotonic_ms()) clock_.advance_ms(target - clock_.monotonic_ms());
  }

  std::size_t pending_count() const { return pending_.size(); }

 private:
  struct Entry {
    QPointer<QObject> context;
    std::function<void()> fn;
  };
  ManualClock& clock_;
  std::map<std::pair<qint64, long long>, Entry> pending_;
  long long next_ = 0;
};

}  // namespace vantrel::test
