/*
 * Covers the monitor that polls live trades and reacts when the connection fails. An error text is
 * first sorted into proxy, mt5 or other, and that kind decides the indicators, the stored status,
 * the notice and whether the session is dropped. Reconnecting is planned in two stages, first the
 * request and then the attempt, both as plain decisions on given inputs and times. The polling
 * tests cover when each query is due, how partial failures are reported, and the commands sent to
 * a loopback relay.
 */
#include "application/trading_runtime/positions_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loopback_relay.h"

namespace vantrel {
namespace positions_monitor_test {

TEST(TradeMonitorErrors, KindsByKeywordProxyFirst) {
  // The texts are matched by keyword, without regard to case or outer spaces. "IPC timeout"
  // belongs to the terminal while "relay reply timed out" belongs to the proxy, so a timeout alone
  // does not settle the kind. The bare number 10061 is "other", although the same number appears
  // in a proxy text, because it is not a string.
  const std::vector<std::pair<Json, std::string>> cases = {
      {"[WinError 10061] No connection could be made because the target machine actively refused it", "proxy"},
      {"WINERROR 10061 ... NO CONNECTION", "proxy"},
      {"Terminal is offline", "mt5"},
      {"  TERMINAL IS OFFLINE  ", "mt5"},
      {"IPC timeout", "mt5"},
      {"invalid session", "proxy"},
      {"relay reply timed out", "proxy"},
      {"empty response", "proxy"},
      {"symbol not found", "other"},
      {"", "other"},
      {"   ", "other"},
      {Json(), "other"},
      {Json(10061), "other"},
  };
  for (const auto& [error, kind] : cases) EXPECT_EQ(_trade_monitor_error_kind(error), kind) << error.dump();
}

TEST(TradeMonitorErrors, PlanSetsIndicatorsStatusAndNotice) {
  // One input object is changed step by step through the whole test, so each check depends on the
  // fields set before it. Moving a block changes what the later ones see.
  TradeMonitorErrorInputs in;
  in.error = " WinError 10061 refused ";
  in.has_session = true;
  in.requires_proxy = true;
  in.local_account_id = 3;
  in.now_ms = 100'000;
  TradeMonitorErrorPlan proxy = trade_monitor_error_plan(in);
  EXPECT_EQ(proxy.kind, "proxy");
  EXPECT_EQ(proxy.proxy_state, "disconnected");
  EXPECT_EQ(proxy.mt_state, "disconnected");
  EXPECT_TRUE(proxy.store_runtime_status);
  EXPECT_EQ(proxy.container_status, "disconnected");
  // With the container out of reach nothing is known about the terminal, so its stored status is
  // "unknown" even though its indicator shows disconnected.
  EXPECT_EQ(proxy.mt5_status, "unknown");
  EXPECT_EQ(proxy.runtime_message, "The remote container is not reachable right now.");
  EXPECT_TRUE(proxy.notice_due);
  EXPECT_TRUE(proxy.show_toast);
  EXPECT_TRUE(proxy.drop_session);
  EXPECT_EQ(proxy.notice_key, "proxy:WinError 10061 refused");

  // The same error again inside 12 s: no notice; at 12 s: one again.
  in.last_notice_key = proxy.notice_key;
  in.last_notice_ms = 100'000;
  // 11,999 ms after the last notice the same key is still held back; at exactly 12,000 ms it is
  // due again.
  in.now_ms = 111'999;
  EXPECT_FALSE(trade_monitor_error_plan(in).notice_due);
  in.now_ms = 112'000;
  EXPECT_TRUE(trade_monitor_error_plan(in).show_toast);
  // A different text is due at once.
  in.now_ms = 100'500;
  in.error = "connection reset by peer";
  // Only 500 ms have passed, but the key contains the error text, so a new text does not match the
  // remembered key and is not held back.
  EXPECT_TRUE(trade_monitor_error_plan(in).show_toast);

  in.error = "Terminal is offline";
  TradeMonitorErrorPlan mt5 = trade_monitor_error_plan(in);
  EXPECT_EQ(mt5.proxy_state, "connected");
  EXPECT_EQ(mt5.mt_state, "disconnected");
  EXPECT_EQ(mt5.mt5_status, "not_connected");
  EXPECT_EQ(mt5.runtime_message,
            "MetaTrader is not connected for this remote account. Open the Remote Accounts page on the website.");
  // A terminal error is due for a notice like a proxy error, yet it shows no toast and keeps the
  // session, since the proxy itself still answers.
  EXPECT_TRUE(mt5.notice_due);
  EXPECT_FALSE(mt5.show_toast);
  EXPECT_FALSE(mt5.drop_session);
  in.has_session = false;
  // For a terminal error the proxy indicator follows the session: without one it cannot show
  // connected.
  EXPECT_EQ(trade_monitor_error_plan(in).proxy_state, "disconnected");

  // Other: nothing changes, but a due notice still takes the memory.
  in.error = "symbol not found";
  TradeMonitorErrorPlan other = trade_monitor_error_plan(in);
  EXPECT_EQ(other.kind, "other");
  EXPECT_FALSE(other.proxy_state || other.mt_state || other.store_runtime_status || other.show_toast);
  EXPECT_TRUE(other.notice_due);

  // Demo accounts (no local id) store no status; an empty error is ignored.
  in.error = "timed out";
  in.local_account_id = 0;
  EXPECT_FALSE(trade_monitor_error_plan(in).store_runtime_status);
  in.error = "  ";
  // Blank text leaves the kind empty here, whereas the classifier alone answers "other" for it.
  EXPECT_TRUE(trade_monitor_error_plan(in).kind.empty());

  // The key keeps the first 160 characters of the trimmed text.
  const std::string long_error(400, 'x');
  // The two leading spaces are removed before the cut; otherwise only 158 letters would remain.
  // The "other:" prefix does not count towards the 160.
  EXPECT_EQ(trade_monitor_notice_key("other", "  " + long_error), "other:" + std::string(160, 'x'));
}

TEST(TradeMonitorErrors, NoticeText) {
  EXPECT_EQ(trade_monitor_notice_text("Proxy disconnected", "Trying to reconnect to Proxy / MetaTrader…"),
            "Proxy disconnected: Trying to reconnect to Proxy / MetaTrader…");
  // A blank title is replaced by the default one and a line break becomes a dash, which keeps the
  // notice on one line. Colons around a title are stripped, so the joining colon is not doubled.
  EXPECT_EQ(trade_monitor_notice_text("  ", "line one\nline two"), "Trade Monitor: line one — line two");
  EXPECT_EQ(trade_monitor_notice_text(":Title:", ""), "Title");
  EXPECT_EQ(trade_monitor_notice_text("", ""), "Trade Monitor");
}

TEST(TradeProxyReconnect, RequestPlans) {
  TradeProxyReconnectRequest in;
  in.requires_proxy = true;
  in.local_account_id = 3;
  in.now_ms = 1'000'000;
  in.delay_ms = 300;
  TradeProxyReconnectPlan plan = trade_proxy_reconnect_request_plan(in);
  EXPECT_EQ(plan.action, "schedule");
  // The 300 ms asked for is raised to a floor of 900 ms, and the target is counted from the raised
  // delay: 1,000,000 + 900.
  EXPECT_EQ(plan.delay_ms, 900);
  EXPECT_EQ(plan.target_ms, 1'000'900);

  // A pending 2,500 stands against a 1,200 asked at the same moment; the
  // other way round both are scheduled.
  in.delay_ms = 1200;
  in.target_ms = 1'002'500;
  // The later target wins. A request for 1,001,200 is dropped while 1,002,500 is pending, but one
  // for 1,002,500 replaces a pending 1,001,200.
  EXPECT_EQ(trade_proxy_reconnect_request_plan(in).action, "drop");
  in.delay_ms = 2500;
  in.target_ms = 1'001'200;
  EXPECT_EQ(trade_proxy_reconnect_request_plan(in).action, "schedule");

  // Busy: the re-check waits at least 1,200 ms, and only one is pending.
  in.target_ms = 0;
  in.busy = true;
  in.delay_ms = 300;
  plan = trade_proxy_reconnect_request_plan(in);
  EXPECT_EQ(plan.action, "busy_recheck");
  EXPECT_EQ(plan.delay_ms, 1200);
  EXPECT_EQ(plan.target_ms, 1'001'200);
  // Now a re-check is already pending for the same moment, so a second one would only repeat it.
  in.target_ms = 1'001'200;
  EXPECT_EQ(trade_proxy_reconnect_request_plan(in).action, "none");

  in = {};
  in.requires_proxy = true;
  in.local_account_id = 0;  // demo accounts are never reconnected
  EXPECT_EQ(trade_proxy_reconnect_request_plan(in).action, "none");
  in.local_account_id = 3;
  in.working_connection = true;
  EXPECT_EQ(trade_proxy_reconnect_request_plan(in).reason, "connection works");
  in.working_connection = false;
  in.requires_proxy = false;
  EXPECT_EQ(trade_proxy_reconnect_request_plan(in).action, "none");
}

TEST(TradeProxyReconnect, AttemptPlans) {
  // The flags are left to pile up on purpose, because the order in which the plan looks at them is
  // part of what is tested.
  TradeProxyReconnectAttempt in;
  in.requires_proxy = true;
  in.local_account_id = 3;
  in.has_cached_record = true;
  EXPECT_EQ(trade_proxy_reconnect_attempt_plan(in).action, "relay_connect");
  in.is_broker = true;
  EXPECT_EQ(trade_proxy_reconnect_attempt_plan(in).action, "gateway_recovery");
  in.auth_blocked = true;
  EXPECT_EQ(trade_proxy_reconnect_attempt_plan(in).action, "stop");
  in.auth_blocked = false;
  in.has_cached_record = false;
  EXPECT_EQ(trade_proxy_reconnect_attempt_plan(in).action, "stop");
  in.connect_busy = true;
  const TradeProxyReconnectAttemptPlan rearm = trade_proxy_reconnect_attempt_plan(in);
  // The cached record is still missing here, which by itself means stop. Busy is looked at first,
  // so the attempt is put off and its target kept.
  EXPECT_EQ(rearm.action, "rearm");
  EXPECT_FALSE(rearm.clear_target);
  in.working_connection = true;
  const TradeProxyReconnectAttemptPlan connected = trade_proxy_reconnect_attempt_plan(in);
  // A working connection outranks even the busy flag, and the target is cleared because nothing is
  // left to wait for.
  EXPECT_EQ(connected.action, "connected");
  EXPECT_TRUE(connected.clear_target);
}

TEST(LiveTradesPoll, DueRules) {
  const qint64 now = 10'000'000;
  struct Case {
    bool demo, force, fast;
    qint64 last;
    bool due;
  };
  // A demo account is due even when it was asked just now. Otherwise the fast flag holds the query
  // back, even against force, and force skips the interval. With neither flag, 2,499 ms is too
  // soon and 2,500 ms is due.
  for (const Case& c : std::vector<Case>{{true, false, true, now, true},
                                         {false, true, true, 0, false},
                                         {false, true, false, now, true},
                                         {false, false, false, 0, true},
                                         {false, false, false, now - 2499, false},
                                         {false, false, false, now - 2500, true}})
    EXPECT_EQ(live_trades_pending_orders_due(c.demo, c.force, c.fast, c.last, now), c.due)
        << c.demo << c.force << c.fast << " " << now - c.last;
  // The second flag must be set and the first must not be; then 900 ms have to pass since the last
  // query, with 899 still too soon.
  EXPECT_FALSE(live_trades_account_info_due(false, false, 0, now));
  EXPECT_TRUE(live_trades_account_info_due(false, true, 0, now));
  EXPECT_FALSE(live_trades_account_info_due(true, true, 0, now));
  EXPECT_FALSE(live_trades_account_info_due(false, true, now - 899, now));
  EXPECT_TRUE(live_trades_account_info_due(false, true, now - 900, now));
}

TEST(LiveTradesPoll, FetchResultsByOutcome) {
  int orders_asked = 0;
  LiveTradesFetchCalls calls;
  calls.positions = [] { return Result<Json>::failure("", Json::array()); };
  // Counts its calls, so the test can tell a query that failed from one that was not made.
  calls.pending_orders = [&] {
    ++orders_asked;
    return Result<Json>::failure("orders down", Json::array());
  };
  calls.account_info = [] { return Result<Json>::success(Json::array()); };
  LiveTradesFetchPlan plan{true, true};
  LiveTradesFetchResult failed = fetch_live_trades(plan, calls);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "error");  // an empty error is kept as "error"
  // The positions come first, and when they fail the orders are not asked for at all.
  EXPECT_EQ(orders_asked, 0);

