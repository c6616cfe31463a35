// A Darid-Izor session of the real window on the simulated terminal, as a
// user has it: the account connected and left by clicks on the Accounts
// dock, the window's own connection lifecycle, pollers and positions
// monitor, a EURUSD chart, and the terminal's clock two hours ahead of UTC.
// The window's clock and timers run on a manual scheduler set to now.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "application/trading_runtime/trade_rows.h"
#include "application/trading_runtime/trade_texts.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/engine.h"
#include "local_meta/time_sync.h"
#include "platform/plot/plot_widget.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/consent_answerer.h"
#include "support/magic_drag.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "trading/account_selection.h"
#include "trading/money/mm_position_state.h"
#include "trading/ports/local_meta_bridge.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/docks.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace darid_izor_session_test {

constexpr int WAIT_MS = 15000;
constexpr long long ACCOUNT = 5;
constexpr const char* ACCOUNT_ROW = "darid-izor:local:5";
constexpr const char* MONITOR_KEY = "trade-account:darid-izor:local:5";
constexpr qint64 OFFSET_S = 2 * 3600;
// Leaving stops the pollers (2,200 ms at most each) and polls the drain of
// the last native calls every 50 ms; what is left is the machine's load.
constexpr int RELEASE_MS = 6000;

class DaridIzorSessionTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(runtime_dir.isValid());
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}}).ok);
    ASSERT_TRUE(terminal_dir.isValid());
    terminal_path = test::make_terminal_file(terminal_dir.path());
    test::detach_terminal_for_test();
    // Six thousand one-minute bars up to now, served on the broker's clock.
    const qint64 first_bar = QDateTime::currentSecsSinceEpoch() / 60 * 60 - 5999 * 60;
    terminal = std::make_shared<SimulatedMt5Terminal>(
        Json{{"terminal_path", terminal_path},
             {"accounts", Json::array({Json{{"login", 111},
                                            {"server", "Broker-Live"},
                                            {"currency", "USD"},
                                            {"balance", 10000.0},
                                            {"equity", 10000.0},
                                            {"margin_free", 10000.0},
                                            {"leverage", 100}}})},
             {"symbols", Json::array({Json{{"name", "EURUSD"},
                                           {"path", "Forex\\EURUSD"},
                                           {"digits", 5},
                                           {"point", 0.00001},
                                           {"trade_tick_size", 0.00001},
                                           {"trade_tick_value", 1.0},
                                           {"trade_contract_size", 100000.0},
                                           {"volume_min", 0.01},
                                           {"volume_max", 100.0},
                                           {"volume_step", 0.01},
                                           {"select", true},
                                           {"visible", true}}})},
             {"ticks", Json{{"EURUSD", Json{{"bid", 1.2}, {"ask", 1.2002}, {"last", 1.2001}}}}},
             {"constants", Json{{"TIMEFRAME_M1", 1}}},
             {"rates",
              Json{{"EURUSD",
                    Json{{"1",
                          Json{{"start", first_bar}, {"step", 60}, {"count", 6000}, {"price", 1.195}}}}}}},
             {"broker_utc_offset_seconds", OFFSET_S}},
        system_clock());
    previous_library = install_mt5_terminal_library(terminal);
    install_local_meta_trade_bridge(*store);
    ASSERT_TRUE(store
                    ->upsert_local_meta_account_cache(Json{{"id", ACCOUNT},
                                                           {"terminal_path", terminal_path},
                                                           {"account_number", 111},
                                                           {"server_name", "Broker-Live"},
                                                           {"display_name", "Main"}})
                    .has_value());

    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    window->darid_izor()->on_log_event = [this](const std::string& event, const Json&) {
      events.push_back(event);
    };
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    panel = MainWindowTestAccess::add_panel(*window);
    ASSERT_TRUE(window->chart_lifecycle().wire_panel_view_signals(panel, 0));
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    ASSERT_TRUE(panel->set_bars(
        bars_from_json(Json::array({Json{{"time", clock.wall_ms() / 60000 * 60}, {"close", 1.2}}}))));
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->docks().show_dock(window->accounts_dock().dock());
  }
  void TearDown() override {
    window.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    install_local_meta_bridge(nullptr);
    (void)install_mt5_terminal_library(previous_library);
    test::TempStoreTest::TearDown();
  }

  // A click on the Accounts dock's row of that selection key, as the user's.
  void click_row(const std::string& key) {
    QTreeWidget* tree = window->accounts_dock().tree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isVisible(); }, WAIT_MS));
    QTreeWidgetItem* row = nullptr;
    for (QTreeWidgetItem* item : window->accounts_dock()._trade_accounts_dock_leaf_items())
      if (trade_accounts_dock_row(item).selection_key == key) row = item;
    ASSERT_NE(row, nullptr) << key;
    tree->scrollToItem(row);
    // Past the dock's guard against a second click on one account.
    clock.advance_ms(1000);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
  }
  bool connected() {
    PositionsMonitor* monitor = window->positions_monitor();
    return window->darid_izor()->connection_state() == "connected" && lock_owned() && monitor &&
           monitor->live_trades_snapshot_account_key().value_or("") == MONITOR_KEY;
  }
  void connect_account() {
    click_row(ACCOUNT_ROW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected(); }, WAIT_MS))
        << window->darid_izor()->connection_state() << " "
        << MainWindowTestAccess::app_loading_text(*window, LOCAL_META_OVERLAY_OWNER);
  }
  void leave_for_data_only() { click_row(make_vantrel_data_only_key()); }
  bool lock_owned() {
    LocalMetaRuntimeLock* lock = window->darid_izor()->runtime_lock();
    return lock && lock->owned();
  }
  // Another instance's attempt at the terminal, given up at once.
  static bool another_instance_gets_the_terminal() {
    LocalMetaRuntimeLock other;
    const bool got = other.try_acquire(0.0);
    other.release();
    return got;
  }
  std::size_t count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
  }
  bool told(const std::string& text) const {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
  std::string shown() const {
    std::string out;
    for (const std::string& m : messages) out += "\n  " + m;
    return out;
  }
  // Runs the window's timers for that long, letting the poll results in.
  void run_for(qint64 ms, qint64 step_ms = 20) {
    for (qint64 done = 0; done < ms; done += step_ms) {
      scheduler.advance(step_ms);
      QTest::qWait(2);
    }
  }
  // Runs the window's timers and lets the poll results in, until the condition holds.
  bool settle_until(const std::function<bool()>& condition, qint64 step_ms = 100) {
    return QTest::qWaitFor(
        [&] {
          scheduler.advance(step_ms);
          return condition();
        },
        WAIT_MS);
  }

  QTemporaryDir runtime_dir;
  test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.path().toStdString()};
  ManualClock clock{1'700'000'000'000};
  test::ManualScheduler scheduler{clock};
  QTemporaryDir terminal_dir;
  std::string terminal_path;
  std::shared_ptr<SimulatedMt5Terminal> terminal;
  std::shared_ptr<const Mt5TerminalLibrary> previous_library;
  std::unique_ptr<MainWindow> window;
  ChartPanel* panel = nullptr;
  std::vector<std::string> events;
  std::vector<std::string> messages;
};

