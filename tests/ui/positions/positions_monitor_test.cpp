/*
 * Runs the positions monitor inside a real window and checks when it polls, what it asks for, what
 * it applies and how it recovers from errors. The polls go to the demo broker, a loopback relay or
 * a loopback gateway, and the tests read the rows, statuses and counters the monitor leaves. The
 * held relay keeps its answers back until a test releases them, so a test can change the account,
 * stop the monitor or ask for more polls while a worker waits. The manual clock drives intervals
 * and due times, while the waits for workers run in real time.
 */
#include "ui/positions/positions_monitor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "desktop_api/broker_gateway_socket.h"
#include "storage/sqlite_store.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/background_threads.h"
#include "ui/main_window.h"
#include "ui/settings/reports.h"
#include "ui/shell/status.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_execution.h"

namespace vantrel {
namespace positions_monitor_test {

// A relay whose replies wait until the test lets them go, one per request
// in arrival order; each reply answers the command it was asked.
struct HeldRelay {
  // Each request gets the next index and is answered once more replies were released than its
  // index: the first, index 0, needs one release, the second needs two.
  HeldRelay() {
    relay.set_answer([this](const Json& request) {
      int index = 0;
      {
        // The lock covers the recording alone. Held through the wait below, it would block
        // commands_seen() and the recording of the next request.
        std::lock_guard<std::mutex> hold(mu);
        index = static_cast<int>(commands.size());
        commands.push_back(request.value("cmd", ""));
        sessions.push_back(request.value("session", ""));
      }
      // Ends the wait after 8 s, so a reply that is never released cannot keep a worker waiting
      // for good.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
      while (held && released.load() <= index && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // The reply is looked up after the wait, so it uses what the test has put into the replies
      // in the meantime.
      return test::LoopbackRelayReply::of(reply_for(request.value("cmd", ""), index));
    });
  }
  // A reply set by the test goes before the built-in ones. The built-in position has ticket 100
  // plus the request's index, which tells a test whose answer was applied.
  Json reply_for(const std::string& cmd, int index) {
    std::lock_guard<std::mutex> hold(mu);
    const auto it = replies.find(cmd);
    if (it != replies.end()) return it->second;
    if (cmd == "positions.list")
      return {{"ok", true},
              {"data", {{"positions", Json::array({{{"ticket", 100 + index}, {"symbol", "XAUUSD"}, {"type", 0},
                                                    {"volume", 0.1}}})}}}};
    if (cmd == "orders.pending")
      return {{"ok", true}, {"data", {{"orders", Json::array({{{"ticket", 900}, {"type", 2}, {"symbol", "XAUUSD"}}})}}}};
    // Other commands get this account answer too, so a command without a reply of its own still
    // succeeds.
    return {{"ok", true}, {"data", {{"account", {{"balance", 1000.0}, {"equity", 1001.0}}}}}};
  }
  std::vector<std::string> commands_seen() {
    std::lock_guard<std::mutex> hold(mu);
    return commands;
  }
  // Releases add up, also ahead of the requests, so a release of 100 lets the following ones
  // through as well.
  void release(int count = 1) { released += count; }

  std::mutex mu;
  std::vector<std::string> commands;
  // Filled together with the commands, so the same position in both lists belongs to the same
  // request.
  std::vector<std::string> sessions;
  std::map<std::string, Json> replies;
  // This count and the flag below are atomic because the waiting answer reads them without the
  // lock.
  std::atomic<int> released{0};
  std::atomic<bool> held{true};
  // Last, so it stops answering before the state its answer reads goes: the
  // window's poll worker may still be asking when the test body ends.
  test::LoopbackRelay relay;
};

struct MonitorFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    // The demo account and symbols the tests use must be in the store before a window opens on it.
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"XAUUSD", 2}}).ok);
  }
  void TearDown() override {
    // The window goes first, as it works on the store that the base fixture takes down.
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  MainWindow& open(Json profile = Json(), Scheduler* scheduler = nullptr) {
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    options.scheduler = scheduler;
    options.runtime_profile = std::move(profile);
    // The new window is built before the assignment drops an old one, so a test that opens several
    // resets the window in between.
    window = std::make_unique<MainWindow>(*store, options);
    return *window;
  }
  PositionsMonitor& monitor() {
    auto* m = window->positions_monitor();
    EXPECT_NE(m, nullptr);
    return *m;
  }
  TradeAccounts& accounts() { return window->trade_accounts(); }
  // A remote account on a relay session, as a finished connect leaves it.
  void remote_on(const test::LoopbackRelay& relay, const std::string& key = "vantrel:remote:3",
                 const std::string& session = "s-1") {
    (void)accounts()._set_selected_trade_account_state(key, false);
    // The account id comes from the same key as the selection, so session and selection name one
    // account.
    accounts().set_session(Json(session), relay.host(), relay.port(),
                           parse_selected_trade_account_state(key).local_account_id);
  }
  Json positions() { return *monitor().live_trades_positions(); }
  // Is true at once when no worker runs, so it shows that the monitor is idle, not that a poll
  // took place.
  bool settled(int timeout_ms = 5000) {
    return wait_until([&] { return !monitor().poll_inflight(); }, timeout_ms);
  }
  // Reads the first chart panel's toast; without a panel or a label the text is empty, just as
  // when nothing is shown.
  QString toast_text() {
    if (window->chart_panels().empty()) return {};
    auto* label = window->chart_panels()[0]->findChild<QLabel*>(QStringLiteral("chartStatusToastLabel"));
    return label ? label->text() : QString();
  }
  void clear_toast() {
    if (window->chart_panels().empty()) return;
    if (auto* label = window->chart_panels()[0]->findChild<QLabel*>(QStringLiteral("chartStatusToastLabel")))
      label->clear();
  }

  // Declared before the window, which keeps a pointer to it, so it outlives the window.
  ManualClock clock{1'700'000'000'000};
  std::unique_ptr<MainWindow> window;
};

