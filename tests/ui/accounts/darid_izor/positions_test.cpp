// The Darid-Izor positions on the real window: a chart risk trade's plan
// taken over by its polled position, and the automatic risk-reward drawings
// kept in step with the positions on real offscreen chart views, with the
// money-management states in the real store. The account is connected on
// the simulated terminal.
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/darid_izor_connection.h"
#include "support/main_window_test_access.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/trading/risk_trades.h"

namespace vantrel {
namespace darid_izor_positions_test {

constexpr qint64 T0_MS = 1'700'000'000'000;
constexpr long long OPEN_S = 1'699'999'400;  // ten minutes before T0
constexpr const char* SYMBOLS[] = {"XAUUSD", "GBPUSD", "EURUSD", "USDJPY", "EURUSD"};  // charts 1..5

Json candles(long long end_s, double price) {
  Json bars = Json::array();
  for (int i = 0; i < 240; ++i) {
    const double mid = price * (1.0 + 0.0008 * std::sin(i / 9.0));
    bars.push_back({{"time", end_s - 60 * (239 - i)},
                    {"open", mid},
                    {"high", mid * 1.0003},
                    {"low", mid * 0.9997},
                    {"close", mid * 1.0001},
                    {"volume", 10}});
  }
  return bars;
}

Json buy_row(long long ticket, const std::string& symbol = "EURUSD") {
  return Json{{"ticket", ticket}, {"symbol", symbol},    {"type", 0},       {"volume", 0.1},
              {"price_open", 1.0990}, {"sl", 1.0970}, {"tp", 0.0},       {"time", OPEN_S}};
}

Json plan(const std::string& tag, const std::string& key, Json changes = Json::object()) {
  Json record{{"client_tag", tag},
              {"account_key", key},
              {"chart_id", 5},
              {"symbol", "EURUSD"},
              {"broker_symbol", "EURUSD"},
              {"side", "buy"},
              {"volume", 0.1},
              {"sl", 1.0970},
              {"tp", nullptr},
              {"money_management",
               {{"target_risk", 50.0}, {"actual_risk", 48.5}, {"calculation_ms", 0.35}, {"point", 0.00001}}}};
  for (auto it = changes.begin(); it != changes.end(); ++it) record[it.key()] = it.value();
  return record;
}

struct PositionsFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(store->replace_symbols(
        {{"EURUSD", Json::object()}, {"GBPUSD", Json::object()}, {"XAUUSD", Json::object()}, {"USDJPY", Json::object()}})
                    .ok);
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store);
    open_window();
  }
  void TearDown() override {
    window.reset();
    sim.reset();
    test::TempStoreTest::TearDown();
  }
  void open_window() {
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    window->resize(1600, 1000);
    test::connect_darid_izor_account(*window, *store, *sim, 5);
    // The tests hand the positions over themselves: the pollers the
    // activation started would report the terminal's empty list and prune.
    window->positions_monitor()->stop_live_trades_polling();
    const Result<std::string> monitor = positions_monitor_account_key(window->positions_monitor());
    ASSERT_TRUE(monitor.ok) << monitor.error;
    key = monitor.data;
    for (int i = 0; i < 5; ++i) {
      ChartPanel* panel = i < static_cast<int>(window->chart_panels().size()) ? window->chart_panels()[i]
                                                                               : MainWindowTestAccess::add_panel(*window);
      panel->ensure_chart_body();
      panel->set_symbols({QString::fromLatin1(SYMBOLS[i])});
      panel->set_selection(QString::fromLatin1(SYMBOLS[i]), "M1");
      ASSERT_EQ(panel->chart_id(), i + 1);
      ASSERT_NE(panel->view(), nullptr);
      panel->view()->set_candles(charting::parse_candle_payloads(
          candles(OPEN_S + 3600, std::string(SYMBOLS[i]) == "EURUSD" ? 1.0985 : 1.27)));
    }
  }
  DaridIzorPositions& positions() { return window->local_meta_positions(); }
  MoneyManagement& money() { return window->money_management(); }
  ChartPanel* chart(int id) { return window->chart_panels()[static_cast<std::size_t>(id - 1)]; }
  std::string uid(long long ticket) const { return key + ":" + std::to_string(ticket); }
  void sync(const Json& rows, std::optional<std::set<long long>> refresh = std::nullopt) {
    positions()._local_meta_sync_auto_rr_from_positions(key, positions()._attach_local_meta_money_management_to_positions(key, rows),
                                                        refresh);
  }
  // The automatic risk-reward shapes of the ticket on the chart's view.
  std::vector<Json> drawings(int chart_id, long long ticket) {
    std::vector<Json> out;
    const Json& shapes =
        chart(chart_id)->view()->drawing_editor().drawings_payload().value("shapes", Json::array());
    for (const Json& shape : shapes)
      if (MoneyManagement::_is_auto_rr_shape(shape) && shape["style"].value("ticket", 0LL) == ticket)
        out.push_back(shape);
    return out;
  }
  std::vector<int> charts_with(long long ticket) {
    std::vector<int> ids;
    for (int id = 1; id <= 5; ++id)
      if (!drawings(id, ticket).empty()) ids.push_back(id);
    return ids;
  }
  Json stored_states() {
    const Json record = parse_json(store->get_state(STATE_KEY_MM_POSITION_MANAGEMENT, "{}")).value_or(Json::object());
    return record.value("positions", Json::object());
  }
  bool stored_drawings_hold(int chart_id, long long ticket) {
    const std::string text = window->drawings_glue().load_owned_drawings(chart_id - 1, SYMBOLS[chart_id - 1]);
    const Json payload = window->drawings_glue().parse_drawings_payload(text);
    for (const Json& shape : payload.value("shapes", Json::array()))
      if (MoneyManagement::_is_auto_rr_shape(shape) && shape["style"].value("ticket", 0LL) == ticket)
        return true;
    return false;
  }

  // The EURUSD position's drawing taken off chart 3 together with its state's record of it.
  void take_drawing_away(long long ticket) {
    chart(3)->view()->auto_rr().remove(
        Json{{"uid", uid(ticket)}, {"ticket", ticket}, {"account_key", key}, {"symbol", "EURUSD"}});
    Json state = money().position_state(uid(ticket));
    state["auto_rr_created"] = false;
    state["auto_rr_chart_ids"] = Json::array();
    money().set_position_state(uid(ticket), state);
  }

  void keep_view_drawings(int chart_id) {
    window->drawings_glue().persist_owned_drawings(
        chart_id - 1, SYMBOLS[chart_id - 1],
        chart(chart_id)->view()->drawing_editor().drawings_payload()["shapes"]);
  }

  ManualClock clock{T0_MS};
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
  std::unique_ptr<MainWindow> window;
  std::string key;
};

