#include <gtest/gtest.h>

#include <QSignalBlocker>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/plan_window_fixture.h"
#include "trading/account_selection.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window_menus.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {
namespace positions_monitor_charts_test {

using Ids = std::vector<int>;
using Aliases = std::vector<std::string>;

// Slots EURUSD, GBPUSD, EURUSD on the real store: charts 1, 2 and 3.
struct ChartsFixture : test::PlanWindowTest {
  void SetUp() override {
    test::PlanWindowTest::SetUp();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    open_plan("VC3", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}, {"EURUSD", "M1"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 3u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(panel(i).chart_id(), i + 1);
  }
  PositionsMonitor& monitor() {
    PositionsMonitor* m = window->positions_monitor();
    EXPECT_NE(m, nullptr);
    return *m;
  }
  // The single-chart selector's text, without the workspace following it.
  void single_selector_shows(const QString& symbol) {
    BetterComboBox* combo = window->menus().single_symbol_combo();
    ASSERT_NE(combo, nullptr);
    const QSignalBlocker quiet(combo);
    if (combo->findText(symbol) < 0) combo->addItem(symbol);
    combo->setCurrentIndex(combo->findText(symbol));
  }

  ManualClock clock{1'700'000'000'000};
};

TEST_F(ChartsFixture, TheChartsOfASymbolAreThePanelsShowingIt) {
  PositionsMonitor& m = monitor();
  EXPECT_EQ(m._candidate_chart_ids_for_symbol(" eurusd "), (Ids{1, 3}));
  EXPECT_EQ(m._candidate_chart_ids_for_symbol("GBPUSD"), (Ids{2}));
  EXPECT_TRUE(m._candidate_chart_ids_for_symbol("").empty());
  EXPECT_TRUE(m._chart_id_matches_symbol(3, "eurusd"));
  EXPECT_FALSE(m._chart_id_matches_symbol(2, "EURUSD"));
  EXPECT_FALSE(m._chart_id_matches_symbol(4, "EURUSD"));
  EXPECT_FALSE(m._chart_id_matches_symbol(0, "EURUSD"));
  // No panel on it, but the single-chart selector shows it: chart 1.
  single_selector_shows("USDCHF");
  EXPECT_TRUE(m._candidate_chart_ids_for_symbol("XAUUSD").empty());
  single_selector_shows("XAUUSD");
  EXPECT_EQ(m._candidate_chart_ids_for_symbol("xauusd"), (Ids{1}));
  EXPECT_EQ(m._candidate_chart_ids_for_symbol("EURUSD"), (Ids{1, 3}));
}

TEST_F(ChartsFixture, DaridIzorKeysMatchWithOrWithoutTheMonitorPrefix) {
  struct Case {
    std::string a, b;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"trade-account:darid-izor:local:5", "darid-izor:local:5", true},
           {" TRADE-ACCOUNT:Darid-Izor:local:5 ", "Darid-Izor:local:5", true},
           {"darid-izor:local:5", "darid-izor:local:6", false},
           {"trade-account:vantrel:demo:1", "vantrel:demo:1", false},
           {"", "", false},
           {"trade-account:darid-izor:", "", false},
       }) {
    EXPECT_EQ(PositionsMonitor::_local_meta_account_keys_match(c.a, c.b), c.match) << c.a << " / " << c.b;
  }
  EXPECT_EQ(PositionsMonitor::_local_meta_account_key_canonical(" trade-account:darid-izor:local:5"),
            "darid-izor:local:5");
}

