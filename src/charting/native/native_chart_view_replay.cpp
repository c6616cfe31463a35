// The chart view's replay: picking the start bar, swapping the live dataset
// for a replay dataset and back, stepping and its own playback, the floating
// control bar, and the throttled replay frames with their follow camera.
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_themes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/replay_camera_policy.h"
#include "charting/native/replay_controls.h"
#include "charting/native/time_axis_item.h"
#include "charting/native/viewport_policy.h"
#include "core/clock.h"
#include "core/result.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_replay_cpp {

constexpr const char* kReplayTimeFormat = "yyyy-MM-dd HH:mm";

int own_playback_interval_ms(int speed) {
  return std::max(60, int(700 / std::max(1, speed)));
}

bool finite_range(const plot::ViewRange& r) {
  return std::isfinite(r[0][0]) && std::isfinite(r[0][1]) && std::isfinite(r[1][0]) && std::isfinite(r[1][1]);
}

// The overlays that follow the window, brought up to date after the replay
// camera moved it (the camera's own range change runs no refresh pass).
const std::vector<std::string> kCameraOverlaySteps = {
    "update_right_axis_width",    "sync_grid_overlay_geometry", "rebuild_session_overlay_payload",
    "sync_runtime_line_geometry", "update_last_price_line",     "update_crosshair_badges",
    "refresh_price_alert_items"};

}  // namespace native_chart_view_replay_cpp

namespace ncvrp = native_chart_view_replay_cpp;

void NativeChartView::build_replay_items() {
  replay_selection_line_ =
      new plot::InfiniteLine(0.0, Qt::Vertical, QPen(chart_theme(theme_.toStdString()).selection, 1.0));
  replay_selection_line_->setMovable(false);
  replay_selection_line_->setAcceptedMouseButtons(Qt::NoButton);
  replay_selection_line_->setZValue(207);
  replay_selection_line_->hide();
  plot_->addItem(replay_selection_line_, true);

  // A tool window of its own, so it floats over the chart without taking focus.
  replay_controls_ = new ReplayControls(this);
  replay_controls_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  replay_controls_->setAttribute(Qt::WA_ShowWithoutActivating);
  replay_controls_->hide();
  connect(replay_controls_, &ReplayControls::prev_requested, this, [this] { _on_replay_prev(); });
  connect(replay_controls_, &ReplayControls::next_requested, this, [this] { _on_replay_next(); });
  connect(replay_controls_, &ReplayControls::play_pause_requested, this, [this] { _on_replay_play_pause(); });
  connect(replay_controls_, &ReplayControls::close_requested, this, [this] { _on_replay_close(); });
  connect(replay_controls_, &ReplayControls::speed_requested, this, [this](int s) { _on_replay_speed(s); });
}

// --- Bar lookup ---------------------------------------------------------------

long long NativeChartView::replay_index_for_time(qint64 replay_time) const {
  const auto times = all_candles_.times();
  if (times.empty()) return -1;
  const auto it = std::upper_bound(times.begin(), times.end(), replay_time);
  return it == times.begin() ? 0 : (long long)(it - times.begin()) - 1;
}

std::vector<qint64> NativeChartView::replay_available_times() const {
  std::vector<qint64> out;
  out.reserve(all_candles_.size());
  for (const qint64 t : all_candles_.times())
    if (t > 0) out.push_back(t);
  return out;
}

std::optional<Json> NativeChartView::replay_candle_payload_for_time(qint64 replay_time) const {
  const long long i = replay_index_for_time(replay_time);
  if (i < 0 || i >= (long long)all_candles_.size()) return std::nullopt;
  return all_candles_.at(std::size_t(i)).to_mapping();
}

// --- Selecting the start bar ----------------------------------------------------

long long NativeChartView::_replay_slot_for_plot_x(double plot_x) const {
  if (all_candles_.empty() || !std::isfinite(plot_x)) return -1;
  const double slot = std::round(plot_x / std::max(plot_bar_step_, 0.000001));
  return (long long)std::clamp(slot, 0.0, double(all_candles_.size() - 1));
}

