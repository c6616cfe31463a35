// One Darid-Izor positions report through the window, 200 open positions on
// two EURUSD charts with the Live Trades dock open, offscreen: a repeated
// signature (goal: under 0.2 ms), a variable-only pass that is due (goal:
// under 2 ms) and the account change that rewrites everything (goal: under
// 30 ms).
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QApplication>
#include <QThread>

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_live_trades.h"
#include "ui/main_window_local_meta_poller.h"
#include "ui/main_window_local_meta_trade_lines.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/main_window_trade_accounts.h"

namespace local_meta_apply_bench {

using vantrel::Json;

constexpr long long POSITIONS = 200;
constexpr long long ACCOUNT = 5;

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

struct Fixture {
  Fixture() {
    vantrel::MainWindow::Options options = vantrel::MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<vantrel::MainWindow>(store, options);
    for (int i = 0; i < 2; ++i) {
      vantrel::ChartPanel* panel = vantrel::MainWindowTestAccess::add_panel(*window);
      panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
      (void)panel->set_bars(Json::array({Json{{"time", 1'700'000'000}, {"close", 1.1}}}));
    }
    (void)store.upsert_local_meta_account_cache(Json{
        {"id", ACCOUNT}, {"terminal_path", "/nowhere/terminal64.exe"}, {"account_number", 111},
        {"server_name", "Broker-Live"}});
    const std::string key = "darid-izor:local:" + std::to_string(ACCOUNT);
    vantrel::MainWindowTestAccess::set_persisted(*window, key);
    vantrel::MainWindowTradeAccounts& accounts = window->trade_accounts();
    (void)accounts._set_selected_trade_account_state(key, false);
    accounts.set_session(Json("darid-izor:" + std::to_string(ACCOUNT)), "darid-izor", 1, ACCOUNT);
    vantrel::MainWindowTestAccess::set_local_meta_state(*window, "connected");
    monitor = vantrel::installed_positions_monitor(*window);
    window->resize(1600, 1000);
    window->show();
    monitor->open_dock(*window, "live");
    monitor->stop_local_meta_pollers(*window);  // the dock's poll started one; reports come from here
    poller = monitor->local_meta_poller();
    poller->_on_local_meta_positions_snapshot(report(1.0, 1));
    settle();
  }
  // Until the lines are on both charts and no event waits: the steady state.
  void settle() {
    vantrel::MainWindowLocalMetaTradeLines& lines = window->local_meta_trade_lines();
    for (int i = 0; i < 100; ++i) {
      scheduler.advance(300);
      QApplication::processEvents();
      QThread::msleep(20);
      QApplication::processEvents();
      if (lines._local_meta_trade_rays_rendered_for_visible_charts() && lines.materialize_events().empty()) return;
    }
  }
  bool steady() {
    vantrel::MainWindowLocalMetaTradeLines& lines = window->local_meta_trade_lines();
    return lines._local_meta_trade_rays_rendered_for_visible_charts() && lines.materialize_events().empty();
  }
  std::size_t shown() const { return monitor->live_trades_positions()->size(); }

  vantrel::ManualClock clock;
  vantrel::test::ManualScheduler scheduler{clock};
  vantrel::CandleStore store{vantrel::config::db_file()};
  std::unique_ptr<vantrel::MainWindow> window;
  vantrel::MainWindowPositionsMonitor* monitor = nullptr;
  vantrel::MainWindowLocalMetaPoller* poller = nullptr;
};

void BM_RepeatedSignature200Positions(benchmark::State& state) {
  Fixture f;
  if (f.shown() != POSITIONS) state.SkipWithError("the positions were not applied");
  state.counters["steady"] = f.steady() ? 1 : 0;
  const Json same = report(1.0, 1);
  for (auto _ : state) f.poller->_on_local_meta_positions_snapshot(same);
}
BENCHMARK(BM_RepeatedSignature200Positions)->Unit(benchmark::kMicrosecond);

// What the repeated signature hands on: the trade lines' own materialisation pass.
void BM_TradeLinesMaterialisation200Positions(benchmark::State& state) {
  Fixture f;
  vantrel::MainWindowLocalMetaTradeLines& lines = f.window->local_meta_trade_lines();
  const std::string key = lines.local_meta_pl_account_key();
  const Json list = lines.local_meta_pl_list();
  for (auto _ : state) lines.apply_local_meta_positions_snapshot(key, list);
}
BENCHMARK(BM_TradeLinesMaterialisation200Positions)->Unit(benchmark::kMicrosecond);

void BM_VariableOnlyPass200Positions(benchmark::State& state) {
  Fixture f;
  const Json reports[] = {report(2.0, 2), report(3.0, 3)};
  long long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.clock.advance_ms(300);  // each pass is due
    state.ResumeTiming();
    f.poller->_on_local_meta_positions_snapshot(reports[n++ % 2]);
  }
  if (f.poller->variable_ui_last_ms() != f.clock.wall_ms()) state.SkipWithError("the pass was throttled");
}
BENCHMARK(BM_VariableOnlyPass200Positions)->Unit(benchmark::kMicrosecond);

void BM_AccountChange200Positions(benchmark::State& state) {
  Fixture f;
  const Json first = report(1.0, 1);
  for (auto _ : state) {
    state.PauseTiming();
    f.poller->_stop_local_meta_positions_poller();  // the baseline goes: every position is new
    state.ResumeTiming();
    f.poller->_on_local_meta_positions_snapshot(first);
  }
  if (f.shown() != POSITIONS) state.SkipWithError("the positions were not applied");
}
BENCHMARK(BM_AccountChange200Positions)->Unit(benchmark::kMillisecond);

}  // namespace local_meta_apply_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
