// The trade command wrappers of the trade-accounts family on the real
// window: the demo broker in process, a broker-gateway session on the
// loopback gateway, a TCP relay and the Tarvosk service on the loopback
// relay, and the simulated terminal for Darid-Izor orders.
#include <QCoreApplication>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "application/trading_runtime/trade_command_rules.h"
#include "core/clock.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "local_meta/activity_gate.h"
#include "local_meta/consent.h"
#include "local_meta/engine.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/demo_quotes.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/ready_gateway_session.h"
#include "support/recording_trade_accounts.h"
#include "support/scoped_env.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "support/trade_accounts_window_fixture.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "trading/engines/broker_account.h"
#include "trading/ports/local_meta_bridge.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/traces.h"
#include "ui/main_window.h"

namespace vantrel {
namespace trade_commands_test {

using test::GatewayReply;
using test::GatewayRole;
using test::ReadyGatewaySession;

// Compared word for word with the wrappers' error and with the status bar message, so a change to
// this wording breaks the demo test.
constexpr const char* BROKER_NOT_CONNECTED =
    "Broker gateway socket is not connected. Open Broker Account, run Test & Add, then select the account again.";

// Tests prepare the store, the environment and the gateway first, call open() next, and use t()
// after that, because t() goes through the window that open() provides.
struct TradeCommandsFixture : test::TradeAccountsWindowFixture {
  void SetUp() override {
    test::TradeAccountsWindowFixture::SetUp();
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without these two
    // symbols stored.
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}, {"XAUUSD", Json::object()}}).ok);
  }
  TradeAccounts& t() { return window->trade_accounts(); }
  // A broker account selected with its gateway session installed.
  void broker_on(const std::string& session, long long id = 7) {
    (void)t()._set_selected_trade_account_state("broker:local:" + std::to_string(id), false);
    // The same id stands in the selection string and in the session, so the default gives
    // "broker:local:7" together with account 7. A test that stores its own account passes the id
    // the store returned.
    t().set_session(Json(session), "broker-gateway", 443, id);
  }
  // Left at its null default, the error makes the gateway accept the command. An error object
  // turns the reply into a refusal, and a later call for the same command replaces the earlier
  // answer.
  void gateway_answers(test::LoopbackGatewayPeer& gateway, const std::string& cmd, Json error = Json()) {
    test::answer_gateway_command(gateway, cmd, std::move(error));
  }
  // Returns the frames received so far, not those since the last call, so tests compare counts
  // before and after a command.
  static std::vector<Json> sent(test::LoopbackGatewayPeer& gateway, const std::string& cmd) {
    return test::gateway_command_frames(gateway, cmd);
  }
};

