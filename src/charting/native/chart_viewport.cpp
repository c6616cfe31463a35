/*
 * Moves the chart's window and spreads each move to what is drawn around it. A range change enters
 * at on_range_changed, which clamps the span, updates the tail attachment and queues step names in
 * a RangeRefreshPass; its timer later runs them through the view's step runner. The camera, the
 * price fit, the limits and the clamp also move the plot, so they raise a reentry flag that makes
 * on_range_changed ignore their own changes. The arithmetic is left to plan functions, while this
 * code gathers their input, applies the result and keeps the state between calls.
 */
#include "charting/native/chart_viewport.h"

#include <QFrame>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_themes.h"
#include "charting/native/live_camera_policy.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "theming/widget_style.h"

namespace vantrel::charting {
namespace chart_viewport_cpp {

double viewport_number_or_nan(const Json& v) {
  const auto n = to_number(v);
  return n ? *n : NAN;
}

// The camera moves the window under the reentry flag, so on_range_changed queues nothing for it.
// These steps are queued by the camera itself and leave out the price fit, which would compete
// with the price range it has just set.
const std::vector<std::string> kCameraRefreshSteps = {"refresh_candle_render_window",
                                                      "update_right_axis_width", "sync_grid_overlay_geometry",
                                                      "sync_runtime_line_geometry", "update_last_price_line"};

}  // namespace chart_viewport_cpp

namespace ccv = chart_viewport_cpp;

// The price fit stands near the front so that the axis width, the grid and the overlays after it
// are worked out on the fitted price range.
const std::array<const char*, 15> RANGE_CHANGE_REFRESH_STEPS = {"refresh_candle_render_window",
                                                                "maybe_autofit_visible_y",
                                                                "update_right_axis_width",
                                                                "sync_grid_overlay_geometry",
                                                                "rebuild_session_overlay_payload",
                                                                "sync_runtime_line_geometry",
                                                                "update_last_price_line",
                                                                "update_crosshair_badges",
                                                                "refresh_price_alert_items",
                                                                "refresh_managed_trade_overlays",
                                                                "refresh_dynamic_drawing_overlays",
                                                                "refresh_drawing_focus_ui",
                                                                "update_replay_mask",
                                                                "queue_view_state_emit",
                                                                "maybe_request_lazy_history"};

int range_change_step_rank(const std::string& step) {
  for (std::size_t i = 0; i < RANGE_CHANGE_REFRESH_STEPS.size(); ++i)
    if (step == RANGE_CHANGE_REFRESH_STEPS[i]) return int(i);
  // One past the last index, 15 here, so unknown names share a rank and the stable sort keeps them
  // in the order they were queued.
  return int(RANGE_CHANGE_REFRESH_STEPS.size());
}

// --- Refresh pass -----------------------------------------------------------

RangeRefreshPass::RangeRefreshPass(const Clock& clock, StepRunner run, HoldCheck held)
    : clock_(clock), run_(std::move(run)), held_(std::move(held)), timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { flush(); });
}

RangeRefreshPass::~RangeRefreshPass() = default;

void RangeRefreshPass::queue(const std::vector<std::string>& steps) {
  std::vector<std::string> names;
  for (const std::string& s : steps)
    if (!s.empty()) names.push_back(s);
  // Steps asked for during a hold are not remembered, so they have to be queued again after it.
  if (names.empty() || held_()) return;
  for (const std::string& s : names)
    if (std::find(pending_.begin(), pending_.end(), s) == pending_.end()) pending_.push_back(s);
  // Canonical steps first in their order, then any others as queued.
  std::stable_sort(pending_.begin(), pending_.end(), [](const std::string& a, const std::string& b) {
    return range_change_step_rank(a) < range_change_step_rank(b);
  });
  // An armed timer keeps its deadline and new steps join that pass. Restarting it here would let a
  // steady stream of range changes put the refresh off without end.
  if (timer_->isActive()) return;
  const double since = double(clock_.monotonic_ms()) - last_ms_;
  // Zero in last_ms_ means that no pass has run yet, so the first starts at once. With an interval
  // of 16, a pass that ran 10 ms ago gives a wait of 6, and one that ran 40 ms ago gives 0.
  const int wait = last_ms_ <= 0.0 ? 0 : std::max(0, int(interval_ms_ - since));
  timer_->start(wait);
}

