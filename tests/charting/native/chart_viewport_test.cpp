// The chart's viewport: the refresh pass runs each asked step once in the
// fixed order at most once per interval and survives a failing step; on
// the real view a window change queues the whole pass (without the price
// fit under the manual lock), a new context forgets the last fit, the zoom
// box is an outline, and the camera follows the tail until a wheel step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QTest>
#include <QWheelEvent>
#include <stdexcept>

#include "charting/native/chart_viewport.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "support/shown_chart_view.h"

namespace vantrel::charting {
namespace chart_viewport_test {

using Steps = std::vector<std::string>;

struct RecordedPass {
  ManualClock clock;
  Steps ran;
  bool held = false;
  RangeRefreshPass pass{clock,
                        [this](const std::string& step) {
                          if (step == "update_right_axis_width") throw std::runtime_error("axis gone");
                          ran.push_back(step);
                        },
                        [this] { return held; }};
};

TEST(RangeRefreshPass, RunsEachStepOnceInTheFixedOrderAndSkipsAFailure) {
  RecordedPass p;
  p.pass.queue({"queue_view_state_emit", "custom_step", "", "update_right_axis_width"});
  p.pass.queue({"refresh_candle_render_window", "queue_view_state_emit", "update_last_price_line"});
  EXPECT_EQ(p.pass.pending(), (Steps{"refresh_candle_render_window", "update_right_axis_width",
                                     "update_last_price_line", "queue_view_state_emit", "custom_step"}));
  p.pass.flush();
  // The failing axis step is left out; the steps after it still ran.
  EXPECT_EQ(p.ran, (Steps{"refresh_candle_render_window", "update_last_price_line", "queue_view_state_emit",
                          "custom_step"}));
  EXPECT_TRUE(p.pass.pending().empty());
  EXPECT_FALSE(p.pass.running());
  EXPECT_FALSE(p.pass.armed());
}

TEST(RangeRefreshPass, AtMostOncePerIntervalAndNothingWhileHeld) {
  RecordedPass p;
  p.pass.set_interval_ms(16);
  p.pass.queue({"update_last_price_line"});
  EXPECT_TRUE(p.pass.armed());
  QApplication::processEvents();  // a quiet pass runs on the next turn
  EXPECT_TRUE(QTest::qWaitFor([&] { return !p.ran.empty(); }, 2000));
  p.ran.clear();
  p.clock.advance_ms(4);
  p.pass.queue({"update_last_price_line"});
  QApplication::processEvents();
  EXPECT_TRUE(p.ran.empty()) << "the interval since the last pass is not over";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !p.ran.empty(); }, 2000));

  p.ran.clear();
  p.held = true;
  p.pass.queue({"update_last_price_line"});
  EXPECT_TRUE(p.pass.pending().empty());
  p.held = false;
  p.pass.queue({"update_last_price_line"});
  p.held = true;
  p.pass.flush();
  EXPECT_TRUE(p.ran.empty()) << "a pass that finds the paint work held drops its steps";
  EXPECT_TRUE(p.pass.pending().empty());
}

class ChartViewportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = test_support::make_shown_chart_view(clock_);
    ASSERT_NE(view_, nullptr);
    viewport().refresh_pass().flush();
  }
  ChartViewport& viewport() { return view_->viewport(); }
  plot::ViewRange range() const { return view_->scene().plot()->viewBox()->viewRange(); }
  static Json bar(int i, double close) {
    return {{"time", test_support::kShownChartStart + 60 * qint64(i)},
            {"open", 1.1},
            {"high", std::max(1.1, close) + 0.0003},
            {"low", std::min(1.1, close) - 0.0003},
            {"close", close}};
  }

  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

TEST_F(ChartViewportTest, AWindowChangeQueuesThePassInItsOrder) {
  const Steps all(RANGE_CHANGE_REFRESH_STEPS.begin(), RANGE_CHANGE_REFRESH_STEPS.end());
  view_->scene().plot()->viewBox()->setXRange(300, 380, 0.0);
  EXPECT_EQ(viewport().refresh_pass().pending(), all);
  viewport().refresh_pass().flush();

  // Under the manual lock the price fit is left out, also from a pass already waiting.
  viewport().refresh_pass().queue({"maybe_autofit_visible_y"});
  viewport().set_manual_y_zoom_locked(true);
  view_->scene().plot()->viewBox()->setXRange(310, 390, 0.0);
  Steps unlocked = all;
  std::erase(unlocked, "maybe_autofit_visible_y");
  EXPECT_EQ(viewport().refresh_pass().pending(), unlocked);
  const double y0 = range()[1][0], y1 = range()[1][1];
  viewport().refresh_pass().flush();
  EXPECT_DOUBLE_EQ(range()[1][0], y0);
  EXPECT_DOUBLE_EQ(range()[1][1], y1);
}

