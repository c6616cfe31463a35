// The automatic risk-reward snapshot of a position: a locked "rr" drawing in
// the chart's drawings payload, so it is rendered, stored and synchronised
// like any drawing; the drawing tools keep the user from editing it.
#include <QDateTime>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_auto_rr.h"
#include "charting/native/chart_bars.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/auto_rr_snapshot.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"

namespace vantrel::charting {
namespace chart_auto_rr_cpp {

double usable_price(double value) {
  return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

bool usable_prices(double entry, double stop) {
  entry = usable_price(entry);
  stop = usable_price(stop);
  return entry > 0.0 && stop > 0.0 && std::fabs(entry - stop) > 0.0;
}

// Callers' callbacks must not break the chart's own work; a failing one is logged.
template <class F, class... Args>
void call_guarded(const F& fn, Args... args) {
  if (!fn) return;
  (void)capture("chart view: automatic risk-reward done callback", [&] { fn(args...); });
}

// A snapshot's open and end times over `count` bars.
std::pair<long long, long long> snapshot_span(const ChartBars& bars, const Clock& clock, const Json& meta,
                                              long long count) {
  double start = 0.0;
  if (const std::optional<double> open = to_finite(json_member(meta, "open_time")); open && *open > 0.0)
    start = round_half_even(*open);
  else if (!bars.all().empty())
    start = double(bars.all().times().back());
  else if (bars.shown().size() > 0)
    start = double(bars.shown().candle(bars.shown().size() - 1).time);
  else
    start = double(clock.wall_ms() / 1000);

  double tf = std::isfinite(bars.timeframe_seconds()) && bars.timeframe_seconds() > 0.0
                  ? bars.timeframe_seconds()
                  : double(vantrel::timeframe_seconds(bars.timeframe().toStdString(), 60));
  const long long step = std::max<long long>(1, (long long)round_half_even(tf));

  // Counted in bars, so weekends and other gaps are stepped over; without
  // bars there is no index to count in.
  double end = 0.0;
  if (!bars.all().empty())
    end = round_half_even(bars.time_value_for_plot_x(
        bars.plot_x_for_time(start, false) + double(count) * std::max(bars.bar_step(), 0.000001), false));
  if (!std::isfinite(end) || end <= start) end = start + double(count * step);
  return {(long long)start, (long long)end};
}

}  // namespace chart_auto_rr_cpp

namespace car = chart_auto_rr_cpp;

ChartAutoRiskReward::ChartAutoRiskReward(const NativeChartView& view, ChartDrawingEditor& editor,
                                         const ChartBars& bars, const Clock& clock)
    : view_(view), editor_(editor), bars_(bars), clock_(clock) {}

std::optional<Json> ChartAutoRiskReward::shape(double entry, double stop, int candles, const Json& meta) {
  if (!car::usable_prices(entry, stop)) return std::nullopt;
  const long long count = std::max(1, candles);
  const auto [start, end] = car::snapshot_span(bars_, clock_, meta, count);
  Json style = auto_rr_snapshot_style(base_style(), meta, bars_.symbol().toStdString(), entry, stop, count);
  Json shape = Json::object();
  auto& members = shape.get_ref<Json::object_t&>();
  members.reserve(8);
  members.emplace_back("type", "rr");
  members.emplace_back("src", view_.panel_id());
  members.emplace_back("locked", true);
  members.emplace_back("t1", start);
  members.emplace_back("p1", entry);
  members.emplace_back("t2", end);
  members.emplace_back("p2", stop);
  members.emplace_back("style", std::move(style));
  return shape;
}

void ChartAutoRiskReward::create(double entry, double stop, int candles, const Json& meta,
                                 std::function<void(bool)> done) {
  if (!car::usable_prices(entry, stop)) {
    car::call_guarded(done, false);
    return;
  }
  remove(meta);
  if (const std::optional<Json> snapshot = shape(entry, stop, candles, meta))
    editor_.append_shape(*snapshot, false);
  car::call_guarded(done, true);
}

Json ChartAutoRiskReward::base_style() {
  // The user's settings are a store read; a batch of drawings reads them once.
  if (batch_depth_ > 0 && batch_style_) return *batch_style_;
  Json style = editor_.default_shape_style("rr");
  if (batch_depth_ > 0) batch_style_ = style;
  return style;
}

bool ChartAutoRiskReward::is_current(const Json& held, double entry, double stop, int candles,
                                     const Json& meta) {
  if (!car::usable_prices(entry, stop) || !shape_matches_meta(held, meta)) return false;
  // Checked against what auto_rr_shape would make, field by field and
  // without making it: a sync asks this of every position on every chart.
  // Normalising a shape only settles its id, source, lock and points,
  // which the new one already has in their final form.
  const long long count = std::max(1, candles);
  const auto [start, end] = car::snapshot_span(bars_, clock_, meta, count);
  const Json& type = json_member(held, "type");
  if (!type.is_string() || type.get_ref<const std::string&>() != "rr" ||
      json_member(held, "src") != Json(view_.panel_id()) || json_member(held, "locked") != Json(true) ||
      json_member(held, "t1") != Json(start) || json_member(held, "p1") != Json(entry) ||
      json_member(held, "t2") != Json(end) || json_member(held, "p2") != Json(stop))
    return false;
  Json unbatched;
  const Json* base = batch_depth_ > 0 && batch_style_ ? &*batch_style_ : nullptr;
  if (!base) {
    unbatched = base_style();
    base = &unbatched;
  }
  return auto_rr_snapshot_style_is(json_member(held, "style"), *base, meta, bars_.symbol().toStdString(),
                                   entry, stop, count);
}

void ChartAutoRiskReward::remove(const Json& meta, std::function<void()> done) {
  editor_.remove_shapes_if([&](const Json& shape) { return shape_matches_meta(shape, meta); });
  car::call_guarded(done);
}

bool ChartAutoRiskReward::shape_matches_meta(const Json& shape, const Json& meta) {
  return auto_rr_shape_matches_meta(shape, meta);
}

void ChartAutoRiskReward::begin_batch() {
  ++batch_depth_;
}

void ChartAutoRiskReward::end_batch() {
  if (batch_depth_ > 0 && --batch_depth_ == 0) batch_style_.reset();
}

}  // namespace vantrel::charting
