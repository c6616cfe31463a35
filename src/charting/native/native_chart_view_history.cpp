// The chart view's older history: lazy requests as the window nears the
// oldest bar, pages prepended in place, their completion signal, and the
// view state it reports and restores.
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/lazy_history_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/view_state_policy.h"
#include "core/result.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

void NativeChartView::suspend_lazy_history_temporarily(int pause_ms) {
  lazy_history_suspended_ = true;
  lazy_request_inflight_ = false;
  lazy_history_resume_timer_->start(pause_ms > 0 ? std::max(120, pause_ms) : 700);
}

void NativeChartView::_resume_lazy_history_after_transition() {
  lazy_history_suspended_ = false;
  lazy_request_inflight_ = false;
  capture("chart view: lazy history after a transition", [&] { _maybe_request_lazy_history(); });
}

int NativeChartView::_lazy_history_request_count() const {
  LazyCountInput in;
  if (const auto r = scene_.x_view_range())
    in.span_bars = std::fabs(r->second - r->first) / std::max(bars_.bar_step(), 1e-6);
  in.min_visible = viewport_.min_visible_candles();
  in.max_visible = viewport_.max_visible_candles();
  in.default_visible = viewport_.default_visible_candles();
  in.right_margin = viewport_.default_right_margin_bars();
  return lazy_history_request_count_plan(in);
}

void NativeChartView::_maybe_request_lazy_history() {
  if (replay_.blocks_lazy_history()) return;
  LazyRequestInput in;
  in.suspended = lazy_history_suspended_;
  in.inflight = lazy_request_inflight_;
  in.exhausted = lazy_history_exhausted_;
  in.candle_count = bars_.all().size();
  if (const auto r = scene_.x_view_range()) in.left_x = std::min(r->first, r->second);
  if (!bars_.all().empty()) {
    in.first_x = bars_.plot_x_for_time(double(bars_.all().time(0)), false);
    in.oldest_time = bars_.all().time(0);
  }
  in.plot_bar_step = bars_.bar_step();
  in.trigger_bars = lazy_history_trigger_bars_;
  in.sequence = lazy_request_seq_;
  in.panel_id = panel_id_;
  in.count = _lazy_history_request_count();
  const LazyRequestPlan plan = lazy_history_request_plan(in);
  if (!plan.request) return;
  lazy_request_inflight_ = true;
  lazy_request_seq_ = plan.next_sequence;
  Q_EMIT bridge_->history_before_requested(bars_.symbol(), bars_.timeframe(), plan.before_time, plan.count,
                                           plan.request_id);
}

void NativeChartView::lazy_load_error(const QString&) {
  lazy_request_inflight_ = false;
}

void NativeChartView::_queue_lazy_render_complete(const QString& id) {
  const QString trimmed = id.trimmed();
  if (!trimmed.isEmpty()) pending_lazy_render_req_ids_.push_back(trimmed);
}

void NativeChartView::_schedule_lazy_render_complete_flush() {
  if (pending_lazy_render_req_ids_.empty() || pending_lazy_render_flush_scheduled_) return;
  pending_lazy_render_flush_scheduled_ = true;
  QTimer::singleShot(0, this, [this] { _flush_pending_lazy_render_complete(); });
}

void NativeChartView::_flush_pending_lazy_render_complete() {
  pending_lazy_render_flush_scheduled_ = false;
  for (const QString& id : std::exchange(pending_lazy_render_req_ids_, {}))
    capture("chart view: lazy completion", [&] { Q_EMIT lazy_render_complete(id); });
}

void NativeChartView::prepend_candles(std::span<const Candle> candles, const QString& req_id, bool has_more) {
  if (replay_.blocks_lazy_history()) {
    lazy_request_inflight_ = false;
    _queue_lazy_render_complete(req_id);
    _schedule_lazy_render_complete_flush();
    return;
  }
  if (lazy_history_suspended_) {
    lazy_request_inflight_ = false;
    if (!has_more) lazy_history_exhausted_ = false;
    return;
  }
  const std::vector<Candle> parsed = _parse_candles(candles);
  PrependMergePlan plan = history_prepend_merge_plan(bars_.all(), parsed, has_more);
  if (!plan.merge) {
    lazy_request_inflight_ = false;
    if (plan.lazy_history_exhausted) lazy_history_exhausted_ = *plan.lazy_history_exhausted;
    return;
  }
  const plot::ViewRange before = scene_.plot()->viewBox()->viewRange();
  bars_.edit_all().assign(plan.merged);
  _invalidate_live_static_layer();
  _note_last_price_snapshot_state(bars_.all().back());
  _rebuild_gapless_time_index();
  _reset_session_overlay_cache(true);
  _reset_auto_fit_tracking();
  render_window_.reset();
  _queue_lazy_render_complete(req_id);
  const double shift = double(plan.added_count) * bars_.bar_step();
  const bool suspended = ui_rendering_suspended_;
  if (_defer_render_while_suspended()) {
    lazy_request_inflight_ = false;
    lazy_history_exhausted_ = plan.lazy_history_exhausted.value_or(lazy_history_exhausted_);
  } else {
    _render_current_data(false, true);
    _rebuild_session_overlay_payload();
    if (drawings_->has_drawing_shapes()) drawings_->render_drawings();
    lazy_request_inflight_ = false;
    lazy_history_exhausted_ = plan.lazy_history_exhausted.value_or(lazy_history_exhausted_);
  }
  // Every stored bar moved right by the bars added: the same bars stay on
  // screen, also while the panel is hidden.
  if (shift > 0 && std::isfinite(before[0][0]) && std::isfinite(before[0][1])) {
    const bool was = std::exchange(view_reentry_, suspended);
    scene_.plot()->viewBox()->setXRange(before[0][0] + shift, before[0][1] + shift, 0.0);
    view_reentry_ = was;
  }
  _schedule_lazy_render_complete_flush();
}

void NativeChartView::set_pending_view_state(const QString& state) {
  pending_view_state_ = state.trimmed();
  if (!pending_view_state_.isEmpty()) _apply_pending_view_state();
}

bool NativeChartView::_apply_pending_view_state() {
  if (pending_view_state_.isEmpty()) return false;
  // A state is kept until the bars of its context are indexed, so it is
  // placed on those bars and not on whatever was loaded before.
  if (!bars_.index_ready()) return false;
  const ViewStateApplyPlan plan = pending_view_state_apply_plan(
      pending_view_state_, [this](double t) { return bars_.plot_x_for_time(t, false); });
  pending_view_state_.clear();
  if (!plan.set_range) return false;
  return scene_.plot()->viewBox()->setRange(plot::ViewRange{{{plan.x0, plan.x1}, {plan.y0, plan.y1}}}, 0.0);
}

}  // namespace vantrel::charting