void NativeChartView::enter_chart_replay_select_mode() {
  if (all_candles_.empty()) return;
  replay_.selecting = true;
  replay_.active = false;
  replay_.playing = false;
  replay_.current_index = -1;
  replay_preview_index_ = -1;
  replay_preview_time_ = 0;
  replay_controls_->hide();
  replay_selection_line_->show();
  std::optional<double> x;
  if (last_scene_mouse_pos_)
    if (const auto p = _scene_to_point(*last_scene_mouse_pos_)) x = p->x();
  if (!x)
    if (const auto r = x_view_range()) x = (r->first + r->second) / 2;
  if (x) {
    replay_preview_index_ = _replay_slot_for_plot_x(*x);
    if (replay_preview_index_ >= 0)
      replay_preview_time_ = all_candles_.time(std::size_t(replay_preview_index_));
  }
  _update_replay_selection_visuals();
}

void NativeChartView::_update_replay_preview_from_plot_x(double plot_x) {
  replay_preview_index_ = _replay_slot_for_plot_x(plot_x);
  if (replay_preview_index_ >= 0) {
    replay_preview_time_ = all_candles_.time(std::size_t(replay_preview_index_));
    replay_selection_line_->setValue(double(replay_preview_index_) * plot_bar_step_);
  }
  _update_replay_selection_visuals();
}

void NativeChartView::_update_replay_selection_visuals() {
  const bool show = !all_candles_.empty() && replay_.selecting && replay_preview_index_ >= 0 &&
                    replay_preview_index_ < (long long)all_candles_.size();
  if (!show) {
    replay_selection_line_->hide();
    capture("chart view: replay time tag", [&] { replay_selection_time_tag_->set_state({}); });
    return;
  }
  QColor selection = chart_theme(theme_.toStdString()).selection;
  if (!selection.isValid()) selection = QColor("#38bdf8");
  replay_selection_line_->setPen(QPen(selection, 1.0));
  replay_selection_line_->setValue(double(replay_preview_index_) * plot_bar_step_);
  replay_selection_line_->show();
  const bool tagged = capture("chart view: replay time tag", [&] {
    TimeAxisOverlayItem::State state;
    state.time_value = double(replay_preview_time_);
    const auto dt = display_datetime(double(replay_preview_time_));
    state.time_text = dt ? dt->toString(ncvrp::kReplayTimeFormat) : QString();
    state.line_color = state.fill_color = selection;
    QColor text(chart_last_price_text_color());
    state.text_color = text.isValid() ? text : chart_price_text_color();
    state.visible = true;
    replay_selection_time_tag_->set_state(state);
  });
  if (!tagged) replay_selection_time_tag_->hide();
}

void NativeChartView::_choose_replay_start(std::optional<QPointF> click_scene_pos) {
  long long index = replay_preview_index_;
  if (index < 0) index = _replay_slot_for_plot_x(replay_selection_line_->value());
  qint64 start_time = 0;
  if (index >= 0) {
    start_time = all_candles_.time(std::size_t(index));
  } else if (!all_candles_.empty()) {
    std::optional<QPointF> at = click_scene_pos ? click_scene_pos : last_scene_mouse_pos_;
    std::optional<double> x;
    if (at)
      if (const auto p = _scene_to_point(*at)) x = p->x();
    if (!x)
      if (const auto r = x_view_range()) x = (r->first + r->second) / 2;
    start_time = x ? time_for_plot_x(*x, true) : all_candles_.back().time;
  }
  if (replay_delegate_) {
    const Result<bool> taken = capture("chart view: replay start by the coordinator", [&] {
      return replay_delegate_->select_replay_start_from_view(this, start_time);
    });
    if (taken.ok && taken.data) {
      // The tag keeps the chosen time until the coordinator's dataset arrives.
      replay_.selecting = false;
      replay_preview_index_ = -1;
      replay_preview_time_ = 0;
      replay_selection_line_->hide();
      return;
    }
  }
  if (index >= 0) {
    start_chart_replay_at_index(index, true, true, true);
  } else {
    start_chart_replay_at_time(start_time, true, false, true, true);
  }
}

