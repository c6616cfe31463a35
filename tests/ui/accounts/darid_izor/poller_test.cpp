// The Darid-Izor positions poller of the real window against the simulated
// terminal: the account saved in the real store, two offscreen chart panels
// with the trade-rays manager drawing into them, the Live Trades dock open,
// and the throttle's clock and timers on a manual scheduler.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/auto_rr_snapshots.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "domain/bar_json.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/pollers.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/darid_izor_connection.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {
namespace darid_izor_poller_test {

constexpr int WAIT_MS = 10000;
constexpr long long ACCOUNT = 5;
constexpr const char* KEY = "trade-account:darid-izor:local:5";

// An open position as the terminal lists it.
Json position(long long ticket, const std::string& symbol, double profit, double sl = 1.08, int type = 0) {
  return Json{{"ticket", ticket},       {"identifier", ticket}, {"symbol", symbol},  {"type", type},
              {"volume", 0.1},          {"price_open", 1.085},  {"price_current", 1.086},
              {"sl", sl},               {"tp", 1.095},          {"profit", profit},  {"swap", 0.0},
              {"time", 1'700'000'000},  {"time_msc", 1'700'000'000'000LL},           {"magic", 0},
              {"comment", ""}};
}

class LocalMetaPollerTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store);
    if (!local_meta_activity_accepting()) { ASSERT_GT(resume_local_meta_activity(), 0); }
    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    eurusd = panel("EURUSD");
    gbpusd = panel("GBPUSD");
    test::connect_darid_izor_account(*window, *store, *sim, ACCOUNT);
    ASSERT_TRUE(monitor());
    window->resize(1400, 900);
    window->show();
    monitor()->open_dock(BottomDock::LiveTrades);
    ASSERT_TRUE(live().table());
  }
  void TearDown() override {
    window.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sim.reset();
    test::TempStoreTest::TearDown();
  }

  ChartPanel* panel(const std::string& symbol) {
    ChartPanel* p = MainWindowTestAccess::add_panel(*window);
    p->set_selection(QString::fromStdString(symbol), QStringLiteral("M1"));
    EXPECT_TRUE(p->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", 1.085}}}))));
    return p;
  }
  PositionsMonitor* monitor() { return window->positions_monitor(); }
  DaridIzorPoller& poller() { return *monitor()->local_meta_poller(); }
  LiveTradesDock& live() { return *monitor()->live_trades(); }
  TradeRays& rays() { return window->trade_rays(); }
  void start() { ASSERT_TRUE(monitor()->start_local_meta_pollers(ACCOUNT).ok); }
  void terminal_lists(const Json& rows) { sim->terminal->set_positions(rows); }

  Json shown() { return *monitor()->live_trades_positions(); }
  std::optional<Json> shown_row(long long ticket) {
    for (const Json& row : shown())
      if (row.value("ticket", 0LL) == ticket) return row;
    return std::nullopt;
  }
  std::vector<long long> shown_tickets() {
    std::vector<long long> out;
    for (const Json& row : shown()) out.push_back(row.value("ticket", 0LL));
    std::sort(out.begin(), out.end());
    return out;
  }
  bool wait_shown(const std::vector<long long>& tickets) {
    return QTest::qWaitFor([&] { return shown_tickets() == tickets; }, WAIT_MS);
  }
  bool drawn(ChartPanel* p, long long ticket, const std::string& role = "entry") {
    const auto* lines = dynamic_cast<const charting::ChartTradeLines*>(&p->view()->trade_overlays());
    const std::string id = "trade-" + trade_rays::uid_slug(trade_rays::make_uid(KEY, ticket)) + "-" + role;
    return lines && lines->trade_position_lines().count(id) > 0;
  }
  // Timers due on the manual scheduler run while waiting.
  bool wait_drawn(ChartPanel* p, long long ticket, bool shown_now = true) {
    return QTest::qWaitFor([&] {
      scheduler.advance(0);
      return drawn(p, ticket) == shown_now;
    }, WAIT_MS);
  }
  std::optional<double> cached_sl(ChartPanel* p, long long ticket) {
    const std::optional<Json> levels = rays().cached_position_levels(p->chart_id(), ticket, KEY);
    if (!levels || !levels->value("sl", Json()).is_number()) return std::nullopt;
    return levels->at("sl").get<double>();
  }
  // How many of the ticket's lines the chart shows.
  int line_count(ChartPanel* p, long long ticket) {
    const auto* lines = dynamic_cast<const charting::ChartTradeLines*>(&p->view()->trade_overlays());
    const std::string prefix = "trade-" + trade_rays::uid_slug(trade_rays::make_uid(KEY, ticket)) + "-";
    int n = 0;
    if (lines)
      for (const auto& [id, line] : lines->trade_position_lines()) n += id.rfind(prefix, 0) == 0;
    return n;
  }
  // The ids of the ticket's automatic risk-reward drawings on the chart.
  std::vector<std::string> drawings(ChartPanel* p, long long ticket) {
    std::vector<std::string> ids;
    for (const Json& shape : p->view()->drawing_editor().drawings_payload().value("shapes", Json::array()))
      if (MoneyManagement::_is_auto_rr_shape(shape) &&
          shape.value("style", Json::object()).value("ticket", 0LL) == ticket)
        ids.push_back(shape.value("id", std::string()));
    return ids;
  }
  QString status() { return live().status_label() ? live().status_label()->text() : QString(); }
  int column(const QString& title) {
    QAbstractItemModel* table = live().table()->model();
    for (int c = 0; c < table->columnCount(); ++c)
      if (table->headerData(c, Qt::Horizontal).toString() == title) return c;
    return -1;
  }
  QString cell(int row, const QString& title) {
    return live().table()->model()->index(row, column(title)).data().toString();
  }
  void advance(qint64 ms) { scheduler.advance(ms); }
  // Two polls of the terminal go by, so an unchanged read has surely been applied.
  void two_reads() {
    const auto reads = [&] {
      int n = 0;
      for (const Mt5Call& call : sim->terminal->call_log()) n += call.operation == "positions_get";
      return n;
    };
    const int before = reads();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads() >= before + 2; }, WAIT_MS));
    QTest::qWait(20);
  }

  ManualClock clock{1'700'000'000'000};
  test::ManualScheduler scheduler{clock};
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
  std::unique_ptr<MainWindow> window;
  ChartPanel* eurusd = nullptr;
  ChartPanel* gbpusd = nullptr;
};

