// The crosshair on a shown chart, driven by real pointer events: its badges
// follow the pointer and the price scale, hiding tells other charts once,
// the pointer tool keeps the hover values, and the badge look follows the
// axis-tag scale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "charting/native/chart_crosshair.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "support/shown_chart_view.h"

namespace vantrel::charting {
namespace chart_crosshair_test {

// Delivers a move without pressed buttons at a point in viewport coordinates. sendEvent handles it
// before returning and does not take ownership, so the event can live on the stack.
void move_to(QWidget* viewport, QPointF at) {
  QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

// Holds a shown chart and the manual clock that drives it. Tests change the chart through view_,
// because crosshair() here gives const access for reading only.
class ChartCrosshairTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use view_ without
  // checking it again.
  void SetUp() override {
    view_ = test_support::make_shown_chart_view(clock_);
    ASSERT_NE(view_, nullptr);
  }
  QWidget* viewport() const { return view_->scene().plot()->viewport(); }
  const ChartCrosshair& crosshair() const { return view_->crosshair(); }
  // A middle click switches between the pointer and the crosshair tool.
  void toggle_pointer_and_cursor() {
    QTest::mouseClick(viewport(), Qt::MiddleButton, Qt::NoModifier, viewport()->rect().center());
    QApplication::processEvents();
  }
  // Brings the chart to the cursor tool, whichever tool is active, and waits until the crosshair
  // is shown at the point. The clock is moved on a second first, so that the move does not count
  // as following too closely on an earlier one. The wait runs the event loop, since the crosshair
  // may appear only after the move has been handled.
  void show_crosshair_at(QPointF at) {
    if (view_->tool_mode() != "cursor") toggle_pointer_and_cursor();
    ASSERT_EQ(view_->tool_mode(), "cursor");
    clock_.advance_ms(1000);
    move_to(viewport(), at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return crosshair().visible(); }, 2000));
  }

  // Members are destroyed in reverse order, so the clock must stay above the view that uses it.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

TEST_F(ChartCrosshairTest, BadgesFollowThePointerAndHideWithThePriceScale) {
  QWidget* vp = viewport();
  show_crosshair_at(vp->rect().center());
  QLabel* time_badge = crosshair().time_badge();
  QLabel* price_badge = crosshair().price_badge();
  ASSERT_TRUE(time_badge->isVisible());
  ASSERT_TRUE(price_badge->isVisible());
  EXPECT_EQ(time_badge->objectName(), "nativeCrosshairTimeBadge");
  // The texts are compared with the chart's own formatters applied to the stored values, so the
  // test does not depend on which bar lies under the centre.
  EXPECT_EQ(time_badge->text(), view_->look().format_crosshair_time_value(double(crosshair().time_value())));
  EXPECT_EQ(price_badge->text(), view_->bars().format_price(crosshair().price_value()));
  EXPECT_TRUE(crosshair().vertical()->isVisible());
  EXPECT_TRUE(crosshair().horizontal()->isVisible());
  EXPECT_DOUBLE_EQ(crosshair().vertical()->value(), crosshair().plot_x());
  // The price badge starts at the price axis and is at least as wide.
  const QRect axis =
      view_->scene().plot()->mapFromScene(view_->scene().right_axis_scene_rect()).boundingRect();
  // The axis rectangle was mapped from scene to viewport pixels, the same coordinates as the
  // badge. That mapping can round, hence the tolerance of one pixel.
  EXPECT_NEAR(price_badge->x(), axis.left(), 1);
  EXPECT_GE(price_badge->width(), axis.width() - 1);
  EXPECT_NEAR(price_badge->geometry().center().y(), vp->rect().center().y(), 2);

  // A zoom without pointer movement moves the badge to the stored point's new place.
  const int before = time_badge->x();
  const auto r = view_->scene().plot()->viewBox()->viewRange();
  // Pulling in the right end by 40 while the left end stays spreads the remaining range over the
  // same width, so the stored point moves to the right. The last argument switches padding off,
  // which would otherwise widen the range.
  view_->scene().plot()->viewBox()->setXRange(r[0][0], r[0][1] - 40, 0.0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return time_badge->x() != before; }, 2000));

  // Without the price scale both badges go, but the crosshair itself and its vertical line stay.
  // The pointer is moved again because the checks are about the state after a new hover.
  view_->set_price_scale_visible(false);
  QApplication::processEvents();
  clock_.advance_ms(1000);
  move_to(vp, vp->rect().center() + QPoint(5, 5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !price_badge->isVisible(); }, 2000));
  EXPECT_TRUE(crosshair().visible());
  EXPECT_TRUE(crosshair().vertical()->isVisible());
  EXPECT_FALSE(time_badge->isVisible());
}

