// The magnet and the hunt detector on a shown chart: the snaps of placed
// points and of the crosshair, soft and hard reach, the button menu and the
// settings pushes, and the measured hunt marks with their expiry.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "charting/chart_tools_fixture.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_drawing_magnet_test_cpp {

// Bar times count from here in steps of 60 s, so bar i opens at kStart + i * 60; bar 150, used by
// most tests, opens at 1,700,009,000.
constexpr qint64 kStart = 1'700'000'000;
using Bar = TestBar;

}  // namespace chart_drawing_magnet_test_cpp

namespace mht = chart_drawing_magnet_test_cpp;

// Fixture for a chart of 200 bars with bars 100 to 200 and prices 1.0 to 2.0 in view. Thresholds
// are given in pixels, so the prices used in the tests hold only for this range and the plot
// height of 500 px.
class ChartDrawingMagnetTest : public ChartToolsTest {
 protected:
  static constexpr int kBars = 200;

  void SetUp() override {
    // Each bar has open 1.3, high 1.5, low 1.2 and close 1.4, so the snap result does not depend
    // on the bar that is hit.
    open_view({800, 500}, kBars, [](int) { return TestBar{1.3, 1.5, 1.2, 1.4}; });
    set_range(100, 200, 1.0, 2.0);
  }
  // Swaps the bars and then sets the range again with the price limits the test needs. It hides
  // the base class's load, hence the qualified call.
  void load(const std::function<TestBar(int)>& bar, double low, double high) {
    ChartToolsTest::load(kBars, bar);
    set_range(100, 200, low, high);
  }
  // A hunt drag from one bar to another, the pointer just beyond the extremes.
  void measure(double from_x, double from_y, double to_x, double to_y) {
    // The mode is set for each drag because a finished measurement puts the tool back to
    // "pointer".
    set_mode("hunt");
    press(at(from_x, from_y));
    release(at(to_x, to_y));
  }
  // The marks hold the link first and the verdict last. The casts are unchecked, and back() and
  // front() need at least one mark, so tests check marks() before reading them.
  QPen verdict_pen() const { return static_cast<plot::CurveItem*>(marks().back())->pen(); }
  QList<QPointF> verdict_points() const { return static_cast<plot::CurveItem*>(marks().back())->points(); }
  QList<QPointF> link_points() const { return static_cast<plot::CurveItem*>(marks().front())->points(); }
};

TEST_F(ChartDrawingMagnetTest, SoftModeOnA500PxPlotSpanningOneSnapsWithin0028) {
  // The numbers below depend on this height: 1.0 of price over 500 px is 0.002 per pixel, so the
  // 14 px soft reach is 0.028.
  ASSERT_EQ(viewport()->height(), 500);
  // Off: the price stays, the time is still the bar's.
  EXPECT_EQ(snap("trend", 150.3, 1.52), (std::pair<qint64, double>{mht::kStart + 150 * 60, 1.52}));
  set_magnet(true, "soft");
  // 1.52 is 10 px from the high, 1.527 is 13.5 px and 1.53 is 15 px, so only the last keeps its
  // own price. 1.19 lies 5 px below the low and snaps upwards.
  EXPECT_EQ(snap("trend", 150.3, 1.52).second, 1.5);
  EXPECT_EQ(snap("trend", 150.3, 1.527).second, 1.5);
  EXPECT_EQ(snap("trend", 150.3, 1.53).second, 1.53);
  EXPECT_EQ(snap("trend", 150.3, 1.19).second, 1.2);
  // Never for vertical lines, strokes, paths or the hunt detector.
  for (const char* tool : {"vline", "pen", "marker", "path", "hunt"})
    EXPECT_EQ(snap(tool, 150, 1.51).second, 1.51);
  // For these tools 1.51 is 5 px from the high, well inside the soft reach.
  for (const char* tool : {"hline", "ray", "text", "fib", "rr", "box", "circle", "arrow", "ruler", "cursor"})
    EXPECT_EQ(snap(tool, 150, 1.51).second, 1.5) << tool;
}

TEST_F(ChartDrawingMagnetTest, PressedPointsLandOnCandlePricesWithTheMagnetOn) {
  set_magnet(true, "soft");
  set_mode("trend");
  press(at(150, 1.515));
  // The snap happens on the press, so the draft already holds the candle price before the release.
  EXPECT_EQ(draft()["p1"], 1.5);
  release(at(160, 1.7));
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0]["p1"], 1.5);
  // 1.7 is 100 px above the high, so the second point stays free: each end of a shape is snapped
  // by itself.
  EXPECT_NE(shapes()[0]["p2"], 1.5);
  set_mode("hline");
  click(at(150, 1.19));
  EXPECT_EQ(shapes().back()["p"], 1.2);
  // A path vertex keeps the pointer's price.
  set_mode("path");
  click(at(150, 1.515));
  EXPECT_NE(draft()["points"][0][1], 1.5);
}

