/*
 * Plans how the window should move for the current replay bar, each axis by itself. Guard checks
 * come first and return a skip with its reason. After them, x shifts only if the cursor sits too
 * near an edge, and y is refitted only if the bar leaves the inner band. A range left unset means
 * that axis stays as it is; the action becomes set_range when at least one is set.
 */
#include "charting/native/replay_camera_policy.h"

#include <algorithm>
#include <cmath>

namespace vantrel::charting {
namespace replay_camera_policy_cpp {

double or_default(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

// The gap in bars: the share of the window, at least the margin, at most the cap.
double gap_bars(double margin, double visible_bars, double ratio, double cap) {
  // With margin 20, ratio 0.12 and cap 60, 200 visible bars give 24 and 1000 give 60. A margin
  // above the cap wins: 70 gives 70.
  return std::min(std::max(margin, visible_bars * std::max(0.0, ratio)), std::max(margin, cap));
}

}  // namespace replay_camera_policy_cpp

namespace rcp = replay_camera_policy_cpp;

ReplayCameraPlan replay_follow_camera_plan(const ReplayCameraInput& in) {
  ReplayCameraPlan plan;
  if (!in.replay_active) return plan.reason = "inactive", plan;
  if (!in.follow_enabled) return plan.reason = "disabled", plan;
  if (in.follow_suppressed) return plan.reason = "suppressed", plan;
  const auto [xr, yr] = in.view_range;
  if (!std::isfinite(xr.first) || !std::isfinite(xr.second) || !std::isfinite(yr.first) ||
      !std::isfinite(yr.second))
    return plan.reason = "bad_view", plan;
  // The floor keeps the division by step below from hitting zero.
  const double step = std::max(rcp::or_default(in.plot_bar_step, 1.0), 1e-9);
  if (!std::isfinite(in.cursor_x) || !std::isfinite(in.current_low) || !std::isfinite(in.current_high))
    return plan.reason = "bad_cursor", plan;
  double cur_low = in.current_low, cur_high = in.current_high;
  if (cur_high < cur_low) std::swap(cur_low, cur_high);

  const double x_left = xr.first, x_right = xr.second;
  const double span_x = std::max(std::fabs(x_right - x_left), 1e-9);
  const double visible_bars = std::max(1.0, span_x / step);
  const double right_gap = step * rcp::gap_bars(rcp::or_default(in.right_margin_bars, 20), visible_bars,
                                                rcp::or_default(in.right_gap_ratio, 0.12),
                                                rcp::or_default(in.max_right_gap_bars, 60));
  const double left_gap = step * rcp::gap_bars(rcp::or_default(in.left_margin_bars, 8), visible_bars,
                                               rcp::or_default(in.left_gap_ratio, 0.06),
                                               rcp::or_default(in.max_left_gap_bars, 30));
  // The span never changes; the right gap wins when both cannot be met.
  if (x_right - in.cursor_x < right_gap) {
    // Window 0 to 200, step 1, cursor 190: only 10 of the wanted 24 are free, so the window
    // becomes 14 to 214.
    const double shift = right_gap - (x_right - in.cursor_x);
    plan.x_range = std::pair{x_left + shift, x_right + shift};
  } else if (in.cursor_x - x_left < left_gap) {
    const double shift = left_gap - (in.cursor_x - x_left);
    plan.x_range = std::pair{x_left - shift, x_right - shift};
  }

  const double low = std::min(yr.first, yr.second), high = std::max(yr.first, yr.second);
  const double span_y = std::max(high - low, 1e-9);
  // At 0.45 a tenth of the range is still left as the inner band; 0.5 or more would leave none.
  const double safe = std::clamp(rcp::or_default(in.vertical_safe_ratio, 0.12), 0.0, 0.45);
  const bool inside = cur_high < high - span_y * safe && cur_low > low + span_y * safe;
  if (!inside) {
    double target_low = cur_low, target_high = cur_high;
    // The fit covers the visible candles as well as the current bar. Taking both fields for each
    // bound copes with a candle whose low and high are swapped.
    for (const Candle& c : in.visible_candles) {
      if (!std::isfinite(c.low) || !std::isfinite(c.high)) continue;
      target_low = std::min({target_low, c.low, c.high});
      target_high = std::max({target_high, c.low, c.high});
    }
    const double min_move = rcp::or_default(in.price_min_move, 0.01);
    const double raw = std::max({target_high - target_low, min_move, 1e-9});
    const double pad = std::max({raw * std::max(0.0, rcp::or_default(in.vertical_padding_ratio, 0.14)),
                                 min_move * 4, std::fabs(target_high) * 1e-9, 1e-9});
    // The camera never narrows the price range.
    const double span = std::max(span_y, raw + 2 * pad);
    // Fitting 110 to 210 into a view of 100 to 200 at the default ratio: padding of 14 on each
    // side gives a span of 128 around 160, so 96 to 224.
    const double centre = (target_low + target_high) / 2;
    plan.y_range = std::pair{centre - span / 2, centre + span / 2};
  }
  if (!plan.x_range && !plan.y_range) return plan.reason = "inside_safe_zone", plan;
  plan.action = "set_range";
  return plan;
}

}  // namespace vantrel::charting