// Every wrapper answers a demo session in process; with a broker account
// selected the same demo session is refused with the broker's text.
TEST_F(TradeCommandsFixture, ADemoSessionAnswersEveryWrapperUntilABrokerAccountIsSelected) {
  // The demo broker of this test's data folder, whatever an earlier test opened.
  _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
  // A destructor also runs when an ASSERT leaves the test early, so the repo installed above does
  // not stay behind for the next test.
  struct Uninstall {
    ~Uninstall() { _install_repo(nullptr); }
  } uninstall;
  open();
  t()._select_trade_account_demo("1001");
  test::quote_demo_eurusd();
  // The session part names the same demo account, 1001, that was selected two steps earlier.
  const RelayCommandRunner::Endpoint demo{"demo-local", 1, "demo:1001"};

  // The steps form a chain: this order creates the position whose ticket is read from the list,
  // then modified, and finally closed. Steps that later ones depend on use ASSERT, the others
  // EXPECT.
  const Result<Json> order = t().commands()._proxy_order_create_blocking(demo, "EURUSD", "buy", 0.1);
  ASSERT_TRUE(order.ok) << order.error;
  const Result<Json> positions = t().commands()._proxy_positions_list_blocking(demo, "EURUSD");
  ASSERT_TRUE(positions.ok) << positions.error;
  // Exactly one row also shows that the freshly installed repo held no earlier position.
  ASSERT_EQ(positions.data.size(), 1u);
  const long long ticket = open_position_row_ticket(positions.data.front());
  EXPECT_TRUE(t().commands()._proxy_symbol_tick_blocking(demo, "EURUSD").ok);
  EXPECT_TRUE(t().commands()._proxy_symbol_info_blocking(demo, "EURUSD").ok);
  EXPECT_TRUE(t().commands()._proxy_symbol_costs_blocking(demo, "EURUSD", 0.5).ok);
  EXPECT_TRUE(t().commands()._proxy_account_info_blocking(demo).ok);
  const Result<Json> modified = t().commands()._proxy_position_modify_blocking(demo, ticket, "EURUSD", 1.09, std::nullopt);
  EXPECT_TRUE(modified.ok) << modified.error;
  // A buy limit at 1.05 stays a pending order and does not become a second position. It is moved
  // to 1.04 and cancelled, so the empty positions list at the end depends on the close of the
  // market position alone.
  const Result<Json> pending = t().commands()._proxy_order_create_blocking(demo, "EURUSD", "buy_limit", 0.1, 1.05);
  ASSERT_TRUE(pending.ok) << pending.error;
  const Result<Json> orders = t().commands()._proxy_pending_orders_list_blocking(demo, "EURUSD");
  ASSERT_TRUE(orders.ok) << orders.error;
  ASSERT_EQ(orders.data.size(), 1u);
  const long long order_ticket = to_int_or(orders.data.front().value("ticket", Json()), 0);
  const Result<Json> moved = t().commands()._proxy_pending_order_modify_blocking(demo, order_ticket, "EURUSD", 1.04,
                                                                       std::nullopt, std::nullopt);
  EXPECT_TRUE(moved.ok) << moved.error;
  const Result<Json> cancelled = t().commands()._proxy_pending_order_cancel_blocking(demo, order_ticket, "EURUSD");
  EXPECT_TRUE(cancelled.ok) << cancelled.error;
  const Result<Json> closed = t().commands()._proxy_position_close_blocking(demo, ticket, "EURUSD", std::nullopt);
  EXPECT_TRUE(closed.ok) << closed.error;
  EXPECT_TRUE(t().commands()._proxy_positions_list_blocking(demo, "EURUSD").data.empty());

  (void)t()._set_selected_trade_account_state("broker:local:7", false);
  // The session is still the demo one while the selection names a broker account. That mismatch is
  // what the wrappers have to refuse.
  t().set_session(Json("demo:1001"), "demo-local", 1, 0);
  // A braced list is evaluated from left to right and completely before the loop body runs. The
  // order comes last on purpose: its refusal drops the session, and the two queries before it must
  // meet the session still in place.
  for (const Result<Json>& refused :
       {t().commands()._proxy_symbol_info_blocking(demo, "EURUSD"), t().commands()._proxy_positions_list_blocking(demo, "EURUSD"),
        t().commands()._proxy_order_create_blocking(demo, "EURUSD", "buy", 0.1)}) {
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, BROKER_NOT_CONNECTED);
  }
  // The order's refusal drops the stale session and says why.
  EXPECT_TRUE(t()._mt5_proxy_session().is_null());
  EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), BROKER_NOT_CONNECTED);
}