TEST_F(LocalMetaPollerTest, OpenedPositionsReachLiveTradesAndTheirChartsAndARestartRebuilds) {
  terminal_lists(Json::array({position(1001, "EURUSD", 5.0), position(1002, "GBPUSD", -2.0)}));
  start();
  ASSERT_TRUE(wait_shown({1001, 1002}));
  EXPECT_EQ(monitor()->live_trades_snapshot_account_key().value_or(""), KEY);
  EXPECT_EQ(window->local_meta_trade_lines().local_meta_pl_account_key(), KEY);
  EXPECT_EQ(window->trade_accounts()._mt_server_status(), "connected");
  ASSERT_TRUE(wait_drawn(eurusd, 1001));
  ASSERT_TRUE(wait_drawn(gbpusd, 1002));
  EXPECT_FALSE(drawn(eurusd, 1002));
  EXPECT_EQ(live().table()->model()->rowCount(), 2);
  EXPECT_EQ(status(), "Monitoring 2 open position(s).");
  // For a person to look at: VANTREL_TEST_SCREENSHOT names the picture of the window.
  if (const QString shot = qEnvironmentVariable("VANTREL_TEST_SCREENSHOT"); !shot.isEmpty()) {
    QTest::qWait(300);
    EXPECT_TRUE(window->grab().save(shot));
  }
  EXPECT_FALSE(monitor()->live_trades_account_info().empty());
  const Json* trace = monitor()->level_traces()->find_trace(KEY, 1001);
  EXPECT_TRUE(trace && trace->is_object()) << "opened positions are traced";

  // A restart forgets the baseline; its first snapshot is an account change
  // that rebuilds the table even though the positions are the same.
  LocalMetaPositionsPollerThread* first = poller().positions_poller();
  monitor()->stop_local_meta_pollers();
  EXPECT_EQ(poller().positions_poller(), nullptr);
  EXPECT_TRUE(window->local_meta_trade_lines().local_meta_pl_list().empty());
  live().model()->set_rows({});
  start();
  EXPECT_NE(poller().positions_poller(), first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return live().table()->model()->rowCount() == 2; }, WAIT_MS));
  EXPECT_EQ(poller().pollers_created(), 2);
  // Asked again for the same account: the running poller stays.
  start();
  EXPECT_EQ(poller().pollers_created(), 2);
}

TEST_F(LocalMetaPollerTest, ReportsOfAnotherAccountOrAfterASwitchToDataOnlyChangeNothing) {
  terminal_lists(Json::array({position(1001, "EURUSD", 5.0)}));
  start();
  ASSERT_TRUE(wait_shown({1001}));
  const Json other{{"account_id", 9},
                   {"positions", Json::array({position(2001, "EURUSD", 1.0)})},
                   {"account_info", Json{{"balance", 1}}},
                   {"signature", Json::array({"other"})}};
  poller()._on_local_meta_positions_snapshot(other);
  EXPECT_EQ(shown_tickets(), (std::vector<long long>{1001}));
  EXPECT_NE(monitor()->live_trades_account_info().value("balance", Json()), Json(1));

  window->trade_accounts()._select_trade_account_vantrel();
  EXPECT_EQ(poller().positions_poller(), nullptr);
  Json late = other;
  late["account_id"] = ACCOUNT;
  poller()._on_local_meta_positions_snapshot(late);
  poller()._on_local_meta_positions_poll_failed(Json{{"account_id", ACCOUNT}, {"error", "late"}});
  poller()._apply_local_meta_positions_snapshot(ACCOUNT, Json::array({position(2001, "EURUSD", 1.0)}));
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(monitor()->live_trades_last_error(), "");
  EXPECT_FALSE(rays().cached_position_levels(eurusd->chart_id(), 2001, KEY));
}

TEST_F(LocalMetaPollerTest, AClosedPositionLosesLinesAndStateAndRefreshesTheHistoryLater) {
  terminal_lists(Json::array({position(1001, "EURUSD", 5.0), position(1003, "EURUSD", 1.0)}));
  start();
  ASSERT_TRUE(wait_shown({1001, 1003}));
  ASSERT_TRUE(wait_drawn(eurusd, 1001));
  const std::string uid = std::string(KEY) + ":1001";
  window->money_management().set_position_state(uid, Json{{"uid", uid}, {"ticket", 1001}, {"account_key", KEY}});
  const auto history_reads = [&] {
    int n = 0;
    for (const Mt5Call& call : sim->terminal->call_log()) n += call.operation == "history_deals_get";
    return n;
  };
  const int reads_before = history_reads();

  terminal_lists(Json::array({position(1003, "EURUSD", 1.0)}));
  ASSERT_TRUE(wait_shown({1003}));
  ASSERT_TRUE(wait_drawn(eurusd, 1001, false));
  EXPECT_FALSE(rays().cached_position_levels(eurusd->chart_id(), 1001, KEY));
  EXPECT_TRUE(drawn(eurusd, 1003));
  EXPECT_FALSE(window->money_management().has_position_state(uid));
  const Json* trace = monitor()->level_traces()->find_trace(KEY, 1001);
  ASSERT_TRUE(trace);
  EXPECT_TRUE(trace->contains("closed_seen_ms"));
  EXPECT_EQ(live().table()->model()->rowCount(), 1);

  // "position.closed" asks for the history 800 ms later, not before.
  advance(700);
  QTest::qWait(50);
  EXPECT_EQ(history_reads(), reads_before);
  advance(150);
  EXPECT_TRUE(QTest::qWaitFor([&] { return history_reads() > reads_before; }, WAIT_MS));

  // A position the program just closed stays out while the terminal still lists it.
  monitor()->_mark_recently_closed_position_hold(1004);
  terminal_lists(Json::array({position(1003, "EURUSD", 1.0), position(1004, "EURUSD", 3.0)}));
  two_reads();
  EXPECT_EQ(shown_tickets(), (std::vector<long long>{1003}));

  // Every position gone in one pass leaves an empty table.
  terminal_lists(Json::array());
  ASSERT_TRUE(wait_shown({}));
  ASSERT_TRUE(wait_drawn(eurusd, 1003, false));
  EXPECT_EQ(live().table()->model()->rowCount(), 0);
}

