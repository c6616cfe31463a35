// The chart's own drags (pan, time-axis zoom), the interaction tracking that
// tells cameras and neighbours the user is busy, the window transitions and
// resizes, and the coordinate helpers the families share.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/grid_overlay.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_drags_cpp {

// Pan and time-axis drags turn pixel movement into view ranges and mark the chart as busy
// meanwhile. mark_chart_interaction raises the flag and holds back live follow or the replay
// camera; clear_chart_interaction_if_idle lowers it only when no gesture, draft or left button is
// active, so drags call it at their end or from a timer. The time-axis drag works from the range
// stored at its start, a pan from the current range. Window transitions drop unfinished gestures
// at once and restore the overlays on a later event-loop turn, as a resize does.
constexpr int kPanIdleMs = 120;

double finite_or(double v, double fallback) {
  return std::isfinite(v) ? v : fallback;
}

}  // namespace native_chart_view_drags_cpp

namespace ncvd = native_chart_view_drags_cpp;

// --- Coordinates ------------------------------------------------------------

// --- Pan drag -------------------------------------------------------------

bool NativeChartView::apply_view_box_pan_drag(double dx, double dy) {
  const plot::ViewRange r = scene_.plot()->viewBox()->viewRange();
  const QSizeF vp = scene_.plot()->viewBox()->size();
  // The view box size is preferred, then the widget's, then 240; the floor of 80 keeps the
  // divisions below away from zero and a tiny view from panning wildly.
  const double w = std::max(80.0, vp.width() > 0 ? vp.width() : this->width() > 0 ? this->width() : 240.0);
  const double h = std::max(80.0, vp.height() > 0      ? vp.height()
                                  : this->height() > 0 ? this->height()
                                                       : 240.0);
  // A collapsed range still pans, because the span is never taken as less than one bar step or 1.
  const double span_x = std::max({r[0][1] - r[0][0], bars_.bar_step(), 1.0});
  const double min_move = bars_.price_min_move() > 0 ? bars_.price_min_move() : 0.01;
  const double span_y = std::max({r[1][1] - r[1][0], min_move, 0.000001});
  const double speed_x = std::max(0.1, ncvd::finite_or(tuning_.pan_speed_x, 1.0));
  const double speed_y = std::max(0.1, ncvd::finite_or(tuning_.pan_speed_y, 1.0));
  // Dragging right moves the window to earlier x: 80 pixels of an 800 pixel view over a span of
  // 100 at speed 1 give a shift of -10. The y sign is opposite because screen y grows downwards.
  const double shift_x = -(dx / w) * span_x * speed_x;
  const double shift_y = vertical_pan_unlocked_ ? (dy / h) * span_y * speed_y : 0.0;
  // Checked before anything is marked or locked, so a non-finite drag leaves the state untouched.
  if (!std::isfinite(shift_x) || !std::isfinite(shift_y)) return false;
  mark_chart_interaction();
  // A moved price range stays where the user put it, also for this window change.
  if (std::fabs(shift_y) > 1e-12) viewport_.set_manual_y_zoom_locked(true);
  const bool moved = scene_.plot()->viewBox()->setRange(
      plot::ViewRange{{{r[0][0] + shift_x, r[0][1] + shift_x}, {r[1][0] + shift_y, r[1][1] + shift_y}}}, 0.0);
  if (!moved) return false;
  lazy_.maybe_request();
  // Every successful pan step starts its own timer. One that fires in mid-drag does no harm: the
  // idle check sees the held left button and returns.
  QTimer::singleShot(ncvd::kPanIdleMs, this, [this] {
    if (!disposed_) clear_chart_interaction_if_idle();
  });
  return true;
}

// --- Time-axis drag ---------------------------------------------------------

bool NativeChartView::can_start_bottom_time_axis_drag(const QPointF& scene_pos) const {
  const QRectF axis = scene_.bottom_axis_scene_rect();
  if (axis.isEmpty() || !axis.contains(scene_pos)) return false;
  const QString mode = tool_mode_;
  if (mode != "cursor" && mode != "pointer") return false;
  // Any other gesture or draft in progress keeps the pointer, so two drags never change the view
  // together.
  return !drawings_->has_drawing_draft() && !price_scale_drag_active_ && !viewport_.zoom_box_active() &&
         !drawings_->fib_rr_footprint_drag_active() && !drawing_tools_->gesture_active() &&
         !trade_overlays_->blocks_time_axis_drag();
}

