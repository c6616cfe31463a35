// Per-slot panel state on a real store in a temporary HOME: the stored
// sync-tools and trade-panel texts, the trade-account overlay owners and
// the symbol-change reload guard on a manual clock.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QStatusBar>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/plan_window_fixture.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/panel_state.h"

namespace vantrel {
namespace panel_state_test {

// The text is trimmed and compared without regard to case, and only known words for off switch the
// flag off. Anything else leaves it on, including "2", an empty text and no text at all.
TEST(PanelStateRules, StoredSyncToolsTexts) {
  struct Case {
    std::optional<std::string> text;
    bool on;
  };
  const Case cases[] = {{"No", false},        {" OFF ", false}, {"0", false}, {"false", false},
                        {"Disabled", false},  {"yes", true},    {"2", true},  {"", true},
                        {std::nullopt, true}, {"1", true}};
  for (const Case& c : cases) EXPECT_EQ(sync_tools_flag_from_text(c.text), c.on) << c.text.value_or("<none>");
}

// The number in the key is held within 1 to 8: 0 and -3 give 1, and 12 gives 8.
TEST(PanelStateRules, TradeUiKeysAndStates) {
  EXPECT_EQ(trade_ui_key(0), "trade_ui:1");
  EXPECT_EQ(trade_ui_key(12), "trade_ui:8");
  EXPECT_EQ(trade_ui_key(5), "trade_ui:5");
  EXPECT_EQ(trade_ui_key(-3), "trade_ui:1");
  struct Case {
    std::optional<std::string> text;
    bool open;
    const char* type;
  };
  // Each field falls back on its own: "twap" becomes "market" while the stored open=false is kept.
  // Text that is no JSON object gives both defaults, open and "market".
  const Case cases[] = {{R"({"trade_type": "STOP"})", true, "stop"},
                        {R"({"open": false, "trade_type": "twap"})", false, "market"},
                        {R"({"open": 1, "trade_type": " limit "})", true, "limit"},
                        {"[1]", true, "market"},
                        {"broken", true, "market"},
                        {"", true, "market"},
                        {std::nullopt, true, "market"}};
  for (const Case& c : cases) {
    const Json state = trade_ui_state_from_text(c.text);
    EXPECT_EQ(state.at("open").get<bool>(), c.open) << c.text.value_or("<none>");
    EXPECT_EQ(state.at("trade_type").get<std::string>(), c.type) << c.text.value_or("<none>");
  }
}

class PanelStateTest : public test::PlanWindowTest {
 protected:
  // Declared before the scheduler, which is built on it, and so destroyed after it.
  ManualClock clock;
  test::ManualScheduler scheduler{clock};
  // Entries read "slot@milliseconds since start_", so one comparison checks both which slot
  // reloaded and when.
  std::vector<std::string> reloads;

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    // This key takes the slot as it is, while the trade key below counts from one, so both texts
    // belong to panel(1). They are stored before the plan opens because the panels get them while
    // they are built.
    ASSERT_TRUE(store->set_state("sync_tools_enabled:1", " off "));
    ASSERT_TRUE(store->set_state("trade_ui:2", R"({"trade_type": "STOP", "open": false})"));
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.scheduler = &scheduler;
    options.on_chart_reload = [this](int slot, bool reset, bool clear, const std::string& reason) {
      // Keeps only the guard's own reloads, with both flags set; reloads for other reasons would
      // spoil the counts.
      if (reason == SYMBOL_CHANGE_RELOAD_REASON && reset && clear)
        reloads.push_back(std::to_string(slot) + "@" + std::to_string(elapsed()));
    };
    open_plan("VC2", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}}, options);
    // Taken after the plan is open, so the times in the tests do not include what the opening used
    // up.
    start_ = clock.monotonic_ms();
  }
  qint64 elapsed() const { return clock.monotonic_ms() - start_; }
  // Gives the slot's view count bars one minute apart. The guard tests depend only on how many
  // there are; the prices merely have to form valid bars.
  void candles(int slot, int count) {
    Json bars = Json::array();
    for (int i = 0; i < count; ++i) {
      const double p = 1.1 + i * 0.0001;
      bars.push_back({{"time", 1700000000 + i * 60},
                      {"open", p},
                      {"high", p + 0.001},
                      {"low", p - 0.001},
                      {"close", p},
                      {"volume", 1}});
    }
    panel(slot).view()->set_candles(charting::parse_candle_payloads(bars));
  }
  // Takes a point on the elapsed() scale and not a step: from 500, advance_to(1899) moves the
  // clock by 1,399 ms. Points must therefore rise within a test.
  void advance_to(qint64 ms) { scheduler.advance(ms - elapsed()); }

 private:
  qint64 start_ = 0;
};