// A close without a volume names the position's whole volume, side and
// position volume as the monitor's row gives them: through the broker
// account's engine, which asks the window for the row, and without one.
TEST_F(TradeCommandsFixture, AGatewayCloseWithoutVolumeSendsTheCachedRowWhole) {
  ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  open();
  gateway_answers(session.gateway, "position.close");
  // Two equal rows, one ticket for each pass of the loop below. Type 1 is what the frame later
  // reports as side "sell".
  t().live_trade_lists().publish_positions(
      Json::array({Json{{"ticket", 501}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 0.3}},
                   Json{{"ticket", 502}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 0.3}}}));
  const RelayCommandRunner::Endpoint gateway{"broker-gateway", 443, session.key.data};

  // Raised at the top of the loop, so the first selection closes 501 and the second closes 502.
  long long ticket = 500;
  // The broker selection takes the path through the account's engine, the remote one the path
  // without it. Both use the same gateway session and must produce the same frame.
  for (const char* selection : {"broker:local:7", "vantrel:remote:3"}) {
    SCOPED_TRACE(selection);
    ++ticket;
    (void)t()._set_selected_trade_account_state(selection, false);
    t().set_session(Json(session.key.data), "broker-gateway", 443, 7);
    // The gateway's log grows over both passes: before is 0 and then 1, so the expected sizes are
    // 1 and then 2.
    const std::size_t before = sent(session.gateway, "position.close").size();
    const Result<Json> closed = t().commands()._proxy_position_close_blocking(gateway, ticket, "EURUSD", std::nullopt);
    ASSERT_TRUE(closed.ok) << closed.error;
    const std::vector<Json> frames = sent(session.gateway, "position.close");
    ASSERT_EQ(frames.size(), before + 1);
    const Json& frame = frames.back();
    EXPECT_EQ(frame.value("position", 0), ticket);
    // The call passed no volume, so 0.3 can come only from the published row, both here and in
    // position_volume.
    EXPECT_DOUBLE_EQ(frame.value("volume", 0.0), 0.3);
    EXPECT_EQ(frame.value("side", ""), "sell");
    EXPECT_DOUBLE_EQ(frame.value("position_volume", 0.0), 0.3);
  }
}

// A tick asked on a session the gateway has killed: the window's own
// recovery opens a new session over HTTPS, and the tick goes out on it.
TEST_F(TradeCommandsFixture, AGatewayTickOnAKilledSessionReconnectsThroughTheRecoveryAndAnswers) {
  ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  constexpr const char* OPEN = "/api/v1/sessions/open/";
  // The reply to the recovery's open request. Session "s-1" and account "1001" appear again in the
  // first message of the command socket further down, and the two have to be kept in step.
  session.gateway.http().set_reply(
      OPEN, {200,
             Json{{"ok", true},
                  {"session", {{"id", "s-1"}, {"trading_account", "1001"}}},
                  {"socket", {{"command_url", "/ws/command/"}, {"stream_url", "/ws/stream/"}}}}
                 .dump(),
             {{"Content-Type", "application/json"}}});
  gateway_answers(session.gateway, "symbol.tick");
  // The cached row gives the recovery its login data and an open URL that points at the loopback
  // gateway. The returned id ties the selection, the session and the tick to this row.
  const std::optional<qint64> id = store->upsert_broker_account_cache(
      {{"login", "1001"}, {"broker_slug", "acme"}, {"broker_email", "me@example.com"}, {"broker_password", "p"},
       {"broker_gateway_session_open_url", session.gateway.http().url(OPEN)}});
  ASSERT_TRUE(id);
  open();
  broker_on(session.key.data, *id);
  // Both sockets are closed, so no half of the old session stays alive.
  session.gateway.close_all(GatewayRole::command);
  session.gateway.close_all(GatewayRole::stream);
  // The client learns of the close through its event loop. Without this wait the tick could still
  // find the old socket connected and the recovery would not be exercised.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !broker_gateway_socket_connected(session.key.data); }, 10000));
  // The new session's command socket speaks for this device.
  (void)store->set_state(general_settings::KEY_CLIENT_INSTANCE_ID, "win-0123");
  // The fields repeat values set elsewhere in this test: the session id from the open reply, the
  // instance id just stored, and the slug and account number of the cached row. Change them
  // together.
  session.gateway.set_first_message(GatewayRole::command, Json{{"ok", true},
                                                               {"connection_type", "COMMAND"},
                                                               {"session_id", "s-1"},
                                                               {"client_instance_id", "win-0123"},
                                                               {"broker_slug", "acme"},
                                                               {"trading_account", "1001"},
                                                               {"status", {{"line", "BRG"}, {"session", "live"}}}});

  std::atomic<bool> done{false};
  // Starts as a failure, so a worker that never assigns a result cannot pass as an answered tick.
  Result<Json> tick = Failure{"not run"};
  // The wrapper blocks, so it runs on a worker while this thread keeps handling events inside
  // qWaitFor. The result is written before done is set and read after join, so the two threads
  // never touch it at the same time.
  std::thread worker([&] {
    tick = t().commands()._proxy_symbol_tick_blocking({"broker-gateway", 443, session.key.data}, "EURUSD", *id);
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 45000));
  worker.join();
  ASSERT_TRUE(tick.ok) << tick.error;
  // One open request and one tick frame: the recovery ran once, and the command was not sent a
  // second time after the reconnect.
  EXPECT_EQ(session.gateway.http().request_count(OPEN), 1);
  EXPECT_EQ(sent(session.gateway, "symbol.tick").size(), 1u);
  // The connection now holds the new session, and the store holds the same value, so window and
  // saved state agree after the recovery.
  EXPECT_TRUE(broker_gateway_socket_connected(t().mt5_proxy_connection().session));
  EXPECT_EQ(store->get_state("mt5_proxy_session"), t().mt5_proxy_connection().session);
}

