// The chart view's window: the viewport contract, reset views, keyboard and
// wheel zoom, the zoom box, the x clamp, the live follow camera and the
// price auto-fit.
#include <QFrame>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_themes.h"
#include "charting/native/live_camera_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/viewport_policy.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace native_chart_view_viewport_cpp {

double number_or_nan(const Json& v) {
  const auto n = to_number(v);
  return n ? *n : NAN;
}

}  // namespace native_chart_view_viewport_cpp

namespace ncvv = native_chart_view_viewport_cpp;

XZoomLimitsPlan NativeChartView::zoom_limits() const {
  XZoomLimitsInput in;
  in.plot_bar_step = plot_bar_step_;
  in.min_visible_candles = min_visible_candles_;
  in.max_visible_candles = max_visible_candles_;
  in.timestamp_count = all_candles_.size();
  in.left_slack_bars = lazy_history_left_slack_bars_;
  in.right_slack_bars = future_pan_right_slack_bars_;
  in.default_visible_candles = default_visible_candles_;
  in.default_right_margin_bars = default_right_margin_bars_;
  return x_zoom_limits_plan(in);
}

void NativeChartView::set_viewport_contract(const Json& default_visible_bars, const Json& right_margin_bars) {
  ui_scale_factor_ = resolve_ui_scale_factor();
  min_visible_candles_ = scaled_min_visible_candles(ui_scale_factor_);
  const ViewportContract c =
      viewport_contract_plan(ncvv::number_or_nan(default_visible_bars),
                             ncvv::number_or_nan(right_margin_bars), !right_margin_bars.is_null());
  default_visible_candles_ = c.default_visible_candles;
  default_right_margin_bars_ = c.default_right_margin_bars;
  max_visible_candles_ = c.max_visible_candles;
  _apply_x_zoom_limits();
}

bool NativeChartView::_clamp_x_range_to_limits() {
  const auto range = x_view_range();
  if (!range) return false;
  const auto target = x_range_clamp_target(range->first, range->second, zoom_limits(), plot_bar_step_);
  if (!target) return false;
  const double centre = (range->first + range->second) / 2;
  x_range_clamp_reentry_ = true;
  plot_->viewBox()->setXRange(centre - *target / 2, centre + *target / 2, 0.0);
  x_range_clamp_reentry_ = false;
  return true;
}

void NativeChartView::reset_view_to_chart_end(int visible_bars, int right_margin_bars) {
  suspend_lazy_history_temporarily(700);
  const auto plan =
      reset_view_edge_window_plan(current_->size(), plot_bar_step_, "end", visible_bars, right_margin_bars);
  live_tail_attached_ = true;
  live_follow_suppressed_until_ms_ = 0.0;
  _reset_auto_fit_tracking();
  if (plan) _set_view_window(plan->window.left, plan->window.right, plan->window.first, plan->window.last);
  _reset_price_scale_gesture();
}

void NativeChartView::reset_view_to_chart_start(int visible_bars, int right_margin_bars) {
  suspend_lazy_history_temporarily(700);
  const auto plan =
      reset_view_edge_window_plan(current_->size(), plot_bar_step_, "start", visible_bars, right_margin_bars);
  live_tail_attached_ = false;
  _reset_auto_fit_tracking();
  if (plan) _set_view_window(plan->window.left, plan->window.right, plan->window.first, plan->window.last);
  _reset_price_scale_gesture();
}

void NativeChartView::reset_view_to_first_zoom120() {
  const auto plan = reset_view_first_window_plan(all_candles_.size(), plot_bar_step_);
  live_tail_attached_ = false;
  _reset_auto_fit_tracking();
  if (plan) _set_view_window(plan->left, plan->right, plan->first, plan->last);
  _reset_price_scale_gesture();
}

void NativeChartView::apply_keyboard_zoom(bool zoom_in) {
  plot_->setFocus();
  const auto range = x_view_range();
  if (!range) return;
  const auto next =
      keyboard_zoom_range_plan(range->first, range->second, zoom_in, wheel_zoom_speed_, zoom_limits());
  if (next) plot_->viewBox()->setXRange(next->first, next->second, 0.0);
}

bool NativeChartView::start_zoom_box(const QPoint& origin) {
  if (has_drawing_draft()) return false;
  if (!zoom_box_) {
    zoom_box_ = new QFrame(plot_->viewport());
    zoom_box_->setObjectName("nativeZoomBox");
    zoom_box_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    _apply_zoom_box_style();
  }
  zoom_box_active_ = true;
  zoom_box_origin_ = origin;
  zoom_box_->setGeometry(QRect(origin, origin));
  zoom_box_->show();
  plot_->setFocus();
  return true;
}

