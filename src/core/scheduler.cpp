/*
 * Implements the scheduler interface with Qt's single-shot timers, through one shared stateless
 * instance.
 */
#include "core/scheduler.h"

#include <QObject>
#include <QTimer>

namespace vantrel {

namespace scheduler_cpp {

class QtScheduler final : public Scheduler {
 public:
  bool single_shot(int delay_ms, QObject* context, std::function<void()> fn) override {
    if (!context || !fn) return false;
    // A negative delay becomes 0, which runs the call from the event loop, not inside
    // `single_shot`.
    QTimer::singleShot(delay_ms < 0 ? 0 : delay_ms, context, std::move(fn));
    return true;
  }
};

}  // namespace scheduler_cpp

Scheduler& qt_scheduler() {
  static scheduler_cpp::QtScheduler scheduler;
  return scheduler;
}

}  // namespace vantrel