// --- Starting, datasets and the cursor -------------------------------------------

void NativeChartView::start_chart_replay_at_time(qint64 replay_time, bool show_controls, bool,
                                                 bool preserve_view, bool emit_event) {
  const long long index = replay_index_for_time(replay_time);
  if (index < 0) return;
  start_chart_replay_at_index(index, show_controls, preserve_view, emit_event);
}

void NativeChartView::start_chart_replay_at_index(long long index, bool show_controls, bool preserve_view,
                                                  bool emit_event) {
  if (all_candles_.empty()) return;
  index = std::clamp<long long>(index, 0, (long long)all_candles_.size() - 1);
  const plot::ViewRange seen = plot_->viewBox()->viewRange();
  const std::optional<plot::ViewRange> remembered =
      ncvrp::finite_range(seen) ? std::optional(seen) : std::nullopt;
  const qint64 bar_time = all_candles_.time(std::size_t(index));

  replay_.active = true;
  replay_.current_index = index;
  replay_.selecting = false;
  replay_.playing = false;
  replay_.speed = 1;
  replay_timer_->stop();
  replay_live_render_suspended_ = true;
  replay_follow_suppressed_until_ms_ = 0;
  replay_follow_last_camera_time_ = bar_time;
  replay_cursor_time_ = bar_time;
  _clear_replay_frame_state();
  replay_preview_index_ = -1;
  replay_preview_time_ = 0;
  replay_selection_line_->hide();

  _render_current_data(false, preserve_view && remembered.has_value());
  if (!preserve_view) {
    const bool placed = capture("chart view: replay start window", [&] {
      if (replay_live_dataset_snapshot_) {
        if (!frame_chart_replay_cursor(std::max(300, default_visible_candles()), default_right_margin_bars()))
          _restore_replay_view_after_cut(remembered);
      } else {
        reset_view_to_chart_end(default_visible_candles(), default_right_margin_bars());
      }
    });
    if (!placed) _restore_replay_view_after_cut(remembered);
  }
  _update_replay_controls(show_controls);
  if (emit_event) Q_EMIT bridge_->replay_event(ctx_symbol_, ctx_tf_, "started", bar_time);
}

bool NativeChartView::enter_chart_replay_dataset(const Json& candles, qint64 replay_time, bool show_controls,
                                                 bool preserve_view, bool emit_event) {
  if (!candles.is_array() || candles.empty()) return false;
  // Only the first replay dataset saves the live one.
  if (!replay_live_dataset_snapshot_)
    replay_live_dataset_snapshot_ = ReplayLiveSnapshot{all_candles_, timeframe_seconds_, render_window_};
  const std::vector<Candle> parsed = _parse_candles(candles);
  if (parsed.empty()) {
    if (_restore_replay_live_dataset_snapshot() && !ui_rendering_suspended_)
      _render_current_data(false, true);
    return false;
  }
  all_candles_.assign(parsed);
  _invalidate_live_static_layer();
  _rebuild_gapless_time_index();
  _reset_session_overlay_cache(true);
  replay_static_render_key_.reset();
  render_window_.reset();
  start_chart_replay_at_time(replay_time, show_controls, false, preserve_view, emit_event);
  if (!ui_rendering_suspended_) {
    _rebuild_session_overlay_payload();
    if (has_drawing_shapes()) _render_drawings();
  }
  return replay_.active;
}

