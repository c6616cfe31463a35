#pragma once
// The chart's two axes: the bottom axis labels bar times on the gapless
// index, the right axis labels prices at the chart's precision.
#include <QPointer>

#include "platform/plot/axis_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

class NativeChartView;

class GaplessTimeAxis final : public plot::AxisItem {
  Q_OBJECT
 public:
  explicit GaplessTimeAxis(NativeChartView* owner);
  QStringList tickStrings(const QList<double>& values, double scale, double spacing) override;

 private:
  QPointer<NativeChartView> owner_;
};

class PriceAxis final : public plot::AxisItem {
  Q_OBJECT
 public:
  explicit PriceAxis(NativeChartView* owner);
  QStringList tickStrings(const QList<double>& values, double scale, double spacing) override;

 private:
  QPointer<NativeChartView> owner_;
};

}  // namespace vantrel::charting