TEST_F(LocalMetaPollerTest, ProfitChangesAreThrottledWithATrailingPassAndAMovedStopMovesItsLine) {
  terminal_lists(Json::array({position(1001, "EURUSD", 5.0)}));
  start();
  ASSERT_TRUE(wait_shown({1001}));
  ASSERT_TRUE(wait_drawn(eurusd, 1001));
  ASSERT_EQ(live().table()->model()->rowCount(), 1);
  const auto shown_profit = [&] { return shown_row(1001).value_or(Json::object()).value("profit", 0.0); };

  terminal_lists(Json::array({position(1001, "EURUSD", 7.25)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown_profit() == 7.25; }, WAIT_MS));
  EXPECT_TRUE(cell(0, "P/L").contains("7.25")) << cell(0, "P/L").toStdString();

  // 100 ms later: stored at once, painted by the trailing pass.
  advance(100);
  terminal_lists(Json::array({position(1001, "EURUSD", 9.5)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown_profit() == 9.5; }, WAIT_MS));
  EXPECT_TRUE(cell(0, "P/L").contains("7.25")) << cell(0, "P/L").toStdString();
  EXPECT_TRUE(poller().trailing_pass_pending());
  advance(160);
  EXPECT_FALSE(poller().trailing_pass_pending());
  EXPECT_TRUE(cell(0, "P/L").contains("9.5")) << cell(0, "P/L").toStdString();

  // A stop loss moved in the terminal moves the line's level.
  advance(300);
  ASSERT_EQ(cached_sl(eurusd, 1001), std::optional<double>(1.08));
  terminal_lists(Json::array({position(1001, "EURUSD", 9.5, 1.082)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cached_sl(eurusd, 1001) == std::optional<double>(1.082); }, WAIT_MS));
  EXPECT_TRUE(QTest::qWaitFor([&] { return cell(0, "SL").contains("1.082"); }, WAIT_MS)) << cell(0, "SL").toStdString();
}

