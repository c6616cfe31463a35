// Connecting the selected trade account and bringing its broker-gateway
// session back, on the real window with its release gate open, the real
// store, the loopback gateway (HTTPS session open, WSS sockets) with its
// certificate pinned, the loopback relay and a manual clock.
#include <QCoreApplication>
#include <QDateTime>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "core/general_settings.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_http_server.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/ready_gateway_session.h"
#include "support/temp_store.h"
#include "support/trade_accounts_window_fixture.h"
#include "trading/account_selection.h"
#include "trading/engines/base.h"
#include "trading/ports/broker_gateway_sessions.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/history/trade_history_feature.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/history/trade_history_dock.h"

namespace vantrel {
namespace trade_accounts_connect_test {

using test::GatewayRole;
using test::LoopbackReply;

// The loopback server answers session opens here, and broker_account() writes its full URL into
// the account record. The tests count requests to this path to tell how many sessions were really
// opened.
constexpr const char* OPEN_PATH = "/api/v1/sessions/open/";
// The open reply hands this out as a relative path, while the test of an invalid token stores the
// absolute URL of the loopback server for it.
constexpr const char* RECONNECT_PATH = "/api/v1/sessions/reconnect/";
const test::LoopbackHeaders JSON_HEADERS = {{"Content-Type", "application/json"}};
// The client's key for the session with id s-1 is "broker-gateway:" followed by the id. The same
// string finds the socket, stands as the installed session and is written to the store, so one
// constant serves all three checks.
constexpr const char* S1 = "broker-gateway:s-1";

// The uuid, epoch and broker slug repeat those in live_command_greeting(), so the HTTP reply and
// the command socket describe one session. The server and group given here are what the broker
// record is later expected to hold, and rt-1 is the token expected in the stored reconnect state.
// A test that passes another id has to change the greeting as well.
std::string session_body(const std::string& id = "s-1", const std::string& account = "1001") {
  return Json{{"ok", true},
              {"session",
               {{"id", id}, {"uuid", "u-1"}, {"epoch", 3}, {"broker_slug", "acme"}, {"trading_account", account},
                {"manager_server", "Acme-Live"}, {"account_group", "real"}}},
              {"socket",
               {{"command_url", "/ws/command/"}, {"stream_url", "/ws/stream/"},
                {"reconnect_url", RECONNECT_PATH}, {"reconnect_token", "rt-1"}}}}
      .dump();
}

// SetUp() leaves the window closed, so a test can script replies and write store records first and
// then call open_window(). Helpers that go through accounts_of() need that call before them.
struct ConnectFixture : test::TradeAccountsWindowFixture {
  void SetUp() override {
    test::TradeAccountsWindowFixture::SetUp();
    // The store stamps account checks on the system clock; the window's
    // clock starts from the same time.
    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
    // A fatal failure in SetUp() keeps the test body from running, so no test goes on without the
    // pinned certificate.
    ASSERT_TRUE(test::pin_loopback_gateway(gateway, dir));
    (void)store->set_state(general_settings::KEY_CLIENT_INSTANCE_ID, "win-0123");
    // The default greeting belongs to the default session_body(). A test that wants another
    // session calls this again before that session's sockets open.
    live_command_greeting("s-1", "1001");
    gateway.http().set_reply(OPEN_PATH, {200, session_body(), JSON_HEADERS});
  }
  void TearDown() override {
    // The window goes before the sockets it may still be using. Those are looked up by key through
    // free functions, not owned by the window, so they are closed here by name and the endpoints
    // are reset. A test that opens a session under a further key closes it itself.
    window.reset();
    for (const char* key : {S1, "broker-gateway:s-2"}) close_broker_gateway_socket(key);
    set_broker_gateway_endpoints({});
    test::TradeAccountsWindowFixture::TearDown();
  }
  // The command socket greets with a live status for that session.
  void live_command_greeting(const std::string& id, const std::string& account) {
    // The peer's identity and the greeting text are changed together so that they name the same
    // session and account. The client instance id in the greeting is the one SetUp() put in the
    // store.
    gateway.identity.session_id = id;
    gateway.identity.trading_account = account;
    gateway.set_first_message(GatewayRole::command, Json{{"ok", true},
                                                         {"connection_type", "COMMAND"},
                                                         {"session_id", id},
                                                         {"session_uuid", "u-1"},
                                                         {"session_epoch", "3"},
                                                         {"client_instance_id", "win-0123"},
                                                         {"broker_slug", "acme"},
                                                         {"trading_account", account},
                                                         {"status", {{"line", "BRG"}, {"session", "live"}}}});
  }
  // Everything the gateway's warm-up waits for, on the stream socket.
  void warm_up_stream() {
    // Without these two messages a connected session stays at "Warming up...". They go out on the
    // stream socket, so callers first wait until it or the session is connected. The tick carries
    // the broker's clock offset as well as a price: 7200 s, two hours.
    gateway.send(GatewayRole::stream,
                 Json{{"type", "position.upsert"}, {"position", {{"ticket", 11}, {"symbol", "EURUSD"}}}});
    gateway.send(GatewayRole::stream, Json{{"type", "quote.tick"},
                                           {"subscription_key", "common:EURUSD"},
                                           {"quote", {{"bid", 1.1}}},
                                           {"broker_time_context", {{"offset_s", 7200}}}});
  }
  // Stores an acme account that has all it needs to open a session, and returns its local id, or 0
  // when the store refuses the write.
  long long broker_account(Json extra = Json::object()) {
    Json item{{"login", "1001"},
              {"broker_slug", "acme"},
              {"broker_email", "me@example.com"},
              {"broker_password", "p@ss"},
              {"broker_gateway_session_open_url", gateway.http().url(OPEN_PATH)}};
    // Keys in extra replace the defaults and new ones are added. With {{"login", "1002"},
    // {"broker_email", ""}} the record has login 1002 and a blank e-mail, but keeps the slug,
    // password and open URL.
    for (auto it = extra.begin(); it != extra.end(); ++it) item[it.key()] = it.value();
    const std::optional<qint64> id = store->upsert_broker_account_cache(item);
    return id.value_or(0);
  }
  MainWindow& open_window() {
    MainWindow& w = open();
    MainWindowTestAccess::open_release_gate(w);
    w.resize(1200, 800);
    w.show();
    // The panel is kept because monitor_text() reads the gateway monitor label from it.
    panel = MainWindowTestAccess::add_panel(w);
    return w;
  }
  std::string title() const { return window->windowTitle().toStdString(); }
  std::string monitor_text() const {
    // The label is looked up by object name on each call. With no panel or no such label the
    // result is an empty string, not a failure.
    auto* label = panel ? panel->findChild<QLabel*>(QStringLiteral("brokerGatewayMonitor")) : nullptr;
    return label ? label->text().toStdString() : std::string();
  }
  bool ends_with(const std::string& text, const std::string& tail) {
    // The length test has to come first. The sizes are unsigned, so for a text shorter than the
    // tail the subtraction would wrap to a huge position and compare() would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }
  bool connect_idle() { return !accounts_of().relay_connect_running() && !accounts_of().broker_gateway_connect_inflight(); }
  bool recovery_idle() { return !accounts_of().broker_gateway_reconnect_inflight(); }
  // A broker account selected with a dead gateway session installed.
  long long broker_with_dead_session(Json extra = Json::object()) {
    // The window must be open already. The account is made the selected one without going through
    // _select_broker_account(), so no connect starts, and then a session key is installed that no
    // socket stands behind. That leaves recovery as the only thing that can open a session.
    const long long id = broker_account(std::move(extra));
    (void)accounts_of()._set_selected_trade_account_state("broker:local:" + std::to_string(id), false);
    accounts_of().set_session(Json("broker-gateway:dead"), "broker-gateway", 443, id);
    return id;
  }

  // Both are members because pinning ties the gateway to the directory in SetUp() and the test
  // body needs them afterwards. QTemporaryDir deletes its directory when it is destroyed.
  test::LoopbackGatewayPeer gateway;
  QTemporaryDir dir;
  PositionsMonitor& monitor() const { return *window->positions_monitor(); }
  ChartPanel* panel = nullptr;
};

// ---- connect

TEST_F(ConnectFixture, ABrokerAccountOpensItsSessionOnceAndReusesItWhileLive) {
  // The lambda is called on the spot, only to set the delay on the reply. Holding the answer for
  // 600 ms leaves time to see the opening title and to select the account a second time while the
  // attempt is still running.
  gateway.http().set_reply(OPEN_PATH, [] {
    LoopbackReply reply{200, session_body(), JSON_HEADERS};
    reply.delay_ms = 600;
    return reply;
  }());
  const long long id = broker_account();
  ASSERT_GT(id, 0);
  open_window();
  TradeAccounts& t = accounts_of();
  // The call returns with the attempt still in flight, so the title and the overlay can be checked
  // before any event loop runs.
  t._select_broker_account(id);
  EXPECT_TRUE(ends_with(title(), "-> Opening broker session...")) << title();
  EXPECT_TRUE(t.broker_gateway_connect_inflight());
  // The overlay names the account by its label, the title by its title label.
  const Json selected = store->get_broker_account_cache(id).value_or(Json::object());
  EXPECT_EQ(MainWindowTestAccess::app_loading_text(*window, "trade_account:account"),
            "Opening broker session for " + format_broker_account_label(selected) + "...");
  t._select_broker_account(id);  // the same account again: the running attempt goes on
  EXPECT_TRUE(ends_with(title(), "-> Opening broker session...")) << title();
  // The stream messages need a socket to go out on, so the test waits for the stream connection
  // before it warms it up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.connection_count(GatewayRole::stream) == 1; }, 15000));
  warm_up_stream();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends_with(title(), "-> Connected"); }, 15000)) << title();
  // The account was selected twice, so a count of one shows that the second select joined the
  // running attempt instead of opening another session.
  EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 1);
  EXPECT_EQ(t._mt5_proxy_session(), Json(S1));
  EXPECT_EQ(t.mt5_proxy_connection().account_id, id);
  EXPECT_EQ(t._mt5_proxy_host(), "broker-gateway");
  EXPECT_EQ(t._proxy_server_status(), "connected");
  EXPECT_EQ(t._mt_server_status(), "connected");
  // The connection is kept in memory and in the store. The store holds text, so the port reads
  // back as "443" there.
  EXPECT_EQ(store->get_state("mt5_proxy_host"), "broker-gateway");
  EXPECT_EQ(store->get_state("mt5_proxy_port"), "443");
  EXPECT_EQ(store->get_state("mt5_proxy_session"), S1);
  EXPECT_EQ(t._load_broker_gateway_reconnect_state(id).value("reconnect_token", ""), "rt-1");
  // The monitor runs, and has read the live session's stream.
  EXPECT_TRUE(monitor().timer_running());
  // At least one and not exactly one, because the running timer may have polled again by now.
  EXPECT_GE(monitor().gateway_polls(), 1);
  // The session reported its server and group; the broker record takes them.
  const Json record = store->get_broker_account_cache(id).value_or(Json::object());
  EXPECT_EQ(record.value("server_name", ""), "Acme-Live");
  EXPECT_EQ(record.value("account_group", ""), "real");

  // Selected again: the monitor starts again, its forced poll of the stream
  // within the select, not at the cadence.
  const int polls = monitor().gateway_polls();
  t._select_broker_account(id);
  EXPECT_TRUE(ends_with(title(), "-> Connected")) << title();
  EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 1);  // no second open
  EXPECT_EQ(monitor().gateway_polls(), polls + 1);
  EXPECT_TRUE(monitor().timer_running());
}

