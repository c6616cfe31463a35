/*
 * Drives the chart's tool mode from three sides, by name, by tool button and by middle click on
 * the plot, and reads it back from the view. Every test opens the same 300-bar chart first. The
 * mode kept by the view is the state that button checks, crosshair, drawing selection and
 * properties panel are expected to follow.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include "charting/chart_tools_fixture.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {

class ToolModesTest : public ChartToolsTest {
 protected:
  void SetUp() override {
    // Closes cycle through 1.1 to 1.1004, inside the fixed 1.0994 to 1.1006 band, so each bar is a
    // consistent candle.
    open_view({1000, 700}, 300, [](int i) { return TestBar{1.1, 1.1006, 1.0994, 1.1 + 0.0001 * (i % 5)}; });
  }
};

TEST_F(ToolModesTest, ModeNamesAreTrimmedAndFoldedAndUnknownOnesArePointer) {
  EXPECT_EQ(shortcuts().size(), 10u);
  const std::pair<const char*, const char*> cases[] = {
      {"TREND ", "trend"}, {"laser", "pointer"}, {"", "pointer"}, {" Fib", "fib"}, {"cursor", "cursor"}};
  for (const auto& [in, out] : cases) {
    set_mode(in);
    EXPECT_EQ(view_->tool_mode(), out) << in;
    // All buttons are compared, not just the expected one, so a button left down from the previous
    // mode fails here.
    for (const auto& [key, b] : buttons())
      EXPECT_EQ(b->isChecked(), key == out) << in << " " << key.toStdString();
  }
  // Clicking the active tool keeps it.
  set_mode("box");
  // An ordinary checkable button would pop up on this second press, hence the look at both mode
  // and check state.
  QTest::mouseClick(button("box"), Qt::LeftButton);
  EXPECT_EQ(view_->tool_mode(), "box");
  EXPECT_TRUE(button("box")->isChecked());
  QTest::mouseClick(button("ruler"), Qt::LeftButton);
  EXPECT_EQ(view_->tool_mode(), "ruler");
}

TEST_F(ToolModesTest, MiddleClicksGoTrendThenCrosshairThenPointer) {
  set_mode("trend");
  QWidget* vp = view_->scene().plot()->viewport();
  const QPoint at = vp->rect().center();
  QTest::mouseClick(vp, Qt::MiddleButton, Qt::NoModifier, at);
  EXPECT_EQ(view_->tool_mode(), "cursor");
  QTest::mouseClick(vp, Qt::MiddleButton, Qt::NoModifier, at);
  EXPECT_EQ(view_->tool_mode(), "pointer");
  EXPECT_FALSE(view_->crosshair().visible());
}

TEST_F(ToolModesTest, PenClearsTheSelectionAndHidesTheFocusPanel) {
  append(Json{{"type", "hline"}, {"p", 1.1}});
  // Without a selection to begin with, the empty check after set_mode would prove nothing.
  ASSERT_FALSE(view_->drawing_editor().selected_drawing_id().empty());
  view_->drawing_editor().ensure_drawing_properties_panel()->show();
  set_mode("pen");
  EXPECT_TRUE(view_->drawing_editor().selected_drawing_id().empty());
  EXPECT_FALSE(view_->drawing_editor().ensure_drawing_properties_panel()->isVisible());
}

}  // namespace vantrel::charting
