// The positions monitor built alone, with no window: its real store, the
// accounts' real connection holding the session, and the selected account
// the test sets. A demo account polls the demo broker, into the Live Trades
// dock the monitor owns; a remote account polls the loopback relay. What
// changed comes out through the signals.
#include "ui/positions/positions_monitor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/trading_runtime/account_connection.h"
#include "core/async.h"
#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/plain_trade_dock_frame.h"
#include "support/positions_account_alone.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/background_threads.h"
#include "ui/positions/live_trades_table_model.h"
#include "ui/positions/monitor_dock_sources.h"

namespace vantrel {
namespace positions_monitor_alone_test {

using test::SelectedAccount;

// Holds what the monitor works on and builds a fresh monitor for each test. A test selects an
// account, schedules a poll, waits for the published tickets and then for `settled`, and only then
// reads the rest.
struct PositionsMonitorAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    // Done here and again in TearDown, so each test starts and ends with null installed.
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
    build_monitor();
  }
  // The monitor on the store, the connection and the account, with what
  // `more` hands it besides.
  void build_monitor(const std::function<void(PositionsMonitor::Dependencies&)>& more = {}) {
    // These are plain pointers into the fixture, so the monitor has to go before the members they
    // point at; TearDown resets it first.
    PositionsMonitor::Dependencies d;
    d.store = store.get();
    d.clock = &clock;
    d.connection = &connection;
    d.account = account.get();
    d.context = &context;
    // Runs last, so a test can add a dependency or replace one set above.
    if (more) more(d);
    // A second call replaces the monitor that SetUp built. A dock given to the earlier one does
    // not carry over, so `own_live_trades_dock` belongs after the last build.
    monitor = std::make_unique<PositionsMonitor>(std::move(d));
    QObject::connect(monitor.get(), &PositionsMonitor::history_refresh_wanted,
                     [this](const QString& reason, int) { history_asked.push_back(reason.toStdString()); });
  }
  // The Live Trades dock, owned by the monitor, in a bare main window frame.
  void own_live_trades_dock() {
    // The dock gets a plain pointer back to the monitor that will own it, so the two are tied to
    // one another: the dock is handed over at the end and is not kept by the fixture.
    LiveTradesDock::Dependencies d;
    d.window = &frame;
    d.store = store.get();
    d.sources = std::make_shared<MonitorLiveTradesSources>(*monitor);
    d.monitor = monitor.get();
    d.frame = std::make_shared<test::PlainTradeDockFrame>(prompts);
    // The dock is placed by this callback, which puts it at the bottom of the test's own frame.
    d.placement.show_dock = [this](QDockWidget* shown) {
      frame.addDockWidget(Qt::BottomDockWidgetArea, shown);
      shown->show();
    };
    monitor->set_live_trades(std::make_unique<LiveTradesDock>(std::move(d)));
    frame.resize(1200, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  std::vector<long long> shown_tickets() {
    std::vector<long long> out;
    // Reads the table's rows in their shown order, not the published list, so it proves that the
    // dock followed a publish. It needs `own_live_trades_dock` to have run.
    const LiveTradesTableModel& model = *monitor->live_trades()->model();
    for (int row = 0; row < model.rowCount(); ++row) out.push_back(model.row(row)->ticket);
    return out;
  }
  void TearDown() override {
    if (monitor) {
      // Waits out a poll still in flight before the monitor and the store are taken away. A
      // timeout is reported but does not end the teardown, so the steps below still run.
      EXPECT_TRUE(wait_until([&] { return !monitor->poll_inflight(); }, 5000));
      monitor->stop_live_trades_polling();
    }
    monitor.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  // Returns a copy of the list published at this moment; a later publish does not alter it.
  Json positions() { return *monitor->live_trades_positions(); }
  std::vector<long long> tickets() {
    std::vector<long long> out;
    // A row without a ticket shows up as 0 instead of being skipped, so the list compare fails on
    // it.
    for (const Json& row : positions()) out.push_back(row.value("ticket", 0LL));
    return out;
  }
  // False when a poll is still in flight after five seconds, so callers assert on it.
  bool settled() { return wait_until([&] { return !monitor->poll_inflight(); }, 5000); }

  // In milliseconds, and it moves only when a test advances it.
  ManualClock clock{1'700'000'000'000};
  AccountConnection connection;
  std::shared_ptr<SelectedAccount> account = std::make_shared<SelectedAccount>(connection);
  QObject context;
  BackgroundThreads threads{BackgroundThreads::Dependencies{.owner = context}};
  test::FakePrompts prompts;
  QMainWindow frame;
  // Declared after the objects it points into, so it would be destroyed before them even without
  // the reset in TearDown.
  std::unique_ptr<PositionsMonitor> monitor;
  // Reasons in the order they were signalled. Declared after the monitor and so destroyed before
  // it; the reset in TearDown keeps a late signal from reaching it.
  std::vector<std::string> history_asked;
};

TEST_F(PositionsMonitorAlone, ADemoPollPublishesTheBrokersPositionsAndACloseDropsTheRow) {
  // Bar times are in seconds while the clock is in milliseconds: 1'700'000'000'000 / 1000 - 60
  // gives 1'699'999'940, one minute before the next bar.
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000 - 60}, {"close", 1.1}});
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 1.1}});
  const Result<Json> first = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
  const Result<Json> second = demo_order_create_call("demo:1001", "EURUSD", "sell", 0.2);
  ASSERT_TRUE(first.ok && second.ok) << first.error << second.error;
  // A reply without a position gives 0, which the checks below reject.
  const long long kept = first.data.value("position", 0LL);
  const long long closed = second.data.value("position", 0LL);
  ASSERT_GT(kept, 0);
  ASSERT_GT(closed, 0);

  own_live_trades_dock();
  ASSERT_TRUE(monitor->offers_dock(BottomDock::LiveTrades));
  // Each publish is a new list on the accounts.
  const std::shared_ptr<const Json> listed = monitor->live_trades_positions();
  // Holding the old list keeps its address in use, so a different pointer later proves a new list
  // even when the contents are equal.
  const std::shared_ptr<const Json> ordered = monitor->live_pending_orders();
  account->select("vantrel:demo:1001", Json(make_demo_session(Json("1001"))), std::string(DEMO_LOCAL_HOST),
                  DEMO_LOCAL_PORT);
  monitor->start_live_trades_monitor();
  EXPECT_TRUE(monitor->timer_running());
  ASSERT_TRUE(wait_until([&] { return tickets().size() == 2; }, 5000));
  ASSERT_TRUE(settled());
  EXPECT_NE(monitor->live_trades_positions(), listed);
  EXPECT_NE(monitor->live_pending_orders(), ordered);
  EXPECT_EQ(monitor->live_trades_snapshot_account_key(), "trade-account:vantrel:demo:1001");
  EXPECT_EQ(monitor->live_trades_last_error(), "");
  EXPECT_EQ(account->proxy_state, "connected");
  for (const Json& row : positions()) EXPECT_EQ(row.value("symbol", ""), "EURUSD");
  // Its dock shows them.
  monitor->open_dock(BottomDock::LiveTrades);
  ASSERT_TRUE(settled());
  const std::vector<long long> shown = shown_tickets();
  // Compared as sets, since the order of the rows is not what is checked here.
  EXPECT_EQ(std::set<long long>(shown.begin(), shown.end()), (std::set<long long>{closed, kept}));

  // Closed at the broker: past the just-opened hold, the next poll drops its row and keeps the other.
  ASSERT_TRUE(demo_position_close_call("demo:1001", closed).ok);
  // Waiting in real time would not move this clock, so the hold is passed by advancing it 15
  // seconds.
  clock.advance_ms(15000);
  const std::shared_ptr<const Json> before = monitor->live_trades_positions();
  monitor->schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return tickets() == std::vector<long long>{kept}; }, 5000));
  EXPECT_NE(monitor->live_trades_positions(), before);
  EXPECT_EQ(shown_tickets(), std::vector<long long>{kept});
  ASSERT_TRUE(settled());
  // Counts this one reason, so a request for another reason does not disturb the check.
  EXPECT_EQ(std::count(history_asked.begin(), history_asked.end(), "position.closed"), 1)
      << "the poll that saw the close asks the history";

  // Closed by our own command (the chart line's or the row's X): its result
  // takes the row out before any poll, and the history is asked all the same.
  history_asked.clear();
  ASSERT_TRUE(demo_position_close_call("demo:1001", kept).ok);
  // The checks that follow do not wait: the row has to be gone from the list and from the dock
  // when this call returns.
  monitor->_apply_local_position_closed_hint(kept);
  EXPECT_TRUE(tickets().empty());
  EXPECT_TRUE(shown_tickets().empty());
  EXPECT_EQ(history_asked, std::vector<std::string>{"position.closed"});
  monitor->schedule_live_trades_poll(true);
  ASSERT_TRUE(settled());
  // This poll no longer finds the position either, but the hint has already asked for it, so the
  // list still has one entry.
  EXPECT_EQ(history_asked, std::vector<std::string>{"position.closed"}) << "asked once";

  // A stop publishes the empty lists.
  ASSERT_TRUE(settled());
  monitor->stop_live_trades_polling();
  EXPECT_FALSE(monitor->timer_running());
  EXPECT_TRUE(positions().empty());
  EXPECT_TRUE(shown_tickets().empty());
  EXPECT_EQ(account->proxy_state, "disconnected");
}

