/*
 * Implements the process clock on Qt's system time and an elapsed timer, shared through one
 * function-local static.
 */
#include "core/clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace vantrel {
namespace clock_cpp {

class SystemClock final : public Clock {
 public:
  SystemClock() { timer_.start(); }
  qint64 wall_ms() const override { return QDateTime::currentMSecsSinceEpoch(); }
  // Counts from construction, so the first system_clock() call sets the origin.
  qint64 monotonic_ms() const override { return timer_.elapsed(); }

 private:
  QElapsedTimer timer_;
};

}  // namespace clock_cpp

Clock& system_clock() {
  static clock_cpp::SystemClock clock;
  return clock;
}

}  // namespace vantrel
