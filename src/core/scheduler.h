#pragma once
// Deferred calls behind one interface, so code that arms time-outs is tested
// by moving a manual clock instead of waiting. The Qt form runs each call on
// the context object's thread and drops it when the context is gone.
#include <QPointer>

#include <functional>

class QObject;

namespace vantrel {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Calls fn once after delay_ms while context lives; false when it could
  // not be armed.
  virtual bool single_shot(int delay_ms, QObject* context, std::function<void()> fn) = 0;
};

// QTimer::singleShot with the context object.
Scheduler& qt_scheduler();

}  // namespace vantrel
