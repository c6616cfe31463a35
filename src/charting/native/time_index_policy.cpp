/*
 * Converts between times and x positions on an axis where neighbouring bars are one step apart
 * however much time lies between them. Times are located by binary search and x positions by
 * dividing by the step, so the timestamps must be ascending. Outside the data, results either stop
 * at the end bar or continue at one nominal bar length per step, as the clamp argument says. The
 * visible span is built on the same conversion, while the context key tells whether an index
 * belongs to the current symbol and timeframe.
 */
#include "charting/native/time_index_policy.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace time_index_policy_cpp {

double step_x(double plot_bar_step) {
  // The lower limit keeps the divisions by the step away from zero.
  return std::max(std::isfinite(plot_bar_step) ? plot_bar_step : 1.0, 1e-6);
}

double nominal(double timeframe_seconds) {
  return std::max(std::isfinite(timeframe_seconds) ? timeframe_seconds : 60.0, 1.0);
}

qint64 rounded(double v) {
  if (!std::isfinite(v)) return 0;
  // The clamp stays inside the qint64 range of about 9.22e18, beyond which the cast is undefined.
  // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  return static_cast<qint64>(round_half_even(std::clamp(v, -9.0e18, 9.0e18)));
}

}  // namespace time_index_policy_cpp

namespace tip = time_index_policy_cpp;

std::optional<std::size_t> time_index_of(qint64 time, std::span<const qint64> timestamps) {
  const auto it = std::lower_bound(timestamps.begin(), timestamps.end(), time);
  if (it == timestamps.end() || *it != time) return std::nullopt;
  return static_cast<std::size_t>(it - timestamps.begin());
}

double plot_x_for_time(double time, std::span<const qint64> timestamps, double plot_bar_step,
                       double timeframe_seconds, bool clamp) {
  const qint64 t = tip::rounded(time);
  const double sx = tip::step_x(plot_bar_step);
  // With no bars the time itself serves as x, and the reverse conversions likewise read x as a
  // time.
  if (timestamps.empty()) return static_cast<double>(t);
  const auto it = std::lower_bound(timestamps.begin(), timestamps.end(), t);
  const std::size_t i = static_cast<std::size_t>(it - timestamps.begin());
  if (it != timestamps.end() && *it == t) return static_cast<double>(i) * plot_bar_step;
  const double nom = tip::nominal(timeframe_seconds);
  const std::size_t n = timestamps.size();
  // With bars at 600, 660 and 900, a nominal length of 60 and a step of 1, time 540 gives -1
  // unclamped and 0 clamped; time 960 gives 3 or 2.
  if (i == 0) return clamp ? 0.0 : double(t - timestamps.front()) / nom * sx;
  if (i == n) {
    const double last = double(n - 1) * sx;
    return clamp ? last : last + double(t - timestamps.back()) / nom * sx;
  }
  // Progress is measured in nominal lengths, not against the real gap. For those bars 690 gives
  // 1.5, while 800 is already past one length and stays at 2 until the bar at 900.
  const double offset = std::clamp(double(t - timestamps[i - 1]) / nom, 0.0, 1.0);
  return (double(i - 1) + offset) * sx;
}

double time_value_for_plot_x(double x, std::span<const qint64> timestamps, double plot_bar_step,
                             double timeframe_seconds, bool clamp) {
  if (timestamps.empty()) return std::isfinite(x) ? x : 0.0;
  if (!std::isfinite(x)) x = 0.0;
  const double slot = x / tip::step_x(plot_bar_step);
  const double nom = tip::nominal(timeframe_seconds);
  const double n = double(timestamps.size());
  if (slot <= 0.0) return clamp ? double(timestamps.front()) : double(timestamps.front()) + slot * nom;
  if (slot >= n - 1.0)
    return clamp ? double(timestamps.back()) : double(timestamps.back()) + (slot - (n - 1.0)) * nom;
  // The slot is strictly between 0 and n - 1 here, so base is a valid index. Slot 1.5 in the
  // example gives 660 + 30 = 690.
  const double base = std::floor(slot);
  const double fraction = std::clamp(slot - base, 0.0, 1.0);
  return double(timestamps[std::size_t(base)]) + fraction * nom;
}

qint64 time_for_plot_x(double x, std::span<const qint64> timestamps, double plot_bar_step,
                       double timeframe_seconds, bool clamp) {
  if (timestamps.empty()) return tip::rounded(x);
  if (!std::isfinite(x)) x = 0.0;
  const double slot = x / tip::step_x(plot_bar_step);
  const double nom = tip::nominal(timeframe_seconds);
  const double n = double(timestamps.size());
  if (slot <= 0.0) return clamp ? timestamps.front() : tip::rounded(double(timestamps.front()) + slot * nom);
  if (slot >= n - 1.0)
    return clamp ? timestamps.back() : tip::rounded(double(timestamps.back()) + (slot - (n - 1.0)) * nom);
  const std::size_t base = std::size_t(std::floor(slot));
  // Between the end bars the result is a stored time, never an interpolated one, and a tie goes to
  // the earlier bar: slot 1.5 gives 660, 1.6 gives 900. base + 1 exists because slot is below n -
  // 1.
  return slot - double(base) <= 0.5 ? timestamps[base] : timestamps[base + 1];
}

TimeIndexContextKey time_index_context_key(const std::string& symbol, const std::string& timeframe) {
  // Trimming and upper-casing make " m5 " and "M5" the same key, and a blank timeframe counts as
  // M1.
  std::string tf = to_upper(trim(timeframe));
  return {to_upper(trim(symbol)), tf.empty() ? std::string("M1") : tf};
}

bool time_index_ready(std::span<const qint64> timestamps, const std::string& context_symbol,
                      const std::string& context_timeframe,
                      const std::optional<TimeIndexContextKey>& index_key) {
  // index_key is compared as it stands, so it must already have the form time_index_context_key()
  // returns.
  return !timestamps.empty() && index_key &&
         *index_key == time_index_context_key(context_symbol, context_timeframe);
}

long long visible_time_span_seconds(std::span<const qint64> timestamps,
                                    std::optional<std::pair<double, double>> x_range, double plot_bar_step,
                                    double timeframe_seconds) {
  const long long fallback =
      static_cast<long long>(std::max(std::isfinite(timeframe_seconds) ? timeframe_seconds : 60.0, 60.0));
  if (timestamps.size() < 2 || !x_range || !std::isfinite(x_range->first) || !std::isfinite(x_range->second))
    return fallback;
  // Clamping is off so that empty space beside the bars counts: in the example above, a range of
  // -1 to 3 spans 540 to 960, or 420 seconds.
  const qint64 a = time_for_plot_x(x_range->first, timestamps, plot_bar_step, timeframe_seconds, false);
  const qint64 b = time_for_plot_x(x_range->second, timestamps, plot_bar_step, timeframe_seconds, false);
  // The absolute value accepts a reversed range. When both edges snap to one bar the difference is
  // 0 and the fallback is returned.
  return std::max<long long>(std::llabs(b - a), fallback);
}

}  // namespace vantrel::charting