bool NativeChartView::update_chart_replay_dataset(const Json& candles, std::optional<qint64> replay_time) {
  if (!replay_.active || !candles.is_array() || candles.empty()) return false;
  const qint64 cursor = replay_time ? *replay_time : replay_cursor_time_;
  const std::vector<Candle> parsed = _parse_candles(candles);
  if (parsed.empty()) return false;
  all_candles_.assign(parsed);
  _invalidate_live_static_layer();
  _rebuild_gapless_time_index();
  _reset_session_overlay_cache(true);
  replay_.current_index = std::max<long long>(0, replay_index_for_time(cursor));
  replay_cursor_time_ = cursor != 0 ? cursor : all_candles_.time(std::size_t(replay_.current_index));
  replay_static_render_key_.reset();
  render_window_.reset();
  _request_replay_frame_render();
  return true;
}

void NativeChartView::sync_chart_replay_to_time(qint64 replay_time, bool, const Json& partial_candle) {
  if (all_candles_.empty()) return;
  const long long index = replay_index_for_time(replay_time);
  // Also from idle: this is how a follower chart joins.
  replay_.active = true;
  replay_.selecting = false;
  replay_.current_index = index;
  replay_cursor_time_ = replay_time;
  replay_partial_candle_ = _coerce_replay_partial_candle(partial_candle, index);
  _request_replay_frame_render();
  _update_replay_controls();
}

void NativeChartView::set_chart_replay_playback_state(std::optional<bool> playing, std::optional<int> speed) {
  if (playing) {
    replay_.playing = *playing;
    if (*playing) replay_follow_suppressed_until_ms_ = 0;
    replay_controls_->set_playing(*playing);
  }
  if (speed) {
    replay_.speed = std::max(1, *speed);
    replay_controls_->set_speed(replay_.speed);
  }
}

void NativeChartView::set_chart_replay_delegate(ChartReplayDelegate* delegate) {
  replay_delegate_ = delegate;
  if (delegate) replay_timer_->stop();
}

void NativeChartView::set_replay_live_render_suspended(bool suspended) {
  replay_live_render_suspended_ = suspended;
}

// --- Live input while the replay holds the live dataset aside ----------------------

bool NativeChartView::_keep_live_input_during_replay(const Json& bars, bool whole_dataset) {
  if (!replay_.active || (!replay_live_render_suspended_ && !replay_live_dataset_snapshot_)) return false;
  if (whole_dataset) {
    replay_kept_live_dataset_ = bars;
    replay_kept_live_bars_.clear();
    return true;
  }
  // One version per bar time, the newest: the feed repeats the forming bar every tick.
  const auto keep = [this](const Json& bar) {
    if (const auto c = Candle::from_mapping(bar)) replay_kept_live_bars_[c->time] = bar;
  };
  if (bars.is_array()) {
    for (const Json& bar : bars) keep(bar);
  } else {
    keep(bars);
  }
  return true;
}

void NativeChartView::_apply_live_input_kept_during_replay() {
  std::optional<Json> dataset = std::exchange(replay_kept_live_dataset_, std::nullopt);
  std::map<qint64, Json> bars = std::exchange(replay_kept_live_bars_, {});
  if (dataset) set_candles(*dataset);
  if (bars.empty()) return;
  Json batch = Json::array();
  for (auto& [time, bar] : bars) batch.push_back(std::move(bar));
  update_candles_batch(batch);
}

// --- Stopping ------------------------------------------------------------------------

bool NativeChartView::_restore_replay_live_dataset_snapshot() {
  if (!replay_live_dataset_snapshot_) return false;
  ReplayLiveSnapshot snapshot = std::move(*replay_live_dataset_snapshot_);
  replay_live_dataset_snapshot_.reset();
  all_candles_ = std::move(snapshot.candles);
  if (snapshot.timeframe_seconds > 0) timeframe_seconds_ = snapshot.timeframe_seconds;
  render_window_ = snapshot.render_window;
  _invalidate_live_static_layer();
  _rebuild_gapless_time_index();
  _reset_session_overlay_cache(true);
  return true;
}