void NativeChartView::update_zoom_box(const QPoint& pos) {
  if (!zoom_box_active_ || !zoom_box_) return;
  zoom_box_->setGeometry(QRect(zoom_box_origin_, pos).normalized());
}

void NativeChartView::cancel_zoom_box() {
  zoom_box_active_ = false;
  if (zoom_box_) zoom_box_->hide();
}

void NativeChartView::finish_zoom_box(const QPoint& pos) {
  if (!zoom_box_active_) return;
  const QRect r = QRect(zoom_box_origin_, pos).normalized();
  cancel_zoom_box();
  if (r.width() < 12 || r.height() < 12) return;
  plot::ViewBox* vb = plot_->viewBox();
  const QPointF a = vb->mapSceneToView(plot_->mapToScene(r.topLeft()));
  const QPointF b = vb->mapSceneToView(plot_->mapToScene(r.bottomRight()));
  const auto plan =
      zoom_box_range_plan(r.width(), r.height(), a.x(), a.y(), b.x(), b.y(), plot_bar_step_, price_min_move_);
  if (!plan) return;
  manual_y_zoom_locked_ = true;
  _reset_auto_fit_tracking();
  vb->setRange(plot::ViewRange{{{plan->x0, plan->x1}, {plan->y0, plan->y1}}}, 0.0);
}

void NativeChartView::_apply_zoom_box_style() {
  if (!zoom_box_) return;
  const QColor c = theme_ == "light" ? chart_theme("light").neutral : chart_theme("dark").accent;
  // Only the frame: the prices under the box stay readable while it is drawn.
  theming::set_style_sheet(
      zoom_box_,
      QString("QFrame#nativeZoomBox { border: 1px solid %1; background: rgba(0,0,0,0);}").arg(c.name()));
}

void NativeChartView::_suppress_live_follow_camera(std::optional<int> duration_ms) {
  const double until =
      double(clock_.monotonic_ms()) + std::max(0, duration_ms.value_or(live_follow_suppression_ms_));
  live_follow_suppressed_until_ms_ = std::max(live_follow_suppressed_until_ms_, until);
}

void NativeChartView::_reset_auto_fit_tracking() {
  last_auto_fit_center_x_.reset();
  last_auto_fit_span_x_.reset();
}

void NativeChartView::_set_vertical_pan_enabled(bool enabled) {
  vertical_pan_unlocked_ = enabled;
  const bool pan_mode = tool_mode_ == "cursor" || tool_mode_ == "pointer";
  const bool drag_allowed = pan_mode && !has_drawing_draft() && !price_scale_drag_active_;
  plot_->viewBox()->setMouseEnabled(drag_allowed, drag_allowed && enabled);
}

void NativeChartView::_reset_price_scale_gesture() {
  _set_vertical_pan_enabled(false);
  price_scale_drag_active_ = false;
  manual_y_zoom_locked_ = false;
  _reset_auto_fit_tracking();
  QTimer::singleShot(0, this, [this] {
    if (!disposed_) _maybe_autofit_visible_y(true);
  });
}

std::vector<Candle> NativeChartView::covered_candles(double left, double right) const {
  const auto [first, last] = visible_candles_for_range(current_->size(), left, right);
  std::vector<Candle> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back(current_->candle(i));
  return out;
}

std::optional<double> NativeChartView::viewport_width() const {
  const double w = plot_->viewBox()->size().width();
  if (w > 0) return w;
  if (plot_->width() > 0) return double(plot_->width());
  return std::nullopt;
}