TEST_F(ConnectFixture, MissingCredentialsBlockAtOnceAndAColdSessionWarmsUpForSixSeconds) {
  {
    // The blank e-mail is what stops this connect. The inner block ends this id's scope, so the
    // second half can use the same name for another account.
    const long long id = broker_account({{"login", "1002"}, {"broker_email", ""}});
    open_window();
    // The status write stamps the record on the system clock in whole
    // seconds; the block is taken a moment after it.
    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch() + 1000);
    accounts_of()._select_broker_account(id);
    EXPECT_TRUE(ends_with(title(), "-> Broker account check required")) << title();
    EXPECT_TRUE(accounts_of()._broker_gateway_auth_reconnect_blocked(id));
    EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 0);
    EXPECT_EQ(accounts_of()._mt_server_status(), "disconnected");
    // The first select found the e-mail missing and recorded a block. The second one meets that
    // block, hence the different title, and again no session is asked for.
    accounts_of()._select_broker_account(id);
    EXPECT_TRUE(ends_with(title(), "-> Broker session requires account check")) << title();
  }
  // A session that never becomes trade-ready: warming up, then the monitor
  // starts when the deadline has passed on the window's clock.
  const long long id = broker_account();
  // This test never calls warm_up_stream(), so the session connects but does not become ready to
  // trade.
  accounts_of()._select_broker_account(id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends_with(title(), "-> Warming up..."); }, 20000)) << title();
  EXPECT_EQ(accounts_of()._mt5_proxy_session(), Json(S1));
  // Real time passes here while the manual clock stands still, so the warm-up deadline cannot run
  // out. The monitor must not have started or polled by the end of it.
  QTest::qWait(400);
  EXPECT_FALSE(monitor().timer_running());
  EXPECT_EQ(monitor().gateway_polls(), 0);
  // One millisecond past the six seconds of warm-up. The monitor then starts although the session
  // is still not ready, and the title goes on saying so.
  clock.advance_ms(6001);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor().timer_running(); }, 5000));
  EXPECT_TRUE(ends_with(title(), "-> Warming up...")) << title();
}

