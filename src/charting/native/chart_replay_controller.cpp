/*
 * Runs a bar-by-bar replay on the chart, from picking a start bar to handing back the live data. A
 * start fixes the cursor; steps, synchronisations and dataset updates move it and then ask for a
 * frame, which renders at once or waits on a single-shot timer. With a delegate set, the control
 * bar's requests go to it first, and the controller's own stepping is used without one. The live
 * bars are saved before the first replay dataset is loaded, live input arriving meanwhile is kept,
 * and stopping puts both back in that order. build_timers() and build() have to run before the
 * replay calls, which use the timers, line and controls unchecked.
 */
#include "charting/native/chart_replay_controller.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "charting/native/chart_neighbours.h"
#include "charting/native/chart_themes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/replay_camera_policy.h"
#include "charting/native/replay_controls.h"
#include "charting/native/time_axis_item.h"
#include "core/clock.h"
#include "core/result.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_replay_controller_cpp {

constexpr const char* kReplayTimeFormat = "yyyy-MM-dd HH:mm";

// The delay shrinks with speed but not below 60 ms: speed 1 gives 700, speed 4 gives 175, and
// speed 12 would give 58 and so gets 60. A speed of 0 or less counts as 1, which also avoids
// dividing by zero.
int own_playback_interval_ms(int speed) {
  return std::max(60, int(700 / std::max(1, speed)));
}

// r[0] is the x range and r[1] the y range. One NaN or infinite bound makes the whole window unfit
// to be kept or restored.
bool finite_range(const plot::ViewRange& r) {
  return std::isfinite(r[0][0]) && std::isfinite(r[0][1]) && std::isfinite(r[1][0]) && std::isfinite(r[1][1]);
}

}  // namespace chart_replay_controller_cpp

namespace crc = chart_replay_controller_cpp;

// The view's parts are held by reference, so the view has to outlive the controller. Timers, line
// and controls stay null until the build calls.
ChartReplayController::ChartReplayController(NativeChartView& view, ChartReplayView& chart,
                                             const Clock& clock)
    : view_(view),
      bars_(view.bars()),
      look_(view.look()),
      scene_(view.scene()),
      gate_(view.render_gate()),
      layers_(view.candle_layers()),
      viewport_(view.viewport()),
      chart_(chart),
      clock_(clock) {}

// The timers belong to the view, but their callbacks capture this controller, so it must still
// exist whenever they fire.
void ChartReplayController::build_timers() {
  frame_timer_ = new QTimer(&view_);
  // Single shot, because each deferred frame is scheduled anew; the playback timer below repeats
  // until it is stopped.
  frame_timer_->setSingleShot(true);
  QObject::connect(frame_timer_, &QTimer::timeout, &view_, [this] { flush_deferred_frame(); });
  timer_ = new QTimer(&view_);
  QObject::connect(timer_, &QTimer::timeout, &view_, [this] { on_timer(); });
}

void ChartReplayController::build(plot::PlotWidget* plot) {
  plot_ = plot;
  selection_line_ = new plot::InfiniteLine(0.0, Qt::Vertical,
                                           QPen(chart_theme(look_.theme().toStdString()).selection, 1.0));
  selection_line_->setMovable(false);
  // The line takes no mouse buttons, so a click on it is left for the chart, where it picks the
  // start bar.
  selection_line_->setAcceptedMouseButtons(Qt::NoButton);
  selection_line_->setZValue(207);
  selection_line_->hide();
  plot_->addItem(selection_line_, true);

  // A tool window of its own, so it floats over the chart without taking focus.
  controls_ = new ReplayControls(&view_);
  controls_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  controls_->setAttribute(Qt::WA_ShowWithoutActivating);
  controls_->hide();
  QObject::connect(controls_, &ReplayControls::prev_requested, &view_, [this] { on_prev(); });
  QObject::connect(controls_, &ReplayControls::next_requested, &view_, [this] { on_next(); });
  QObject::connect(controls_, &ReplayControls::play_pause_requested, &view_, [this] { on_play_pause(); });
  QObject::connect(controls_, &ReplayControls::close_requested, &view_, [this] { on_close(); });
  QObject::connect(controls_, &ReplayControls::speed_requested, &view_, [this](int s) { on_speed(s); });
}

