/*
 * Resolves a point to a drawing in two stages, using functions that hold no state. A hit on an
 * item is judged by type and relation, and "continue" leaves the decision to a proximity search.
 * There the route kind names the measure that suits a shape, the distance functions answer in
 * scene pixels or with nothing when out of reach, and the selection rule folds each answer into a
 * running best that the caller passes along.
 */
#include "charting/native/policy/drawing_hit_policy.h"

#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_hit_policy_cpp {

template <std::size_t N>
bool member(const char* const (&set)[N], std::string_view value) {
  // The string_view operand makes this compare text, not pointers.
  return std::any_of(std::begin(set), std::end(set), [&](const char* each) { return value == each; });
}

}  // namespace drawing_hit_policy_cpp

namespace dhp = drawing_hit_policy_cpp;

// Null gives an empty type, which the routing below turns into "skip".
std::string drawing_hit_shape_type(const Json& shape_or_type) {
  if (shape_or_type.is_object()) return folded_kind(record_field(shape_or_type, "type"));
  return shape_or_type.is_null() ? std::string() : folded_kind(shape_or_type);
}

std::string drawing_hit_item_action(const std::string& shape_type, const std::string& relation) {
  const std::string rel = to_lower(trim(relation));
  // The relation is settled before the type: a parent hit returns whatever the shape is, and an
  // unknown relation continues.
  if (rel == "parent") return "return";
  if (rel != "direct") return "continue";
  const std::string type = to_lower(trim(shape_type));
  if (dhp::member(DIRECT_HIT_IMMEDIATE_TYPES, type)) return "return";
  if (dhp::member(DIRECT_HIT_PROXIMITY_TYPES, type)) return "continue";
  // Types in neither list, such as "hline" or "pen", also return at once.
  return "return";
}

const char* drawing_proximity_route_kind(std::string_view t) {
  if (t == "hline") return "hline";
  if (t == "vline") return "vline";
  if (t == "ray") return "ray";
  if (dhp::member(PROXIMITY_SEGMENT_TYPES, t)) return "segment";
  if (t == "box") return "box";
  if (t == "circle") return "circle";
  return "skip";
}

DrawingProximityRoute drawing_proximity_route(const Json& shape_or_type) {
  DrawingProximityRoute route{drawing_hit_shape_type(shape_or_type), ""};
  route.kind = drawing_proximity_route_kind(route.shape_type);
  return route;
}

HitBounds hit_bounds(double left, double top, double right, double bottom) {
  // Corners (10, 8) and (2, 3) become left 2, top 3, right 10, bottom 8. The rectangle test below
  // relies on this order.
  return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

HitBounds hit_bounds(const QRectF& rect) {
  return hit_bounds(rect.left(), rect.top(), rect.right(), rect.bottom());
}

double scene_distance_to_segment(QPointF point, QPointF start, QPointF end, bool ray) {
  const double dx = end.x() - start.x(), dy = end.y() - start.y();
  const double length_sq = dx * dx + dy * dy;
  // Ends that nearly coincide are treated as one point, which also avoids dividing by zero.
  if (length_sq <= 1e-9) return std::hypot(point.x() - start.x(), point.y() - start.y());
  double t = ((point.x() - start.x()) * dx + (point.y() - start.y()) * dy) / length_sq;
  // A ray is held only at its start. From (0, 0) through (10, 0), the point (20, 5) has t = 2: the
  // ray keeps it and is 5 away, while the segment stops at t = 1 and is about 11.2 away.
  t = ray ? std::max(0.0, t) : std::clamp(t, 0.0, 1.0);
  return std::hypot(point.x() - (start.x() + t * dx), point.y() - (start.y() + t * dy));
}

std::optional<double> rect_hit_distance(QPointF point, const HitBounds& b, double threshold) {
  const double margin = std::max(0.0, threshold);
  const double x = point.x(), y = point.y();
  if (x < b.left - margin || x > b.right + margin || y < b.top - margin || y > b.bottom + margin)
    return std::nullopt;
  if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) return 0.0;
  // For a box from (0, 0) to (10, 10) and a threshold of 5, the point (13, 14) gives 3 and 4, so
  // the answer is 3, not the diagonal 5.
  const double dx = std::min(std::fabs(x - b.left), std::fabs(x - b.right));
  const double dy = std::min(std::fabs(y - b.top), std::fabs(y - b.bottom));
  return std::min(dx, dy);
}

std::optional<double> ellipse_hit_distance(QPointF point, const HitBounds& b, double threshold) {
  const double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
  // The tiny minimum radius keeps a flat ellipse from causing a division by zero.
  const double rx = std::max((b.right - b.left) / 2.0, 1e-6);
  const double ry = std::max((b.bottom - b.top) / 2.0, 1e-6);
  const double margin = std::max(0.0, threshold);
  const double nx = (point.x() - cx) / std::max(rx + margin, 1e-6);
  const double ny = (point.y() - cy) / std::max(ry + margin, 1e-6);
  // With radii 10 and 5 and a margin of 5, a point 14 to the side of the centre scales to 14/15
  // and hits; at 16 it misses.
  if (nx * nx + ny * ny > 1.0) return std::nullopt;
  return 0.0;
}

DrawingProximityBest drawing_proximity_selection(const DrawingProximityBest& best,
                                                 const std::string& candidate_id,
                                                 std::optional<double> distance) {
  // Written as a negated "<=" so that a NaN distance also leaves the best unchanged.
  if (!distance || !(*distance <= best.best_distance)) return best;
  return {trim(candidate_id), *distance};
}

}  // namespace vantrel::charting