TEST_F(ConnectFixture, AResultForAnAccountNoLongerConnectingClosesItsSocketsAndChangesNothing) {
  // The account is left in two ways: for no trade account at all, and for another account. The
  // window is opened in the first pass and used again in the second.
  for (const bool to_data_only : {true, false}) {
    SCOPED_TRACE(to_data_only ? "left for data only" : "another connect started");
    gateway.http().set_reply(OPEN_PATH, [] {
      LoopbackReply reply{200, session_body(), JSON_HEADERS};
      // The open reply is held back for 500 ms, so the account is left while its request is still
      // outstanding.
      reply.delay_ms = 500;
      return reply;
    }());
    const long long id = broker_account();
    // With no e-mail, the connect to this account fails at once. It brings no session of its own
    // that could be mistaken for the late one.
    const long long other = broker_account({{"login", "2002"}, {"broker_email", ""}});
    if (!window) open_window();
    TradeAccounts& t = accounts_of();
    t._select_broker_account(id);
    ASSERT_TRUE(t.broker_gateway_connect_inflight());
    if (to_data_only)
      t._select_trade_account_vantrel();
    else
      t._select_broker_account(other);  // fails at once for its missing e-mail
    // Taken after the account was left. The late result must not write over this title.
    const std::string title_after = title();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.connection_count(GatewayRole::command) > 0; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.relay_connect_running(); }, 20000));
    // Lets updates already queued for the window arrive, so a late change of title or session
    // would show in the checks below.
    QTest::qWait(200);
    EXPECT_FALSE(broker_gateway_socket_connected(S1));
    EXPECT_TRUE(t._mt5_proxy_session().is_null());
    EXPECT_EQ(title(), title_after);
    EXPECT_NE(store->get_state("mt5_proxy_session"), S1);
    EXPECT_FALSE(t.broker_gateway_connect_inflight());
    close_broker_gateway_socket(S1);
    t._reset_broker_gateway_auth_reject_state(other);
  }
}