TEST_F(MonitorFixture, ADemoAccountListsTheDemoBrokersPositionsWhenItStarts) {
  open();
  // Two bars a minute apart, the later one at the clock's time, give EURUSD a price before the
  // order is placed.
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000 - 60}, {"close", 1.1}});
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 1.1}});
  const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
  ASSERT_TRUE(order.ok) << order.error;
  const long long ticket = order.data.value("position", 0LL);
  ASSERT_GT(ticket, 0);

  accounts()._select_trade_account_demo("1001");
  // Selecting the account is enough to start the timer; this test never asks for a poll itself.
  EXPECT_TRUE(monitor().timer_running());
  EXPECT_EQ(monitor().timer_interval_ms(), 500);
  ASSERT_TRUE(wait_until([&] { return positions().size() == 1; }, 5000));
  EXPECT_EQ(positions()[0]["ticket"], ticket);
  EXPECT_EQ(positions()[0]["symbol"], "EURUSD");
  EXPECT_EQ(monitor().live_trades_snapshot_account_key(), "trade-account:vantrel:demo:1001");
  EXPECT_EQ(accounts()._proxy_server_status(), "connected");
  EXPECT_EQ(monitor().live_trades_last_error(), "");
  // The account has no pending orders, so the update time is what shows that they were listed.
  EXPECT_GT(monitor().live_pending_orders_last_update_ms(), 0);

  // The drawings glue, the report context and the worker's row pass read the same key and rows.
  const Result<std::string> key = positions_monitor_account_key(window->positions_monitor());
  ASSERT_TRUE(key.ok);
  EXPECT_EQ(key.data, "trade-account:vantrel:demo:1001");
  const Json context = window->reports()._trade_tools_report_context();
  EXPECT_EQ(context["trade_monitor_account_key"], "trade-account:vantrel:demo:1001");
  EXPECT_EQ(context["live_positions_count"], 1);
  EXPECT_EQ(accounts().trade_rows_pass_inputs().previous_positions.size(), 1u);

  // Data only stops it, and the key goes with the selection.
  accounts()._select_trade_account_vantrel();
  EXPECT_FALSE(monitor().timer_running());
  EXPECT_TRUE(positions().empty());
  EXPECT_FALSE(positions_monitor_account_key(window->positions_monitor()).ok);
}

