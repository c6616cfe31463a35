#pragma once
// Which drawing a point of the chart's scene refers to: the type sets, the
// action on a hit of one of a drawing's own items, the proximity route of
// each shape type, the segment, rectangle and ellipse distances, and the
// rule that picks among candidates. Scene pixels throughout.
#include <QPointF>
#include <QRectF>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::charting {

// A hit on one of the drawing's own items decides at once.
inline constexpr const char* DIRECT_HIT_IMMEDIATE_TYPES[] = {"arrow"};
// A hit on one of the drawing's own items leaves the answer to proximity.
inline constexpr const char* DIRECT_HIT_PROXIMITY_TYPES[] = {"rr",    "box",   "fib",   "ray",
                                                             "ruler", "trend", "circle"};
// Measured against a line segment.
inline constexpr const char* PROXIMITY_SEGMENT_TYPES[] = {"rr", "fib", "arrow", "ruler", "trend"};

// The type of a shape mapping, or the value itself when it is no mapping;
// trimmed and lower-cased.
std::string drawing_hit_shape_type(const Json& shape_or_type);

// "return" or "continue" for a hit whose relation is "direct" (one of the
// drawing's items) or "parent" (a child of one).
std::string drawing_hit_item_action(const std::string& shape_type, const std::string& relation);

struct DrawingProximityRoute {
  std::string shape_type;
  std::string kind;  // "hline", "vline", "ray", "segment", "box", "circle" or "skip"
};
DrawingProximityRoute drawing_proximity_route(const Json& shape_or_type);
// The kind for a type already trimmed and lower-cased.
const char* drawing_proximity_route_kind(std::string_view folded_type);

// Left is the smaller x and top the smaller y, whatever order they came in.
struct HitBounds {
  double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
};
HitBounds hit_bounds(double left, double top, double right, double bottom);
HitBounds hit_bounds(const QRectF& rect);

double scene_distance_to_segment(QPointF point, QPointF start, QPointF end, bool ray = false);
// A box counts as filled: 0 inside, the smaller axis distance in the margin
// band (beyond a corner too), nothing farther out.
std::optional<double> rect_hit_distance(QPointF point, const HitBounds& bounds, double threshold);
// 0 inside the ellipse grown by the margin, nothing outside it.
std::optional<double> ellipse_hit_distance(QPointF point, const HitBounds& bounds, double threshold);

// The running best of a proximity search; an empty id is no best.
struct DrawingProximityBest {
  std::string best_id;
  double best_distance = std::numeric_limits<double>::infinity();
};
// The closest wins; at equal distance the later candidate.
DrawingProximityBest drawing_proximity_selection(const DrawingProximityBest& best,
                                                 const std::string& candidate_id,
                                                 std::optional<double> distance);

}  // namespace vantrel::charting