TEST_F(PositionsMonitorAlone, ARelayPollPublishesItsRowsAndAFailedOneSetsTheError) {
  Json reply = {{"ok", true},
                {"data", {{"positions", Json::array({{{"ticket", 501}, {"symbol", "EURUSD"}, {"type", 0},
                                                      {"volume", 0.1}, {"price_open", 1.1}}})}}}};
  // Guards `reply`, which the test changes while the relay's answer may be reading it.
  std::mutex mu;
  // After the state its answer reads: a poll still asking when the body ends reads nothing freed.
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.set_answer([&](const Json& request) {
    std::lock_guard<std::mutex> hold(mu);
    // Read anew for each request, so a changed `reply` takes effect with the next poll. Other
    // commands get a plain ok and cannot cause the error under test.
    if (request.value("cmd", "") == "positions.list") return test::LoopbackRelayReply::of(reply);
    return test::LoopbackRelayReply::ok();
  });
  const std::shared_ptr<const Json> listed = monitor->live_trades_positions();
  QSignalSpy errors(monitor.get(), &PositionsMonitor::last_error_changed);
  account->select("vantrel:remote:3", Json("s-1"), relay.host(), relay.port());

  monitor->schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return tickets() == std::vector<long long>{501}; }, 5000));
  ASSERT_TRUE(settled());
  EXPECT_NE(monitor->live_trades_positions(), listed);
  // The error was empty and stays empty, so a good poll signals nothing.
  EXPECT_EQ(errors.count(), 0);
  EXPECT_EQ(monitor->live_trades_snapshot_account_key(), "trade-account:vantrel:remote:3");

  // The terminal answers with a failure: the error is set and told, the rows stay as they were.
  {
    // The inner block frees the lock before the poll is scheduled; if it were held through the
    // wait, the relay could not answer.
    std::lock_guard<std::mutex> hold(mu);
    reply = {{"ok", false}, {"error", "terminal offline"}};
  }
  const std::shared_ptr<const Json> before = monitor->live_trades_positions();
  monitor->schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return !monitor->live_trades_last_error().empty(); }, 5000));
  ASSERT_TRUE(settled());
  // Searched for, not compared, so the message may carry more text around the terminal's own.
  EXPECT_NE(monitor->live_trades_last_error().find("terminal offline"), std::string::npos)
      << monitor->live_trades_last_error();
  EXPECT_EQ(errors.count(), 1);
  // The same pointer, not just equal rows: a failed poll must not publish a copy.
  EXPECT_EQ(monitor->live_trades_positions(), before) << "nothing published";
  EXPECT_EQ(tickets(), std::vector<long long>{501});

  // The next answer clears it.
  {
    std::lock_guard<std::mutex> hold(mu);
    reply = {{"ok", true}, {"data", {{"positions", Json::array()}}}};
  }
  monitor->schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return monitor->live_trades_last_error().empty(); }, 5000));
  ASSERT_TRUE(settled());
  // The count runs over the whole test: one signal when the error was set, one when it was
  // cleared.
  EXPECT_EQ(errors.count(), 2);
}