TEST_F(ConnectFixture, RelayHostsPortsAndTheStoredSession) {
  // A suffix from 1 to 65535 after the host's only colon gives the port. 0 and 70000 are cut off
  // the host but not used: "h:70000" with proxy_port 7000 gives h and 7000, "h:0" with none gives
  // h and the default 8900. A suffix that is not a number stays in the host, as does all of
  // "a:b:1" with its two colons. ":9001" also stays whole, yet its port is used. A proxy_port of
  // "x" or -1 falls back to 8900.
  const struct {
    const char* host;
    Json port;
    const char* want_host;
    int want_port;
  } cases[] = {
      {"h:9001", Json(), "h", 9001}, {"h:0", Json(), "h", 8900},     {"h:70000", Json(7000), "h", 7000},
      {"h:x", Json(), "h:x", 8900},   {":9001", Json(), ":9001", 9001}, {"h", Json("x"), "h", 8900},
      {"h", Json(-1), "h", 8900},     {"a:b:1", Json(), "a:b:1", 8900},
  };
  for (const auto& c : cases) {
    Json acc{{"proxy_host", c.host}};
    // A null port in the table means that the record has no proxy_port key at all, which is not
    // the same as a key with a bad value.
    if (!c.port.is_null()) acc["proxy_port"] = c.port;
    const TradeRelayEndpoint at = resolve_trade_relay_endpoint(acc, "desk");
    EXPECT_EQ(at.host, c.want_host) << c.host;
    EXPECT_EQ(at.port, c.want_port) << c.host;
  }
  // An https relay_url wins over proxy_host and brings port 443. The token is the one passed as
  // the second argument, not the proxy_token in the record.
  const TradeRelayEndpoint http =
      resolve_trade_relay_endpoint({{"proxy_host", "h"}, {"relay_url", "https://r/x"}, {"proxy_token", "t"}}, "desk");
  EXPECT_EQ(http.host, "https://r/x");
  EXPECT_EQ(http.port, 443);
  EXPECT_EQ(http.token, "desk");

  // A relay session carrying its token is installed whole and stored empty.
  test::LoopbackRelay relay;
  relay.push_reply(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"session", "s"}}}}));
  ASSERT_TRUE(store->replace_remote_accounts_cache({Json{{"id", 3},
                                                         {"login", "5001"},
                                                         {"server_name", "Relay-Demo"},
                                                         {"proxy_host", relay.host() + ":" + std::to_string(relay.port())},
                                                         {"connection_token", "tok"}}})
                  .has_value());
  open_window();
  TradeAccounts& t = accounts_of();
  t._select_trade_account(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends_with(title(), "-> Connected"); }, 15000)) << title();
  // The relay answered with session "s" and the record holds the connection token "tok". The
  // installed session is the two joined by "::".
  EXPECT_EQ(t._mt5_proxy_session(), Json("s::tok"));
  EXPECT_EQ(t._mt5_proxy_port(), relay.port());
  EXPECT_EQ(store->get_state("mt5_proxy_session"), "");
  ASSERT_FALSE(relay.requests().empty());
  // The first request the relay received must be the connect. The account record holds no
  // password, so the marker for a saved login is sent in its place.
  const Json sent = relay.requests().front().json;
  EXPECT_EQ(sent.value("cmd", ""), "mt5.connect");
  EXPECT_EQ(sent.value("password", ""), RELAY_SAVED_LOGIN_MARKER);
  EXPECT_EQ(sent.value("token", ""), "tok");
}

// ---- background recovery

TEST_F(ConnectFixture, KilledSessionsTryFiveTimesThenGoSilentEveryMinute) {
  // A 503 is a plain failure and not a rejected login, so it uses up attempts without blocking the
  // account.
  gateway.http().set_reply(OPEN_PATH, {503, R"({"ok":false,"error":"busy"})", JSON_HEADERS});
  open_window();
  TradeAccounts& t = accounts_of();
  const long long id = broker_with_dead_session();
  for (int n = 1; n <= 5; ++n) {
    t._maybe_start_broker_gateway_reconnect(id);
    EXPECT_TRUE(t.broker_gateway_reconnect_inflight()) << n;
    EXPECT_NE(monitor_text().find("Try{" + std::to_string(n) + "}"), std::string::npos) << monitor_text();
    // Called while attempt n is running, this must do nothing. A second request would make the
    // count below n + 1.
    t._maybe_start_broker_gateway_reconnect(id);  // one attempt at a time
    ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_idle(); }, 15000)) << n;
    EXPECT_EQ(gateway.http().request_count(OPEN_PATH), n);
    const BrokerGatewayReconnectState::Snapshot s = t.reconnect_state().snapshot();
    EXPECT_EQ(s.attempt, n);
    // The manual clock does not move during the wait, so the time can be compared exactly.
    // Attempts 1 to 4 set the next one 5000 ms ahead. The fifth sets it 60000 ms ahead and marks
    // the state as exhausted.
    EXPECT_EQ(s.next_ms, clock.wall_ms() + (n < 5 ? 5000 : 60000)) << n;
    EXPECT_EQ(s.exhausted, n == 5);
    t._maybe_start_broker_gateway_reconnect(id);  // before the next time: nothing
    EXPECT_FALSE(t.broker_gateway_reconnect_inflight());
    // Moves the clock exactly onto the next time and not past it. The next call must start an
    // attempt, so an attempt is due as soon as the two are equal.
    clock.advance_ms(n < 5 ? 5000 : 60000);
  }
  // Gives the window a moment to redraw its label. Once the five attempts are used up, the Try
  // text has to be gone.
  QTest::qWait(50);
  EXPECT_EQ(monitor_text().find("Try{"), std::string::npos) << monitor_text();
  // Silent: the attempt runs, the monitor is left alone.
  const std::string before = monitor_text();
  t._maybe_start_broker_gateway_reconnect(id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_idle(); }, 15000));
  // Five visible attempts and one silent one. The silent one fails too and sets the next a full
  // minute ahead again.
  EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 6);
  EXPECT_EQ(t.reconnect_state().snapshot().next_ms, clock.wall_ms() + 60000);
  EXPECT_EQ(monitor_text(), before);
  // A failed recovery installs nothing, so the dead session key is still the recorded one.
  EXPECT_TRUE(t._mt5_proxy_session() == Json("broker-gateway:dead"));
}