void ChartReplayController::apply_theme() {
  // A theme can be applied before build() has made the line; build() then reads the current theme
  // itself.
  if (selection_line_) selection_line_->setPen(QPen(chart_theme(look_.theme().toStdString()).selection, 1.0));
}

// --- Bar lookup ---------------------------------------------------------------

long long ChartReplayController::index_for_time(qint64 replay_time) const {
  // The search needs ascending times. With bars at 100, 200 and 300, time 250 gives index 1, 300
  // gives 2, and 50 gives 0, because a time before the first bar falls on the first bar.
  const auto times = bars_.all().times();
  if (times.empty()) return -1;
  const auto it = std::upper_bound(times.begin(), times.end(), replay_time);
  return it == times.begin() ? 0 : (long long)(it - times.begin()) - 1;
}

// Bars without a positive time are left out, so a position in this list need not be the bar's
// index in the dataset.
std::vector<qint64> ChartReplayController::available_times() const {
  const CandleSeries& candles = bars_.all();
  std::vector<qint64> out;
  out.reserve(candles.size());
  for (const qint64 t : candles.times())
    if (t > 0) out.push_back(t);
  return out;
}

// A time before the first bar yields the first bar, as in index_for_time(); only an empty chart
// yields nothing.
std::optional<Candle> ChartReplayController::candle_for_time(qint64 replay_time) const {
  const long long i = index_for_time(replay_time);
  if (i < 0 || i >= (long long)bars_.all().size()) return std::nullopt;
  return bars_.all().at(std::size_t(i));
}

// --- Selecting the start bar ----------------------------------------------------

long long ChartReplayController::slot_for_plot_x(double plot_x) const {
  const CandleSeries& candles = bars_.all();
  if (candles.empty() || !std::isfinite(plot_x)) return -1;
  // The nearest bar wins: with a step of 1, x = 3.6 gives slot 4. The floor on the step keeps the
  // division from being by zero.
  const double slot = std::round(plot_x / std::max(bars_.bar_step(), 0.000001));
  // Clamped while still a double, since converting a value too large for the integer type is
  // undefined. An x left of the chart gives the first bar, one right of it the last.
  return (long long)std::clamp(slot, 0.0, double(candles.size() - 1));
}

// Picking a start leaves a running replay inactive but does not swap the dataset back. The
// playback timer is not stopped here: its next tick finds the replay inactive and stops itself.
void ChartReplayController::enter_select_mode() {
  const CandleSeries& candles = bars_.all();
  if (candles.empty()) return;
  state_.selecting = true;
  state_.active = false;
  state_.playing = false;
  state_.current_index = -1;
  preview_index_ = -1;
  preview_time_ = 0;
  controls_->hide();
  selection_line_->show();
  // The line starts under the last known pointer position, or else in the middle of the visible
  // range, so there can be a preview before the pointer moves.
  std::optional<double> x;
  if (const auto last = scene_.last_mouse_pos())
    if (const auto p = scene_.scene_to_point(*last)) x = p->x();
  if (!x)
    if (const auto r = scene_.x_view_range()) x = (r->first + r->second) / 2;
  if (x) {
    preview_index_ = slot_for_plot_x(*x);
    if (preview_index_ >= 0) preview_time_ = candles.time(std::size_t(preview_index_));
  }
  // Also hides the line shown above again when no preview bar was found.
  update_selection_visuals();
}

// An x that gives no slot makes the preview index -1, and the update below then hides both the
// line and the tag.
void ChartReplayController::update_preview_from_plot_x(double plot_x) {
  preview_index_ = slot_for_plot_x(plot_x);
  if (preview_index_ >= 0) {
    preview_time_ = bars_.all().time(std::size_t(preview_index_));
    selection_line_->setValue(double(preview_index_) * bars_.bar_step());
  }
  update_selection_visuals();
}