// ---- the plans

TEST_F(PositionsFixture, ARiskTradesPlanGivesItsPositionTheRiskFiguresAndTheChart) {
  auto* trade = window->trade_execution();
  ASSERT_TRUE(trade && trade->risk_trades);
  emit trade->risk_trades->darid_izor_order_planned(plan("magic_00000000a1", key));
  clock.advance_ms(2000);
  Json rows = positions()._attach_local_meta_money_management_to_positions(
      key, Json::array({buy_row(901), Json::object(), 7, Json{{"symbol", "EURUSD"}}}));
  ASSERT_EQ(rows.size(), 2u);  // the empty row and the number are left out; the row without a ticket passes
  EXPECT_EQ(rows[1], (Json{{"symbol", "EURUSD"}}));
  const Json& row = rows[0];
  EXPECT_EQ(row.value("risk_actual", 0.0), 48.5);
  EXPECT_EQ(row.value("riskActual", 0.0), 48.5);
  EXPECT_EQ(row.value("riskTarget", 0.0), 50.0);
  EXPECT_EQ(row.value("riskCalculationMs", 0.0), 0.35);
  EXPECT_EQ(row["moneyManagement"].value("chart_id", 0), 5);
  EXPECT_EQ(row["risk_sizing"].value("matched_ms", 0LL), T0_MS + 2000);
  EXPECT_TRUE(positions()._local_meta_pending_mm_plans().empty());
  EXPECT_EQ(positions()._local_meta_chart_ids_for_position(901, key, "EURUSD", row), std::vector<int>{5});
  // The row's own members stay as they came, in their places, and after
  // them come only the sizing fields (the poller's refresh counts on it).
  const Json given = buy_row(901);
  ASSERT_GE(row.size(), given.size());
  auto member = row.items().begin();
  for (const auto& [name, value] : given.items()) {
    EXPECT_EQ(member.key(), name);
    EXPECT_EQ(member.value(), value) << name;
    ++member;
  }
  for (; member != row.items().end(); ++member)
    EXPECT_NE(std::find(std::begin(LOCAL_META_SIZING_ROW_FIELDS), std::end(LOCAL_META_SIZING_ROW_FIELDS),
                        member.key()),
              std::end(LOCAL_META_SIZING_ROW_FIELDS))
        << member.key();
  // Known from then on: every later row of the position carries it.
  const Json again = positions()._attach_local_meta_money_management_to_positions(key, Json::array({buy_row(901)}));
  EXPECT_EQ(again[0]["money_management"].value("client_tag", ""), "magic_00000000a1");
  EXPECT_EQ(positions()._local_meta_position_mm_snapshot(key, 901).value("position_ticket", 0), 901);
}

