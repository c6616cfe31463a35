// Money management's share of the real window: the settings payload and
// the position state store over the window's store, and the symbol trade
// math from the demo contracts, the store's metadata, a relay and the
// broker gateway on loopback peers.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "trading/money/mm_position_state.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {
namespace money_management_test {

using test::GatewayReply;
using test::GatewayRole;

struct MoneyManagementFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
  }
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  MainWindow& open() {
    window.reset();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    return *window;
  }
  MoneyManagement& mm() { return window->money_management(); }
  TradeAccounts& t() { return window->trade_accounts(); }
  std::string stored_states() { return store->get_state(STATE_KEY_MM_POSITION_MANAGEMENT, "<none>"); }

  ManualClock clock;
  std::unique_ptr<MainWindow> window;
};

TEST_F(MoneyManagementFixture, SettingsPayloadReadsTheDialogsRecordOnEveryCall) {
  open();
  Json payload = mm()._money_management_state_payload();
  EXPECT_EQ(payload["risk_mode"], "fixed");
  EXPECT_EQ(payload["min_lot_loss_cap_pct"], 50.0);
  EXPECT_EQ(payload["auto_rr_candles"], 3);

  const Json record = {
      {"risk_mode", "percent"},
      {"risk", {{"percent", {{"value", 1.0}, {"boost", 10}, {"lot_risk", 2.5}}}}},
      {"risk_controls", {{"min_lot_loss_cap_pct", 0}, {"lot_002_upgrade_cap_pct", "abc"}}},
      {"defaults", {{"risk_free", {{"enabled", true}, {"value", 1.5}}}, {"auto_rr", {{"candles", -4}}}}},
      {"auto_exit", {{"enabled", true}, {"rows", {{{"r", 1}}}}}}};
  ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY, dump_compact(record)));
  payload = mm()._money_management_state_payload();
  EXPECT_EQ(payload["risk_mode"], "percent");
  EXPECT_EQ(payload["risk_value"], 1.0);
  EXPECT_EQ(payload["boost_pct"], 10.0);
  EXPECT_EQ(payload["lot_risk"], 2.5);
  EXPECT_EQ(payload["min_lot_loss_cap_pct"], 0.0);
  EXPECT_EQ(payload["lot_002_upgrade_cap_pct"], 50.0);
  EXPECT_EQ(payload["trail_enabled"], true);
  EXPECT_EQ(payload["trail_value"], 1.5);
  EXPECT_EQ(payload["auto_rr_candles"], 1);
  EXPECT_EQ(payload["auto_exit_enabled"], false);
  EXPECT_EQ(payload["auto_exit_rows"], Json::array());
}