TEST_F(ChartsFixture, ADottedBrokerSymbolFindsThePanelsOfItsBaseWithOrWithoutAStoredMap) {
  PositionsMonitor& m = monitor();
  TradeAccounts& accounts = window->trade_accounts();
  const std::string key = make_local_meta_account_key(5);
  // A monitor key does not parse as an account key: it stands for the selected account.
  EXPECT_EQ(m._local_meta_account_id_from_key(key), 5);
  EXPECT_EQ(m._local_meta_account_id_from_key("trade-account:" + key), accounts._selected_trade_account_local_id());

  const auto check = [&](const char* when) {
    EXPECT_EQ(m._local_meta_symbol_aliases_for_account("eurusd.r", key), (Aliases{"EURUSD.R", "EURUSD"})) << when;
    EXPECT_EQ(m._candidate_chart_ids_for_local_meta_position_symbol("EURUSD.R", key), (Ids{1, 3})) << when;
    EXPECT_TRUE(m._local_meta_chart_id_matches_position_symbol(3, "EURUSD.R", key)) << when;
    EXPECT_FALSE(m._local_meta_chart_id_matches_position_symbol(2, "EURUSD.R", key)) << when;
  };
  check("without a map");
  (void)accounts._set_account_broker_symbol_mapping(5, "EURUSD", "EURUSD.R", "darid-izor");
  check("with EURUSD mapped to EURUSD.R");

  // A map to another broker name brings its panels in: GBPUSD is shown as GBPUSD.X.
  (void)accounts._set_account_broker_symbol_mapping(5, "GBPUSD", "GBPUSD.X", "darid-izor");
  EXPECT_EQ(m._local_meta_symbol_aliases_for_account("GBPUSD.X", key), (Aliases{"GBPUSD.X", "GBPUSD"}));
  EXPECT_EQ(m._candidate_chart_ids_for_local_meta_position_symbol("GBPUSD.X", key), (Ids{2}));

  // A row's owner chart counts only while that chart still shows the symbol.
  const Json in_snapshot{{"money_management", {{"chart_id", 3}}}, {"chart_id", 2}};
  EXPECT_EQ(m._local_meta_owner_chart_id_from_position_row(in_snapshot, "EURUSD.R", key), 3);
  EXPECT_EQ(m._local_meta_owner_chart_id_from_position_row(Json{{"chartId", 2}}, "EURUSD.R", key), 0);
  EXPECT_EQ(m._local_meta_owner_chart_id_from_position_row(Json{{"chartId", 1}}, "EURUSD.R", key), 1);
  EXPECT_EQ(m._local_meta_owner_chart_id_from_position_row(Json("row"), "EURUSD.R", key), 0);
}

TEST_F(ChartsFixture, ThePreferredChartIsTheFirstValidCandidateInOrder) {
  PositionsMonitor& m = monitor();
  const std::string key = "trade-account:vantrel:demo:1001";
  // Nothing recorded: the first chart showing the symbol (the last-interacted first panel).
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(7, key, "EURUSD"), 1);
  single_selector_shows("USDCHF");
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(7, key, "XAUUSD"), 0);

  // A latency context naming chart 2, which shows GBPUSD, falls through to the money-management chart.
  m.note_classic_latency_context(7, Json{{"chart_id", 2}});
  window->money_management().set_position_state(key + ":7", Json{{"chart_id", 3}});
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(7, key, "EURUSD"), 3);
  m.note_classic_latency_context(7, Json{{"chart_id", 3}});
  window->money_management().set_position_state(key + ":7", Json{{"chart_id", 1}});
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(7, key, "EURUSD"), 3);

  // The last-interacted panel wins when the snapshot lists it or no chart at all.
  struct Case {
    int last_interacted;
    Json snapshot_charts;
    std::vector<int> fallback;
    int expected;
  };
  for (const Case& c : std::vector<Case>{
           {0, Json::array({1, 3}), {}, 1},
           {0, Json::array(), {}, 1},
           {2, Json::array({1, 3}), {}, 3},
           {2, Json::array({1}), {}, 1},   // not listed: the snapshot's chart
           {1, Json::array({2, 3}), {}, 3},  // GBPUSD is not valid, nor chart 2
           {1, Json::array({2}), {3, 1}, 1},  // fallbacks in ascending order
       }) {
    window->drawings_glue().set_last_interacted_panel_idx(c.last_interacted);
    const Json snapshot{{"ticket", 8}, {"chart_ids", c.snapshot_charts}};
    EXPECT_EQ(m._preferred_trade_chart_id_for_position(8, key, "EURUSD", snapshot, c.fallback), c.expected)
        << c.last_interacted << " " << c.snapshot_charts.dump();
  }
}

