#include "charting/native/grid_overlay.h"

#include <QGraphicsScene>
#include <QPainter>

#include "charting/native/native_chart_view.h"

namespace vantrel::charting {

ChartGridOverlayItem::ChartGridOverlayItem(NativeChartView* owner) : owner_(owner) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setZValue(-20);
  hide();
}

void ChartGridOverlayItem::sync_geometry() {
  const QRectF area = owner_ ? owner_->plot_data_scene_rect() : QRectF();
  if (area.isEmpty() || !owner_ || !owner_->chart_grid_visible()) {
    if (signature_ == "hidden" && bounds_.isEmpty() && !isVisible()) return;
    const QRectF old = bounds_;
    if (!old.isEmpty()) prepareGeometryChange();
    bounds_ = QRectF();
    picture_ = QPicture();
    signature_ = "hidden";
    hide();
    if (scene() && !old.isEmpty()) scene()->update(old);
    update();
    return;
  }
  const QRectF next = area.adjusted(-1, -1, 1, 1);
  const QList<double> xs = owner_->grid_vertical_scene_positions();
  const QList<double> ys = owner_->grid_horizontal_scene_positions();
  const QPen pen = owner_->chart_grid_pen();
  QString sig =
      QString("v|%1,%2,%3,%4|").arg(next.left()).arg(next.top()).arg(next.width()).arg(next.height());
  for (double x : xs) sig += QString::number(x, 'f', 2) + ",";
  sig += "|";
  for (double y : ys) sig += QString::number(y, 'f', 2) + ",";
  sig += QString("|%1|%2").arg(pen.color().rgba()).arg(pen.widthF());
  for (double d : pen.dashPattern()) sig += "," + QString::number(d);
  if (sig == signature_ && isVisible()) return;
  const QRectF old = bounds_;
  if (next != old) prepareGeometryChange();
  bounds_ = next;
  signature_ = sig;
  picture_ = QPicture();
  QPainter p(&picture_);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(pen);
  for (double x : xs) p.drawLine(QPointF(x, next.top()), QPointF(x, next.bottom()));
  for (double y : ys) p.drawLine(QPointF(next.left(), y), QPointF(next.right(), y));
  p.end();
  ++record_count_;
  show();
  if (scene() && next != old) scene()->update(old.united(next));
  update();
}

void ChartGridOverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (bounds_.isEmpty() || !owner_ || !owner_->chart_grid_visible()) return;
  painter->drawPicture(0, 0, picture_);
}

}  // namespace vantrel::charting