TEST_F(PositionsMonitorAlone, ARelayPollRunsOnAWorkerTheThreadsHoldInItsSlotUntilItAnswers) {
  // Replaces the monitor from SetUp with one that also has `threads`, whose slots the test can
  // look into.
  build_monitor([this](PositionsMonitor::Dependencies& d) { d.threads = &threads; });
  // Atomic because the answer reads it while the test clears it. Declared before the relay, so it
  // outlives the answers that use it.
  std::atomic<bool> held{true};
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.set_answer([&held](const Json& request) {
    if (request.value("cmd", "") != "positions.list") return test::LoopbackRelayReply::ok();
    // The limit lets the answer end by itself when an assertion leaves the test before `held` is
    // cleared.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (held && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return test::LoopbackRelayReply::of(
        {{"ok", true},
         {"data", {{"positions", Json::array({{{"ticket", 601}, {"symbol", "EURUSD"}, {"type", 0},
                                               {"volume", 0.1}, {"price_open", 1.1}}})}}}});
  });
  account->select("vantrel:remote:3", Json("s-1"), relay.host(), relay.port());

  monitor->schedule_live_trades_poll(true);
  ASSERT_TRUE(wait_until([&] { return threads.slot("_live_trades_worker") != nullptr; }, 5000));
  QThread* worker = threads.slot("_live_trades_worker");
  EXPECT_EQ(worker->objectName().toStdString(), LIVE_TRADES_WORKER_NAME);
  // Exactly one thread runs, and it is the one in the slot.
  EXPECT_EQ(threads.running(), std::vector<QThread*>{worker}) << "waited for at the window's close";
  EXPECT_TRUE(tickets().empty());

  held = false;
  ASSERT_TRUE(wait_until([&] { return tickets() == std::vector<long long>{601}; }, 5000));
  ASSERT_TRUE(settled());
  // A separate wait, because the poll can be settled before its thread has finished and left the
  // slot.
  EXPECT_TRUE(wait_until([&] { return !threads.slot("_live_trades_worker") && threads.running().empty(); }, 5000));
}