// Reports from the test alone: the poller thread waits inside its read
// while the terminal lists what was applied last, so it reports nothing.
class LocalMetaReportsTest : public LocalMetaPollerTest {
 protected:
  // Without the monitor the activation started, whose ticks would poll and
  // publish beside the test's reports.
  void SetUp() override {
    LocalMetaPollerTest::SetUp();
    if (!HasFatalFailure()) monitor()->stop_live_trades_polling();
  }
  void TearDown() override {
    sim->terminal->release("positions_get");
    LocalMetaPollerTest::TearDown();
  }
  void start_held(const Json& rows) {
    terminal_lists(rows);
    start();
    ASSERT_TRUE(wait_shown(tickets_of(rows)));
    sim->terminal->hold("positions_get");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->terminal->waiting("positions_get") > 0; }, WAIT_MS));
    settle();
  }
  static std::vector<long long> tickets_of(const Json& rows) {
    std::vector<long long> out;
    for (const Json& row : rows) out.push_back(row.value("ticket", 0LL));
    std::sort(out.begin(), out.end());
    return out;
  }
  void report(const Json& rows) {
    poller()._on_local_meta_positions_snapshot(
        Json{{"account_id", ACCOUNT},
             {"positions", rows},
             {"account_info", Json{{"login", 111}, {"balance", 1000.0}}},
             {"signature", Json::array({"test", ++reports})}});
    settle();
  }
  // The timers and events a report leaves, up to the badges' flush.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      advance(600);
      QTest::qWait(20);
    }
  }
  // The entry badges' flush runs on its own timer: until each position's
  // badge shows what its P/L cell does.
  bool badges_follow_cells() {
    QAbstractItemModel* table = live().table()->model();
    for (int r = 0; r < table->rowCount(); ++r) {
      const QVariant first = table->index(r, 0).data();
      const QVariant pl = table->index(r, column("P/L")).data();
      if (!first.isValid() || !pl.isValid()) return false;
      const long long ticket = first.toString().toLongLong();
      ChartPanel* p = ticket == 1002 ? gbpusd : eurusd;
      const auto* lines = dynamic_cast<const charting::ChartTradeLines*>(&p->view()->trade_overlays());
      const std::string id = "trade-" + trade_rays::uid_slug(trade_rays::make_uid(KEY, ticket)) + "-entry";
      const Json* shape = lines ? lines->managed_trade_shape_by_id(id) : nullptr;
      if (!shape || shape->value("style", Json::object()).value("profitBadgeText", std::string()) !=
                        "P/L " + pl.toString().toStdString())
        return false;
    }
    return true;
  }
  // What a reader of the window sees of the positions, times aside.
  Json observed(const std::vector<long long>& tickets) {
    Json out;
    out["shown"] = shown();
    out["baseline"] = window->local_meta_trade_lines().local_meta_pl_list();
    Json cells = Json::array();
    QTableView* view = live().table();
    QAbstractItemModel* table = view->model();
    for (int r = 0; r < table->rowCount(); ++r)
      for (int c = 0; c < table->columnCount(); ++c) {
        const QModelIndex item = table->index(r, c);
        const auto* label = qobject_cast<const QLabel*>(view->indexWidget(item));
        cells.push_back(Json::array({item.data().toString().toStdString(),
                                     item.data(Qt::ToolTipRole).toString().toStdString(),
                                     label ? label->text().toStdString() : ""}));
      }
    out["cells"] = cells;
    out["status"] = status().toStdString();
    for (const long long ticket : tickets) {
      const std::string t = std::to_string(ticket);
      const std::string uid = std::string(KEY) + ":" + t;
      out["mm"][t] = window->money_management().position_state(uid);
      const Json* trace = monitor()->level_traces()->find_trace(KEY, ticket);
      out["trace"][t] = trace ? *trace : Json();
      for (ChartPanel* p : {eurusd, gbpusd}) {
        const auto* lines = dynamic_cast<const charting::ChartTradeLines*>(&p->view()->trade_overlays());
        for (const char* role : {"entry", "sl", "tp"}) {
          const std::string id =
              "trade-" + trade_rays::uid_slug(trade_rays::make_uid(KEY, ticket)) + "-" + role;
          const Json* shape = lines ? lines->managed_trade_shape_by_id(id) : nullptr;
          out["shapes"][std::to_string(p->chart_id()) + ":" + id] = shape ? *shape : Json();
        }
        out["drawings"][std::to_string(p->chart_id()) + ":" + t] = drawings(p, ticket);
      }
    }
    return out;
  }
  struct Step {
    Json rows;
    qint64 gap_ms;
    bool settled;
  };
  // The reports from the same rebuilt start at the same time, through the
  // shortcut or the general path: what a reader sees after each. What is on
  // the charts is compared once the timers a step leaves ran, except before
  // a throttled step.
  std::vector<Json> run_steps(bool shortcut, const Json& first, const std::vector<Step>& steps,
                              const std::vector<long long>& tickets) {
    poller().set_variable_only_shortcut(shortcut);
    // As after a restart: the baseline and the throttle's time are gone and
    // the first report rebuilds. The held thread stays until the release.
    poller()._stop_local_meta_positions_poller();
    if (!t0_) t0_ = clock.wall_ms() + 10'000;
    clock.set_wall_ms(*t0_);
    report(first);
    std::vector<Json> seen;
    for (const Step& step : steps) {
      clock.advance_ms(step.gap_ms);
      poller()._on_local_meta_positions_snapshot(
          Json{{"account_id", ACCOUNT},
               {"positions", step.rows},
               {"account_info", Json{{"login", 111}, {"balance", 1000.0}}},
               {"signature", Json::array({"test", ++reports})}});
      const bool trailing = poller().trailing_pass_pending();
      if (step.settled) {
        settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return badges_follow_cells(); }, WAIT_MS));
      }
      Json now = observed(tickets);
      if (!step.settled) now.erase("shapes");
      now["trailing"] = trailing;
      // As written: equal numbers of another type compare equal.
      now["baseline_text"] = window->local_meta_trade_lines().local_meta_pl_list().dump();
      seen.push_back(std::move(now));
    }
    return seen;
  }
  static void expect_same(const std::vector<Json>& general, const std::vector<Json>& shortcut) {
    ASSERT_EQ(general.size(), shortcut.size());
    for (std::size_t i = 0; i < general.size(); ++i)
      for (const auto& [part, value] : general[i].items())
        EXPECT_EQ(value, shortcut[i][part]) << "step " << i << ", " << part;
  }
  std::optional<qint64> t0_;
  int reports = 0;
};

// The shortcut of a report that moved only profits and prices leaves what
// the general path leaves: the same reports go through both, each from the
// same rebuilt start at the same time.
TEST_F(LocalMetaReportsTest, AProfitsOnlyReportLeavesWhatTheGeneralPathLeaves) {
  const auto rows = [](double a, double b, double price) {
    Json out = Json::array(
        {position(1001, "EURUSD", a), position(1003, "EURUSD", b, 1.081), position(1002, "GBPUSD", -2.0)});
    for (Json& row : out) row["price_current"] = price;
    return out;
  };
  const Json first = rows(5.0, 1.0, 1.086);
  start_held(first);
  // Changes 300 ms apart, one repeating the rows, then one inside the
  // interval that the trailing pass paints.
  // The same profits written as integers: equal numbers of another type.
  const auto integral = [](Json out) {
    for (Json& row : out) row["profit"] = static_cast<long long>(row["profit"].get<double>());
    return out;
  };
  const std::vector<Step> steps{{rows(6.0, 1.5, 1.0862), 300, true},
                                {rows(-1.25, 1.5, 1.0855), 300, true},
                                {rows(-1.25, 1.5, 1.0855), 300, true},
                                {rows(2.0, 1.0, 1.0855), 300, true},
                                {integral(rows(2.0, 1.0, 1.0855)), 300, true},
                                {rows(-1.5, 1.5, 1.0854), 300, false},
                                {rows(2.0, 0.0, 1.0858), 100, true}};
  const std::vector<long long> tickets{1001, 1002, 1003};
  const auto run = [&](bool shortcut) { return run_steps(shortcut, first, steps, tickets); };
  const std::vector<Json> general = run(false);
  EXPECT_EQ(poller().variable_only_shortcuts(), 0);
  const std::vector<Json> shortcut = run(true);
  EXPECT_EQ(poller().variable_only_shortcuts(), static_cast<int>(steps.size()));
  expect_same(general, shortcut);
  // The last step waited for the trailing pass, which painted it.
  EXPECT_TRUE(shortcut.back()["trailing"].get<bool>());
  EXPECT_EQ(shortcut.back()["cells"][8][0], "+2.00");
  EXPECT_FALSE(poller().trailing_pass_pending());
}