TEST_F(ConnectFixture, AHangingAttemptTripsTheWatchdogAndItsLateSessionIsClosed) {
  // Counted in the handler on the server's thread and read by the test, hence atomic. The number
  // also decides which session a request is given.
  std::atomic<int> opens{0};
  gateway.http().set_handler(OPEN_PATH, [&](const test::LoopbackRequest&) {
    const int n = ++opens;
    if (n == 1) {
      LoopbackReply reply{200, session_body("s-1"), JSON_HEADERS};
      // Longer than the 5 s an attempt may take, so the watchdog ends the attempt about 1.5 s
      // before this reply arrives.
      reply.delay_ms = 6500;
      return reply;
    }
    live_command_greeting("s-2", "1001");  // on the server's thread, before the second session's sockets
    return LoopbackReply{200, session_body("s-2"), JSON_HEADERS};
  });
  open_window();
  TradeAccounts& t = accounts_of();
  const long long id = broker_with_dead_session();
  // The GUI thread stays free for a 50 ms timer all through: no gap between
  // ticks comes near the attempt's 5 s, as one blocking step would make it.
  int ticks = 0;
  QElapsedTimer since_tick;
  qint64 longest_gap_ms = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    // restart() returns the milliseconds since the previous tick and starts the next measurement
    // in one step.
    longest_gap_ms = std::max(longest_gap_ms, since_tick.restart());
  });
  since_tick.start();
  ticker.start(50);
  t._maybe_start_broker_gateway_reconnect(id);
  // The attempt counts as finished here although its HTTP request is still waiting for the delayed
  // reply.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_idle(); }, 15000));
  EXPECT_GE(ticks, 20);  // about 100 in five seconds; a loaded machine gets slack
  // elapsed() adds the gap that is still open since the last tick. Without it, a block right at
  // the end of the wait would not be measured.
  EXPECT_LT(std::max(longest_gap_ms, since_tick.elapsed()), 1000);
  const BrokerGatewayReconnectState::Snapshot s = t.reconnect_state().snapshot();
  EXPECT_EQ(s.last_error, "broker gateway reconnect attempt timed out");
  // A timeout is treated differently from a refused open, which would set the next time 5000 ms
  // ahead. That is why the next call starts an attempt without the clock being moved.
  EXPECT_EQ(s.next_ms, clock.wall_ms());  // the next starts at once
  t._maybe_start_broker_gateway_reconnect(id);
  EXPECT_TRUE(t.broker_gateway_reconnect_inflight());
  ASSERT_TRUE(QTest::qWaitFor([&] { return t._mt5_proxy_session() == Json("broker-gateway:s-2"); }, 30000));
  EXPECT_TRUE(broker_gateway_socket_connected("broker-gateway:s-2"));
  // The reply to the first request comes in after its attempt was given up. Its session must not
  // stay connected beside s-2, nor take its place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !broker_gateway_socket_connected(S1); }, 10000));
  EXPECT_EQ(opens.load(), 2);
  EXPECT_EQ(t._proxy_server_status(), "connected");
  EXPECT_EQ(store->get_state("mt5_proxy_session"), "broker-gateway:s-2");
  // A successful recovery sets the count back, so a later loss of the session starts again with
  // the full five attempts.
  EXPECT_EQ(t.reconnect_state().snapshot().attempt, 0);
  ticker.stop();
  EXPECT_GE(ticks, 40);
}

TEST_F(ConnectFixture, RejectionsAndMissingPasswordsBlockRecovery) {
  open_window();
  TradeAccounts& t = accounts_of();
  {
    // With no password there is nothing to send. The first call blocks the account, starts no
    // attempt and makes no request.
    const long long id = broker_with_dead_session({{"login", "3003"}, {"broker_password", ""}});
    t._maybe_start_broker_gateway_reconnect(id);
    EXPECT_FALSE(t.broker_gateway_reconnect_inflight());
    EXPECT_TRUE(t._broker_gateway_auth_reconnect_blocked(id));
    EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 0);
    t._reset_broker_gateway_auth_reject_state(id);
  }
  // Status 401 with this reason code is a rejected login. Such answers count towards a block,
  // unlike the 503 replies in the test above.
  gateway.http().set_reply(OPEN_PATH, {401, R"({"ok":false,"reason_code":"BROKER_AUTH_FAILED","error":"no"})",
                                       JSON_HEADERS});
  const long long id = broker_with_dead_session();
  for (int n = 1; n <= 3; ++n) {
    t._maybe_start_broker_gateway_reconnect(id);
    ASSERT_TRUE(t.broker_gateway_reconnect_inflight()) << n;
    ASSERT_TRUE(QTest::qWaitFor([&] { return recovery_idle(); }, 15000));
    // The first two rejections leave the account open for another attempt 5000 ms later. The third
    // one blocks it.
    EXPECT_EQ(t._broker_gateway_auth_reconnect_blocked(id), n == 3) << n;
    if (n < 3) {
      EXPECT_EQ(t.reconnect_state().snapshot().next_ms, clock.wall_ms() + 5000);
    }
    clock.advance_ms(5000);
  }
  // The loop moved the clock on by 5000 ms after the third rejection as well, so it is the block
  // that stops this call and not the waiting time.
  t._maybe_start_broker_gateway_reconnect(id);
  EXPECT_FALSE(t.broker_gateway_reconnect_inflight());
  EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 3);
  // The blocking way in respects the same block. It returns a failure without sending a request,
  // so it can be called here on the GUI thread.
  const Result<TradeConnectionContext> blocked = t._reconnect_broker_gateway_blocking(id);
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 3);

  // The account's own status write is no check of it; a later Test/Add is.
  clock.advance_ms(3000);
  t._update_remote_account_runtime_status(id, "connected", "disconnected", "Broker account check required.");
  EXPECT_EQ(store->get_broker_account_cache(id).value_or(Json())["connection_status"], "disconnected");
  EXPECT_TRUE(t._broker_gateway_auth_reconnect_blocked(id));
  // last_checked_at is in whole seconds, so the clock is divided by 1000. The third rejection is
  // 5000 + 3000 ms back by now, and rounding down loses less than a second, so the check still
  // counts as later than the block and lifts it.
  ASSERT_TRUE(store->upsert_broker_account_cache({{"id", id}, {"last_checked_at", clock.wall_ms() / 1000}}));
  EXPECT_FALSE(t._broker_gateway_auth_reconnect_blocked(id));
}

