/*
 * Checks planning functions that turn a drawing's record, its shape and the current selection or
 * move into decisions about movability, stacking, overlays and redraws. QGraphicsRectItem objects
 * live on the stack without a scene, and plans are mostly checked by comparing item pointers and
 * flags. DrawingItemRecord is the shared input of the stacking and route functions. Conversions
 * between plot, scene and time are passed in as callables, so a test can supply simple arithmetic
 * or a failing result.
 */
#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <cmath>

#include "charting/native/policy/drawing_render_policy.h"

namespace vantrel::charting {
namespace drawing_render_policy_test {

// Each row passes the id as " a ", so a match with "a" shows that ids are trimmed. A drawing both
// selected and moving stays movable but loses editing, the selected pen and the shadow. A lock
// removes moving and editing yet leaves the selected look.
TEST(DrawingRenderPolicy, StatePlanTable) {
  struct Case {
    const char* name;
    Json shape;
    const char* selected;
    const char* moving;
    bool auto_rr;
    bool can_move, can_edit, pen_selected, shadow, live_pending;
  };
  // Odd case and the blanks around TP must not matter: this shape still gets the live pending
  // overlay while it moves. The draft variant differs in state and gets none.
  const Json pending_tp = {
      {"style", {{"tag", "Trade_Pending_Order"}, {"role", " TP "}, {"state", "placed"}}}};
  const Json draft_tp = {{"style", {{"tag", "trade_pending_order"}, {"role", "tp"}, {"state", "DRAFT"}}}};
  // Unlike an ordinary drawing, a trade_sltp line can be moved without being selected first,
  // unless it is locked. When selected it takes the selected pen but no shadow.
  const Json sltp = {{"style", {{"tag", "trade_sltp"}}}};
  const Case cases[] = {
      {"selected and locked", {{"locked", true}}, "a", "", false, false, false, true, true, false},
      {"selected", Json::object(), "a", "", false, true, true, true, true, false},
      {"unselected", Json::object(), "b", "", false, false, false, false, false, false},
      {"moving", Json::object(), "a", "a", false, true, false, false, false, false},
      {"locked managed line", Json{{"locked", true}, {"style", {{"tag", "trade_sltp"}}}}, "b", "", false,
       false, false, false, false, false},
      {"managed line, unselected", sltp, "b", "", false, true, false, false, false, false},
      {"managed line, selected", sltp, "a", "", false, true, true, true, false, false},
      {"moving take-profit", pending_tp, "", "a", false, true, false, false, false, true},
      {"moving draft take-profit", draft_tp, "", "a", false, true, false, false, false, false},
      {"resting take-profit", pending_tp, "", "", false, true, false, false, false, false},
      {"selected automatic snapshot", Json::object(), "a", "", true, false, true, true, true, false},
      {"not a mapping", Json("x"), "a", "", false, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    const DrawingItemStatePlan p = drawing_item_state_plan(" a ", c.selected, c.moving, c.shape, c.auto_rr);
    EXPECT_EQ(p.can_move, c.can_move) << c.name;
    EXPECT_EQ(p.can_edit, c.can_edit) << c.name;
    EXPECT_EQ(p.pen_selected, c.pen_selected) << c.name;
    EXPECT_EQ(p.shadow_active, c.shadow) << c.name;
    EXPECT_EQ(p.live_pending_overlay, c.live_pending) << c.name;
  }
  // A null selection and an empty id compare equal.
  EXPECT_TRUE(drawing_item_state_plan("", Json(), Json(), Json::object(), false).selected);
}

TEST(DrawingRenderPolicy, ItemsStackingAndOpacity) {
  QGraphicsRectItem root, label, head, overlay;
  // The root appears three times, next to a null extra. render_items_from_info drops repeats and
  // nulls, whereas drawing_live_scene_roots puts the arrow head first and leaves out the action
  // overlay.
  DrawingItemRecord info{"arrow", &root, {&root, &root, nullptr, &label}, &head, &overlay};
  EXPECT_EQ(render_items_from_info(info), (std::vector<QGraphicsItem*>{&root, &label, &head, &overlay}));
  EXPECT_EQ(drawing_live_scene_roots(info), (std::vector<QGraphicsItem*>{&head, &root, &label}));

  // The null extra yields no plan, so index 1 is the label. It sits at 90.02, between the root at
  // 90.0 and the arrow head at 90.5. The opacity "x" is not a number and falls back to 1.0.
  const RenderItemVisualPlans plans =
      render_item_visual_plans({&root, nullptr, &label}, &root, &head, false, "x");
  ASSERT_EQ(plans.extra_items.size(), 2u);
  EXPECT_DOUBLE_EQ(plans.z_base, 90.0);
  EXPECT_DOUBLE_EQ(plans.extra_items[0].z, 90.0);
  EXPECT_FALSE(plans.extra_items[0].set_opacity);
  EXPECT_DOUBLE_EQ(plans.extra_items[1].z, 90.02);
  EXPECT_TRUE(plans.extra_items[1].set_opacity);
  EXPECT_DOUBLE_EQ(plans.extra_items[1].opacity, 1.0);
  ASSERT_TRUE(plans.arrow_child);
  EXPECT_DOUBLE_EQ(plans.arrow_child->z, 90.5);
  const RenderItemVisualPlans selected = render_item_visual_plans({&root}, &root, nullptr, true, 0.4);
  EXPECT_DOUBLE_EQ(selected.z_base, 120.0);
  EXPECT_DOUBLE_EQ(selected.extra_items[0].opacity, 0.4);
  EXPECT_FALSE(selected.arrow_child);

  const struct {
    bool live, moving, visible;
  } overlays[] = {{false, false, true}, {false, true, false}, {true, true, true}};
  for (const auto& o : overlays) {
    const ManagedTradeActionVisualPlan p = managed_trade_action_visual_plan(o.live, o.moving);
    EXPECT_EQ(p.visible, o.visible);
    EXPECT_EQ(p.sync_geometry, o.visible);
  }
}

TEST(DrawingRenderPolicy, OrphanRootsAreTheOutermostUnprotectedDrawingItems) {
  // Declaration order matters: a QGraphicsItem deletes its children when destroyed. Locals are
  // destroyed in reverse order, so inner and middle detach before their parents go; otherwise a
  // parent would delete an object on the stack.
  QGraphicsRectItem outer, middle, inner, tracked;
  middle.setParentItem(&outer);
  inner.setParentItem(&middle);
  const auto parent = [](QGraphicsItem* i) { return i->parentItem(); };
  // The climb from inner returns middle, the highest item this test accepts. Protecting outer
  // gives null although outer is no candidate itself, so a protected ancestor shields what hangs
  // below it.
  const auto candidate = [&](QGraphicsItem* i) { return i != &outer; };
  EXPECT_EQ(orphan_scene_drawing_root(&inner, {}, candidate, parent), &middle);
  EXPECT_EQ(orphan_scene_drawing_root(&inner, {&outer}, candidate, parent), nullptr);
  EXPECT_EQ(orphan_scene_drawing_root(
                &tracked, {}, [](QGraphicsItem*) { return false; }, parent),
            nullptr);
  const auto throwing = [](QGraphicsItem*) -> bool { throw std::runtime_error("x"); };
  EXPECT_EQ(orphan_scene_drawing_root(&inner, {}, throwing, parent), nullptr);
}

TEST(DrawingRenderPolicy, LifecycleRows) {
  // The render row expects two entries from three shapes: the vline has no id and is skipped,
  // while " b " is kept, although it has no type, and matches the selection "b".
  const Json shapes = Json::array({{{"id", "a"}, {"type", "hline"}}, {{"type", "vline"}}, {{"id", " b "}}});
  struct Case {
    const char* name;
    Json shapes;
    bool ready;
    const char* moving;
    const char* action;
    bool clear, sync, geometry;
    std::size_t entries;
  };
  // A move suppresses clearing whether or not the index is ready, so the dragged item is not
  // removed halfway. An empty list has nothing to wait for and renders at once.
  const Case cases[] = {
      {"no index", shapes, false, "", "pending_until_candles", true, true, false, 0},
      {"no index, moving", shapes, false, "a", "pending_until_candles", false, false, false, 0},
      {"moving", shapes, true, "a", "defer_while_moving", false, false, false, 0},
      {"render", shapes, true, "", "render", true, true, true, 2},
      {"empty before the index", Json::array(), false, "", "render", true, true, true, 0},
  };
  for (const Case& c : cases) {
    const DrawingRenderLifecyclePlan p = drawing_render_lifecycle_plan(c.shapes, c.ready, c.moving, "b");
    EXPECT_EQ(p.action, c.action) << c.name;
    EXPECT_EQ(p.clear_rendered, c.clear) << c.name;
    EXPECT_EQ(p.sync_tools, c.sync) << c.name;
    EXPECT_EQ(p.refresh_focus, c.sync) << c.name;
    EXPECT_EQ(p.queue_geometry_sync, c.geometry) << c.name;
    EXPECT_EQ(p.deferred_while_moving, c.action == std::string("defer_while_moving")) << c.name;
    ASSERT_EQ(p.shape_entries.size(), c.entries) << c.name;
  }
  const auto entries = drawing_render_lifecycle_plan(shapes, true, "", " b").shape_entries;
  EXPECT_FALSE(entries[0].selected);
  EXPECT_TRUE(entries[1].selected);
  // Entries point into the caller's array and hold no copies, so the array must outlive them and
  // must not be resized while they are in use.
  EXPECT_EQ(entries[0].shape, &shapes[0]);

  EXPECT_TRUE(drawing_geometry_sync_queue_plan(shapes, false).should_queue);
  EXPECT_FALSE(drawing_geometry_sync_queue_plan(shapes, true).should_queue);
  EXPECT_FALSE(drawing_geometry_sync_queue_plan(Json::array({{{"type", "box"}}}), false).set_pending);
  // The pending mark is cleared even when the id "a" holds back the overlay refresh.
  const GeometrySyncFlushPlan blocked = drawing_geometry_sync_flush_plan("a", true);
  EXPECT_TRUE(blocked.clear_pending);
  EXPECT_FALSE(blocked.refresh_dynamic_overlays);
  EXPECT_FALSE(drawing_geometry_sync_flush_plan(Json(), false).refresh_focus);
  EXPECT_TRUE(drawing_geometry_sync_flush_plan(Json(), true).refresh_dynamic_overlays);
}

TEST(DrawingRenderPolicy, ArrowHeadsHaveAFixedSizeOnScreen) {
  // Plot and scene coincide, so the corners read back in pixels.
  const SceneToPlot identity = [](double x, double y) { return std::optional(std::pair(x, y)); };
  struct Case {
    Json width;
    double length, half;
  };
  // Half width is 2.6 times the width in the first two rows, 5.2 at 2 and 10.4 at 4, while 0 and
  // null give 5.0.
  for (const Case c :
       {Case{2, 14.0, 5.2}, Case{4, 22.0, 10.4}, Case{0, 14.0, 5.0}, Case{nullptr, 14.0, 5.0}}) {
    // The segment runs along x, so the head's length shows in x and its width in y. Points 0 and 3
    // are both the tip, which closes the polygon; a length of 14 puts point 1 at x = 86.
    const auto [xs, ys] =
        arrow_head_polygon_points(100.0, 0.0, c.width, std::pair(0.0, 0.0), std::pair(100.0, 0.0), identity);
    ASSERT_EQ(xs.size(), 4u) << c.width;
    EXPECT_DOUBLE_EQ(xs[0], 100.0);
    EXPECT_DOUBLE_EQ(xs[3], 100.0);
    EXPECT_NEAR(xs[1], 100.0 - c.length, 1e-9) << c.width;
    EXPECT_NEAR(std::fabs(ys[1] - ys[2]) / 2.0, c.half, 1e-9) << c.width;
  }
  // Coinciding ends give no direction, so the tip alone comes back. A failed conversion also
  // leaves one point, so callers cannot count on four.
  const auto [xs, ys] =
      arrow_head_polygon_points(5.0, 6.0, 2, std::pair(1.0, 1.0), std::pair(1.0, 1.0), identity);
  EXPECT_EQ(xs, std::vector<double>{5.0});
  EXPECT_EQ(ys, std::vector<double>{6.0});
  const auto failed =
      arrow_head_polygon_points(5.0, 6.0, 2, std::pair(0.0, 0.0), std::pair(9.0, 0.0),
                                [](double, double) { return std::optional<std::pair<double, double>>(); });
  EXPECT_EQ(failed.first.size(), 1u);

  QGraphicsRectItem root, head;
  // The plan asks for a new head until arrow_child is set, so whoever creates one must store it in
  // the record.
  DrawingItemRecord info{"arrow", &root, {&root}, nullptr, nullptr};
  EXPECT_TRUE(arrow_child_sync_plan(&info, &root).needs_create);
  info.arrow_child = &head;
  EXPECT_FALSE(arrow_child_sync_plan(&info, &root).needs_create);
  EXPECT_FALSE(arrow_child_sync_plan(nullptr, &root).can_sync);
}

TEST(DrawingRenderPolicy, LiveShapesFromRegionStates) {
  // Time is 1000 + 60x. The box starts at x = 10, so t1 is 1600; its size of -4 puts the other
  // edge at x = 6, so t2 is 1360.
  const TimeForPlotX times = [](double x) { return std::optional(1000.0 + x * 60.0); };
  const Json box = {{"id", "b"}, {"type", "box"}, {"style", {{"k", 1}}}};
  const auto left =
      box_like_live_shape_from_state(box, {{"pos", {10.0, 1.5}}, {"size", {-4.0, 0.25}}}, times);
  ASSERT_TRUE(left);
  EXPECT_EQ((*left)["t1"], 1600);
  EXPECT_EQ((*left)["t2"], 1360);  // dragged past its origin: nothing is swapped
  EXPECT_DOUBLE_EQ((*left)["p2"].get<double>(), 1.75);
  EXPECT_FALSE(box_like_live_shape_from_state(box, {{"pos", {"x", 1}}}, times));
  EXPECT_FALSE(
      box_like_live_shape_from_state(box, {{"pos", {1, 1}}}, [](double) { return std::optional<double>(); }));

  EXPECT_FALSE(two_point_roi_plot_points({{"points", {{1, 2}}}}));
  // Points are relative to pos: (2, 1.0) shifted by (1, 1) gives x2 = 3, which then maps to 1000 +
  // 180 = 1180.
  const auto pts = two_point_roi_plot_points({{"pos", {1.0, 1.0}}, {"points", {{0, 0.5}, {2, 1.0}}}});
  ASSERT_TRUE(pts);
  EXPECT_DOUBLE_EQ(pts->x2, 3.0);
  EXPECT_DOUBLE_EQ(pts->p1, 1.5);
  const auto trend = two_point_live_shape_from_plot_points({{"type", "trend"}}, *pts, times);
  ASSERT_TRUE(trend);
  EXPECT_EQ((*trend)["t2"], 1180);

  QGraphicsRectItem root;
  // The record's type decides, ignoring case: the shape passed is a box throughout, yet an hline
  // record is refused.
  DrawingItemRecord info{"Circle", &root, {&root}, nullptr, nullptr};
  EXPECT_TRUE(live_drawing_change_route("c", &info, box).can_handle);
  info.type = "hline";
  EXPECT_FALSE(live_drawing_change_route("c", &info, box).can_handle);
  EXPECT_FALSE(live_drawing_change_route("", &info, box).can_handle);
}

TEST(DrawingOverlayRoutes, KindsDecideWhatIsPreviewedBuiltAndRefreshed) {
  QGraphicsRectItem root, label, action;
  // The shape's own type is "x", so the rows can differ only through the record's kind.
  const Json shape = {{"id", "d"}, {"type", "x"}};
  const struct {
    const char* kind;
    bool preview, build, sync_root;
  } rows[] = {
      {"rr", true, true, false},      {"Fib", true, true, false},    {"box", true, true, false},
      {"circle", true, true, false},  {"trend", true, true, false},  {"ray", true, true, true},
      {"hline", true, true, true},    {"vline", true, true, true},   {"ruler", true, false, false},
      {"arrow", false, false, false}, {"path", false, false, false}, {"text", false, false, false},
  };
  for (const auto& row : rows) {
    const DrawingItemRecord record{row.kind, &root, {&root, &label}, nullptr, nullptr};
    const OverlayShapeRoute preview = preview_shape_route(" d ", &record, &shape, "d", "");
    EXPECT_EQ(preview.can_route, row.preview) << row.kind;
    EXPECT_EQ(preview.shape_id, "d") << row.kind;
    EXPECT_EQ(preview.selected, row.preview) << row.kind << ": selected and not moving";
    const OverlayShapeRoute build = build_overlay_shape_route("d", &record, &shape, "d", "d");
    EXPECT_EQ(build.can_route, row.build) << row.kind;
    EXPECT_FALSE(build.selected) << row.kind << ": a moving drawing is drawn unselected";
    // The root is filled in even for kinds that cannot be routed, so callers must test can_route
    // and not the pointer.
    EXPECT_EQ(build.root_item, &root) << row.kind;
    const DynamicOverlayRefreshRoute refresh = dynamic_overlay_refresh_route("d", &record);
    EXPECT_EQ(refresh.can_refresh, row.build) << row.kind;
    EXPECT_EQ(refresh.sync_root, row.sync_root) << row.kind;
  }

  const DrawingItemRecord rootless{"hline", nullptr, {}, nullptr, nullptr};
  EXPECT_TRUE(preview_shape_route("d", &rootless, &shape, "", "").can_route) << "a preview needs no root";
  EXPECT_FALSE(build_overlay_shape_route("d", &rootless, &shape, "", "").can_route);
  const DrawingItemRecord line{"hline", &root, {&root}, nullptr, nullptr};
  EXPECT_FALSE(preview_shape_route("", &line, &shape, "", "").can_route);
  EXPECT_FALSE(preview_shape_route("d", nullptr, &shape, "", "").can_route);
  EXPECT_FALSE(preview_shape_route("d", &line, nullptr, "", "").can_route);
  const Json not_a_mapping = Json::array();
  EXPECT_FALSE(build_overlay_shape_route("d", &line, &not_a_mapping, "", "").can_route);
  EXPECT_FALSE(dynamic_overlay_refresh_route(" ", &line).can_refresh);
  EXPECT_FALSE(preview_shape_route("d", &line, &shape, "other", "").selected);

  const DrawingItemRecord managed{"hline", &root, {&root, &label, &action}, nullptr, &action};
  // The root is among the extras but lands in neither list, so a refresh does not remove the
  // drawing itself.
  const OverlayExtraItemPlan plan = refresh_overlay_extra_item_plan(&managed);
  EXPECT_EQ(plan.removable, std::vector<QGraphicsItem*>{&label});
  EXPECT_EQ(plan.preserved, std::vector<QGraphicsItem*>{&action})
      << "the trade line keeps its action overlay";
  EXPECT_TRUE(refresh_overlay_extra_item_plan(nullptr).removable.empty());
  EXPECT_EQ(preview_extra_items(&managed).size(), 2u);
}

}  // namespace drawing_render_policy_test
}  // namespace vantrel::charting