void NativeChartView::_apply_live_follow_camera(const char* source) {
  Q_UNUSED(source);  // every source decides alike
  if (replay_active() || !live_follow_camera_enabled_ || vertical_pan_unlocked_ || price_scale_drag_active_ ||
      manual_y_zoom_locked_)
    return;
  if (current_->size() == 0) return;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  const Candle newest = current_->candle(current_->size() - 1);
  const std::vector<Candle> visible = covered_candles(r[0][0], r[0][1]);
  LiveCameraInput in;
  in.enabled = live_follow_camera_enabled_;
  in.live_attached = live_tail_attached_;
  in.suppressed = double(clock_.monotonic_ms()) < live_follow_suppressed_until_ms_;
  in.x_range = std::pair{r[0][0], r[0][1]};
  in.y_range = std::pair{r[1][0], r[1][1]};
  in.latest_x = plot_x_for_time(double(newest.time), false);
  in.latest_low = std::min({newest.low, newest.open, newest.close});
  in.latest_high = std::max({newest.high, newest.open, newest.close});
  in.visible = visible;
  in.plot_bar_step = plot_bar_step_;
  in.viewport_width = viewport_width();
  in.right_margin_bars = default_right_margin_bars_ ? default_right_margin_bars_ : 20;
  in.price_min_move = price_min_move_ > 0 ? price_min_move_ : 0.01;
  const LiveCameraPlan plan = live_follow_camera_plan(in);
  if (plan.next_live_attached) live_tail_attached_ = *plan.next_live_attached;
  if (!plan.set_range) return;
  auto x = plan.x_range, y = plan.y_range;
  const auto same = [](std::pair<double, double> a, double c0, double c1) {
    const double tol = std::max(1e-9, std::fabs(c1 - c0) * 1e-8);
    return std::fabs(a.first - c0) <= tol && std::fabs(a.second - c1) <= tol;
  };
  if (x && same(*x, r[0][0], r[0][1])) x.reset();
  if (y && same(*y, r[1][0], r[1][1])) y.reset();
  if (!x && !y) return;
  const plot::ViewRange next{
      {{x ? x->first : r[0][0], x ? x->second : r[0][1]}, {y ? y->first : r[1][0], y ? y->second : r[1][1]}}};
  auto_fit_reentry_ = true;
  const bool ok = plot_->viewBox()->setRange(next, 0.0);
  auto_fit_reentry_ = false;
  ++camera_move_count_;
  if (ok)
    _queue_range_change_refresh({"refresh_candle_render_window", "update_right_axis_width",
                                 "sync_grid_overlay_geometry", "sync_runtime_line_geometry",
                                 "update_last_price_line"});
}

void NativeChartView::_schedule_live_follow_camera_after_resize() {
  if (replay_active() || !live_follow_camera_enabled_ || !live_tail_attached_) return;
  QTimer::singleShot(0, this, [this] {
    if (!disposed_) _apply_live_follow_camera("resize");
  });
}

void NativeChartView::_refresh_live_tail_attachment_from_view() {
  if (replay_active() || current_->size() == 0) return;
  const auto range = x_view_range();
  if (!range) return;
  const double latest = plot_x_for_time(double(current_->candle(current_->size() - 1).time), false);
  const TailAttachmentPlan plan = live_tail_attachment_plan(false, range, latest, plot_bar_step_);
  if (plan.reason == "near_tail" || plan.reason == "away_from_tail") live_tail_attached_ = plan.attached;
}

void NativeChartView::_maybe_autofit_visible_y(bool force) {
  const auto range = x_view_range();
  const std::vector<Candle> covered =
      range ? covered_candles(range->first, range->second) : std::vector<Candle>{};
  AutoFitInput in;
  in.vertical_pan_unlocked = vertical_pan_unlocked_;
  in.price_scale_drag_active = price_scale_drag_active_;
  in.manual_y_zoom_locked = manual_y_zoom_locked_;
  in.candle_count = current_->size();
  in.covered = covered;
  in.x_range = range;
  in.candle_width = candle_width_seconds_;
  in.last_center_x = last_auto_fit_center_x_;
  in.last_span_x = last_auto_fit_span_x_;
  in.viewport_width = viewport_width().value_or(240);
  in.drag_threshold_px = auto_fit_drag_threshold_px_;
  in.price_min_move = price_min_move_;
  in.force = force;
  const AutoFitPlan plan = visible_y_autofit_plan(in);
  if (plan.update_tracking) {
    last_auto_fit_center_x_ = plan.next_center_x;
    last_auto_fit_span_x_ = plan.next_span_x;
  }
  if (!plan.set_y_range || !plan.y_range) return;
  auto_fit_reentry_ = true;
  plot_->viewBox()->setYRange(plan.y_range->first, plan.y_range->second, 0.0);
  auto_fit_reentry_ = false;
}

void NativeChartView::_ensure_live_price_visible() {
  _apply_live_follow_camera("single");
}

void NativeChartView::_ensure_live_tail_y_visible() {
  _apply_live_follow_camera("tail");
}

}  // namespace vantrel::charting
