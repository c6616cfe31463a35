// The trade visuals reconcile of one poll on the window: 200 open positions
// and 50 pending orders spread over four charts of four symbols, already
// drawn, reconciled again with nothing changed (goal: under 3 ms, no chart
// touched and no flush scheduled; the bench fails otherwise).
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <string>

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "trade_window_bench_setup.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/trade_rays/trade_rays_test_access.h"

namespace reconcile_bench {

using vantrel::Json;

constexpr const char* KEY = "trade-account:vantrel:demo:1001";
constexpr const char* SYMBOLS[] = {"EURUSD", "GBPUSD", "XAUUSD", "USDJPY"};
constexpr double PRICES[] = {1.1, 1.27, 2000.0, 150.0};
constexpr int POSITIONS = 200;
constexpr int ORDERS = 50;

Json positions() {
  Json rows = Json::array();
  for (int i = 0; i < POSITIONS; ++i) {
    const double price = PRICES[i % 4] * (1.0 + 0.0001 * (i / 4));
    rows.push_back({{"ticket", 1000 + i},
                    {"symbol", SYMBOLS[i % 4]},
                    {"type", i % 2},
                    {"volume", 0.1 * (1 + i % 3)},
                    {"price_open", price},
                    {"price_current", price},
                    {"sl", i % 2 ? price * 1.01 : price * 0.99},
                    {"tp", i % 2 ? price * 0.98 : price * 1.02},
                    {"profit", 1.5},
                    {"comment", "Vantrel-classic"}});
  }
  return rows;
}

Json orders() {
  Json rows = Json::array();
  for (int i = 0; i < ORDERS; ++i) {
    const double price = PRICES[i % 4] * (0.99 - 0.0001 * (i / 4));
    rows.push_back({{"ticket", 5000 + i},
                    {"symbol", SYMBOLS[i % 4]},
                    {"type", 2},
                    {"volume_current", 0.2},
                    {"price_open", price},
                    {"sl", price * 0.99},
                    {"tp", price * 1.02},
                    {"comment", i % 2 ? "vantrel-kelm:bench_" + std::to_string(i) : std::string()}});
  }
  return rows;
}

void BM_UnchangedReconcileOf200PositionsAnd50Orders(benchmark::State& state) {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  vantrel::bench::show_trade_window(window, {SYMBOLS[0], SYMBOLS[1], SYMBOLS[2], SYMBOLS[3]});
  vantrel::MainWindowPositionsMonitor& monitor = *vantrel::installed_positions_monitor(window);
  const Json rows = positions();
  const Json pending = orders();
  (void)monitor._reconcile_mt5_trade_visuals(KEY, rows, pending);
  vantrel::bench::settle_events(300);  // the first pass's flushes
  const vantrel::TradeRays& rays = window.trade_rays();
  if (vantrel::TradeRaysTestAccess::flush_pending(rays)) state.SkipWithError("the first pass did not settle");
  for (auto _ : state) {
    const auto touched = monitor._reconcile_mt5_trade_visuals(KEY, rows, pending);
    if (!touched.charts.empty()) state.SkipWithError("an unchanged pass touched a chart");
    if (vantrel::TradeRaysTestAccess::flush_pending(rays))
      state.SkipWithError("an unchanged pass scheduled a flush");
  }
}
BENCHMARK(BM_UnchangedReconcileOf200PositionsAnd50Orders)->Unit(benchmark::kMicrosecond);

}  // namespace reconcile_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
