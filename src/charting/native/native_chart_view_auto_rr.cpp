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

// Callers' callbacks must not break the chart's own work.
template <class F, class... Args>
void call_quietly(const F& fn, Args... args) {
  if (!fn) return;
  try {
    fn(args...);
  } catch (...) {
  }
}

}  // namespace native_chart_view_auto_rr_cpp
namespace ncvar = native_chart_view_auto_rr_cpp;

std::optional<Json> NativeChartView::auto_rr_shape(double entry, double stop, int candles, const Json& meta) {
  if (!ncvar::usable_prices(entry, stop)) return std::nullopt;

  double start = 0.0;
  if (const std::optional<double> open = to_finite(json_member(meta, "open_time")); open && *open > 0.0)
    start = round_half_even(*open);
  else if (!all_candles_.empty())
    start = double(all_candles_.times().back());
  else if (current_->size() > 0)
    start = double(current_->candle(current_->size() - 1).time);
  else
    start = double(clock_.wall_ms() / 1000);

  double tf = std::isfinite(timeframe_seconds_) && timeframe_seconds_ > 0.0
                  ? timeframe_seconds_
                  : double(vantrel::timeframe_seconds(ctx_tf_.toStdString(), 60));
  const long long step = std::max<long long>(1, (long long)round_half_even(tf));
  const long long count = std::max(1, candles);

  // Counted in bars, so weekends and other gaps are stepped over; without
  // bars there is no index to count in.
  double end = 0.0;
  if (!all_candles_.empty())
    end = round_half_even(time_value_for_plot_x(
        plot_x_for_time(start, false) + double(count) * std::max(plot_bar_step_, 0.000001), false));
  if (!std::isfinite(end) || end <= start) end = start + double(count * step);

  Json style =
      auto_rr_snapshot_style(auto_rr_base_style(), meta, ctx_symbol_.toStdString(), entry, stop, count);
  // Member by member: a sync checks every position's shape against this one.
  Json shape = Json::object();
  auto& members = shape.get_ref<Json::object_t&>();
  members.reserve(8);
  members.emplace_back("type", "rr");
  members.emplace_back("src", panel_id_);
  members.emplace_back("locked", true);
  members.emplace_back("t1", (long long)start);
  members.emplace_back("p1", entry);
  members.emplace_back("t2", (long long)end);
  members.emplace_back("p2", stop);
  members.emplace_back("style", std::move(style));
  return shape;
}

void NativeChartView::create_auto_rr(double entry, double stop, int candles, const Json& meta,
                                     std::function<void(bool)> done) {
  if (!ncvar::usable_prices(entry, stop)) {
    ncvar::call_quietly(done, false);
    return;
  }
  remove_auto_rr(meta);
  const bool appended = bool(capture("chart view: automatic risk-reward", [&] {
    if (const std::optional<Json> shape = auto_rr_shape(entry, stop, candles, meta))
      drawing_editor().append_shape(*shape, false);
  }));
  ncvar::call_quietly(done, appended);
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
  const Result<bool> current = capture("chart view: automatic risk-reward check", [&] {
    if (!_auto_rr_shape_matches_meta(held, meta)) return false;
    const std::optional<Json> wanted = auto_rr_shape(entry, stop, candles, meta);
    if (!wanted) return false;
    // Field by field: normalising a shape only settles its id, source,
    // lock and points, which the new one already has in their final form.
    for (const auto& [field, value] : wanted->items())
      if (json_member(held, field.c_str()) != value) return false;
    return true;
  });
  return current.ok && current.data;
}

void NativeChartView::remove_auto_rr(const Json& meta, std::function<void()> done) {
  (void)capture("chart view: automatic risk-reward removal", [&] {
    drawing_editor().remove_shapes_if(
        [&](const Json& shape) { return _auto_rr_shape_matches_meta(shape, meta); });
  });
  ncvar::call_quietly(done);
}

bool NativeChartView::_auto_rr_shape_matches_meta(const Json& shape, const Json& meta) const {
  return auto_rr_shape_matches_meta(shape, meta);
}

}  // namespace vantrel::charting