// Rows of the shapes the shortcut's walk must read as normalising and the
// diff do: a null profit that normalising takes from `pl`, a row holding a
// sizing field of its own, a profit moving by less than the diff's
// rounding, a price written once as an integer.
TEST_F(LocalMetaReportsTest, ProfitsOnlyReportsOfUnusualRowsLeaveWhatTheGeneralPathLeaves) {
  const auto rows = [](double price, double profit, double tiny) {
    Json from_pl = position(1001, "EURUSD", 0.0);
    from_pl["profit"] = nullptr;
    from_pl["pl"] = 4.0;
    from_pl["price_current"] = price;
    Json sized = position(1003, "EURUSD", profit, 1.081);
    sized["risk_actual"] = 12.5;
    sized["price_current"] = price;
    Json rounded = position(1002, "GBPUSD", -2.0 + tiny);
    return Json::array({from_pl, sized, rounded});
  };
  const Json first = rows(1.086, 1.0, 0.0);
  start_held(first);
  Json integral = rows(1.0862, 2.0, 0.0);
  integral[1]["price_current"] = 1;
  const std::vector<Step> steps{{rows(1.0862, 1.5, 0.0), 300, true},
                                {rows(1.0862, 1.5, 1e-10), 300, true},
                                {rows(1.0855, 2.0, 2e-10), 300, true},
                                {integral, 300, true},
                                {rows(1.0858, -0.5, 2e-10), 300, true},
                                // Nothing the diff sees moved: no pass, so none throttles the next.
                                {rows(1.0858, -0.5, 3e-10), 300, false},
                                {rows(1.0859, -0.5, 3e-10), 100, false}};
  const std::vector<long long> tickets{1001, 1002, 1003};
  const std::vector<Json> general = run_steps(false, first, steps, tickets);
  EXPECT_EQ(poller().variable_only_shortcuts(), 0);
  const std::vector<Json> shortcut = run_steps(true, first, steps, tickets);
  EXPECT_EQ(poller().variable_only_shortcuts(), static_cast<int>(steps.size()));
  expect_same(general, shortcut);
  EXPECT_EQ(shortcut.back()["baseline"][0]["profit"], 4.0);
  EXPECT_FALSE(shortcut.back()["trailing"].get<bool>());
}

// Money-management settings changed between reports are taken up by the
// next sync, on profits-only reports as on the general path.
TEST_F(LocalMetaReportsTest, SettingsChangedBetweenProfitsOnlyReportsAreTakenUp) {
  const auto settings = [&](int candles) {
    ASSERT_TRUE(store->set_state(
        MONEY_MANAGEMENT_STATE_KEY,
        dump_compact(Json{{"defaults", {{"auto_rr", {{"enabled", true}, {"candles", candles}}}}}})));
  };
  const auto rows = [](double profit) { return Json::array({position(1001, "EURUSD", profit)}); };
  settings(3);
  start_held(rows(1.0));
  const std::string uid = std::string(KEY) + ":1001";
  const qint64 t0 = clock.wall_ms() + 10'000;
  const auto run = [&](bool shortcut) {
    poller().set_variable_only_shortcut(shortcut);
    poller()._stop_local_meta_positions_poller();
    settings(3);
    clock.set_wall_ms(t0);
    report(rows(1.0));
    settings(5);
    std::vector<Json> states;
    for (const double profit : {1.5, 2.0}) {
      clock.advance_ms(300);
      report(rows(profit));
      Json state = window->money_management().position_state(uid);
      state.erase("last_seen_ms");
      states.push_back(std::move(state));
    }
    return states;
  };
  const std::vector<Json> general = run(false);
  const std::vector<Json> shortcut = run(true);
  EXPECT_GT(poller().variable_only_shortcuts(), 0);
  ASSERT_EQ(general.size(), shortcut.size());
  for (std::size_t i = 0; i < general.size(); ++i) EXPECT_EQ(general[i], shortcut[i]) << "report " << i;
  EXPECT_EQ(shortcut.back().value("mm", Json::object()).value("auto_rr_candles", 0), 5);
}

