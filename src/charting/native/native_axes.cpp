#include "charting/native/native_axes.h"

#include <QDateTime>
#include <QTimeZone>

#include "charting/native/native_chart_view.h"

namespace vantrel::charting {

GaplessTimeAxis::GaplessTimeAxis(NativeChartView* owner)
    : plot::AxisItem(Orientation::Bottom), owner_(owner) {}

QStringList GaplessTimeAxis::tickStrings(const QList<double>& values, double, double) {
  QStringList out;
  out.reserve(values.size());
  const long long span = owner_ ? owner_->visible_time_span_seconds() : 0;
  for (double v : values) {
    if (!owner_ || owner_->all_candles().empty()) {
      out.append(QString());
      continue;
    }
    const qint64 t = owner_->time_for_plot_x(v, false);
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(t, QTimeZone::utc());
    out.append(span > 3 * 86400 ? dt.toString("dd MMM") : dt.toString("HH:mm"));
  }
  return out;
}

PriceAxis::PriceAxis(NativeChartView* owner) : plot::AxisItem(Orientation::Right), owner_(owner) {}

QStringList PriceAxis::tickStrings(const QList<double>& values, double, double) {
  QStringList out;
  out.reserve(values.size());
  const int digits = owner_ ? owner_->price_precision() : 2;
  for (double v : values) out.append(QString::number(v, 'f', digits));
  return out;
}

}  // namespace vantrel::charting
