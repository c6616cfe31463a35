/*
 * Turns the lateness of timer ticks into a pressure level and the presentation bounds that go with
 * it. Each tick of the governor measures the time since the tick before and hands the excess over
 * the interval to the policy. The policy keeps a running average and three streak counters between
 * samples, and answers with constraints only when its level moves, which the governor then emits.
 * Merging those constraints into a tuning is a separate, stateless step.
 */
#include "core/performance_governor.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/value_rules.h"

namespace vantrel {

namespace performance_governor_cpp {

// Limits in ms: the sample pair is compared with a single tick, the average pair with the running
// average. The weak set is lower throughout, so a weak CPU reaches a level sooner.
struct Thresholds {
  double stress_sample;
  double severe_sample;
  double stress_average;
  double severe_average;
};

constexpr Thresholds kNormal{50, 170, 30, 80};
constexpr Thresholds kWeak{35, 120, 20, 55};

constexpr double kMaxSampleMs = 5000.0;
constexpr double kHealthySampleMs = 10.0;
constexpr double kHealthyAverageMs = 14.0;
// Share of the old average kept per sample: an average of 10 followed by a sample of 100 gives
// 0.78 * 10 + 0.22 * 100 = 29.8.
constexpr double kAverageKeep = 0.78;
constexpr int kSevereSamplesToLevel2 = 2;
constexpr int kStressSamplesToLevel1 = 4;
constexpr int kHealthySamplesFromLevel2 = 16;
constexpr int kHealthySamplesFromLevel1 = 20;

struct LevelBounds {
  int min_update_flush_ms;
  int min_feed_flush_ms;
  int max_crosshair_sync_fps;
  int max_overlay_redraw_fps;
  double min_viewstate_save_interval_s;
};

constexpr LevelBounds kLevel1Normal{500, 50, 24, 40, 14.0};
constexpr LevelBounds kLevel1Weak{650, 66, 18, 28, 25.0};
constexpr LevelBounds kLevel2Normal{700, 75, 18, 30, 24.0};
constexpr LevelBounds kLevel2Weak{900, 90, 14, 20, 35.0};

}  // namespace performance_governor_cpp

namespace pg = performance_governor_cpp;

std::optional<Json> EventLoopPressurePolicy::observe(double lateness_ms) {
  const pg::Thresholds& t = weak_cpu ? pg::kWeak : pg::kNormal;
  // nan is caught first because clamp passes it through, and once in the average it would stay
  // there.
  const double sample = std::isnan(lateness_ms) ? 0.0 : std::clamp(lateness_ms, 0.0, pg::kMaxSampleMs);
  const int before = level;

  // An average of zero is replaced by the sample outright, so a first sample of 60 gives 60, not
  // 13.2.
  lateness_ewma_ms = lateness_ewma_ms <= 0.0
                         ? sample
                         : pg::kAverageKeep * lateness_ewma_ms + (1.0 - pg::kAverageKeep) * sample;
  // The average already includes this sample. On a normal CPU 170 is severe alone, while 60 is
  // severe only with an average of at least 80.
  const bool severe =
      sample >= t.severe_sample || (sample >= t.stress_sample && lateness_ewma_ms >= t.severe_average);
  const bool stressed = severe || sample >= t.stress_sample ||
                        (sample > pg::kHealthySampleMs && lateness_ewma_ms >= t.stress_average);
  // Healthy and stressed leave a gap between them: a sample of 12 with an average of 12 is neither
  // and sets all three streaks back to 0.
  const bool healthy = sample <= pg::kHealthySampleMs && lateness_ewma_ms <= pg::kHealthyAverageMs;
  severe_streak = severe ? severe_streak + 1 : 0;
  stress_streak = stressed ? stress_streak + 1 : 0;
  recovery_streak = healthy ? recovery_streak + 1 : 0;

  // Tested before the stress rule, so two severe samples in a row lead from level 0 straight to 2.
  // Stress that is not severe never lifts level 1 to 2.
  if (severe_streak >= pg::kSevereSamplesToLevel2) {
    level = 2;
    recovery_streak = 0;
  } else if (stress_streak >= pg::kStressSamplesToLevel1 && level == 0) {
    level = 1;
    recovery_streak = 0;
  } else if (level > 0 && recovery_streak >=
                              (level >= 2 ? pg::kHealthySamplesFromLevel2 : pg::kHealthySamplesFromLevel1)) {
    // Recovery goes down one level at a time and starts counting again: leaving level 2 takes 16
    // healthy samples in a row, and reaching 0 takes 20 more.
    level -= 1;
    stress_streak = 0;
    severe_streak = 0;
    recovery_streak = 0;
  }
  if (level == before) return std::nullopt;
  return constraints();
}

Json EventLoopPressurePolicy::constraints() const {
  // The level is a public field, so it is brought into range before it selects a set of bounds.
  const int l = std::clamp(level, 0, 2);
  Json out = Json::object();
  out["pressure_level"] = l;
  if (l == 0) return out;
  const pg::LevelBounds& b = l == 1 ? (weak_cpu ? pg::kLevel1Weak : pg::kLevel1Normal)
                                    : (weak_cpu ? pg::kLevel2Weak : pg::kLevel2Normal);
  out["min_update_flush_ms"] = b.min_update_flush_ms;
  out["min_feed_flush_ms"] = b.min_feed_flush_ms;
  out["max_crosshair_sync_fps"] = b.max_crosshair_sync_fps;
  out["max_overlay_redraw_fps"] = b.max_overlay_redraw_fps;
  out["min_viewstate_save_interval_s"] = b.min_viewstate_save_interval_s;
  return out;
}

namespace performance_governor {

int normalize_interval_ms(int interval_ms) {
  // Only an exact 0 means the default; a negative interval is clamped up to the minimum.
  if (interval_ms == 0) return DEFAULT_INTERVAL_MS;
  return std::clamp(interval_ms, MIN_INTERVAL_MS, MAX_INTERVAL_MS);
}

Json apply_presentation_constraints(const Json& tuning, const Json& constraints) {
  Json out = tuning.is_object() ? tuning : Json::object();
  const Json bounds = constraints.is_object() ? constraints : Json::object();
  struct IntRule {
    const char* bound;
    const char* key;
    bool raise;
  };
  static constexpr IntRule kIntRules[] = {{"min_update_flush_ms", "update_flush_ms", true},
                                          {"min_feed_flush_ms", "feed_flush_ms", true},
                                          {"max_crosshair_sync_fps", "crosshair_sync_fps", false},
                                          {"max_overlay_redraw_fps", "overlay_redraw_fps", false}};
  for (const IntRule& r : kIntRules) {
    const auto b = bounds.find(r.bound);
    if (b == bounds.end()) continue;
    const auto bound = to_int(*b);
    // A key the tuning lacks takes the bound itself. When either value cannot be read as an
    // integer, the tuning's entry stays as it was.
    const auto current = out.contains(r.key) ? to_int(out.at(r.key)) : bound;
    if (!bound || !current) continue;
    // With level 1 bounds on a normal CPU, an update_flush_ms of 600 stays 600 against 500, and a
    // crosshair_sync_fps of 60 drops to 24.
    out[r.key] = r.raise ? std::max(*current, *bound) : std::min(*current, *bound);
  }
  if (const auto b = bounds.find("min_viewstate_save_interval_s"); b != bounds.end()) {
    const auto bound = to_finite(*b);
    const auto current =
        out.contains("viewstate_save_interval_s") ? to_finite(out.at("viewstate_save_interval_s")) : bound;
    if (bound && current) out["viewstate_save_interval_s"] = std::max(*current, *bound);
  }
  const auto level = bounds.contains("pressure_level") ? to_int(bounds.at("pressure_level")) : std::nullopt;
  out["performance_pressure_level"] = std::clamp<long long>(level.value_or(0), 0, 2);
  return out;
}

}  // namespace performance_governor

AdaptivePerformanceGovernor::AdaptivePerformanceGovernor(bool weak_cpu, int interval_ms, QObject* parent,
                                                         const Clock* clock)
    : QObject(parent),
      clock_(clock ? *clock : system_clock()),
      interval_ms_(performance_governor::normalize_interval_ms(interval_ms)),
      timer_(this) {
  policy_.weak_cpu = weak_cpu;
  timer_.setTimerType(Qt::CoarseTimer);
  timer_.setInterval(interval_ms_);
  connect(&timer_, &QTimer::timeout, this, &AdaptivePerformanceGovernor::_on_tick);
}

void AdaptivePerformanceGovernor::start() {
  // Starting a running timer again would restart its interval and move the reference time, hiding
  // lateness already built up.
  if (timer_.isActive()) return;
  last_tick_ms_ = clock_.monotonic_ms();
  timer_.start();
}

void AdaptivePerformanceGovernor::stop() {
  timer_.stop();
  // Forgets the last tick so that time spent stopped is not taken for lateness. The policy keeps
  // its level, average and streaks across a stop.
  last_tick_ms_.reset();
}

void AdaptivePerformanceGovernor::_on_tick() {
  const qint64 now = clock_.monotonic_ms();
  const qint64 previous = last_tick_ms_.value_or(now);
  last_tick_ms_ = now;
  // Ticks 620 ms apart at an interval of 500 are 120 ms late; an early tick, or a first one with
  // no reference, counts as 0.
  const qint64 elapsed = std::max<qint64>(0, now - previous);
  const qint64 lateness = std::max<qint64>(0, elapsed - interval_ms_);
  if (auto changed = policy_.observe(static_cast<double>(lateness))) Q_EMIT tuningChanged(*changed);
}

}  // namespace vantrel
