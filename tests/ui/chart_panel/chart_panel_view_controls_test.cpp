// The panel's own controls on the real window reach the chart view's parts:
// the header's tools toggle and clear-all buttons, the tools panel placed
// under the header's toggle beside the trade panel, and the replay bar
// placed below the trade panel when a replay starts.
#include <gtest/gtest.h>

#include <QFrame>
#include <QTest>
#include <QToolButton>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/replay_controls.h"
#include "core/json.h"
#include "platform/plot/plot_widget.h"
#include "support/main_window_test_access.h"
#include "support/plan_window_fixture.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_header_bar.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"

namespace vantrel {
namespace chart_panel_view_controls_test {

constexpr qint64 kStart = 1'700'000'040;

Json bars(int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i)
    out.push_back(
        {{"time", kStart + 60 * i}, {"open", 1.1}, {"high", 1.1005}, {"low", 1.0995}, {"close", 1.1002}});
  return out;
}

Json trend(const std::string& id, bool locked) {
  return {{"id", id},        {"type", "trend"},        {"t1", kStart + 60 * 20},
          {"p1", 1.0998},    {"t2", kStart + 60 * 60}, {"p2", 1.1003},
          {"locked", locked}};
}

class ChartPanelViewControlsTest : public test::PlanWindowTest {
 protected:
  void SetUp() override {
    test::PlanWindowTest::SetUp();
    open_plan("HC2", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}});
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(view());
    view()->set_context("EURUSD", "M1");
    view()->set_candles(charting::parse_candle_payloads(bars(200)));
    QApplication::processEvents();
  }
  charting::NativeChartView* view() { return panel(0).view(); }
  QToolButton* header_button(const QString& tip) {
    for (QToolButton* b : panel(0).findChild<ChartPanelHeaderBar*>()->findChildren<QToolButton*>())
      if (b->toolTip() == tip) return b;
    return nullptr;
  }
  std::size_t shapes() {
    return view()->drawing_editor().drawings_payload().value("shapes", Json::array()).size();
  }
};

TEST_F(ChartPanelViewControlsTest, TheHeadersToolsToggleAndClearAllActOnTheChart) {
  QFrame* tools = view()->tools().frame();
  ASSERT_TRUE(tools);
  ASSERT_TRUE(tools->isVisible());
  QToolButton* toggle = header_button(QStringLiteral("Toggle Tools"));
  ASSERT_TRUE(toggle);
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_FALSE(tools->isVisible()) << "the toggle hides the tools panel";
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_TRUE(tools->isVisible()) << "and shows it again";

  view()->drawing_editor().set_drawings_state(
      Json{{"v", 2}, {"shapes", Json::array({trend("free", false), trend("kept", true)})}});
  ASSERT_EQ(shapes(), 2u);
  QToolButton* clear = header_button(QStringLiteral("Clear All"));
  ASSERT_TRUE(clear);
  QTest::mouseClick(clear, Qt::LeftButton);
  const Json left = view()->drawing_editor().drawings_payload().value("shapes", Json::array());
  ASSERT_EQ(left.size(), 1u) << "the unlocked drawing goes, the locked one stays";
  EXPECT_EQ(left[0].value("id", ""), "kept");
}

TEST_F(ChartPanelViewControlsTest, TheToolsPanelAndTheReplayBarSitByTheTradePanel) {
  auto* trade = panel(0).findChild<ChartPanelTradePanel*>();
  QToolButton* toggle = header_button(QStringLiteral("Toggle Tools"));
  QFrame* tools = view()->tools().frame();
  ASSERT_TRUE(trade && toggle && tools);
  // The panel lays its overlay out in the overlay's points and hands them to the view.
  const QRect placed = trade->geometry();
  const QPoint toggle_at = toggle->mapTo(trade->parentWidget(), QPoint(0, 0));
  EXPECT_EQ(tools->geometry().topLeft(), QPoint(toggle_at.x(), placed.top() - 27))
      << "under the header's toggle, level with the trade panel";

  // Armed for a start, the replay bar waits at the trade panel's lower right.
  window->menus().reply_action_btn()->click();
  charting::ReplayControls* bar = view()->replay().controls();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->pos(), view()->mapToGlobal(QPoint(placed.x() + placed.width(), placed.bottom() + 1 + 9)));
}

}  // namespace chart_panel_view_controls_test
}  // namespace vantrel