  calls.positions = [] { return Result<Json>::success(Json::array({{{"ticket", 7}}})); };
  LiveTradesFetchResult orders_failed = fetch_live_trades(plan, calls);
  // Failed orders do not spoil the result: the positions remain usable and only the orders flag
  // and the error text report the failure.
  EXPECT_TRUE(orders_failed.ok);
  EXPECT_EQ(orders_failed.positions.size(), 1u);
  EXPECT_FALSE(orders_failed.orders_ok);
  EXPECT_EQ(orders_failed.error, "orders down");
  EXPECT_TRUE(orders_failed.account_ok);  // figures that are no mapping count as empty
  EXPECT_EQ(orders_failed.account, Json::object());

  plan = {false, false};
  LiveTradesFetchResult positions_only = fetch_live_trades(plan, calls);
  EXPECT_TRUE(positions_only.ok);
  EXPECT_TRUE(positions_only.error.empty());
  EXPECT_FALSE(positions_only.orders_ok || positions_only.account_ok);
  // Still 1 from the fetch before: the plan with both flags off made no further query.
  EXPECT_EQ(orders_asked, 1);
}

TEST(LiveTradesPoll, RelayCommandsAndTheirReplies) {
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  // The replies are handed out in the order they are queued, so the four calls below must keep
  // this order: positions, a refusal, orders, account.
  relay.push_reply(test::LoopbackRelayReply::of(
      {{"ok", true}, {"data", {{"positions", Json::array({{{"Ticket", 11}, {"Symbol", "xauusd"}}})}}}}));
  relay.push_reply(test::LoopbackRelayReply::of({{"ok", false}}));
  relay.push_reply(test::LoopbackRelayReply::of(
      {{"ok", true}, {"data", {{"items", Json::array({{{"ticket", 21}, {"type", 2}}})}}}}));
  relay.push_reply(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"account", {{"Balance", 1000.5}}}}}}));
  const LiveTradesEndpoint endpoint{relay.host(), relay.port(), "s-1::tok"};

  const Result<Json> positions = relay_positions_list(endpoint);
  ASSERT_TRUE(positions.ok) << positions.error;
  ASSERT_EQ(positions.data.size(), 1u);
  // Keys arrive in mixed case and come out in lower case, while the symbol's value is put in upper
  // case.
  EXPECT_EQ(positions.data[0]["ticket"], 11);
  EXPECT_EQ(positions.data[0]["symbol"], "XAUUSD");
  // A refusal over TCP without an error value.
  EXPECT_EQ(relay_positions_list(endpoint).error, "proxy error");
  const Result<Json> orders = relay_pending_orders_list(endpoint);
  ASSERT_TRUE(orders.ok);
  EXPECT_EQ(orders.data[0]["ticket"], 21);
  const Result<Json> account = relay_account_info(endpoint);
  ASSERT_TRUE(account.ok);
  EXPECT_DOUBLE_EQ(account.data["balance"].get<double>(), 1000.5);

  const std::vector<test::LoopbackRelayRequest> sent = relay.requests();
  // The refused call was recorded too, which is why the orders command is found at index 2.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].json["cmd"], "positions.list");
  // The single session string of the endpoint is split at the double colon into session and token.
  EXPECT_EQ(sent[0].json["session"], "s-1");
  EXPECT_EQ(sent[0].json["token"], "tok");
  EXPECT_FALSE(sent[0].json.contains("symbol"));  // every symbol
  EXPECT_EQ(sent[2].json["cmd"], "orders.pending");
  EXPECT_EQ(sent[3].json["cmd"], "account.info");
}

