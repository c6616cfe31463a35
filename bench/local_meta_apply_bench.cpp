// One Darid-Izor positions report through the window, 200 open positions on
// two EURUSD charts with the Live Trades dock open, offscreen: a repeated
// signature (goal: under 0.2 ms), a variable-only pass that is due (goal:
// under 2 ms) and the account change that rewrites everything (goal: under
// 30 ms). The window runs as a program does: its positions poller is a real
// thread on the simulated terminal, held inside its read so that the reports
// come from here; the lines, drawings and table are on screen before the
// first iteration, and the events and timers a report leaves run between
// two iterations, outside the measurement.
#include <benchmark/benchmark.h>

#include "domain/bar_json.h"
#include "widget_bench_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/config.h"
#include "core/json.h"
#include "local_meta/activity_gate.h"
#include "local_meta/engine.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/scoped_env.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace local_meta_apply_bench {

using vantrel::Json;

constexpr long long POSITIONS = 200;
constexpr long long ACCOUNT = 5;
// The standard tier's positions poll: how far the clock moves between two reports.
constexpr qint64 POLL_MS = 50;

Json rows(double profit) {
  Json out = Json::array();
  for (long long t = 1; t <= POSITIONS; ++t)
    out.push_back(Json{{"ticket", 7000 + t},
                       {"symbol", "EURUSD"},
                       {"type", t % 2},
                       {"volume", 0.1},
                       {"price_open", 1.1 + 0.00001 * static_cast<double>(t)},
                       {"price_current", 1.1005},
                       {"sl", t % 2 ? 1.2 : 1.0},
                       {"tp", t % 2 ? 1.0 : 1.2},
                       {"profit", profit + static_cast<double>(t % 7)},
                       {"swap", 0.0},
                       {"time", 1'700'000'000 + t},
                       {"magic", 0},
                       {"comment", ""}});
  return out;
}

Json report(double profit, int signature) {
  return Json{{"account_id", ACCOUNT},
              {"positions", rows(profit)},
              {"account_info", Json{{"login", 111}, {"balance", 10000.0}, {"equity", 10000.0 + profit}}},
              {"signature", Json::array({signature})}};
}

Json bars() {
  Json out = Json::array();
  for (int i = 0; i < 600; ++i)
    out.push_back(Json{
        {"time", 1'699'964'000 + 60 * i}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", 1.101}});
  return out;
}

// Lets the event loop run for a while, as a program's does between reports.
void run_events(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Fixture {
  Fixture() {
    terminal_path = QDir(dir.path()).filePath("terminal64.exe").toStdString();
    QFile exe(QString::fromStdString(terminal_path));
    if (exe.open(QIODevice::WriteOnly)) exe.write("MZ");
    exe.close();
    terminal = std::make_shared<vantrel::SimulatedMt5Terminal>(
        Json{{"terminal_path", terminal_path},
             {"accounts", Json::array({Json{{"login", 111}, {"server", "Broker-Live"}}})}},
        vantrel::system_clock());
    terminal->set_positions(rows(1.0));
    // The poller thread waits inside its first read until the end of the benchmark.
    terminal->hold("positions_get");
    previous = vantrel::install_mt5_terminal_library(terminal);
    vantrel::install_local_meta_trade_bridge(store);
    if (!vantrel::local_meta_activity_accepting()) (void)vantrel::resume_local_meta_activity();

    vantrel::MainWindow::Options options = vantrel::MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<vantrel::MainWindow>(store, options);
    for (int i = 0; i < 2; ++i) {
      vantrel::ChartPanel* panel = vantrel::MainWindowTestAccess::add_panel(*window);
      panel->ensure_chart_body();
      panel->set_symbols({QStringLiteral("EURUSD")});
      panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
      (void)panel->set_bars(vantrel::bars_from_json(bars()));
    }
    (void)store.upsert_local_meta_account_cache(Json{{"id", ACCOUNT},
                                                     {"terminal_path", terminal_path},
                                                     {"account_number", 111},
                                                     {"server_name", "Broker-Live"}});
    connect_account();
    monitor = window->positions_monitor();
    window->resize(1600, 1000);
    window->show();
    monitor->open_dock(vantrel::BottomDock::LiveTrades);
    poller = monitor->local_meta_poller();
    (void)monitor->start_local_meta_pollers(ACCOUNT);
    apply(report(1.0, 1));
    // The next reports of a running program find the same positions (the
    // first of them also confirms the take profits the account change set),
    // then their profits moving.
    apply(report(1.0, 0));
    for (const double profit : {2.0, 3.0}) {
      clock.advance_ms(300);
      apply(report(profit, static_cast<int>(profit)));
    }
  }
  // Selected as the accounts menu selects it and connected by the window's
  // own lifecycle, whose finalisation starts the poller.
  void connect_account() {
    window->trade_accounts()._select_trade_account_by_key("darid-izor:local:" + std::to_string(ACCOUNT));
    vantrel::DaridIzorLifecycle& lifecycle = *window->darid_izor();
    QElapsedTimer waited;
    waited.start();
    while (lifecycle.connection_state() == "connecting" ||
           !vantrel::MainWindowTestAccess::app_loading_text(*window, vantrel::LOCAL_META_OVERLAY_OWNER)
                .empty()) {
      if (waited.elapsed() > 15000) break;
      run_events(10);
    }
    if (lifecycle.connection_state() != "connected" || !lifecycle.runtime_accepting()) {
      std::fprintf(stderr, "the Darid-Izor account did not connect: %s %s\n",
                   lifecycle.connection_state().c_str(), lifecycle.connection_error().c_str());
      std::abort();
    }
    // The attempt's deadline, nothing to do after a connect, passes now
    // rather than between two measured reports.
    scheduler.advance(vantrel::LOCAL_META_CONNECT_DEADLINE_MS);
  }
  // A report the program has taken, and what follows it until it is steady.
  void apply(const Json& next) {
    last = next;
    poller->_on_local_meta_positions_snapshot(last);
    settle();
  }
  ~Fixture() {
    terminal->release("positions_get");
    window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vantrel::install_local_meta_bridge(nullptr);
    (void)vantrel::install_mt5_terminal_library(previous);
  }
  // What the window does between two reports: due timers fire and events run.
  void between_reports(qint64 ms) {
    scheduler.advance(ms);
    QApplication::processEvents();
  }
  // Until the lines are on the charts, no materialisation waits and no
  // reconcile pass is due: the steady state. The events the first report
  // left are drained by the next one, as the program's next report does.
  void settle() {
    for (int i = 0; i < 200 && !steady(); ++i) {
      scheduler.advance(100);
      run_events(10);
      poller->_on_local_meta_positions_snapshot(last);
    }
    run_events(200);  // the drawings' deferred geometry passes
    scheduler.advance(3000);
    QApplication::processEvents();
  }
  bool steady() {
    vantrel::DaridIzorTradeLines& lines = window->local_meta_trade_lines();
    return lines._local_meta_trade_rays_rendered_for_visible_charts() && lines.materialize_events().empty() &&
           !lines.reconcile_pending();
  }
  std::size_t shown() const { return monitor->live_trades_positions()->size(); }
  // The poller is the one the window started, still inside its read.
  bool polling() const { return poller->positions_poller() && poller->pollers_created() == 1; }

  // The runtime lock in a folder of its own, apart from any other process's.
  QTemporaryDir runtime_dir;
  vantrel::test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.path().toStdString()};
  QTemporaryDir dir;
  std::string terminal_path;
  std::shared_ptr<vantrel::SimulatedMt5Terminal> terminal;
  std::shared_ptr<const vantrel::Mt5TerminalLibrary> previous;
  vantrel::ManualClock clock{1'700'000'000'000};
  vantrel::test::ManualScheduler scheduler{clock};
  vantrel::CandleStore store{vantrel::config::db_file()};
  std::unique_ptr<vantrel::MainWindow> window;
  vantrel::PositionsMonitor* monitor = nullptr;
  vantrel::DaridIzorPoller* poller = nullptr;
  Json last;  // the report taken last
};

// The measured calls, apart from the fixture's own, so a profiler can count
// only them (callgrind --toggle-collect='*measured*'). The barrier after the
// call keeps it from being a tail jump, which the profiler would never see
// return, so that it went on counting past it.
[[gnu::noinline]] void measured_report(vantrel::DaridIzorPoller& poller, const Json& report) {
  poller._on_local_meta_positions_snapshot(report);
  benchmark::ClobberMemory();
}
[[gnu::noinline]] void measured_materialisation(vantrel::DaridIzorTradeLines& lines) {
  lines.materialize_local_meta_positions();
  benchmark::ClobberMemory();
}

void check_steady(benchmark::State& state, Fixture& f) {
  if (f.shown() != POSITIONS) state.SkipWithError("the positions were not applied");
  if (!f.steady()) state.SkipWithError("the lines never settled");
  if (!f.polling()) state.SkipWithError("the window's own poller does not run");
}

void BM_RepeatedSignature200Positions(benchmark::State& state) {
  Fixture f;
  check_steady(state, f);
  const Json same = f.last;
  const std::size_t timers = f.scheduler.pending_count();
  for (auto _ : state) {
    measured_report(*f.poller, same);
    state.PauseTiming();
    f.between_reports(POLL_MS);
    state.ResumeTiming();
  }
  // Nothing changed, so nothing may be left to do.
  if (!f.steady()) state.SkipWithError("a repeated report left work behind");
  state.counters["timers_started"] = double(f.scheduler.pending_count()) - double(timers);
}
BENCHMARK(BM_RepeatedSignature200Positions)->Unit(benchmark::kMicrosecond);

// What every report hands the trade lines once its rows are kept: their
// materialisation pass over 200 settled positions whose rows were set again.
void BM_TradeLinesMaterialisation200Positions(benchmark::State& state) {
  Fixture f;
  check_steady(state, f);
  vantrel::DaridIzorTradeLines& lines = f.window->local_meta_trade_lines();
  const std::string key = lines.local_meta_pl_account_key();
  const Json list = lines.local_meta_pl_list();
  for (auto _ : state) {
    state.PauseTiming();
    lines.set_local_meta_positions(key, list);
    state.ResumeTiming();
    measured_materialisation(lines);
    state.PauseTiming();
    f.between_reports(POLL_MS);
    state.ResumeTiming();
  }
  if (!f.steady()) state.SkipWithError("a steady pass left work behind");
}
BENCHMARK(BM_TradeLinesMaterialisation200Positions)->Unit(benchmark::kMicrosecond);

// Every position's profit moved; each report comes after the 250 ms throttle.
void BM_VariableOnlyPass200Positions(benchmark::State& state) {
  Fixture f;
  check_steady(state, f);
  const Json reports[] = {report(2.0, 2), report(3.0, 3)};  // the fixture took 3 last
  long long n = 0;
  for (auto _ : state) {
    measured_report(*f.poller, reports[n++ % 2]);
    state.PauseTiming();
    if (f.poller->variable_ui_last_ms() != f.clock.wall_ms()) state.SkipWithError("the pass was throttled");
    f.between_reports(300);
    state.ResumeTiming();
  }
  if (!f.steady()) state.SkipWithError("a variable pass left the lines unsettled");
}
BENCHMARK(BM_VariableOnlyPass200Positions)->Unit(benchmark::kMicrosecond);

// A restart of the poller: the baseline is gone, so every position is new
// to it and every line, drawing and row is written again. The stop's
// emptying of the baseline stands for the restart, so the held poller stays.
void BM_AccountChange200Positions(benchmark::State& state) {
  Fixture f;
  check_steady(state, f);
  vantrel::DaridIzorTradeLines& lines = f.window->local_meta_trade_lines();
  int signature = 100;
  for (auto _ : state) {
    state.PauseTiming();
    lines.set_local_meta_positions(std::string(), Json::array());
    const Json first = report(1.0, ++signature);
    state.ResumeTiming();
    measured_report(*f.poller, first);
    state.PauseTiming();
    f.between_reports(POLL_MS);
    state.ResumeTiming();
  }
  if (f.shown() != POSITIONS) state.SkipWithError("the positions were not applied");
  f.settle();
  if (!f.steady()) state.SkipWithError("the lines did not settle after the rewrite");
}
BENCHMARK(BM_AccountChange200Positions)->Unit(benchmark::kMillisecond);

}  // namespace local_meta_apply_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