// A matched snapshot outlives its position by a day: then one whose
// position is no longer reported goes, and a reported one stays.
TEST_F(PositionsFixture, AMatchedSnapshotGoesADayAfterItsPositionIsNoLongerReported) {
  auto* trade = window->trade_execution();
  ASSERT_TRUE(trade && trade->risk_trades);
  const auto& snapshots = money().local_meta_position_mm_snapshots();
  for (const long long ticket : {905LL, 906LL}) {
    emit trade->risk_trades->darid_izor_order_planned(plan("magic_0000000" + std::to_string(ticket), key));
    clock.advance_ms(2000);
    (void)positions()._attach_local_meta_money_management_to_positions(key, Json::array({buy_row(ticket)}));
    ASSERT_TRUE(snapshots.count(uid(ticket))) << ticket;
  }
  clock.advance_ms(86'400'000 - 1000);
  (void)positions()._attach_local_meta_money_management_to_positions(key, Json::array({buy_row(905)}));
  EXPECT_EQ(snapshots.size(), 2u) << "not a day yet";
  clock.advance_ms(2000);
  (void)positions()._attach_local_meta_money_management_to_positions(key, Json::array({buy_row(905)}));
  EXPECT_TRUE(snapshots.count(uid(905)));
  EXPECT_FALSE(snapshots.count(uid(906)));
}