// Reports that keep the tickets and seem to move little, but move what the
// shortcut may not take: each goes the general way and shows its change.
TEST_F(LocalMetaReportsTest, ChangesBeyondProfitsAndPricesTakeTheGeneralPath) {
  const Json base = Json::array({position(1001, "EURUSD", 5.0), position(1003, "EURUSD", 1.0, 1.081)});
  start_held(base);
  report(base);  // the report the shortcut compares with
  Json time_before;
  struct Case {
    const char* name;
    std::function<void(Json& rows)> change;
    std::function<bool()> shows;
  };
  const std::vector<Case> cases{
      {"stop loss moved", [](Json& r) { r[0]["sl"] = 1.0825; },
       [&] { return cached_sl(eurusd, 1001) == std::optional<double>(1.0825); }},
      {"volume changed", [](Json& r) { r[1]["volume"] = 0.3; },
       [&] { return shown_row(1003).value_or(Json::object()).value("volume", 0.0) == 0.3; }},
      {"ticket swapped", [](Json& r) { r[1]["ticket"] = r[1]["identifier"] = 1007; },
       [&] {
         return shown_tickets() == std::vector<long long>{1001, 1007} && drawn(eurusd, 1007) &&
                !drawn(eurusd, 1003);
       }},
      {"profit as text", [](Json& r) { r[0]["profit"] = "12.5"; },
       [&] { return shown_row(1001).value_or(Json::object()).value("profit", Json()) == Json("12.5"); }},
      {"open time moved",
       [](Json& r) {
         r[0]["time"] = 1'700'000'600;
         r[0]["time_msc"] = 1'700'000'600'000LL;
       },
       [&] { return shown_row(1001).value_or(Json::object()).value("time", Json()) != time_before; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    time_before = shown_row(1001).value_or(Json::object()).value("time", Json());
    Json rows = base;
    c.change(rows);
    const int before = poller().variable_only_shortcuts();
    clock.advance_ms(300);
    report(rows);
    EXPECT_EQ(poller().variable_only_shortcuts(), before);
    EXPECT_TRUE(c.shows());
    clock.advance_ms(300);
    report(base);
    ASSERT_EQ(shown_tickets(), (std::vector<long long>{1001, 1003}));
  }
  // A profit alone takes it; rows another writer stored in between, or a close hold, do not.
  Json moved = base;
  const int before = poller().variable_only_shortcuts();
  const auto profit_report = [&](double profit) {
    moved[0]["profit"] = profit;
    clock.advance_ms(300);
    report(moved);
  };
  profit_report(8.0);
  EXPECT_EQ(poller().variable_only_shortcuts(), before + 1);
  monitor()->store_local_meta_positions(shown(), KEY);
  profit_report(8.5);
  EXPECT_EQ(poller().variable_only_shortcuts(), before + 1);
  profit_report(8.75);
  EXPECT_EQ(poller().variable_only_shortcuts(), before + 2);
  EXPECT_EQ(shown_row(1001).value_or(Json::object()).value("profit", 0.0), 8.75);
  monitor()->_mark_recently_closed_position_hold(1003);
  profit_report(9.0);
  EXPECT_EQ(poller().variable_only_shortcuts(), before + 2);
  EXPECT_EQ(shown_tickets(), (std::vector<long long>{1001}));
}

// What the money management's steps read, moved between profits-only
// reports by someone else, is taken up by the next one as on the general
// path: a sizing snapshot cached, one of a closed ticket growing old, a
// position's state rewritten, an orphan drawing appearing on a chart.
TEST_F(LocalMetaReportsTest, WhatTheMoneyManagementStepsReadMovingBetweenProfitsOnlyReportsIsTakenUp) {
  const auto rows = [](double profit) {
    return Json::array({position(1001, "EURUSD", profit), position(1003, "EURUSD", 1.0, 1.081)});
  };
  start_held(rows(1.0));
  const std::string uid = std::string(KEY) + ":1001";
  MoneyManagement& money = window->money_management();
  constexpr qint64 DAY_MS = 86'400'000;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases{
      {"nothing", [] {}},
      {"a sizing snapshot cached",
       [&] {
         money.local_meta_position_mm_snapshots()[uid] =
             Json{{"actual_risk", 12.5}, {"target_risk", 10.0}, {"calculation_ms", 1.5}};
       }},
      {"nothing", [] {}},
      {"a closed ticket's snapshot matched almost a day ago",
       [&] {
         money.local_meta_position_mm_snapshots()[std::string(KEY) + ":1999"] =
             Json{{"actual_risk", 3.0}, {"matched_ms", clock.wall_ms() - DAY_MS + 2'500}};
       }},
      {"nothing", [] {}},  // still young enough
      {"nothing", [] {}},  // too old now
      {"a state rewritten",
       [&] {
         Json state = money.position_state(uid);
         state["auto_rr_created"] = false;
         state["auto_rr_chart_ids"] = Json::array();
         money.set_position_state(uid, state);
       }},
      {"nothing", [] {}},
      {"an orphan drawing",
       [&] {
         Json meta = auto_rr_meta_of(AutoRrIdentity{std::string(KEY) + ":1999", 1999, KEY, "EURUSD"});
         meta["side"] = "buy";
         meta["open_time"] = meta["open_time_raw"] = 1'700'000'000;
         eurusd->view()->auto_rr().create(1.085, 1.08, 3, meta);
         ASSERT_TRUE(QTest::qWaitFor([&] { return drawings(eurusd, 1999).size() == 1; }, WAIT_MS));
       }},
      {"nothing", [] {}},
  };
  const std::vector<long long> tickets{1001, 1003, 1999};
  const qint64 t0 = clock.wall_ms() + 10'000;
  const auto run = [&](bool shortcut) {
    poller().set_variable_only_shortcut(shortcut);
    poller()._stop_local_meta_positions_poller();
    // The states the last run left go, so each run starts from the same ones.
    money.local_meta_position_mm_snapshots().clear();
    for (const long long ticket : tickets) {
      money.erase_position_state(std::string(KEY) + ":" + std::to_string(ticket));
      money._mm_remove_persisted_position_state(std::string(KEY) + ":" + std::to_string(ticket));
    }
    clock.set_wall_ms(t0);
    report(rows(1.0));
    std::vector<Json> seen;
    double profit = 1.0;
    for (const Case& c : cases) {
      c.change();
      profit += 0.25;
      clock.advance_ms(300);
      report(rows(profit));
      EXPECT_TRUE(QTest::qWaitFor([&] { return badges_follow_cells(); }, WAIT_MS));
      Json now = observed(tickets);
      for (const long long ticket : tickets) now["mm"][std::to_string(ticket)].erase("last_seen_ms");
      Json cached = Json::object();
      for (const auto& [id, snapshot] : std::as_const(money).local_meta_position_mm_snapshots())
        cached[id] = snapshot;
      now["cached"] = cached;
      now["case"] = c.name;
      seen.push_back(std::move(now));
    }
    return seen;
  };
  const std::vector<Json> general = run(false);
  const std::vector<Json> shortcut = run(true);
  EXPECT_EQ(poller().variable_only_shortcuts(), static_cast<int>(cases.size()));
  ASSERT_EQ(general.size(), shortcut.size());
  for (std::size_t i = 0; i < general.size(); ++i)
    for (const auto& [part, value] : general[i].items())
      EXPECT_EQ(value, shortcut[i][part]) << "report " << i << " (" << cases[i].name << "), " << part;
  // What each change should have left, the general path included.
  const auto row_of = [](const Json& seen, long long ticket) {
    for (const Json& row : seen["shown"])
      if (row.value("ticket", 0LL) == ticket) return row;
    return Json();
  };
  EXPECT_EQ(row_of(shortcut[1], 1001).value("risk_actual", 0.0), 12.5);
  EXPECT_EQ(row_of(shortcut[2], 1001).value("risk_actual", 0.0), 12.5);
  EXPECT_TRUE(shortcut[4]["cached"].contains(std::string(KEY) + ":1999"));
  EXPECT_FALSE(shortcut[5]["cached"].contains(std::string(KEY) + ":1999"));
  EXPECT_EQ(shortcut[6]["mm"]["1001"].value("auto_rr_created", false), true);
  EXPECT_EQ(shortcut[8]["drawings"][std::to_string(eurusd->chart_id()) + ":1999"], Json::array());
  EXPECT_EQ(shortcut[9]["drawings"][std::to_string(eurusd->chart_id()) + ":1001"].size(), 1u);
}

// What each chart holds through the apply: the lines and the one automatic
// risk-reward drawing of its own positions, kept through profit changes and
// a restart, gone with a closed position.
TEST_F(LocalMetaPollerTest, EachChartHoldsItsPositionsLinesAndOneDrawingUntilTheyClose) {
  terminal_lists(Json::array(
      {position(1001, "EURUSD", 5.0), position(1003, "EURUSD", 1.0, 1.081), position(1002, "GBPUSD", -2.0)}));
  start();
  ASSERT_TRUE(wait_shown({1001, 1002, 1003}));
  for (const auto& [p, ticket] : {std::pair{eurusd, 1001LL}, {eurusd, 1003LL}, {gbpusd, 1002LL}})
    ASSERT_TRUE(wait_drawn(p, ticket)) << ticket;
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawings(gbpusd, 1002).size() == 1; }, WAIT_MS));
  // Entry, stop loss and take profit of each position, on its own chart only.
  const auto counts = [&] {
    return std::vector<int>{line_count(eurusd, 1001), line_count(eurusd, 1003), line_count(eurusd, 1002),
                            line_count(gbpusd, 1002), line_count(gbpusd, 1001), line_count(gbpusd, 1003)};
  };
  const std::vector<int> expected{3, 3, 0, 3, 0, 0};
  EXPECT_EQ(counts(), expected);
  const std::vector<std::string> first = drawings(eurusd, 1001);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(drawings(eurusd, 1003).size(), 1u);
  EXPECT_TRUE(drawings(gbpusd, 1001).empty());
  EXPECT_TRUE(drawings(eurusd, 1002).empty());

  // Profits moving leave the lines and the drawings as they are.
  for (const double profit : {6.0, 7.0}) {
    advance(300);
    terminal_lists(Json::array({position(1001, "EURUSD", profit), position(1003, "EURUSD", 1.0, 1.081),
                                position(1002, "GBPUSD", -2.0)}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown_row(1001).value_or(Json::object()).value("profit", 0.0) == profit; }, WAIT_MS));
  }
  two_reads();
  advance(300);
  EXPECT_EQ(counts(), expected);
  EXPECT_EQ(drawings(eurusd, 1001), first);

  // A restart rewrites everything and doubles nothing.
  monitor()->stop_local_meta_pollers();
  start();
  ASSERT_TRUE(wait_shown({1001, 1002, 1003}));
  two_reads();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        advance(0);
        return counts() == expected;
      },
      WAIT_MS))
      << ::testing::PrintToString(counts());
  EXPECT_EQ(drawings(eurusd, 1001).size(), 1u);
  EXPECT_EQ(drawings(eurusd, 1003).size(), 1u);
  EXPECT_EQ(drawings(gbpusd, 1002).size(), 1u);

  // A close takes its lines and its drawing, and only those.
  terminal_lists(Json::array({position(1003, "EURUSD", 1.0, 1.081), position(1002, "GBPUSD", -2.0)}));
  ASSERT_TRUE(wait_shown({1002, 1003}));
  ASSERT_TRUE(wait_drawn(eurusd, 1001, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawings(eurusd, 1001).empty(); }, WAIT_MS));
  EXPECT_EQ(line_count(eurusd, 1001), 0);
  EXPECT_EQ(line_count(eurusd, 1003), 3);
  EXPECT_EQ(line_count(gbpusd, 1002), 3);
  EXPECT_EQ(drawings(eurusd, 1003).size(), 1u);
  EXPECT_EQ(drawings(gbpusd, 1002).size(), 1u);
}

