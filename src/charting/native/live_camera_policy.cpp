/*
 * Decides, from plain values, how a chart camera follows the newest bar and how the price axis
 * fits the bars in view. Each plan function runs through its guards in order and returns at the
 * first that applies, so the reason names the earliest obstacle. Nothing is kept between calls:
 * the last centre and span come in with the input, and their successors go back in the plan for
 * the caller to store.
 */
#include "charting/native/live_camera_policy.h"

#include <algorithm>
#include <cmath>

#include "charting/native/viewport_policy.h"

namespace vantrel::charting {
namespace live_camera_policy_cpp {

bool finite_pair(const std::optional<std::pair<double, double>>& p) {
  return p && std::isfinite(p->first) && std::isfinite(p->second);
}

std::pair<double, double> ordered(std::pair<double, double> p) {
  if (p.second < p.first) std::swap(p.first, p.second);
  return p;
}

}  // namespace live_camera_policy_cpp

namespace lcp = live_camera_policy_cpp;

LiveCameraPlan live_follow_camera_plan(const LiveCameraInput& in) {
  LiveCameraPlan plan;
  if (in.replay_active) return plan.reason = "replay_active", plan;
  if (!in.enabled) return plan.reason = "disabled", plan;
  if (!in.live_attached) {
    plan.reason = "detached";
    plan.next_live_attached = false;
    return plan;
  }
  if (in.suppressed) return plan.reason = "suppressed", plan;
  if (!lcp::finite_pair(in.x_range) || !lcp::finite_pair(in.y_range)) return plan.reason = "bad_view", plan;
  const auto [left, right] = lcp::ordered(*in.x_range);
  const auto [low, high] = lcp::ordered(*in.y_range);
  if (right - left == 0 || high - low == 0) return plan.reason = "bad_view", plan;
  if (!std::isfinite(in.latest_x) || !std::isfinite(in.latest_low) || !std::isfinite(in.latest_high))
    return plan.reason = "bad_latest", plan;
  const double latest_low = std::min(in.latest_low, in.latest_high);
  const double latest_high = std::max(in.latest_low, in.latest_high);
  const double step = std::max(in.plot_bar_step, 1e-9);
  // With the default slack of 120 and a step of 1, the newest bar must lie more than 120 left of
  // the view before following ends.
  if (in.latest_x < left - std::max(1.0, in.detach_slack_bars) * step) {
    plan.reason = "tail_detached";
    plan.next_live_attached = false;
    return plan;
  }

  // With defaults, a view of 0 to 100, step 1 and latest_x 103, the gap is min(20, 60, 25) = 20,
  // so the view becomes 23 to 123. A viewport 300 wide caps the gap at 14 and gives 17 to 117. The
  // width of the view is kept.
  if (in.latest_x >= right + in.offscreen_follow_bars * step) {
    const double visible_bars = std::max(1.0, (right - left) / step);
    const double target = std::max(in.right_margin_bars, visible_bars * in.right_gap_ratio);
    const double hard_cap = std::max(in.right_margin_bars, in.max_right_gap_bars);
    const double w = in.viewport_width.value_or(0.0);
    const double viewport_cap = visible_bars * (w > 0 && w < 360 ? 0.14 : w > 0 && w < 520 ? 0.18 : 0.25);
    const double gap = std::max(1.0, std::min({target, hard_cap, viewport_cap}));
    const double new_right = in.latest_x + gap * step;
    plan.x_range = std::pair{new_right - (right - left), new_right};
  }

  const double span = std::max(high - low, 1e-9);
  const double safe = std::clamp(in.vertical_safe_ratio, 0.0, 0.45);
  // For prices 100 to 200 and a ratio of 0.12 the latest bar must lie strictly between 112 and
  // 188, or the range is rebuilt.
  if (!(latest_high < high - span * safe && latest_low > low + span * safe)) {
    double lo = latest_low, hi = latest_high;
    for (const Candle& c : in.visible) {
      if (!std::isfinite(c.low) || !std::isfinite(c.high)) continue;
      lo = std::min(lo, c.low), hi = std::max(hi, c.high);
    }
    const double raw = std::max({hi - lo, in.price_min_move, 1e-9});
    const double pad =
        std::max({raw * in.vertical_padding_ratio, 4 * in.price_min_move, std::fabs(hi) * 1e-9, 1e-9});
    // The span can grow here but not shrink: bars covering 80 with a pad of 11.2 need 102.4, which
    // replaces a span of 100 but not one of 150.
    const double new_span = std::max(span, raw + 2 * pad);
    const double mid = (lo + hi) / 2;
    plan.y_range = std::pair{mid - new_span / 2, mid + new_span / 2};
  }
  if (!plan.x_range && !plan.y_range) return plan.reason = "inside_safe_zone", plan;
  plan.set_range = true;
  plan.reason = "follow_live_tail";
  plan.next_live_attached = true;
  return plan;
}

TailAttachmentPlan live_tail_attachment_plan(bool replay_active,
                                             std::optional<std::pair<double, double>> x_range,
                                             std::optional<double> latest_x, double plot_bar_step) {
  if (replay_active) return {false, "replay_active"};
  if (!lcp::finite_pair(x_range)) return {false, "bad_view"};
  if (!latest_x || !std::isfinite(*latest_x)) return {false, "bad_latest"};
  const auto [left, right] = lcp::ordered(*x_range);
  const double step = std::max(plot_bar_step, 1e-9);
  // The right side is looser than the left: a view of 0 to 100 with step 1 accepts -1 to 103, ends
  // included.
  const bool near = *latest_x >= left - step && *latest_x <= right + 3 * step;
  return {near, near ? "near_tail" : "away_from_tail"};
}

std::pair<std::size_t, std::size_t> visible_candles_for_range(std::size_t count, double left, double right) {
  if (count == 0 || !std::isfinite(left) || !std::isfinite(right)) return {0, 0};
  if (right < left) std::swap(left, right);
  const double n = double(count);
  const double a = std::clamp(std::floor(left) - 1, 0.0, n);
  // For 50 bars and a view of 10.4 to 20.2 the result is 9 and 23, so bars 9 to 22. Clamping from
  // a keeps the pair ordered, and a view past the last bar gives an empty range.
  const double b = std::clamp(std::ceil(right) + 2, a, n);  // end exclusive
  return {std::size_t(a), std::size_t(b)};
}

AutoFitPlan visible_y_autofit_plan(const AutoFitInput& in) {
  AutoFitPlan plan;
  if (in.vertical_pan_unlocked) return plan.reason = "vertical_pan_unlocked", plan;
  if (in.price_scale_drag_active) return plan.reason = "price_scale_drag_active", plan;
  if (in.manual_y_zoom_locked) return plan.reason = "manual_y_zoom_locked", plan;
  if (in.candle_count == 0) return plan.reason = "no_candles", plan;
  if (!lcp::finite_pair(in.x_range)) return plan.reason = "invalid_view", plan;
  const auto [left, right] = lcp::ordered(*in.x_range);
  const double span = std::max({right - left, in.candle_width, 1.0});
  const double centre = (left + right) / 2;
  plan.next_center_x = centre, plan.next_span_x = span;
  if (!in.last_center_x && !in.force) {
    plan.update_tracking = true;
    return plan.reason = "init_tracking", plan;
  }
  const double last_centre = in.last_center_x.value_or(centre);
  const double last_span = in.last_span_x.value_or(span);
  // A centre moved by 5 in a span of 100 on an 800 pixel viewport counts as 40 pixels, above the
  // default threshold of 24.
  const double moved_px = std::fabs(centre - last_centre) * std::max(80.0, in.viewport_width) / span;
  const double span_change = std::fabs(span - last_span) / std::max(last_span, 1.0);
  if (!in.force && moved_px < in.drag_threshold_px && span_change < 0.08)
    return plan.reason = "below_drag_threshold", plan;
  if (in.covered.empty()) {
    plan.update_tracking = true;
    return plan.reason = "no_visible_candles", plan;
  }
  double lo = in.covered.front().low, hi = in.covered.front().high;
  for (const Candle& c : in.covered) {
    // One non-finite candle rejects the whole fit. update_tracking stays false, so the next call
    // can still measure from the same old centre.
    if (!std::isfinite(c.low) || !std::isfinite(c.high)) return plan.reason = "invalid_candle", plan;
    lo = std::min(lo, c.low), hi = std::max(hi, c.high);
  }
  const PriceWindow w = padded_price_window(lo, hi, in.price_min_move);
  plan.set_y_range = true;
  plan.reason = "visible_range";
  plan.y_range = std::pair{w.low, w.high};
  plan.update_tracking = true;
  return plan;
}

}  // namespace vantrel::charting