// The demo account's polls and a modify through the window's trade actions
// write the positions' level traces into the store.
TEST_F(MonitorFixture, PollsAndModifiesKeepTheLevelTracesOfTheDemoPositions) {
  open();
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000 - 60}, {"close", 1.1}});
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 1.1}});
  const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1, nullptr, 1.09, 1.12);
  ASSERT_TRUE(order.ok) << order.error;
  const long long ticket = order.data.value("position", 0LL);
  const std::string account = "trade-account:vantrel:demo:1001";
  // Returns an empty object when the stored text does not parse or a level is missing, so it can
  // be asked again and again while a poll has yet to write the trace.
  const auto stored = [&] {
    const Json value = Json::parse(store->get_state("trade_history.level_traces.v1", "{}"), nullptr, false);
    return value.is_object() ? value.value("accounts", Json::object()).value(account, Json::object())
                                   .value(std::to_string(ticket), Json::object())
                             : Json::object();
  };

  accounts()._select_trade_account_demo("1001");
  // The stop of 1.09 the order was opened with is the first event; the histogram texts count the
  // changes after it, so they begin at 0.
  ASSERT_TRUE(wait_until([&] { return stored().value("sl_events", Json::array()).size() == 1; }, 5000));
  EXPECT_EQ(stored()["side"], "buy");
  EXPECT_EQ(stored()["tp_histogram_text"], "\u2013 (0)");

  PositionActions& trade = *(*window->trade_execution()).actions;
  bool done = false, ok = false;
  // The stop moves up from 1.09 to 1.095 and the take profit of 1.12 becomes 0.0, which removes
  // it.
  trade._proxy_position_modify({ticket, std::string("EURUSD"), 1.095, 0.0, false},
                               [&](bool answer) { done = true, ok = answer; });
  ASSERT_TRUE(wait_until([&] { return done; }, 8000));
  ASSERT_TRUE(ok);
  const Json modified = stored();
  // One change upwards: the text gains an arrow and its count goes from 0 to 1.
  EXPECT_EQ(modified["sl_histogram_text"], "\u2013 \u2191 (1)");
  EXPECT_EQ(modified["sl_events"][1]["source"], "modify");
  EXPECT_EQ(modified["tp_histogram_text"], "\u2013 * (1)");  // the take profit taken away

  ASSERT_TRUE(demo_position_close_call("demo:1001", ticket).ok);
  clock.advance_ms(15000);  // past the new position's visual hold
  monitor()._schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return stored().contains("closed_seen_ms"); }, 5000));
  EXPECT_FALSE(stored().contains("pending_sl_value"));
  // The close marks the trace as seen closed but adds no stop event: the opening and the modify
  // remain.
  EXPECT_EQ(stored()["sl_events"].size(), 2u);
}

TEST_F(MonitorFixture, ThePollIntervalFollowsTheSessionKindAndTier) {
  struct Case {
    Json profile;
    int relay_ms, gateway_ms;
  };
  // A session through the relay or the demo broker and one through the gateway have their own
  // intervals: both 500 ms without a profile, but 750 and 650 on the weak tier.
  for (const Case& c : std::vector<Case>{{Json(), 500, 500},
                                         {Json{{"tier", "weak"}, {"cpu_count", 4}}, 750, 650},
                                         {Json{{"tier", "ultra_low"}, {"cpu_count", 2}}, 1000, 800}}) {
    open(c.profile);
    accounts()._select_trade_account_demo("1001");
    EXPECT_EQ(monitor().timer_interval_ms(), c.relay_ms) << c.profile.dump();
    // The demo poll has to end before the session changes, or the request below would meet a
    // running worker.
    ASSERT_TRUE(settled());
    (void)accounts()._set_selected_trade_account_state("broker:local:4", false);
    accounts().set_session(Json("broker-gateway:none"), "broker-gateway", 443, 4);
    // The interval is set anew when a poll is asked for, so the changed session shows without a
    // restart of the timer.
    monitor()._schedule_live_trades_poll();
    EXPECT_EQ(monitor().timer_interval_ms(), c.gateway_ms) << c.profile.dump();
    // A gateway session that is not connected shows as disconnected.
    EXPECT_EQ(accounts()._proxy_server_status(), "disconnected");
    window.reset();
  }
}