TEST_F(ChartDrawingMagnetTest, HardModeNeverFallsBelowTheSoftThreshold) {
  // The hard reach is raised to the soft one: 10 is below 20, so 20 applies.
  view_->apply_perf_config(Json{{"magnetMode", "hard"}, {"magnetSoftPx", 20}, {"magnetHardPx", 10}});
  EXPECT_EQ(active_threshold(), 20);
  // Soft 1 becomes 2 and the unreadable hard value is ignored. The result is still 20, not 10, so
  // the earlier push had stored the raised value.
  view_->apply_perf_config(Json{{"magnetSoftPx", 1}, {"magnetHardPx", "x"}});
  EXPECT_EQ(active_threshold(), 20);  // soft 2 at least, the hard one kept
  // The mode is read without regard to case or trailing space. Pushing a mode chooses the reach
  // but does not switch the magnet on.
  view_->apply_perf_config(Json{{"magnetMode", "SOFT "}});
  EXPECT_EQ(active_threshold(), 2);
  EXPECT_FALSE(view_->magnet().enabled());
}

TEST_F(ChartDrawingMagnetTest, BeyondTheLastBarOnlyTheHardMagnetReaches30Px) {
  // Ten pixels a bar: 30 px right of the last bar is three bars out.
  const double span = viewport()->width() / 10.0;
  // The width divided by ten gives the number of bars in view, which makes a bar 10 px wide
  // whatever the plot's width.
  set_range(kBars - 40, kBars - 40 + span, 1.0, 2.0);
  const double x = kBars - 1 + 3;
  set_magnet(true, "soft");
  const auto [time, price] = snap("trend", x, 1.51);
  // Past the last bar the time goes on at 60 s a bar, so position 202 gives kStart + 12,120.
  EXPECT_EQ(time, mht::kStart + (kBars - 1 + 3) * 60);
  EXPECT_EQ(price, 1.51);
  set_magnet(true, "hard");
  // The pointer is 30 px to the side and 5 px in price from the last high. A straight-line
  // distance would be about 30.4 px and miss, so the two are not combined.
  EXPECT_EQ(snap("trend", x, 1.51).second, 1.5);
}

TEST_F(ChartDrawingMagnetTest, AnOpenCloseTieTakesTheOpen) {
  // With 20.0 of price over 500 px a pixel is 0.04. At 1.5 the open and the close are both 12.5 px
  // away, inside the soft reach, while high and low are 25 px away.
  load([](int) { return mht::Bar{1.0, 2.5, 0.5, 2.0}; }, 0.0, 20.0);
  set_magnet(true, "soft");
  EXPECT_EQ(snap("trend", 150, 1.5).second, 1.0);
  // The hunt snap takes the high when the pointer is midway.
  EXPECT_EQ(hunt_snap(150, 1.5).side, "high");
  EXPECT_EQ(hunt_snap(150, 1.5).price, 2.5);
  // 1.4 is 0.9 from the low and 1.1 from the high; the hunt snap looks at the extremes, not at
  // open and close.
  EXPECT_EQ(hunt_snap(150, 1.4).side, "low");
}