// ---- leaving the account

// A worker of the window that waits, for the window's life, for work it is
// handed, as the symbol metadata cache's does.
struct LongLivedWorker {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  void run() {
    std::unique_lock<std::mutex> hold(lock);
    wake.wait(hold, [&] { return stop; });
  }
  void request_stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    wake.notify_all();
  }
};

// Whatever long-lived worker the window started during the session, leaving
// hands the terminal back once the native calls of the session are done,
// and the account connects again.
TEST_F(DaridIzorSessionTest, LeavingHandsTheTerminalBackWhateverWorkersTheWindowRuns) {
  auto worker = std::make_shared<LongLivedWorker>();
  struct Case {
    const char* name;
    std::function<bool()> start;  // starts the worker inside the session; whether it runs
  };
  const std::vector<Case> cases = {
      {"the symbol metadata cache's worker",
       // Started by the first snapshot of the account's symbol metadata
       // handed to it once the account's symbols are known, as the
       // running feed hands its own.
       [&] {
         const SymbolScopeStore scopes = window->symbol_scopes().store_scopes();
         if (!settle_until([&] { return !scopes.cached_symbols_for_account(ACCOUNT, ACCOUNT_ROW).empty(); }))
           return false;
         SymbolMetadataCache& cache = window->symbol_metadata_cache();
         (void)cache.schedule(ACCOUNT_ROW, Json{{"EURUSD", Json{{"digits", 5}, {"broker_symbol", "EURUSD"}}}},
                              std::nullopt, Json(1), Json(1));
         return cache.worker_running();
       }},
      {"a worker waiting for the window's close",
       [&] {
         return window->background_threads().start(
                    "vantrel-waiting-worker", [worker] { worker->run(); }, {},
                    BackgroundThreads::AfterShutdown::refuse,
                    [worker] { worker->request_stop(); }) != nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    connect_account();
    ASSERT_TRUE(c.start());
    ASSERT_FALSE(another_instance_gets_the_terminal());

    leave_for_data_only();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, RELEASE_MS))
        << "local_meta_mutex_release_deferred: " << count("local_meta_mutex_release_deferred");
    EXPECT_EQ(count("local_meta_mutex_released"), 1u);
    EXPECT_EQ(window->darid_izor()->running_drain_count(), 0u);
    EXPECT_TRUE(another_instance_gets_the_terminal());
    EXPECT_EQ(window->selected_trade_account().key, make_vantrel_data_only_key());
  }
  // Back again once more: no wait for the previous activity.
  connect_account();
  EXPECT_EQ(MainWindowTestAccess::app_loading_text(*window, LOCAL_META_OVERLAY_OWNER), "");
  worker->request_stop();
}