TEST_F(MonitorFixture, RequestsDuringARunningWorkerCoalesceIntoOnePoll) {
  open();
  HeldRelay held;
  remote_on(held.relay);
  PositionsMonitor& m = monitor();
  m._schedule_live_trades_poll(true, false);
  // Once the request has arrived the worker is surely waiting for its answer, so the calls below
  // meet a running poll.
  ASSERT_TRUE(held.relay.wait_for_requests(1, 5000));
  EXPECT_TRUE(m.poll_inflight());
  m._schedule_live_trades_poll();  // a tick: dropped
  m._schedule_live_trades_poll(true, false);
  // The forced request and the positions-only request are remembered as one, and positions only
  // wins: the further poll does not list the orders.
  m._schedule_live_trades_poll(false, true);
  EXPECT_EQ(m.workers_started(), 1);

  held.held = false;
  held.release(100);
  ASSERT_TRUE(wait_until([&] { return positions().size() == 1; }, 5000));
  // One further poll, positions only (no orders, no figures), once the first has applied.
  ASSERT_TRUE(wait_until([&] { return m.workers_started() == 2 && !m.poll_inflight(); }, 5000));
  // The condition is never true, so this just lets 200 ms pass in which a third worker would show
  // up.
  wait_until([] { return false; }, 200);
  EXPECT_EQ(m.workers_started(), 2);
  EXPECT_EQ(held.commands_seen(), (std::vector<std::string>{"positions.list", "orders.pending", "positions.list"}));
  // The order comes from the first poll; a poll that lists positions only leaves the orders as
  // they were.
  EXPECT_EQ(m.live_pending_orders()->size(), 1u);
}

// The window's close waits for a poll's worker: it runs in the window's
// tracked slot while its answer is out.
TEST_F(MonitorFixture, APollsWorkerIsHeldInTheWindowsTrackedSlotWhileItsAnswerIsOut) {
  open();
  HeldRelay held;
  remote_on(held.relay);
  BackgroundThreads& threads = window->background_threads();
  monitor()._schedule_live_trades_poll(true, false);
  ASSERT_TRUE(held.relay.wait_for_requests(1, 5000));
  // The slot is read while the relay holds the answer back, as it is emptied once the worker has
  // ended.
  QThread* worker = threads.slot("_live_trades_worker");
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->objectName().toStdString(), LIVE_TRADES_WORKER_NAME);
  const std::vector<QThread*> running = threads.running();
  EXPECT_NE(std::find(running.begin(), running.end(), worker), running.end());

  held.held = false;
  held.release(100);
  ASSERT_TRUE(wait_until([&] { return positions().size() == 1; }, 5000));
  ASSERT_TRUE(settled());
  EXPECT_TRUE(wait_until([&] { return threads.slot("_live_trades_worker") == nullptr; }, 5000));
}

TEST_F(MonitorFixture, AResultForAnotherAccountIsDroppedAndTheRequestKept) {
  open();
  HeldRelay held;
  remote_on(held.relay);
  PositionsMonitor& m = monitor();
  // A positions-only poll sends one request, so here one release answers one whole poll.
  m._schedule_live_trades_poll(false, true);
  ASSERT_TRUE(held.relay.wait_for_requests(1, 5000));
  m._schedule_live_trades_poll(false, true);  // remembered
  (void)accounts()._set_selected_trade_account_state("vantrel:remote:4", false);
  // The worker asked for account 3 while account 4 is selected by now, so its row must not be
  // shown.
  held.release();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(positions().empty());
  wait_until([] { return false; }, 150);
  EXPECT_EQ(m.workers_started(), 1);  // the remembered request waits for the next apply

  held.held = false;
  held.release(100);
  m._schedule_live_trades_poll(false, true);
  // Three workers: the dropped one, the one just asked for and, once that has applied its result,
  // the remembered request.
  ASSERT_TRUE(wait_until([&] { return m.workers_started() == 3 && !m.poll_inflight(); }, 5000));
  EXPECT_EQ(m.live_trades_snapshot_account_key(), "trade-account:vantrel:remote:4");
}

