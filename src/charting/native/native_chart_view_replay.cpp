// The view's side of the replay: the start selection it enters, and its
// answers to the replay controller (the dataset it swaps, the frames it
// renders and the window its camera moves).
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

// --- What the replay asks of the view ---------------------------------------------------

class NativeChartView::ReplayDataset final : public ChartReplayView {
 public:
  explicit ReplayDataset(NativeChartView& view) : v_(view) {}

  bool load_replay_bars(std::span<const Candle> candles) override {
    const std::vector<Candle> parsed = v_._parse_candles(candles);
    if (parsed.empty()) return false;
    v_.bars_.edit_all().assign(parsed);
    v_._invalidate_live_static_layer();
    v_._rebuild_gapless_time_index();
    v_.sessions_.reset_cache(true);
    v_.layers_.invalidate_replay();
    v_.layers_.set_render_window(std::nullopt);
    return true;
  }

  void restore_live_bars(CandleSeries candles, double timeframe_seconds,
                         std::optional<std::pair<std::size_t, std::size_t>> render_window) override {
    v_.bars_.edit_all() = std::move(candles);
    if (timeframe_seconds > 0) v_.bars_.set_timeframe_seconds(timeframe_seconds);
    v_.layers_.set_render_window(render_window);
    v_._invalidate_live_static_layer();
    v_._rebuild_gapless_time_index();
    v_.sessions_.reset_cache(true);
  }

  void refresh_after_dataset_swap() override {
    if (v_.gate_.suspended()) return;
    v_.sessions_.rebuild_payload();
    if (v_.drawings_->has_drawing_shapes()) v_.drawings_->render_drawings();
  }

  void render_dataset(bool reset_view, bool keep_view) override {
    // Hidden, the reset comes with the render on resume.
    if (reset_view && v_.gate_.suspended()) v_.reset_view_on_resume_ = true;
    v_._render_current_data(reset_view, keep_view);
  }

  void apply_frame_candles() override {
    v_._apply_replay_current_candles();
    v_.price_lines_.update();
  }

  bool move_view_for_camera(const plot::ViewRange& target) override {
    const bool was = v_.viewport_.set_auto_fit_reentry(true);
    v_.scene_.plot()->viewBox()->setRange(target, 0.0);
    v_.viewport_.set_auto_fit_reentry(was);
    v_.layers_.set_render_window(std::nullopt);
    v_.layers_.invalidate_replay();
    v_.viewport_.refresh_pass().queue(ncvrp::kCameraOverlaySteps);
    return true;
  }

  bool frame_cursor(int visible_bars, int right_margin_bars) override {
    const ChartBars& bars = v_.bars_;
    if (!v_.replay_.active() || bars.shown().size() == 0) return false;
    const auto plan = reset_view_edge_window_plan(bars.shown().size(), bars.bar_step(), "end", visible_bars,
                                                  right_margin_bars);
    if (!plan) return false;
    v_.viewport_.reset_auto_fit_tracking();
    v_._set_view_window(plan->window.left, plan->window.right, plan->window.first, plan->window.last);
    v_.layers_.set_render_window(std::nullopt);
    v_.layers_.invalidate_replay();
    v_.layers_.refresh_replay(true);
    return true;
  }

  bool gesture_under_way() const override {
    return v_.drawing_interaction_active_ || v_.has_blocking_chart_interaction();
  }

 private:
  NativeChartView& v_;
};

std::unique_ptr<ChartReplayView> NativeChartView::make_replay_dataset() {
  return std::make_unique<ReplayDataset>(*this);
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

}  // namespace vantrel::charting
