#pragma once
// The replay follow camera: where the window goes so the replay cursor bar
// stays in sight. A pure rule on plain values; the view applies the plan.
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "charting/native/models.h"

namespace vantrel::charting {

struct ReplayCameraInput {
  bool replay_active = false;
  bool follow_enabled = true;
  bool follow_suppressed = false;
  // ((x left, x right), (y low, y high)); a value that is not finite does not read.
  std::pair<std::pair<double, double>, std::pair<double, double>> view_range{{NAN, NAN}, {NAN, NAN}};
  double cursor_x = NAN;
  double current_low = NAN;
  double current_high = NAN;
  std::span<const Candle> visible_candles;
  double plot_bar_step = 1.0;
  double right_margin_bars = 20;
  double left_margin_bars = 8;
  double price_min_move = 0.01;
  double right_gap_ratio = 0.12;
  double max_right_gap_bars = 60;
  double left_gap_ratio = 0.06;
  double max_left_gap_bars = 30;
  double vertical_safe_ratio = 0.12;
  double vertical_padding_ratio = 0.14;
};

struct ReplayCameraPlan {
  std::string action = "skip";  // "skip" or "set_range"
  std::string reason;           // why it skips
  std::optional<std::pair<double, double>> x_range, y_range;
};

ReplayCameraPlan replay_follow_camera_plan(const ReplayCameraInput& in);

}  // namespace vantrel::charting