TEST_F(MonitorFixture, AfterStopAndStartTheOldWorkerAppliesNothing) {
  open();
  HeldRelay held;
  remote_on(held.relay);
  PositionsMonitor& m = monitor();
  m._schedule_live_trades_poll(false, true);
  ASSERT_TRUE(held.relay.wait_for_requests(1, 5000));
  m._stop_live_trades_monitor();
  // The stop gives up the waiting worker, so a new one starts at once instead of being remembered
  // behind it.
  m._schedule_live_trades_poll(false, true);
  EXPECT_EQ(m.workers_started(), 2);
  m._schedule_live_trades_poll(true, false);
  EXPECT_EQ(m.workers_started(), 2);  // remembered, not a third worker beside the new one
  // The old worker's answer (ticket 100) arrives while the new one waits:
  // it applies nothing and leaves the new worker counted as running.
  held.release();
  // The second request has index 1, so the single release leaves it waiting while the old answer
  // comes in.
  ASSERT_TRUE(held.relay.wait_for_requests(2, 5000));
  wait_until([] { return false; }, 300);
  EXPECT_TRUE(positions().empty());
  EXPECT_TRUE(m.poll_inflight());
  EXPECT_EQ(m.workers_started(), 2);
  held.held = false;
  held.release(100);
  ASSERT_TRUE(wait_until([&] { return positions().size() == 1; }, 5000));
  // Ticket 100 belongs to the first request; the new worker's tickets start at 101.
  EXPECT_NE(positions()[0]["ticket"], 100);
  ASSERT_TRUE(wait_until([&] { return m.workers_started() == 3 && !m.poll_inflight(); }, 5000));
}

TEST_F(MonitorFixture, OrdersAndFiguresAreListedAtTheirOwnRhythm) {
  open();
  HeldRelay held;
  held.held = false;
  remote_on(held.relay);
  PositionsMonitor& m = monitor();
  const auto poll = [&] {
    // Notes how many commands were sent before, so that it returns this poll's commands alone.
    const std::size_t before = held.commands_seen().size();
    m._schedule_live_trades_poll();
    EXPECT_TRUE(settled());
    const std::vector<std::string> all = held.commands_seen();
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  };
  using Cmds = std::vector<std::string>;
  EXPECT_EQ(poll(), (Cmds{"positions.list", "orders.pending"}));
  clock.advance_ms(2499);
  // The orders were listed at 0 ms; at 2,499 ms they are not yet due, at 2,500 they are.
  EXPECT_EQ(poll(), (Cmds{"positions.list"}));
  clock.advance_ms(1);
  EXPECT_EQ(poll(), (Cmds{"positions.list", "orders.pending"}));
  // Figures only once the Live Trades dock exists, then every 900 ms.
  m.note_live_trades_dock_built();
  // The figures have not been listed before, so they come with the very next poll, without the
  // clock moving.
  EXPECT_EQ(poll(), (Cmds{"positions.list", "account.info"}));
  EXPECT_DOUBLE_EQ(m.live_trades_account_info().value("balance", 0.0), 1000.0);
  clock.advance_ms(899);
  EXPECT_EQ(poll(), (Cmds{"positions.list"}));
  clock.advance_ms(1);
  EXPECT_EQ(poll(), (Cmds{"positions.list", "account.info"}));

  // A failed listing with an empty error keeps "error"; the rows stay.
  held.replies["positions.list"] = {{"ok", false}, {"error", ""}};
  (void)poll();
  // An empty error text would read as no error, so a plain "error" stands in for it, and the
  // failed listing leaves the last rows in place.
  EXPECT_EQ(m.live_trades_last_error(), "error");
  EXPECT_EQ(positions().size(), 1u);
}

