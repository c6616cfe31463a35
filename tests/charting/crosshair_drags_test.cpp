/*
 * Tests the crosshair badge plans, the chart's time-axis drag and pan, and how keys and window
 * changes reach the chart. The badge tests feed tables of inputs to two planning functions: the
 * first decides whether the badges are worth measuring, the second places them. The remaining
 * tests run on a fixture that shows a chart view for each test, read the visible ranges before and
 * after a gesture, and compare the change with the expected ratio. A time-axis drag goes through
 * begin, update and finish in that order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "charting/native/crosshair_badge_policy.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "support/shown_chart_view.h"

namespace vantrel::charting {
namespace crosshair_drags_test_cpp {

// Drawing tools that count what the chart asks of them.
class CountingTools final : public ChartDrawingTools {
 public:
  int transitions = 0;
  void reset_for_window_transition() override { ++transitions; }
};

}  // namespace crosshair_drags_test_cpp

namespace cdt = crosshair_drags_test_cpp;

class CrosshairDragsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = test_support::make_shown_chart_view(clock_);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use view_ without
    // a null check.
    ASSERT_NE(view_, nullptr);
  }
  void flush() { view_->viewport().refresh_pass().flush(); }
  // A drag of the price scale unlocks vertical panning.
  void unlock_vertical_pan() {
    // The press lands 4 px inside the axis's right edge at mid height. Starting and finishing with
    // no move in between is already enough to unlock. The helper returns void because the ASSERT
    // macros need it.
    const QRectF axis = view_->scene().right_axis_scene_rect();
    ASSERT_TRUE(view_->start_price_scale_drag(QPointF(axis.right() - 4, axis.center().y())));
    view_->finish_price_scale_drag();
    ASSERT_TRUE(view_->vertical_pan_unlocked());
  }
  void set_mode(const QString& mode) { view_->set_tool_mode(mode); }
  // Sent to the view as its window would: true when the chart took the key.
  bool key_press(QKeyEvent* e) {
    // sendEvent delivers synchronously, so the accepted flag is final when it returns.
    QApplication::sendEvent(view_.get(), e);
    return e->isAccepted();
  }
  std::pair<double, double> x_range() const {
    // viewRange holds the x range at index 0 and the y range at index 1, each as low then high.
    const auto r = view_->scene().plot()->viewBox()->viewRange();
    return {r[0][0], r[0][1]};
  }
  std::pair<double, double> y_range() const {
    const auto r = view_->scene().plot()->viewBox()->viewRange();
    return {r[1][0], r[1][1]};
  }

  // Declared before view_, so it is built first and destroyed after the view that was given it.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

namespace crosshair_drags_test {

TEST(CrosshairBadges, MeasurePlanReasons) {
  const QRectF r(0, 0, 100, 20);
  const QPointF p(10, 10);
  struct Case {
    bool visible;
    std::optional<QPointF> pos;
    std::optional<QRectF> bottom, right;
    QString time, price, action, reason;
  };
  // Each "hide" row spoils one input of the good last row, which pins the reason to that input. A
  // rect of zero width counts as missing, just like an absent one.
  const Case cases[] = {
      {false, p, r, r, "t", "p", "hide", "not_visible"},
      {true, std::nullopt, r, r, "t", "p", "hide", "missing_position"},
      {true, p, QRectF(0, 0, 0, 20), r, "t", "p", "hide", "missing_rect"},
      {true, p, r, std::nullopt, "t", "p", "hide", "missing_rect"},
      {true, p, r, r, "", "p", "hide", "missing_text"},
      {true, p, r, r, "t", "", "hide", "missing_text"},
      {true, p, r, r, "t", "p", "measure", ""},
  };
  for (const Case& c : cases) {
    const auto plan = crosshair_badge_measure_plan(c.visible, c.pos, c.bottom, c.right, r, c.time, c.price);
    EXPECT_EQ(plan.action, c.action) << c.reason.toStdString();
    EXPECT_EQ(plan.reason, c.reason);
  }
}

TEST(CrosshairBadges, LayoutKeepsBadgesInsideTheirAxes) {
  const QRectF bottom(0, 500, 900, 40), right(900, 0, 80, 500), data(0, 0, 900, 500);
  struct Case {
    const char* name;
    QPointF pos;
    QRectF bottom;
    QSizeF time, price;
    QRect time_geometry, price_geometry;
  };
  // The time badge is centred on the crosshair and clamped to the bottom axis: 450 - 50 gives 400,
  // 10 - 50 is raised to 0, and 895 - 50 is lowered to 900 - 100 = 800. When the axis is narrower
  // or lower than the badge, its left or top edge wins. Price badges fill the 80 px axis unless
  // the text is wider (96.4 becomes 96). Tiny text still gets 44 by 18, so x is 450 - 22 = 428.
  const Case cases[] = {
      {"middle", {450, 250}, bottom, {100, 20}, {60, 20}, {400, 510, 100, 20}, {900, 240, 80, 20}},
      {"left edge", {10, 250}, bottom, {100, 20}, {60, 20}, {0, 510, 100, 20}, {900, 240, 80, 20}},
      {"right edge", {895, 250}, bottom, {100, 20}, {60, 20}, {800, 510, 100, 20}, {900, 240, 80, 20}},
      {"narrow axis",
       {30, 250},
       QRectF(0, 500, 60, 40),
       {100, 20},
       {60, 20},
       {0, 510, 100, 20},
       {900, 240, 80, 20}},
      {"top", {450, 2}, bottom, {100, 20}, {60, 20}, {400, 510, 100, 20}, {900, 0, 80, 20}},
      {"bottom", {450, 499}, bottom, {100, 20}, {60, 20}, {400, 510, 100, 20}, {900, 480, 80, 20}},
      {"wide text", {450, 250}, bottom, {100, 20}, {96.4, 20}, {400, 510, 100, 20}, {900, 240, 96, 20}},
      {"small sizes", {450, 250}, bottom, {10, 5}, {10, 5}, {428, 511, 44, 18}, {900, 241, 80, 18}},
      {"tall badge",
       {450, 250},
       QRectF(0, 500, 900, 10),
       {100, 20},
       {60, 20},
       {400, 500, 100, 20},
       {900, 240, 80, 20}},
  };
  for (const Case& c : cases) {
    const auto plan = crosshair_badge_layout_plan(c.pos, c.bottom, right, data, c.time, c.price);
    EXPECT_EQ(plan.action, "show");
    EXPECT_EQ(plan.time_geometry, c.time_geometry) << c.name;
    EXPECT_EQ(plan.price_geometry, c.price_geometry) << c.name;
  }
}

TEST_F(CrosshairDragsTest, TimeAxisDragZoomsAboutTheCentreWithoutRefittingPrices) {
  // Settles any waiting refresh first, so the ranges read next are a steady baseline.
  flush();
  const auto [l0, r0] = x_range();
  const auto y0 = y_range();
  const QRectF axis = view_->scene().bottom_axis_scene_rect();
  const QPointF start(axis.center().x() - 200, axis.center().y());
  ASSERT_TRUE(view_->can_start_bottom_time_axis_drag(start));
  ASSERT_TRUE(view_->begin_bottom_time_axis_drag(start));
  EXPECT_TRUE(view_->has_active_chart_interaction());
  ASSERT_TRUE(view_->update_bottom_time_axis_drag(start + QPointF(100, 0)));
  flush();
  const double vp_w = view_->scene().plot()->viewport()->width();
  // The drag is scaled by the widest of these, and never by less than 80 px, so a very small chart
  // does not zoom wildly.
  const double width = std::max({80.0, axis.width(), view_->scene().plot_data_scene_rect().width(), vp_w});
  const auto [l1, r1] = x_range();
  // Dragging right narrows the range. With a width of 1100, 100 px gives 1 - 100 / 1100 * 2.2 =
  // 0.8 of the old span. The press was 200 px left of the middle, yet the centre of the range
  // stays put.
  EXPECT_NEAR(r1 - l1, (r0 - l0) * (1.0 - 100.0 / width * 2.2), 1e-6);
  EXPECT_NEAR((l1 + r1) / 2, (l0 + r0) / 2, 1e-6);
  EXPECT_EQ(y_range(), y0);
  view_->finish_bottom_time_axis_drag(start + QPointF(100, 0));
  EXPECT_FALSE(view_->time_axis_drag_active());
  EXPECT_FALSE(view_->has_active_chart_interaction());

  // On the data area, or under a drawing tool, no time-axis drag starts.
  EXPECT_FALSE(view_->can_start_bottom_time_axis_drag(view_->scene().plot_data_scene_rect().center()));
  set_mode("trend");
  EXPECT_FALSE(view_->can_start_bottom_time_axis_drag(start));
}

TEST_F(CrosshairDragsTest, PanMovesPricesOnlyWithVerticalPanOn) {
  flush();
  const auto [l0, r0] = x_range();
  const auto y0 = y_range();
  const double w = view_->scene().plot()->viewBox()->size().width();
  ASSERT_TRUE(view_->apply_view_box_pan_drag(w / 10, 30));
  const auto [l1, r1] = x_range();
  // A tenth of the box width moves the range by 0.19 of its span, against the drag: a span of 100
  // shifts by -19. The 30 px of vertical movement is dropped while vertical pan is locked.
  EXPECT_NEAR(l1 - l0, -0.1 * (r0 - l0) * 1.9, 1e-6);
  EXPECT_EQ(y_range(), y0);
  EXPECT_FALSE(view_->viewport().manual_y_zoom_locked());

  unlock_vertical_pan();
  ASSERT_TRUE(view_->apply_view_box_pan_drag(0, 30));
  EXPECT_NE(y_range(), y0);
  // Moving prices by hand also sets the manual y lock, which the sideways pan above left unset.
  EXPECT_TRUE(view_->viewport().manual_y_zoom_locked());
}

TEST_F(CrosshairDragsTest, DrawingKeysAreTheChartsAndWindowTransitionsReachTheDrawingTools) {
  auto tools = std::make_unique<cdt::CountingTools>();
  // Taken before the move empties tools; it stays valid only as long as the view keeps the object.
  cdt::CountingTools* counting = tools.get();
  view_->set_drawing_tools(std::move(tools));
  // Undo, redo and delete belong to the chart's own drawings (their effects
  // are the drawings tests'); the routing consumes them.
  for (const auto& [key, mods] : std::vector<std::pair<int, Qt::KeyboardModifiers>>{
           {Qt::Key_Z, Qt::ControlModifier},
           {Qt::Key_Y, Qt::ControlModifier},
           {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
           {Qt::Key_Delete, Qt::NoModifier}}) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    EXPECT_TRUE(key_press(&press)) << key;
  }
  // Escape with nothing armed is not the chart's.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(key_press(&escape));

  // Marked before the other window takes focus, so the last check shows that the transition clears
  // it.
  view_->mark_chart_interaction();
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // The other window being active does not prove that the chart has handled the change yet, so
  // this waits for the tools' counter. Any count above zero will do, as one switch may send
  // several events.
  ASSERT_TRUE(QTest::qWaitFor([&] { return counting->transitions > 0; }, 2000));
  EXPECT_FALSE(view_->has_active_chart_interaction());
}

}  // namespace crosshair_drags_test
}  // namespace vantrel::charting