// ---- positions on the broker's clock

// A sell position as the terminal lists it, opened at `open_utc`: its times
// on the broker's clock.
Json terminal_position(long long ticket, qint64 open_utc) {
  const qint64 broker = open_utc + OFFSET_S;
  return Json{{"ticket", ticket},
              {"identifier", ticket},
              {"symbol", "EURUSD"},
              {"type", 1},
              {"volume", 0.01},
              {"price_open", 1.2},
              {"price_current", 1.2001},
              {"sl", 1.21},
              {"tp", 0.0},
              {"profit", -0.1},
              {"swap", 0.0},
              {"time", broker},
              {"time_msc", broker * 1000 + 250},
              {"time_update", broker},
              {"magic", 0},
              {"comment", ""}};
}

// However long ago a position opened, Live Trades shows it and the stored
// money-management state keeps it (the start of its automatic risk-reward
// drawing) at its UTC time: on the first connection, whose offset comes with
// the first quotes after the positions, and on a later one, which has the
// offset the last session kept from the start.
class DaridIzorBrokerClockTest : public DaridIzorSessionTest {
 protected:
  void expect_utc_open_times(bool first_connection) {
    const qint64 now_s = clock.wall_ms() / 1000;
    struct Case {
      long long ticket;
      qint64 opened_ago_s;
    };
    const std::vector<Case> cases = {{9001, 10 * 60},      {9002, 3600},     {9003, 2 * 3600 - 3},
                                     {9004, 2 * 3600 + 3}, {9005, 5 * 3600}, {9006, 3 * 86'400}};
    PositionsMonitor* monitor = window->positions_monitor();
    ASSERT_NE(monitor, nullptr);
    monitor->open_dock(BottomDock::LiveTrades);
    // Before the first quotes nothing tells the broker's offset but what a
    // last session kept.
    const Json tick = Json{{"bid", 1.2}, {"ask", 1.2002}, {"last", 1.2001}};
    if (first_connection) terminal->set_tick("EURUSD", Json());
    connect_account();
    Json listed = Json::array();
    for (const Case& c : cases) listed.push_back(terminal_position(c.ticket, now_s - c.opened_ago_s));
    terminal->set_positions(listed);
    ASSERT_TRUE(settle_until([&] { return monitor->live_trades_positions()->size() == cases.size(); }));
    if (first_connection) terminal->set_tick("EURUSD", tick);
    ASSERT_TRUE(
        settle_until([&] { return window->darid_izor_context().last_broker_offset_sec() == OFFSET_S; }));

    QAbstractItemModel* table = monitor->live_trades()->table()->model();
    const auto column = [&](const QString& title) {
      for (int c = 0; c < table->columnCount(); ++c)
        if (table->headerData(c, Qt::Horizontal).toString() == title) return c;
      return -1;
    };
    const auto shown_time = [&](long long ticket) -> std::string {
      for (int r = 0; r < table->rowCount(); ++r)
        if (table->index(r, column("ID")).data().toString() == QString::number(ticket))
          return table->index(r, column("Time")).data().toString().toStdString();
      return {};
    };
    const auto stored_chart_time = [&](long long ticket) -> qint64 {
      const Json states =
          mm_position_store_entries_from_text(store->get_state(STATE_KEY_MM_POSITION_MANAGEMENT, "{}"));
      const std::string uid = std::string(MONITOR_KEY) + ":" + std::to_string(ticket);
      return states.contains(uid) ? states[uid].value("open_time_chart", 0LL) : 0;
    };
    const std::string zone = _trade_display_time_zone_id(*store);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.opened_ago_s);
      const qint64 open_utc = now_s - c.opened_ago_s;
      const std::string expected = _format_trade_time_text(Json(open_utc), zone);
      EXPECT_TRUE(settle_until([&] { return shown_time(c.ticket) == expected; }))
          << shown_time(c.ticket) << " for " << expected;
      EXPECT_TRUE(settle_until([&] { return stored_chart_time(c.ticket) == open_utc; }))
          << stored_chart_time(c.ticket) - open_utc;
    }
  }
};