TEST_F(PositionsFixture, PlansFitOnlyTheirOwnPositions) {
  DaridIzorPositions& p = positions();
  // A partial fill takes nothing and leaves the plan.
  p._remember_local_meta_pending_mm_plan(plan("a", key));
  Json partial = buy_row(910);
  partial["volume"] = 0.05;
  EXPECT_FALSE(p._attach_local_meta_money_management_to_positions(key, Json::array({partial}))[0].contains("risk_actual"));
  EXPECT_EQ(p._local_meta_pending_mm_plans().plans().size(), 1u);

  // Of two equal plans the first position takes the newer.
  clock.advance_ms(1000);
  p._remember_local_meta_pending_mm_plan(plan("b", key));
  const Json both = p._attach_local_meta_money_management_to_positions(key, Json::array({buy_row(911), buy_row(912)}));
  EXPECT_EQ(both[0]["money_management"].value("client_tag", ""), "b");
  EXPECT_EQ(both[1]["money_management"].value("client_tag", ""), "a");

  // The broker symbol's plan wins over one that fits only by the system symbol.
  p._remember_local_meta_pending_mm_plan(plan("system", key, {{"symbol", "EURUSD.PRO"}, {"broker_symbol", ""}}));
  p._remember_local_meta_pending_mm_plan(plan("broker", key, {{"broker_symbol", "EURUSD.PRO"}}));
  EXPECT_EQ(p._consume_local_meta_pending_mm_plan_for_position(key, buy_row(913, "EURUSD.PRO")).value("client_tag", ""),
            "broker");
  (void)p._consume_local_meta_pending_mm_plan_for_position(key, buy_row(914, "EURUSD.PRO"));

  // Another account's plan never fits; one without an account fits any.
  p._remember_local_meta_pending_mm_plan(plan("other", "trade-account:darid-izor:local:9"));
  EXPECT_TRUE(p._consume_local_meta_pending_mm_plan_for_position(key, buy_row(915)).empty());
  p._remember_local_meta_pending_mm_plan(plan("any", ""));
  EXPECT_EQ(p._consume_local_meta_pending_mm_plan_for_position(key, buy_row(916)).value("client_tag", ""), "any");

  // A plan of 181 s is dropped, not matched.
  clock.advance_ms(181'000);
  EXPECT_TRUE(p._consume_local_meta_pending_mm_plan_for_position("trade-account:darid-izor:local:9", buy_row(917)).empty());
  EXPECT_TRUE(p._local_meta_pending_mm_plans().empty());
}

// ---- the drawings

TEST_F(PositionsFixture, AnOwnedPositionStaysOnItsChartAndAnAliasOneGoesOnEveryChartOnce) {
  Json owned = buy_row(701);
  owned["money_management"] = Json{{"chart_id", 3}, {"target_risk", 20.0}};
  Json other_owner = buy_row(702);
  other_owner["money_management"] = Json{{"chart_id", 5}, {"target_risk", 20.0}};
  const Json rows = Json::array({owned, other_owner, buy_row(703, "EURUSD.PRO")});
  sync(rows);
  EXPECT_EQ(charts_with(701), std::vector<int>{3});
  EXPECT_EQ(charts_with(702), std::vector<int>{5});
  EXPECT_EQ(charts_with(703), (std::vector<int>{3, 5}));
  const Json state = money().position_state(uid(703));
  EXPECT_EQ(state["auto_rr_chart_ids"], Json::array({3, 5}));
  EXPECT_EQ(state.value("auto_rr_created", false), true);
  EXPECT_EQ(state.value("auto_rr_candles_applied", 0), 3);
  const Json shape = drawings(3, 701).front();
  EXPECT_EQ(shape.value("t1", 0LL), OPEN_S);
  EXPECT_EQ(shape.value("p1", 0.0), 1.0990);
  EXPECT_EQ(shape.value("p2", 0.0), 1.0970);
  EXPECT_EQ(shape.value("locked", false), true);
  EXPECT_EQ(stored_states()[uid(701)].value("chart_id", 0), 3);
  // Run on a real display with this set, the window stays up to be looked at.
  if (const int hold_ms = qEnvironmentVariableIntValue("VANTREL_TEST_HOLD_MS"); hold_ms > 0) {
    // The test's panels are not laid out in the window: charts 3 and 5 are shown side by side.
    for (const int id : {3, 5}) {
      ChartPanel* shown = chart(id);
      shown->setParent(nullptr);
      shown->setWindowTitle(QStringLiteral("chart %1").arg(id));
      shown->setGeometry(id == 3 ? 0 : 800, 0, 800, 960);
      shown->show();
    }
    QTest::qWait(hold_ms);
    for (const int id : {3, 5}) {
      chart(id)->hide();
      chart(id)->setParent(window.get());
    }
  }

  // A second sync draws nothing again: every drawing keeps its shape.
  const std::string id3 = drawings(3, 703).front().value("id", "");
  const std::string id5 = drawings(5, 703).front().value("id", "");
  const std::string id1 = drawings(3, 701).front().value("id", "");
  sync(rows);
  EXPECT_EQ(drawings(3, 703).front().value("id", ""), id3);
  EXPECT_EQ(drawings(5, 703).front().value("id", ""), id5);
  EXPECT_EQ(drawings(3, 701).front().value("id", ""), id1);
  EXPECT_EQ(drawings(3, 703).size(), 1u);

  // A stop moved later does not move the drawing; a refresh of the ticket does.
  Json moved = buy_row(703, "EURUSD.PRO");
  moved["sl"] = 1.0975;
  sync(Json::array({owned, other_owner, moved}));
  EXPECT_EQ(drawings(5, 703).front().value("p2", 0.0), 1.0970);
  sync(Json::array({owned, other_owner, moved}), std::set<long long>{703});
  EXPECT_EQ(drawings(5, 703).front().value("p2", 0.0), 1.0975);
  EXPECT_NE(drawings(5, 703).front().value("id", ""), id5);
}

TEST_F(PositionsFixture, ABrokerOffsetChangeMovesEveryStartToTheNewChartTime) {
  // Opened a minute ago on a broker clock three hours ahead.
  const long long broker_open = T0_MS / 1000 + 10800 - 60;
  Json a = buy_row(721);
  a["time"] = broker_open;
  Json b = buy_row(722, "EURUSD.PRO");
  b["time"] = broker_open - 30;
  sync(Json::array({a, b}));
  ASSERT_EQ(charts_with(721), std::vector<int>{3});
  EXPECT_EQ(drawings(3, 721).front().value("t1", 0LL), broker_open);  // no offset known yet

  window->trade_accounts().remember_broker_time_context(
      Json{{"broker_utc_offset_sec", 10800}, {"utc_time", T0_MS / 1000}}, key);
  ASSERT_EQ(window->trade_accounts().position_time_for_chart(Json(broker_open), key), broker_open - 10800);
  sync(Json::array({a, b}), std::set<long long>{721, 722});
  EXPECT_EQ(drawings(3, 721).front().value("t1", 0LL), broker_open - 10800);
  EXPECT_EQ(drawings(3, 722).front().value("t1", 0LL), broker_open - 30 - 10800);
  EXPECT_EQ(drawings(5, 722).front().value("t1", 0LL), broker_open - 30 - 10800);
  EXPECT_EQ(money().position_state(uid(721)).value("open_time_chart", 0LL), broker_open - 10800);
  EXPECT_EQ(money().position_state(uid(721)).value("open_time", 0LL), broker_open);
}

// A sync that finds a position as its last one left it does nothing for it;
// whatever else that sync stands on moving makes it work on the position again.
TEST_F(PositionsFixture, AnUnchangedPositionIsLeftButWhatItStandsOnMovingSyncsItAgain) {
  // Opened a minute ago on a broker clock three hours ahead.
  const long long broker_open = T0_MS / 1000 + 10800 - 60;
  Json row = buy_row(761);
  row["time"] = broker_open;
  const auto profit_moves = [&] {
    row["profit"] = row.value("profit", 0.0) + 1.5;
    row["price_current"] = row.value("price_current", 1.0990) + 0.0001;
    sync(Json::array({row}));
  };
  sync(Json::array({row}));
  ASSERT_EQ(charts_with(761), std::vector<int>{3});
  const Json first = drawings(3, 761).front();
  profit_moves();
  EXPECT_EQ(drawings(3, 761), std::vector<Json>{first});

  // The drawing taken away together with the state's record of it.
  take_drawing_away(761);
  ASSERT_TRUE(drawings(3, 761).empty());
  profit_moves();
  EXPECT_EQ(drawings(3, 761).size(), 1u);

  // The broker's clock becomes known: the start moves without a refresh asked for.
  window->trade_accounts().remember_broker_time_context(
      Json{{"broker_utc_offset_sec", 10800}, {"utc_time", T0_MS / 1000}}, key);
  profit_moves();
  EXPECT_EQ(drawings(3, 761).front().value("t1", 0LL), broker_open - 10800);
  EXPECT_EQ(money().position_state(uid(761)).value("open_time_chart", 0LL), broker_open - 10800);

  // The settings turn the drawings off: the state follows at once.
  ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY,
                               dump_compact(Json{{"defaults", {{"auto_rr", {{"enabled", false}}}}}})));
  profit_moves();
  EXPECT_FALSE(truthy(money().position_state(uid(761))["mm"].value("auto_rr_enabled", Json(true))));
}

