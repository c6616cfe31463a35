/*
 * Draws one marker per finite point, with positions in view coordinates and marker sizes in
 * pixels. Setters that affect the extent go through changed(), which caches the bounds that
 * boundingRect() returns; a change of view transform does the same, because a pixel margin then
 * covers a different view distance. Painting maps each point to the device and draws one shared
 * marker path there, so zooming moves the markers without scaling them.
 */
#include "platform/plot/scatter_item.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

#include "platform/plot/plot_geometry.h"

namespace vantrel::plot {
namespace scatter_item_cpp {

bool finitePoint(const QPointF& p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace scatter_item_cpp

ScatterItem::ScatterItem(QGraphicsItem* parent)
    : GraphicsObject(parent), pen_(cosmeticPen(QPen(QColor(255, 255, 255)))), brush_(QColor(56, 189, 248)) {
  // Asks Qt for the exact exposed rectangle in the style option that paint() hands to
  // paintableRect().
  setFlag(ItemUsesExtendedStyleOption, true);
}

void ScatterItem::setData(const QList<QPointF>& points) {
  points_ = points;
  const auto bounds = finiteBounds(points_);
  hasData_ = bounds.has_value();
  dataRect_ = bounds.value_or(QRectF());
  changed();
}

void ScatterItem::setSymbol(Symbol symbol) {
  symbol_ = symbol;
  update();
}

void ScatterItem::setSize(double px) {
  // A size that is zero, negative or not finite is ignored and the former one stays.
  if (!std::isfinite(px) || px <= 0.0) return;
  size_ = px;
  changed();
}

void ScatterItem::setPen(const QPen& pen) {
  pen_ = cosmeticPen(pen);
  changed();
}

void ScatterItem::setBrush(const QBrush& brush) {
  brush_ = brush;
  update();
}

void ScatterItem::changed() {
  // Qt must hear of this before bounds_ changes, or the scene would keep looking for the item in
  // its old place.
  prepareGeometryChange();
  if (!hasData_) {
    bounds_ = QRectF();
  } else {
    // Size 8 with a pen of width 1 gives a margin of 4 + 1 + 1 = 6 pixels.
    bounds_ = grownByPixels(dataRect_, pixelSize(), size_ / 2.0 + pen_.widthF() + 1.0);
  }
  update();
}

void ScatterItem::viewTransformChanged() {
  changed();
}

QRectF ScatterItem::boundingRect() const {
  return bounds_;
}

QPainterPath ScatterItem::shape() const {
  QPainterPath path;
  const QSizeF px = pixelSize();
  // The radius is converted per axis: size 8 with pixels of 0.5 by 2 view units gives 2 by 8, a
  // circle on screen.
  const double rx = size_ / 2.0 * px.width(), ry = size_ / 2.0 * px.height();
  for (const QPointF& p : points_) {
    if (scatter_item_cpp::finitePoint(p)) path.addEllipse(p, rx, ry);
  }
  return path;
}

QPainterPath ScatterItem::symbolPath() const {
  const double r = size_ / 2.0;
  QPainterPath path;
  switch (symbol_) {
    case Symbol::Circle:
      path.addEllipse(QPointF(0, 0), r, r);
      break;
    case Symbol::Square:
      path.addRect(QRectF(-r, -r, 2 * r, 2 * r));
      break;
    case Symbol::Triangle:
      // Device y grows downwards, so -r puts the tip at the top.
      path.moveTo(0, -r);
      path.lineTo(r, r);
      path.lineTo(-r, r);
      path.closeSubpath();
      break;
    case Symbol::Diamond:
      path.moveTo(0, -r);
      path.lineTo(r, 0);
      path.lineTo(0, r);
      path.lineTo(-r, 0);
      path.closeSubpath();
      break;
    case Symbol::Cross:
      path.moveTo(-r, -r);
      path.lineTo(r, r);
      path.moveTo(-r, r);
      path.lineTo(r, -r);
      break;
  }
  return path;
}

void ScatterItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (!hasData_) return;
  // Taken before resetTransform() below, since the loop needs it to map points to the device.
  const QTransform device = painter->worldTransform();
  const QRectF exposed = paintableRect(painter, option);
  // Points just outside the exposed area still have visible markers, so it is widened by a full
  // marker size, twice the radius.
  const QRectF reach = grownByPixels(exposed, pixelSize(), size_);
  const QPainterPath marker = symbolPath();
  painter->save();
  painter->resetTransform();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(pen_);
  painter->setBrush(symbol_ == Symbol::Cross ? QBrush(Qt::NoBrush) : brush_);
  for (const QPointF& p : points_) {
    if (!scatter_item_cpp::finitePoint(p) || !reach.contains(p)) continue;
    painter->drawPath(marker.translated(device.map(p)));
  }
  painter->restore();
}

}  // namespace vantrel::plot
