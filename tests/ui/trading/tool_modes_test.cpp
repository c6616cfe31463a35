// The charts' trade-line gestures on a real three-chart window, reported
// through each panel's own view bridge: which charts they suspend and for
// how long, on a moved clock; the refused SET of a pending order; and the
// drawings reports handed to the pending-order reader.
#include "ui/main_window_trade_execution.h"
#include "ui/trading/tool_modes.h"

#include <gtest/gtest.h>

#include <QStatusBar>

#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "support/plan_window_fixture.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_rays/trade_rays_test_access.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace tool_modes_test {

// Drives trade-line gestures, a pending-order SET and drawings reports through the chart bridges
// of a real three-chart window and checks what the window's trade tool modes make of them. SetUp
// opens the plan on a manual clock and wires each panel's view signals to its slot; gesture() then
// emits on a bridge and suspended() asks the tool modes about a chart. Slots count from 0 and
// chart ids from 1, so a gesture on slot 0 shows up as chart 1. Time passes only when a test
// advances the clock, which lets the hold times be checked to the millisecond.
class TradeToolModesTest : public test::PlanWindowTest {
 protected:
  ManualClock clock;

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    open_plan("VC3", {{"EURUSD", "M1"}, {"EURUSD", "M5"}, {"GBPUSD", "M1"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 3u);
    for (int i = 0; i < 3; ++i)
      window->chart_lifecycle().wire_panel_view_signals(window->chart_panels()[i], i);
    ASSERT_NE(modes(), nullptr);
  }
  TradeToolModes* modes() { return installed_trade_tool_modes(window->trade_execution()); }
  // Emitting on the view's bridge sends the report through the wiring made in SetUp, so the step
  // from slot to chart id is covered too.
  void gesture(int slot, const char* tool, bool active) {
    Q_EMIT panel(slot).view()->chart_bridge()->trade_tool_mode_changed(QString::fromLatin1(tool), active);
  }
  bool suspended(int chart_id) { return modes()->trade_chart_sync_is_suspended(chart_id); }
};

TEST_F(TradeToolModesTest, OnlyLineGesturesSuspendTheirChartUntil650MsAfterTheLastEnds) {
  gesture(0, "magic", true);
  gesture(0, "parallel", true);
  EXPECT_FALSE(suspended(1)) << "the one-click and parallel tools suspend nothing";

  // Spaces and capitals in a tool name do not count: the plain "trade_line_drag" below ends this
  // same gesture.
  gesture(0, " Trade_Line_Drag ", true);
  EXPECT_TRUE(suspended(1));
  EXPECT_FALSE(suspended(2)) << "a gesture on chart 1 leaves chart 2 alone";
  clock.advance_ms(100);
  gesture(0, "trade_line_drag", false);
  // The hold is counted from the end of the gesture, not its start: still on at 649 ms, off at
  // exactly 650.
  clock.advance_ms(649);
  EXPECT_TRUE(suspended(1));
  clock.advance_ms(1);
  EXPECT_FALSE(suspended(1));

  // Overlapping bracket and line drags: 650 ms after the later end.
  gesture(1, "trade_bracket_drag", true);
  clock.advance_ms(50);
  gesture(1, "trade_line_drag", true);
  clock.advance_ms(50);
  gesture(1, "trade_bracket_drag", false);
  // The bracket drag ended 2000 ms ago, well past its 650 ms, so only the line drag can keep chart
  // 2 suspended.
  clock.advance_ms(2000);
  EXPECT_TRUE(suspended(2)) << "the line drag still runs";
  gesture(1, "trade_line_drag", false);
  clock.advance_ms(649);
  EXPECT_TRUE(suspended(2));
  EXPECT_FALSE(suspended(1)) << "chart 2 never suspends chart 1";
  clock.advance_ms(1);
  EXPECT_FALSE(suspended(2));
  EXPECT_FALSE(suspended(0));
}

TEST_F(TradeToolModesTest, AGestureWhoseEndIsLostGoesAfter30SecondsOrWithItsView) {
  // Calls the tool modes directly, since no panel in slot 7 could emit the report.
  modes()->on_chart_trade_tool_mode_changed(7, "trade_line_drag", true);
  EXPECT_TRUE(suspended(8)) << "a slot without a panel counts as its index plus one";
  gesture(2, "trade_line_drag", true);
  // Both gestures began at the same clock reading, so the one millisecond after this ends both, at
  // 30,000 ms.
  clock.advance_ms(29'999);
  EXPECT_TRUE(suspended(3));
  clock.advance_ms(1);
  EXPECT_FALSE(suspended(3)) << "no end report came within 30 s";
  EXPECT_FALSE(suspended(8));

  // A recreated chart body: the same chart id on a new view.
  gesture(0, "trade_line_drag", true);
  EXPECT_TRUE(suspended(1));
  // The clock stands still from here to the last check, so neither the 30 s limit nor the 650 ms
  // hold can explain the end of the suspension.
  MainWindowTestAccess::clear_panels(*window);
  ChartPanel* fresh = MainWindowTestAccess::add_panel(*window);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(fresh->chart_id(), 1);
  EXPECT_FALSE(suspended(1)) << "the old view's gesture went with it";
}

TEST_F(TradeToolModesTest, ADragToModifyOfTheTradeRaysSuspendsItsChartWithoutAGesture) {
  const std::string uid = trade_rays::make_uid("trade-account:vantrel:demo:1001", 5);
  // The drag state is put straight into the trade rays and no bridge signal is sent, so this
  // suspension has a second source beside the gestures.
  TradeRays::DragState state;
  state.ticket = 5;
  state.symbol = "EURUSD";
  state.inflight = true;
  state.hold_until_ms = clock.wall_ms() + TradeRays::DRAG_INFLIGHT_HOLD_MS;
  TradeRaysTestAccess::put_drag_state(window->trade_rays(), 2, uid, state);
  EXPECT_TRUE(suspended(2));
  EXPECT_FALSE(suspended(1));
  // The same chart and uid are put again, now with a hold alone. It ends when the clock reaches
  // hold_until_ms: after 4999 ms it still counts, at 5000 it is over.
  state.inflight = false;
  state.hold_until_ms = clock.wall_ms() + TradeRays::DRAG_SUCCESS_HOLD_MS;
  TradeRaysTestAccess::put_drag_state(window->trade_rays(), 2, uid, state);
  clock.advance_ms(4999);
  EXPECT_TRUE(suspended(2)) << "held after the account took it";
  clock.advance_ms(1);
  EXPECT_FALSE(suspended(2));
}

TEST_F(TradeToolModesTest, AChartSetOfAPendingOrderOnlyShowsWhyNot) {
  std::vector<std::string> messages;
  QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                   [&](const QString& text) { messages.push_back(text.toStdString()); });
  Q_EMIT panel(0).view()->chart_bridge()->pending_order_set_requested(QStringLiteral("tag-1"), 0.0);
  EXPECT_TRUE(messages.empty()) << "a price not above 0 is ignored";
  Q_EMIT panel(0).view()->chart_bridge()->pending_order_set_requested(QStringLiteral(" tag-1 "), 1.1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(
      messages[0],
      "Chart SET controls for pending orders are disabled. Use the Magic tool to place pending orders.");
  EXPECT_FALSE(suspended(1));
}

TEST_F(TradeToolModesTest, EveryDrawingsReportReachesThePendingOrderReaderEvenAnEmptyOne) {
  struct Seen {
    int chart_id;
    std::string symbol;
    std::optional<Json> payload;
    std::optional<std::string> account;
  };
  std::vector<Seen> seen;
  QObject::connect(modes(), &TradeToolModes::pending_order_drawings_reported,
                   [&](int chart_id, const std::string& symbol, const std::optional<Json>& payload,
                       const std::optional<std::string>& account) {
                     seen.push_back({chart_id, symbol, payload, account});
                   });
  // Through the window's own sources, as the drawings glue hands every report over.
  modes()->handle_pending_order_drawings_changed(2, "EURUSD", "");
  // Text that does not parse is reported like empty text, as a call without a payload, so the
  // reader still hears of the change.
  modes()->handle_pending_order_drawings_changed(2, "EURUSD", "{not json");
  // This one takes the whole way from the bridge; slot 2 becomes chart 3.
  Q_EMIT panel(2).view()->chart_bridge()->drawings_changed(
      QStringLiteral("GBPUSD"), QStringLiteral("M1"),
      QStringLiteral(R"({"v":2,"engine":"native","shapes":[]})"));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].chart_id, 2);
  EXPECT_FALSE(seen[0].payload) << "an empty text is no payload";
  EXPECT_FALSE(seen[0].account) << "no account is selected: no monitor account key";
  EXPECT_FALSE(seen[1].payload);
  EXPECT_EQ(seen[2].chart_id, 3);
  EXPECT_EQ(seen[2].symbol, "GBPUSD");
  ASSERT_TRUE(seen[2].payload);
  EXPECT_TRUE((*seen[2].payload)["shapes"].empty());
}

}  // namespace tool_modes_test
}  // namespace vantrel