// Without a snapshot handed in, the charts the window's trade rays draw the
// position on stand for it, whatever manager the drawings glue holds.
TEST_F(ChartsFixture, WithoutASnapshotTheChartsTheTradeRaysDrawThePositionOnStandForIt) {
  PositionsMonitor& m = monitor();
  const std::string key = "trade-account:vantrel:demo:1001";
  window->drawings_glue().set_last_interacted_panel_idx(0);
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(9, key, "EURUSD"), 1) << "nothing drawn: the last panel used";
  ASSERT_TRUE(window->trade_rays().upsert_position_cache_for_chart(
      3, Json{{"ticket", 9}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"volume", 0.1}}, key));
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(9, key, "EURUSD"), 3) << "the chart drawing it";
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(10, key, "EURUSD"), 1) << "another ticket";
  window->drawings_glue().set_trade_rays(nullptr);
  EXPECT_EQ(m._preferred_trade_chart_id_for_position(9, key, "EURUSD"), 3) << "the glue holding no manager";
}

// A remote account whose relay lists one pending order tagged TAG9.
struct TicketFixture : ChartsFixture {
  void SetUp() override {
    ChartsFixture::SetUp();
    relay.set_answer([](const Json& request) {
      if (request.value("cmd", "") != "orders.pending") return test::LoopbackRelayReply::ok();
      return test::LoopbackRelayReply::of(
          {{"ok", true},
           {"data", {{"orders", Json::array({{{"ticket", 88}, {"symbol", "EURUSD"}, {"type", 2},
                                              {"comment", "vantrel-kelm:TAG9"}}})}}}});
    });
    (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:remote:3", false);
  }
  std::size_t list_requests() const {
    std::size_t count = 0;
    for (const auto& request : relay.requests()) count += request.json.value("cmd", "") == "orders.pending";
    return count;
  }
  test::LoopbackRelay relay;
};

TEST_F(TicketFixture, ATagResolvesFromItsStateTheListOrOneFreshListing) {
  PositionsMonitor& m = monitor();
  TradeAccounts& accounts = window->trade_accounts();
  // Not in a state, not listed, the account not connected: 0 without a request.
  accounts.set_session(Json(), relay.host(), relay.port(), 3);
  EXPECT_EQ(m._resolve_pending_order_ticket("TAG9", "EURUSD", Json::array(), true), 0);
  EXPECT_EQ(list_requests(), 0u);

  // The given list and the tag's state answer without a request.
  const Json listed = Json::array({Json{{"order", 61}, {"symbol", "GBPUSD"}, {"comment", "vantrel-kelm:TAG1"}},
                                   Json{{"ticket", 62}, {"symbol", "EURUSD"}, {"comment", "vantrel-kelm:TAG1"}}});
  EXPECT_EQ(m._resolve_pending_order_ticket("TAG1", "", listed), 61);
  EXPECT_EQ(m._resolve_pending_order_ticket(" TAG1 ", "eurusd", listed), 62);
  EXPECT_EQ(m._resolve_pending_order_ticket("", "EURUSD", listed, true), 0);
  accounts.live_trade_lists().publish_pending_order_states(Json{{"TAG5", {{"order_ticket", 55}}}});
  EXPECT_EQ(m._resolve_pending_order_ticket("TAG5", "EURUSD", Json::array(), true), 55);
  EXPECT_EQ(list_requests(), 0u);

  // Connected: one listing of the account, found by its comment tag.
  accounts.set_session(Json("s-1"), relay.host(), relay.port(), 3);
  EXPECT_EQ(m._resolve_pending_order_ticket("TAG9", "EURUSD", Json::array(), false), 0);
  EXPECT_EQ(list_requests(), 0u);
  EXPECT_EQ(m._resolve_pending_order_ticket("TAG9", "EURUSD", Json::array(), true), 88);
  EXPECT_EQ(list_requests(), 1u);
  EXPECT_EQ(m._resolve_pending_order_ticket("TAG9", "GBPUSD", Json::array(), true), 0);
}

}  // namespace positions_monitor_charts_test
}  // namespace vantrel