// Calls the lookup through the TradeGateway interface, the way an engine sees the window, and then
// checks the volume hint built on the same rows.
TEST_F(TradeCommandsFixture, TheEnginesReachTheWindowsPositionLookup) {
  open();
  // The second row has no "ticket" and names itself by "position" instead. The lookup must accept
  // either key.
  t().live_trade_lists().publish_positions(
      Json::array({Json{{"ticket", 9}, {"symbol", "XAUUSD"}, {"volume", 0.2}}, Json{{"position", 10}, {"symbol", "EURUSD"}}}));
  TradeGateway& gateway = t();
  // The symbol matches after trimming and without regard to case. The last argument, false, keeps
  // the lookup to cached rows, while the later call for 77 passes true and therefore gets as far
  // as needing a connection.
  const Result<Json> hit = gateway.find_open_position_snapshot(10, std::string(" eurusd "), false);
  ASSERT_TRUE(hit.ok) << hit.error;
  EXPECT_EQ(hit.data.value("position", 0), 10);
  // Ticket 9 is cached, but as XAUUSD. A given symbol must match too, so the row counts as not
  // found.
  EXPECT_EQ(gateway.find_open_position_snapshot(9, std::string("EURUSD"), false).error, POSITION_NOT_FOUND_ERROR);
  // Zero is no ticket and is refused with its own error, not reported as a missing position.
  EXPECT_EQ(gateway.find_open_position_snapshot(0, std::nullopt, false).error, TICKET_REQUIRED_ERROR);
  // Nothing cached and no connection to ask.
  EXPECT_EQ(gateway.find_open_position_snapshot(77, std::nullopt, true).error, "not connected");
  // With no volume given, the hint is the 0.2 of the cached row.
  EXPECT_EQ(t().commands()._resolve_position_close_volume_hint(9, std::nullopt, std::nullopt), 0.2);
  // A given volume wins over the row's 0.2 and loses its sign, so -0.05 becomes 0.05.
  EXPECT_EQ(t().commands()._resolve_position_close_volume_hint(9, std::nullopt, -0.05), 0.05);
}