void NativeChartView::stop_chart_replay(bool restore_full_view, bool emit_event) {
  replay_timer_->stop();
  replay_frame_timer_->stop();
  const bool was_active = replay_.active;
  const long long index = replay_.current_index;
  // The bar that held the cursor, not the cursor time inside it.
  const qint64 stopped_at = was_active && index >= 0 && index < (long long)all_candles_.size()
                                ? all_candles_.time(std::size_t(index))
                                : 0;
  const bool reset = restore_full_view && was_active;
  const bool restored = _restore_replay_live_dataset_snapshot();
  replay_live_render_suspended_ = false;
  replay_ = ReplayState{};
  replay_cursor_time_ = 0;
  replay_follow_suppressed_until_ms_ = 0;
  replay_follow_last_camera_time_ = 0;
  _clear_replay_frame_state();
  replay_preview_index_ = -1;
  replay_preview_time_ = 0;
  replay_selection_line_->hide();
  replay_controls_->hide();
  _hide_replay_live_candle_item();
  if (reset || restored) {
    if (_defer_render_while_suspended()) {
      reset_view_on_resume_ = true;
    } else {
      _render_current_data(true, false);
    }
  } else {
    _render_current_data(false, true);
  }
  if (restored && !ui_rendering_suspended_) {
    _rebuild_session_overlay_payload();
    if (has_drawing_shapes()) _render_drawings();
  }
  _apply_live_input_kept_during_replay();
  if (emit_event) Q_EMIT bridge_->replay_event(ctx_symbol_, ctx_tf_, "stopped", stopped_at);
}

// --- Control bar ----------------------------------------------------------------------

void NativeChartView::set_replay_controls_default_position(std::optional<double> left,
                                                           std::optional<double> top) {
  if (!left || !top || !std::isfinite(*left) || !std::isfinite(*top)) return;
  replay_controls_default_position_ = QPointF(*left, *top);
  if (!replay_controls_->isVisible()) _place_replay_controls();
}

void NativeChartView::_place_replay_controls() {
  capture("chart view: place replay controls", [&] {
    const std::optional<QPoint> preset = replay_controls_default_position_
                                             ? std::optional(replay_controls_default_position_->toPoint())
                                             : std::nullopt;
    if (!replay_controls_->isVisible()) {
      if (preset) replay_controls_->move(mapToGlobal(*preset));
    } else if (replay_controls_->pos() == QPoint(0, 0)) {
      // A shown bar keeps where the user dragged it, unless it never got a place.
      replay_controls_->move(mapToGlobal(preset.value_or(QPoint(20, 20))));
    }
    replay_controls_->raise();
  });
}

void NativeChartView::_update_replay_controls(std::optional<bool> show) {
  const long long index = replay_.current_index;
  if (!replay_.active || index < 0 || index >= (long long)all_candles_.size()) {
    replay_controls_->hide();
    return;
  }
  const bool visible = show.value_or(replay_controls_->isVisible());
  replay_controls_->set_playing(replay_.playing);
  replay_controls_->set_speed(replay_.speed);
  const qint64 t = replay_cursor_time_ != 0 ? replay_cursor_time_ : all_candles_.time(std::size_t(index));
  const auto dt = display_datetime(double(t));
  replay_controls_->set_status_text(dt && dt->isValid() ? dt->toString(ncvrp::kReplayTimeFormat) : QString());
  if (!visible) {
    replay_controls_->hide();
    return;
  }
  if (!replay_controls_->isVisible()) {
    _place_replay_controls();
    replay_controls_->show();
  }
  _place_replay_controls();
}

// --- Stepping and the view's own playback -------------------------------------------------

bool NativeChartView::_replay_step_own(int delta) {
  if (!replay_.active) return false;
  const long long last = (long long)all_candles_.size() - 1;
  long long index = replay_.current_index;
  if (delta > 0) {
    if (index >= last) return false;
    ++index;
  } else {
    index = std::max<long long>(0, index - 1);
  }
  if (index < 0 || index > last) return false;
  replay_.current_index = index;
  const qint64 t = all_candles_.time(std::size_t(index));
  replay_cursor_time_ = t;
  replay_partial_candle_.reset();
  _request_replay_frame_render();
  _update_replay_controls();
  Q_EMIT bridge_->replay_event(ctx_symbol_, ctx_tf_, "tick", t);
  return true;
}

