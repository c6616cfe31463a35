/*
 * Free functions that reconcile device pixels with item coordinates for pens, margins and hit
 * bands, and that bound point lists which may hold non-finite values.
 */
#include "platform/plot/plot_geometry.h"

#include <QGraphicsItem>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

namespace vantrel::plot {

QPen cosmeticPen(QPen pen) {
  pen.setCosmetic(true);
  return pen;
}

std::optional<QRectF> finiteBounds(const QList<QPointF>& points) {
  double left = 0, right = 0, top = 0, bottom = 0;
  bool any = false;
  for (const QPointF& p : points) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
    // The first finite point seeds all four edges; starting from the zeros above would pull the
    // origin into the rectangle.
    if (!any) {
      left = right = p.x(), top = bottom = p.y();
      any = true;
      continue;
    }
    left = std::min(left, p.x()), right = std::max(right, p.x());
    top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
  }
  if (!any) return std::nullopt;
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF grownByPixels(const QRectF& rect, QSizeF pixel, double marginPx) {
  // With a pixel of 0.5 by 2 units and a margin of 3, the sides move out by 1.5 and the top and
  // bottom by 6.
  const double mx = marginPx * pixel.width(), my = marginPx * pixel.height();
  return rect.adjusted(-mx, -my, mx, my);
}

QPainterPath screenBand(const QGraphicsItem& item, const QPainterPath& path, double widthPx,
                        Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  QPainterPathStroker stroker;
  stroker.setWidth(std::max(1.0, widthPx));
  stroker.setCapStyle(cap);
  stroker.setJoinStyle(join);
  bool invertible = false;
  const QTransform toScene = item.sceneTransform();
  const QTransform fromScene = toScene.inverted(&invertible);
  if (!invertible) return stroker.createStroke(path);
  // Stroking after the mapping gives the band one width in both directions even when the item's x
  // and y are scaled differently.
  return fromScene.map(stroker.createStroke(toScene.map(path)));
}

}  // namespace vantrel::plot