// Line and time tag are shown or withdrawn together here. render_frame() calls this too, so they
// are checked again against the bars of the moment.
void ChartReplayController::update_selection_visuals() {
  const CandleSeries& candles = bars_.all();
  TimeAxisOverlayItem* tag = view_.replay_selection_time_tag();
  // The preview index may come from an earlier dataset, so it is checked against the present size
  // before use.
  const bool show = !candles.empty() && state_.selecting && preview_index_ >= 0 &&
                    preview_index_ < (long long)candles.size();
  if (!show) {
    selection_line_->hide();
    tag->set_state({});
    return;
  }
  QColor selection = chart_theme(look_.theme().toStdString()).selection;
  if (!selection.isValid()) selection = QColor("#38bdf8");
  selection_line_->setPen(QPen(selection, 1.0));
  selection_line_->setValue(double(preview_index_) * bars_.bar_step());
  selection_line_->show();
  TimeAxisOverlayItem::State state;
  state.time_value = double(preview_time_);
  // A time that cannot be converted for display leaves the tag's text empty; the tag is still
  // drawn.
  const auto dt = look_.display_datetime(double(preview_time_));
  state.time_text = dt ? dt->toString(crc::kReplayTimeFormat) : QString();
  state.line_color = state.fill_color = selection;
  QColor text(look_.last_price_text_color());
  state.text_color = text.isValid() ? text : look_.price_text_color();
  state.visible = true;
  tag->set_state(state);
}

// The start comes from the previewed bar, then from the line's position, then from a time worked
// out from the click, the pointer or the middle of the window. On an empty chart the time stays 0:
// a delegate is still asked, while the own start finds no bar and returns.
void ChartReplayController::choose_start(std::optional<QPointF> click_scene_pos) {
  const CandleSeries& candles = bars_.all();
  long long index = preview_index_;
  if (index < 0) index = slot_for_plot_x(selection_line_->value());
  qint64 start_time = 0;
  if (index >= 0) {
    start_time = candles.time(std::size_t(index));
  } else if (!candles.empty()) {
    std::optional<QPointF> at = click_scene_pos ? click_scene_pos : scene_.last_mouse_pos();
    std::optional<double> x;
    if (at)
      if (const auto p = scene_.scene_to_point(*at)) x = p->x();
    if (!x)
      if (const auto r = scene_.x_view_range()) x = (r->first + r->second) / 2;
    // With no usable x at all the newest bar's time is taken.
    start_time = x ? bars_.time_for_plot_x(*x, true) : candles.back().time;
  }
  if (delegate_) {
    const Result<bool> taken = capture("chart view: replay start by the coordinator", [&] {
      return delegate_->select_replay_start_from_view(&view_, start_time);
    });
    // If the call fails or the delegate declines, control falls through and the chart starts the
    // replay by itself.
    if (taken.ok && taken.data) {
      // The tag keeps the chosen time until the coordinator's dataset arrives.
      state_.selecting = false;
      preview_index_ = -1;
      preview_time_ = 0;
      selection_line_->hide();
      return;
    }
  }
  // The index is preferred to the time because it names the bar directly. Either way the controls
  // appear, the window is kept and the start is announced.
  if (index >= 0) {
    start_at_index(index, true, true, true);
  } else {
    start_at_time(start_time, true, true, true);
  }
}

// --- Starting, datasets and the cursor -------------------------------------------

void ChartReplayController::start_at_time(qint64 replay_time, bool show_controls, bool preserve_view,
                                          bool emit_event) {
  const long long index = index_for_time(replay_time);
  if (index < 0) return;
  start_at_index(index, show_controls, preserve_view, emit_event);
}

// The common end of every start. It replaces the whole replay state, so a start during a running
// replay also resets speed to 1 and ends playback.
void ChartReplayController::start_at_index(long long index, bool show_controls, bool preserve_view,
                                           bool emit_event) {
  const CandleSeries& candles = bars_.all();
  if (candles.empty()) return;
  index = std::clamp<long long>(index, 0, (long long)candles.size() - 1);
  // Read before the render below, which may move the window.
  const plot::ViewRange seen = plot_->viewBox()->viewRange();
  const std::optional<plot::ViewRange> remembered =
      crc::finite_range(seen) ? std::optional(seen) : std::nullopt;
  const qint64 bar_time = candles.time(std::size_t(index));

  state_.active = true;
  state_.current_index = index;
  state_.selecting = false;
  state_.playing = false;
  state_.speed = 1;
  timer_->stop();
  live_render_suspended_ = true;
  follow_suppressed_until_ms_ = 0;
  // Marks this bar as already followed, so the camera leaves the starting window alone until the
  // cursor reaches another bar or a partial candle arrives.
  follow_last_camera_time_ = bar_time;
  cursor_time_ = bar_time;
  // Drops a waiting frame and the partial candle of the previous cursor, and lets the next frame
  // request render without a throttle delay.
  clear_frame_state();
  preview_index_ = -1;
  preview_time_ = 0;
  selection_line_->hide();

  // The state is complete before this render, as the chart can read the cursor back through the
  // accessors. A window with non-finite bounds is not kept even when asked.
  chart_.render_dataset(false, preserve_view && remembered.has_value());
  if (!preserve_view) {
    // With a separate replay dataset loaded the window is framed around the cursor, over at least
    // 300 bars; if that fails, the remembered window is fitted to it. On the chart's own bars the
    // view goes to the chart end.
    if (live_snapshot_) {
      if (!chart_.frame_cursor(std::max(300, viewport_.default_visible_candles()),
                               viewport_.default_right_margin_bars()))
        restore_view_after_cut(remembered);
    } else {
      view_.reset_view_to_chart_end(viewport_.default_visible_candles(),
                                    viewport_.default_right_margin_bars());
    }
  }
  update_controls(show_controls);
  // Sent last, so listeners find the state, the window and the controls already set.
  if (emit_event)
    Q_EMIT view_.chart_bridge()->replay_event(bars_.symbol(), bars_.timeframe(), "started", bar_time);
}