TEST_F(ChartDrawingMagnetTest, MenuLabelsStatesAndSettingsPushes) {
  ASSERT_NE(magnet_button()->menu(), nullptr);
  EXPECT_EQ(magnet_button()->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(menu_action("off")->text(), "Off");
  EXPECT_EQ(menu_action("soft")->text(), "Soft (14 px)");
  EXPECT_EQ(menu_action("hard")->text(), "Hard (30 px)");
  EXPECT_TRUE(menu_action("off")->isChecked());
  EXPECT_FALSE(magnet_button()->isChecked());
  // The tooltip names the kept mode even while the magnet is off, so "Off (Soft)" is the expected
  // start.
  EXPECT_EQ(magnet_button()->toolTip(), "Magnet Off (Soft) | Click: Off / Soft / Hard");

  menu_action("hard")->trigger();
  EXPECT_TRUE(view_->magnet().enabled());
  EXPECT_TRUE(magnet_button()->isChecked());
  EXPECT_TRUE(menu_action("hard")->isChecked());
  EXPECT_EQ(magnet_button()->toolTip(), "Magnet On (Hard) | Click: Off / Soft / Hard");

  // The settings dialog accepted with soft: still on, now soft.
  view_->apply_perf_config(Json{{"magnetMode", "soft"}, {"magnetSoftPx", 12}, {"magnetHardPx", 40}});
  EXPECT_TRUE(view_->magnet().enabled());
  EXPECT_TRUE(menu_action("soft")->isChecked());
  EXPECT_EQ(menu_action("soft")->text(), "Soft (12 px)");
  EXPECT_EQ(menu_action("hard")->text(), "Hard (40 px)");

  menu_action("off")->trigger();
  EXPECT_FALSE(view_->magnet().enabled());
  EXPECT_FALSE(magnet_button()->isChecked());
}

TEST_F(ChartDrawingMagnetTest, TheCrosshairJumpsToTheBarCentreOnlyWithTheMagnetOn) {
  set_mode("cursor");
  const ChartHoverPoint off = hover(150.3, 1.51);
  // With the magnet off the hover position is passed on unrounded, unlike a placed point, whose
  // time is always a bar's.
  EXPECT_EQ(off.plot_x, 150.3);
  EXPECT_EQ(off.price, 1.51);
  set_magnet(true, "soft");
  const ChartHoverPoint on = hover(150.3, 1.51);
  EXPECT_EQ(on.plot_x, 150);
  EXPECT_EQ(on.price, 1.5);
  EXPECT_EQ(on.time, mht::kStart + 150 * 60);
}

TEST_F(ChartDrawingMagnetTest, ANewerHighOneStepAboveShowsAGreenTickAboveTheLinkEitherWay) {
  // Highs rise by 0.00001 a bar: 1.50150 at bar 150 and 1.50151 at bar 151.
  load([](int i) { return mht::Bar{1.3, 1.5 + 0.00001 * i, 1.2, 1.4}; }, 1.0, 2.0);
  QSignalSpy changes(view_->chart_bridge(), &NativeChartBridge::drawings_changed);
  // Dragging backwards must give the same verdict, because the candles are compared by time and
  // not by the order of the drag.
  for (const auto& [from, to] : {std::pair{150, 151}, std::pair{151, 150}}) {
    measure(from, 1.56, to, 1.56);
    ASSERT_EQ(marks().size(), 2u) << from;
    EXPECT_EQ(verdict_pen().color(), QColor("#22c55e")) << from;
    EXPECT_EQ(verdict_points().size(), 3);  // a tick
    const double link_top = std::max(link_points()[0].y(), link_points()[1].y());
    // Points are in plot coordinates, where a larger y is a higher price and so further up.
    for (const QPointF& p : verdict_points()) EXPECT_GT(p.y(), link_top) << from;
    EXPECT_EQ(view_->tool_mode(), "pointer");
  }
  // Measured, not stored.
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(view_->drawing_editor().drawings_payload()["shapes"].size(), 0u);
  EXPECT_EQ(undo_depth(), 0u);
}

TEST_F(ChartDrawingMagnetTest, AHigherNewerLowOrOneCandleShowsARedCross) {
  load([](int i) { return mht::Bar{1.3, 1.5, 1.2 + 0.00001 * i, 1.4}; }, 1.0, 2.0);
  // The low rises from 1.2015 at bar 150 to 1.2016 at bar 160, so the newer bar did not go below
  // the older one.
  measure(150, 1.15, 160, 1.15);
  ASSERT_EQ(marks().size(), 2u);
  EXPECT_EQ(verdict_pen().color(), QColor("#ef4444"));
  const double link_bottom = std::min(link_points()[0].y(), link_points()[1].y());
  int finite = 0;
  // The cross is one curve whose strokes are parted by a non-finite point, so only finite points
  // are compared and counted.
  for (const QPointF& p : verdict_points())
    if (std::isfinite(p.y())) {
      EXPECT_LT(p.y(), link_bottom);
      ++finite;
    }
  EXPECT_EQ(finite, 4);  // two diagonals
  // 150 and 150.2 fall on the same bar, which leaves nothing to compare and gives the red verdict.
  measure(150, 1.56, 150.2, 1.56);
  EXPECT_EQ(verdict_pen().color(), QColor("#ef4444"));
}

TEST_F(ChartDrawingMagnetTest, ASecondMeasurementClearsTheFirstAndTheFirstExpiryDoesNothing) {
  load([](int i) { return mht::Bar{1.3, 1.5 + 0.00001 * i, 1.2, 1.4}; }, 1.0, 2.0);
  measure(150, 1.56, 151, 1.56);
  // QPointer turns null when the timer is deleted, which lets the wait below watch for its end
  // without a dangling pointer.
  QPointer<QTimer> first = expiry();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->interval(), 5000);
  EXPECT_TRUE(first->isSingleShot());
  // A copy of the old addresses, used only for comparison; the items behind them must not be
  // touched after the next measurement.
  const std::vector<QGraphicsItem*> first_marks = marks();
  measure(150, 1.56, 155, 1.56);
  QPointer<QTimer> second = expiry();
  ASSERT_NE(first.data(), second.data());
  ASSERT_EQ(marks().size(), 2u);
  for (QGraphicsItem* old : first_marks) EXPECT_EQ(std::count(marks().begin(), marks().end(), old), 0);
  // The first measurement's expiry comes due: the second marks stay.
  first->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 2000));
  EXPECT_EQ(marks().size(), 2u);
  second->start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return marks().empty(); }, 2000));

  // A theme switch removes shown marks at once.
  measure(150, 1.56, 151, 1.56);
  ASSERT_FALSE(marks().empty());
  view_->set_theme("light");
  EXPECT_TRUE(marks().empty());
}

}  // namespace vantrel::charting