// A broker pending modify or cancel goes out only for a ticket the monitor
// or the chart holds as a live pending order; symbols compare in system form.
TEST_F(TradeCommandsFixture, PendingCommandsOnTheGatewayNeedALivePendingTicket) {
  ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  open();
  broker_on(session.key.data);
  const RelayCommandRunner::Endpoint gateway{"broker-gateway", 443, session.key.data};
  gateway_answers(session.gateway, "order.modify");

  // The two sources are filled with different tickets: 801 stands only in the chart's states,
  // keyed by tag, and 802 only in the monitor's list.
  LiveTradeLists& lists = t().live_trade_lists();
  lists.publish_pending_order_states(
      Json{{"tag-1", {{"order_ticket", 801}, {"symbol", "EURUSD"}, {"order_kind", "buy_limit"}}}});
  lists.publish_pending_orders(Json::array({Json{{"ticket", 802}, {"symbol", "EURUSD"}, {"type", 0}}}));
  const Result<Json> held = t().commands()._proxy_pending_order_modify_blocking(gateway, 801, "EURUSD", 1.05, std::nullopt,
                                                                      std::nullopt);
  EXPECT_TRUE(held.ok) << held.error;
  EXPECT_EQ(sent(session.gateway, "order.modify").size(), 1u);
  // Ticket 802 is in the pending list, but its type is 0, unlike the types 2 and 3 that are
  // accepted for cancels. Being listed is therefore not enough to count as a live pending order.
  const Result<Json> market = t().commands()._proxy_pending_order_modify_blocking(gateway, 802, "EURUSD", 1.05, std::nullopt,
                                                                        std::nullopt);
  EXPECT_FALSE(market.ok);
  EXPECT_EQ(market.error, PENDING_ORDER_NOT_LIVE_ERROR);
  // The count stays at 1, so the refusal came before anything was sent to the gateway.
  EXPECT_EQ(sent(session.gateway, "order.modify").size(), 1u);

  // XAUUSD trades as GOLD on this account; the monitor's row says XAUUSD.
  ASSERT_EQ(t()._set_account_broker_symbol_mapping(7, "XAUUSD", "GOLD"), "GOLD");
  gateway_answers(session.gateway, "order.cancel");
  lists.publish_pending_orders(Json::array({Json{{"ticket", 803}, {"symbol", "XAUUSD"}, {"type", 2}}}));
  // Caller and row both say XAUUSD, so the check passes although the account maps the symbol. The
  // mapping applies to the outgoing frame, which must say GOLD.
  const Result<Json> cancelled = t().commands()._proxy_pending_order_cancel_blocking(gateway, 803, std::string("XAUUSD"));
  EXPECT_TRUE(cancelled.ok) << cancelled.error;
  const std::vector<Json> cancels = sent(session.gateway, "order.cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels.front().value("symbol", ""), "GOLD");
  EXPECT_EQ(cancels.front().value("order", 0), 803);
}

// The gateway's Tarvosk adapter lacks the cancel: it goes to the service
// as a DELETE; a TCP relay's same error is the answer.
TEST_F(TradeCommandsFixture, AnUnsupportedGatewayCancelGoesToTarvoskARelaysStands) {
  ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  // The service address is redirected to the loopback relay before the window opens, and ScopedEnv
  // ends the override with the test.
  test::ScopedEnv base("VANTREL_TARVOSK_BASE_URL", relay.tarvosk_base_url());
  test::ScopedEnv token("FX_TARVOSK_SERVICE_TOKEN", "svc-token");
  std::mutex mu;
  std::vector<test::LoopbackRequest> tarvosk_log;
  relay.set_tarvosk_handler([&](const test::LoopbackRequest& request) {
    std::lock_guard lock(mu);
    tarvosk_log.push_back(request);
    return test::LoopbackReply(200, R"({"ok":true,"result":{"retcode":10009,"order":804}})");
  });
  // Returns a copy taken under the mutex the handler also locks, so the checks below never read
  // the vector while a request is being added.
  const auto tarvosk = [&] {
    std::lock_guard lock(mu);
    return tarvosk_log;
  };
  // The spaces around 5501 are deliberate: the request path expected below contains the trimmed
  // number.
  ASSERT_TRUE(store->upsert_broker_account_cache(Json{{"id", 7}, {"account_number", " 5501 "}, {"label", "b"}}));
  open();
  broker_on(session.key.data);
  const Json unsupported = {{"code", "FX_TARVOSK_HTTP_COMMAND_UNSUPPORTED"},
                            {"message", "FX_TARVOSK_HTTP_COMMAND_UNSUPPORTED: order.cancel"}};
  gateway_answers(session.gateway, "order.cancel", unsupported);
  t().live_trade_lists().publish_pending_orders(
      Json::array({Json{{"ticket", 804}, {"symbol", "EURUSD"}, {"type", 3}}}));

  // The gateway refuses order.cancel with the unsupported code, the wrapper then sends the DELETE
  // for account 5501 and order 804, and the service's result becomes the wrapper's answer.
  const Result<Json> cancelled =
      t().commands()._proxy_pending_order_cancel_blocking({"broker-gateway", 443, session.key.data}, 804, std::string("EURUSD"));
  ASSERT_TRUE(cancelled.ok) << cancelled.error;
  ASSERT_EQ(tarvosk().size(), 1u);
  EXPECT_EQ(tarvosk().front().method, "DELETE");
  EXPECT_EQ(tarvosk().front().path, "/vantrel-api/accounts/5501/orders/804");
  // The body carries the ticket as a string, while the result checked next has it as a number.
  EXPECT_EQ(parse_json(tarvosk().front().body).value_or(Json::object()).value("orderId", ""), "804");
  EXPECT_EQ(cancelled.data.value("order", 0), 804);

  // The same error object now comes from a TCP relay. The code alone does not trigger the detour;
  // the kind of connection decides as well.
  relay.set_answer([&](const Json&) { return test::LoopbackRelayReply::of({{"ok", false}, {"error", unsupported}}); });
  (void)t()._set_selected_trade_account_state("vantrel:remote:3", false);
  t().set_session(Json("relay-s1"), relay.host(), relay.port(), 3);
  const Result<Json> relayed =
      t().commands()._proxy_pending_order_cancel_blocking({relay.host(), relay.port(), "relay-s1"}, 804, std::string("EURUSD"));
  EXPECT_FALSE(relayed.ok);
  EXPECT_EQ(relayed.error, "FX_TARVOSK_HTTP_COMMAND_UNSUPPORTED: order.cancel");
  // Still the one request from the gateway case, so the relay's refusal caused no DELETE.
  EXPECT_EQ(tarvosk().size(), 1u);
}

// Wrappers on workers while the GUI thread replaces the lists they read.
TEST_F(TradeCommandsFixture, WrappersOnWorkersWhileTheGuiThreadSwapsTheLists) {
  open();
  (void)t()._set_selected_trade_account_state("broker:local:7", false);
  LiveTradeLists& lists = t().live_trade_lists();
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::vector<std::thread> workers;
  // The workers start before anything is published, so they also run against lists that do not
  // hold tickets 5 and 6 yet.
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (!stop.load()) {
        if (t().find_open_position_snapshot(5, std::nullopt, false).ok) found.fetch_add(1);
        (void)t().commands()._broker_pending_order_ticket_supported(6, "EURUSD");
        (void)t().commands()._pending_order_symbol_hint(6, "-", 7);
        (void)t().commands()._resolve_position_close_volume_hint(5, std::string("EURUSD"), std::nullopt);
      }
    });
  }
  // The volume changes in each round, from 0.1 up to 30.0, so every publish replaces the position
  // row with a different one while the workers read.
  for (int round = 0; round < 300; ++round) {
    lists.publish_positions(Json::array({Json{{"ticket", 5}, {"symbol", "EURUSD"}, {"volume", 0.1 * (round + 1)}}}));
    lists.publish_pending_orders(Json::array({Json{{"ticket", 6}, {"symbol", "EURUSD"}, {"type", 2}}}));
    lists.publish_pending_order_states(Json{{"t", {{"order_ticket", 6}, {"symbol", "EURUSD"}}}});
    QCoreApplication::processEvents();
  }
  // Must come before the joins, since the workers loop until they see the flag.
  stop.store(true);
  for (std::thread& worker : workers) worker.join();
  // Early misses are fine, but at least one hit proves that the readers really met a published row
  // and the loop was not idle.
  EXPECT_GT(found.load(), 0);
}

