/*
 * Keeps a polyline together with two cached facts about it, its finite extent and whether x runs
 * in order, so that a paint need not scan for them. Loading points refreshes both, while a new pen
 * or view mapping rederives the padded bounds from the kept extent. Painting narrows ordered data
 * to an index range, then draws that range as runs of finite points.
 */
#include "platform/plot/curve_item.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

#include "platform/plot/plot_geometry.h"

namespace vantrel::plot {
namespace curve_item_cpp {

// Extra pixels on each side of the pen for the hit band.
constexpr double kPickPaddingPx = 4.0;

bool finitePoint(const QPointF& p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace curve_item_cpp

CurveItem::CurveItem(const QPen& pen, QGraphicsItem* parent) : GraphicsObject(parent) {
  setFlag(ItemUsesExtendedStyleOption, true);
  setPen(pen);
}

void CurveItem::setData(const QList<QPointF>& points) {
  // Has to come before bounds_ changes, since the scene still indexes the item under its old
  // rectangle.
  prepareGeometryChange();
  points_ = points;
  sortedX_ = true;
  double lastX = -INFINITY;
  for (const QPointF& p : points_) {
    // A missing x would break the search for the visible stretch.
    if (!std::isfinite(p.x())) {
      sortedX_ = false;
      break;
    }
    if (!std::isfinite(p.y())) continue;
    if (p.x() < lastX) sortedX_ = false;
    lastX = p.x();
  }
  const auto bounds = finiteBounds(points_);
  hasData_ = bounds.has_value();
  dataRect_ = bounds.value_or(QRectF());
  updateBounds();
  update();
}

void CurveItem::setData(const QList<double>& x, const QList<double>& y) {
  QList<QPointF> points;
  const qsizetype n = std::min(x.size(), y.size());
  points.reserve(n);
  for (qsizetype i = 0; i < n; ++i) points.append(QPointF(x[i], y[i]));
  setData(points);
}

void CurveItem::setPen(const QPen& pen) {
  prepareGeometryChange();
  pen_ = cosmeticPen(pen);
  updateBounds();
  update();
}

void CurveItem::updateBounds() {
  if (!hasData_) {
    bounds_ = QRectF();
    return;
  }
  // The margin is set in screen pixels, so its size in view units shifts with every zoom. A pen of
  // width 1 gives 1 / 2 + 4 = 4.5 pixels a side, half of the 9 pixel band that shape() asks for.
  bounds_ = grownByPixels(dataRect_, pixelSize(),
                          std::max(1.0, pen_.widthF()) / 2.0 + curve_item_cpp::kPickPaddingPx);
}

void CurveItem::viewTransformChanged() {
  prepareGeometryChange();
  updateBounds();
}

QRectF CurveItem::boundingRect() const {
  return bounds_;
}

QPainterPath CurveItem::shape() const {
  QPainterPath path;
  bool open = false;
  for (const QPointF& p : points_) {
    if (!curve_item_cpp::finitePoint(p)) {
      open = false;
      continue;
    }
    if (open) {
      path.lineTo(p);
    } else {
      path.moveTo(p);
      open = true;
    }
  }
  if (path.isEmpty()) return path;
  return screenBand(*this, path, std::max(1.0, pen_.widthF()) + 2 * curve_item_cpp::kPickPaddingPx,
                    pen_.capStyle(), pen_.joinStyle());
}

void CurveItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (!hasData_ || points_.size() < 2) return;
  qsizetype first = 0, last = points_.size();
  if (sortedX_) {
    const QRectF exposed = paintableRect(painter, option);
    const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
    // With x = 0, 1, ..., 9 and 2.5 to 5.5 exposed, the searches give 3 and 6. Widening makes that
    // [2, 7), so points 2 to 6 are drawn and the segments 2-3 and 5-6 reach past both edges.
    first = std::lower_bound(points_.begin(), points_.end(), exposed.left(), byX) - points_.begin();
    last = std::lower_bound(points_.begin() + first, points_.end(), exposed.right(), byX) - points_.begin();
    // One point beyond each edge keeps the segments that cross it.
    first = std::max<qsizetype>(0, first - 1);
    last = std::min<qsizetype>(points_.size(), last + 1);
  }
  painter->setPen(pen_);
  painter->setBrush(Qt::NoBrush);
  qsizetype runStart = -1;
  // Runs one step past the range on purpose: at i == last, ok is false without reading a point,
  // which flushes a run still open at the end.
  for (qsizetype i = first; i <= last; ++i) {
    const bool ok = i < last && curve_item_cpp::finitePoint(points_[i]);
    if (ok && runStart < 0) runStart = i;
    if (!ok && runStart >= 0) {
      // A lone finite point between two gaps has no segment to draw.
      if (i - runStart >= 2) painter->drawPolyline(points_.constData() + runStart, int(i - runStart));
      runStart = -1;
    }
  }
}

}  // namespace vantrel::plot
