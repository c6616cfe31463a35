#pragma once
// Routing of a drawing's scene rectangle (the fast level-band rectangles of
// Fibonacci and risk-reward drawings, else its items' bounds) and of the
// point its focus panel is anchored to.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

class QGraphicsItem;

namespace vantrel::charting {

struct DrawingItemRecord;

// Anchored at their first point (t1, p1).
inline constexpr const char* FOCUS_ANCHOR_TWO_POINT_TYPES[] = {"rr",    "box",   "fib",   "ray",
                                                               "arrow", "ruler", "trend", "circle"};
// Anchored at their first vertex.
inline constexpr const char* FOCUS_ANCHOR_POINT_LIST_TYPES[] = {"pen", "path", "marker"};

struct DrawingSceneRectRoute {
  std::string shape_type;
  std::string fast_rect;  // "rr", "fib" or empty
};
// The type is the record's; an empty one falls back to the shape's.
DrawingSceneRectRoute drawing_scene_rect_route(const Json& shape_type, const Json& shape);

// The record's items in order without gaps or repeats, then its arrow head
// when not listed yet; nothing for no record.
std::vector<QGraphicsItem*> drawing_scene_rect_items(const DrawingItemRecord* record);

struct DrawingFocusAnchorRoute {
  std::string kind = "fallback";  // "vline_center", "hline_left", "plot_point" or "fallback"
  std::string shape_type;
  std::optional<double> time;
  std::optional<double> price;
  std::string fallback = "top_left";  // "top_left" or "center" of the scene rectangle
};
DrawingFocusAnchorRoute drawing_focus_anchor_route(const Json& shape);

}  // namespace vantrel::charting