void RangeRefreshPass::flush() {
  timer_->stop();
  // The list is emptied before any step runs, so a step that queues more work fills a new list for
  // a later pass and does not change the one being walked. During a hold the steps taken here are
  // lost as well.
  const std::vector<std::string> steps = std::exchange(pending_, {});
  if (steps.empty() || held_()) return;
  last_ms_ = double(clock_.monotonic_ms());
  // While this is set, on_range_changed returns at once, so a step that moves the window does not
  // start another pass. A failing step must not leave the loop, or the flag would stay up and
  // later range changes would be ignored.
  running_ = true;
  for (const std::string& step : steps) capture("chart view: refresh step " + step, [&] { run_(step); });
  running_ = false;
}

// The timer stays armed. If nothing else is pending when it fires, flush returns early and
// last_ms_ keeps its value.
void RangeRefreshPass::drop(const std::string& step) {
  std::erase(pending_, step);
}

void RangeRefreshPass::clear() {
  pending_.clear();
}

// Pending steps stay in the list; the next queue call that gets past its checks arms the timer for
// them too.
void RangeRefreshPass::stop() {
  timer_->stop();
}

bool RangeRefreshPass::armed() const {
  return timer_->isActive();
}

// --- Contract and limits ------------------------------------------------------

ChartViewport::ChartViewport(NativeChartView& view, const Clock& clock, RangeRefreshPass::StepRunner run_step,
                             RangeRefreshPass::HoldCheck held)
    : view_(view),
      bars_(view.bars()),
      look_(view.look()),
      scene_(view.scene()),
      tuning_(view.tuning()),
      clock_(clock),
      pass_(clock, std::move(run_step), std::move(held)) {}

// Changes only the stored numbers. The plot keeps its old limits until apply_x_zoom_limits runs,
// as set_contract does after this call.
void ChartViewport::refresh_ui_scale() {
  ui_scale_factor_ = resolve_ui_scale_factor();
  min_visible_candles_ = scaled_min_visible_candles(ui_scale_factor_);
}

// Worked out afresh from the bars at each call, so the clamp and the keyboard zoom follow a
// changed bar count or step at once, while the plot holds what apply_x_zoom_limits last gave it.
XZoomLimitsPlan ChartViewport::zoom_limits() const {
  XZoomLimitsInput in;
  in.plot_bar_step = bars_.bar_step();
  in.min_visible_candles = min_visible_candles_;
  in.max_visible_candles = max_visible_candles_;
  in.timestamp_count = bars_.all().size();
  in.left_slack_bars = lazy_history_left_slack_bars_;
  in.right_slack_bars = future_pan_right_slack_bars_;
  in.default_visible_candles = default_visible_candles_;
  in.default_right_margin_bars = default_right_margin_bars_;
  return x_zoom_limits_plan(in);
}

void ChartViewport::set_contract(const Json& default_visible_bars, const Json& right_margin_bars) {
  refresh_ui_scale();
  // Null and a value that is no number both become NaN, so the last argument tells the plan
  // whether a right margin was given at all.
  const ViewportContract c =
      viewport_contract_plan(ccv::viewport_number_or_nan(default_visible_bars),
                             ccv::viewport_number_or_nan(right_margin_bars), !right_margin_bars.is_null());
  default_visible_candles_ = c.default_visible_candles;
  default_right_margin_bars_ = c.default_right_margin_bars;
  max_visible_candles_ = c.max_visible_candles;
  apply_x_zoom_limits();
}

void ChartViewport::apply_x_zoom_limits() {
  plot::PlotWidget* plot = scene_.plot();
  plot::ViewBox* vb = plot ? plot->viewBox() : nullptr;
  if (!vb) return;
  const XZoomLimitsPlan plan = zoom_limits();
  plot::ViewLimits limits;
  limits.xMin = plan.x_min;
  limits.xMax = plan.x_max;
  limits.minXRange = plan.min_x_range;
  limits.maxXRange = plan.max_x_range;
  // The window the new limits leave is no user change.
  const bool was = std::exchange(x_range_clamp_reentry_, true);
  vb->setLimits(limits);
  // Put back to its earlier value and not simply to false, so a call made inside another guarded
  // change leaves that guard up.
  x_range_clamp_reentry_ = was;
}

bool ChartViewport::clamp_x_range_to_limits() {
  const auto range = scene_.x_view_range();
  if (!range) return false;
  const auto target = x_range_clamp_target(range->first, range->second, zoom_limits(), bars_.bar_step());
  if (!target) return false;
  // The target is a span, not an edge: a window from 100 to 300 with a target of 150 keeps its
  // centre at 200 and becomes 125 to 275.
  const double centre = (range->first + range->second) / 2;
  x_range_clamp_reentry_ = true;
  scene_.plot()->viewBox()->setXRange(centre - *target / 2, centre + *target / 2, 0.0);
  x_range_clamp_reentry_ = false;
  return true;
}