TEST_F(MoneyManagementFixture, PositionStatesPersistWithoutVolatileKeysAndComeBackInANewWindow) {
  open();
  const std::string uid = _mm_position_uid(Json("trade-account:vantrel:demo:1001"), Json(42));
  ASSERT_EQ(uid, "trade-account:vantrel:demo:1001:42");
  EXPECT_EQ(stored_states(), "<none>");
  mm()._mm_save_persisted_position_state(" " + uid + " ", Json{{"uid", uid},
                                                               {"ticket", 42},
                                                               {"symbol", "EURUSD"},
                                                               {"comment", "Vantrel-magic – Zürich"},
                                                               {"auto_rr_pending", true},
                                                               {"current_volume", 0.5},
                                                               {"chart_id", 2}});
  const std::string text = stored_states();
  EXPECT_NE(text.find("Zürich"), std::string::npos);
  const Json stored = parse_json(text).value_or(Json());
  EXPECT_EQ(stored["v"], 1);
  EXPECT_FALSE(stored["positions"][uid].contains("auto_rr_pending"));
  EXPECT_FALSE(stored["positions"][uid].contains("current_volume"));
  EXPECT_EQ(stored["positions"][uid]["chart_id"], 2);

  // Nothing to keep, no uid, an unknown uid: the stored text stays as it was.
  mm()._mm_save_persisted_position_state("ticket:9", Json{{"auto_rr_pending", true}, {"last_seen_ms", 1}});
  mm()._mm_save_persisted_position_state("  ", Json{{"ticket", 9}});
  mm()._mm_save_persisted_position_state("ticket:9", Json::array({1}));
  mm()._mm_remove_persisted_position_state("ticket:404");
  EXPECT_EQ(stored_states(), text);
  EXPECT_EQ(mm()._mm_get_persisted_position_state("ticket:9"), Json::object());

  // The getter hands out a copy.
  Json copy = mm()._mm_get_persisted_position_state(uid);
  copy["symbol"] = "XAUUSD";
  EXPECT_EQ(mm()._mm_get_persisted_position_state(uid)["symbol"], "EURUSD");
  // Only a volatile key moved: the stored state stays; a kept key dropped
  // (checked after the reopen below) is written.
  mm()._mm_save_persisted_position_state("ticket:7", Json{{"ticket", 7}, {"symbol", "EURUSD"}});
  mm()._mm_save_persisted_position_state("ticket:7",
                                         Json{{"last_seen_ms", 3}, {"ticket", 7}, {"symbol", "EURUSD"}});
  EXPECT_EQ(mm()._mm_get_persisted_position_state("ticket:7"), (Json{{"ticket", 7}, {"symbol", "EURUSD"}}));
  mm()._mm_save_persisted_position_state("ticket:7", Json{{"ticket", 7}});

  open();
  EXPECT_EQ(mm()._mm_get_persisted_position_state(uid)["comment"], "Vantrel-magic – Zürich");
  mm()._mm_remove_persisted_position_state(uid);
  const Json left = parse_json(stored_states()).value_or(Json());
  EXPECT_EQ(left["positions"], (Json{{"ticket:7", {{"ticket", 7}}}}));

  // The in-memory map keeps copies and empties without touching the store.
  Json state = {{"uid", "ticket:7"}, {"ticket", 7}};
  mm().set_position_state("ticket:7", state);
  state["ticket"] = 8;
  EXPECT_EQ(mm().position_state("ticket:7")["ticket"], 7);
  mm().clear_position_management();
  EXPECT_FALSE(mm().has_position_state("ticket:7"));
  EXPECT_EQ(mm()._mm_get_persisted_position_state("ticket:7")["ticket"], 7);
}

// A state set again is written over the kept one where both list the same
// keys: what is kept is what a copy would be, down to a number's type, and
// the saved copy is found the same whatever order the state lists its keys in.
TEST_F(MoneyManagementFixture, AStateSetAgainIsKeptAsAFreshCopyWouldBe) {
  open();
  const Json first{{"uid", "ticket:5"},
                   {"entry", 1},
                   {"mm", {{"auto_rr_enabled", true}, {"candles", 3}}},
                   {"ids", {1, 2}},
                   {"comment", "a"}};
  const Json later[] = {
      {{"uid", "ticket:5"},
       {"entry", 1.0},
       {"mm", {{"auto_rr_enabled", true}, {"candles", 3}}},
       {"ids", {1, 2}},
       {"comment", "a"}},
      {{"uid", "ticket:5"},
       {"entry", 1},
       {"mm", {{"auto_rr_enabled", false}, {"candles", 3.5}}},
       {"ids", {2}},
       {"comment", "b"}},
      {{"entry", 1}, {"uid", "ticket:5"}, {"mm", {{"candles", 3}}}, {"ids", {1, 2}}, {"comment", "a"}},
      {{"uid", "ticket:5"}, {"entry", nullptr}, {"mm", "none"}, {"ids", Json::object()}, {"comment", 7}},
      {{"uid", "ticket:5"}},
  };
  for (const Json& state : later) {
    mm().set_position_state("ticket:5", first);
    mm().set_position_state("ticket:5", state);
    EXPECT_EQ(mm().position_state("ticket:5").dump(), state.dump());
  }

  mm()._mm_save_persisted_position_state("ticket:5", first);
  const std::string saved = stored_states();
  mm()._mm_save_persisted_position_state("ticket:5", Json{{"comment", "a"},
                                                          {"ids", {1, 2}},
                                                          {"mm", {{"auto_rr_enabled", true}, {"candles", 3}}},
                                                          {"entry", 1},
                                                          {"last_seen_ms", 9},
                                                          {"uid", "ticket:5"}});
  EXPECT_EQ(stored_states(), saved) << "the same keys in another order and a volatile one store nothing";
  mm()._mm_save_persisted_position_state("ticket:5", later[1]);
  EXPECT_EQ(mm()._mm_get_persisted_position_state("ticket:5")["comment"], "b");
}