// ---- blocking recovery and ownership

TEST_F(ConnectFixture, AnInvalidReconnectTokenIsDeletedAndASessionOpenedInTheSameCall) {
  // The gateway refuses the stored token, which makes the blocking call fall back to a normal
  // open.
  gateway.http().set_reply(RECONNECT_PATH, {409, R"({"ok":false,"reason_code":"SESSION_RECONNECT_TOKEN_INVALID"})",
                                            JSON_HEADERS});
  open_window();
  TradeAccounts& t = accounts_of();
  const long long id = broker_with_dead_session();
  // The stored state is an older one, epoch 2 with token rt-old, so it can be told from the rt-1
  // that the new session brings.
  ASSERT_TRUE(remember_broker_gateway_reconnect_state(*store, id,
                                                      {{"trading_account", "1001"},
                                                       {"reconnect_url", gateway.http().url(RECONNECT_PATH)},
                                                       {"session_id", "s-0"},
                                                       {"session_epoch", "2"},
                                                       {"reconnect_token", "rt-old"}},
                                                      clock.wall_ms()));
  Result<TradeConnectionContext> got = Failure{"not run"};
  std::atomic<bool> done{false};
  // The call blocks until it has a session, so it runs on its own thread while the test keeps the
  // GUI event loop turning. The flag is set after the result is written, and the result is read
  // only after join().
  std::thread caller([&] {  // a command worker
    got = t._reconnect_broker_gateway_blocking(id);
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 40000));
  caller.join();
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.data.session, S1);
  EXPECT_EQ(got.data.host, "broker-gateway");
  EXPECT_EQ(got.data.port, 443);
  // One try with the old token and one open, both within the single call. The stored token is then
  // rt-1, so rt-old is not tried again.
  EXPECT_EQ(gateway.http().request_count(RECONNECT_PATH), 1);
  EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 1);
  EXPECT_EQ(t._load_broker_gateway_reconnect_state(id).value("reconnect_token", ""), "rt-1");
  EXPECT_EQ(t._mt5_proxy_session(), Json(S1));
}

TEST_F(ConnectFixture, AnotherTradingAccountsSessionIsReplacedBeforeACommand) {
  open_window();
  TradeAccounts& t = accounts_of();
  // A live session of trading account 2002 installed for the account of login 1001.
  live_command_greeting("s-9", "2002");
  BrokerGatewayConnectRequest request;
  request.command_url = gateway.command_url();
  request.stream_url = gateway.stream_url();
  request.timeout_s = 5;
  const Result<std::string> foreign = connect_broker_gateway_socket(request);
  ASSERT_TRUE(foreign.ok) << foreign.error;
  const long long id = broker_account();
  (void)t._set_selected_trade_account_state("broker:local:" + std::to_string(id), false);
  // The mismatch is made by hand: the session reports trading account 2002, the selected record
  // has login 1001, and the connection names that record as its owner.
  t.set_session(Json(foreign.data), "broker-gateway", 443, id);
  EXPECT_FALSE(t._broker_gateway_session_matches_account(foreign.data, id));
  // Set back before the call below, because the replacement session has to be greeted as s-1 of
  // account 1001.
  live_command_greeting("s-1", "1001");

  // The broker-account engine's market order asks the window for its session first.
  const std::shared_ptr<const TradeEngine> engine = t._selected_trade_engine();
  ASSERT_TRUE(engine);
  Result<TradeConnectionContext> got = Failure{"not run"};
  std::atomic<bool> done{false};
  std::thread caller([&] {
    // The caller passes the foreign session as the one it means to use. The call has to notice
    // that it belongs to another account, close it and return S1 instead.
    got = t.ensure_broker_gateway_socket_connected("broker-gateway", 443, foreign.data, id, "EURUSD", false);
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 40000));
  caller.join();
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.data.session, S1);
  EXPECT_FALSE(broker_gateway_socket_connected(foreign.data));
  EXPECT_EQ(t._mt5_proxy_session(), Json(S1));
  close_broker_gateway_socket(foreign.data);

  // A demo selection gets its arguments back untouched.
  (void)t._set_selected_trade_account_state("vantrel:demo:1001", false);
  // With a demo account selected there is no gateway session to look after. Host h and session
  // demo:1001 come back as given, and no broker record is needed: the id is 0.
  const Result<TradeConnectionContext> demo = t.ensure_broker_gateway_socket_connected("h", 9, "demo:1001", 0, "", false);
  ASSERT_TRUE(demo.ok);
  EXPECT_EQ(demo.data.host, "h");
  EXPECT_EQ(demo.data.session, "demo:1001");
}

