#pragma once
// Pure rules of the chart's horizontal window: zoom limits and the reset
// views. Inputs are plain values; the view applies the plans.
#include <cstddef>
#include <optional>
#include <utility>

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

// The first min(120, candles) candles, 1 bar before and 2 after.
std::optional<ResetWindowPlan> reset_view_first_window_plan(std::size_t candle_count, double plot_bar_step);
// The first ("start") or last visible-bars candles with a right margin.
struct EdgeWindowPlan {
  ResetWindowPlan window;
  int requested_bars = 0;
  int margin_bars = 0;
};
std::optional<EdgeWindowPlan> reset_view_edge_window_plan(std::size_t candle_count, double plot_bar_step,
                                                          const char* edge, double visible_bars,
                                                          double right_margin_bars);

struct ViewportContract {
  int default_visible_candles = 200;
  int default_right_margin_bars = 20;
  int max_visible_candles = 1500;
};
// Values that are not numbers arrive as NaN.
ViewportContract viewport_contract_plan(double default_visible_bars, double right_margin_bars,
                                        bool margin_given);

// The width the window must take to respect the zoom limits, or nothing
// when it already does (half a bar of tolerance either way).
std::optional<double> x_range_clamp_target(double left, double right, const XZoomLimitsPlan& limits,
                                           double plot_bar_step);

// The new x window of one keyboard or wheel zoom step about the centre.
std::optional<std::pair<double, double>> keyboard_zoom_range_plan(double left, double right, bool zoom_in,
                                                                  double wheel_zoom_speed,
                                                                  const XZoomLimitsPlan& limits);
// The factor of one zoom step (below 1 zooms in).
double zoom_step_factor(bool zoom_in, double wheel_zoom_speed);

struct ZoomBoxPlan {
  double x0, x1, y0, y1;
};
// From the box's two corners in plot coordinates and its size in pixels.
std::optional<ZoomBoxPlan> zoom_box_range_plan(double width_px, double height_px, double ax, double ay,
                                               double bx, double by, double plot_bar_step,
                                               double price_min_move);

struct PriceWindow {
  double low = 0.0;
  double high = 0.0;
};
// Low and high of the bars padded by an eighth of their range (a flat range
// by 0.2 % of the price), at least one minimum move.
PriceWindow padded_price_window(double low, double high, double price_min_move);

}  // namespace vantrel::charting
