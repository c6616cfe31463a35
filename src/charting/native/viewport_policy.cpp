/*
 * Computes the chart's horizontal windows, zoom limits and padded price ranges from plain numbers,
 * without keeping state. Bar i lies at i times the bar step, so candle counts and plot coordinates
 * convert by multiplication. The limits from x_zoom_limits_plan feed both the clamp check and
 * keyboard zooming, while the reset functions build their windows directly from the candle count.
 */
#include "charting/native/viewport_policy.h"

#include <algorithm>
#include <cmath>

#include <QString>

namespace vantrel::charting {
namespace viewport_policy_cpp {

double finite_or(double v, double fallback) {
  return std::isfinite(v) ? v : fallback;
}

}  // namespace viewport_policy_cpp

// With the default input, step 1 and 500 timestamps, x runs from -120 to 499 + 1500 = 1999, and
// the visible width from 24 to 1500.
XZoomLimitsPlan x_zoom_limits_plan(const XZoomLimitsInput& in) {
  using viewport_policy_cpp::finite_or;
  const double step = std::max(finite_or(in.plot_bar_step, 1.0), 0.000001);
  const double min_visible = finite_or(in.min_visible_candles, 2);
  const double max_visible_in = finite_or(in.max_visible_candles, 2);
  const double min_range = std::max(step * min_visible, 2 * step);
  // Raising the maximum to at least the minimum keeps the two limits in order when the input has
  // them swapped.
  const double max_visible = std::max(std::trunc(min_visible), std::trunc(max_visible_in));
  const double max_range = std::max(min_range, step * max_visible);
  // The count becomes a double before 1 is taken off; an unsigned zero would wrap to a huge
  // number. With no timestamps the edge is 0.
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
  // Example: zoom 8 gives 192 bars. With 500 candles and step 1 that is candles 308 to 499, in a
  // window from 306 to 514.
  const int bars = int(std::max(60.0, zoom * 24));
  const std::size_t count = std::min<std::size_t>(std::size_t(bars), candle_count);
  ResetWindowPlan plan;
  plan.first = candle_count - count;
  plan.last = candle_count;
  plan.left = double(plan.first) * plot_bar_step - 2 * plot_bar_step;
  plan.right = double(plan.last - 1) * plot_bar_step + 15 * plot_bar_step;
  // Holds the number asked for, which exceeds last - first when there are fewer candles.
  plan.bars = bars;
  return plan;
}

std::optional<ResetWindowPlan> reset_view_first_window_plan(std::size_t candle_count, double plot_bar_step) {
  if (candle_count == 0) return std::nullopt;
  ResetWindowPlan plan;
  plan.first = 0;
  plan.last = std::min<std::size_t>(120, candle_count);
  plan.left = -plot_bar_step;
  // With 120 or more candles and step 1 the window runs from -1 to 119 + 2 = 121.
  plan.right = double(plan.last - 1) * plot_bar_step + 2 * plot_bar_step;
  plan.bars = 120;
  return plan;
}

std::optional<EdgeWindowPlan> reset_view_edge_window_plan(std::size_t candle_count, double plot_bar_step,
                                                          const char* edge, double visible_bars,
                                                          double right_margin_bars) {
  if (candle_count == 0) return std::nullopt;
  EdgeWindowPlan plan;
  plan.requested_bars = std::isfinite(visible_bars) ? std::max(2, int(visible_bars)) : 200;
  plan.margin_bars = std::isfinite(right_margin_bars) ? std::max(0, int(right_margin_bars)) : 0;
  const std::size_t count = std::min<std::size_t>(std::size_t(plan.requested_bars), candle_count);
  // Any other edge text means the end.
  const bool start = QString(edge).trimmed().toLower() == "start";
  plan.window.first = start ? 0 : candle_count - count;
  plan.window.last = plan.window.first + count;
  const double step = std::max(std::isfinite(plot_bar_step) ? plot_bar_step : 1.0, 0.000001);
  // The half bar on both sides keeps the outer candles whole. With 300 candles, 200 visible,
  // margin 20 and step 1, the window is 99.5 to 319.5, exactly 220 bars wide.
  plan.window.left = double(plan.window.first) * step - 0.5 * step;
  plan.window.right = double(plan.window.last - 1) * step + (plan.margin_bars + 0.5) * step;
  if (plan.window.right <= plan.window.left)
    plan.window.right =
        plan.window.left + std::max(step * (plan.requested_bars + plan.margin_bars), 2 * step);
  plan.window.bars = plan.requested_bars;
  return plan;
}

ViewportContract viewport_contract_plan(double visible, double margin, bool margin_given) {
  ViewportContract c;
  // Zero counts as unset and gives 200, while a small request such as 3 is raised to 10.
  c.default_visible_candles = std::isfinite(visible) && visible != 0 ? std::max(10, int(visible)) : 200;
  // Three cases: no margin given is 0, one given but not a number is 20, and a number is cut to
  // whole bars, not below 0.
  c.default_right_margin_bars = !margin_given ? 0 : std::isfinite(margin) ? std::max(0, int(margin)) : 20;
  // Example: 200 visible and margin 20 give 220 + 800 = 1020, raised to 1500; 1000 visible gives
  // 1020 + 4000 = 5020.
  const double wide = c.default_visible_candles + c.default_right_margin_bars +
                      std::max(600.0, std::ceil(4.0 * c.default_visible_candles));
  c.max_visible_candles = int(std::max(1500.0, std::min(10000.0, wide)));
  return c;
}

std::optional<double> x_range_clamp_target(double left, double right, const XZoomLimitsPlan& limits,
                                           double plot_bar_step) {
  if (!std::isfinite(left) || !std::isfinite(right)) return std::nullopt;
  const double step = std::max(std::isfinite(plot_bar_step) ? plot_bar_step : 1.0, 0.000001);
  const double span = std::max(std::fabs(right - left), 0.000001);
  // With step 1 and limits 24 to 1500, a width of 1500.4 is left alone, 1501 returns 1500 and 23.4
  // returns 24. The tolerance stops tiny rounding differences from forcing a correction.
  if (span > limits.max_x_range + 0.5 * step) return limits.max_x_range;
  if (span < std::max(limits.min_x_range - 0.5 * step, 2 * step)) return limits.min_x_range;
  return std::nullopt;
}

double zoom_step_factor(bool zoom_in, double wheel_zoom_speed) {
  const double speed = std::isfinite(wheel_zoom_speed) ? std::clamp(wheel_zoom_speed, 0.2, 4.0) : 1.0;
  // Speed 1 gives factors 0.88 and 1.12, so one step in and one out end at 0.9856 of the width,
  // not the same width. Speed 4 is capped at 0.36.
  const double step = std::clamp(0.12 * speed, 0.02, 0.36);
  return zoom_in ? 1.0 - step : 1.0 + step;
}

std::optional<std::pair<double, double>> keyboard_zoom_range_plan(double left, double right, bool zoom_in,
                                                                  double wheel_zoom_speed,
                                                                  const XZoomLimitsPlan& limits) {
  if (!std::isfinite(left) || !std::isfinite(right)) return std::nullopt;
  const double span = std::fabs(right - left) * zoom_step_factor(zoom_in, wheel_zoom_speed);
  const double target =
      std::clamp(span, limits.min_x_range, std::max(limits.min_x_range, limits.max_x_range));
  const double centre = (left + right) / 2;
  return std::pair{centre - target / 2, centre + target / 2};
}

std::optional<ZoomBoxPlan> zoom_box_range_plan(double width_px, double height_px, double ax, double ay,
                                               double bx, double by, double plot_bar_step,
                                               double price_min_move) {
  // Too few pixels, or less than one bar of width, gives no plan.
  if (width_px < 12 || height_px < 12) return std::nullopt;
  for (double v : {ax, ay, bx, by})
    if (!std::isfinite(v)) return std::nullopt;
  ZoomBoxPlan p{std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
  if (p.x1 - p.x0 < std::max(std::isfinite(plot_bar_step) ? plot_bar_step : 1.0, 0.000001))
    return std::nullopt;
  const double pad = std::max(std::isfinite(price_min_move) ? price_min_move : 0.01, 1e-12);
  // A nearly flat box is widened both ways, so the price range cannot be empty: 1.10 to 1.10 with
  // pad 0.01 becomes 1.09 to 1.11.
  if (p.y1 - p.y0 < pad) p.y0 -= pad, p.y1 += pad;
  return p;
}

PriceWindow padded_price_window(double low, double high, double price_min_move) {
  const double tick = price_min_move > 0.0 ? price_min_move : 0.01;
  // Example with tick 0.01: bars from 100 to 108 get a pad of 1, so 99 to 109; flat bars at 50 get
  // 0.1, so 49.9 to 50.1.
  const double pad = high > low ? std::max((high - low) * 0.125, tick)
                                : std::max({std::fabs(high) * 0.002, price_min_move, 0.01});
  return {low - pad, high + pad};
}

}  // namespace vantrel::charting
