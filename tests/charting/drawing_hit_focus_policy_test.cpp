/*
 * Runs the policy functions that choose which drawing a click reaches, where keyboard-free focus
 * geometry comes from, and whether and where a drawing's focus panel appears. They are called
 * directly with small Json shapes, points and sizes, and their results are compared with literal
 * expectations, so no chart view is built. Hit tests go from a type's route to a distance and then
 * to the running best candidate. Panel tests go from visibility to signature, saved offset and
 * final position. Many inputs carry spaces or capitals, because ids and type names are expected to
 * come out trimmed, and type names folded as well.
 */
#include <gtest/gtest.h>

#include <QGraphicsRectItem>

#include "charting/native/policy/drawing_focus_panel_policy.h"
#include "charting/native/policy/drawing_focus_policy.h"
#include "charting/native/policy/drawing_hit_policy.h"
#include "charting/native/policy/drawing_render_policy.h"
#include "core/json.h"

namespace vantrel::charting {
namespace drawing_hit_focus_policy_test {

TEST(DrawingHitPolicy, ItemActionAndRoutesByType) {
  // "direct" is the action expected when the item itself is asked with that relation, and "route"
  // names the distance test that the type is sent to.
  struct Case {
    const char* type;
    const char* direct;
    const char* route;
  };
  const Case cases[] = {
      {"arrow", "return", "segment"}, {"trend", "continue", "segment"}, {"ruler", "continue", "segment"},
      {"rr", "continue", "segment"},  {"fib", "continue", "segment"},   {"ray", "continue", "ray"},
      {"box", "continue", "box"},     {"circle", "continue", "circle"}, {"hline", "return", "hline"},
      {"vline", "return", "vline"},   {"text", "return", "skip"},       {"path", "return", "skip"},
      {"pen", "return", "skip"},      {"marker", "return", "skip"},     {"spiral", "return", "skip"},
      {"", "return", "skip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drawing_hit_item_action(c.type, "direct"), c.direct) << c.type;
    // The padded, capitalised relation must still read as "parent". It answers "return" even for
    // types such as "trend", whose direct answer is "continue".
    EXPECT_EQ(drawing_hit_item_action(c.type, " Parent "), "return") << c.type;
    EXPECT_EQ(drawing_hit_item_action(c.type, "sibling"), "continue") << c.type;
    EXPECT_EQ(drawing_proximity_route(Json{{"type", c.type}}).kind, c.route) << c.type;
  }
  // A value that is not a mapping is the type itself, trimmed and folded.
  const DrawingProximityRoute route = drawing_proximity_route(Json(" TREND "));
  EXPECT_EQ(route.shape_type, "trend");
  EXPECT_EQ(route.kind, "segment");
  // A null value gives no type at all, so it ends in the same "skip" as the empty type in the
  // table.
  EXPECT_EQ(drawing_proximity_route(Json()).kind, "skip");
}

// The last flag of scene_distance_to_segment turns the segment into a ray. The box and ellipse
// functions return a distance inside their margin and nullopt beyond it, so a miss can't be
// mistaken for a distance of 0.
TEST(DrawingHitPolicy, SegmentRayRectangleAndEllipseDistances) {
  // Left of a ray's start counts to the start; a segment clamps both ends.
  EXPECT_DOUBLE_EQ(scene_distance_to_segment({-3, 4}, {0, 0}, {10, 0}, true), 5.0);
  // The point lies past the second end at x = 10, but a ray runs on, so just the 2 units across it
  // count. Without the flag, the next check measures back to that end: 50 - 10 = 40.
  EXPECT_DOUBLE_EQ(scene_distance_to_segment({50, 2}, {0, 0}, {10, 0}, true), 2.0);
  EXPECT_DOUBLE_EQ(scene_distance_to_segment({50, 0}, {0, 0}, {10, 0}), 40.0);
  EXPECT_DOUBLE_EQ(scene_distance_to_segment({5, -3}, {0, 0}, {10, 0}), 3.0);
  // A zero-length segment is its point.
  EXPECT_DOUBLE_EQ(scene_distance_to_segment({3, 4}, {0, 0}, {0, 0}), 5.0);

  // Bounds are normalised whatever the order; a box counts as filled.
  const HitBounds box = hit_bounds(100, 80, 0, 0);
  EXPECT_EQ(box.left, 0);
  // The bottom is the larger y, as scene coordinates grow downwards.
  EXPECT_EQ(box.bottom, 80);
  EXPECT_EQ(rect_hit_distance({50, 40}, box, 5), 0.0);
  // The edge belongs to the box, so its exact corner is at distance 0.
  EXPECT_EQ(rect_hit_distance({100, 80}, box, 5), 0.0);
  EXPECT_EQ(rect_hit_distance({103, 40}, box, 5), 3.0);
  // Beyond a corner: the smaller axis distance, not the diagonal one.
  EXPECT_EQ(rect_hit_distance({104, 83}, box, 5), 3.0);
  // The margin of 5 is a hard limit: 5.001 past the right edge is a miss.
  EXPECT_EQ(rect_hit_distance({105.001, 40}, box, 5), std::nullopt);
  // A negative margin gives no reach outside the box, so one unit past the edge already misses.
  EXPECT_EQ(rect_hit_distance({101, 40}, box, -4), std::nullopt);

  // The centre is (50, 20) with radii 50 and 20. A hit in the margin reports 0.0 and not the
  // distance to the rim: x = 104 is 4 past it and hits, x = 106 is 6 past it and misses.
  const HitBounds ellipse = hit_bounds(0, 0, 100, 40);
  EXPECT_EQ(ellipse_hit_distance({50, 20}, ellipse, 5), 0.0);
  EXPECT_EQ(ellipse_hit_distance({104, 20}, ellipse, 5), 0.0);
  EXPECT_EQ(ellipse_hit_distance({106, 20}, ellipse, 5), std::nullopt);
  // Inside the bounding rectangle is not enough. Even with the radii widened to 55 and 25,
  // (48/55)² + (18/25)² is about 1.28, which is over 1.
  EXPECT_EQ(ellipse_hit_distance({2, 2}, ellipse, 5), std::nullopt);
  // A degenerate circle is hit within its margin around the centre line.
  const HitBounds flat = hit_bounds(0, 10, 100, 10);
  // With a vertical radius of 0 the margin alone decides: y = 14 is 4 from the line at y = 10, and
  // y = 16 is 6 from it.
  EXPECT_EQ(ellipse_hit_distance({50, 14}, flat, 5), 0.0);
  EXPECT_EQ(ellipse_hit_distance({50, 16}, flat, 5), std::nullopt);
}

// Each call takes the best so far and returns the new best, so the order of the calls is part of
// what is tested. On a tie at 3.0 "b" replaces "a", which favours the candidate offered last.
TEST(DrawingHitPolicy, TheClosestCandidateWinsAndTheLaterOnEqualDistance) {
  DrawingProximityBest best;
  best = drawing_proximity_selection(best, "a", 3.0);
  best = drawing_proximity_selection(best, "b", 3.0);
  EXPECT_EQ(best.best_id, "b");
  best = drawing_proximity_selection(best, "c", 3.5);
  // nullopt means the candidate was not hit, and the best so far passes through unchanged.
  best = drawing_proximity_selection(best, "d", std::nullopt);
  EXPECT_EQ(best.best_id, "b");
  // A box holding the point beats a line at a positive distance.
  best = drawing_proximity_selection(best, " box ", 0.0);
  best = drawing_proximity_selection(best, "line", 0.5);
  EXPECT_EQ(best.best_id, "box");
  EXPECT_EQ(best.best_distance, 0.0);
  // A blank id is not passed over: after it, at the tied distance 0.0, best_id is empty instead of
  // "box".
  best = drawing_proximity_selection(best, "  ", 0.0);
  EXPECT_EQ(best.best_id, "");
}

TEST(DrawingFocusPolicy, SceneRectRouteItemsAndAnchorRoutes) {
  const Json fib{{"type", "fib"}};
  EXPECT_EQ(drawing_scene_rect_route("fib", fib).fast_rect, "fib");
  EXPECT_EQ(drawing_scene_rect_route(" RR ", Json{{"type", "rr"}}).fast_rect, "rr");
  // The type name alone does not earn a fast rectangle; without a shape to measure, the route
  // stays empty.
  EXPECT_EQ(drawing_scene_rect_route("rr", Json()).fast_rect, "");
  EXPECT_EQ(drawing_scene_rect_route("box", Json{{"type", "box"}}).fast_rect, "");

  QGraphicsRectItem a, b, arrow;
  DrawingItemRecord record;
  // The null entry is dropped and the second &a collapses into the first, keeping first-seen
  // order. The arrow child follows the listed items.
  record.items = {&a, nullptr, &b, &a};
  record.arrow_child = &arrow;
  EXPECT_EQ(drawing_scene_rect_items(&record), (std::vector<QGraphicsItem*>{&a, &b, &arrow}));
  // The arrow is now reachable both through the list and as the child, and must still appear once.
  record.items.push_back(&arrow);
  EXPECT_EQ(drawing_scene_rect_items(&record), (std::vector<QGraphicsItem*>{&a, &b, &arrow}));
  EXPECT_TRUE(drawing_scene_rect_items(nullptr).empty());

  // An empty time or price means that the route supplies no such coordinate, and the comparison
  // checks that too.
  struct Case {
    Json shape;
    const char* kind;
    std::optional<double> time, price;
    const char* fallback;
  };
  // A vertical line fixes a time alone and a horizontal line a price alone. Two-ended shapes
  // anchor at their first end and strokes at their first point, here (3, 4). A path whose points
  // hold a single number falls back, and so does the bare string "trend", although
  // drawing_proximity_route accepts a bare string as a type.
  const Case cases[] = {
      {Json{{"type", "vline"}, {"t", 100}}, "vline_center", 100.0, std::nullopt, "center"},
      {Json{{"type", "hline"}, {"p", 1.5}}, "hline_left", std::nullopt, 1.5, "top_left"},
      {Json{{"type", "text"}, {"t", 7}, {"p", 2}}, "plot_point", 7.0, 2.0, "top_left"},
      {Json{{"type", "Trend"}, {"t1", 5}, {"p1", 1}, {"t2", 9}, {"p2", 2}}, "plot_point", 5.0, 1.0,
       "top_left"},
      {Json{{"type", "pen"}, {"points", {{3, 4}, {5, 6}}}}, "plot_point", 3.0, 4.0, "top_left"},
      {Json{{"type", "path"}, {"points", {{3}}}}, "fallback", std::nullopt, std::nullopt, "top_left"},
      {Json{{"type", "spiral"}, {"t1", 1}}, "fallback", std::nullopt, std::nullopt, "top_left"},
      {Json("trend"), "fallback", std::nullopt, std::nullopt, "top_left"},
  };
  for (const Case& c : cases) {
    const DrawingFocusAnchorRoute route = drawing_focus_anchor_route(c.shape);
    EXPECT_EQ(route.kind, c.kind) << c.shape.dump();
    EXPECT_EQ(route.time, c.time) << c.shape.dump();
    EXPECT_EQ(route.price, c.price) << c.shape.dump();
    EXPECT_EQ(route.fallback, c.fallback) << c.shape.dump();
  }
}

// Several rows meet more than one reason for hiding, which pins the precedence: auto_rr wins over
// an active draft, and the draft wins over the shape being moved.
TEST(DrawingFocusPanelPolicy, VisibilityReasonsInOrder) {
  const Json shape{{"id", "a"}, {"type", "trend"}};
  const Json pending{{"id", "a"}, {"type", "hline"}, {"style", {{"tag", " Trade_Pending_Order "}}}};
  const Json not_mapping = Json::array();
  // The shape is a pointer so that a row can pass none at all, which must give the same reason as
  // a shape that is not a mapping.
  struct Case {
    const Json* shape;
    const char* moving;
    bool item, draft, auto_rr;
    const char* reason;
  };
  const Case cases[] = {
      {nullptr, "", true, false, false, "missing_shape"},
      {&not_mapping, "", true, false, false, "missing_shape"},
      {&shape, "", true, true, true, "auto_rr"},
      {&shape, "a", true, true, false, "draft_active"},
      {&shape, " a ", true, false, false, "moving"},
      {&shape, "", false, false, false, "missing_item"},
      {&pending, "", true, false, false, "pending_order"},
      {&shape, "b", true, false, false, ""},
  };
  for (const Case& c : cases) {
    const FocusPanelVisibilityPlan plan =
        drawing_focus_panel_visibility_plan({c.shape, "a", c.moving, c.item, c.draft, c.auto_rr});
    EXPECT_EQ(plan.reason, c.reason);
    // The panel is visible exactly when no reason is given, as in the last row, where the shape
    // being moved is a different one, "b".
    EXPECT_EQ(plan.visible, std::string(c.reason).empty()) << c.reason;
  }
}

TEST(DrawingFocusPanelPolicy, SignatureFollowsWhatThePanelShows) {
  const Json shape{{"type", "trend"}, {"style", {{"a", 1}, {"b", "é"}}}};
  // The same style with its keys in the other order must give an equal signature.
  const Json reordered{{"type", "trend"}, {"style", {{"b", "é"}, {"a", 1}}}};
  const Json templates = Json::array({Json{{"id", 3}, {"name", "Mine"}, {"deletable", true}}, Json(7)});
  const auto base =
      drawing_focus_panel_signature("x", "trend", shape, Json{{"line_width", true}}, templates, 3);
  EXPECT_EQ(base,
            drawing_focus_panel_signature("x", "trend", reordered, Json{{"line_width", true}}, templates, 3));
  // Element 5 of the tuple holds the template keys, so reordering the tuple breaks this check. The
  // bare 7 among the templates is not a mapping and leaves no key.
  EXPECT_EQ(std::get<5>(base), (std::vector<FocusPanelTemplateKey>{{3, "Mine", true}}));
  Json locked = shape;
  locked["locked"] = true;
  // From here one input differs from the base at a time: the locked flag, then the last argument,
  // then the value of line_width. Each must change the signature by itself.
  EXPECT_NE(base,
            drawing_focus_panel_signature("x", "trend", locked, Json{{"line_width", true}}, templates, 3));
  EXPECT_NE(base,
            drawing_focus_panel_signature("x", "trend", shape, Json{{"line_width", true}}, templates, 0));
  EXPECT_NE(base,
            drawing_focus_panel_signature("x", "trend", shape, Json{{"line_width", false}}, templates, 3));
}

// Offsets are kept under one of two scopes. The marker_pen family shares a single entry whatever
// the shape id, while other drawings are looked up by their trimmed id.
TEST(DrawingFocusPanelPolicy, OffsetTargetsSavedOffsetsPruneAndDragPlans) {
  EXPECT_EQ(drawing_focus_panel_offset_target("p1", "marker_pen").scope, "family");
  EXPECT_EQ(drawing_focus_panel_offset_target(" t1 ", "").key, "t1");
  EXPECT_EQ(drawing_focus_panel_offset_target(" ", " ").scope, "");
  const FocusPanelOffsets by_shape{{"t1", QPointF(5, 6)}}, by_family{{"marker_pen", QPointF(-3, 2)}};
  EXPECT_EQ(drawing_focus_panel_saved_offset("m9", "marker_pen", by_shape, by_family), QPointF(-3, 2));
  EXPECT_EQ(drawing_focus_panel_saved_offset("t1", "", by_shape, by_family), QPointF(5, 6));
  // A drawing without a saved offset gives nullopt, which stays distinct from a saved offset of
  // zero.
  EXPECT_EQ(drawing_focus_panel_saved_offset("t2", "", by_shape, by_family), std::nullopt);
  EXPECT_EQ(drawing_focus_panel_saved_offset("", "", by_shape, by_family), std::nullopt);
  EXPECT_TRUE(drawing_focus_panel_family_offset_prune_keys(true).empty());
  EXPECT_EQ(drawing_focus_panel_family_offset_prune_keys(false), std::vector<std::string>{"marker_pen"});

  // The offset is the panel position minus the anchor, cut to whole pixels: 130.9 - 100 = 30.9
  // becomes 30, and 40 - 70.5 = -30.5 becomes -30.
  const FocusPanelDragOffsetPlan store =
      drawing_focus_panel_drag_offset_plan(" t1 ", QPointF(130.9, 40), QPointF(100, 70.5));
  EXPECT_EQ(store.action, "store");
  EXPECT_EQ(store.shape_id, "t1");
  EXPECT_EQ(store.offset, QPoint(30, -30));
  const FocusPanelDragOffsetPlan empty = drawing_focus_panel_drag_offset_plan("", QPointF(1, 1), QPointF());
  EXPECT_EQ(empty.action, "skip");
  EXPECT_EQ(empty.offset, std::nullopt);
  // Without an anchor there is nothing to measure from, so the plan skips but still carries the
  // shape id.
  const FocusPanelDragOffsetPlan no_anchor =
      drawing_focus_panel_drag_offset_plan("t1", QPointF(1, 1), std::nullopt);
  EXPECT_EQ(no_anchor.action, "skip");
  EXPECT_EQ(no_anchor.shape_id, "t1");
}

// With a margin of 8, a 200 by 40 panel in a 400 by 300 viewport may start at x from 8 to 400 -
// 200 - 8 = 192 and at y from 8 to 300 - 40 - 8 = 252.
TEST(DrawingFocusPanelPolicy, PositionPlans) {
  const QSize viewport(400, 300), panel(200, 40);
  const auto plan = [&](const char* kind, std::optional<QPointF> anchor, QSize size = QSize(200, 40)) {
    FocusPanelPositionRequest r;
    r.shape_kind = kind;
    r.anchor = anchor;
    r.panel_size = size;
    r.viewport_size = viewport;
    return r;
  };
  struct Case {
    const char* name;
    FocusPanelPositionRequest request;
    QPoint final;
  };
  // The text rectangle holds centre x, top and bottom, and replaces the anchor: x = 150 - 100 = 50
  // and y = 120 - 40 - 20 = 60. For the next request the place above would be 30 - 60 = -30, so
  // the panel goes below, at 48 + 20 = 68.
  FocusPanelPositionRequest text_above = plan("text", QPointF(200, 200));
  text_above.text_rect = FocusPanelTextRect{150, 120, 140};
  FocusPanelPositionRequest text_below = plan("text", QPointF(200, 30));
  text_below.text_rect = FocusPanelTextRect{150, 30, 48};
  // Above would be -20 - 50 = -70 and below 280 + 10 = 290, past the limit of 252, so y ends at
  // the top margin.
  FocusPanelPositionRequest box_neither = plan("box", QPointF(200, -20));
  box_neither.vertical_bounds = FocusPanelVerticalBounds{QPointF(250, -20), QPointF(250, 280)};
  FocusPanelPositionRequest box_bottom_only = plan("box", QPointF(200, 20));
  box_bottom_only.vertical_bounds = FocusPanelVerticalBounds{std::nullopt, QPointF(150, 100)};
  FocusPanelPositionRequest fib_above = plan(" FIB ", QPointF(10, 10));
  fib_above.vertical_bounds = FocusPanelVerticalBounds{QPointF(300, 150), QPointF(300, 250)};
  FocusPanelPositionRequest pushed = plan("trend", QPointF(200, 100));
  pushed.offset = QPointF(500, 0);
  pushed.offset_active = true;
  FocusPanelPositionRequest inactive = pushed;
  inactive.offset_active = false;
  // The largest x would be 210 - 200 - 8 = 2, less than the left margin; the margin wins, giving
  // 8.
  FocusPanelPositionRequest narrow = plan("trend", QPointF(300, 100));
  narrow.viewport_size = QSize(210, 300);
  // In the first row x is 200 - 100 = 100 and y is 100 - 40 - 10 = 50. The odd widths show the
  // rounding: 100 - 25.5 = 74.5 goes to 74, while 101 - 25.5 = 75.5 goes to 76.
  const Case cases[] = {
      {"centred above", plan("trend", QPointF(200, 100)), {100, 50}},
      {"held by the right margin", plan("trend", QPointF(300, 100)), {192, 50}},
      {"held by the top-left margins", plan("trend", QPointF(10, 20)), {8, 8}},
      {"odd width, half to even", plan("trend", QPointF(100, 100), QSize(51, 40)), {74, 50}},
      {"half to even upwards", plan("trend", QPointF(101, 100), QSize(51, 40)), {76, 50}},
      {"no anchor", plan("trend", std::nullopt), {8, 8}},
      {"text above its top", text_above, {50, 60}},
      {"text below its bottom", text_below, {50, 68}},
      {"box fits neither side", box_neither, {150, 8}},
      {"box with only a bottom", box_bottom_only, {50, 110}},
      {"fib above its top level", fib_above, {192, 100}},
      {"offset clamped", pushed, {192, 50}},
      {"inactive offset", inactive, {100, 50}},
      {"narrow viewport", narrow, {8, 50}},
  };
  for (const Case& c : cases) {
    const FocusPanelPositionPlan p = drawing_focus_panel_position_plan(c.request);
    EXPECT_EQ(p.final, c.final) << c.name;
  }
  const FocusPanelPositionPlan p = drawing_focus_panel_position_plan(pushed);
  // The plan's anchor is the place before the offset is added, while final is 100 + 500 clamped to
  // 192.
  EXPECT_EQ(p.anchor, QPoint(100, 50));
  EXPECT_EQ(p.max_x, 192);
  EXPECT_EQ(p.max_y, 252);
  EXPECT_EQ(p.anchor_gap, 10);
  EXPECT_EQ(drawing_focus_panel_position_plan(text_above).anchor_gap, 20);
  (void)panel;
}

TEST(DrawingFocusPanelPolicy, LockBadgeSitsOnTheAnchorAboveThePanelsAnchoredTop) {
  const QSize viewport(400, 300), badge(24, 24);
  // The panel was pushed by an offset; the badge keeps to the drawing.
  EXPECT_EQ(drawing_focus_lock_badge_position(QPointF(200, 100), QPointF(100, 50), viewport, badge),
            QPoint(188, 20));
  // Both axes are clamped: x stops at 400 - 24 - 8 = 368, and y, at 10 - 30 = -20, is raised to
  // the margin.
  EXPECT_EQ(drawing_focus_lock_badge_position(QPointF(399.7, 100), QPointF(100, 10), viewport, badge),
            QPoint(368, 8));
  EXPECT_EQ(drawing_focus_lock_badge_position(std::nullopt, std::nullopt, viewport, badge), QPoint(8, 8));
  // The viewport is smaller than the badge, so the upper limit is negative and the margin of 8
  // decides.
  EXPECT_EQ(drawing_focus_lock_badge_position(QPointF(5, 900), QPointF(5, 900), QSize(10, 10), badge),
            QPoint(8, 8));
}

}  // namespace drawing_hit_focus_policy_test
}  // namespace vantrel::charting