bool ChartReplayController::enter_dataset(std::span<const Candle> candles, qint64 replay_time,
                                          bool show_controls, bool preserve_view, bool emit_event) {
  // Checked before the live bars are saved, so an empty dataset changes nothing.
  if (candles.empty()) return false;
  // Only the first replay dataset saves the live one.
  if (!live_snapshot_)
    live_snapshot_ = LiveSnapshot{bars_.all(), bars_.timeframe_seconds(), layers_.render_window()};
  if (!chart_.load_replay_bars(candles)) {
    // When the dataset is refused, the saved live bars go back at once, even if an earlier replay
    // dataset had saved them. The render is left out while the chart is hidden.
    if (restore_live_dataset() && !gate_.suspended()) chart_.render_dataset(false, true);
    return false;
  }
  start_at_time(replay_time, show_controls, preserve_view, emit_event);
  chart_.refresh_after_dataset_swap();
  return state_.active;
}

bool ChartReplayController::update_dataset(std::span<const Candle> candles,
                                           std::optional<qint64> replay_time) {
  // Only a running replay can be updated; enter_dataset() is the way in.
  if (!state_.active || candles.empty()) return false;
  const qint64 cursor = replay_time ? *replay_time : cursor_time_;
  if (!chart_.load_replay_bars(candles)) return false;
  // The index is found again from the time, because the new bars may sit elsewhere. With the
  // cursor at 250, bars 100 and 200 give index 1, but bars 50, 100 and 200 give 2.
  state_.current_index = std::max<long long>(0, index_for_time(cursor));
  // A cursor time of 0 means none is set, and the bar's own time takes its place.
  cursor_time_ = cursor != 0 ? cursor : bars_.all().time(std::size_t(state_.current_index));
  request_frame_render();
  return true;
}

void ChartReplayController::sync_to_time(qint64 replay_time, const std::optional<Candle>& partial_candle) {
  if (bars_.all().empty()) return;
  const long long index = index_for_time(replay_time);
  // Also from idle: this is how a follower chart joins.
  state_.active = true;
  state_.selecting = false;
  // The index names the whole bar while the cursor time keeps the exact moment, which may lie
  // inside that bar.
  state_.current_index = index;
  cursor_time_ = replay_time;
  // Judged against the index just found, so a partial candle meant for another bar is dropped
  // here.
  partial_candle_ = coerce_partial_candle(partial_candle, index);
  request_frame_render();
  update_controls();
}

// An absent value leaves its setting as it is. This updates the state and the buttons but does not
// arm the playback timer.
void ChartReplayController::set_playback_state(std::optional<bool> playing, std::optional<int> speed) {
  if (playing) {
    state_.playing = *playing;
    // Pressing play ends the pause a user gesture put on the follow camera.
    if (*playing) follow_suppressed_until_ms_ = 0;
    controls_->set_playing(*playing);
  }
  if (speed) {
    state_.speed = std::max(1, *speed);
    controls_->set_speed(state_.speed);
  }
}

void ChartReplayController::set_delegate(ChartReplayDelegate* delegate) {
  delegate_ = delegate;
  // The own timer steps through on_next(), which calls the delegate, so leaving it running would
  // add steps to the delegate's own pace.
  if (delegate) timer_->stop();
}

// --- Live input while the replay holds the live dataset aside ----------------------

