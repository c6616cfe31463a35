/*
 * Plans how drawings become scene items and how a drag on those items turns back into a shape,
 * leaving the scene work to the caller. On the way out, the lifecycle plan decides between
 * rendering and waiting, and further plans give state, stacking, overlays and arrow heads. On the
 * way back, item state is read into plot points, then into times and prices on a copy of the
 * shape. Ids are compared as trimmed text, and many of the decisions depend on whether a drawing
 * is selected or being moved. Item pointers are passed along without being owned.
 */
#include "charting/native/policy/drawing_render_policy.h"

#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_geometry.h"
#include "core/value_rules.h"

namespace vantrel::charting {

namespace drawing_render_policy_cpp {

// Skips null and repeated items and keeps the first position, because one item may be stored in
// several fields of a record.
void add_once(std::vector<QGraphicsItem*>& out, QGraphicsItem* item) {
  if (item && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
}

std::string id_text(const Json& value) {
  return value.is_null() ? std::string() : trim(to_text(value));
}

// Compares exactly, so callers pass kinds that have already gone through folded_kind.
template <std::size_t N>
bool kind_in(const std::string& kind, const char* const (&kinds)[N]) {
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return kind == k; });
}

// Accepts JSON numbers only; a text such as "0.5" is not converted.
std::optional<double> number_of(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// An (x, y) pair from a two-element list; defaults when absent.
std::optional<std::pair<double, double>> pair_of(const Json& value, std::pair<double, double> fallback) {
  // Only null takes the fallback. A malformed pair gives nothing, so the caller drops the update
  // instead of placing the shape at zero.
  if (value.is_null()) return fallback;
  if (!value.is_array() || value.size() < 2) return std::nullopt;
  const auto x = number_of(value[0]);
  const auto y = number_of(value[1]);
  if (!x || !y) return std::nullopt;
  return std::pair(*x, *y);
}

std::optional<long long> whole_time(const TimeForPlotX& time_for_plot_x, double x) {
  if (!time_for_plot_x) return std::nullopt;
  const std::optional<double> t = time_for_plot_x(x);
  // The bound keeps the cast within the range of long long. The cast truncates towards zero, so
  // 9.9 gives 9.
  if (!t || !std::isfinite(*t) || std::fabs(*t) > 9e15) return std::nullopt;
  return static_cast<long long>(std::trunc(*t));
}

}  // namespace drawing_render_policy_cpp

namespace drp = drawing_render_policy_cpp;

std::vector<QGraphicsItem*> render_items_from_info(const DrawingItemRecord& info) {
  std::vector<QGraphicsItem*> out;
  for (QGraphicsItem* item : info.items) drp::add_once(out, item);
  for (QGraphicsItem* item : {info.item, info.arrow_child, info.managed_trade_action_item})
    drp::add_once(out, item);
  return out;
}

// Lists the arrow child first and then the record's items. The root and the trade action item
// appear only if they are in that list.
std::vector<QGraphicsItem*> drawing_live_scene_roots(const DrawingItemRecord& info) {
  std::vector<QGraphicsItem*> out;
  drp::add_once(out, info.arrow_child);
  for (QGraphicsItem* item : info.items) drp::add_once(out, item);
  return out;
}

// Climbs from the item through its parents and returns the topmost candidate. If A and C are
// candidates in the chain A, B, C, the result is C.
QGraphicsItem* orphan_scene_drawing_root(QGraphicsItem* item,
                                         const std::set<const QGraphicsItem*>& protected_ids,
                                         const SceneItemTest& is_scene_candidate,
                                         const SceneItemParent& parent_item) {
  QGraphicsItem* found = nullptr;
  // A cycle cannot occur in a scene's parent chain; the bound only keeps a broken hook from spinning.
  for (int depth = 0; item && depth < 4096; ++depth) {
    // Tested at each step and before the candidate test, so one protected ancestor keeps the whole
    // chain from being reported, even after a candidate was found below it.
    if (protected_ids.count(item)) return nullptr;
    bool candidate = false;
    try {
      candidate = is_scene_candidate && is_scene_candidate(item);
    } catch (const std::exception&) {  // a failing test counts as no
      candidate = false;
    }
    if (candidate) found = item;
    try {
      item = parent_item ? parent_item(item) : nullptr;
    } catch (const std::exception&) {  // the walk ends where the parent cannot be read
      break;
    }
  }
  return found;
}

DrawingItemStatePlan drawing_item_state_plan(const Json& shape_id, const Json& selected_drawing_id,
                                             const Json& moving_drawing_id, const Json& shape,
                                             bool auto_rr_shape) {
  DrawingItemStatePlan p;
  p.shape_id = drp::id_text(shape_id);
  p.selected = p.shape_id == drp::id_text(selected_drawing_id);
  p.moving = p.shape_id == drp::id_text(moving_drawing_id);
  p.locked = shape.is_object() && truthy(record_field(shape, "locked"));
  const Json& style = record_field(shape, "style");
  if (style.is_object()) p.style = style;
  p.tag = folded_kind(record_field(style, "tag"));
  p.role = folded_kind(record_field(style, "role"));
  p.state = folded_kind(record_field(style, "state"));
  p.managed_trade_shape = p.tag == "trade_sltp" || p.tag == "trade_pending_order";
  // Ordinary shapes move only while selected or already moving, and not when auto_rr_shape is set.
  // Managed trade shapes need neither condition, but a lock stops both kinds.
  p.can_move =
      ((p.selected || p.moving) && !p.locked && !auto_rr_shape) || (p.managed_trade_shape && !p.locked);
  // Editing, the selected pen and the shadow are all off during a move, even for the selected
  // shape.
  p.can_edit = p.selected && !p.locked && !p.moving;
  p.pen_selected = p.selected && !p.moving;
  p.shadow_active = p.selected && !p.moving && !p.managed_trade_shape;
  // True only during the move of a stop or target belonging to a pending order that is no longer a
  // draft; managed_trade_action_visual_plan takes such a flag to keep the action visible.
  p.live_pending_overlay =
      p.tag == "trade_pending_order" && (p.role == "sl" || p.role == "tp") && p.state != "draft" && p.moving;
  return p;
}

RenderItemVisualPlans render_item_visual_plans(const std::vector<QGraphicsItem*>& items,
                                               QGraphicsItem* root_item, QGraphicsItem* arrow_child,
                                               bool selected, const Json& opacity) {
  RenderItemVisualPlans out;
  const double alpha = drp::number_of(opacity).value_or(1.0);
  out.z_base = selected ? 120.0 : 90.0;
  for (std::size_t idx = 0; idx < items.size(); ++idx) {
    if (!items[idx]) continue;
    // Later items stack slightly higher: index 3 of a selected drawing gets 120.03. A null entry
    // is skipped but still uses its index, so the others keep their z. The last flag is false only
    // for the root.
    out.extra_items.push_back({items[idx], out.z_base + double(idx) * 0.01, alpha, items[idx] != root_item});
  }
  // Half a step above the base puts the arrow over the first 50 items, whose offsets end at 0.49.
  if (arrow_child) out.arrow_child = ItemVisualPlan{arrow_child, out.z_base + 0.5, alpha, true};
  return out;
}

ManagedTradeActionVisualPlan managed_trade_action_visual_plan(bool live_pending_overlay, bool moving) {
  // Hidden only during a move that has no live pending overlay.
  const bool visible = live_pending_overlay || !moving;
  return {visible, visible};
}

std::vector<DrawableShapeEntry> drawable_shape_entries(const Json& shapes, const Json& selected_drawing_id) {
  std::vector<DrawableShapeEntry> out;
  if (!shapes.is_array()) return out;
  const std::string selected = drp::id_text(selected_drawing_id);
  for (const Json& s : shapes) {
    const std::string id = shape_id(s);
    if (!s.is_object() || id.empty()) continue;
    // Stores a pointer into shapes, so that list must outlive the entries and stay unchanged while
    // they are used.
    out.push_back({id, &s, id == selected});
  }
  return out;
}

// Picks one of three actions, in this order: wait for the time index, hold back during a move,
// render.
DrawingRenderLifecyclePlan drawing_render_lifecycle_plan(const Json& shapes, bool time_index_ready,
                                                         const Json& moving_drawing_id,
                                                         const Json& selected_drawing_id) {
  DrawingRenderLifecyclePlan p;
  const bool moving = !drp::id_text(moving_drawing_id).empty();
  const bool has_shapes = shapes.is_array() && !shapes.empty();
  // Needs shapes to be present. An empty list goes on to render even without a time index, so
  // items from an earlier pass are still cleared.
  if (has_shapes && !time_index_ready) {
    p.action = "pending_until_candles";
    p.pending_until_candles = true;
    // During a move nothing is cleared, so the item being dragged is not removed in the middle of
    // it.
    p.clear_rendered = p.sync_tools = p.refresh_focus = !moving;
    return p;
  }
  if (moving) {
    p.action = "defer_while_moving";
    p.deferred_while_moving = true;
    return p;
  }
  p.action = "render";
  p.clear_rendered = p.sync_tools = p.refresh_focus = p.queue_geometry_sync = true;
  p.shape_entries = drawable_shape_entries(shapes, selected_drawing_id);
  return p;
}

GeometrySyncQueuePlan drawing_geometry_sync_queue_plan(const Json& shapes, bool already_pending) {
  // A sync that is already pending covers this request, so no second one is queued.
  if (already_pending || !shapes.is_array()) return {};
  const bool queue = std::any_of(shapes.begin(), shapes.end(), [](const Json& s) {
    return s.is_object() && drp::kind_in(folded_kind(record_field(s, "type")), GEOMETRY_SYNC_SHAPE_TYPES);
  });
  return {queue, queue};
}

GeometrySyncFlushPlan drawing_geometry_sync_flush_plan(const Json& moving_drawing_id, bool time_index_ready) {
  // A move in progress or a missing time index blocks the sync; the first flag of the plan is set
  // regardless.
  const bool blocked = !drp::id_text(moving_drawing_id).empty() || !time_index_ready;
  return {true, !blocked, !blocked};
}

ArrowChildSyncPlan arrow_child_sync_plan(const DrawingItemRecord* info, QGraphicsItem* root_item) {
  if (!info || !root_item) return {};
  // The second flag is true while the record has no arrow child yet.
  return {true, info->arrow_child == nullptr, info->arrow_child, root_item};
}

// Computes the head in scene coordinates, so its size doesn't depend on the axis scales, and maps
// the corners back to plot coordinates. When that isn't possible the result is a single point at
// the tip.
std::pair<std::vector<double>, std::vector<double>> arrow_head_polygon_points(
    const Json& x2, const Json& y2, const Json& pen_width,
    std::optional<std::pair<double, double>> start_scene, std::optional<std::pair<double, double>> tip_scene,
    const SceneToPlot& scene_to_plot) {
  const double tip_x = drp::number_of(x2).value_or(0.0);
  const double tip_y = drp::number_of(y2).value_or(0.0);
  const std::pair<std::vector<double>, std::vector<double>> fallback{{tip_x}, {tip_y}};
  if (!start_scene || !tip_scene || !scene_to_plot) return fallback;
  const double dx = tip_scene->first - start_scene->first;
  const double dy = tip_scene->second - start_scene->second;
  const double length = std::hypot(dx, dy);
  // Two ends at the same place give no direction, and dividing by the length would fail.
  if (!std::isfinite(length) || length <= 1e-9) return fallback;
  const double ux = dx / length, uy = dy / length;
  const double w = std::max(1.0, drp::number_of(pen_width).value_or(1.0));
  // The minimum sizes hold for thin pens: width 1 gives a head of 14 by a half width of 5, width 4
  // gives 22 by 10.4.
  const double head = std::max(14.0, 5.5 * w);
  const double half = std::max(5.0, 2.6 * w);
  // Steps back from the tip along the line, then sideways along the normal. A line from (0, 0) to
  // (100, 0) with width 1 has its corners at (86, 5) and (86, -5).
  const double bx = tip_scene->first - ux * head, by = tip_scene->second - uy * head;
  const double nx = -uy, ny = ux;
  const auto left = scene_to_plot(bx + nx * half, by + ny * half);
  const auto right = scene_to_plot(bx - nx * half, by - ny * half);
  if (!left || !right) return fallback;
  // The tip is repeated to close the outline. It uses x2 and y2 directly, so it meets the line's
  // end without mapping error.
  return {{tip_x, left->first, right->first, tip_x}, {tip_y, left->second, right->second, tip_y}};
}

LiveDrawingChangeRoute live_drawing_change_route(const Json& shape_id, const DrawingItemRecord* info,
                                                 const Json& shape) {
  LiveDrawingChangeRoute route;
  route.shape_id = drp::id_text(shape_id);
  if (route.shape_id.empty() || !info || !shape.is_object()) return route;
  // The type comes from the record, not from the shape. Type and item are filled in even when
  // can_handle stays false.
  route.shape_type = folded_kind(info->type);
  route.item = info->item;
  route.can_handle = route.item && drp::kind_in(route.shape_type, LIVE_CHANGE_SHAPE_TYPES);
  return route;
}

// Skips the first entry, so the root must be at the front of items; a record with fewer than two
// items has no extras.
std::vector<QGraphicsItem*> preview_extra_items(const DrawingItemRecord* record) {
  if (!record || record->items.size() < 2) return {};
  return {record->items.begin() + 1, record->items.end()};
}

// A shape being moved doesn't look selected, and a blank id never matches a blank selection.
bool preview_visual_selected(const std::string& shape_id, const std::string& selected_id,
                             const std::string& moving_id) {
  const std::string id = trim(shape_id);
  return !id.empty() && id == trim(selected_id) && id != trim(moving_id);
}

namespace drawing_render_policy_cpp {

OverlayShapeRoute overlay_route(const std::string& shape_id, const DrawingItemRecord* record,
                                const Json* shape, const std::string& selected_id,
                                const std::string& moving_id, bool build) {
  OverlayShapeRoute route;
  route.shape_id = trim(shape_id);
  if (route.shape_id.empty() || !record || !shape || !shape->is_object()) return route;
  route.shape_type = folded_kind(record->type);
  // Building needs a root item and checks its own list of kinds. The preview path checks another
  // list and leaves root_item unset.
  if (build) {
    route.root_item = record->item;
    if (!record->item || !kind_in(route.shape_type, BUILD_OVERLAY_SHAPE_TYPES)) return route;
  } else if (!kind_in(route.shape_type, PREVIEW_SHAPE_TYPES)) {
    return route;
  }
  route.can_route = true;
  route.selected = preview_visual_selected(route.shape_id, selected_id, moving_id);
  return route;
}

}  // namespace drawing_render_policy_cpp

OverlayShapeRoute preview_shape_route(const std::string& shape_id, const DrawingItemRecord* record,
                                      const Json* shape, const std::string& selected_id,
                                      const std::string& moving_id) {
  return drp::overlay_route(shape_id, record, shape, selected_id, moving_id, false);
}

OverlayShapeRoute build_overlay_shape_route(const std::string& shape_id, const DrawingItemRecord* record,
                                            const Json* shape, const std::string& selected_id,
                                            const std::string& moving_id) {
  return drp::overlay_route(shape_id, record, shape, selected_id, moving_id, true);
}

DynamicOverlayRefreshRoute dynamic_overlay_refresh_route(const std::string& shape_id,
                                                         const DrawingItemRecord* record) {
  DynamicOverlayRefreshRoute route;
  route.shape_id = trim(shape_id);
  if (route.shape_id.empty() || !record) return route;
  route.shape_type = folded_kind(record->type);
  if (!drp::kind_in(route.shape_type, BUILD_OVERLAY_SHAPE_TYPES)) return route;
  route.can_refresh = true;
  // Looked up only after the kind has passed the overlay list, so a kind found in the root sync
  // list alone is not refreshed.
  route.sync_root = drp::kind_in(route.shape_type, ROOT_SYNC_OVERLAY_SHAPE_TYPES);
  route.root_item = record->item;
  return route;
}

OverlayExtraItemPlan refresh_overlay_extra_item_plan(const DrawingItemRecord* record) {
  OverlayExtraItemPlan plan;
  for (QGraphicsItem* item : preview_extra_items(record))
    (item && item == record->managed_trade_action_item ? plan.preserved : plan.removable).push_back(item);
  return plan;
}

// Turns a box's position and size into two opposite corners. Position (100, 5) and size (20, -2)
// give times for x 100 and 120 and prices 5 and 3; the corners are not sorted, so a negative size
// keeps its direction.
std::optional<Json> box_like_live_shape_from_state(const Json& shape, const Json& state,
                                                   const TimeForPlotX& time_for_plot_x) {
  if (!shape.is_object() || !state.is_object()) return std::nullopt;
  const auto pos = drp::pair_of(record_field(state, "pos"), {0.0, 0.0});
  const auto size = drp::pair_of(record_field(state, "size"), {0.0, 0.0});
  if (!pos || !size) return std::nullopt;
  const auto t1 = drp::whole_time(time_for_plot_x, pos->first);
  const auto t2 = drp::whole_time(time_for_plot_x, pos->first + size->first);
  if (!t1 || !t2) return std::nullopt;
  Json out = shape;
  out["t1"] = *t1;
  out["p1"] = pos->second;
  out["t2"] = *t2;
  out["p2"] = pos->second + size->second;
  return out;
}

std::optional<TwoPointPlotPoints> two_point_roi_plot_points(const Json& state) {
  if (!state.is_object()) return std::nullopt;
  const Json& points = record_field(state, "points");
  if (!points.is_array() || points.size() < 2) return std::nullopt;
  const auto pos = drp::pair_of(record_field(state, "pos"), {0.0, 0.0});
  const auto a = drp::pair_of(points[0], {0.0, 0.0});
  const auto b = drp::pair_of(points[1], {0.0, 0.0});
  // pair_of turns null into its fallback, which would put an end at the position itself, so null
  // points are refused here. A missing position does count as (0, 0).
  if (!pos || !a || !b || points[0].is_null() || points[1].is_null()) return std::nullopt;
  // The points are relative to the item's position: position (10, 1) and point (5, 2) give (15,
  // 3).
  return TwoPointPlotPoints{pos->first + a->first, pos->second + a->second, pos->first + b->first,
                            pos->second + b->second};
}

std::optional<Json> two_point_live_shape_from_plot_points(const Json& shape, const TwoPointPlotPoints& points,
                                                          const TimeForPlotX& time_for_plot_x) {
  if (!shape.is_object()) return std::nullopt;
  // Finite parts can still add up to infinity, so the sums are checked again before being stored.
  for (const double v : {points.x1, points.p1, points.x2, points.p2})
    if (!std::isfinite(v)) return std::nullopt;
  const auto t1 = drp::whole_time(time_for_plot_x, points.x1);
  const auto t2 = drp::whole_time(time_for_plot_x, points.x2);
  // Both times must map before the copy is made, so a shape with only one updated end is never
  // returned.
  if (!t1 || !t2) return std::nullopt;
  Json out = shape;
  out["t1"] = *t1;
  out["p1"] = points.p1;
  out["t2"] = *t2;
  out["p2"] = points.p2;
  return out;
}

}  // namespace vantrel::charting