TEST_F(DaridIzorBrokerClockTest, TheFirstConnectionShowsEveryPositionAtItsUtcOpenTime) {
  expect_utc_open_times(true);
}

TEST_F(DaridIzorBrokerClockTest, ALaterConnectionShowsEveryPositionAtItsUtcOpenTime) {
  DaridIzorContext& darid_izor = window->darid_izor_context();
  ASSERT_TRUE(save_cached_time_context(build_time_context(OFFSET_S, clock.wall_ms() - 3'600'000),
                                       darid_izor._local_meta_account_time_cache_fields(ACCOUNT)));
  expect_utc_open_times(false);
}

// ---- orders the terminal stops listing

class DaridIzorOrdersTest : public DaridIzorSessionTest {
 protected:
  void SetUp() override {
    DaridIzorSessionTest::SetUp();
    ASSERT_TRUE(store->set_state(
        MONEY_MANAGEMENT_STATE_KEY,
        Json{{"risk_mode", "fixed"}, {"risk", {{"fixed", {{"value", 100}, {"boost", 0}, {"lot_risk", 0}}}}}}
            .dump()));
  }
  // A Magic order of the chart's trade tool, as its drag ends.
  void magic(double entry, double stop, const char* type) {
    emit panel->view()->chart_bridge()->magic_trade_requested(entry, stop, QString::fromLatin1(type));
  }
  // The account connected and its risk statement accepted: the first order
  // only opens the statement and sends nothing.
  void connect_and_consent() {
    connect_account();
    test::ConsentAnswerer accepts(test::accept_statement);
    magic(1.21, 1.22, "limit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepts.runs == 1; }, WAIT_MS));
    QTest::qWait(50);
    messages.clear();
  }
  std::vector<Json> sent() const {
    std::vector<Json> out;
    for (const Mt5Call& call : terminal->call_log())
      if (call.operation == "order_send") out.push_back(call.arguments);
    return out;
  }
  bool told_starting(const std::string& start) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.rfind(start, 0) == 0; });
  }
};

// A sell limit the terminal accepted: never listed, or listed and then no
// longer, its lines go after their grace and the user is told which order
// went; one that filled into a position says nothing of the kind.
TEST_F(DaridIzorOrdersTest, APlacedPendingOrderTheTerminalNoLongerListsIsTold) {
  connect_and_consent();
  const std::string gone =
      "Pending order SELL LIMIT EURUSD is no longer listed by MetaTrader and opened no position (ticket=";
  struct Case {
    const char* name;
    bool listed_first;
    bool fills;
  };
  for (const Case& c : {Case{"never listed", false, false}, Case{"listed, then no longer", true, false},
                        Case{"filled", true, true}}) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const std::size_t before = sent().size();
    magic(1.21, 1.22, "limit");
    ASSERT_TRUE(settle_until([&] { return told_starting("Magic SELL LIMIT placed: "); }, 10)) << shown();
    ASSERT_EQ(sent().size(), before + 1);
    const Json request = sent().back();
    const long long ticket = 500'001 + static_cast<long long>(before);
    const double volume = request.value("volume", 0.0);
    if (c.listed_first) {
      terminal->set_orders(Json::array({Json{{"ticket", ticket},
                                             {"symbol", "EURUSD"},
                                             {"type", 3},
                                             {"volume_current", volume},
                                             {"volume_initial", volume},
                                             {"price_open", request.value("price", 0.0)},
                                             {"sl", request.value("sl", 0.0)},
                                             {"tp", request.value("tp", 0.0)},
                                             {"time_setup", clock.wall_ms() / 1000 + OFFSET_S},
                                             {"comment", request.value("comment", "")}}}));
      ASSERT_TRUE(
          settle_until([&] { return !window->positions_monitor()->live_pending_orders()->empty(); }, 10));
    }
    if (c.fills) {
      Json position = terminal_position(ticket, clock.wall_ms() / 1000);
      position["volume"] = volume;
      position["price_open"] = request.value("price", 0.0);
      position["sl"] = request.value("sl", 0.0);
      position["comment"] = request.value("comment", "");
      terminal->set_positions(Json::array({position}));
      ASSERT_TRUE(settle_until(
          [&] { return window->positions_monitor()->live_trades_positions()->size() == 1; }, 10));
    }
    terminal->set_orders(Json::array());
    const std::string told_text = gone + std::to_string(ticket) + ").";
    if (c.fills) {
      run_for(5000);
      EXPECT_FALSE(told_starting(gone)) << shown();
    } else {
      EXPECT_TRUE(settle_until([&] { return told(told_text); }, 10)) << shown();
    }
  }
}