// A sync that wrote no state vouches only for the states it looked at: a
// position left out of a sync, whose state another writer changed before
// it, is compared again when it comes back, even though the sync between
// wrote nothing.
TEST_F(PositionsFixture, APositionLeftOutOfASyncIsComparedAgainWhenItComesBack) {
  const Json both = Json::array({buy_row(781), buy_row(782)});
  sync(both);
  sync(both);  // writes nothing: the next sync need not compare these states
  ASSERT_EQ(drawings(3, 782).size(), 1u);
  take_drawing_away(782);
  sync(Json::array({buy_row(781)}));  // looks at the first only, and writes nothing
  ASSERT_TRUE(drawings(3, 782).empty());
  sync(both);
  EXPECT_EQ(drawings(3, 782).size(), 1u);
  EXPECT_TRUE(truthy(money().position_state(uid(782)).value("auto_rr_created", Json(false))));
}

// A position the last sync left settled is passed over while only its
// moving fields move, until what its charts are worked out from moves: a
// chart that shows another symbol now sends the drawing to the next chart
// of the position's symbol.
TEST_F(PositionsFixture, ASettledPositionFollowsItsChartToAnotherSymbol) {
  Json row = buy_row(795);
  sync(Json::array({row}));
  row["profit"] = 2.5;
  sync(Json::array({row}));
  ASSERT_EQ(charts_with(795), std::vector<int>{3});
  chart(3)->set_symbols({QStringLiteral("GBPUSD")});
  chart(3)->set_selection(QStringLiteral("GBPUSD"), "M1");
  row["profit"] = 3.5;
  sync(Json::array({row}));
  EXPECT_EQ(charts_with(795), std::vector<int>{5});
  EXPECT_EQ(money().position_state(uid(795)).value("local_meta_chart_ids", Json()), Json::array({5}));
}