TEST_F(ChartCrosshairTest, HidingEmitsOnceAndThePointerToolKeepsTheHoverValues) {
  QWidget* vp = viewport();
  show_crosshair_at(vp->rect().center());
  // The spy starts after the crosshair is shown, so signals from showing it are not counted.
  QSignalSpy moves(view_->chart_bridge(), &NativeChartBridge::crosshair_moved);
  toggle_pointer_and_cursor();
  ASSERT_EQ(view_->tool_mode(), "pointer");
  clock_.advance_ms(1000);
  move_to(vp, vp->rect().center() + QPoint(10, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return moves.count() > 0; }, 2000));
  // A second move while already hidden must not emit again. The short wait gives an unwanted
  // signal time to arrive before the count is checked.
  clock_.advance_ms(1000);
  move_to(vp, vp->rect().center() + QPoint(20, 0));
  QTest::qWait(50);
  ASSERT_EQ(moves.count(), 1);
  // The fifth signal argument tells listeners whether the crosshair is visible, and here it must
  // say that it is hidden.
  EXPECT_FALSE(moves.front()[4].toBool());
  EXPECT_FALSE(crosshair().visible());
  EXPECT_FALSE(crosshair().vertical()->isVisible());
  EXPECT_FALSE(crosshair().time_badge()->isVisible());
  // The pointer tool still records where the pointer is.
  ASSERT_TRUE(view_->scene().hover_mouse_pos());
  // A time after the chart's start shows that the hover value is filled in although nothing is
  // drawn.
  EXPECT_GT(crosshair().time_value(), test_support::kShownChartStart);
}

TEST_F(ChartCrosshairTest, BadgeStyleScalesWithTheAxisTagsAndLinesTakeTheTheme) {
  struct Case {
    double scale;
    int font_pt;
    const char* padding;
    const char* radius;
  };
  // Sizes follow the scale only down to a limit: 15 pt at 1.5 would mean 3 pt at 0.3, but the font
  // stops at 7. Padding and radius are whole pixels at both scales.
  for (const Case& c : {Case{1.5, 15, "padding:3px 9px", "border-radius:6px"},
                        Case{0.3, 7, "padding:1px 4px", "border-radius:3px"}}) {
    view_->apply_display_settings(Json{{"axisTagsScale", c.scale}});
    QLabel* badge = crosshair().price_badge();
    EXPECT_EQ(badge->font().pointSize(), c.font_pt) << c.scale;
    EXPECT_TRUE(badge->font().bold());
    EXPECT_TRUE(badge->styleSheet().contains(c.padding)) << badge->styleSheet().toStdString();
    EXPECT_TRUE(badge->styleSheet().contains(c.radius));
    EXPECT_TRUE(badge->styleSheet().contains("background:rgba(16,19,22,232)"));
  }
  // The badge and the lines must take the new theme at once, without a pointer move.
  view_->set_theme("light");
  EXPECT_TRUE(crosshair().price_badge()->styleSheet().contains("background:rgba(255,255,255,238)"));
  for (plot::InfiniteLine* line : crosshair().lines()) EXPECT_EQ(line->pen().color(), QColor("#667085"));
}

// The mirror of another chart's crosshair sits on this chart's bar of the
// time and hides on request.
TEST_F(ChartCrosshairTest, TheMirroredCrosshairSitsOnTheBarOfTheTime) {
  // The time lies 60 * 200 = 12000 seconds after the start of the chart's data.
  const qint64 t = test_support::kShownChartStart + 60 * 200;
  view_->crosshair().set_external(t, 1.1002, true);
  ASSERT_TRUE(crosshair().external_vertical()->isVisible());
  // The x axis is not in seconds, so the expected place comes from the chart's own conversion from
  // time to plot position. The price is used as the y value unchanged.
  EXPECT_DOUBLE_EQ(crosshair().external_vertical()->value(), view_->bars().plot_x_for_time(double(t), false));
  EXPECT_DOUBLE_EQ(crosshair().external_horizontal()->value(), 1.1002);
  EXPECT_FALSE(crosshair().visible()) << "the local crosshair stays as it was";
  // The last argument decides visibility, and false must hide both lines together.
  view_->crosshair().set_external(0, 0.0, false);
  EXPECT_FALSE(crosshair().external_vertical()->isVisible());
  EXPECT_FALSE(crosshair().external_horizontal()->isVisible());
}

}  // namespace chart_crosshair_test
}  // namespace vantrel::charting
