/*
 * Implements an editable polyline whose vertices are the handles of the region item. Edits go
 * through addHandle and removeHandle, which wire or unwire the removal signal and then report the
 * new state. Clicks with the insert modifier are measured against the segments in scene
 * coordinates, and a hit becomes a new handle in item coordinates. The outline, hit shape and
 * bounds are derived from the current handles, so no separate point list has to be kept in step.
 */
#include "charting/native/path_roi.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/value_rules.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_geometry.h"

namespace vantrel::charting {
namespace path_roi_cpp {

// Malformed entries are skipped rather than failing the whole list: [[1,2],[3],[4,5,6]] yields
// (1,2) and (4,5).
QList<QPointF> read_points(const Json& value) {
  QList<QPointF> out;
  if (!value.is_array()) return out;
  for (const Json& p : value) {
    if (!p.is_array() || p.size() < 2) continue;
    const auto x = to_finite(p[0]), y = to_finite(p[1]);
    if (x && y) out.append(QPointF(*x, *y));
  }
  return out;
}

}  // namespace path_roi_cpp

// The base gets an empty point list and the positions are set in the body, because during base
// construction a virtual call would not reach this class's addHandle. The tolerance is made finite
// and at least 4 pixels: NaN and 2 both give 4, while 12 stays 12.
EditablePathROI::EditablePathROI(const QList<QPointF>& positions, const Options& options)
    : plot::PolyLineROI({}, options.closed, options.pos),
      insert_modifier_(options.insert_modifier),
      insert_tolerance_px_(
          std::max(std::isfinite(options.insert_tolerance_px) ? options.insert_tolerance_px : 0.0,
                   kMinInsertTolerancePx)) {
  setAcceptedMouseButtons(Qt::LeftButton);
  // An insertion selects the path.
  setFlag(ItemIsSelectable, true);
  setPen(options.pen);
  setTranslatable(options.movable);
  setPoints(positions);
}

void EditablePathROI::setHandlesVisible(bool visible) {
  for (plot::Handle* handle : getHandles()) handle->setVisible(visible);
}

plot::Handle* EditablePathROI::addHandle(const plot::HandleInfo& info, int index) {
  // Past the polyline's own wiring: removal requests come here, once per handle.
  plot::Handle* handle = plot::ROI::addHandle(info, index);
  connect(handle, &plot::Handle::sigRemoveRequested, this, &EditablePathROI::on_remove_requested,
          Qt::UniqueConnection);
  stateChanged(true);
  return handle;
}

void EditablePathROI::removeHandle(plot::Handle* handle) {
  // A handle that is not in the list is ignored, so a repeated removal neither disconnects nor
  // reports anything.
  if (indexOfHandle(handle) < 0) return;
  disconnect(handle, &plot::Handle::sigRemoveRequested, this, &EditablePathROI::on_remove_requested);
  plot::ROI::removeHandle(handle);
  stateChanged(true);
}

void EditablePathROI::on_remove_requested(plot::Handle* handle) {
  if (checkRemoveHandle(handle)) removeHandle(handle);
}

// The base state goes in first without an update, then the points replace the handles. A state
// without "closed" gives an open path, and one without "points" gives an empty list.
void EditablePathROI::setState(const Json& state, bool update) {
  plot::ROI::setState(state, false);
  const bool closed = state.is_object() && state.contains("closed") && truthy(state["closed"]);
  const QList<QPointF> points = state.is_object() && state.contains("points")
                                    ? path_roi_cpp::read_points(state["points"])
                                    : QList<QPointF>();
  // The points are replaced through the handle list, which reports each step.
  Q_UNUSED(update);
  setPoints(points, closed);
}

double EditablePathROI::distance_to_segment(QPointF point, QPointF start, QPointF end) {
  const QPointF d = end - start;
  // A segment of practically no length is treated as a point, which keeps the division below from
  // dividing by zero.
  if (std::fabs(d.x()) <= 1e-12 && std::fabs(d.y()) <= 1e-12) return QLineF(point, start).length();
  const QPointF rel = point - start;
  // t is the projection onto the segment, clamped to its ends. For (0,0) to (10,0) and the point
  // (13,4), t is 1.3, clamped to 1, and the distance is 5 to the end point rather than 4 to the
  // endless line.
  const double t =
      std::clamp((rel.x() * d.x() + rel.y() * d.y()) / (d.x() * d.x() + d.y() * d.y()), 0.0, 1.0);
  return QLineF(point, start + t * d).length();
}

bool EditablePathROI::insert_point_from_scene_pos(const QPointF& scene_pos) {
  if (!std::isfinite(scene_pos.x()) || !std::isfinite(scene_pos.y())) return false;
  const QList<QPointF> vertices = getSceneHandlePositions();
  const int n = int(vertices.size());
  if (n < 2) return false;
  // A closed path has one more segment, from the last vertex back to the first; the modulo below
  // supplies that wrap.
  const int segments = closed() ? n : n - 1;
  int best = -1;
  double best_distance = std::numeric_limits<double>::infinity();
  for (int i = 0; i < segments; ++i) {
    const double d = distance_to_segment(scene_pos, vertices[i], vertices[(i + 1) % n]);
    if (d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  if (best < 0 || best_distance > insert_tolerance_px_) return false;
  // The new vertex goes right after the start of its segment. On a closed path of 4 vertices a hit
  // on the closing segment has best 3 and inserts at 4, the end of the list. Distances were
  // measured in the scene, so the point is mapped to item coordinates only here.
  addFreeHandle(mapFromScene(scene_pos), best + 1);
  stateChanged(true);
  return true;
}

QPainterPath EditablePathROI::shape() const {
  const QPainterPath path = linePath();
  if (path.isEmpty()) return path;
  return plot::screenBand(*this, path, std::max(insert_tolerance_px_, kMinHitBandPx), Qt::RoundCap,
                          Qt::RoundJoin);
}

QRectF EditablePathROI::boundingRect() const {
  // The bounds come from the hit shape, not the bare line, so they contain the band around it.
  return shape().boundingRect();
}

void EditablePathROI::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const QList<QPointF> points = getLocalHandlePositions();
  if (points.size() < 2) return;
  painter->setRenderHint(QPainter::Antialiasing, antialias());
  painter->setPen(currentPen());
  painter->setBrush(Qt::NoBrush);
  for (int i = 1; i < points.size(); ++i) painter->drawLine(points[i - 1], points[i]);
  // With two points the closing edge would only retrace the single line.
  if (closed() && points.size() > 2) painter->drawLine(points.back(), points.front());
}

void EditablePathROI::mouseClickEvent(plot::MouseClickEvent& event) {
  // The insertion is tried last in the condition because it changes the path; the button, the
  // enable flag and the modifier must all pass first. A click too far from the path falls through
  // to the base handling.
  if (event.button() == Qt::LeftButton && insert_enabled_ && (event.modifiers() & insert_modifier_) &&
      insert_point_from_scene_pos(event.scenePos())) {
    setSelected(true);
    event.accept();
    Q_EMIT sigClicked(this, &event);
    return;
  }
  plot::PolyLineROI::mouseClickEvent(event);
}

}  // namespace vantrel::charting