// The sizing snapshot a position's state gives its rows is read again once
// any state or the store changed: a snapshot that came to the state, in
// memory or only in the store, reaches the next rows.
TEST_F(PositionsFixture, ASnapshotThatCameToTheStateReachesTheNextRows) {
  const Json snapshot{{"target_risk", 40.0}, {"actual_risk", 38.0}, {"calculation_ms", 0.2}};
  const struct {
    const char* writer;
    long long ticket;
  } cases[] = {{"memory", 791}, {"store", 792}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    const Json rows = Json::array({buy_row(c.ticket)});
    sync(rows);
    EXPECT_EQ(
        positions()._attach_local_meta_money_management_to_positions(key, rows)[0].value("risk_actual", 0.0),
        0.0);
    Json state = money().position_state(uid(c.ticket));
    ASSERT_FALSE(state.empty());
    state["money_management"] = snapshot;
    if (std::string(c.writer) == "memory") {
      money().set_position_state(uid(c.ticket), state);
    } else {
      money().erase_position_state(uid(c.ticket));
      money()._mm_save_persisted_position_state(uid(c.ticket), state);
    }
    const Json after = positions()._attach_local_meta_money_management_to_positions(key, rows);
    EXPECT_EQ(after[0].value("risk_actual", 0.0), 38.0);
    EXPECT_EQ(after[0].value("riskTarget", 0.0), 40.0);
  }
}

// A sync that redraws one position of a chart still finds the other
// positions' drawings there as they are and leaves them: only the redrawn
// one moves to the end of the chart's drawings.
TEST_F(PositionsFixture, ARedrawnPositionLeavesTheCurrentOnesOfItsChartInPlace) {
  const std::vector<long long> tickets{771, 772, 773, 774};
  Json rows = Json::array();
  for (const long long ticket : tickets) rows.push_back(buy_row(ticket));
  sync(rows);
  const auto order = [&] {
    std::vector<long long> out;
    for (const Json& shape :
         chart(3)->view()->drawing_editor().drawings_payload().value("shapes", Json::array()))
      if (MoneyManagement::_is_auto_rr_shape(shape))
        out.push_back(shape["style"].value("ticket", 0LL));
    return out;
  };
  ASSERT_EQ(order(), tickets);
  const std::set<long long> all(tickets.begin(), tickets.end());

  // The second position's entry moves; every position is synced again.
  rows[1]["price_open"] = 1.0995;
  sync(rows, all);
  EXPECT_EQ(order(), (std::vector<long long>{771, 773, 774, 772}));
  EXPECT_DOUBLE_EQ(drawings(3, 772).front().value("p1", 0.0), 1.0995);

  // Then the first and the last in one sync, and the others still stay.
  rows[0]["price_open"] = 1.0993;
  rows[3]["price_open"] = 1.0994;
  sync(rows, all);
  EXPECT_EQ(order(), (std::vector<long long>{773, 772, 771, 774}));
  for (const long long ticket : tickets) EXPECT_EQ(drawings(3, ticket).size(), 1u) << ticket;
  EXPECT_DOUBLE_EQ(drawings(3, 771).front().value("p1", 0.0), 1.0993);
  EXPECT_DOUBLE_EQ(drawings(3, 774).front().value("p1", 0.0), 1.0994);
  EXPECT_DOUBLE_EQ(drawings(3, 773).front().value("p1", 0.0), 1.0990);
}