// A poll forgets its account's closed positions, in memory and in the
// store, and leaves the open ones and every other account's alone.
TEST_F(MoneyManagementFixture, ClosedPositionsOfThePolledAccountAreForgottenAndTheRestStay) {
  open();
  const std::string a = "trade-account:darid-izor:local:5", b = "trade-account:darid-izor:local:6";
  const auto state = [](const std::string& key, long long ticket) {
    return Json{{"uid", key + ":" + std::to_string(ticket)}, {"ticket", ticket}, {"account_key", key}};
  };
  for (const Json& s : {state(a, 1), state(a, 2), state(b, 3)}) {
    mm().set_position_state(s["uid"], s);
    mm()._mm_save_persisted_position_state(s["uid"], s);
  }
  // Known only to the store, from an earlier run.
  mm()._mm_save_persisted_position_state(a + ":4", state(a, 4));

  mm()._mm_cleanup_closed_positions({a + ":1"}, a);
  EXPECT_TRUE(mm().has_position_state(a + ":1"));
  EXPECT_FALSE(mm().has_position_state(a + ":2"));
  EXPECT_TRUE(mm().has_position_state(b + ":3"));
  EXPECT_FALSE(mm()._mm_get_persisted_position_state(a + ":1").empty());
  EXPECT_TRUE(mm()._mm_get_persisted_position_state(a + ":2").empty());
  EXPECT_FALSE(mm()._mm_get_persisted_position_state(b + ":3").empty());
  EXPECT_TRUE(mm()._mm_get_persisted_position_state(a + ":4").empty());
  // Without an account key nothing is vouched for.
  mm()._mm_cleanup_closed_positions({}, std::nullopt);
  EXPECT_TRUE(mm().has_position_state(a + ":1"));
}

// A cleanup that found nothing closed is not run again for the same open
// positions until a state comes or goes: whatever arrives since, in memory
// or only in the store, and another account's or another set of open
// positions, is looked at again.
TEST_F(MoneyManagementFixture, ACleanupThatFoundNothingLooksAgainAfterAnyStateArrives) {
  open();
  const std::string a = "trade-account:darid-izor:local:5", b = "trade-account:darid-izor:local:6";
  const auto state = [](const std::string& key, long long ticket) {
    return Json{{"uid", key + ":" + std::to_string(ticket)}, {"ticket", ticket}, {"account_key", key}};
  };
  for (const Json& s : {state(a, 1), state(b, 3)}) {
    mm().set_position_state(s["uid"], s);
    mm()._mm_save_persisted_position_state(s["uid"], s);
  }
  mm()._mm_cleanup_closed_positions({a + ":1"}, a);
  mm()._mm_cleanup_closed_positions({a + ":1"}, a);
  ASSERT_TRUE(mm().has_position_state(a + ":1"));

  mm().set_position_state(a + ":2", state(a, 2));
  mm()._mm_cleanup_closed_positions({a + ":1"}, a);
  EXPECT_FALSE(mm().has_position_state(a + ":2")) << "a state that came in memory";
  mm()._mm_cleanup_closed_positions({a + ":1"}, a);
  mm()._mm_save_persisted_position_state(a + ":4", state(a, 4));
  mm()._mm_cleanup_closed_positions({a + ":1"}, a);
  EXPECT_TRUE(mm()._mm_get_persisted_position_state(a + ":4").empty())
      << "a state that came in the store only";
  // The same states, other open positions or another account.
  mm()._mm_cleanup_closed_positions({}, a);
  EXPECT_FALSE(mm().has_position_state(a + ":1"));
  mm()._mm_cleanup_closed_positions({}, b);
  EXPECT_FALSE(mm().has_position_state(b + ":3"));
}

// The open tickets' form forgets what the uids' form does, and is passed
// over only while its last run found nothing and nothing came since, not
// even through a cleanup of other uids that found nothing either.
TEST_F(MoneyManagementFixture, ACleanupOfTicketsForgetsWhatACleanupOfTheirUidsDoes) {
  open();
  const std::string a = "trade-account:darid-izor:local:5";
  const auto state = [&](long long ticket) {
    return Json{{"uid", a + ":" + std::to_string(ticket)}, {"ticket", ticket}, {"account_key", a}};
  };
  for (const long long ticket : {1LL, 2LL})
    mm().set_position_state(a + ":" + std::to_string(ticket), state(ticket));
  mm()._mm_cleanup_closed_tickets(" " + a + " ", {1});
  EXPECT_TRUE(mm().has_position_state(a + ":1"));
  EXPECT_FALSE(mm().has_position_state(a + ":2"));
  mm()._mm_cleanup_closed_tickets(a, {1});  // found nothing: the next one like it is passed over
  mm().set_position_state(a + ":3", state(3));
  mm()._mm_cleanup_closed_positions({a + ":1", a + ":3"}, a);  // finds nothing either
  ASSERT_TRUE(mm().has_position_state(a + ":3"));
  mm()._mm_cleanup_closed_tickets(a, {1});
  EXPECT_FALSE(mm().has_position_state(a + ":3"));
  EXPECT_TRUE(mm().has_position_state(a + ":1"));
}