TEST_F(ConnectFixture, ABrokerEngineOrderGoesOutOnTheAccountsOwnSessionAfterAForeignOneIsReplaced) {
  open_window();
  TradeAccounts& t = accounts_of();
  live_command_greeting("s-9", "2002");
  BrokerGatewayConnectRequest request;
  request.command_url = gateway.command_url();
  request.stream_url = gateway.stream_url();
  request.timeout_s = 5;
  const Result<std::string> foreign = connect_broker_gateway_socket(request);
  ASSERT_TRUE(foreign.ok) << foreign.error;
  const long long id = broker_account();
  (void)t._set_selected_trade_account_state("broker:local:" + std::to_string(id), false);
  t.set_session(Json(foreign.data), "broker-gateway", 443, id);
  live_command_greeting("s-1", "1001");
  // Registered before the order is placed, so that the gateway answers order.create on the new
  // session.
  test::answer_gateway_command(gateway, "order.create");

  const std::shared_ptr<const TradeEngine> engine = t._selected_trade_engine();
  ASSERT_TRUE(engine);
  MarketOrderRequest order;
  order.symbol = "EURUSD";
  order.side = "buy";
  order.volume = 0.1;
  Result<Json> placed = Failure{"not run"};
  std::atomic<bool> done{false};
  std::thread caller([&] {  // an order worker
    // The order names no session. The engine has to get one from the window, which is where the
    // foreign session is replaced.
    placed = engine->open_market_order(order);
    done = true;
  });
  bool warmed = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The new session takes orders once its stream has warmed up.
        if (!warmed && broker_gateway_socket_connected(S1)) {
          warm_up_stream();
          warmed = true;
        }
        return done.load();
      },
      60000));
  caller.join();
  ASSERT_TRUE(placed.ok) << placed.error;
  EXPECT_FALSE(broker_gateway_socket_connected(foreign.data));
  EXPECT_EQ(t._mt5_proxy_session(), Json(S1));
  EXPECT_EQ(t.mt5_proxy_connection().account_id, id);
  EXPECT_EQ(gateway.http().request_count(OPEN_PATH), 1);
  // The order must reach the gateway exactly once, even though the session was changed underneath
  // it.
  EXPECT_EQ(test::gateway_command_frames(gateway, "order.create").size(), 1u);
  close_broker_gateway_socket(foreign.data);
}

// ---- on the window's own families: the positions monitor with its Live
// Trades dock, the Trade History, the symbol scopes

struct WindowFamiliesFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    // The trading backend asks the real client whether a session is live, as at start-up.
    previous_sessions = install_broker_gateway_sessions(std::make_shared<BrokerGatewaySocketSessions>());
    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
    (void)store->set_state(general_settings::KEY_CLIENT_INSTANCE_ID, "win-0123");
    MainWindow::Options options = MainWindowTestAccess::quiet();
    // The window gets a pointer to the fixture's clock. The clock is declared before the window,
    // and TearDown() destroys the window first, so the pointer stays valid for the window's whole
    // life.
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::open_release_gate(*window);
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->positions_monitor()->open_dock(BottomDock::LiveTrades);
    // The dock's own poll, then no monitor running until a test starts one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor().poll_inflight(); }, 5000));
    // Stopped only after the dock's first poll has finished, so no answer from it can arrive
    // during a test.
    monitor()._stop_live_trades_monitor();
  }
  void TearDown() override {
    window.reset();
    close_broker_gateway_socket(S1);
    set_broker_gateway_endpoints({});
    (void)install_broker_gateway_sessions(previous_sessions);
    test::TempStoreTest::TearDown();
  }
  TradeAccounts& accounts() { return window->trade_accounts(); }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  std::string live_status() { return monitor().live_trades()->status_label()->text().toStdString(); }
  std::string title() const { return window->windowTitle().toStdString(); }
  static bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::shared_ptr<const BrokerGatewaySessions> previous_sessions;
  ManualClock clock{1'700'000'000'000};
  std::unique_ptr<MainWindow> window;
};

