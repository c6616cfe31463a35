#include "charting/native/native_axes.h"

#include <QDate>
#include <optional>

#include "charting/native/native_chart_view.h"
#include "charting/native/time_label_policy.h"

namespace vantrel::charting {

GaplessTimeAxis::GaplessTimeAxis(NativeChartView* owner)
    : plot::AxisItem(Orientation::Bottom), owner_(owner) {}

QStringList GaplessTimeAxis::tickStrings(const QList<double>& values, double, double) {
  QStringList out;
  out.reserve(values.size());
  // Without bars a tick has no time: no label rather than the epoch's.
  if (!owner_ || owner_->bars().shown_count() == 0) {
    for (qsizetype i = 0; i < values.size(); ++i) out.append(QString());
    return out;
  }
  const long long span = owner_->scene().visible_time_span_seconds();
  std::optional<QDate> previous_day;
  for (double v : values) {
    const qint64 t = owner_->bars().time_for_plot_x(v, false);
    const auto dt = t > 0 ? owner_->look().display_datetime(double(t)) : std::nullopt;
    if (!dt) {
      out.append(QString());
      continue;
    }
    // The first labelled tick and each change of calendar day mark a day.
    const bool boundary = span <= kAxisHoursSpan && (!previous_day || *previous_day != dt->date());
    out.append(format_time_axis_value(*dt, span, boundary));
    previous_day = dt->date();
  }
  return out;
}

PriceAxis::PriceAxis(NativeChartView* owner) : plot::AxisItem(Orientation::Right), owner_(owner) {}

QStringList PriceAxis::tickStrings(const QList<double>& values, double, double) {
  QStringList out;
  out.reserve(values.size());
  // An empty chart has no prices to label; the default range is no price.
  const bool empty = !owner_ || owner_->bars().shown_count() == 0;
  for (double v : values) out.append(empty ? QString() : owner_->bars().format_price(v));
  return out;
}

}  // namespace vantrel::charting