// --- Reset views --------------------------------------------------------------

std::optional<ResetWindowPlan> ChartViewport::chart_end_window(int visible_bars, int right_margin_bars) {
  const auto plan = reset_view_edge_window_plan(bars_.shown_count(), bars_.bar_step(), "end", visible_bars,
                                                right_margin_bars);
  // Attachment and fit tracking change even when there is no plan, so a caller that gets no window
  // has still switched the camera to following.
  attach_live_tail();
  reset_auto_fit_tracking();
  if (!plan) return std::nullopt;
  return plan->window;
}

std::optional<ResetWindowPlan> ChartViewport::chart_start_window(int visible_bars, int right_margin_bars) {
  const auto plan = reset_view_edge_window_plan(bars_.shown_count(), bars_.bar_step(), "start", visible_bars,
                                                right_margin_bars);
  live_tail_attached_ = false;
  reset_auto_fit_tracking();
  if (!plan) return std::nullopt;
  return plan->window;
}

std::optional<ResetWindowPlan> ChartViewport::first_zoom120_window() {
  // Counts all bars, where the two edge windows count the shown ones.
  const auto plan = reset_view_first_window_plan(bars_.all().size(), bars_.bar_step());
  live_tail_attached_ = false;
  reset_auto_fit_tracking();
  return plan;
}

void ChartViewport::attach_live_tail() {
  live_tail_attached_ = true;
  live_follow_suppressed_until_ms_ = 0.0;
}

// --- Zoom -----------------------------------------------------------------------

void ChartViewport::keyboard_zoom(bool zoom_in) {
  plot::PlotWidget* plot = scene_.plot();
  plot->setFocus();
  const auto range = scene_.x_view_range();
  if (!range) return;
  const auto next =
      keyboard_zoom_range_plan(range->first, range->second, zoom_in, tuning_.wheel_zoom_speed, zoom_limits());
  if (next) plot->viewBox()->setXRange(next->first, next->second, 0.0);
}

bool ChartViewport::start_zoom_box(const QPoint& origin) {
  if (view_.drawing_editor().has_drawing_draft()) return false;
  plot::PlotWidget* plot = scene_.plot();
  if (!zoom_box_) {
    zoom_box_ = new QFrame(plot->viewport());
    zoom_box_->setObjectName("nativeZoomBox");
    // The frame lies under the pointer during the drag; without this it would take the mouse
    // events that the plot's viewport needs to go on with the box.
    zoom_box_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    apply_zoom_box_style();
  }
  zoom_box_active_ = true;
  zoom_box_origin_ = origin;
  zoom_box_->setGeometry(QRect(origin, origin));
  zoom_box_->show();
  plot->setFocus();
  return true;
}

void ChartViewport::update_zoom_box(const QPoint& pos) {
  if (!zoom_box_active_ || !zoom_box_) return;
  // A drag up or to the left gives a rectangle of negative size, which normalized turns round.
  zoom_box_->setGeometry(QRect(zoom_box_origin_, pos).normalized());
}

void ChartViewport::cancel_zoom_box() {
  zoom_box_active_ = false;
  if (zoom_box_) zoom_box_->hide();
}

void ChartViewport::finish_zoom_box(const QPoint& pos) {
  if (!zoom_box_active_) return;
  const QRect r = QRect(zoom_box_origin_, pos).normalized();
  // Ends the box before the size check, so a drag too small to zoom also hides the frame. From x
  // 100 to x 110 QRect counts 11 pixels, which is under 12 and leaves the window alone.
  cancel_zoom_box();
  if (r.width() < 12 || r.height() < 12) return;
  plot::PlotWidget* plot = scene_.plot();
  plot::ViewBox* vb = plot->viewBox();
  const QPointF a = vb->mapSceneToView(plot->mapToScene(r.topLeft()));
  const QPointF b = vb->mapSceneToView(plot->mapToScene(r.bottomRight()));
  const auto plan = zoom_box_range_plan(r.width(), r.height(), a.x(), a.y(), b.x(), b.y(), bars_.bar_step(),
                                        bars_.price_min_move());
  if (!plan) return;
  // Set before the range changes, because on_range_changed reads the lock to leave out the price
  // fit. The camera stops at it too; otherwise either could replace the price range just picked.
  manual_y_zoom_locked_ = true;
  reset_auto_fit_tracking();
  vb->setRange(plot::ViewRange{{{plan->x0, plan->x1}, {plan->y0, plan->y1}}}, 0.0);
}