bool NativeChartView::begin_bottom_time_axis_drag(const QPointF& scene_pos) {
  const auto range = scene_.x_view_range();
  if (!range) {
    _reset_time_axis_drag();
    return false;
  }
  // Range and origin stay fixed for the whole drag. Each update is computed from them, not from
  // the previous step, so rounding does not add up.
  time_axis_drag_start_range_ = range;
  time_axis_drag_origin_ = scene_pos;
  time_axis_drag_active_ = true;
  mark_chart_interaction();
  scene_.plot()->viewport()->setCursor(Qt::SizeHorCursor);
  return true;
}

bool NativeChartView::update_bottom_time_axis_drag(const QPointF& scene_pos) {
  if (!time_axis_drag_active_ || !time_axis_drag_start_range_) return false;
  const auto [left0, right0] = *time_axis_drag_start_range_;
  const double span0 = std::max({right0 - left0, bars_.bar_step(), 1.0});
  const double viewport_w =
      scene_.plot()->viewport()->width() > 0 ? scene_.plot()->viewport()->width() : 240.0;
  const double width = std::max(
      {80.0, scene_.bottom_axis_scene_rect().width(), scene_.plot_data_scene_rect().width(), viewport_w});
  // Moving right narrows the window and moving left widens it. With a width of 800, 100 pixels
  // right give 1 - 0.125 * 2.2 = 0.725, so 100 units become 72.5; 100 pixels left give 1.275.
  const double scale =
      std::clamp(1.0 - (scene_pos.x() - time_axis_drag_origin_.x()) / width * 2.2, 0.12, 8.0);
  const XZoomLimitsPlan lim = viewport_.zoom_limits();
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp
  // requires.
  const double target =
      std::clamp(span0 * scale, lim.min_x_range, std::max(lim.min_x_range, lim.max_x_range));
  if (!std::isfinite(target)) return false;
  // The zoom is around the middle of the starting range, not around the pointer.
  const double centre = (left0 + right0) / 2.0;
  // The window changes while the manual lock holds, so this refresh does not refit prices.
  const bool was_locked = viewport_.set_manual_y_zoom_locked(true);
  scene_.plot()->viewBox()->setXRange(centre - target / 2.0, centre + target / 2.0, 0.0);
  // The earlier lock state is put back, so a time zoom alone does not leave prices locked.
  viewport_.set_manual_y_zoom_locked(was_locked);
  lazy_.maybe_request();
  return true;
}

void NativeChartView::finish_bottom_time_axis_drag(std::optional<QPointF> scene_pos) {
  // The last position is applied before the reset, since an update needs the active flag and the
  // stored range.
  if (scene_pos) update_bottom_time_axis_drag(*scene_pos);
  _reset_time_axis_drag();
  trade_overlays_->refresh_trade_cursor();
  drawing_tools_->show_level_band_overlays();
  // Must follow the reset: a still active time-axis drag would make the idle check return early.
  clear_chart_interaction_if_idle();
}

void NativeChartView::_reset_time_axis_drag() {
  const bool was_active = time_axis_drag_active_;
  time_axis_drag_active_ = false;
  time_axis_drag_start_range_.reset();
  // The cursor is unset only if a drag had set it; this method also runs when none was active.
  if (was_active) scene_.plot()->viewport()->unsetCursor();
}

bool NativeChartView::apply_bottom_time_axis_drag(plot::MouseDragEvent& event) {
  const QPointF start = event.buttonDownScenePos(), now = event.scenePos();
  if (!std::isfinite(start.x()) || !std::isfinite(now.x())) return false;
  if (event.isStart()) _reset_time_axis_drag();
  // Begins at the button-down position, not the current one, so movement made before the drag was
  // recognised counts as well.
  if (!time_axis_drag_active_ && !begin_bottom_time_axis_drag(start)) return false;
  const bool applied = update_bottom_time_axis_drag(now);
  // Finishing applies the same position again, which gives the same window because both updates
  // start from the stored range.
  if (event.isFinish()) finish_bottom_time_axis_drag(now);
  return applied;
}

// --- Interaction tracking -----------------------------------------------------