// A Magic market sell the terminal accepted, whose position it never lists,
// is told once the order's lines would have gone; one whose position it
// lists says nothing of the kind.
TEST_F(DaridIzorOrdersTest, AnAcceptedMarketOrderWhosePositionIsNeverListedIsTold) {
  connect_and_consent();
  const std::string none_listed = " was accepted by MetaTrader, but it lists no position for it (ticket=";
  const auto told_none_listed = [&] {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(none_listed) != std::string::npos; });
  };
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "its position listed" : "no position listed");
    messages.clear();
    const std::size_t before = sent().size();
    const long long ticket = 500'001 + static_cast<long long>(before);
    if (listed) {
      // Listed from the start, so no poll can come too late for the check.
      terminal->set_positions(Json::array({terminal_position(ticket, clock.wall_ms() / 1000)}));
      ASSERT_TRUE(settle_until(
          [&] { return window->positions_monitor()->live_trades_positions()->size() == 1; }, 10));
    }
    magic(1.2, 1.21, "market");
    ASSERT_TRUE(
        settle_until([&] { return told_starting("Magic SELL opened: ") && sent().size() == before + 1; }, 10))
        << shown();
    const std::string expected = "SELL " + format_g(sent().back().value("volume", 0.0)) + " EURUSD" +
                                 none_listed + std::to_string(ticket) + ").";
    // A terminal that lists its position would list it by now; this one lists none.
    if (!listed) terminal->set_positions(Json::array());
    if (listed) {
      run_for(LOCAL_META_ORDER_POSITION_GRACE_MS + 5000, 250);
      EXPECT_FALSE(told_none_listed()) << shown();
    } else {
      EXPECT_TRUE(settle_until([&] { return told(expected); }, 250)) << shown();
    }
  }
}