void ChartViewport::apply_zoom_box_style() {
  if (!zoom_box_) return;
  const QColor c = look_.theme() == "light" ? chart_theme("light").neutral : chart_theme("dark").accent;
  // Only the frame: the prices under the box stay readable while it is drawn.
  theming::set_style_sheet(
      zoom_box_,
      QString("QFrame#nativeZoomBox { border: 1px solid %1; background: rgba(0,0,0,0);}").arg(c.name()));
}

// --- Live camera and price auto-fit -----------------------------------------------

void ChartViewport::suppress_live_follow(std::optional<int> duration_ms) {
  const double until =
      double(clock_.monotonic_ms()) + std::max(0, duration_ms.value_or(live_follow_suppression_ms_));
  // A shorter pause does not cut a longer one: with a pause until 5000, a call at 4000 for 500 ms
  // would end at 4500, so 5000 stands. A negative duration counts as zero.
  live_follow_suppressed_until_ms_ = std::max(live_follow_suppressed_until_ms_, until);
}

// Without a last centre and span the next price fit has no earlier window to compare with.
void ChartViewport::reset_auto_fit_tracking() {
  last_auto_fit_center_x_.reset();
  last_auto_fit_span_x_.reset();
}

std::vector<Candle> ChartViewport::covered_candles(double left, double right) const {
  const CandleSource& current = bars_.shown();
  const auto [first, last] = visible_candles_for_range(current.size(), left, right);
  std::vector<Candle> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back(current.candle(i));
  return out;
}

std::optional<double> ChartViewport::viewport_width() const {
  const plot::PlotWidget* plot = scene_.plot();
  const double w = plot->viewBox()->size().width();
  // Before layout the view box may have no width yet, so the widget's width stands in. With
  // neither, the price fit assumes 240 and the camera plan gets no width.
  if (w > 0) return w;
  if (plot->width() > 0) return double(plot->width());
  return std::nullopt;
}

// Builds the plan's input from the shown bars and the present window, then moves only the axes
// that really change. A replay, a free vertical pan, a price scale drag or the manual price lock
// stops it before any state is touched.
void ChartViewport::apply_live_follow_camera() {
  if (view_.replay().active() || !live_follow_camera_enabled_ || view_.vertical_pan_unlocked() ||
      view_.price_scale_drag_active() || manual_y_zoom_locked_)
    return;
  const CandleSource& current = bars_.shown();
  if (current.size() == 0) return;
  plot::ViewBox* vb = scene_.plot()->viewBox();
  const plot::ViewRange r = vb->viewRange();
  const Candle newest = current.candle(current.size() - 1);
  const std::vector<Candle> visible = covered_candles(r[0][0], r[0][1]);
  const double min_move = bars_.price_min_move();
  LiveCameraInput in;
  in.enabled = live_follow_camera_enabled_;
  in.live_attached = live_tail_attached_;
  // A pause is passed to the plan instead of returning here, so the plan can still report a change
  // of attachment, which is stored below even when no range is set.
  in.suppressed = double(clock_.monotonic_ms()) < live_follow_suppressed_until_ms_;
  in.x_range = std::pair{r[0][0], r[0][1]};
  in.y_range = std::pair{r[1][0], r[1][1]};
  in.latest_x = bars_.plot_x_for_time(double(newest.time), false);
  // Open and close are included so that the whole body of the bar counts even if its low or high
  // has not caught up with them.
  in.latest_low = std::min({newest.low, newest.open, newest.close});
  in.latest_high = std::max({newest.high, newest.open, newest.close});
  in.visible = visible;
  in.plot_bar_step = bars_.bar_step();
  in.viewport_width = viewport_width();
  in.right_margin_bars = default_right_margin_bars_ ? default_right_margin_bars_ : 20;
  in.price_min_move = min_move > 0 ? min_move : 0.01;
  const LiveCameraPlan plan = live_follow_camera_plan(in);
  if (plan.next_live_attached) live_tail_attached_ = *plan.next_live_attached;
  if (!plan.set_range) return;
  auto x = plan.x_range, y = plan.y_range;
  const auto same = [](std::pair<double, double> a, double c0, double c1) {
    // The tolerance follows the span: 200 wide allows 0.000002, and spans under 0.1 use the floor
    // of 1e-9. Rounding noise therefore does not count as a move and causes no redraw.
    const double tol = std::max(1e-9, std::fabs(c1 - c0) * 1e-8);
    return std::fabs(a.first - c0) <= tol && std::fabs(a.second - c1) <= tol;
  };
  if (x && same(*x, r[0][0], r[0][1])) x.reset();
  if (y && same(*y, r[1][0], r[1][1])) y.reset();
  if (!x && !y) return;
  const plot::ViewRange next{
      {{x ? x->first : r[0][0], x ? x->second : r[0][1]}, {y ? y->first : r[1][0], y ? y->second : r[1][1]}}};
  auto_fit_reentry_ = true;
  const bool ok = vb->setRange(next, 0.0);
  auto_fit_reentry_ = false;
  ++camera_move_count_;
  if (ok) pass_.queue(ccv::kCameraRefreshSteps);
}

