/*
 * Builds the concrete regions on ROI by giving each its handles, then calling resetStateCache() so
 * that later changes compare against the finished shape. Line regions keep no point list of their
 * own: state, extent, hit area and drawing are read from the handle positions on each call.
 * linePath() is virtual, so the closing edge a closed polyline adds is both painted and clickable.
 * Restoring a state lets ROI take its part silently before the points are set.
 */
#include "platform/plot/roi_shapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "platform/plot/plot_geometry.h"

namespace vantrel::plot {
namespace roi_shapes_cpp {

// Width in pixels of the band around a line that takes the mouse.
constexpr double kLinePickWidthPx = 10.0;

Json pointsJson(const QList<QPointF>& points) {
  Json out = Json::array();
  for (const QPointF& p : points) out.push_back(Json::array({p.x(), p.y()}));
  return out;
}

// Entries that don't start with two finite numbers are skipped without failing the list: [[1, 2],
// ["a", 3], [4, 5, 6]] gives (1, 2) and (4, 5).
QList<QPointF> readPoints(const Json& value) {
  QList<QPointF> out;
  if (!value.is_array()) return out;
  for (const Json& p : value) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
    const double x = p[0].get<double>(), y = p[1].get<double>();
    if (std::isfinite(x) && std::isfinite(y)) out.append(QPointF(x, y));
  }
  return out;
}

}  // namespace roi_shapes_cpp

// ---------------------------------------------------------------- PointsROI

PointsROI::PointsROI(QPointF pos, QGraphicsItem* parent) : ROI(pos, QSizeF(1.0, 1.0), parent) {}

Json PointsROI::getState() const {
  Json state = ROI::getState();
  state["points"] = roi_shapes_cpp::pointsJson(getLocalHandlePositions());
  return state;
}

QRectF PointsROI::stateRect() const {
  return finiteBounds(getLocalHandlePositions()).value_or(QRectF());
}

QRectF PointsROI::boundingRect() const {
  // Both pens count, whichever is in use, so hovering leaves the bounds unchanged. With widths 1
  // and 3 the margin is 5 + 3 + 1 = 9 pixels.
  return grownByPixels(
      stateRect(), pixelSize(),
      roi_shapes_cpp::kLinePickWidthPx / 2.0 + std::max(pen().widthF(), hoverPen().widthF()) + 1.0);
}

QPainterPath PointsROI::linePath() const {
  const QList<QPointF> points = getLocalHandlePositions();
  QPainterPath path;
  if (points.size() < 2) return path;
  path.moveTo(points[0]);
  for (int i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  return path;
}

QPainterPath PointsROI::shape() const {
  const QPainterPath path = linePath();
  if (path.isEmpty()) return path;
  // Pens up to 4 pixels wide keep the 10 pixel band; a wider one sets its own, so width 8 gives
  // 14.
  return screenBand(*this, path, std::max(roi_shapes_cpp::kLinePickWidthPx, currentPen().widthF() + 6.0));
}

void PointsROI::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const QPainterPath path = linePath();
  if (path.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing, antialias());
  painter->setPen(currentPen());
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(path);
}

// ---------------------------------------------------------------- LineSegmentROI

LineSegmentROI::LineSegmentROI(QPointF p1, QPointF p2, QPointF pos, const QPen& pen, QGraphicsItem* parent)
    : PointsROI(pos, parent) {
  setPen(pen);
  addFreeHandle(p1);
  addFreeHandle(p2);
  resetStateCache();
}

void LineSegmentROI::setState(const Json& state, bool update) {
  ROI::setState(state, false);
  if (state.is_object() && state.contains("points")) {
    const QList<QPointF> points = roi_shapes_cpp::readPoints(state["points"]);
    // Handles are moved, not added or removed: a third saved point is ignored, and a single one
    // moves the first handle only.
    for (int i = 0; i < std::min<int>(int(points.size()), int(handles().size())); ++i)
      setHandlePos(i, points[i]);
  }
  if (update) stateChanged(true);
}

// ---------------------------------------------------------------- RectROI