bool ChartReplayController::keep_live_input(std::span<const Candle> bars, bool whole_dataset) {
  // False tells the caller to apply the input itself. Input is kept only while a replay is active
  // and live rendering is suspended or the live bars are saved.
  if (!state_.active || (!live_render_suspended_ && !live_snapshot_)) return false;
  if (whole_dataset) {
    kept_live_dataset_.emplace(bars.begin(), bars.end());
    // Bars kept before a whole dataset are outdated by it; those arriving later collect again on
    // top.
    kept_live_bars_.clear();
    return true;
  }
  // One version per bar time, the newest: the feed repeats the forming bar every tick.
  for (const Candle& bar : bars)
    if (bar.time > 0) kept_live_bars_[bar.time] = bar;
  return true;
}

bool ChartReplayController::blocks_lazy_history() const {
  return state_.active || live_render_suspended_ || live_snapshot_.has_value();
}

// The dataset goes in before the single bars, which are newer. stop() has cleared the active state
// by now, so keep_live_input() no longer holds this input back.
void ChartReplayController::apply_live_input_kept() {
  // Taken out of the members first, so the same input is not applied again by a later stop.
  std::optional<std::vector<Candle>> dataset = std::exchange(kept_live_dataset_, std::nullopt);
  std::map<qint64, Candle> bars = std::exchange(kept_live_bars_, {});
  if (dataset) view_.set_candles(*dataset);
  if (bars.empty()) return;
  std::vector<Candle> batch;
  batch.reserve(bars.size());
  // The map is ordered by time, so the batch is in ascending order.
  for (const auto& [time, bar] : bars) batch.push_back(bar);
  view_.update_candles_batch(batch);
}

// --- Stopping ------------------------------------------------------------------------

bool ChartReplayController::restore_live_dataset() {
  // False means no dataset was swapped, and the bars on the chart are already the live ones.
  if (!live_snapshot_) return false;
  LiveSnapshot snapshot = std::move(*live_snapshot_);
  // Cleared before the chart is called, so during the restore no snapshot appears to be held.
  live_snapshot_.reset();
  chart_.restore_live_bars(std::move(snapshot.candles), snapshot.timeframe_seconds, snapshot.render_window);
  return true;
}

void ChartReplayController::stop(bool restore_full_view, bool emit_event) {
  timer_->stop();
  frame_timer_->stop();
  // Activity, index and stopped bar are read first, because the restore replaces the bars and the
  // reset below clears the state.
  const bool was_active = state_.active;
  const long long index = state_.current_index;
  // The bar that held the cursor, not the cursor time inside it.
  const qint64 stopped_at = was_active && index >= 0 && index < (long long)bars_.all().size()
                                ? bars_.all().time(std::size_t(index))
                                : 0;
  const bool reset = restore_full_view && was_active;
  // The live bars return before anything is rendered or kept input is applied, so that input lands
  // on the live dataset.
  const bool restored = restore_live_dataset();
  live_render_suspended_ = false;
  state_ = ReplayState{};
  cursor_time_ = 0;
  follow_suppressed_until_ms_ = 0;
  follow_last_camera_time_ = 0;
  clear_frame_state();
  preview_index_ = -1;
  preview_time_ = 0;
  selection_line_->hide();
  controls_->hide();
  layers_.hide_replay_newest();
  // After a swap the view is reset even if the caller did not ask for it, since the replay window
  // belonged to other bars.
  if (reset || restored) {
    chart_.render_dataset(true, false);
  } else {
    chart_.render_dataset(false, true);
  }
  if (restored) chart_.refresh_after_dataset_swap();
  apply_live_input_kept();
  if (emit_event)
    Q_EMIT view_.chart_bridge()->replay_event(bars_.symbol(), bars_.timeframe(), "stopped", stopped_at);
}

// --- Control bar ----------------------------------------------------------------------

void ChartReplayController::set_controls_default_position(std::optional<double> left,
                                                          std::optional<double> top) {
  if (!left || !top || !std::isfinite(*left) || !std::isfinite(*top)) return;
  controls_default_position_ = QPointF(*left, *top);
  // A visible bar is not moved by a new default; the position is stored for the next time it is
  // shown.
  if (!controls_->isVisible()) place_controls();
}

