/*
 * Works out which rectangle route and which anchor point a drawing uses, without computing any
 * pixels itself. Both routes start from the type drawing_hit_shape_type reports and return plain
 * records for the caller to resolve. A type or point list that cannot be routed leaves the
 * record's defaults, kind "fallback" and corner "top_left", in place.
 */
#include "charting/native/policy/drawing_focus_policy.h"

#include <algorithm>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_hit_policy.h"
#include "charting/native/policy/drawing_render_policy.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_focus_policy_cpp {

template <std::size_t N>
bool member(const char* const (&set)[N], const std::string& value) {
  return std::any_of(std::begin(set), std::end(set), [&](const char* each) { return value == each; });
}

// Null is answered here with no value, so a missing coordinate stays distinct from a coordinate of
// 0.
std::optional<double> field_number(const Json& shape, const char* key) {
  const Json& value = record_field(shape, key);
  return value.is_null() ? std::nullopt : to_number(value);
}

}  // namespace drawing_focus_policy_cpp

namespace dfp = drawing_focus_policy_cpp;

DrawingSceneRectRoute drawing_scene_rect_route(const Json& shape_type, const Json& shape) {
  DrawingSceneRectRoute route;
  route.shape_type = drawing_hit_shape_type(shape_type);
  if (route.shape_type.empty() && shape.is_object()) route.shape_type = drawing_hit_shape_type(shape);
  // The type may have come from the record alone, so the shape itself is still required before a
  // fast rectangle is named.
  if ((route.shape_type == "rr" || route.shape_type == "fib") && shape.is_object())
    route.fast_rect = route.shape_type;
  return route;
}

std::vector<QGraphicsItem*> drawing_scene_rect_items(const DrawingItemRecord* record) {
  std::vector<QGraphicsItem*> out;
  if (!record) return out;
  // Skips null pointers and keeps the first of any repeats, so the item order survives.
  const auto add = [&](QGraphicsItem* item) {
    if (item && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  };
  for (QGraphicsItem* item : record->items) add(item);
  add(record->arrow_child);
  return out;
}

// The kind follows from the type alone except for point lists, so "hline_left" or "plot_point" can
// come with an empty time or price that the caller has to check.
DrawingFocusAnchorRoute drawing_focus_anchor_route(const Json& shape) {
  DrawingFocusAnchorRoute route;
  if (!shape.is_object()) return route;
  route.shape_type = drawing_hit_shape_type(shape);
  const std::string& type = route.shape_type;
  if (type == "vline") {
    route.kind = "vline_center";
    route.time = dfp::field_number(shape, "t");
    route.fallback = "center";
  } else if (type == "hline") {
    route.kind = "hline_left";
    route.price = dfp::field_number(shape, "p");
  } else if (type == "text") {
    route.kind = "plot_point";
    route.time = dfp::field_number(shape, "t");
    route.price = dfp::field_number(shape, "p");
  } else if (dfp::member(FOCUS_ANCHOR_TWO_POINT_TYPES, type)) {
    route.kind = "plot_point";
    route.time = dfp::field_number(shape, "t1");
    route.price = dfp::field_number(shape, "p1");
  } else if (dfp::member(FOCUS_ANCHOR_POINT_LIST_TYPES, type)) {
    const Json& points = record_field(shape, "points");
    const Json* first = points.is_array() && !points.empty() ? &points.front() : nullptr;
    // An empty list or a first vertex that is not a pair keeps the "fallback" kind.
    if (first && first->is_array() && first->size() >= 2) {
      route.kind = "plot_point";
      route.time = to_number((*first)[0]);
      route.price = to_number((*first)[1]);
    }
  }
  return route;
}

}  // namespace vantrel::charting
