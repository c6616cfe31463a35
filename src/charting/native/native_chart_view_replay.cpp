// The view's side of the replay: its public replay calls (the controller
// does them), and the dataset, candle layers and window the controller
// asks the view to change.
#include <algorithm>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/viewport_policy.h"
#include "core/result.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_replay_cpp {

// The overlays that follow the window, brought up to date after the replay
// camera moved it (the camera's own range change runs no refresh pass).
const std::vector<std::string> kCameraOverlaySteps = {
    "update_right_axis_width",    "sync_grid_overlay_geometry", "rebuild_session_overlay_payload",
    "sync_runtime_line_geometry", "update_last_price_line",     "update_crosshair_badges",
    "refresh_price_alert_items"};

}  // namespace native_chart_view_replay_cpp

namespace ncvrp = native_chart_view_replay_cpp;

// --- Public replay calls ------------------------------------------------------------

void NativeChartView::enter_chart_replay_select_mode() {
  // The next click picks the start: a drawing tool would take it as a point.
  if (!bars_.all().empty()) {
    drawings_->cancel_draft();
    if (tool_mode_ != QLatin1String("pointer") && tool_mode_ != QLatin1String("cursor")) set_tool_mode("pointer");
  }
  replay_.enter_select_mode();
}

// --- The dataset while a replay holds the live one aside -------------------------------

bool NativeChartView::load_replay_bars(std::span<const Candle> candles) {
  const std::vector<Candle> parsed = _parse_candles(candles);
  if (parsed.empty()) return false;
  bars_.edit_all().assign(parsed);
  _invalidate_live_static_layer();
  _rebuild_gapless_time_index();
  sessions_.reset_cache(true);
  replay_static_render_key_.reset();
  render_window_.reset();
  return true;
}

void NativeChartView::restore_live_bars(CandleSeries candles, double timeframe_seconds,
                                        std::optional<std::pair<std::size_t, std::size_t>> render_window) {
  bars_.edit_all() = std::move(candles);
  if (timeframe_seconds > 0) bars_.set_timeframe_seconds(timeframe_seconds);
  render_window_ = render_window;
  _invalidate_live_static_layer();
  _rebuild_gapless_time_index();
  sessions_.reset_cache(true);
}

void NativeChartView::refresh_after_dataset_swap() {
  if (gate_.suspended()) return;
  sessions_.rebuild_payload();
  if (drawings_->has_drawing_shapes()) drawings_->render_drawings();
}

void NativeChartView::render_replay_dataset(bool reset_view, bool keep_view) {
  // Hidden, the reset comes with the render on resume.
  if (reset_view && gate_.suspended()) reset_view_on_resume_ = true;
  _render_current_data(reset_view, keep_view);
}

// --- Candle layers and the window of a replay frame --------------------------------------

void NativeChartView::_apply_replay_current_candles() {
  const ReplayState& state = replay_.state();
  const long long index = state.current_index;
  if (!state.active || index < 0 || index >= (long long)bars_.all().size()) {
    bars_.edit_shown().set_limit(std::nullopt);
    bars_.edit_shown().set_replacement(std::nullopt);
    return;
  }
  bars_.edit_shown().set_limit(std::size_t(index) + 1);
  const std::optional<Candle>& partial = replay_.partial_candle();
  if (partial && partial->time == bars_.all().time(std::size_t(index))) {
    bars_.edit_shown().set_replacement(std::pair{std::size_t(index), *partial});
  } else {
    bars_.edit_shown().set_replacement(std::nullopt);
  }
}

void NativeChartView::apply_replay_frame_candles() {
  _apply_replay_current_candles();
  price_lines_.update();
}

bool NativeChartView::move_view_for_replay_camera(const plot::ViewRange& target) {
  const bool was = viewport_.set_auto_fit_reentry(true);
  scene_.plot()->viewBox()->setRange(target, 0.0);
  viewport_.set_auto_fit_reentry(was);
  render_window_.reset();
  replay_static_render_key_.reset();
  _queue_range_change_refresh(ncvrp::kCameraOverlaySteps);
  return true;
}

bool NativeChartView::frame_chart_replay_cursor(int visible_bars, int right_margin_bars) {
  if (!replay_.active() || bars_.shown().size() == 0) return false;
  const auto plan = reset_view_edge_window_plan(bars_.shown().size(), bars_.bar_step(), "end", visible_bars,
                                                right_margin_bars);
  if (!plan) return false;
  _reset_auto_fit_tracking();
  _set_view_window(plan->window.left, plan->window.right, plan->window.first, plan->window.last);
  render_window_.reset();
  replay_static_render_key_.reset();
  refresh_replay_candle_window(true);
  return true;
}

void NativeChartView::hide_replay_live_candle() {
  replay_live_candle_item_->hide();
}

void NativeChartView::refresh_replay_candle_window(bool force) {
  // A line chart stays a line while it replays: the line path draws the prefix.
  if (look_.chart_type() == QLatin1String("line")) {
    _refresh_candle_render_window(force);
    return;
  }
  if (gate_.defer()) return;
  const CandleStyle style = current_candle_style();
  const std::size_t total = bars_.shown().size();
  live_static_tail_item_->hide();
  if (line_item_->isVisible() || line_render_key_) {
    line_item_->clear();
    line_item_->hide();
    line_render_key_.reset();
  }
  if (total == 0) {
    candle_item_->set_data(bars_.shown(), 0, 0, style);
    replay_live_candle_item_->set_data(bars_.shown(), 0, 0, style);
    replay_live_candle_item_->hide();
    render_window_ = std::pair<std::size_t, std::size_t>{0, 0};
    replay_static_render_key_.reset();
    return;
  }
  // Always the window the view needs: the prefix grows at every step.
  const auto [start, end] = render_window_for_view(scene_.x_view_range());
  const std::size_t last = total - 1;
  const std::size_t base_end = std::min(end, last);
  const ReplayRenderKey key{start,
                            base_end,
                            total,
                            look_.chart_type(),
                            style.bull_color.rgba(),
                            style.bear_color.rgba(),
                            style.candle_width,
                            bars_.bar_step(),
                            style.flat_body_epsilon,
                            base_end > start ? bars_.shown().candle(start).time : 0,
                            base_end > start ? bars_.shown().candle(base_end - 1).time : 0};
  if (force || replay_static_render_key_ != key) {
    candle_item_->set_data(bars_.shown(), start, base_end, style);
    replay_static_render_key_ = key;
    // The live layers' keys no longer describe what the base holds.
    live_static_render_key_.reset();
    live_static_base_range_.reset();
    live_static_tail_render_key_.reset();
  }
  if (start <= last && last < end) {
    replay_live_candle_item_->set_data(bars_.shown(), last, last + 1, style);
    replay_live_candle_item_->show();
  } else {
    replay_live_candle_item_->hide();
  }
  render_window_ = std::pair{start, end};
}

}  // namespace vantrel::charting