RectROI::RectROI(QPointF pos, QSizeF size, bool centered, bool sideScalers, QGraphicsItem* parent)
    : ROI(pos, size, parent) {
  // Places are fractions of the size: in a 10 by 4 region the corner handle sits at (10, 4) and
  // resizes about (5, 2) when centered, else about (0, 0).
  const QPointF center = centered ? QPointF(0.5, 0.5) : QPointF(0.0, 0.0);
  addScaleHandle(QPointF(1.0, 1.0), center);
  if (sideScalers) {
    // Handle and fixed point share the y fraction 0.5, so they are apart along x alone; the next
    // handle mirrors this for y.
    addScaleHandle(QPointF(1.0, 0.5), QPointF(centered ? 0.5 : 0.0, 0.5));
    addScaleHandle(QPointF(0.5, 1.0), QPointF(0.5, centered ? 0.5 : 0.0));
  }
  resetStateCache();
}

// ---------------------------------------------------------------- EllipseROI

EllipseROI::EllipseROI(QPointF pos, QSizeF size, QGraphicsItem* parent) : ROI(pos, size, parent) {
  addScaleHandle(QPointF(1.0, 0.5), QPointF(0.0, 0.5));
  addScaleHandle(QPointF(0.5, 1.0), QPointF(0.5, 0.0));
  resetStateCache();
}

// The hit area is the ellipse itself, so the corners of its rectangle don't take the mouse.
QPainterPath EllipseROI::shape() const {
  QPainterPath path;
  path.addEllipse(stateRect());
  return path;
}

void EllipseROI::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing, antialias());
  painter->setPen(currentPen());
  painter->setBrush(currentBrush());
  painter->drawEllipse(stateRect());
}

// ---------------------------------------------------------------- PolyLineROI

PolyLineROI::PolyLineROI(const QList<QPointF>& positions, bool closed, QPointF pos, QGraphicsItem* parent)
    : PointsROI(pos, parent), closed_(closed) {
  for (const QPointF& p : positions) addFreeHandle(p);
  resetStateCache();
}

// The flag and the vertices change before the single stateChanged(), so listeners see the finished
// polyline.
void PolyLineROI::setPoints(const QList<QPointF>& points, std::optional<bool> closed) {
  if (closed) closed_ = *closed;
  clearPoints();
  for (const QPointF& p : points) addFreeHandle(p);
  stateChanged(true);
}

void PolyLineROI::clearPoints() {
  while (!handles().isEmpty()) removeHandle(handles().first().item);
}

Handle* PolyLineROI::addHandle(const HandleInfo& info, int index) {
  Handle* handle = ROI::addHandle(info, index);
  // The unique connection keeps a handle that is passed in again from running the removal slot
  // twice per request.
  connect(handle, &Handle::sigRemoveRequested, this, &PolyLineROI::onRemoveRequested, Qt::UniqueConnection);
  return handle;
}

void PolyLineROI::onRemoveRequested(Handle* handle) {
  if (!checkRemoveHandle(handle)) return;
  removeHandle(handle);
  stateChanged(true);
}

bool PolyLineROI::checkRemoveHandle(Handle*) const {
  // With three vertices one may go; with two the request is refused. clearPoints() doesn't ask
  // here, so it can empty the list.
  return handles().size() > 2;
}

Json PolyLineROI::getState() const {
  Json state = ROI::getState();
  state["closed"] = closed_;
  state["points"] = PointsROI::getState()["points"];
  return state;
}

void PolyLineROI::setState(const Json& state, bool update) {
  ROI::setState(state, false);
  if (!state.is_object()) return;
  const bool closed =
      state.contains("closed") && state["closed"].is_boolean() ? state["closed"].get<bool>() : false;
  const QList<QPointF> points =
      state.contains("points") ? roi_shapes_cpp::readPoints(state["points"]) : QList<QPointF>();
  if (update) {
    setPoints(points, closed);
  } else {
    // The same rebuild as setPoints(), written out because that one reports the change.
    closed_ = closed;
    clearPoints();
    for (const QPointF& p : points) addFreeHandle(p);
  }
}

QPainterPath PolyLineROI::linePath() const {
  QPainterPath path = PointsROI::linePath();
  // With two vertices the closing edge would only retrace the line, so the flag is kept but adds
  // nothing.
  if (closed_ && handles().size() > 2) path.closeSubpath();
  return path;
}

}  // namespace vantrel::plot
