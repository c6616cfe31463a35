#pragma once
// Decisions of the drawing render pass: which items make up a rendered
// drawing, which scene items are orphaned drawing items, the visual state
// of a drawing, stacking and opacity, the action overlay of a managed trade
// line, when the pass and its geometry follow-up run, the arrow head, and
// the live shape of a dragged region. Items are compared by identity and
// never touched here.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

class QGraphicsItem;

namespace vantrel::charting {

// One rendered drawing: the root item the user drags, then its overlay items.
struct DrawingItemRecord {
  std::string type;
  QGraphicsItem* item = nullptr;
  std::vector<QGraphicsItem*> items;  // root first
  QGraphicsItem* arrow_child = nullptr;
  QGraphicsItem* managed_trade_action_item = nullptr;
};

inline constexpr const char* GEOMETRY_SYNC_SHAPE_TYPES[] = {"rr", "fib", "ray", "hline", "vline"};
inline constexpr const char* LIVE_CHANGE_SHAPE_TYPES[] = {"rr",    "box",   "fib",   "arrow",
                                                          "ruler", "trend", "circle"};

// Every item of the record without repeats: items, then root, arrow head, action overlay.
std::vector<QGraphicsItem*> render_items_from_info(const DrawingItemRecord& info);
// The arrow head first, then the items.
std::vector<QGraphicsItem*> drawing_live_scene_roots(const DrawingItemRecord& info);
// The outermost drawing-like ancestor of a scene item that nothing protects.
using SceneItemTest = std::function<bool(QGraphicsItem*)>;
using SceneItemParent = std::function<QGraphicsItem*(QGraphicsItem*)>;
QGraphicsItem* orphan_scene_drawing_root(QGraphicsItem* item,
                                         const std::set<const QGraphicsItem*>& protected_ids,
                                         const SceneItemTest& is_scene_candidate,
                                         const SceneItemParent& parent_item);

struct DrawingItemStatePlan {
  std::string shape_id;
  bool selected = false;
  bool moving = false;
  bool locked = false;
  Json style = Json::object();
  std::string tag, role, state;
  bool managed_trade_shape = false;
  bool can_move = false;
  bool can_edit = false;
  bool pen_selected = false;
  bool shadow_active = false;
  bool live_pending_overlay = false;
};
DrawingItemStatePlan drawing_item_state_plan(const Json& shape_id, const Json& selected_drawing_id,
                                             const Json& moving_drawing_id, const Json& shape,
                                             bool auto_rr_shape);

struct ItemVisualPlan {
  QGraphicsItem* item = nullptr;
  double z = 0.0;
  double opacity = 1.0;
  bool set_opacity = false;
};
struct RenderItemVisualPlans {
  double z_base = 90.0;
  std::vector<ItemVisualPlan> extra_items;
  std::optional<ItemVisualPlan> arrow_child;
};
RenderItemVisualPlans render_item_visual_plans(const std::vector<QGraphicsItem*>& items,
                                               QGraphicsItem* root_item, QGraphicsItem* arrow_child,
                                               bool selected, const Json& opacity);

struct ManagedTradeActionVisualPlan {
  bool visible = false;
  bool sync_geometry = false;
};
ManagedTradeActionVisualPlan managed_trade_action_visual_plan(bool live_pending_overlay, bool moving);

struct DrawableShapeEntry {
  std::string shape_id;
  const Json* shape = nullptr;  // the payload's own record
  bool selected = false;
};
std::vector<DrawableShapeEntry> drawable_shape_entries(const Json& shapes,
                                                       const Json& selected_drawing_id = Json());

struct DrawingRenderLifecyclePlan {
  std::string action;  // "pending_until_candles", "defer_while_moving" or "render"
  bool pending_until_candles = false;
  bool deferred_while_moving = false;
  bool clear_rendered = false;
  bool sync_tools = false;
  bool refresh_focus = false;
  std::vector<DrawableShapeEntry> shape_entries;
  bool queue_geometry_sync = false;
};
DrawingRenderLifecyclePlan drawing_render_lifecycle_plan(const Json& shapes, bool time_index_ready,
                                                         const Json& moving_drawing_id,
                                                         const Json& selected_drawing_id);

struct GeometrySyncQueuePlan {
  bool should_queue = false;
  bool set_pending = false;
};
GeometrySyncQueuePlan drawing_geometry_sync_queue_plan(const Json& shapes, bool already_pending);
struct GeometrySyncFlushPlan {
  bool clear_pending = true;
  bool refresh_dynamic_overlays = false;
  bool refresh_focus = false;
};
GeometrySyncFlushPlan drawing_geometry_sync_flush_plan(const Json& moving_drawing_id, bool time_index_ready);

struct ArrowChildSyncPlan {
  bool can_sync = false;
  bool needs_create = false;
  QGraphicsItem* arrow_child = nullptr;
  QGraphicsItem* root_item = nullptr;
};
ArrowChildSyncPlan arrow_child_sync_plan(const DrawingItemRecord* info, QGraphicsItem* root_item);

// Scene to plot; nothing when the map fails.
using SceneToPlot = std::function<std::optional<std::pair<double, double>>(double x, double y)>;
// The closed triangle (xs, ys) in plot coordinates, its tip the segment's
// end; the tip alone when the segment has no length on screen.
std::pair<std::vector<double>, std::vector<double>> arrow_head_polygon_points(
    const Json& x2, const Json& y2, const Json& pen_width,
    std::optional<std::pair<double, double>> start_scene, std::optional<std::pair<double, double>> tip_scene,
    const SceneToPlot& scene_to_plot);

struct LiveDrawingChangeRoute {
  bool can_handle = false;
  std::string shape_id;
  std::string shape_type;
  QGraphicsItem* item = nullptr;
};
LiveDrawingChangeRoute live_drawing_change_route(const Json& shape_id, const DrawingItemRecord* info,
                                                 const Json& shape);

// Which kinds get their extras previewed in place, built by the overlay
// refresh, and their root line re-synced after a view change.
inline constexpr const char* PREVIEW_SHAPE_TYPES[] = {"rr",    "box",   "fib",   "ray",   "hline",
                                                      "ruler", "trend", "vline", "circle"};
inline constexpr const char* BUILD_OVERLAY_SHAPE_TYPES[] = {"rr",    "box",   "fib",   "ray",
                                                            "hline", "trend", "vline", "circle"};
inline constexpr const char* ROOT_SYNC_OVERLAY_SHAPE_TYPES[] = {"ray", "hline", "vline"};

// The record's items after the root; empty without a record.
std::vector<QGraphicsItem*> preview_extra_items(const DrawingItemRecord* record);
// A drawing is drawn selected when it is the selection and not moving.
bool preview_visual_selected(const std::string& shape_id, const std::string& selected_id,
                             const std::string& moving_id);
struct OverlayShapeRoute {
  bool can_route = false;  // previewable, or buildable
  std::string shape_id;
  std::string shape_type;
  bool selected = false;
  QGraphicsItem* root_item = nullptr;  // build route only
};
OverlayShapeRoute preview_shape_route(const std::string& shape_id, const DrawingItemRecord* record,
                                      const Json* shape, const std::string& selected_id,
                                      const std::string& moving_id);
OverlayShapeRoute build_overlay_shape_route(const std::string& shape_id, const DrawingItemRecord* record,
                                            const Json* shape, const std::string& selected_id,
                                            const std::string& moving_id);
struct DynamicOverlayRefreshRoute {
  bool can_refresh = false;
  std::string shape_id;
  std::string shape_type;
  bool sync_root = false;
  QGraphicsItem* root_item = nullptr;
};
DynamicOverlayRefreshRoute dynamic_overlay_refresh_route(const std::string& shape_id,
                                                         const DrawingItemRecord* record);
// The extras a rebuild removes, and the managed trade line's action overlay it keeps.
struct OverlayExtraItemPlan {
  std::vector<QGraphicsItem*> removable;
  std::vector<QGraphicsItem*> preserved;
};
OverlayExtraItemPlan refresh_overlay_extra_item_plan(const DrawingItemRecord* record);

// Plot x to a time value; nothing when the map fails.
using TimeForPlotX = std::function<std::optional<double>(double x)>;
std::optional<Json> box_like_live_shape_from_state(const Json& shape, const Json& state,
                                                   const TimeForPlotX& time_for_plot_x);
struct TwoPointPlotPoints {
  double x1 = 0, p1 = 0, x2 = 0, p2 = 0;
};
std::optional<TwoPointPlotPoints> two_point_roi_plot_points(const Json& state);
std::optional<Json> two_point_live_shape_from_plot_points(const Json& shape, const TwoPointPlotPoints& points,
                                                          const TimeForPlotX& time_for_plot_x);

}  // namespace vantrel::charting
