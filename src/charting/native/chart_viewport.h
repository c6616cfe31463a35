#pragma once
// The chart's window onto its bars: the viewport contract and range
// limits, the reset views, keyboard and rubber-band zoom, the live follow
// camera, the price auto-fit and the coalesced refresh pass a window change
// runs. Owned by the view; it reads the view's bars, maps and gesture state
// through the view's public calls and moves the window through its plot.
#include <QPoint>
#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "charting/native/models.h"
#include "charting/native/viewport_policy.h"
#include "core/json.h"

class QFrame;
class QTimer;

namespace vantrel {
class Clock;
}

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartScene;
struct ChartTuning;
class NativeChartView;

// The refresh steps a window change runs, in their order.
extern const std::array<const char*, 15> RANGE_CHANGE_REFRESH_STEPS;
// The position of a step in that order (unknown steps come after).
int range_change_step_rank(const std::string& step);

// The refresh steps a window change asked for, run once per interval in
// their fixed order; a step that fails is skipped and the rest still run.
class RangeRefreshPass {
 public:
  using StepRunner = std::function<void(const std::string& step)>;
  // True while the view holds its paint work (the steps are then dropped).
  using HoldCheck = std::function<bool()>;
  RangeRefreshPass(const Clock& clock, StepRunner run, HoldCheck held);
  ~RangeRefreshPass();
  RangeRefreshPass(const RangeRefreshPass&) = delete;
  RangeRefreshPass& operator=(const RangeRefreshPass&) = delete;

  // Adds the steps not pending yet and arms the pass: at once after a
  // quiet interval, else when the interval since the last pass is over.
  void queue(const std::vector<std::string>& steps);
  // Runs the pending steps now (a pass armed for later is not run again).
  void flush();
  void drop(const std::string& step);
  void clear();
  void stop();
  const std::vector<std::string>& pending() const { return pending_; }
  // A pass is running (its own window changes start no other).
  bool running() const { return running_; }
  void set_interval_ms(int ms) { interval_ms_ = ms; }
  int interval_ms() const { return interval_ms_; }
  bool armed() const;

 private:
  const Clock& clock_;
  StepRunner run_;
  HoldCheck held_;
  std::unique_ptr<QTimer> timer_;
  std::vector<std::string> pending_;
  int interval_ms_ = 16;
  double last_ms_ = 0.0;
  bool running_ = false;
};

class ChartViewport {
 public:
  ChartViewport(NativeChartView& view, const Clock& clock, RangeRefreshPass::StepRunner run_step,
                RangeRefreshPass::HoldCheck held);
  ChartViewport(const ChartViewport&) = delete;
  ChartViewport& operator=(const ChartViewport&) = delete;

  // --- Contract and limits
  // The screen's scale and the fewest bars a window may show at it.
  void refresh_ui_scale();
  // Json numbers, null when not given; then the limits go to the plot.
  void set_contract(const Json& default_visible_bars, const Json& right_margin_bars);
  XZoomLimitsPlan zoom_limits() const;
  // Gives the plot the x limits of the current bars.
  void apply_x_zoom_limits();
  // Narrows or widens a window outside the limits about its centre.
  bool clamp_x_range_to_limits();
  double ui_scale_factor() const { return ui_scale_factor_; }
  int min_visible_candles() const { return min_visible_candles_; }
  int max_visible_candles() const { return max_visible_candles_; }
  int default_visible_candles() const { return default_visible_candles_; }
  int default_right_margin_bars() const { return default_right_margin_bars_; }

  // --- Reset views: the window to show (the view applies it), the camera
  // attached or detached as the view asks.
  std::optional<ResetWindowPlan> chart_end_window(int visible_bars, int right_margin_bars);
  std::optional<ResetWindowPlan> chart_start_window(int visible_bars, int right_margin_bars);
  std::optional<ResetWindowPlan> first_zoom120_window();
  // The camera follows the newest bar again, unpaused.
  void attach_live_tail();

  // --- Zoom
  // One zoom step about the window's centre at the wheel zoom speed (keys and wheel).
  void keyboard_zoom(bool zoom_in);
  bool start_zoom_box(const QPoint& origin);
  void update_zoom_box(const QPoint& pos);
  void finish_zoom_box(const QPoint& pos);
  void cancel_zoom_box();
  bool zoom_box_active() const { return zoom_box_active_; }
  QFrame* zoom_box() const { return zoom_box_; }
  // The outline in the view's theme colour.
  void apply_zoom_box_style();

  // --- Live camera and price auto-fit
  // Pauses the camera (the suppression time when no duration is given).
  void suppress_live_follow(std::optional<int> duration_ms = std::nullopt);
  void apply_live_follow_camera();
  void schedule_live_follow_after_resize();
  void refresh_live_tail_attachment();
  void maybe_autofit_visible_y(bool force = false);
  void reset_auto_fit_tracking();
  bool auto_fit_tracked() const { return last_auto_fit_center_x_ || last_auto_fit_span_x_; }
  bool live_tail_attached() const { return live_tail_attached_; }
  bool manual_y_zoom_locked() const { return manual_y_zoom_locked_; }
  // The previous lock.
  bool set_manual_y_zoom_locked(bool locked) { return std::exchange(manual_y_zoom_locked_, locked); }
  // The previous value; while set, the camera's own window changes start no pass.
  bool set_auto_fit_reentry(bool active) { return std::exchange(auto_fit_reentry_, active); }
  int camera_move_count() const { return camera_move_count_; }
  // The shown bars between two plot x values.
  std::vector<Candle> covered_candles(double left, double right) const;
  std::optional<double> viewport_width() const;

  // --- Refresh pass
  // A window change from the plot: clamp, re-attach, and every step queued
  // (without the price fit while the manual lock holds).
  void on_range_changed(bool view_reentry);
  RangeRefreshPass& refresh_pass() { return pass_; }
  const RangeRefreshPass& refresh_pass() const { return pass_; }

 private:
  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  const ChartTuning& tuning_;
  const Clock& clock_;
  RangeRefreshPass pass_;

  double ui_scale_factor_ = 1.0;
  int min_visible_candles_ = 24;
  int max_visible_candles_ = 1500;
  int default_visible_candles_ = 200;
  int default_right_margin_bars_ = 20;
  int future_pan_right_slack_bars_ = 1500;
  int lazy_history_left_slack_bars_ = 120;

  bool live_follow_camera_enabled_ = true;
  bool live_tail_attached_ = true;
  double live_follow_suppressed_until_ms_ = 0.0;
  int live_follow_suppression_ms_ = 2200;
  bool auto_fit_reentry_ = false;
  bool x_range_clamp_reentry_ = false;
  double auto_fit_drag_threshold_px_ = 24.0;
  std::optional<double> last_auto_fit_center_x_, last_auto_fit_span_x_;
  bool manual_y_zoom_locked_ = false;
  int camera_move_count_ = 0;

  QFrame* zoom_box_ = nullptr;  // a child of the plot's viewport
  bool zoom_box_active_ = false;
  QPoint zoom_box_origin_;
};

}  // namespace vantrel::charting