void NativeChartView::_on_replay_prev() {
  if (replay_delegate_) {
    // Its result and any failure are ignored.
    (void)capture("chart view: replay step back", [&] { return replay_delegate_->step_back_from_view(); });
    return;
  }
  _replay_step_own(-1);
}

bool NativeChartView::_on_replay_next() {
  if (replay_delegate_) {
    const Result<bool> stepped = capture("chart view: replay step forward",
                                         [&] { return replay_delegate_->step_forward_from_view(); });
    return stepped.ok && stepped.data;
  }
  return _replay_step_own(+1);
}

void NativeChartView::_on_replay_play_pause() {
  if (replay_delegate_ &&
      capture("chart view: replay play toggle", [&] { replay_delegate_->toggle_play_from_view(); }))
    return;
  if (!replay_.active) return;
  replay_.playing = !replay_.playing;
  replay_controls_->set_playing(replay_.playing);
  if (replay_.playing) {
    replay_follow_suppressed_until_ms_ = 0;
    _arm_replay_timer();
  } else {
    replay_timer_->stop();
  }
}

void NativeChartView::_on_replay_speed(int speed) {
  if (replay_delegate_ &&
      capture("chart view: replay speed", [&] { replay_delegate_->set_speed_from_view(speed); })) {
    // The coordinator answers with its speed; until then the buttons show ours.
    replay_controls_->set_speed(replay_.speed);
    return;
  }
  replay_.speed = std::max(1, speed);
  replay_controls_->set_speed(replay_.speed);
  if (replay_.playing) _arm_replay_timer();
}

void NativeChartView::_on_replay_close() {
  if (replay_delegate_ &&
      capture("chart view: replay close", [&] { replay_delegate_->request_stop_from_view(); }))
    return;
  stop_chart_replay();
}

void NativeChartView::_arm_replay_timer() {
  replay_timer_->start(ncvrp::own_playback_interval_ms(replay_.speed));
}

void NativeChartView::_on_replay_timer() {
  if (!replay_.active || !replay_.playing) {
    replay_timer_->stop();
    return;
  }
  if (_on_replay_next()) return;
  // The last bar is reached.
  replay_.playing = false;
  replay_controls_->set_playing(false);
  replay_timer_->stop();
}

// --- Frames --------------------------------------------------------------------------------

void NativeChartView::_apply_replay_current_candles() {
  const long long index = replay_.current_index;
  if (!replay_.active || index < 0 || index >= (long long)all_candles_.size()) {
    current_->set_limit(std::nullopt);
    current_->set_replacement(std::nullopt);
    return;
  }
  current_->set_limit(std::size_t(index) + 1);
  if (replay_partial_candle_ && replay_partial_candle_->time == all_candles_.time(std::size_t(index))) {
    current_->set_replacement(std::pair{std::size_t(index), *replay_partial_candle_});
  } else {
    current_->set_replacement(std::nullopt);
  }
}

std::optional<Candle> NativeChartView::_coerce_replay_partial_candle(const Json& value,
                                                                     long long index) const {
  if (!value.is_object() || index < 0 || index >= (long long)all_candles_.size()) return std::nullopt;
  const auto candle = Candle::from_mapping(value);
  const qint64 bar_time = all_candles_.time(std::size_t(index));
  if (!candle || bar_time <= 0 || candle->time != bar_time) return std::nullopt;
  return candle;
}

void NativeChartView::_clear_replay_frame_state() {
  replay_partial_candle_.reset();
  replay_frame_pending_ = false;
  replay_last_frame_ms_ = 0;
  replay_static_render_key_.reset();
  replay_frame_timer_->stop();
}