TEST_F(MonitorFixture, ProxyErrorsToastOncePerTwelveSecondsAndSetIndicators) {
  open();
  window->show();
  HeldRelay held;
  remote_on(held.relay);
  PositionsMonitor& m = monitor();
  int toasts = 0;
  for (int i = 0; i < 50; ++i) {  // 25 s of an error every 500 ms
    // The handler drops the session on a proxy error, so each round needs a new one for the check
    // below to mean anything.
    accounts().set_session(Json("s-1"), held.relay.host(), held.relay.port(), 3);
    clear_toast();
    m._handle_trade_monitor_error("[WinError 10061] No Connection could be made");
    // The label was cleared just before, so a text here comes from this call.
    if (!toast_text().isEmpty()) {
      ++toasts;
      EXPECT_EQ(toast_text().toStdString(), "Proxy disconnected: Trying to reconnect to Proxy / MetaTrader…");
    }
    EXPECT_EQ(accounts()._proxy_server_status(), "disconnected");
    EXPECT_EQ(accounts()._mt_server_status(), "disconnected");
    EXPECT_TRUE(accounts()._mt5_proxy_session().is_null());  // the session is dropped
    clock.advance_ms(500);
  }
  // Rounds are 500 ms apart, so 12 s are 24 rounds: the toasts come in rounds 0, 24 and 48, and
  // the last round is 49.
  EXPECT_EQ(toasts, 3);  // at 0, 12 and 24 s

  accounts().set_session(Json("s-1"), held.relay.host(), held.relay.port(), 3);
  clear_toast();
  // An offline terminal is a fault behind the proxy: the terminal's status changes, while the
  // proxy counts as connected and keeps its session.
  m._handle_trade_monitor_error("Terminal is offline");
  EXPECT_TRUE(toast_text().isEmpty());
  EXPECT_EQ(accounts()._proxy_server_status(), "connected");
  EXPECT_EQ(accounts()._mt_server_status(), "disconnected");
  EXPECT_EQ(accounts()._mt5_proxy_session(), "s-1");  // kept, no reconnect
  // An error that concerns neither connection leaves the proxy's status alone.
  m._handle_trade_monitor_error("symbol not found");
  EXPECT_EQ(accounts()._proxy_server_status(), "connected");
}

TEST_F(MonitorFixture, ReconnectRequestsWaitAtLeastTheirFloor) {
  open();
  HeldRelay held;
  remote_on(held.relay);
  accounts().set_session(Json(), held.relay.host(), held.relay.port(), 3);
  PositionsMonitor& m = monitor();
  // The clock stands still in this test, so all due times can be compared with this one.
  const qint64 now = clock.wall_ms();
  m._schedule_trade_proxy_reconnect(2500);
  EXPECT_EQ(m.trade_proxy_reconnect_next_ms(), now + 2500);
  // While an attempt is pending a further request is dropped, even one that would be due sooner.
  m._schedule_trade_proxy_reconnect(1200);  // beside a pending 2,500: dropped
  EXPECT_EQ(m.trade_proxy_reconnect_next_ms(), now + 2500);
  m.reset_reconnect_after_connect();
  // The reset has cleared the pending attempt, so this request counts, but its 300 ms are raised
  // to the floor of 900.
  m._schedule_trade_proxy_reconnect(300);
  EXPECT_EQ(m.trade_proxy_reconnect_next_ms(), now + 900);

  // A gateway connect in flight: one re-check 1,200 ms on.
  m.reset_reconnect_after_connect();
  MainWindowTestAccess::set_gateway_connect_inflight(*window, true);
  m._schedule_trade_proxy_reconnect(300);
  EXPECT_EQ(m.trade_proxy_reconnect_next_ms(), now + 1200);
  // The re-check is already pending, so a second request neither adds another nor moves it.
  m._schedule_trade_proxy_reconnect(300);
  EXPECT_EQ(m.trade_proxy_reconnect_next_ms(), now + 1200);
}