// A refresh takes the row's levels over what the state kept and draws the
// position again where its drawing is not the current one; a refresh that
// finds all that as it is leaves the drawing and the stored state alone.
TEST_F(PositionsFixture, ARefreshTakesTheRowsLevelsAndRedrawsOnlyWhatIsNotCurrent) {
  const Json row = buy_row(781);
  // Registered with levels of its own, as a chart risk trade's are.
  const PositionRegistration planned{.chart_id = 3,
                                     .symbol = "EURUSD",
                                     .side = "buy",
                                     .volume = 0.1,
                                     .ticket = 781,
                                     .entry = 1.0980,
                                     .sl = 1.0960,
                                     .tp = std::nullopt,
                                     .account_key = key,
                                     .open_trade_kind = std::nullopt,
                                     .comment = std::nullopt,
                                     .open_time = OPEN_S,
                                     .discovered_via = "poll"};
  money()._mm_register_position(planned);
  sync(Json::array({row}));
  sync(Json::array({row}));
  ASSERT_EQ(drawings(3, 781).size(), 1u);
  EXPECT_DOUBLE_EQ(drawings(3, 781).front().value("p1", 0.0), 1.0980) << "the state's levels stay without a refresh";

  const std::set<long long> refresh{781};
  sync(Json::array({row}), refresh);
  Json state = money().position_state(uid(781));
  EXPECT_DOUBLE_EQ(state.value("entry", 0.0), 1.0990);
  EXPECT_DOUBLE_EQ(state.value("initial_sl", 0.0), 1.0970);
  ASSERT_EQ(drawings(3, 781).size(), 1u);
  EXPECT_DOUBLE_EQ(drawings(3, 781).front().value("p1", 0.0), 1.0990);
  EXPECT_DOUBLE_EQ(drawings(3, 781).front().value("p2", 0.0), 1.0970);

  // Nothing left to change: the same drawing, state and stored record.
  const Json drawing = drawings(3, 781).front();
  const Json stored = stored_states();
  clock.advance_ms(1000);
  sync(Json::array({row}), refresh);
  EXPECT_EQ(drawings(3, 781), std::vector<Json>{drawing});
  EXPECT_EQ(stored_states(), stored);
  Json now = money().position_state(uid(781));
  for (Json* s : {&state, &now}) s->erase("last_seen_ms");
  EXPECT_EQ(now, state);

  // The drawing gone from the view while the state still records it.
  chart(3)->view()->auto_rr().remove(
      Json{{"uid", uid(781)}, {"ticket", 781}, {"account_key", key}, {"symbol", "EURUSD"}});
  ASSERT_TRUE(drawings(3, 781).empty());
  sync(Json::array({row}), refresh);
  ASSERT_EQ(drawings(3, 781).size(), 1u);
  EXPECT_DOUBLE_EQ(drawings(3, 781).front().value("p1", 0.0), 1.0990);
}

// A default take profit waiting for the terminal's row is worked on by every
// sync until the terminal shows it, and then settles on it.
TEST_F(PositionsFixture, APendingDefaultTakeProfitSettlesOnTheTerminalsRowWithoutARefresh) {
  ASSERT_TRUE(store->set_state(
      MONEY_MANAGEMENT_STATE_KEY,
      dump_compact(Json{{"defaults", {{"default_tp", {{"enabled", true}, {"value", 2}}}}}})));
  const Json row = buy_row(771);
  sync(Json::array({row}));
  sync(Json::array({row}));
  ASSERT_TRUE(truthy(money().position_state(uid(771)).value("default_tp_waiting_for_pl", Json(false))));
  Json shown = row;
  shown["tp"] = 1.1030;
  window->local_meta_trade_lines().set_local_meta_positions(key, Json::array({shown}));
  sync(Json::array({row}));
  const Json state = money().position_state(uid(771));
  EXPECT_FALSE(state.contains("default_tp_waiting_for_pl"));
  EXPECT_TRUE(truthy(state.value("default_tp_applied", Json(false))));
  EXPECT_EQ(state.value("default_tp_target", 0.0), 1.1030);
}