void NativeChartView::_request_replay_frame_render() {
  if (!replay_.active) return;
  if (drawing_interaction_active_ || has_blocking_chart_interaction()) {
    _schedule_deferred_replay_frame(replay_busy_frame_interval_ms_);
    return;
  }
  const qint64 elapsed = clock_.monotonic_ms() - replay_last_frame_ms_;
  if (replay_last_frame_ms_ > 0 && elapsed < replay_idle_frame_interval_ms_) {
    _schedule_deferred_replay_frame(int(replay_idle_frame_interval_ms_ - elapsed));
    return;
  }
  replay_frame_pending_ = false;
  replay_frame_timer_->stop();
  _render_replay_frame();
}

void NativeChartView::_schedule_deferred_replay_frame(int delay_ms) {
  replay_frame_pending_ = true;
  delay_ms = std::max(0, delay_ms);
  // While hidden the timer stays off; the mark waits for the next request.
  if (ui_rendering_suspended_ || disposed_) return;
  // A deferred frame comes at the earliest of the times asked for.
  if (replay_frame_timer_->isActive() && replay_frame_timer_->remainingTime() <= delay_ms) return;
  replay_frame_timer_->start(delay_ms);
}

void NativeChartView::_flush_deferred_replay_frame() {
  if (!replay_frame_pending_) return;
  replay_frame_pending_ = false;
  replay_frame_timer_->stop();
  if (!replay_.active) return;
  _render_replay_frame();
  _update_replay_controls();
}

void NativeChartView::_render_replay_frame() {
  if (_defer_render_while_suspended()) return;
  ++replay_frame_count_;
  _apply_replay_current_candles();
  capture("chart view: replay last price", [&] { _update_last_price_line(); });
  _update_replay_selection_visuals();
  capture("chart view: replay camera", [&] { _apply_replay_follow_camera(); });
  _refresh_replay_candle_render_window(false);
  replay_last_frame_ms_ = clock_.monotonic_ms();
}

void NativeChartView::_suppress_replay_follow_camera(std::optional<int> duration_ms) {
  const qint64 until = clock_.monotonic_ms() + duration_ms.value_or(replay_follow_suppression_ms_);
  replay_follow_suppressed_until_ms_ = std::max(replay_follow_suppressed_until_ms_, until);
}

void NativeChartView::_apply_replay_follow_camera() {
  if (!replay_.active || clock_.monotonic_ms() < replay_follow_suppressed_until_ms_) return;
  const std::size_t count = current_->size();
  if (count == 0) return;
  const Candle cursor = current_->candle(count - 1);
  // Nothing to do while the cursor stays on the same whole bar.
  if (cursor.time == replay_follow_last_camera_time_ && !replay_partial_candle_) return;
  const plot::ViewRange range = plot_->viewBox()->viewRange();
  const std::vector<Candle> visible = covered_candles(range[0][0], range[0][1]);
  ReplayCameraInput in;
  in.replay_active = true;
  in.view_range = {{range[0][0], range[0][1]}, {range[1][0], range[1][1]}};
  in.cursor_x = plot_x_for_time(double(cursor.time), false);
  in.current_low = cursor.low;
  in.current_high = cursor.high;
  in.visible_candles = visible;
  in.plot_bar_step = plot_bar_step_ != 0 ? plot_bar_step_ : 1.0;
  in.right_margin_bars = default_right_margin_bars() != 0 ? default_right_margin_bars() : 20;
  in.price_min_move = price_min_move_ != 0 ? price_min_move_ : 0.01;
  const ReplayCameraPlan plan = replay_follow_camera_plan(in);
  if (plan.action != "set_range" || (!plan.x_range && !plan.y_range)) {
    replay_follow_last_camera_time_ = cursor.time;
    return;
  }
  plot::ViewRange target = range;
  if (plan.x_range) target[0] = {plan.x_range->first, plan.x_range->second};
  if (plan.y_range) target[1] = {plan.y_range->first, plan.y_range->second};
  const auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
  if (same(target[0][0], range[0][0]) && same(target[0][1], range[0][1]) && same(target[1][0], range[1][0]) &&
      same(target[1][1], range[1][1])) {
    // The window is already there: the recorded candles stay valid.
    replay_follow_last_camera_time_ = cursor.time;
    return;
  }
  const bool was = viewport_.set_auto_fit_reentry(true);
  const bool moved =
      capture("chart view: replay camera range", [&] { plot_->viewBox()->setRange(target, 0.0); });
  viewport_.set_auto_fit_reentry(was);
  if (!moved) return;
  render_window_.reset();
  replay_static_render_key_.reset();
  replay_follow_last_camera_time_ = cursor.time;
  _queue_range_change_refresh(ncvrp::kCameraOverlaySteps);
}