TEST_F(MonitorFixture, AProxyErrorOnAGatewaySessionClosesItsSocketsFirst) {
  test::LoopbackGatewaySession gateway;
  ASSERT_TRUE(gateway.key.ok) << gateway.key.error;
  // Checked beforehand, so that the closed socket below can only be the work of the error handler.
  ASSERT_TRUE(broker_gateway_socket_connected(gateway.key.data));
  open();
  (void)accounts()._set_selected_trade_account_state("broker:local:4", false);
  accounts().set_session(Json(gateway.key.data), "broker-gateway", 443, 4);
  monitor()._handle_trade_monitor_error("connection reset by peer");
  EXPECT_FALSE(broker_gateway_socket_connected(gateway.key.data));
  EXPECT_TRUE(accounts()._mt5_proxy_session().is_null());
  EXPECT_EQ(accounts()._proxy_server_status(), "disconnected");
  // No cached broker record: the pending attempt hands nothing to recovery.
  EXPECT_GT(monitor().trade_proxy_reconnect_next_ms(), clock.wall_ms());
}

TEST_F(MonitorFixture, TheAttemptReconnectsThroughTheRelayAndPollingResumes) {
  open();
  HeldRelay held;
  held.held = false;
  // The cached record gives the reconnect the relay's address and token, and the window title its
  // login and server.
  ASSERT_TRUE(store->replace_remote_accounts_cache({Json{{"id", 3},
                                                         {"login", "5001"},
                                                         {"server_name", "Relay-Demo"},
                                                         {"proxy_host", held.relay.host()},
                                                         {"proxy_port", held.relay.port()},
                                                         {"connection_token", "tok"}}})
                  .has_value());
  remote_on(held.relay);
  PositionsMonitor& m = monitor();
  // The reconnect goes through the accounts family's real relay connect.
  held.replies["mt5.connect"] = {{"ok", true}, {"data", {{"session", "s-2"}}}};
  // The error is an object here; the monitor keeps the message inside it as its last error.
  held.replies["positions.list"] = {{"ok", false}, {"error", {{"message", "invalid session"}}}};
  m._start_live_trades_monitor();
  ASSERT_TRUE(wait_until([&] { return accounts()._mt5_proxy_session().is_null(); }, 5000));
  EXPECT_EQ(m.live_trades_last_error(), "invalid session");
  const qint64 due = m.trade_proxy_reconnect_next_ms();
  // The manual clock does not move, so the due time is exact. The attempt itself comes in real
  // time, and the wait for it below must be longer than 2,500 ms.
  EXPECT_EQ(due, clock.wall_ms() + 2500);
  {
    std::lock_guard<std::mutex> hold(held.mu);
    // Without this entry the relay lists its built-in position again, so the polls after the
    // reconnect succeed.
    held.replies.erase("positions.list");
  }
  // The session the relay returned and the account's token are joined with "::".
  ASSERT_TRUE(wait_until([&] { return accounts()._mt5_proxy_session() == Json("s-2::tok"); }, 8000));
  EXPECT_EQ(window->windowTitle().toStdString(), "5001 / Relay-Demo / Remote -> Connected");
  EXPECT_EQ(store->get_state("mt5_proxy_session"), "");  // a session with its token is never stored
  ASSERT_TRUE(wait_until([&] { return positions().size() == 1; }, 5000));
  // Zero means that no attempt is pending.
  EXPECT_EQ(m.trade_proxy_reconnect_next_ms(), 0);
  std::lock_guard<std::mutex> hold(held.mu);
  const auto connect = std::find(held.commands.begin(), held.commands.end(), "mt5.connect");
  ASSERT_NE(connect, held.commands.end());
  // The relay is sent the bare session, without the token joined to it.
  EXPECT_EQ(held.sessions.back(), "s-2");
}