void NativeChartView::mark_chart_interaction() {
  drawing_interaction_active_ = true;
  // Live mode sets no timer here, so its callers arrange the idle check themselves; in replay each
  // mark schedules one.
  if (!replay_.active()) {
    viewport_.suppress_live_follow();
    return;
  }
  replay_.suppress_follow_camera();
  QTimer::singleShot(180, this, [this] {
    if (!disposed_) clear_chart_interaction_if_idle();
  });
}

void NativeChartView::clear_chart_interaction_if_idle() {
  if (drawings_->has_drawing_draft() || price_scale_drag_active_ || time_axis_drag_active_ ||
      viewport_.zoom_box_active() || drawings_->fib_rr_footprint_drag_active() ||
      drawing_tools_->gesture_active() || trade_overlays_->gesture_active() ||
      drawing_tools_->refresh_pending())
    return;
  // A button held still between moves also counts as busy.
  if (QGuiApplication::mouseButtons() & Qt::LeftButton) return;
  drawing_interaction_active_ = false;
  drawing_tools_->show_level_band_overlays();
  // Released last, after the busy flag is down.
  replay_.release_deferred_frame();
}

bool NativeChartView::has_active_chart_interaction() const {
  return drawing_interaction_active_ || drawings_->has_drawing_draft() || price_scale_drag_active_ ||
         trade_overlays_->gesture_active() || drawing_tools_->refresh_pending();
}

bool NativeChartView::has_blocking_chart_interaction() const {
  // Looks at real gestures and the button, not at the busy flag or a pending refresh. After a pan
  // is let go, the flag can thus linger until its timer fires without blocking anything here.
  return (QGuiApplication::mouseButtons() & Qt::LeftButton) || drawings_->has_drawing_draft() ||
         price_scale_drag_active_ || time_axis_drag_active_ || viewport_.zoom_box_active() ||
         drawings_->fib_rr_footprint_drag_active() || trade_overlays_->gesture_active() ||
         drawing_tools_->gesture_active();
}

// --- Window events --------------------------------------------------------------

void NativeChartView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (disposed_ || (event->type() != QEvent::WindowStateChange && event->type() != QEvent::ActivationChange))
    return;
  const QWidget* top = window();
  const bool minimised = top && top->isMinimized();
  const bool active = top && top->isActiveWindow();
  // Losing activation is treated like minimising, since the mouse release that would end a gesture
  // may then go to another window.
  if (minimised || !active) {
    _reset_transient_drawing_state_for_window_transition();
    return;
  }
  QTimer::singleShot(0, this, [this] {
    if (!disposed_) _restore_after_window_transition();
  });
}

void NativeChartView::_reset_transient_drawing_state_for_window_transition() {
  drawing_tools_->reset_for_window_transition();
  trade_overlays_->reset_for_window_transition();
  scene_.set_last_mouse_pos(std::nullopt);
  scene_.set_hover_mouse_pos(std::nullopt);
  // Lowered directly, without the idle check, because the gestures were just reset.
  drawing_interaction_active_ = false;
}

void NativeChartView::_restore_after_window_transition() {
  // Cleared again, as mouse moves may have arrived between the reset and this deferred call.
  scene_.set_last_mouse_pos(std::nullopt);
  scene_.set_hover_mouse_pos(std::nullopt);
  price_lines_.sync_geometry();
  trade_overlays_->render_trade_lines();
  drawings_->refresh_drawing_focus_ui();
  scene_.plot()->setFocus();
}

void NativeChartView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A deferred resize skips the live-follow scheduling below as well.
  if (gate_.defer()) return;
  // The plot lays itself out on the next turn; the overlays follow it.
  QTimer::singleShot(0, this, [this] {
    // Tested again because the view may have been disposed or suspended while the call waited.
    if (disposed_ || gate_.suspended()) return;
    replay_.place_controls();
    tools_panel_.position();
    if (tf_input_.visible()) tf_input_.position();
    price_lines_.update_right_axis_width();
    grid_overlay_->sync_geometry();
    sessions_.rebuild_payload();
    price_lines_.sync_geometry();
    price_lines_.update();
    crosshair_.update_badges();
    price_alerts_.refresh_items();
    trade_overlays_->refresh_action_overlays();
    // Drawings laid out in scene pixels (pending-order lines, risk-reward
    // markers) follow the new height now, not at the next range change.
    drawings_->refresh_dynamic_drawing_overlays();
    drawings_->refresh_drawing_focus_ui();
    replay_.update_selection_visuals();
  });
  viewport_.schedule_live_follow_after_resize();
}

}  // namespace vantrel::charting
