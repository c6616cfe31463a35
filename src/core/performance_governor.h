#pragma once
// The adaptive performance governor: a coarse timer on the GUI thread
// measures how late its own ticks arrive, the lateness drives a pressure
// level of 0, 1 or 2 that rises quickly and falls slowly, and each change of
// level announces presentation constraints that the main window merges into
// the charts' tuning. Market data is never held back by it; only how often
// presentation work is flushed changes.
#include <QObject>
#include <QTimer>

#include <optional>

#include "core/json.h"

namespace vantrel {

class Clock;

struct EventLoopPressurePolicy {
  bool weak_cpu = false;
  int level = 0;
  double lateness_ewma_ms = 0.0;
  int stress_streak = 0;
  int severe_streak = 0;
  int recovery_streak = 0;

  // One lateness sample in ms (clamped into 0..5000, nan as 0); the new
  // constraints when the level changed, else nothing.
  std::optional<Json> observe(double lateness_ms);
  // The constraints of the current level: {"pressure_level": 0} at level 0.
  Json constraints() const;
};

namespace performance_governor {

inline constexpr int DEFAULT_INTERVAL_MS = 500;
inline constexpr int MIN_INTERVAL_MS = 250;
inline constexpr int MAX_INTERVAL_MS = 2000;

// 0 gives the default; anything else is clamped into 250..2000.
int normalize_interval_ms(int interval_ms);

// A copy of the tuning where each bound wins only where it is stricter, plus
// `performance_pressure_level`.
Json apply_presentation_constraints(const Json& tuning, const Json& constraints = Json());

}  // namespace performance_governor

class AdaptivePerformanceGovernor : public QObject {
  Q_OBJECT

 public:
  // The clock (the process clock when null) must outlive the governor.
  explicit AdaptivePerformanceGovernor(bool weak_cpu = false,
                                       int interval_ms = performance_governor::DEFAULT_INTERVAL_MS,
                                       QObject* parent = nullptr, const Clock* clock = nullptr);

  void start();
  void stop();
  int pressure_level() const { return policy_.level; }
  int interval_ms() const { return interval_ms_; }
  bool is_running() const { return timer_.isActive(); }
  const EventLoopPressurePolicy& policy() const { return policy_; }

  // One tick as the timer gives it, measured on the clock; tests call it
  // after moving a manual clock.
  void _on_tick();

 Q_SIGNALS:
  void tuningChanged(const vantrel::Json& constraints);

 private:
  const Clock& clock_;
  int interval_ms_;
  QTimer timer_;
  std::optional<qint64> last_tick_ms_;
  EventLoopPressurePolicy policy_;
};

}  // namespace vantrel
