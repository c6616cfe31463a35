// The automatic risk-reward snapshot of a position: a locked "rr" drawing in
// the chart's drawings payload, so it is rendered, stored and synchronised
// like any drawing; the drawing tools keep the user from editing it.
#include <QDateTime>
#include <cmath>

#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/auto_rr_snapshot.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"

namespace vantrel::charting {
namespace native_chart_view_auto_rr_cpp {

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

}  // namespace native_chart_view_auto_rr_cpp
namespace ncvar = native_chart_view_auto_rr_cpp;

std::optional<Json> NativeChartView::auto_rr_shape(double entry, double stop, int candles, const Json& meta) {
  if (!ncvar::usable_prices(entry, stop)) return std::nullopt;
  const long long count = std::max(1, candles);
  const auto [start, end] = ncvar::snapshot_span(bars_, clock_, meta, count);
  Json style =
      auto_rr_snapshot_style(auto_rr_base_style(), meta, bars_.symbol().toStdString(), entry, stop, count);
  Json shape = Json::object();
  auto& members = shape.get_ref<Json::object_t&>();
  members.reserve(8);
  members.emplace_back("type", "rr");
  members.emplace_back("src", panel_id_);
  members.emplace_back("locked", true);
  members.emplace_back("t1", start);
  members.emplace_back("p1", entry);
  members.emplace_back("t2", end);
  members.emplace_back("p2", stop);
  members.emplace_back("style", std::move(style));
  return shape;
}

void NativeChartView::create_auto_rr(double entry, double stop, int candles, const Json& meta,
                                     std::function<void(bool)> done) {
  if (!ncvar::usable_prices(entry, stop)) {
    ncvar::call_guarded(done, false);
    return;
  }
  remove_auto_rr(meta);
  if (const std::optional<Json> shape = auto_rr_shape(entry, stop, candles, meta))
    drawing_editor().append_shape(*shape, false);
  ncvar::call_guarded(done, true);
}

Json NativeChartView::auto_rr_base_style() {
  // The user's settings are a store read; a batch of drawings reads them once.
  if (drawings_batch_depth_ > 0 && batch_rr_style_) return *batch_rr_style_;
  Json style = drawing_editor().default_shape_style("rr");
  if (drawings_batch_depth_ > 0) batch_rr_style_ = style;
  return style;
}

bool NativeChartView::auto_rr_is_current(const Json& held, double entry, double stop, int candles,
                                         const Json& meta) {
  if (!ncvar::usable_prices(entry, stop) || !_auto_rr_shape_matches_meta(held, meta)) return false;
  // Checked against what auto_rr_shape would make, field by field and
  // without making it: a sync asks this of every position on every chart.
  // Normalising a shape only settles its id, source, lock and points,
  // which the new one already has in their final form.
  const long long count = std::max(1, candles);
  const auto [start, end] = ncvar::snapshot_span(bars_, clock_, meta, count);
  const Json& type = json_member(held, "type");
  if (!type.is_string() || type.get_ref<const std::string&>() != "rr" ||
      json_member(held, "src") != Json(panel_id_) || json_member(held, "locked") != Json(true) ||
      json_member(held, "t1") != Json(start) || json_member(held, "p1") != Json(entry) ||
      json_member(held, "t2") != Json(end) || json_member(held, "p2") != Json(stop))
    return false;
  Json unbatched;
  const Json* base = drawings_batch_depth_ > 0 && batch_rr_style_ ? &*batch_rr_style_ : nullptr;
  if (!base) {
    unbatched = auto_rr_base_style();
    base = &unbatched;
  }
  return auto_rr_snapshot_style_is(json_member(held, "style"), *base, meta, bars_.symbol().toStdString(),
                                   entry, stop, count);
}

void NativeChartView::remove_auto_rr(const Json& meta, std::function<void()> done) {
  drawing_editor().remove_shapes_if(
      [&](const Json& shape) { return _auto_rr_shape_matches_meta(shape, meta); });
  ncvar::call_guarded(done);
}

bool NativeChartView::_auto_rr_shape_matches_meta(const Json& shape, const Json& meta) const {
  return auto_rr_shape_matches_meta(shape, meta);
}

}  // namespace vantrel::charting