void ChartReplayController::place_controls() {
  const std::optional<QPoint> preset =
      controls_default_position_ ? std::optional(controls_default_position_->toPoint()) : std::nullopt;
  // A hidden bar moves only to a preset. A visible one moves only from the screen origin, which
  // here stands for never having been placed.
  if (!controls_->isVisible()) {
    if (preset) controls_->move(view_.mapToGlobal(*preset));
  } else if (controls_->pos() == QPoint(0, 0)) {
    // A shown bar keeps where the user dragged it, unless it never got a place.
    controls_->move(view_.mapToGlobal(preset.value_or(QPoint(20, 20))));
  }
  controls_->raise();
}

// Without a value the bar keeps its present visibility. Without an active replay on a valid bar it
// is hidden whatever was asked.
void ChartReplayController::update_controls(std::optional<bool> show) {
  const CandleSeries& candles = bars_.all();
  const long long index = state_.current_index;
  if (!state_.active || index < 0 || index >= (long long)candles.size()) {
    controls_->hide();
    return;
  }
  const bool visible = show.value_or(controls_->isVisible());
  controls_->set_playing(state_.playing);
  controls_->set_speed(state_.speed);
  const qint64 t = cursor_time_ != 0 ? cursor_time_ : candles.time(std::size_t(index));
  const auto dt = look_.display_datetime(double(t));
  controls_->set_status_text(dt && dt->isValid() ? dt->toString(crc::kReplayTimeFormat) : QString());
  if (!visible) {
    controls_->hide();
    return;
  }
  if (!controls_->isVisible()) {
    place_controls();
    controls_->show();
  }
  // Repeated after showing, because a bar without a preset is not moved while hidden; if it still
  // sits at the origin it now gets the fallback place.
  place_controls();
}

// --- Stepping and the view's own playback -------------------------------------------------

bool ChartReplayController::step_own(int delta) {
  if (!state_.active) return false;
  const long long last = (long long)bars_.all().size() - 1;
  long long index = state_.current_index;
  if (delta > 0) {
    if (index >= last) return false;
    ++index;
  } else {
    index = std::max<long long>(0, index - 1);
  }
  // On an empty dataset the last index is -1, so a step back is refused here.
  if (index < 0 || index > last) return false;
  state_.current_index = index;
  const qint64 t = bars_.all().time(std::size_t(index));
  cursor_time_ = t;
  // An own step lands on a whole bar, so the partial candle of the former cursor must not stand in
  // for it.
  partial_candle_.reset();
  request_frame_render();
  update_controls();
  Q_EMIT view_.chart_bridge()->replay_event(bars_.symbol(), bars_.timeframe(), "tick", t);
  return true;
}

void ChartReplayController::on_prev() {
  if (delegate_) {
    // Its result and any failure are ignored.
    (void)capture("chart view: replay step back", [&] { return delegate_->step_back_from_view(); });
    return;
  }
  step_own(-1);
}

bool ChartReplayController::on_next() {
  if (delegate_) {
    const Result<bool> stepped =
        capture("chart view: replay step forward", [&] { return delegate_->step_forward_from_view(); });
    // A failed call counts as no step, so on_timer() stops playing instead of repeating it.
    return stepped.ok && stepped.data;
  }
  return step_own(+1);
}

void ChartReplayController::on_play_pause() {
  // Local playback is toggled only when there is no delegate or its call failed.
  if (delegate_ && capture("chart view: replay play toggle", [&] { delegate_->toggle_play_from_view(); }))
    return;
  if (!state_.active) return;
  state_.playing = !state_.playing;
  controls_->set_playing(state_.playing);
  if (state_.playing) {
    follow_suppressed_until_ms_ = 0;
    arm_timer();
  } else {
    timer_->stop();
  }
}

void ChartReplayController::on_speed(int speed) {
  if (delegate_ && capture("chart view: replay speed", [&] { delegate_->set_speed_from_view(speed); })) {
    // The coordinator answers with its speed; until then the buttons show ours.
    controls_->set_speed(state_.speed);
    return;
  }
  state_.speed = std::max(1, speed);
  controls_->set_speed(state_.speed);
  // Starting a running timer restarts it, so the new speed counts from now.
  if (state_.playing) arm_timer();
}

void ChartReplayController::on_close() {
  if (delegate_ && capture("chart view: replay close", [&] { delegate_->request_stop_from_view(); })) return;
  stop(true, true);
}

void ChartReplayController::arm_timer() {
  timer_->start(crc::own_playback_interval_ms(state_.speed));
}

