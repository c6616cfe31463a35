#include "charting/native/viewport_policy.h"

#include <algorithm>
#include <cmath>

namespace vantrel::charting {
namespace viewport_policy_cpp {

double finite_or(double v, double fallback) {
  return std::isfinite(v) ? v : fallback;
}

}  // namespace viewport_policy_cpp

XZoomLimitsPlan x_zoom_limits_plan(const XZoomLimitsInput& in) {
  using viewport_policy_cpp::finite_or;
  const double step = std::max(finite_or(in.plot_bar_step, 1.0), 0.000001);
  const double min_visible = finite_or(in.min_visible_candles, 2);
  const double max_visible_in = finite_or(in.max_visible_candles, 2);
  const double min_range = std::max(step * min_visible, 2 * step);
  const double max_visible = std::max(std::trunc(min_visible), std::trunc(max_visible_in));
  const double max_range = std::max(min_range, step * max_visible);
  const double right_edge = std::max(0.0, (double(in.timestamp_count) - 1.0) * step);
  const double left_slack = std::max(8.0, finite_or(in.left_slack_bars, 120));
  const double right_slack =
      std::max({120.0, finite_or(in.right_slack_bars, 1500), finite_or(in.max_visible_candles, 1500),
                finite_or(in.default_visible_candles, 200) + finite_or(in.default_right_margin_bars, 0)});
  return {-step * left_slack, right_edge + step * right_slack, min_range, max_range};
}

std::optional<ResetWindowPlan> reset_view_last_zoom_plan(std::size_t candle_count, double plot_bar_step,
                                                         double zoom) {
  if (candle_count == 0) return std::nullopt;
  if (!std::isfinite(zoom)) zoom = 8;
  const int bars = int(std::max(60.0, zoom * 24));
  const std::size_t count = std::min<std::size_t>(std::size_t(bars), candle_count);
  ResetWindowPlan plan;
  plan.first = candle_count - count;
  plan.last = candle_count;
  plan.left = double(plan.first) * plot_bar_step - 2 * plot_bar_step;
  plan.right = double(plan.last - 1) * plot_bar_step + 15 * plot_bar_step;
  plan.bars = bars;
  return plan;
}

PriceWindow padded_price_window(double low, double high, double price_min_move) {
  const double tick = price_min_move > 0.0 ? price_min_move : 0.01;
  const double pad = high > low ? std::max((high - low) * 0.125, tick)
                                : std::max({std::fabs(high) * 0.002, price_min_move, 0.01});
  return {low - pad, high + pad};
}

}  // namespace vantrel::charting