TEST_F(MoneyManagementFixture, AnUnreadableStoreGivesAnEmptyCacheThatSavesOver) {
  ASSERT_TRUE(store->set_state(STATE_KEY_MM_POSITION_MANAGEMENT, "{broken"));
  open();
  EXPECT_EQ(mm()._mm_load_position_management_store_cache(), Json::object());
  mm()._mm_save_persisted_position_state("ticket:1", Json{{"ticket", 1}});
  EXPECT_EQ(parse_json(stored_states()).value_or(Json())["positions"], (Json{{"ticket:1", {{"ticket", 1}}}}));
}

TEST_F(MoneyManagementFixture, DemoTradeMathReachesTheQuoteLines) {
  open();
  (void)t()._set_selected_trade_account_state("vantrel:demo:1001", false);
  const Json math = window->money_management()._mm_symbol_metadata_trade_math("EURUSD");
  EXPECT_EQ(math["digits"], 5);
  EXPECT_EQ(math["point"], 0.00001);
  EXPECT_EQ(math["pip_value"], 10.0);
  EXPECT_DOUBLE_EQ(math["point_value_usd"].get<double>(), 1.0);
  EXPECT_EQ(math["metadata_source"], "default_symbol_spec");
  EXPECT_EQ(window->money_management()._mm_symbol_metadata_trade_math("NOSUCH"), Json::object());
  const auto [digits, point] =
      window->quote_lines()._real_server_quote_precision("EURUSD", Json{{"bid", 1.1}});
  EXPECT_EQ(digits, 5);
  EXPECT_DOUBLE_EQ(point, 0.00001);

  // The store's metadata row goes before the demo contract's digits.
  ASSERT_TRUE(store
                  ->replace_chart_symbol_metadata(
                      {Json{{"symbol", "GER40"}, {"digits", 1}, {"point", 0.1}, {"point_value_usd", 0.1}}})
                  .ok);
  const Json ger = mm()._mm_symbol_metadata_trade_math("ger40");
  EXPECT_EQ(ger["digits"], 1);
  EXPECT_EQ(ger["metadata_source"], "chart_symbol_metadata");

  // Without a connection the full form is the metadata's, with its defaults.
  t().set_session(Json(), "", 0, 0);
  const Json full = mm()._mm_symbol_trade_math("NOSUCH");
  EXPECT_EQ(full["volume_step"], 0.01);
  EXPECT_EQ(full["volume_min"], 0.01);
  EXPECT_EQ(full["volume_max"], 100.0);
  EXPECT_EQ(full["digits"], 0);
  EXPECT_EQ(mm()._mm_symbol_trade_math("EURUSD")["digits"], 5);
}

TEST_F(MoneyManagementFixture, AGatewaySessionWithMetadataPrecisionAsksNothing) {
  test::LoopbackGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  session.gateway.set_on_message(GatewayRole::command, [](const Json& frame) -> std::vector<GatewayReply> {
    return {GatewayReply{Json{{"type", "command.result"},
                              {"id", frame.value("id", "")},
                              {"ok", false},
                              {"error", "unknown symbol"}}}};
  });
  ASSERT_TRUE(store
                  ->replace_chart_symbol_metadata({Json{
                      {"symbol", "EURUSD"}, {"digits", 5}, {"point", 0.00001}, {"point_value_usd", 1.0}}})
                  .ok);
  open();
  (void)t()._set_selected_trade_account_state("broker:local:7", false);
  t().set_session(Json(session.key.data), "broker-gateway", 443, 7);

  const Json math = mm()._mm_symbol_trade_math("EURUSD");
  EXPECT_EQ(math["digits"], 5);
  EXPECT_DOUBLE_EQ(math["pip_value_per_lot"].get<double>(), 10.0);
  // A symbol nobody knows is asked for; the one with metadata never is.
  (void)mm()._mm_symbol_trade_math("ZZZUSD");
  const auto asked = [&](const std::string& symbol) {
    const std::vector<Json> frames = session.gateway.frames(GatewayRole::command);
    return std::count_if(frames.begin(), frames.end(), [&](const Json& f) {
      const std::string text = f.dump();
      return text.find(symbol) != std::string::npos && (text.find("symbol.info") != std::string::npos ||
                                                        text.find("symbol.costs") != std::string::npos);
    });
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return asked("ZZZUSD") >= 2; }, 20000));
  EXPECT_EQ(asked("EURUSD"), 0);
}

