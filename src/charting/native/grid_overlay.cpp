#include "charting/native/grid_overlay.h"

#include <QPainter>

#include "charting/native/native_chart_view.h"

namespace vantrel::charting {

ChartGridOverlayItem::ChartGridOverlayItem(NativeChartView* owner) : PictureOverlayItem(-20), owner_(owner) {}

bool ChartGridOverlayItem::paint_allowed() const {
  return owner_ && owner_->chart_grid_visible();
}

void ChartGridOverlayItem::sync_geometry() {
  const QRectF area = owner_ ? owner_->plot_data_scene_rect() : QRectF();
  if (area.isEmpty() || !paint_allowed()) return hide_overlay();
  const QList<double> xs = owner_->grid_vertical_scene_positions();
  const QList<double> ys = owner_->grid_horizontal_scene_positions();
  const QPen pen = owner_->chart_grid_pen();
  QString sig;
  for (double x : xs) sig += QString::number(x, 'f', 2) + ",";
  sig += "|";
  for (double y : ys) sig += QString::number(y, 'f', 2) + ",";
  sig += QString("|%1|%2").arg(pen.color().rgba()).arg(pen.widthF());
  for (double d : pen.dashPattern()) sig += "," + QString::number(d);
  if (!begin_update(area, sig)) return;
  const QRectF b = bounds();
  record([&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(pen);
    for (double x : xs) p.drawLine(QPointF(x, b.top()), QPointF(x, b.bottom()));
    for (double y : ys) p.drawLine(QPointF(b.left(), y), QPointF(b.right(), y));
  });
}

}  // namespace vantrel::charting
