#pragma once
// Pure rules of the chart's horizontal window: zoom limits and the reset
// views. Inputs are plain values; the view applies the plans.
#include <cstddef>
#include <optional>

namespace vantrel::charting {

struct XZoomLimitsPlan {
  double x_min = 0.0;
  double x_max = 0.0;
  double min_x_range = 0.0;
  double max_x_range = 0.0;
};

struct XZoomLimitsInput {
  double plot_bar_step = 1.0;
  double min_visible_candles = 24;
  double max_visible_candles = 1500;
  std::size_t timestamp_count = 0;
  double left_slack_bars = 120;
  double right_slack_bars = 1500;
  double default_visible_candles = 200;
  double default_right_margin_bars = 20;
};

XZoomLimitsPlan x_zoom_limits_plan(const XZoomLimitsInput& in);

// Indices [first, last) of the candles a reset shows, and the window.
struct ResetWindowPlan {
  std::size_t first = 0;
  std::size_t last = 0;
  double left = 0.0;
  double right = 0.0;
  int bars = 0;
};

// The last max(60, zoom x 24) candles, 2 bars before and 15 after; nothing
// without candles.
std::optional<ResetWindowPlan> reset_view_last_zoom_plan(std::size_t candle_count, double plot_bar_step,
                                                         double zoom = 8);

struct PriceWindow {
  double low = 0.0;
  double high = 0.0;
};
// Low and high of the bars padded by an eighth of their range (a flat range
// by 0.2 % of the price), at least one minimum move.
PriceWindow padded_price_window(double low, double high, double price_min_move);

}  // namespace vantrel::charting