// A broker account's partial close through the broker-account engine and
// the window's transport reaches the gateway's command socket; the
// switched-on partial-close trace writes a send and a response record.
TEST_F(TradeCommandsFixture, AGatewayPartialCloseThroughTheEngineIsTraced) {
  QTemporaryDir traces;
  ASSERT_TRUE(traces.isValid());
  const QString path = traces.filePath("partial.jsonl");
  // The trace has its own switch, a global switch and a file path. All three are set before the
  // window opens and before the first close.
  test::ScopedEnv on("VANTREL_BROKER_PARTIAL_TRACE", "1");
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv file(BROKER_PARTIAL_TRACE_FILE_ENV, path.toStdString());
  ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  open();
  broker_on(session.key.data);
  const TradeConnectionContext at{"broker-gateway", 443, session.key.data, 7};
  // The engine is built by hand from the parsed selection, with the window as its gateway, so the
  // test enters at the engine and not at a command wrapper.
  const BrokerAccountTradeEngine engine(parse_selected_trade_account_state("broker:local:7"), &t());

  gateway_answers(session.gateway, "position.close");
  // Closes 0.1 of a 0.3 position. The frame must keep the two apart, as volume 0.1 and
  // position_volume 0.3.
  const TradeEngineResult closed =
      engine.partial_close_position({601, std::string("EURUSD"), 0.1, std::string("sell"), 0.3, at});
  ASSERT_TRUE(closed.ok) << closed.error;
  // Replaces the accepting answer, so the next close is sent as usual but comes back refused. This
  // gives the trace a failed response to record.
  gateway_answers(session.gateway, "position.close", Json{{"code", "MARKET_CLOSED"}, {"message", "Market closed"}});
  const TradeEngineResult refused =
      engine.partial_close_position({602, std::string("EURUSD"), 0.1, std::string("sell"), 0.3, at});
  EXPECT_FALSE(refused.ok);

  const std::vector<Json> frames = sent(session.gateway, "position.close");
  ASSERT_EQ(frames.size(), 2u);
  const Json& frame = frames.front();
  EXPECT_EQ(frame.value("position", 0), 601);
  EXPECT_DOUBLE_EQ(frame.value("volume", 0.0), 0.1);
  // The side goes out under three key spellings, and all of them must carry the same value.
  for (const char* key : {"side", "position_side", "positionSide"}) EXPECT_EQ(frame.value(key, ""), "sell") << key;
  EXPECT_DOUBLE_EQ(frame.value("position_volume", 0.0), 0.3);
  EXPECT_EQ(frame.value("fastExecute", false), true);
  EXPECT_EQ(frame.value("comment", ""), "vantrel-kelm-close");

  QFile trace(path);
  ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<Json> records;
  for (const QByteArray& line : trace.readAll().split('\n')) {
    // Parsing without exceptions turns the empty piece after the last newline into a discarded
    // value, which the next check leaves out along with objects that have no stage.
    const Json record = Json::parse(line.toStdString(), nullptr, false);
    if (record.is_object() && record.contains("stage")) records.push_back(record);
  }
  // Two closes with a send and a response record each, in that order: 0 and 1 belong to ticket
  // 601, 2 and 3 to ticket 602.
  ASSERT_EQ(records.size(), 4u);
  const Json& send = records[0];
  const Json& answer = records[1];
  EXPECT_EQ(send.value("stage", ""), "windows.proxy.position_close.send");
  // The request id equals the id of the frame on the socket, and the response repeats it. This is
  // what links a trace record to its command.
  EXPECT_EQ(send.value("request_id", ""), frame.value("id", ""));
  EXPECT_EQ(send.value("endpoint", ""), "http");
  EXPECT_EQ(send.value("ticket", 0), 601);
  EXPECT_DOUBLE_EQ(send.value("close_volume", 0.0), 0.1);
  EXPECT_DOUBLE_EQ(send.value("position_volume", 0.0), 0.3);
  EXPECT_EQ(send.value("side", ""), "sell");
  EXPECT_EQ(send.value("fastExecute", false), true);
  EXPECT_EQ(answer.value("stage", ""), "windows.proxy.position_close.response");
  EXPECT_EQ(answer.value("request_id", ""), send.value("request_id", ""));
  EXPECT_EQ(answer.value("ok", false), true);
  EXPECT_EQ(answer.value("retcode", 0), 10009);
  EXPECT_EQ(records[2].value("ticket", 0), 602);
  // The fallback is true, so a record without "ok" fails here and does not pass as a refusal.
  EXPECT_EQ(records[3].value("ok", true), false);
  EXPECT_NE(records[3].value("error", "").find("Market closed"), std::string::npos);
}