// A Buy of the chart's trade panel the terminal accepted is told as having
// no position only when the terminal never listed one: a position listed
// and then closed inside the grace, by its X or at the terminal, was opened,
// and so was one closed before any poll listed it (its exit deal says so).
TEST_F(DaridIzorOrdersTest, ABuyWhosePositionClosedInTheGraceIsNotToldAsNeverListed) {
  connect_and_consent();
  const std::string none_listed = " was accepted by MetaTrader, but it lists no position for it (ticket=";
  const auto told_none_listed = [&] {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(none_listed) != std::string::npos; });
  };
  const auto listed = [&](long long ticket) {
    for (const Json& row : *window->positions_monitor()->live_trades_positions())
      if (row.value("ticket", 0LL) == ticket) return true;
    return false;
  };
  enum class Then {
    closed_by_its_x,
    closed_at_the_terminal,
    closed_before_a_poll,
    closed_before_a_poll_deals_unread,
    never_listed,
    left_open
  };
  struct Case {
    const char* name;
    Then then;
  };
  for (const Case& c : {Case{"closed by its X", Then::closed_by_its_x},
                        Case{"closed at the terminal", Then::closed_at_the_terminal},
                        Case{"closed at the terminal before a poll listed it", Then::closed_before_a_poll},
                        Case{"closed so, and its deals unreadable", Then::closed_before_a_poll_deals_unread},
                        Case{"never listed", Then::never_listed}, Case{"left open", Then::left_open}}) {
    SCOPED_TRACE(c.name);
    terminal->set_positions(Json::array());
    ASSERT_TRUE(settle_until([&] { return window->positions_monitor()->live_trades_positions()->empty(); }));
    messages.clear();
    const auto deals = [&] { return terminal->history_deals_get(0, 4'000'000'000LL, ""); };
    const std::size_t deals_before = deals().size();
    // A terminal that never lists the position: its pollers' lists held from
    // just before it takes the order until the position is gone.
    const bool closed_unlisted =
        c.then == Then::closed_before_a_poll || c.then == Then::closed_before_a_poll_deals_unread;
    const bool unlisted = c.then == Then::never_listed || closed_unlisted;
    if (unlisted) terminal->hold("order_send");
    auto* lot = panel->findChild<QDoubleSpinBox*>(QStringLiteral("tradeLotInput"));
    ASSERT_TRUE(lot);
    lot->setValue(0.01);
    QPushButton* buy = panel->findChild<ChartPanelTradePanel*>()->buy_button();
    ASSERT_TRUE(buy->isEnabled());
    QTest::mouseClick(buy, Qt::LeftButton);
    ASSERT_TRUE(settle_until([&] {
      return told("BUY 0.01 EURUSD sent to Darid-Izor. Waiting for MT5 confirmation...");
    })) << shown();
    if (unlisted) {
      ASSERT_TRUE(settle_until([&] { return terminal->waiting("order_send") > 0; })) << shown();
      terminal->hold("positions_get");
      terminal->release("order_send");
    }
    ASSERT_TRUE(settle_until([&] { return deals().size() == deals_before + 1; })) << shown();
    // The Buy's entry deal names its position.
    const long long ticket = deals().back().value("position_id", 0LL);
    ASSERT_GT(ticket, 0);
    if (c.then == Then::never_listed) terminal->set_positions(Json::array());
    if (!unlisted) ASSERT_TRUE(settle_until([&] { return listed(ticket); })) << shown();
    if (c.then == Then::closed_at_the_terminal || closed_unlisted) {
      const Json closed = terminal->order_send(Json{{"action", 1},
                                                    {"position", ticket},
                                                    {"symbol", "EURUSD"},
                                                    {"volume", 0.01},
                                                    {"type", 1},
                                                    {"price", 1.2}});
      ASSERT_EQ(closed.value("retcode", 0LL), 10009) << closed.dump();
    }
    if (unlisted) terminal->release("positions_get");
    if (c.then == Then::closed_by_its_x) {
      emit panel->view()->chart_bridge()->trade_line_action_requested(ticket, QStringLiteral("EURUSD"),
                                                                      QStringLiteral("close"));
      ASSERT_TRUE(settle_until([&] {
        return told("Position closed (ticket=" + std::to_string(ticket) + ").");
      })) << shown();
    }
    if (c.then == Then::closed_by_its_x || c.then == Then::closed_at_the_terminal)
      ASSERT_TRUE(settle_until([&] { return !listed(ticket); })) << shown();
    if (c.then == Then::closed_before_a_poll_deals_unread)
      terminal->fail_next("history_deals_get", -1, "history unavailable");
    run_for(LOCAL_META_ORDER_POSITION_GRACE_MS + 5000, 250);
    // Without the deals to tell, the warning stands.
    if (c.then == Then::never_listed || c.then == Then::closed_before_a_poll_deals_unread) {
      EXPECT_TRUE(told("BUY 0.01 EURUSD" + none_listed + std::to_string(ticket) + ").")) << shown();
    } else {
      EXPECT_FALSE(told_none_listed()) << shown();
    }
  }
}

// ---- Magic limits that fill, and one that goes

// The charts of the session at a chart's size, their EURUSD axis from 1.19
// to 1.23, for the user's drags.
class DaridIzorLimitsTest : public DaridIzorOrdersTest {
 protected:
  void SetUp() override {
    DaridIzorOrdersTest::SetUp();
    second = MainWindowTestAccess::add_panel(*window);
    const int slot = static_cast<int>(window->chart_panels().size()) - 1;
    ASSERT_TRUE(window->chart_lifecycle().wire_panel_view_signals(second, slot));
    second->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    const qint64 last = clock.wall_ms() / 60000 * 60;
    Json bars = Json::array();
    for (int i = 0; i < 60; ++i)
      bars.push_back(Json{{"time", last - 60 * (59 - i)},
                          {"open", 1.2},
                          {"high", i % 2 ? 1.23 : 1.2005},
                          {"low", i % 2 ? 1.19 : 1.1995},
                          {"close", 1.2}});
    for (ChartPanel* chart : {panel, second}) {
      ASSERT_TRUE(chart->set_bars(bars_from_json(bars)));
      chart->resize(900, 600);
      chart->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));
    }
  }
  // The user's Magic drag on the chart; the placed order's ticket.
  long long place_limit(ChartPanel& chart, double entry, double stop, const char* side) {
    messages.clear();
    EXPECT_NO_FATAL_FAILURE(test::drag_magic(chart, "limit", entry, stop));
    const std::string placed = std::string("Magic ") + side + " LIMIT placed: ";
    EXPECT_TRUE(settle_until([&] { return told_starting(placed); }, 10)) << shown();
    for (const std::string& m : messages)
      if (m.rfind(placed, 0) == 0) {
        if (const std::size_t at = m.find("ticket="); at != std::string::npos) {
          placed_text = m;
          return std::stoll(m.substr(at + 7));
        }
      }
    return 0;
  }
  // The crosshair over the chart, as the user's pointer leaves it there.
  static void hover(ChartPanel& chart) {
    QWidget* viewport = chart.view()->scene().plot()->viewport();
    QMouseEvent move(QEvent::MouseMove, QPointF(viewport->rect().center()),
                     QPointF(viewport->mapToGlobal(viewport->rect().center())), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
  }
  bool listed(long long ticket) const {
    for (const Json& row : *window->positions_monitor()->live_trades_positions())
      if (position_row_ticket(row) == ticket) return true;
    return false;
  }
  bool order_listed(long long ticket) const {
    for (const Json& row : *window->positions_monitor()->live_pending_orders())
      if (row.value("ticket", 0LL) == ticket) return true;
    return false;
  }
  // The automatic risk-reward drawings of the ticket on the chart.
  static int drawings_of(const ChartPanel& chart, long long ticket) {
    int count = 0;
    const Json& shapes = chart.view()->drawing_editor().drawings_payload().value("shapes", Json::array());
    for (const Json& shape : shapes)
      if (MoneyManagement::_is_auto_rr_shape(shape) &&
          to_int(shape.value("style", Json::object()).value("ticket", Json())).value_or(0) == ticket)
        ++count;
    return count;
  }
  Json stored_state(long long ticket) const {
    const Json states =
        mm_position_store_entries_from_text(store->get_state(STATE_KEY_MM_POSITION_MANAGEMENT, "{}"));
    const std::string uid = std::string(MONITOR_KEY) + ":" + std::to_string(ticket);
    return states.contains(uid) ? states[uid] : Json::object();
  }
  std::vector<std::string> risk_texts(long long ticket) const {
    QAbstractItemModel* table = window->positions_monitor()->live_trades()->table()->model();
    std::vector<std::string> out;
    for (int r = 0; r < table->rowCount(); ++r) {
      if (table->index(r, 0).data().toString() != QString::number(ticket)) continue;
      for (const QString title : {"Price Risk", "Spread Risk", "Total", "Calc"})
        for (int c = 0; c < table->columnCount(); ++c)
          if (table->headerData(c, Qt::Horizontal).toString().startsWith(title))
            out.push_back(table->index(r, c).data().toString().toStdString());
    }
    return out;
  }
  void quote(double bid) {
    terminal->set_tick("EURUSD", Json{{"bid", bid}, {"ask", bid + 0.0002}, {"last", bid}});
  }

  ChartPanel* second = nullptr;
  std::string placed_text;
};