TEST(TradeSyncValueChanged, TolerancesAndAbsentValues) {
  struct Case {
    Json a, b;
    bool changed;
  };
  // The tolerance grows with the values: at 1.0 a gap of 2e-8 is a change, while at 2000 even
  // 1.5e-5 is not. Near zero a small fixed tolerance takes over, so 5e-10 passes. Text that is no
  // number counts as absent, hence "abc" equals null, but null against 0.0 is a change.
  for (const Case& c : std::vector<Case>{{1.0, 1.0 + 5e-9, false},
                                         {1.0, 1.0 + 2e-8, true},
                                         {2000.0, 2000.0 + 1.5e-5, false},
                                         {2000.0, 2000.0 + 3e-5, true},
                                         {0.0, 5e-10, false},
                                         {Json(), Json(), false},
                                         {Json(), 0.0, true},
                                         {"abc", Json(), false},
                                         {"1.5", 1.5, false},
                                         {"x", 1.0, true}})
    EXPECT_EQ(_trade_sync_value_changed(c.a, c.b), c.changed) << c.a.dump() << " " << c.b.dump();
  // Given tolerances replace the defaults, so a gap of 0.4 stays within the 0.5 passed here.
  EXPECT_FALSE(_trade_sync_value_changed(100.0, 100.4, 0.0, 0.5));
}

}  // namespace positions_monitor_test
}  // namespace vantrel