// The token is not part of the relay's reply. The forwarder appends the one it was given, so
// "sess-9" and "tok" become "sess-9::tok".
TEST_F(TradeCommandsFixture, TheConnectForwarderReturnsTheRelaysSessionWithItsToken) {
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  open();
  // The reply is queued before the call, because the connect blocks until the relay answers.
  relay.push_reply(test::LoopbackRelayReply::ok({{"session", "sess-9"}}));
  const Result<Json> connected =
      t().commands()._proxy_mt5_connect_blocking(relay.host(), relay.port(), "5001", RELAY_SAVED_LOGIN_MARKER, "Srv", "tok");
  ASSERT_TRUE(connected.ok) << connected.error;
  EXPECT_EQ(connected.data, "sess-9::tok");
  EXPECT_EQ(relay.requests().back().json.value("cmd", ""), "mt5.connect");
}

// A Darid-Izor order without a current consent never reaches the terminal.
class DaridIzorOrderConsent : public TradeCommandsFixture {
 protected:
  void SetUp() override {
    TradeCommandsFixture::SetUp();
    // Built on the store, so the base SetUp has to run first.
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store);
  }
  void TearDown() override {
    // Released before the base TearDown, in reverse order of SetUp, so the install does not
    // outlive the fixture state it was built on.
    sim.reset();
    TradeCommandsFixture::TearDown();
  }
  // Held by pointer so that it can be created after the store exists and destroyed at a chosen
  // moment.
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
};