// The last fit was of the old chart: a new symbol or timeframe starts the
// tracking afresh, the same context keeps it.
TEST_F(ChartViewportTest, AContextChangeResetsTheAutoFitTracking) {
  viewport().maybe_autofit_visible_y(false);
  ASSERT_TRUE(viewport().auto_fit_tracked());
  view_->set_context("eurusd ", "m1");
  EXPECT_TRUE(viewport().auto_fit_tracked());
  view_->set_context("EURUSD", "M5");
  EXPECT_FALSE(viewport().auto_fit_tracked());
  viewport().maybe_autofit_visible_y(false);
  ASSERT_TRUE(viewport().auto_fit_tracked());
  view_->set_context("XAUUSD", "M5");
  EXPECT_FALSE(viewport().auto_fit_tracked());
}

// A frame only, in each theme's colour: the prices under it stay readable.
TEST_F(ChartViewportTest, TheZoomBoxIsAnOutlineOnly) {
  for (const char* theme : {"dark", "light"}) {
    view_->set_theme(theme);
    ASSERT_TRUE(view_->viewport().start_zoom_box(QPoint(10, 10)));
    ASSERT_NE(viewport().zoom_box(), nullptr);
    const QString sheet = viewport().zoom_box()->styleSheet();
    view_->viewport().cancel_zoom_box();
    EXPECT_FALSE(viewport().zoom_box_active());
    EXPECT_TRUE(sheet.contains("background: rgba(0,0,0,0);")) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QString(theme) == "dark" ? "#d4af37" : "#6b7280")) << sheet.toStdString();
  }
}

TEST_F(ChartViewportTest, TheZoomBoxZoomsToItsRectangleAndHoldsThePrices) {
  ASSERT_TRUE(view_->viewport().start_zoom_box(QPoint(300, 150)));
  view_->viewport().finish_zoom_box(QPoint(305, 400));  // too narrow: nothing
  EXPECT_FALSE(view_->viewport().manual_y_zoom_locked());
  const double before = range()[0][1] - range()[0][0];
  ASSERT_TRUE(view_->viewport().start_zoom_box(QPoint(300, 150)));
  view_->viewport().update_zoom_box(QPoint(500, 400));
  EXPECT_EQ(viewport().zoom_box()->geometry(), QRect(QPoint(300, 150), QPoint(500, 400)));
  view_->viewport().finish_zoom_box(QPoint(500, 400));
  EXPECT_FALSE(viewport().zoom_box()->isVisible());
  EXPECT_TRUE(view_->viewport().manual_y_zoom_locked());
  EXPECT_LT(range()[0][1] - range()[0][0], before);
}

TEST_F(ChartViewportTest, CameraJumpsPastTheEdgeAndHoldsAfterAWheelStep) {
  QApplication::processEvents();
  const double right = range()[0][1];  // last bar + 15
  int next = 400;
  // Bars up to 2 past the right edge do not move the window.
  while (double(next) < right + 2.5) {
    clock_.advance_ms(60'000);
    view_->update_candle(charting::Candle::from_mapping(bar(next++, 1.1005)).value());
  }
  EXPECT_DOUBLE_EQ(range()[0][1], right);  // prices may have been refitted, time not
  clock_.advance_ms(60'000);
  view_->update_candle(charting::Candle::from_mapping(bar(next++, 1.1005)).value());
  const double moved_right = range()[0][1];
  EXPECT_GT(moved_right, right);
  const double width = range()[0][1] - range()[0][0];
  EXPECT_NEAR(moved_right - double(next - 1), std::max(20.0, width * 0.12), 1e-9)
      << "the newest bar sits the target gap inside the edge";
  EXPECT_TRUE(view_->viewport().live_tail_attached());

  // A wheel step over the chart pauses the camera for 2.2 s.
  QWidget* vp = view_->scene().plot()->viewport();
  const QPoint centre = vp->rect().center();
  QWheelEvent wheel(centre, vp->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(vp, &wheel);
  viewport().refresh_pass().flush();
  ASSERT_LT(range()[0][1] - range()[0][0], 200.0) << "the wheel step zoomed in";
  const int moves = view_->viewport().camera_move_count();
  for (int i = 0; i < 60; ++i) {  // far past the edge, 2.1 s of ticks
    clock_.advance_ms(35);
    view_->update_candle(charting::Candle::from_mapping(bar(next++, 1.1005)).value());
  }
  EXPECT_EQ(view_->viewport().camera_move_count(), moves);
  clock_.advance_ms(200);
  view_->update_candle(charting::Candle::from_mapping(bar(next++, 1.1005)).value());
  EXPECT_EQ(view_->viewport().camera_move_count(), moves + 1);
}

}  // namespace chart_viewport_test
}  // namespace vantrel::charting
