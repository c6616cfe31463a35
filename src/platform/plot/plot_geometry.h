#pragma once
// Small geometry helpers shared by the items.
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <optional>

class QGraphicsItem;
class QPainterPath;

namespace vantrel::plot {

// The pen with its width counted in device pixels at any zoom.
QPen cosmeticPen(QPen pen);
// Bounding rectangle of the finite points; nothing when there is none.
std::optional<QRectF> finiteBounds(const QList<QPointF>& points);
// The rectangle grown by marginPx device pixels, given the size of one pixel.
QRectF grownByPixels(const QRectF& rect, QSizeF pixel, double marginPx);
// A band widthPx wide on screen around the path, in the item's coordinates:
// stroked in scene pixels, or in item units when the item cannot be mapped.
QPainterPath screenBand(const QGraphicsItem& item, const QPainterPath& path, double widthPx,
                        Qt::PenCapStyle cap = Qt::RoundCap, Qt::PenJoinStyle join = Qt::RoundJoin);

}  // namespace vantrel::plot