// A stopped poller still inside a terminal call is not heard when it returns.
TEST_F(LocalMetaPollerTest, AReplacedPollersLateReportIsDropped) {
  // Without the monitor the activation started: its next tick would start a
  // fresh poller, whose report of the same list is no late one.
  monitor()->stop_live_trades_polling();
  terminal_lists(Json::array({position(1001, "EURUSD", 5.0)}));
  start();
  ASSERT_TRUE(wait_shown({1001}));
  QPointer<LocalMetaPositionsPollerThread> old = poller().positions_poller();
  sim->terminal->hold("positions_get");
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim->terminal->waiting("positions_get") > 0; }, WAIT_MS));
  terminal_lists(Json::array({position(1001, "EURUSD", 5.0), position(1005, "EURUSD", 1.0)}));
  monitor()->stop_local_meta_pollers();
  ASSERT_TRUE(old && old->isRunning()) << "held in its call past the stop's wait";
  sim->terminal->release("positions_get");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !old || old->isFinished(); }, WAIT_MS));
  QTest::qWait(50);
  EXPECT_EQ(shown_tickets(), (std::vector<long long>{1001}));
  EXPECT_TRUE(window->local_meta_trade_lines().local_meta_pl_list().empty());
}

TEST_F(LocalMetaPollerTest, AReadFailureIsShownWithRowsAndLinesKeptAndRecoveryClearsIt) {
  terminal_lists(Json::array({position(1001, "EURUSD", 5.0)}));
  start();
  ASSERT_TRUE(wait_shown({1001}));
  ASSERT_TRUE(wait_drawn(eurusd, 1001));
  sim->terminal->fail_next("positions_get", 5, "positions unreadable");
  ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith("Refresh failed: "); }, WAIT_MS));
  EXPECT_TRUE(status().contains("positions unreadable")) << status().toStdString();
  EXPECT_EQ(shown_tickets(), (std::vector<long long>{1001}));
  EXPECT_EQ(live().table()->model()->rowCount(), 1);
  EXPECT_TRUE(drawn(eurusd, 1001));
  // The next read lists the same positions and clears the text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Monitoring 1 open position(s)."; }, WAIT_MS))
      << status().toStdString();
  EXPECT_EQ(monitor()->live_trades_last_error(), "");
}