void NativeChartView::_restore_replay_view_after_cut(const std::optional<plot::ViewRange>& remembered) {
  if (!remembered) return;
  const double step = std::max(plot_bar_step_, 0.000001);
  double left = (*remembered)[0][0], right = (*remembered)[0][1];
  const double span = std::max(std::fabs(right - left), 8 * step);
  const double right_limit = double(std::max<long long>(0, replay_.current_index)) * step + 3 * step;
  if (right > right_limit) {
    right = right_limit;
    left = right - span;
    if (left < 0) {
      left = 0;
      right = span;
    }
  }
  capture("chart view: replay window after the cut", [&] {
    plot_->viewBox()->setRange(plot::ViewRange{{{left, right}, (*remembered)[1]}}, 0.0);
  });
}

bool NativeChartView::frame_chart_replay_cursor(int visible_bars, int right_margin_bars) {
  if (!replay_.active || current_->size() == 0) return false;
  const auto plan =
      reset_view_edge_window_plan(current_->size(), plot_bar_step_, "end", visible_bars, right_margin_bars);
  if (!plan) return false;
  _reset_auto_fit_tracking();
  _set_view_window(plan->window.left, plan->window.right, plan->window.first, plan->window.last);
  render_window_.reset();
  replay_static_render_key_.reset();
  _refresh_replay_candle_render_window(true);
  return true;
}

void NativeChartView::_hide_replay_live_candle_item(bool reset_key) {
  replay_live_candle_item_->hide();
  if (reset_key) replay_static_render_key_.reset();
}

void NativeChartView::_refresh_replay_candle_render_window(bool force) {
  if (_defer_render_while_suspended()) return;
  const CandleStyle style = current_candle_style();
  const std::size_t total = current_->size();
  live_static_tail_item_->hide();
  if (line_item_->isVisible() || line_render_key_) {
    line_item_->clear();
    line_item_->hide();
    line_render_key_.reset();
  }
  if (total == 0) {
    candle_item_->set_data(*current_, 0, 0, style);
    replay_live_candle_item_->set_data(*current_, 0, 0, style);
    replay_live_candle_item_->hide();
    render_window_ = std::pair<std::size_t, std::size_t>{0, 0};
    replay_static_render_key_.reset();
    return;
  }
  // Always the window the view needs: the prefix grows at every step.
  const auto [start, end] = render_window_for_view(x_view_range());
  const std::size_t last = total - 1;
  const std::size_t base_end = std::min(end, last);
  const ReplayRenderKey key{start,
                            base_end,
                            total,
                            chart_type_,
                            style.bull_color.rgba(),
                            style.bear_color.rgba(),
                            style.candle_width,
                            plot_bar_step_,
                            style.flat_body_epsilon,
                            base_end > start ? current_->candle(start).time : 0,
                            base_end > start ? current_->candle(base_end - 1).time : 0};
  if (force || replay_static_render_key_ != key) {
    candle_item_->set_data(*current_, start, base_end, style);
    replay_static_render_key_ = key;
    // The live layers' keys no longer describe what the base holds.
    live_static_render_key_.reset();
    live_static_base_range_.reset();
    live_static_tail_render_key_.reset();
  }
  if (start <= last && last < end) {
    replay_live_candle_item_->set_data(*current_, last, last + 1, style);
    replay_live_candle_item_->show();
  } else {
    replay_live_candle_item_->hide();
  }
  render_window_ = std::pair{start, end};
}

}  // namespace vantrel::charting
