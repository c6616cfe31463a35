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

void NativeChartView::prepend_candles(std::span<const Candle> candles, const QString& req_id, bool has_more) {
  if (replay_.blocks_lazy_history()) {
    lazy_.end_request();
    lazy_.queue_render_complete(req_id);
    lazy_.schedule_render_complete_flush();
    return;
  }
  if (lazy_.suspended()) {
    lazy_.end_request();
    if (!has_more) lazy_.set_exhausted(false);
    return;
  }
  const std::vector<Candle> parsed = _parse_candles(candles);
  PrependMergePlan plan = history_prepend_merge_plan(bars_.all(), parsed, has_more);
  if (!plan.merge) {
    lazy_.end_request();
    if (plan.lazy_history_exhausted) lazy_.set_exhausted(*plan.lazy_history_exhausted);
    return;
  }
  const plot::ViewRange before = scene_.plot()->viewBox()->viewRange();
  bars_.edit_all().assign(plan.merged);
  _invalidate_live_static_layer();
  price_lines_.note_snapshot(bars_.all().back());
  _rebuild_gapless_time_index();
  sessions_.reset_cache(true);
  viewport_.reset_auto_fit_tracking();
  layers_.set_render_window(std::nullopt);
  lazy_.queue_render_complete(req_id);
  const double shift = double(plan.added_count) * bars_.bar_step();
  const bool suspended = gate_.suspended();
  if (gate_.defer()) {
    lazy_.end_request();
    lazy_.set_exhausted(plan.lazy_history_exhausted.value_or(lazy_.exhausted()));
  } else {
    _render_current_data(false, true);
    sessions_.rebuild_payload();
    if (drawings_->has_drawing_shapes()) drawings_->render_drawings();
    lazy_.end_request();
    lazy_.set_exhausted(plan.lazy_history_exhausted.value_or(lazy_.exhausted()));
  }
  // Every stored bar moved right by the bars added: the same bars stay on
  // screen, also while the panel is hidden.
  if (shift > 0 && std::isfinite(before[0][0]) && std::isfinite(before[0][1])) {
    const bool was = std::exchange(view_reentry_, suspended);
    scene_.plot()->viewBox()->setXRange(before[0][0] + shift, before[0][1] + shift, 0.0);
    view_reentry_ = was;
  }
  lazy_.schedule_render_complete_flush();
}

}  // namespace vantrel::charting