void ChartReplayController::on_timer() {
  // The state can change without the timer being stopped, so each tick checks it and stops the
  // timer if playback is over.
  if (!state_.active || !state_.playing) {
    timer_->stop();
    return;
  }
  if (on_next()) return;
  // The last bar is reached.
  state_.playing = false;
  controls_->set_playing(false);
  timer_->stop();
}

// --- The render gate ---------------------------------------------------------------------

void ChartReplayController::suspend() {
  // Must be read before the stop below. A waiting frame's timer stops too, but its pending mark
  // stays.
  timer_was_active_ = timer_->isActive();
  timer_->stop();
  frame_timer_->stop();
}

void ChartReplayController::resume() {
  if (!timer_was_active_) return;
  // A stopped QTimer keeps its interval, so playback goes on at its former speed.
  const int interval = timer_->interval();
  timer_->start(interval > 0 ? std::max(10, interval) : 40);
}

void ChartReplayController::dispose() {
  // The controls may not have been built yet; the timers are used unchecked and must exist.
  if (controls_) controls_->hide();
  timer_->stop();
  frame_timer_->stop();
}

// --- Frames --------------------------------------------------------------------------------

std::optional<Candle> ChartReplayController::coerce_partial_candle(const std::optional<Candle>& given,
                                                                   long long index) const {
  const CandleSeries& candles = bars_.all();
  if (!given || given->time <= 0 || index < 0 || index >= (long long)candles.size()) return std::nullopt;
  const qint64 bar_time = candles.time(std::size_t(index));
  // Only an exact match of times is accepted: for a bar at 600, a partial candle of 600 is kept
  // and one of 660 is dropped.
  if (bar_time <= 0 || given->time != bar_time) return std::nullopt;
  return given;
}

void ChartReplayController::clear_frame_state() {
  partial_candle_.reset();
  frame_pending_ = false;
  // Zero means no frame yet, which request_frame_render() does not throttle.
  last_frame_ms_ = 0;
  layers_.invalidate_replay();
  frame_timer_->stop();
}

// Many requests close together end in one frame, since a frame draws the cursor as it stands then,
// not the one of the request.
void ChartReplayController::request_frame_render() {
  if (!state_.active) return;
  if (chart_.gesture_under_way()) {
    schedule_deferred_frame(busy_frame_interval_ms_);
    return;
  }
  const qint64 elapsed = clock_.monotonic_ms() - last_frame_ms_;
  // With the last frame at 1000 and a request at 1015, 15 ms have passed and the frame is put off
  // by the remaining 25.
  if (last_frame_ms_ > 0 && elapsed < idle_frame_interval_ms_) {
    schedule_deferred_frame(int(idle_frame_interval_ms_ - elapsed));
    return;
  }
  // This frame covers one that was still waiting, so the waiting one is cancelled.
  frame_pending_ = false;
  frame_timer_->stop();
  render_frame();
}

void ChartReplayController::schedule_deferred_frame(int delay_ms) {
  frame_pending_ = true;
  delay_ms = std::max(0, delay_ms);
  // While hidden the timer stays off; the mark waits for the next request.
  if (gate_.suspended() || view_.is_disposed()) return;
  // A deferred frame comes at the earliest of the times asked for.
  if (frame_timer_->isActive() && frame_timer_->remainingTime() <= delay_ms) return;
  // A shorter wait replaces a longer one: with 120 ms left, a release asking for 0 brings the
  // frame on the next turn of the event loop.
  frame_timer_->start(delay_ms);
}

void ChartReplayController::release_deferred_frame() {
  if (state_.active && frame_pending_) schedule_deferred_frame(0);
}

// The gesture is not checked again, so frames keep coming during a long gesture, only at the
// slower busy pace.
void ChartReplayController::flush_deferred_frame() {
  if (!frame_pending_) return;
  frame_pending_ = false;
  frame_timer_->stop();
  if (!state_.active) return;
  render_frame();
  update_controls();
}

void ChartReplayController::render_frame() {
  // When held, nothing below runs and the frame time stays unchanged; the gate remembers that a
  // render is owed.
  if (gate_.defer()) return;
  ++frame_count_;
  chart_.apply_frame_candles();
  update_selection_visuals();
  // The camera reads the bars just applied, so it follows them, and it may move the window, so the
  // replay layers are refreshed after it.
  apply_follow_camera();
  layers_.refresh_replay(false);
  // Taken after the work, so a slow frame is still followed by a full pause.
  last_frame_ms_ = clock_.monotonic_ms();
}

