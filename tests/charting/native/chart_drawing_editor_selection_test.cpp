/*
 * Drives a shown chart view through its drawing selection: which drawing a point finds, what a
 * press selects or drops, and where the properties panel and lock badge sit. The fixture pins the
 * plot window, so tests name points by bar and price and add pixel offsets to probe exact
 * distances. Shapes go in as JSON, input goes through the scene or straight to the editor, and
 * results are read from the editor, the probe and the widgets' geometry. Some layout work waits
 * for the event loop, so helpers pump events between a change and a check, and a resize must be
 * followed by settle().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/path_roi.h"
#include "charting/native/price_alert_item.h"
#include "core/clock.h"
#include "core/json.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "support/scene_mouse.h"

namespace vantrel::charting {
namespace drawing_selection_test_cpp {

// An open position overlay the view should treat as a trade position.
class StandInPositions final : public ChartTradeOverlays {
 public:
  // Plain pointers, listed but not owned here: the test that fills this adds each item to the
  // graphics scene, which then owns it.
  std::vector<QGraphicsItem*> items;
  std::vector<QGraphicsItem*> trade_position_hit_items() const override { return items; }
};

}  // namespace drawing_selection_test_cpp

namespace dst = drawing_selection_test_cpp;

// A shown view with a fixed window of 120 hourly bars (plot x of bar i is i)
// over prices 1.08 to 1.14, reached through the view's selection family.
class DrawingSelectionTest : public ::testing::Test {
 protected:
  // A multiple of 3600, so every at(i) falls on a whole hour, in step with the H1 bars.
  static constexpr qint64 kStart = 1'700'002'800;

  void SetUp() override { make_view(900, 560); }

  // A failed ASSERT here returns from this method alone, but since SetUp calls it, gtest then
  // skips the test body, so no test runs on a half-built view.
  void make_view(int width, int height) {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(width, height);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    view_->set_context("EURUSD", "H1");
    view_->set_price_precision(5, 0.00001);
    // The identical candles span just 1.098 to 1.102. The 1.08 to 1.14 window that the tests count
    // on therefore comes from settle(), not from the data.
    Json bars = Json::array();
    for (int i = 0; i < 120; ++i)
      bars.push_back({{"time", at(i)}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", 1.101}});
    view_->set_candles(charting::parse_candle_payloads(bars));
    view_->viewport().set_manual_y_zoom_locked(true);
    settle();
  }
  void set_tool_mode(const QString& mode) { view_->set_tool_mode(mode); }
  // The window is fixed again after the view's own deferred layout steps.
  void settle() {
    // Runs what is already queued first, so that a pending layout step cannot replace the range
    // set on the next line.
    QApplication::processEvents();
    view_->scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 119.0}, {1.08, 1.14}}});
    // Flushes the refresh pass at once, then pumps events again, so that positions read afterwards
    // belong to the new range.
    view_->viewport().refresh_pass().flush();
    QApplication::processEvents();
  }

  // Bar number to epoch seconds, the time unit of candles and shapes: at(10) is 1'700'002'800 +
  // 36'000 = 1'700'038'800.
  static qint64 at(int bar) { return kStart + bar * 3600; }
  NativeChartView& view() { return *view_; }
  // Replaces the whole set of drawings, so a test may call it again with the same id and a changed
  // style. It leaves no undo step behind, which lets a later check expect a depth of exactly 1.
  void set_shapes(Json shapes) {
    view_->drawing_editor().set_drawings_state(
        Json{{"v", 2}, {"engine", "native"}, {"shapes", std::move(shapes)}});
    QApplication::processEvents();
  }
  // The mapped position is dereferenced without a check, so pass only points that the scene can
  // map. Scene y grows downwards: a higher price gives a smaller y, and adding a positive y offset
  // moves a probe to lower prices.
  QPointF scene(double plot_x, double price) const {
    return *view_->scene().scene_pos_for_plot_point(plot_x, price);
  }
  // An empty string means that no drawing is within reach.
  std::string by_proximity(QPointF p) const { return ChartDrawingEditorProbe::id_by_proximity(*view_, p); }
  std::string selected() const { return view_->drawing_editor().selected_drawing_id(); }
  // Selects without any mouse input, then pumps events so that deferred placement is done before a
  // test reads panel or badge geometry.
  void select(const std::string& id) {
    ChartDrawingEditorProbe::focus_for_direct_interaction(*view_, id);
    QApplication::processEvents();
  }
  void clear() { view_->drawing_editor().clear_selected_drawing(true); }
  test::SceneMouse mouse() const { return test::SceneMouse(view_->scene().plot()->scene()); }
  // Hands a finished click straight to the editor's selection handler, bypassing scene delivery.
  // Use mouse() instead where the press itself, or the item under it, has to take part.
  void click(QPointF p) {
    plot::MouseClickEvent event(Qt::LeftButton, Qt::LeftButton, {}, {p, p}, false);
    view_->drawing_editor().handle_drawing_selection_click(event);
  }
  QRectF scene_rect(const std::string& id) const { return ChartDrawingEditorProbe::scene_rect(*view_, id); }
  std::size_t undo_depth() const { return view_->drawing_editor().drawing_history().undo_depth(); }
  std::string id_at(QPointF p) const { return ChartDrawingEditorProbe::id_at(*view_, p); }
  void render() { view_->drawing_editor().render_drawings(); }
  // Leaves the event loop alone, unlike select(). A re-anchor that the refresh defers is thus
  // still pending on return, which the last test relies on.
  void refresh(bool with_state = true) { view_->drawing_editor().refresh_drawing_focus_ui(with_state); }
  void set_moving(const std::string& id) { ChartDrawingEditorProbe::set_moving(*view_, id); }
  std::optional<FocusPanelSignature> signature() const {
    return ChartDrawingEditorProbe::focus_panel_signature(*view_);
  }
  bool layout_refresh_pending() const {
    return ChartDrawingEditorProbe::focus_layout_refresh_pending(*view_);
  }
  DrawingPropertiesPanel& panel() const { return *view_->drawing_editor().ensure_drawing_properties_panel(); }
  QLabel& badge() const { return *ChartDrawingEditorProbe::lock_badge(*view_); }
  // toPoint() rounds to whole pixels, which allows an exact comparison with the integer position
  // of the panel.
  QPoint panel_anchor() const { return ChartDrawingEditorProbe::panel_anchor(*view_).toPoint(); }
  // The selected drawing's anchor in viewport pixels.
  QPoint anchor_px(const std::string& id) const {
    // Both results are dereferenced unchecked: the id must name a drawing that has an anchor, at a
    // place that maps into the viewport.
    const auto scene = ChartDrawingEditorProbe::focus_anchor(*view_, id);
    return *view_->scene().panel_local_pos_for_scene_point(*scene);
  }
  // The way back from viewport pixels to the scene, used to aim scene presses at the panel and the
  // badge, whose geometry is in widget pixels.
  QPointF scene_of_viewport(QPoint p) const { return view_->scene().plot()->mapToScene(p); }
  QRect viewport_rect_of(const std::string& id) const {
    const QRectF r = ChartDrawingEditorProbe::scene_rect(*view_, id);
    // QRect built from two corners includes both, so bottom() gives back exactly the mapped y of
    // the lower corner, with no 1 px correction.
    return QRect(*view_->scene().panel_local_pos_for_scene_point(r.topLeft()),
                 *view_->scene().panel_local_pos_for_scene_point(r.bottomRight()));
  }
  // Emits the signal of a finished drag in place of real mouse moves. The argument is the panel's
  // absolute top-left corner, not an offset; tests refresh or reselect before they read where the
  // panel ended up.
  void drag_panel_to(QPoint top_left) { Q_EMIT panel().position_changed(top_left.x(), top_left.y()); }
  void save_screenshot(const QString& name) {
    QApplication::processEvents();
    const QString dir = QString(VANTREL_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    // The three-argument arg() fills all places in one pass, so a percent sign in the directory
    // cannot be taken for a placeholder. The trend image in the dark theme becomes
    // drawing_focus_trend_dark.png.
    EXPECT_TRUE(view_->grab().toImage().save(
        QString("%1/drawing_focus_%2_%3.png").arg(dir, name, view_->look().theme())));
  }
  // Each theme in turn, the same checks in both.
  template <class Body>
  void in_both_themes(Body body) {
    // Both passes share one view, so selection, size and panel offsets left by the dark pass are
    // still there in the light one. A body that changes them must set them up again or put them
    // back.
    for (const char* theme : {"dark", "light"}) {
      view_->set_theme(theme);
      QApplication::processEvents();
      body(theme);
    }
  }

  // Declared before view_, which holds its address: members are destroyed in reverse order, so the
  // clock outlives the view.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

// Flat shapes make the vertical offset equal to the distance. The fib has p1 equal to p2, so its
// levels and guide share one line and the 7 px margin can be measured from it.
TEST_F(DrawingSelectionTest, ProximityCountsUpToEachTypesMarginAndPrefersTheLaterDrawing) {
  set_shapes(Json::array({
      {{"id", "h"}, {"type", "hline"}, {"p", 1.09}},
      {{"id", "h-later"}, {"type", "hline"}, {"p", 1.09}},
      {{"id", "fib"}, {"type", "fib"}, {"t1", at(10)}, {"p1", 1.13}, {"t2", at(40)}, {"p2", 1.13}},
      {{"id", "trend"}, {"type", "trend"}, {"t1", at(60)}, {"p1", 1.13}, {"t2", at(90)}, {"p2", 1.13}},
      {{"id", "ray"}, {"type", "ray"}, {"t1", at(60)}, {"p1", 1.11}, {"t2", at(70)}, {"p2", 1.11}},
      {{"id", "box"}, {"type", "box"}, {"t1", at(10)}, {"p1", 1.10}, {"t2", at(30)}, {"p2", 1.12}},
      {{"id", "line"}, {"type", "trend"}, {"t1", at(10)}, {"p1", 1.111}, {"t2", at(30)}, {"p2", 1.111}},
  }));
  // Equal distance: the later drawing.
  const double hy = *view().scene().scene_y_for_price(1.09);
  EXPECT_EQ(by_proximity(QPointF(scene(50, 1.09).x(), hy + 5.0)), "h-later");
  EXPECT_EQ(by_proximity(QPointF(scene(50, 1.09).x(), hy + 5.001)), "");
  // Exactly at the margin counts, 0.001 px more does not: 5 px for a trend, 7 for a fib.
  const QPointF trend = scene(75, 1.13), fib = scene(25, 1.13);
  // Guards the arithmetic: if adding 5.0 to this y and taking it off again lost a bit, the check
  // at the margin would be decided by rounding and not by the hit rule.
  ASSERT_EQ((trend.y() + 5.0) - trend.y(), 5.0);
  EXPECT_EQ(by_proximity(trend + QPointF(0, 5.0)), "trend");
  EXPECT_EQ(by_proximity(trend + QPointF(0, 5.001)), "");
  EXPECT_EQ(by_proximity(fib + QPointF(0, 7.0)), "fib");
  EXPECT_EQ(by_proximity(fib + QPointF(0, -7.001)), "");
  // A ray reaches right only; left of its start the start point counts.
  EXPECT_EQ(by_proximity(scene(110, 1.11) + QPointF(0, 4)), "ray");
  // Left and below the start, (-4, 3) is sqrt(16 + 9) = 5 px away and counts, while (-5, 3) is
  // about 5.83 px and does not. The larger axis offset alone, 5 px, would have let the second one
  // in.
  EXPECT_EQ(by_proximity(scene(60, 1.11) + QPointF(-4, 3)), "ray");
  EXPECT_EQ(by_proximity(scene(60, 1.11) + QPointF(-5, 3)), "");
  // A box holding the point beats a line at a positive distance, even a later one.
  EXPECT_EQ(by_proximity(scene(20, 1.111) + QPointF(0, 1)), "box");
  // Beyond the box's corner the axis distance counts.
  EXPECT_EQ(by_proximity(scene(30, 1.10) + QPointF(4, 4)), "box");
  // Over the price scale, nothing.
  const QRectF axis = view().scene().right_axis_scene_rect();
  // The y is exactly that of both horizontal lines, at distance 0, so it is the position over the
  // scale that rules them out.
  EXPECT_EQ(by_proximity(QPointF(axis.center().x(), hy)), "");
}

// A level l lies at p2 + l x (p1 - p2), so here 0 is at 1.09, 0.5 at 1.105 and 1 at 1.12.
TEST_F(DrawingSelectionTest, AFibWithItsGuideHiddenIsFoundNearItsFirstVisibleLevelOnly) {
  // Level 0 at p2, level 1 at p1; the guide runs from (10, 1.12) to (40, 1.09).
  const Json hidden{{"id", "fib"},
                    {"type", "fib"},
                    {"t1", at(10)},
                    {"p1", 1.12},
                    {"t2", at(40)},
                    {"p2", 1.09},
                    {"style", {{"fibGuideVisible", false}}}};
  set_shapes(Json::array({hidden}));
  // Bar (10 + 40) / 2 and price (1.12 + 1.09) / 2: the middle of the guide, which is also on level
  // 0.5. One point thus tests both the hidden and the shown guide.
  const QPointF guide_middle = scene(25, 1.105);
  const double level0 = scene(25, 1.09).y();
  EXPECT_EQ(by_proximity(QPointF(guide_middle.x(), level0 + 6)), "fib");
  EXPECT_EQ(by_proximity(guide_middle), "") << "level 0.5 passes here, but only the first level counts";
  EXPECT_EQ(by_proximity(scene(25, 1.12) + QPointF(0, 1)), "");
  Json shown = hidden;
  shown["style"]["fibGuideVisible"] = true;
  set_shapes(Json::array({shown}));
  EXPECT_EQ(by_proximity(guide_middle), "fib");
  // The probe that was found 6 px from level 0 now finds nothing: with the guide shown, distance
  // is measured to the guide and the level no longer counts.
  EXPECT_EQ(by_proximity(QPointF(guide_middle.x(), level0 + 6)), "");
}

TEST_F(DrawingSelectionTest, FibAndRiskRewardRectanglesCoverTheirLevelsAndLabels) {
  set_shapes(Json::array({
      {{"id", "fib"}, {"type", "fib"}, {"t1", at(20)}, {"p1", 1.12}, {"t2", at(40)}, {"p2", 1.10}},
      {{"id", "quiet"},
       {"type", "fib"},
       {"t1", at(20)},
       {"p1", 1.12},
       {"t2", at(40)},
       {"p2", 1.10},
       {"style", {{"fibShowText", false}}}},
      {{"id", "rr"}, {"type", "rr"}, {"t1", at(60)}, {"p1", 1.10}, {"t2", at(80)}, {"p2", 1.095}},
      {{"id", "edge"}, {"type", "fib"}, {"t1", at(100)}, {"p1", 1.12}, {"t2", at(119)}, {"p2", 1.10}},
  }));
  // Labels of size 10 widen a fib by 16 + 4 x 10 to the right, 8 without
  // them; 4 px to the left and 6 + 0.75 x 10 above and below.
  const QRectF fib = scene_rect("fib");
  // With the text size of 10 the margins come to 4 px left, 16 + 40 = 56 px right and 6 + 7.5 =
  // 13.5 px above and below.
  EXPECT_NEAR(fib.left(), scene(20, 1.12).x() - 4.0, 1e-6);
  EXPECT_NEAR(fib.right(), scene(40, 1.12).x() + 56.0, 1e-6);
  EXPECT_NEAR(fib.top(), scene(20, 1.12).y() - 13.5, 1e-6);
  EXPECT_NEAR(fib.bottom(), scene(20, 1.10).y() + 13.5, 1e-6);
  EXPECT_NEAR(scene_rect("quiet").right(), scene(40, 1.12).x() + 8.0, 1e-6);
  // Risk-reward: its levels (stop, entry, three targets) and 16 + 3.5 x 10.
  const QRectF rr = scene_rect("rr");
  EXPECT_NEAR(rr.right(), scene(80, 1.10).x() + 51.0, 1e-6);
  // The risk is 1.10 - 1.095 = 0.005 and the third target lies three risks above the entry, at
  // 1.10 + 0.015 = 1.115. That makes it the top level, with the stop at the bottom.
  EXPECT_NEAR(rr.top(), scene(60, 1.115).y() - 13.5, 1e-6);
  EXPECT_NEAR(rr.bottom(), scene(60, 1.095).y() + 13.5, 1e-6);
  // Held inside the data area.
  EXPECT_NEAR(scene_rect("edge").right(), view().scene().plot_data_scene_rect().right(), 1e-6);
  // An id that no drawing has gives an empty rectangle.
  EXPECT_TRUE(scene_rect("missing").isEmpty());
}

TEST_F(DrawingSelectionTest, TextPathPenAndMarkerAreNeverFoundByProximity) {
  set_shapes(Json::array({
      {{"id", "text"}, {"type", "text"}, {"t", at(20)}, {"p", 1.11}, {"style", {{"text", "Note"}}}},
      {{"id", "path"}, {"type", "path"}, {"points", {{at(40), 1.11}, {at(50), 1.12}}}},
      {{"id", "pen"}, {"type", "pen"}, {"points", {{at(60), 1.11}, {at(70), 1.12}}}},
      {{"id", "marker"}, {"type", "marker"}, {"points", {{at(80), 1.11}, {at(90), 1.12}}}},
      {{"id", "odd"}, {"type", "spiral"}, {"t1", at(100)}, {"p1", 1.11}},
  }));
  // Five shapes go in but four items come out: the unknown type gets no item.
  ASSERT_EQ(view().drawing_editor().drawing_item_count(), 4u);
  // Each probe is exactly on a point of one shape, so a miss cannot be due to distance.
  for (double x : {20.0, 40.0, 60.0, 80.0, 100.0}) EXPECT_EQ(by_proximity(scene(x, 1.11)), "") << x;
  // Their own items still select them.
  EXPECT_EQ(id_at(scene(45, 1.115)), "path");
}

TEST_F(DrawingSelectionTest, PressesSelectAndDeselectByToolModeAndFocusUi) {
  set_shapes(Json::array({
      {{"id", "trend"}, {"type", "trend"}, {"t1", at(10)}, {"p1", 1.09}, {"t2", at(50)}, {"p2", 1.13}},
      {{"id", "box"}, {"type", "box"}, {"t1", at(70)}, {"p1", 1.09}, {"t2", at(90)}, {"p2", 1.10}},
  }));
  test::SceneMouse m = mouse();
  const QPointF empty = scene(100, 1.13);
  // A press on the trend's stroke selects it.
  m.click(scene(30, 1.11));
  EXPECT_EQ(selected(), "trend");
  ASSERT_TRUE(panel().isVisible());
  // A press on the panel keeps it, as does one on the lock badge.
  m.click(scene_of_viewport(panel().geometry().center()));
  EXPECT_EQ(selected(), "trend");
  // A reference into the editor's own state. Writing through it bypasses the editor, so render()
  // is needed before the lock shows up in the badge.
  Json& shape = *view().drawing_editor().shape_by_id("trend");
  shape["locked"] = true;
  render();
  ASSERT_TRUE(badge().isVisible());
  // Press and release are separate here so that the selection is checked while the button is still
  // down.
  m.press(scene_of_viewport(badge().geometry().center()));
  EXPECT_EQ(selected(), "trend");
  m.release(scene_of_viewport(badge().geometry().center()));
  // Empty space in pointer mode deselects and hides the focus UI.
  m.click(empty);
  EXPECT_EQ(selected(), "");
  EXPECT_FALSE(panel().isVisible());
  EXPECT_FALSE(badge().isVisible());
  // In a drawing tool mode any press deselects, even one on a drawing.
  select("box");
  ASSERT_EQ(selected(), "box");
  set_tool_mode("trend");
  m.press(scene(80, 1.095));
  EXPECT_EQ(selected(), "");
  m.release(scene(80, 1.095));
}

TEST_F(DrawingSelectionTest, AClickOnAnAlertOrATradePositionKeepsTheSelection) {
  auto positions = std::make_unique<dst::StandInPositions>();
  // normalized() keeps width and height positive whichever corner comes first, as a rectangle with
  // negative sides would not hit-test properly.
  auto* position = new QGraphicsRectItem(QRectF(scene(95, 1.125), scene(105, 1.12)).normalized());
  view().scene().plot()->scene()->addItem(position);
  positions->items = {position};
  view().set_trade_overlays(std::move(positions));
  view().price_alerts().set_alerts(Json::array({{{"id", 7}, {"price", 1.1}}}));
  set_shapes(Json::array(
      {{{"id", "box"}, {"type", "box"}, {"t1", at(10)}, {"p1", 1.09}, {"t2", at(30)}, {"p2", 1.10}}}));
  select("box");
  ASSERT_EQ(selected(), "box");
  PriceAlertOverlayItem* alert = view().price_alerts().item(7);
  ASSERT_NE(alert, nullptr);
  const QPointF on_alert = alert->sceneBoundingRect().center();
  // Makes sure that the probe really hits the alert; otherwise the kept selection below would say
  // nothing about alerts.
  ASSERT_TRUE(view().price_alerts().hits_alert(on_alert));
  click(on_alert);
  EXPECT_EQ(selected(), "box");
  click(position->sceneBoundingRect().center());
  EXPECT_EQ(selected(), "box");
  EXPECT_TRUE(view().scene_hits_movable_trade_position(position->sceneBoundingRect().center()));
  // The counter-check: the same kind of click on empty space does deselect, so the two before it
  // kept the selection because of what they hit.
  click(scene(60, 1.13));
  EXPECT_EQ(selected(), "");
}

TEST_F(DrawingSelectionTest, APressNearATrendButOutsideItsMarginSelectsNothing) {
  set_shapes(Json::array(
      {{{"id", "trend"}, {"type", "trend"}, {"t1", at(10)}, {"p1", 1.09}, {"t2", at(50)}, {"p2", 1.13}}}));
  const QPointF a = scene(10, 1.09), b = scene(50, 1.13);
  const QPointF mid = (a + b) / 2.0;
  const QPointF along = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
  // The unit vector along the line turned by 90 degrees, so a multiple of it is a true distance
  // from the sloping stroke in pixels: 6 is outside the 5 px margin, 4 inside.
  const QPointF normal(-along.y(), along.x());
  const QGraphicsItem* item = view().drawing_editor().drawing_item("trend")->item;
  // The point 6 px away is still within the item's bounding rectangle. The miss that follows is
  // therefore the margin's doing, not a press that failed to reach the item.
  ASSERT_TRUE(item->sceneBoundingRect().contains(mid + normal * 6.0));
  test::SceneMouse m = mouse();
  m.click(mid + normal * 6.0);
  EXPECT_EQ(selected(), "");
  EXPECT_FALSE(view().drawing_editor().scene_hits_movable_drawing(mid + normal * 6.0));
  EXPECT_TRUE(view().drawing_editor().scene_hits_movable_drawing(mid + normal * 4.0));
  m.click(mid + normal * 4.0);
  EXPECT_EQ(selected(), "trend");
  // A locked drawing leaves the drag to the chart.
  (*view().drawing_editor().shape_by_id("trend"))["locked"] = true;
  render();
  EXPECT_FALSE(view().drawing_editor().scene_hits_movable_drawing(mid + normal * 4.0));
}

TEST_F(DrawingSelectionTest, APathVertexMovedButNotReportedSurvivesDeselection) {
  set_shapes(Json::array(
      {{{"id", "path"}, {"type", "path"}, {"points", {{at(10), 1.10}, {at(20), 1.12}, {at(30), 1.10}}}}}));
  select("path");
  auto* roi =
      dynamic_cast<EditablePathROI*>(view().drawing_editor().drawing_item("path")->item->toGraphicsObject());
  ASSERT_NE(roi, nullptr);
  QSignalSpy emitted(view().chart_bridge(), &NativeChartBridge::drawings_changed);
  {
    // Blocks the item's signals so that the editor does not hear of the move from 1.12 to 1.13.
    // The scope ends before clear(), so signals work again when deselection reads the vertices
    // back.
    const QSignalBlocker quiet(roi);
    Json state = roi->saveState();
    state["points"][1] = Json::array({state["points"][1][0], state["points"][1][1].get<double>() + 0.01});
    roi->setState(state);
  }
  clear();
  EXPECT_EQ(selected(), "");
  const Json& points = (*view().drawing_editor().shape_by_id("path"))["points"];
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[1][1].get<double>(), 1.13, 1e-9);
  EXPECT_NEAR(points[1][0].get<double>(), double(at(20)), 1e-3);
  // The report arrives through the event loop and not within clear(), hence the wait of up to 2
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return emitted.count() > 0; }, 2000));
  // A path left as it was is not reported again.
  select("path");
  const int before = int(emitted.count());
  clear();
  QApplication::processEvents();
  EXPECT_EQ(emitted.count(), before);
}

TEST_F(DrawingSelectionTest, CtrlOnTheSelectedPathPutsOneVertexThereAndReportsIt) {
  set_shapes(Json::array(
      {{{"id", "path"}, {"type", "path"}, {"points", {{at(10), 1.10}, {at(30), 1.10}, {at(50), 1.12}}}},
       {{"id", "locked"},
        {"type", "path"},
        {"locked", true},
        {"points", {{at(60), 1.10}, {at(90), 1.10}}}}}));
  test::SceneMouse m = mouse();
  // The press selects the path, then puts the vertex in.
  m.click(scene(20, 1.10), Qt::LeftButton, Qt::ControlModifier);
  ASSERT_EQ(selected(), "path");
  const Json& points = (*view().drawing_editor().shape_by_id("path"))["points"];
  ASSERT_EQ(points.size(), 4u);
  // The new vertex takes index 1, between those at bars 10 and 30. Its time may be off by half a
  // bar, 1800 seconds, since it comes from a pixel position.
  EXPECT_NEAR(points[1][0].get<double>(), double(at(20)), 3600.0 * 0.5);
  EXPECT_EQ(undo_depth(), 1u);
  // A locked path keeps its vertices.
  m.click(scene(75, 1.10), Qt::LeftButton, Qt::ControlModifier);
  ASSERT_EQ(selected(), "locked");
  // The first click had to select the path as well; this one meets it already selected, so both
  // routes to inserting a vertex are covered.
  m.click(scene(75, 1.10), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ((*view().drawing_editor().shape_by_id("locked"))["points"].size(), 2u);
}

TEST_F(DrawingSelectionTest, ThePanelSitsAboveATrendAndBelowATextNearTheTop) {
  set_shapes(Json::array({
      {{"id", "trend"}, {"type", "trend"}, {"t1", at(40)}, {"p1", 1.10}, {"t2", at(80)}, {"p2", 1.12}},
      {{"id", "text"}, {"type", "text"}, {"t", at(20)}, {"p", 1.1375}, {"text", "Near the top"}},
  }));
  in_both_themes([&](const char* theme) {
    select("trend");
    const QPoint anchor = anchor_px("trend");
    // QRect::bottom() is y + height - 1, so 1 is added to get the edge: a panel at y 100 with
    // height 40 has bottom() 139 and ends at 140.
    EXPECT_EQ(panel().geometry().bottom() + 1, anchor.y() - DEFAULT_PANEL_GAP_PX) << theme;
    EXPECT_NEAR(panel().geometry().center().x(), anchor.x(), 1.0) << theme;
    save_screenshot("trend");
    select("text");
    const QRect text = viewport_rect_of("text");
    // Confirms that the panel has no room above the text. Without that the placement below it
    // would not be the case under test.
    ASSERT_LT(text.top() - panel().height() - TEXT_PANEL_GAP_PX, PANEL_MARGIN_PX) << theme;
    EXPECT_EQ(panel().y(), text.bottom() + TEXT_PANEL_GAP_PX) << theme;
    save_screenshot("text_top");
  });
}

TEST_F(DrawingSelectionTest, ALockedBoxShowsItsBadgeAboveThePanelsAnchoredTop) {
  set_shapes(Json::array({{{"id", "box"},
                           {"type", "box"},
                           {"t1", at(40)},
                           {"p1", 1.09},
                           {"t2", at(70)},
                           {"p2", 1.11},
                           {"locked", true}}}));
  in_both_themes([&](const char* theme) {
    select("box");
    ASSERT_TRUE(badge().isVisible()) << theme;
    EXPECT_EQ(badge().size(), QSize(24, 24));
    EXPECT_EQ(badge().geometry().bottom() + 1, panel_anchor().y() - LOCK_BADGE_LIFT_PX) << theme;
    EXPECT_EQ(panel().pos(), panel_anchor()) << theme;
    EXPECT_FALSE(badge().pixmap().isNull()) << theme;
    // Wrapped in std::string to compare the characters; two const char* would compare addresses.
    const bool light = std::string(theme) == "light";
    EXPECT_TRUE(badge().styleSheet().contains(light ? "rgba(255,255,255,238)" : "rgba(16,19,22,234)"))
        << theme;
    // Half of the 24 px side, which makes the badge round.
    EXPECT_TRUE(badge().styleSheet().contains("border-radius: 12px")) << theme;
    save_screenshot("locked_box");
    // The user moves the panel: the badge stays with the drawing's anchor.
    drag_panel_to(panel_anchor() + QPoint(60, 90));
    refresh();
    EXPECT_EQ(panel().pos(), panel_anchor() + QPoint(60, 90)) << theme;
    EXPECT_EQ(badge().geometry().bottom() + 1, panel_anchor().y() - LOCK_BADGE_LIFT_PX) << theme;
    EXPECT_NEAR(badge().geometry().center().x(), anchor_px("box").x(), 1.0) << theme;
    save_screenshot("locked_box_moved_panel");
    // Takes the offset back, as the next theme's pass expects the panel to start on its anchor.
    drag_panel_to(panel_anchor());
  });
}

TEST_F(DrawingSelectionTest, ACompactPanelTurnsNormalWhenTheChartWidens) {
  set_shapes(Json::array(
      {{{"id", "trend"}, {"type", "trend"}, {"t1", at(40)}, {"p1", 1.10}, {"t2", at(80)}, {"p2", 1.12}}}));
  in_both_themes([&](const char* theme) {
    // The light pass starts with the wide view that the dark pass left, so the size is set anew.
    view().resize(900, 560);
    settle();
    select("trend");
    // The size hint must be taken in normal mode, as the widths below are derived from it.
    panel().set_compact_mode(false);
    panel().adjustSize();
    const int normal_width = panel().sizeHint().width();
    // With a normal width of 500 this gives a view of 460, leaving at most 460 - 16 = 444 for the
    // panel. The floor of 200 could break that for a very small panel, so the ASSERT below checks
    // it.
    const int narrow = std::max(200, normal_width - 40);
    view().resize(narrow, 560);
    settle();
    refresh();
    ASSERT_LT(view().scene().plot()->viewport()->width() - 16, normal_width) << theme;
    EXPECT_TRUE(panel().is_compact_mode()) << theme;
    save_screenshot("compact");
    view().resize(normal_width + 200, 560);
    settle();
    // No refresh() this time: the view has to leave compact mode by itself after the resize.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel().is_compact_mode(); }, 2000)) << theme;
    EXPECT_GE(view().scene().plot()->viewport()->width() - 16, normal_width) << theme;
    save_screenshot("widened");
  });
}

TEST_F(DrawingSelectionTest, APenPanelsOffsetCarriesToMarkersAndATrendsStaysWithIt) {
  set_shapes(Json::array({
      {{"id", "pen"}, {"type", "pen"}, {"points", {{at(20), 1.10}, {at(25), 1.105}, {at(30), 1.10}}}},
      {{"id", "marker"}, {"type", "marker"}, {"points", {{at(60), 1.10}, {at(65), 1.105}, {at(70), 1.10}}}},
      {{"id", "trend"}, {"type", "trend"}, {"t1", at(40)}, {"p1", 1.095}, {"t2", at(80)}, {"p2", 1.115}},
      {{"id", "other"}, {"type", "trend"}, {"t1", at(85)}, {"p1", 1.095}, {"t2", at(110)}, {"p2", 1.105}},
  }));
  in_both_themes([&](const char* theme) {
    const QPoint shift(30, -20), trend_shift(-40, 25);
    select("pen");
    drag_panel_to(panel_anchor() + shift);
    select("marker");
    // The two drawings have different anchors, so what carries over is the offset from the anchor,
    // not the position on screen.
    EXPECT_EQ(panel().pos(), panel_anchor() + shift) << theme;
    save_screenshot("marker_with_pen_offset");
    select("trend");
    EXPECT_EQ(panel().pos(), panel_anchor()) << theme;
    drag_panel_to(panel_anchor() + trend_shift);
    select("other");
    // The second trend starts without an offset, so for trends it is kept per drawing and not per
    // type.
    EXPECT_EQ(panel().pos(), panel_anchor()) << theme;
    select("trend");
    EXPECT_EQ(panel().pos(), panel_anchor() + trend_shift) << theme;
    save_screenshot("trend_offset");
    // Put the offsets back for the next theme.
    drag_panel_to(panel_anchor());
    select("pen");
    drag_panel_to(panel_anchor());
  });
}

TEST_F(DrawingSelectionTest, NoPanelWhileMovingDraftingOrInFreehandMode) {
  set_shapes(Json::array(
      {{{"id", "trend"}, {"type", "trend"}, {"t1", at(40)}, {"p1", 1.10}, {"t2", at(80)}, {"p2", 1.12}}}));
  select("trend");
  ASSERT_TRUE(panel().isVisible());
  set_moving("trend");
  refresh();
  EXPECT_FALSE(panel().isVisible());
  set_moving("");
  refresh();
  // Visible again before the mode changes, so the hiding checked last is the tool mode's effect
  // and not a leftover of the move.
  EXPECT_TRUE(panel().isVisible());
  set_tool_mode("pen");
  refresh(false);
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(DrawingSelectionTest, AnUnchangedRefreshLeavesThePanelsWidgetsAlone) {
  set_shapes(Json::array(
      {{{"id", "trend"}, {"type", "trend"}, {"t1", at(40)}, {"p1", 1.10}, {"t2", at(80)}, {"p2", 1.12}}}));
  select("trend");
  const auto first = signature();
  ASSERT_TRUE(first.has_value());
  // A state the panel did not get from the view: only a changed signature overwrites it.
  panel().width_combo()->setCurrentIndex(panel().width_combo()->count() - 1);
  const int marked = panel().width_combo()->currentIndex();
  refresh();
  EXPECT_EQ(panel().width_combo()->currentIndex(), marked);
  (*view().drawing_editor().shape_by_id("trend"))["style"]["strokeColor"] = "#123456";
  refresh();
  EXPECT_NE(signature(), first);
  // The deferred re-anchor runs once however many refreshes ask for it.
  EXPECT_TRUE(layout_refresh_pending());
  QApplication::processEvents();
  EXPECT_FALSE(layout_refresh_pending());
}

}  // namespace vantrel::charting
