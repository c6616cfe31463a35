#pragma once
// The live follow camera and the tail attachment, and the price auto-fit of
// the visible candles. Pure rules on plain values; the view applies them.
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "charting/native/models.h"

namespace vantrel::charting {

struct LiveCameraInput {
  bool replay_active = false;
  bool enabled = true;
  bool live_attached = true;
  bool suppressed = false;
  std::optional<std::pair<double, double>> x_range, y_range;
  double latest_x = 0, latest_low = 0, latest_high = 0;
  std::span<const Candle> visible;  // the candles the window covers
  double plot_bar_step = 1.0;
  std::optional<double> viewport_width;
  double right_margin_bars = 20;
  double price_min_move = 0.01;
  double right_gap_ratio = 0.12;
  double max_right_gap_bars = 60;
  double offscreen_follow_bars = 3;
  double detach_slack_bars = 120;
  double vertical_safe_ratio = 0.12;
  double vertical_padding_ratio = 0.14;
};

struct LiveCameraPlan {
  bool set_range = false;
  std::string reason;
  std::optional<std::pair<double, double>> x_range, y_range;
  std::optional<bool> next_live_attached;
};
LiveCameraPlan live_follow_camera_plan(const LiveCameraInput& in);

struct TailAttachmentPlan {
  bool attached = false;
  std::string reason;
};
TailAttachmentPlan live_tail_attachment_plan(bool replay_active,
                                             std::optional<std::pair<double, double>> x_range,
                                             std::optional<double> latest_x, double plot_bar_step);

// Indexes [floor(left) - 1, ceil(right) + 1] of `count` bars, bounded.
std::pair<std::size_t, std::size_t> visible_candles_for_range(std::size_t count, double left, double right);

struct AutoFitInput {
  bool vertical_pan_unlocked = false;
  bool price_scale_drag_active = false;
  bool manual_y_zoom_locked = false;
  std::size_t candle_count = 0;     // of the current candles
  std::span<const Candle> covered;  // those visible_candles_for_range picks for the window
  std::optional<std::pair<double, double>> x_range;
  double candle_width = 0.7;
  std::optional<double> last_center_x, last_span_x;
  double viewport_width = 240;
  double drag_threshold_px = 24.0;
  double price_min_move = 0.01;
  bool force = false;
};
struct AutoFitPlan {
  bool set_y_range = false;
  std::string reason;
  std::optional<std::pair<double, double>> y_range;
  bool update_tracking = false;
  double next_center_x = 0, next_span_x = 0;
};
AutoFitPlan visible_y_autofit_plan(const AutoFitInput& in);

}  // namespace vantrel::charting
