// The price-alert layer on a shown chart: its items from alert records,
// their drag and flash, the add request of a right click beside the price
// axis, and the items following the window and outliving a drawings render.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_price_alerts.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/price_alert_interaction_policy.h"
#include "charting/native/price_alert_item.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_price_alerts_test {

// Drives a shown NativeChartView with synthetic Qt events and reads the outcome from the bridge's
// signals and from the alert items themselves. Each test gets a fresh view with 300 bars on a
// hand-moved clock, so the limit between two add requests runs out only when a test advances that
// clock. The end of a flash and the refresh after a window change are waited for with a running
// event loop instead. The policy test needs no view and checks the add rules on plain inputs.
class ChartPriceAlertsTest : public ::testing::Test {
 protected:
  // The context goes in as lower case while the add test reads EURUSD and M1 back, so the
  // upper-casing is covered along the way. The events processed at the end let pending layout
  // settle before a test reads scene rectangles.
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    view_->set_context("eurusd", "m1");
    view_->set_price_precision(5, 0.00001);
    Json bars = Json::array();
    for (int i = 0; i < 300; ++i)
      bars.push_back({{"time", 1'700'000'040 + 60 * i},
                      {"open", 1.1},
                      {"high", 1.101},
                      {"low", 1.099},
                      {"close", 1.1 + 0.0001 * (i % 7)}});
    view_->set_candles(charting::parse_candle_payloads(bars));
    QApplication::processEvents();
  }
  // Rounds to whole pixels, so tests keep a few pixels away from the edges they probe.
  QPoint to_viewport(QPointF scene) const { return view_->scene().plot()->mapFromScene(scene); }
  // The event is sent, not posted, so its handling is over on return and signal counts can be read
  // at once.
  void right_click(QPoint at) {
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, view_->scene().plot()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view_->scene().plot()->viewport(), &ev);
  }

  // Declared before view_ and therefore destroyed after it; the view is handed this clock's
  // address.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

// Each step clears the refusal just seen and leaves the later ones in place, which pins their
// order: position, tool, trigger area, existing alert.
TEST(PriceAlertPolicy, Preflight) {
  AlertPreflightInput in;
  EXPECT_EQ(price_alert_add_preflight_plan(in), "missing_scene_pos");
  in.scene_pos_present = true;
  // The spaces and the capital show that the tool name is normalised before it is compared.
  in.tool_mode = " Path ";
  EXPECT_EQ(price_alert_add_preflight_plan(in), "path_tool_active");
  in.tool_mode = "pointer";
  EXPECT_EQ(price_alert_add_preflight_plan(in), "outside_trigger_area");
  in.in_trigger_area = true;
  in.hits_existing_alert = true;
  EXPECT_EQ(price_alert_add_preflight_plan(in), "existing_alert_hit");
  EXPECT_FALSE(price_alert_add_emit_plan(-1.0, "EURUSD", "M1").should_emit);
  EXPECT_EQ(price_alert_add_emit_plan(1.0, " ", "M1").reason, "missing_symbol");
  // A missing timeframe falls back to M1, whereas a blank symbol refuses the request.
  EXPECT_EQ(price_alert_add_emit_plan(1.0, "eurusd", "").timeframe, "M1");
}

TEST_F(ChartPriceAlertsTest, RecordsWithoutPositiveIdOrPriceAreSkipped) {
  // Ids 1 and 4 remain out of five records. A price sent as text counts if it reads as a number:
  // "1.1004" passes and "x" does not.
  view_->price_alerts().set_alerts(Json::array({{{"id", 1}, {"price", 1.1}},
                                                {{"id", 0}, {"price", 1.1}},
                                                {{"id", 2}, {"price", -1}},
                                                {{"id", 3}, {"price", "x"}},
                                                {{"id", 4}, {"price", "1.1004"}}}));
  EXPECT_EQ(view_->price_alerts().count(), 2u);
  ASSERT_TRUE(view_->price_alerts().item(4));
  view_->price_alerts().flash(4);
  EXPECT_TRUE(view_->price_alerts().item(4)->flashing());
  // The 3000 ms are the longest wait, not the length of the flash; the wait runs the event loop,
  // which the end of the flash needs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !view_->price_alerts().item(4)->flashing(); }, 3000));
}

TEST_F(ChartPriceAlertsTest, DraggingAnAlertAsksForTheNewPrice) {
  view_->price_alerts().set_alerts(Json::array({{{"id", 7}, {"price", 1.1}}}));
  PriceAlertOverlayItem* item = view_->price_alerts().item(7);
  ASSERT_TRUE(item);
  ASSERT_FALSE(item->pill_rect().isEmpty());
  QSignalSpy updates(view_->chart_bridge(), &NativeChartBridge::price_alert_update_requested);
  QWidget* vp = view_->scene().plot()->viewport();
  const QPoint start = to_viewport(item->pill_rect().center());
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(vp, start + QPoint(0, 30));
  // This move states the left button as held, which marks it as part of a drag and not a hover.
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 40)),
                   vp->mapToGlobal(QPointF(start + QPoint(0, 40))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 40));
  // The whole gesture makes a single request, not one for each move.
  ASSERT_EQ(updates.count(), 1);
  EXPECT_EQ(updates.front()[0].toLongLong(), 7);
  // Viewport y grows downwards while prices grow upwards, so 40 px down must give a price below
  // 1.1.
  EXPECT_LT(updates.front()[1].toDouble(), 1.1);
  // A 1 px drag emits nothing and puts the price back.
  const QPoint again = to_viewport(item->pill_rect().center());
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, again);
  QMouseEvent tiny(QEvent::MouseMove, QPointF(again + QPoint(0, 1)),
                   vp->mapToGlobal(QPointF(again + QPoint(0, 1))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(vp, &tiny);
  const double before = item->price();
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, again + QPoint(0, 1));
  EXPECT_EQ(updates.count(), 1);
  EXPECT_DOUBLE_EQ(item->price(), before);
}