TEST_F(DaridIzorOrderConsent, WithoutConsentTheOrderNeverReachesTheTerminal) {
  // Record 5 is the account that the session "darid-izor:5" refers to, so the order is refused for
  // the lack of consent and not for an unknown account.
  ASSERT_TRUE(store->upsert_local_meta_account_cache(sim->account_record(5)));
  open();
  const Result<Json> order =
      t().commands()._proxy_order_create_blocking({"darid-izor", 1, "darid-izor:5"}, "EURUSD", "buy", 0.1, std::nullopt, 1.09);
  EXPECT_FALSE(order.ok);
  EXPECT_EQ(order.error, LOCAL_META_CONSENT_REQUIRED_ERROR);
  // A refusal still carries an empty object as its data, not null.
  EXPECT_EQ(order.data, Json::object());
  EXPECT_FALSE(sim->order_sent());
}

// The account figures of a Darid-Izor session come from the terminal,
// through the engine the window's Darid-Izor context builds.
using DaridIzorAccountQuery = DaridIzorOrderConsent;

TEST_F(DaridIzorAccountQuery, AnswersFromTheSimulatedTerminal) {
  ASSERT_TRUE(store->upsert_local_meta_account_cache(sim->account_record(5)));
  // The gate is state outside this fixture and may be closed when the test begins. It is reopened
  // only if needed, and the resume call must then return a positive value.
  if (!local_meta_activity_accepting()) {
    ASSERT_GT(resume_local_meta_activity(), 0);
  }
  open();
  ASSERT_NE(t().darid_izor_context(), nullptr);
  const Result<Json> account = t().commands()._proxy_account_info_blocking({"darid-izor", 1, "darid-izor:5"}, 5);
  ASSERT_TRUE(account.ok) << account.error;
  EXPECT_EQ(account.data.value("login", Json()), 111);
  bool asked = false;
  // The call log proves that the figures were asked from the terminal and not just read from the
  // stored account record. Once a matching call is found, asked stays true.
  for (const Mt5Call& call : sim->terminal->call_log()) asked = asked || call.operation == "account_info";
  EXPECT_TRUE(asked);
}

}  // namespace trade_commands_test
}  // namespace vantrel