TEST_F(PositionsFixture, NoStopMeansNoDrawingAndTheFeatureOffKeepsOnlyTheState) {
  Json no_stop = buy_row(731);
  no_stop["sl"] = 0.0;
  sync(Json::array({no_stop}));
  EXPECT_TRUE(charts_with(731).empty());
  EXPECT_FALSE(money().has_position_state(uid(731)));
  EXPECT_FALSE(stored_states().contains(uid(731)));

  ASSERT_TRUE(store->set_state(
      MONEY_MANAGEMENT_STATE_KEY,
      dump_compact(Json{{"defaults", {{"auto_rr", {{"enabled", false}}}, {"default_tp", {{"enabled", true}, {"value", 2}}}}}})));
  sync(Json::array({buy_row(732)}));
  EXPECT_TRUE(charts_with(732).empty());
  const Json stored = stored_states();
  ASSERT_TRUE(stored.contains(uid(732)));
  EXPECT_EQ(stored[uid(732)].value("entry", 0.0), 1.0990);
  EXPECT_EQ(stored[uid(732)]["local_meta_chart_ids"], Json::array({3}));
}

TEST_F(PositionsFixture, AClosedTicketLeavesNoDrawingAndNoState) {
  sync(Json::array({buy_row(741, "EURUSD.PRO"), buy_row(742), buy_row(743)}));
  ASSERT_EQ(charts_with(741), (std::vector<int>{3, 5}));
  ASSERT_EQ(charts_with(743), std::vector<int>{3});
  // The chart's drawings as the store keeps them.
  keep_view_drawings(3);
  keep_view_drawings(5);
  ASSERT_TRUE(stored_drawings_hold(3, 743) && stored_drawings_hold(5, 741));
  ASSERT_TRUE(stored_states().contains(uid(741)));

  positions()._local_meta_remove_auto_rr_for_ticket(741, key, buy_row(741, "EURUSD.PRO"));
  positions()._local_meta_remove_auto_rr_for_ticket(743, key);
  EXPECT_TRUE(charts_with(741).empty());
  EXPECT_TRUE(charts_with(743).empty());
  EXPECT_FALSE(charts_with(742).empty());
  EXPECT_FALSE(stored_drawings_hold(3, 743));
  EXPECT_FALSE(stored_drawings_hold(3, 741));
  EXPECT_FALSE(stored_drawings_hold(5, 741));
  EXPECT_TRUE(stored_drawings_hold(3, 742));
  for (const long long gone : {741, 743}) {
    EXPECT_FALSE(money().has_position_state(uid(gone)));
    EXPECT_FALSE(stored_states().contains(uid(gone)));
  }
  EXPECT_TRUE(stored_states().contains(uid(742)));
}

TEST_F(PositionsFixture, AfterARestartAnOrphanGoesAndAnotherAccountsDrawingStays) {
  sync(Json::array({buy_row(751)}));
  const std::string other = "trade-account:darid-izor:local:9";
  bool drawn = false;
  chart(3)->view()->auto_rr().create(1.2, 1.19, 3,
                                     Json{{"uid", other + ":752"},
                                          {"ticket", 752},
                                          {"account_key", other},
                                          {"symbol", "EURUSD"},
                                          {"open_time", OPEN_S}},
                                     [&](bool ok) { drawn = ok; });
  ASSERT_TRUE(drawn);
  keep_view_drawings(3);
  ASSERT_TRUE(stored_drawings_hold(3, 751) && stored_drawings_hold(3, 752));

  // The terminal still lists the position when the window comes back.
  sim->terminal->set_positions(Json::array({buy_row(751)}));
  window.reset();
  open_window();
  window->drawings_glue().apply_drawings_to_panel(2);
  ASSERT_FALSE(charts_with(751).empty());  // the EURUSD charts show their stored drawings
  EXPECT_TRUE(charts_with(752).empty());  // another account's drawings are not shown
  ASSERT_TRUE(stored_states().contains(uid(751)));

  positions()._local_meta_prune_orphan_auto_rr_snapshots(key, {});
  EXPECT_TRUE(charts_with(751).empty());
  EXPECT_FALSE(stored_drawings_hold(3, 751));
  EXPECT_TRUE(stored_drawings_hold(3, 752));
  EXPECT_FALSE(stored_states().contains(uid(751)));
}

}  // namespace darid_izor_positions_test
}  // namespace vantrel