TEST(LocalMetaResultTuple, ReadsListsAndMappings) {
  struct Case {
    Result<Json> result;
    bool list;
    Json data;
  };
  const std::vector<Case> cases{
      {Result<Json>::success(Json()), true, Json::array()},
      {Result<Json>::success(Json()), false, Json::object()},
      {Result<Json>::success(Json::array({1, 2})), true, Json::array({1, 2})},
      {Result<Json>::success(Json{{"a", 1}}), true, Json::array({Json{{"a", 1}}})},
      {Result<Json>::success(Json{{"a", 1}}), false, Json{{"a", 1}}},
      {Result<Json>::success(Json(3)), false, Json(3)},
  };
  for (const Case& c : cases) {
    const auto [ok, data, error] = _local_meta_result_tuple(c.result, c.list);
    EXPECT_TRUE(ok);
    EXPECT_EQ(data, c.data) << c.result.data.dump();
    EXPECT_EQ(error, "");
  }
  const auto [ok, data, error] = _local_meta_result_tuple(Result<Json>::failure("refused", Json()), true);
  EXPECT_FALSE(ok);
  EXPECT_EQ(data, Json::array());
  EXPECT_EQ(error, "refused");
}

TEST(LocalMetaPollerIdentity, ComesFromTheSavedRecord) {
  const std::optional<LocalMetaPollerIdentity> identity = local_meta_poller_identity(
      5, Json{{"terminal_path", " C:/mt5/terminal64.exe "}, {"login", 111}, {"server", "Broker-Live "}});
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, (LocalMetaPollerIdentity{5, "C:/mt5/terminal64.exe", "111", "Broker-Live"}));
  EXPECT_FALSE(local_meta_poller_identity(5, Json{{"terminal_path", ""}, {"account_number", "111"}}));
  EXPECT_FALSE(local_meta_poller_identity(5, Json{{"terminal_path", "t"}}));
  EXPECT_FALSE(local_meta_poller_identity(5, Json()));
}

// ---- the account's connection lifecycle with the real positions family

class LocalMetaPollerLifecycleTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(runtime_dir.isValid());
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store);
    if (!local_meta_activity_accepting()) { ASSERT_GT(resume_local_meta_activity(), 0); }
    ASSERT_TRUE(store->upsert_local_meta_account_cache(sim->account_record(ACCOUNT)).has_value());
    sim->terminal->set_positions(Json::array({position(1001, "EURUSD", 5.0)}));
    MainWindow::Options options = MainWindowTestAccess::quiet();
    window = std::make_unique<MainWindow>(*store, options);
    (void)MainWindowTestAccess::add_panel(*window);
  }
  void TearDown() override {
    sim->terminal->release("positions_get");
    window.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sim.reset();
    test::TempStoreTest::TearDown();
  }
  bool lock_owned() {
    LocalMetaRuntimeLock* lock = window->darid_izor()->runtime_lock();
    return lock && lock->owned();
  }

  QTemporaryDir runtime_dir;
  test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.path().toStdString()};
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
  std::unique_ptr<MainWindow> window;
};

TEST_F(LocalMetaPollerLifecycleTest, TheFinalisationStartsOnePollerAndLeavingStopsItBeforeTheLockGoes) {
  bool told = false, ok = false;
  window->darid_izor()->_select_local_meta_account(ACCOUNT, false, std::function<void(bool, const std::string&)>(
                                                                       [&](bool good, const std::string&) {
                                                                         told = true;
                                                                         ok = good;
                                                                       }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return told; }, 15000));
  ASSERT_TRUE(ok);
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  DaridIzorPoller& poller = *monitor->local_meta_poller();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const Json rows = *monitor->live_trades_positions();
        return rows.size() == 1 && rows[0].value("ticket", 0) == 1001;
      },
      15000));
  // The finalisation and the monitor's ticks all ask; one poller runs.
  QTest::qWait(300);
  EXPECT_EQ(poller.pollers_created(), 1);
  QPointer<LocalMetaPositionsPollerThread> thread = poller.positions_poller();
  ASSERT_TRUE(thread && thread->isRunning());
  EXPECT_EQ(window->background_threads().slot(LOCAL_META_POSITIONS_POLLER_SLOT), thread.data());
  ASSERT_TRUE(lock_owned());

  // Held inside a terminal call, the poller keeps the runtime lock until it ends.
  sim->terminal->hold("positions_get");
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim->terminal->waiting("positions_get") > 0; }, WAIT_MS));
  window->trade_accounts()._select_trade_account_vantrel();
  EXPECT_EQ(poller.positions_poller(), nullptr);
  QTest::qWait(300);
  EXPECT_TRUE(thread && thread->isRunning());
  EXPECT_TRUE(lock_owned());
  sim->terminal->release("positions_get");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock_owned(); }, 15000));
  EXPECT_TRUE(!thread || thread->isFinished());
}

}  // namespace darid_izor_poller_test
}  // namespace vantrel