void ChartViewport::schedule_live_follow_after_resize() {
  if (view_.replay().active() || !live_follow_camera_enabled_ || !live_tail_attached_) return;
  // Waits for the event loop, so the camera reads sizes after the current resize handling has
  // returned. The view as context cancels the call if it is destroyed first; the check inside
  // covers a view that is disposed but still exists.
  QTimer::singleShot(0, &view_, [this] {
    if (!view_.is_disposed()) apply_live_follow_camera();
  });
}

void ChartViewport::refresh_live_tail_attachment() {
  const CandleSource& current = bars_.shown();
  if (view_.replay().active() || current.size() == 0) return;
  const auto range = scene_.x_view_range();
  if (!range) return;
  const double latest = bars_.plot_x_for_time(double(current.candle(current.size() - 1).time), false);
  const TailAttachmentPlan plan = live_tail_attachment_plan(false, range, latest, bars_.bar_step());
  // Any other reason leaves the attachment as it was.
  if (plan.reason == "near_tail" || plan.reason == "away_from_tail") live_tail_attached_ = plan.attached;
}

void ChartViewport::maybe_autofit_visible_y(bool force) {
  const auto range = scene_.x_view_range();
  const std::vector<Candle> covered =
      range ? covered_candles(range->first, range->second) : std::vector<Candle>{};
  AutoFitInput in;
  in.vertical_pan_unlocked = view_.vertical_pan_unlocked();
  in.price_scale_drag_active = view_.price_scale_drag_active();
  in.manual_y_zoom_locked = manual_y_zoom_locked_;
  in.candle_count = bars_.shown_count();
  in.covered = covered;
  in.x_range = range;
  in.candle_width = bars_.candle_width_seconds();
  in.last_center_x = last_auto_fit_center_x_;
  in.last_span_x = last_auto_fit_span_x_;
  in.viewport_width = viewport_width().value_or(240);
  in.drag_threshold_px = auto_fit_drag_threshold_px_;
  in.price_min_move = bars_.price_min_move();
  in.force = force;
  const AutoFitPlan plan = visible_y_autofit_plan(in);
  // Tracking is stored apart from the range, so a plan may record the window it saw without moving
  // the price axis.
  if (plan.update_tracking) {
    last_auto_fit_center_x_ = plan.next_center_x;
    last_auto_fit_span_x_ = plan.next_span_x;
  }
  if (!plan.set_y_range || !plan.y_range) return;
  auto_fit_reentry_ = true;
  scene_.plot()->viewBox()->setYRange(plan.y_range->first, plan.y_range->second, 0.0);
  auto_fit_reentry_ = false;
}

// --- Refresh pass ---------------------------------------------------------------

void ChartViewport::on_range_changed(bool view_reentry) {
  if (view_reentry || view_.is_disposed() || auto_fit_reentry_ || x_range_clamp_reentry_ || pass_.running())
    return;
  // Clamped first, since the attachment below is judged on the window as it then stands.
  clamp_x_range_to_limits();
  refresh_live_tail_attachment();
  std::vector<std::string> steps(RANGE_CHANGE_REFRESH_STEPS.begin(), RANGE_CHANGE_REFRESH_STEPS.end());
  if (manual_y_zoom_locked_) {
    // The price axis stays where the user put it, also for passes already pending.
    std::erase(steps, "maybe_autofit_visible_y");
    pass_.drop("maybe_autofit_visible_y");
  }
  pass_.queue(steps);
}

}  // namespace vantrel::charting