// A gateway account whose gateway is down asks for a reconnect streaming the
// primary chart's symbol: the first panel's, else the single-chart
// selector's, else the fallback.
TEST_F(PositionsMonitorAlone, AGatewayReconnectStreamsTheFirstChartsSymbolElseTheSingleChartSelectors) {
  // The frame is its parent and deletes it.
  auto* gold = new ChartPanel({"EURUSD", "XAUUSD"}, {}, &frame);
  gold->set_selection(QStringLiteral("XAUUSD"), QStringLiteral("M1"));
  QComboBox selector;
  // Lower case on purpose: the cases expect GBPUSD, so the selector's text has to be upper-cased
  // on the way.
  selector.addItem(QStringLiteral("gbpusd"));
  struct Case {
    const char* name;
    std::vector<ChartPanel*> panels;
    QComboBox* selector;
    std::string symbol;
  };
  const std::vector<Case> cases = {
      {"the first panel", {gold}, &selector, "XAUUSD"},
      {"no panel: the selector", {}, &selector, "GBPUSD"},
      {"an empty first slot: the selector", {nullptr, gold}, &selector, "GBPUSD"},
      {"neither: the fallback", {}, nullptr, BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL},
  };
  for (const Case& c : cases) {
    // The monitor gets a pointer to this vector, so it has to last through the whole poll of its
    // case.
    std::vector<ChartPanel*> panels = c.panels;
    build_monitor([&](PositionsMonitor::Dependencies& d) {
      d.chart_panels = &panels;
      d.single_symbol_combo = c.selector;
    });
    // Cleared before the account is selected, so the first entry belongs to this case.
    account->reconnects.clear();
    // Port 1 on the loopback stands for the gateway that is down. The 4 at the end of the key is
    // the id expected in the reconnect request.
    account->select("broker:local:4", Json("broker-gateway:s-4"), "127.0.0.1", 1);
    monitor->schedule_live_trades_poll(true);
    ASSERT_TRUE(wait_until([&] { return !account->reconnects.empty(); }, 5000)) << c.name;
    EXPECT_EQ(account->reconnects.front(), (std::pair<long long, std::string>{4, c.symbol})) << c.name;
    EXPECT_EQ(account->proxy_state, "disconnected") << c.name;
    // Stops the polling while `panels` still exists, before the next case builds its own monitor.
    monitor->stop_live_trades_polling();
  }
}

}  // namespace positions_monitor_alone_test
}  // namespace vantrel