void ChartReplayController::suppress_follow_camera(std::optional<int> duration_ms) {
  const qint64 until = clock_.monotonic_ms() + duration_ms.value_or(follow_suppression_ms_);
  // A later, shorter hold does not cut an earlier one: a hold of 3500 ms set at 1000 lasts to
  // 4500, even if 500 ms are asked for at 2000.
  follow_suppressed_until_ms_ = std::max(follow_suppressed_until_ms_, until);
}

void ChartReplayController::apply_follow_camera() {
  if (!state_.active || clock_.monotonic_ms() < follow_suppressed_until_ms_) return;
  const std::size_t count = bars_.shown_count();
  if (count == 0) return;
  // The last shown bar is the cursor's bar. A partial candle can change its high and low while its
  // time stays the same, so it is looked at on each frame.
  const Candle cursor = bars_.shown_candle(count - 1);
  // Nothing to do while the cursor stays on the same whole bar.
  if (cursor.time == follow_last_camera_time_ && !partial_candle_) return;
  const plot::ViewRange range = plot_->viewBox()->viewRange();
  const double step = bars_.bar_step();
  // The input only points at them (a span), so they live here.
  const std::vector<Candle> visible = viewport_.covered_candles(range[0][0], range[0][1]);
  ReplayCameraInput in;
  in.replay_active = true;
  in.view_range = {{range[0][0], range[0][1]}, {range[1][0], range[1][1]}};
  in.cursor_x = bars_.plot_x_for_time(double(cursor.time), false);
  in.current_low = cursor.low;
  in.current_high = cursor.high;
  in.visible_candles = visible;
  in.plot_bar_step = step != 0 ? step : 1.0;
  in.right_margin_bars =
      viewport_.default_right_margin_bars() != 0 ? viewport_.default_right_margin_bars() : 20;
  in.price_min_move = bars_.price_min_move() != 0 ? bars_.price_min_move() : 0.01;
  const ReplayCameraPlan plan = replay_follow_camera_plan(in);
  if (plan.action != "set_range" || (!plan.x_range && !plan.y_range)) {
    // Recorded although nothing moved, so the same whole bar is not planned again on every frame.
    follow_last_camera_time_ = cursor.time;
    return;
  }
  // An axis the plan leaves out keeps its present range.
  plot::ViewRange target = range;
  if (plan.x_range) target[0] = {plan.x_range->first, plan.x_range->second};
  if (plan.y_range) target[1] = {plan.y_range->first, plan.y_range->second};
  // The tolerance grows with the value: near 1,000,000 it is 0.001, and below 1 it stays at 1e-9.
  // Rounding noise thus does not count as a move.
  const auto same = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
  if (same(target[0][0], range[0][0]) && same(target[0][1], range[0][1]) && same(target[1][0], range[1][0]) &&
      same(target[1][1], range[1][1])) {
    // The window is already there: the recorded candles stay valid.
    follow_last_camera_time_ = cursor.time;
    return;
  }
  // A failed move is not recorded, so the next frame tries again for the same bar.
  if (!chart_.move_view_for_camera(target)) return;
  follow_last_camera_time_ = cursor.time;
}

// Keeps the old width but lets the window end no more than three bars past the cursor. With step
// 1, cursor 80 and a window of 40 to 100, the limit is 83 and the result 23 to 83. With cursor 50
// the left edge would be -7, so the window becomes 0 to 60.
void ChartReplayController::restore_view_after_cut(const std::optional<plot::ViewRange>& remembered) {
  if (!remembered) return;
  const double step = std::max(bars_.bar_step(), 0.000001);
  double left = (*remembered)[0][0], right = (*remembered)[0][1];
  const double span = std::max(std::fabs(right - left), 8 * step);
  const double right_limit = double(std::max<long long>(0, state_.current_index)) * step + 3 * step;
  if (right > right_limit) {
    right = right_limit;
    left = right - span;
    if (left < 0) {
      left = 0;
      right = span;
    }
  }
  // The price range is restored as it was; only the time axis is fitted to the cursor.
  plot_->viewBox()->setRange(plot::ViewRange{{{left, right}, (*remembered)[1]}}, 0.0);
}

}  // namespace vantrel::charting