// A Magic buy limit dragged on the second of two EURUSD charts, which share
// no drawings, fills while the user's pointer is on the first: its position
// shows the order's sizing in the four risk columns, its stored state keeps
// that sizing with the order's chart, and its automatic risk-reward drawing
// is on that chart only.
TEST_F(DaridIzorLimitsTest, AFilledMagicLimitCarriesItsSizingOnTheChartItCameFrom) {
  for (ChartPanel* chart : {panel, second}) {
    QToolButton* sync = nullptr;
    for (QToolButton* button : chart->findChildren<QToolButton*>())
      if (button->toolTip() == QStringLiteral("Sync Tools")) sync = button;
    ASSERT_TRUE(sync && sync->isChecked());
    QTest::mouseClick(sync, Qt::LeftButton);
    ASSERT_FALSE(chart->sync_tools_enabled());
  }
  ASSERT_NO_FATAL_FAILURE(connect_and_consent());
  window->positions_monitor()->open_dock(BottomDock::LiveTrades);
  const long long ticket = place_limit(*second, 1.199, 1.197, "BUY");
  ASSERT_GT(ticket, 0) << shown();
  // "... | risk 48.00/100.00 | ticket=N": the risk the order was sized for.
  const std::size_t risk_at = placed_text.find("| risk ");
  ASSERT_NE(risk_at, std::string::npos) << placed_text;
  const std::string sized = placed_text.substr(risk_at + 7, placed_text.find('/', risk_at) - risk_at - 7);
  ASSERT_TRUE(settle_until([&] { return order_listed(ticket); }));
  run_for(3000, 100);  // the order's lines drawn and settled
  hover(*panel);
  quote(1.1985);
  ASSERT_TRUE(settle_until([&] { return listed(ticket); })) << shown();

  EXPECT_TRUE(settle_until([&] {
    const std::vector<std::string> texts = risk_texts(ticket);
    return texts.size() == 4 && texts[2] == sized &&
           std::none_of(texts.begin(), texts.end(), [](const std::string& t) { return t == "-"; });
  })) << ::testing::PrintToString(risk_texts(ticket))
      << " for " << sized;
  EXPECT_TRUE(settle_until([&] { return drawings_of(*second, ticket) == 1; }));
  EXPECT_EQ(drawings_of(*panel, ticket), 0);
  const Json state = stored_state(ticket);
  const Json sizing = state.value("money_management", Json::object());
  EXPECT_EQ(format_fixed(sizing.value("risk_actual", 0.0), 2), sized) << state.dump();
  EXPECT_EQ(sizing.value("chart_id", 0), second->chart_id()) << state.dump();
  EXPECT_EQ(state.value("chart_id", 0), second->chart_id()) << state.dump();
}

