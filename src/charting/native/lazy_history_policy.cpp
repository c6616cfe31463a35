#include "charting/native/lazy_history_policy.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace vantrel::charting {

QString lazy_request_id(int panel_id, int sequence) {
  return QString("native_lazy_%1_%2").arg(panel_id).arg(sequence);
}

LazyRequestPlan lazy_history_request_plan(const LazyRequestInput& in) {
  LazyRequestPlan plan;
  if (in.disabled) return plan.reason = "disabled", plan;
  if (in.suspended) return plan.reason = "suspended", plan;
  if (in.inflight) return plan.reason = "inflight", plan;
  if (in.exhausted) return plan.reason = "exhausted", plan;
  if (in.candle_count < 2) return plan.reason = "not_enough_candles", plan;
  if (!in.left_x || !in.first_x || !std::isfinite(*in.left_x) || !std::isfinite(*in.first_x))
    return plan.reason = "invalid_range", plan;
  const double step = std::max(in.plot_bar_step, 0.000001);
  const double trigger =
      std::isfinite(in.trigger_bars) && in.trigger_bars != 0 ? std::max(8.0, in.trigger_bars) : 80;
  plan.threshold = *in.first_x + step * trigger;
  if (*in.left_x > plan.threshold) return plan.reason = "right_of_threshold", plan;
  plan.request = true;
  plan.reason = "left_edge";
  plan.next_sequence = in.sequence + 1;
  plan.request_id = lazy_request_id(in.panel_id, plan.next_sequence);
  plan.before_time = in.oldest_time;
  plan.count = std::max(1, in.count);
  return plan;
}

int lazy_history_request_count_plan(const LazyCountInput& in) {
  int visible = 0;
  if (in.span_bars && std::isfinite(*in.span_bars))
    visible = std::max(in.min_visible, int(std::ceil(*in.span_bars)));
  if (visible <= 0) visible = std::max(in.min_visible, in.default_visible);
  const int headroom = std::max(80, int(std::ceil(visible * 0.35)));
  int count = visible + in.right_margin + headroom;
  count = std::max(count, 300);
  count = std::min(count, 2000);
  count = std::min(count, std::max(in.min_visible, in.max_visible));
  return std::max(count, 1);
}

PrependMergePlan history_prepend_merge_plan(const CandleSeries& existing, std::span<const Candle> parsed,
                                            bool has_more) {
  PrependMergePlan plan;
  if (parsed.empty()) {
    if (!has_more) plan.lazy_history_exhausted = true;
    return plan;
  }
  // Older pages meet the stored bars only at the front: merge the page with
  // the stored bars it overlaps, then append the rest in place.
  std::map<qint64, Candle> front;
  const qint64 page_last =
      std::max_element(parsed.begin(), parsed.end(), [](const Candle& a, const Candle& b) {
        return a.time < b.time;
      })->time;
  std::size_t i = 0;
  for (; i < existing.size() && existing.time(i) <= page_last; ++i) front[existing.time(i)] = existing.at(i);
  for (const Candle& c : parsed) {
    if (!front.count(c.time)) ++plan.added_count;
    front[c.time] = c;
  }
  plan.merged.reserve(front.size() + existing.size() - i);
  for (const auto& [t, c] : front) plan.merged.push_back(c);
  for (; i < existing.size(); ++i) plan.merged.push_back(existing.at(i));
  plan.merge = true;
  plan.lazy_history_exhausted = !has_more;
  return plan;
}

}  // namespace vantrel::charting