TEST_F(MoneyManagementFixture, ASlowRelayNeitherHoldsTheGuiNorLosesTheMath) {
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.set_answer([](const Json& request) {
    const std::string cmd = request.value("cmd", "");
    Json data = Json::object();
    if (cmd == "symbol.info") {
      data = {{"info",
               {{"digits", 5},
                {"point", 0.00001},
                {"trade_tick_size", 0.00001},
                {"trade_tick_value", 1.0},
                {"trade_contract_size", 100000},
                {"volume_step", 0.01},
                {"volume_min", 0.01},
                {"volume_max", 50}}}};
    } else if (cmd == "symbol.costs") {
      data = {{"commission_per_lot", -7.0}, {"pip_value_per_lot", 10.0}};
    }
    return test::LoopbackRelayReply::ok(data).in_chunks(2, 1000);
  });
  open();
  (void)t()._set_selected_trade_account_state("vantrel:remote:3", false);
  t().set_session(Json("relay-s1"), relay.host(), relay.port(), 3);
  const std::string uid = "ticket:77";
  mm().set_position_state(uid, Json{{"uid", uid},
                                    {"ticket", 77},
                                    {"symbol", "EURUSD"},
                                    {"entry", 1.1},
                                    {"initial_sl", 1.095},
                                    {"initial_volume", 0.5},
                                    {"risk_money", 0.0}});

  const auto symbol_requests = [&relay] {
    const std::vector<test::LoopbackRelayRequest> requests = relay.requests();
    return std::count_if(requests.begin(), requests.end(), [](const test::LoopbackRelayRequest& r) {
      const std::string cmd = r.json.is_object() ? r.json.value("cmd", "") : std::string();
      return cmd == "symbol.info" || cmd == "symbol.costs";
    });
  };

  QTimer ticker;
  QElapsedTimer since_tick;
  qint64 longest_gap_ms = 0;
  int ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest_gap_ms = std::max(longest_gap_ms, since_tick.restart());
    ++ticks;
  });
  since_tick.start();
  ticker.start(50);

  QElapsedTimer call;
  call.start();
  const Json first = mm()._mm_symbol_trade_math("EURUSD");
  EXPECT_LT(call.elapsed(), 1000);
  EXPECT_EQ(first["digits"], 5);  // the metadata form at once
  EXPECT_TRUE(QTest::qWaitFor([&] { return mm().position_state(uid).value("commission_per_lot", 0.0) > 0.0; },
                              30000));
  ticker.stop();
  EXPECT_EQ(symbol_requests(), 2);
  EXPECT_GT(ticks, 10);
  // Two replies of about two seconds in all: a held GUI thread shows as one long gap.
  EXPECT_LT(longest_gap_ms, 1500);

  const Json state = mm().position_state(uid);
  EXPECT_EQ(state["commission_per_lot"], 7.0);
  EXPECT_EQ(state["trade_contract_size"], 100000.0);
  EXPECT_EQ(state["tick_value"], 1.0);
  EXPECT_NEAR(state["risk_money"].get<double>(), 250.0, 1e-6);
  EXPECT_NEAR(mm()._mm_get_persisted_position_state(uid)["risk_money"].get<double>(), 250.0, 1e-6);

  // The session's answers are kept: the next call is complete at once and asks nothing.
  const auto asked = symbol_requests();
  const Json again = mm()._mm_symbol_trade_math("EURUSD");
  EXPECT_EQ(again["commission_per_lot"], 7.0);
  EXPECT_EQ(again["volume_max"], 50.0);
  EXPECT_EQ(symbol_requests(), asked);
}

}  // namespace money_management_test
}  // namespace vantrel
