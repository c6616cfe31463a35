#pragma once
// The chart grid: dotted lines at nice steps of bar index and price across
// the data area, below the candles. The lines are worked out again only when
// the data area, a line position or the pen changes; a paint draws only the
// lines crossing the exposed strip, so a tick's small repaints stay cheap.
#include <QList>
#include <QPen>
#include <QPointer>

#include "charting/native/picture_overlay_item.h"

namespace vantrel::charting {

class NativeChartView;

class ChartGridOverlayItem final : public PictureOverlayItem {
  Q_OBJECT
 public:
  explicit ChartGridOverlayItem(NativeChartView* owner);
  void sync_geometry();
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  bool paint_allowed() const override;

 private:
  QPointer<NativeChartView> owner_;
  QList<double> xs_, ys_;
  QPen pen_;
};

}  // namespace vantrel::charting
