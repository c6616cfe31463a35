/*
 * Gathers the state of the bars, scene, viewport and replay, lets a policy function decide whether
 * older bars are due, and emits the request. A request marks itself in flight until end_request,
 * load_error, reset or a pause clears the mark. Completion ids take a separate path: they are
 * queued, then emitted in order by a flush that is either called directly or posted to the event
 * loop.
 */
#include "charting/native/chart_lazy_history.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "charting/native/chart_bars.h"
#include "charting/native/chart_replay_controller.h"
#include "charting/native/chart_scene.h"
#include "charting/native/chart_viewport.h"
#include "charting/native/lazy_history_policy.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"

namespace vantrel::charting {

ChartLazyHistory::ChartLazyHistory(NativeChartView& view, const ChartBars& bars, const ChartScene& scene,
                                   const ChartViewport& viewport, const ChartReplayController& replay)
    : view_(view), bars_(bars), scene_(scene), viewport_(viewport), replay_(replay) {
  // The timer is a child of this object and goes with it; single shot, so one pause gives one
  // resume.
  resume_timer_ = new QTimer(this);
  resume_timer_->setSingleShot(true);
  connect(resume_timer_, &QTimer::timeout, this, &ChartLazyHistory::resume);
}

void ChartLazyHistory::suspend_temporarily(int pause_ms) {
  suspended_ = true;
  inflight_ = false;
  // A pause of 50 becomes 120 ms, 900 stays 900, and zero or less gives 700. Starting a running
  // timer restarts it, so the latest call decides when the pause ends.
  resume_timer_->start(pause_ms > 0 ? std::max(120, pause_ms) : 700);
}

void ChartLazyHistory::stop() {
  resume_timer_->stop();
}

void ChartLazyHistory::resume() {
  suspended_ = false;
  inflight_ = false;
  // A request leaves on the bridge, whose receivers are the application's.
  capture("chart view: lazy history after a transition", [&] { maybe_request(); });
}

int ChartLazyHistory::request_count() const {
  LazyCountInput in;
  // The window's width in bars: a view from 100 to 250 with a bar step of 1 gives 150. The
  // absolute value allows for a reversed range, and the floor on the step prevents a division by
  // zero.
  if (const auto r = scene_.x_view_range())
    in.span_bars = std::fabs(r->second - r->first) / std::max(bars_.bar_step(), 1e-6);
  in.min_visible = viewport_.min_visible_candles();
  in.max_visible = viewport_.max_visible_candles();
  in.default_visible = viewport_.default_visible_candles();
  in.right_margin = viewport_.default_right_margin_bars();
  return lazy_history_request_count_plan(in);
}

void ChartLazyHistory::maybe_request() {
  if (replay_.blocks_lazy_history()) return;
  LazyRequestInput in;
  in.suspended = suspended_;
  in.inflight = inflight_;
  in.exhausted = exhausted_;
  in.candle_count = bars_.all().size();
  if (const auto r = scene_.x_view_range()) in.left_x = std::min(r->first, r->second);
  // Without bars there is no first time to read, so the input keeps its own defaults.
  if (!bars_.all().empty()) {
    in.first_x = bars_.plot_x_for_time(double(bars_.all().time(0)), false);
    in.oldest_time = bars_.all().time(0);
  }
  in.plot_bar_step = bars_.bar_step();
  in.trigger_bars = trigger_bars_;
  in.sequence = sequence_;
  in.panel_id = view_.panel_id();
  in.count = request_count();
  const LazyRequestPlan plan = lazy_history_request_plan(in);
  if (!plan.request) return;
  // Marked before the emit, because a directly connected receiver may answer within it; marking
  // afterwards would overwrite its end_request and leave the chart waiting.
  inflight_ = true;
  sequence_ = plan.next_sequence;
  Q_EMIT view_.chart_bridge()->history_before_requested(bars_.symbol(), bars_.timeframe(), plan.before_time,
                                                        plan.count, plan.request_id);
}

// The id is not compared: an error for whichever request ends the wait.
void ChartLazyHistory::load_error(const QString&) {
  inflight_ = false;
}

void ChartLazyHistory::queue_render_complete(const QString& id) {
  const QString trimmed = id.trimmed();
  if (!trimmed.isEmpty()) pending_render_ids_.push_back(trimmed);
}

void ChartLazyHistory::schedule_render_complete_flush() {
  // One posted flush is enough, since it also takes the ids queued before it runs.
  if (pending_render_ids_.empty() || flush_scheduled_) return;
  flush_scheduled_ = true;
  QTimer::singleShot(0, this, [this] { flush_render_complete(); });
}

void ChartLazyHistory::flush_render_complete() {
  flush_scheduled_ = false;
  // The list is emptied before the first signal, so a receiver that queues another id does not
  // change the vector being walked.
  for (const QString& id : std::exchange(pending_render_ids_, {}))
    capture("chart view: lazy completion", [&] { Q_EMIT render_complete(id); });
}

}  // namespace vantrel::charting