TEST_F(MonitorFixture, BurstStepsPollAtTheirBackendsDelaysAndANewerBurstSupersedes) {
  test::ManualScheduler scheduler(clock);
  open(Json(), &scheduler);
  PositionsMonitor& m = monitor();
  // Gateway polls and relay workers have separate counters, so the sum shows a poll of either
  // kind.
  const auto polls = [&] { return m.gateway_polls() + m.workers_started(); };
  // The times after `start` at which a step polled, moving the scheduler 1 ms
  // at a time and letting each relay answer apply before going on.
  const auto run_for = [&](qint64 start, qint64 until_ms, std::vector<qint64>& times) {
    int seen = polls();
    while (clock.monotonic_ms() - start < until_ms) {
      scheduler.advance(1);
      if (polls() != seen) {
        times.push_back(clock.monotonic_ms() - start);
        seen = polls();
        // A poll still running would swallow the next step as a remembered request, and the
        // recorded times would be off.
        EXPECT_TRUE(settled());
      }
    }
  };

  // A gateway session on the loopback gateway: two bursts 100 ms apart.
  {
    test::LoopbackGatewaySession gateway({}, true);
    ASSERT_TRUE(gateway.ready()) << gateway.key.error;
    (void)accounts()._set_selected_trade_account_state("broker:local:4", false);
    accounts().set_session(Json(gateway.key.data), "broker-gateway", 443, 4);
    const qint64 first = clock.monotonic_ms();
    m._kick_trade_sync_burst();
    std::vector<qint64> times;
    // Stops after 100 ms, when the first burst has polled at 40 ms and its later steps are still
    // to come.
    run_for(first, 100, times);
    EXPECT_EQ(times, (std::vector<qint64>{40}));
    const qint64 second = clock.monotonic_ms();
    m._kick_trade_sync_burst();
    times.clear();
    run_for(second, 1500, times);
    // The times count from the second burst. Had the first one gone on, its step at 160 ms would
    // appear here as 60 and the one at 420 as 320.
    EXPECT_EQ(times, (std::vector<qint64>{40, 160, 420, 900}));
    EXPECT_EQ(m.trade_sync_burst_token(), 2);
    // Leaves the gateway session before the gateway ends with this block.
    accounts().set_session(Json(), "", 0, 0);
  }

  // A relay session: gentle bursts and follow-ups.
  HeldRelay held;
  held.held = false;
  remote_on(held.relay);
  struct Case {
    const char* name;
    std::function<void()> kick;
    std::vector<qint64> expected;
  };
  const std::vector<Case> cases{
      {"burst", [&] { m._kick_trade_sync_burst(false); }, {250, 1400}},
      {"gentle burst", [&] { m._kick_trade_sync_burst(true); }, {450, 1600}},
      {"follow-up", [&] { m._schedule_trade_monitor_followup(); }, {260}},
      {"level-cancel follow-up", [&] { m._schedule_trade_monitor_followup(180); }, {180}},
  };
  for (const Case& c : cases) {
    const qint64 start = clock.monotonic_ms();
    c.kick();
    std::vector<qint64> times;
    // The latest step comes at 1,600 ms, so after 2,000 nothing is left to run into the next case.
    run_for(start, 2000, times);
    EXPECT_EQ(times, c.expected) << c.name;
  }
  // A follow-up is not superseded by a burst, and one of 0 ms polls at once.
  const int before = m.workers_started();
  m._schedule_trade_monitor_followup(0);
  // The count is already higher when the call returns, so a delay of 0 does not go through the
  // scheduler.
  EXPECT_EQ(m.workers_started(), before + 1);
  ASSERT_TRUE(settled());
  const qint64 start = clock.monotonic_ms();
  m._schedule_trade_monitor_followup(300);
  m._kick_trade_sync_burst();
  std::vector<qint64> times;
  run_for(start, 2000, times);
  // The burst polls at 250 and 1,400 ms, and the follow-up asked for before it still comes at 300.
  EXPECT_EQ(times, (std::vector<qint64>{250, 300, 1400}));
  // Burst and follow-up polls list positions only; the history the first poll asks for is no poll.
  for (const std::string& command : held.commands_seen())
    if (command != "history.get") { EXPECT_EQ(command, "positions.list"); }
}

}  // namespace positions_monitor_test
}  // namespace vantrel