// A Magic sell limit that the terminal stops listing is told, even when an
// earlier limit at the same price, volume and stop filled into a position
// that is still open: that position came from the other order.
TEST_F(DaridIzorLimitsTest, AnOrderNoLongerListedBesideAPositionAtItsPriceIsTold) {
  ASSERT_NO_FATAL_FAILURE(connect_and_consent());
  const long long filled = place_limit(*panel, 1.21, 1.22, "SELL");
  ASSERT_GT(filled, 0) << shown();
  ASSERT_TRUE(settle_until([&] { return order_listed(filled); }));
  quote(1.2101);
  ASSERT_TRUE(settle_until([&] { return listed(filled); })) << shown();
  quote(1.2);

  const long long gone = place_limit(*panel, 1.21, 1.22, "SELL");
  ASSERT_GT(gone, filled) << shown();
  ASSERT_TRUE(settle_until([&] { return order_listed(gone); }));
  messages.clear();
  terminal->set_orders(Json::array());
  EXPECT_TRUE(settle_until(
      [&] {
        return told(
            "Pending order SELL LIMIT EURUSD is no longer listed by MetaTrader and opened no position "
            "(ticket=" +
            std::to_string(gone) + ").");
      },
      10))
      << shown();
  EXPECT_TRUE(listed(filled));
}

// Two Magic sell limits the terminal stops listing at once are both in the
// toast the user sees: a toast shows only the newest message, so one told
// after the other would hide it.
TEST_F(DaridIzorLimitsTest, OrdersNoLongerListedTogetherAreAllInTheToastShown) {
  ASSERT_NO_FATAL_FAILURE(connect_and_consent());
  const long long first = place_limit(*panel, 1.21, 1.22, "SELL");
  const long long second_order = place_limit(*panel, 1.215, 1.225, "SELL");
  ASSERT_GT(first, 0) << shown();
  ASSERT_GT(second_order, first) << shown();
  ASSERT_TRUE(settle_until([&] { return order_listed(first) && order_listed(second_order); }));
  terminal->set_orders(Json::array());

  const auto gone = [](long long ticket) {
    return "Pending order SELL LIMIT EURUSD is no longer listed by MetaTrader and opened no position "
           "(ticket=" +
           std::to_string(ticket) + ").";
  };
  const auto toast = [&] {
    for (ChartPanel* chart : window->chart_panels())
      for (QLabel* label : chart->findChildren<QLabel*>(QStringLiteral("chartStatusToastLabel")))
        if (label->isVisible() && label->text().contains(QStringLiteral("no longer listed")))
          return label->text().toStdString();
    return std::string();
  };
  EXPECT_TRUE(settle_until(
      [&] {
        const std::string shown_now = toast();
        return shown_now.find(gone(first)) != std::string::npos &&
               shown_now.find(gone(second_order)) != std::string::npos;
      },
      10))
      << toast() << shown();
}

}  // namespace darid_izor_session_test
}  // namespace vantrel