TEST_F(PanelStateTest, StoredFlagsReachTheNewPanels) {
  EXPECT_TRUE(panel(0).sync_tools_enabled());
  EXPECT_FALSE(panel(1).sync_tools_enabled());
  EXPECT_EQ(panel(1).trade_ui_state(), (Json{{"open", false}, {"trade_type", "stop"}}));
  panel(0).set_trade_ui_state(Json{{"open", false}, {"trade_type", "limit"}}, true);
  EXPECT_EQ(store->get_state("trade_ui:1"), R"({"open": false, "trade_type": "limit"})");
  // Slot 12 would be stored under trade_ui:8, but a value that is no JSON object is dropped, so
  // the key stays absent.
  window->panel_state().on_trade_ui_changed(12, Json("not a mapping"));
  EXPECT_EQ(store->get_state("trade_ui:8", "<none>"), "<none>");
  window->panel_state().on_sync_tools_toggled(5, false);  // no panel there: only stored
  EXPECT_EQ(store->get_state("sync_tools_enabled:5"), "0");
}

TEST_F(PanelStateTest, TradeAccountOverlayOwners) {
  PanelState& state = window->panel_state();
  // A blank message brings up the default text. In the hide call the owner comes first, and its
  // message is trimmed before it is shown.
  state.show_trade_account_loading("  ", "symbols");
  EXPECT_EQ(window->statusBar()->currentMessage(), "Loading trade account...");
  state.hide_trade_account_loading("symbols", " Symbols loaded. ");
  EXPECT_EQ(window->statusBar()->currentMessage(), "Symbols loaded.");
}

TEST_F(PanelStateTest, AnIdleChartShortOfCandlesReloadsOnce) {
  // The two counts lie on either side of the limit: 59 candles still call for a reload, 60 do not.
  candles(0, 59);
  candles(1, 60);
  window->panel_state().schedule_symbol_change_reload_guard(0, "eurusd", "m1");
  window->panel_state().schedule_symbol_change_reload_guard(1, "GBPUSD", "M1");
  // One millisecond before the first check, which comes 1,400 ms after the change.
  advance_to(1399);
  EXPECT_TRUE(reloads.empty());
  advance_to(1400);
  EXPECT_EQ(reloads, std::vector<std::string>{"0@1400"});
  advance_to(10000);
  EXPECT_EQ(reloads, std::vector<std::string>{"0@1400"}) << "60 candles count as rendered";
}

TEST_F(PanelStateTest, OnlyTheLaterOfTwoQuickChangesChecks) {
  window->panel_state().schedule_symbol_change_reload_guard(0, "EURUSD", "M1");
  advance_to(500);
  // Replaces the check due at 1,400 and starts the wait anew: 500 + 1,400 = 1,900.
  window->panel_state().schedule_symbol_change_reload_guard(0, "EURUSD", "M1");
  advance_to(1899);
  EXPECT_TRUE(reloads.empty());
  advance_to(10000);
  EXPECT_EQ(reloads, std::vector<std::string>{"0@1900"});
}

TEST_F(PanelStateTest, ABusySlotReloadsAtTheSixthCheck) {
  // While the slot is busy a check only puts the decision off, until the sixth one reloads all the
  // same.
  panel(0).set_reload_in_progress(true, "EURUSD", "M1");
  window->panel_state().schedule_symbol_change_reload_guard(0, "EURUSD", "M1");
  advance_to(4649);
  EXPECT_TRUE(reloads.empty());
  // The first check comes at 1,400, and five more at steps of 650 ms give 1,400 + 3,250 = 4,650.
  advance_to(4650);
  EXPECT_EQ(reloads, std::vector<std::string>{"0@4650"});
  // A changed pair stops the checks.
  window->panel_state().schedule_symbol_change_reload_guard(0, "USDJPY", "M1");
  // The panel still shows EURUSD, so the pair given to the guard no longer matches and no reload
  // follows, however long the wait.
  advance_to(20000);
  EXPECT_EQ(reloads.size(), 1u);
}

}  // namespace panel_state_test
}  // namespace vantrel