TEST_F(ChartPriceAlertsTest, RightClickNearThePriceAxisAddsAnAlert) {
  QSignalSpy adds(view_->chart_bridge(), &NativeChartBridge::price_alert_add_requested);
  const QRectF axis = view_->scene().right_axis_scene_rect();
  ASSERT_FALSE(axis.isEmpty());
  // The trigger zone is 112 px wide with the axis counted in. An axis of 60 px gives a reach of
  // 52, and one of 112 px or more gives 0. The clicks 8 px either side of that border leave room
  // for pixel rounding.
  const double reach = std::max(112.0, axis.width()) - axis.width();  // how far left of the axis it reaches
  const double y = axis.center().y();
  right_click(to_viewport(QPointF(axis.left() - reach - 8, y)));
  EXPECT_EQ(adds.count(), 0) << "farther away adds nothing";
  right_click(to_viewport(QPointF(axis.left() - reach + 8, y)));
  ASSERT_EQ(adds.count(), 1);
  EXPECT_EQ(adds.front()[0].toString(), "EURUSD");
  EXPECT_EQ(adds.front()[1].toString(), "M1");
  EXPECT_GT(adds.front()[2].toDouble(), 1.09);
  // Within 240 ms of the last request nothing is added; later it is.
  right_click(to_viewport(QPointF(axis.center().x(), y)));
  EXPECT_EQ(adds.count(), 1);
  // The clock stood still between the two clicks before this, so the second came 0 ms after the
  // first; 250 ms takes the next one past the limit.
  clock_.advance_ms(250);
  right_click(to_viewport(QPointF(axis.center().x(), y)));
  EXPECT_EQ(adds.count(), 2);
  // On an existing alert's tag, or far from the axis, nothing.
  clock_.advance_ms(250);
  // The time limit has run out by now, so it cannot be what turns down the next two clicks.
  view_->price_alerts().set_alerts(Json::array({{{"id", 1}, {"price", 1.1}}}));
  right_click(to_viewport(view_->price_alerts().item(1)->axis_label_rect().center()));
  right_click(to_viewport(QPointF(100, y)));
  EXPECT_EQ(adds.count(), 2);
  // The axis rectangle was measured while the scale was shown, so the click goes to the same spot
  // with the scale hidden.
  view_->set_price_scale_visible(false);
  right_click(to_viewport(QPointF(axis.center().x(), y)));
  EXPECT_EQ(adds.count(), 2);
}

TEST_F(ChartPriceAlertsTest, ItemsFollowTheWindowAndOutliveADrawingsRender) {
  view_->price_alerts().set_alerts(Json::array({{{"id", 3}, {"price", 1.1}}}));
  // The pointer is kept to compare identity later: the same object has to survive, not a rebuilt
  // one with the same id.
  PriceAlertOverlayItem* item = view_->price_alerts().item(3);
  ASSERT_TRUE(item);
  ASSERT_EQ(view_->price_alerts().scene_items().size(), 1u);
  const double y0 = item->pill_rect().center().y();
  // A window change moves the tag in the refresh pass that follows it.
  const auto r = view_->scene().plot()->viewBox()->viewRange();
  // Both bounds move by 0.0005, so the span stays the same and the tag only slides.
  view_->scene().plot()->viewBox()->setYRange(r[1][0] + 0.0005, r[1][1] + 0.0005, 0.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(item->pill_rect().center().y() - y0) > 1.0; }, 3000));
  // The drawings render removes scene items it does not know; not these.
  view_->drawing_editor().set_drawings_state(
      Json{{"shapes", Json::array({{{"id", "h"}, {"type", "hline"}, {"p", 1.1002}}})}});
  QApplication::processEvents();
  ASSERT_EQ(view_->price_alerts().item(3), item);
  // A purged item could still be listed by the alert layer, so its place in the scene is checked
  // separately.
  EXPECT_NE(item->scene(), nullptr);
  EXPECT_TRUE(item->isVisible());
}

TEST_F(ChartPriceAlertsTest, PriceScaleDragStretchesThePriceRange) {
  const auto before = view_->scene().plot()->viewBox()->viewRange();
  const double span0 = before[1][1] - before[1][0];
  const QRectF axis = view_->scene().right_axis_scene_rect();
  const QPointF press(axis.center().x(), axis.center().y() - 100);
  ASSERT_TRUE(view_->start_price_scale_drag(press));
  const double vp_h = view_->scene().plot()->viewport()->height();
  view_->apply_price_scale_drag(press + QPointF(0, vp_h / 2));
  const auto after = view_->scene().plot()->viewBox()->viewRange();
  // Dragging down by half the viewport height makes the span 2.1 times as large, so 0.004 would
  // become 0.0084. The middle price stays where it was, as the next check shows.
  EXPECT_NEAR((after[1][1] - after[1][0]) / span0, 2.1, 1e-6);
  EXPECT_NEAR((after[1][0] + after[1][1]) / 2, (before[1][0] + before[1][1]) / 2, 1e-9);
  view_->finish_price_scale_drag();
  // Ending the drag leaves vertical panning unlocked; the reset to the chart end is what locks it
  // again.
  EXPECT_TRUE(view_->vertical_pan_unlocked());
  view_->reset_view_to_chart_end();
  EXPECT_FALSE(view_->vertical_pan_unlocked());
}

}  // namespace chart_price_alerts_test
}  // namespace vantrel::charting