TEST_F(WindowFamiliesFixture, AConnectedRelayAccountFetchesItsSymbolsAndHistoryAndRedrawsBothTradeWindows) {
  test::LoopbackRelay relay;
  // The relay's answer callback adds to both counters while the test's thread reads them.
  std::atomic<int> history_gets{0};
  std::atomic<int> symbol_lists{0};
  relay.set_answer([&](const Json& request) {
    const std::string cmd = request.value("cmd", "");
    if (cmd == "mt5.connect") return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"session", "s"}}}});
    if (cmd == "symbols.tradeable") {
      ++symbol_lists;
      // Given in the order XAUUSD, EURUSD on purpose: the cached list is expected the other way
      // round, in sorted order.
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"symbols", {"XAUUSD", "EURUSD"}}}}});
    }
    if (cmd == "history.get") {
      ++history_gets;
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", Json::array()}}}});
    }
    // The first poll answers late, so no history fetch of its own comes first.
    if (cmd == "positions.list")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"positions", Json::array()}}}}).in_chunks(2, 3000);
    return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"orders", Json::array()}}}});
  });
  ASSERT_TRUE(store->replace_remote_accounts_cache({Json{{"id", 3},
                                                         {"login", "5001"},
                                                         {"server_name", "Relay-Demo"},
                                                         {"proxy_host", relay.host() + ":" + std::to_string(relay.port())},
                                                         {"connection_token", "tok"}}})
                  .has_value());
  TradeHistoryDock* history = window->trade_history_if_built();
  ASSERT_NE(history, nullptr);
  history->_open_trade_history_window();
  ASSERT_TRUE(history->dock()->isVisible());  // the bottom edge's one dock now

  // Timed from the connect's result, which names the title, not from when
  // the wait below sees it: a slow loop may see it late.
  QElapsedTimer since;
  QObject timing;  // ends the connection before `since` goes
  QObject::connect(window.get(), &QWidget::windowTitleChanged, &timing, [&](const QString& text) {
    // The timer is invalid until its first start, so only the first title with this ending sets
    // it. Later changes of the title do not move the starting point.
    if (!since.isValid() && text.endsWith(QStringLiteral("-> Connected"))) since.start();
  });
  accounts()._select_trade_account(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends_with(title(), "-> Connected"); }, 15000)) << title();
  ASSERT_TRUE(since.isValid());
  // The connect's own history fetch, about 350 ms later and before the first poll answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return history_gets.load() > 0; }, 2800));
  // The fetch is expected about 350 ms after the connect, and 250 leaves room for timer tolerance.
  // The wait above ends at 2800 ms, before the positions reply held back for 3000 ms, so the fetch
  // seen is the connect's own.
  EXPECT_GE(since.elapsed(), 250);
  EXPECT_EQ(symbol_lists.load(), 1);
  const std::string key = make_vantrel_remote_key(3);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->symbol_scopes().cached_symbols_for_account(key).size() == 2; }, 5000));
  EXPECT_EQ(window->symbol_scopes().cached_symbols_for_account(key),
            (std::vector<std::string>{"EURUSD", "XAUUSD"}));

  // Leaving for data only forgets the account's history state.
  window->trade_history_feature().set_last_error("relay busy");
  window->trade_history_feature().mark_updated();
  const qint64 token = window->trade_history_feature().request_token();
  accounts()._select_trade_account_vantrel();
  // The request token has to move on as well, so a number taken before the account was left no
  // longer matches the current one.
  EXPECT_GT(window->trade_history_feature().request_token(), token);
  EXPECT_TRUE(window->trade_history_feature().rows().empty());
  EXPECT_EQ(window->trade_history_feature().last_error(), "");
  EXPECT_EQ(window->trade_history_feature().last_update_ms(), 0);
}

TEST_F(WindowFamiliesFixture, ABrokerClockThatCannotBeFetchedFailsTheRecoveryAndShowsInLiveTrades) {
  test::LoopbackGatewayPeer gateway;
  QTemporaryDir dir;
  ASSERT_TRUE(test::pin_loopback_gateway(gateway, dir));
  gateway.set_first_message(GatewayRole::command, Json{{"ok", true},
                                                       {"connection_type", "COMMAND"},
                                                       {"session_id", "s-1"},
                                                       {"session_uuid", "u-1"},
                                                       {"session_epoch", "3"},
                                                       {"client_instance_id", "win-0123"},
                                                       {"broker_slug", "acme"},
                                                       {"trading_account", "1001"},
                                                       {"status", {{"line", "BRG"}, {"session", "live"}}}});
  gateway.http().set_reply(OPEN_PATH, {200, session_body(), JSON_HEADERS});
  // The gateway has no broker clock to give.
  gateway.set_broker_time_context(std::nullopt);
  // broker.time is accepted at once and fails 20 ms later, so the client receives a proper error
  // result and does not run into a timeout. For other commands this callback returns no replies.
  gateway.set_on_message(GatewayRole::command, [](const Json& frame) -> std::vector<test::GatewayReply> {
    if (frame.value("cmd", "") != "broker.time") return {};
    const std::string id = frame.value("id", "");
    return {{Json{{"type", "command.accepted"}, {"id", id}}, 0},
            {Json{{"type", "command.result"}, {"id", id}, {"ok", false}, {"error", "clock feed is down"}}, 20}};
  });
  const std::optional<qint64> id = store->upsert_broker_account_cache(
      {{"login", "1001"},
       {"broker_slug", "acme"},
       {"broker_email", "me@example.com"},
       {"broker_password", "p@ss"},
       {"broker_gateway_session_open_url", gateway.http().url(OPEN_PATH)}});
  ASSERT_TRUE(id.has_value());
  (void)accounts()._set_selected_trade_account_state("broker:local:" + std::to_string(*id), false);
  accounts().set_session(Json("broker-gateway:dead"), "broker-gateway", 443, *id);

  Result<TradeConnectionContext> got = Failure{"not run"};
  // A command worker; the window's updates wait for the GUI thread, and no
  // poll of the monitor runs before them.
  std::thread caller([&] { got = accounts()._reconnect_broker_gateway_blocking(*id); });
  // join() holds the GUI thread without running its event loop. The recovery therefore has to
  // finish without waiting for the window, and whatever it posts to the window stays queued until
  // processEvents() below.
  caller.join();
  ASSERT_FALSE(got.ok);
  EXPECT_NE(got.error.find("clock feed is down"), std::string::npos) << got.error;
  EXPECT_EQ(accounts()._mt_server_status(), "disconnected");  // still as before
  QCoreApplication::processEvents();
  // The new session stays recorded; the window says why it cannot trade.
  EXPECT_EQ(accounts()._mt5_proxy_session(), Json(S1));
  EXPECT_EQ(accounts()._mt_server_status(), "disconnected");
  EXPECT_EQ(accounts()._proxy_server_status(), "connected");
  // The monitor must show the very error the worker got back, so the user reads the same reason
  // the caller was given.
  EXPECT_EQ(monitor().live_trades_last_error(), got.error);
  EXPECT_EQ(live_status(), "Refresh failed: " + got.error);
}

}  // namespace trade_accounts_connect_test
}  // namespace vantrel
