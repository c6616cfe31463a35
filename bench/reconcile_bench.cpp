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
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays_test_access.h"

namespace reconcile_bench {

using vantrel::Json;

// The first pass and every timed pass use this same key, so the repeats meet what the first one
// drew.
constexpr const char* KEY = "trade-account:vantrel:demo:1001";
using vantrel::bench::BENCH_PRICES;
using vantrel::bench::BENCH_SYMBOLS;
constexpr int POSITIONS = 200;
constexpr int ORDERS = 50;

Json positions() {
  Json rows = Json::array();
  for (int i = 0; i < POSITIONS; ++i) {
    // i % 4 picks the symbol and i / 4 the price step, giving 50 different prices per symbol.
    // Position 7 is the fourth symbol at its base price times 1.0001.
    const double price = BENCH_PRICES[i % 4] * (1.0 + 0.0001 * (i / 4));
    // Even rows are buys (type 0), odd rows sells (type 1), with stops on the matching sides: at a
    // price of 100 a buy has sl 99 and tp 102, a sell sl 101 and tp 98.
    rows.push_back({{"ticket", 1000 + i},
                    {"symbol", BENCH_SYMBOLS[i % 4]},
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

void BM_UnchangedReconcileOf200PositionsAnd50Orders(benchmark::State& state) {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  // The four charts must be up before the first pass, so that it has somewhere to draw.
  vantrel::bench::show_trade_window(window, {BENCH_SYMBOLS[0], BENCH_SYMBOLS[1], BENCH_SYMBOLS[2], BENCH_SYMBOLS[3]});
  vantrel::PositionsMonitor& monitor = *window.positions_monitor();
  // Both inputs are built once and reused, so no pass can see a changed row.
  const Json rows = positions();
  const Json pending = vantrel::bench::bench_pending_order_rows(ORDERS);
  (void)monitor._reconcile_mt5_trade_visuals(KEY, rows, pending);
  vantrel::bench::settle_events(300);  // the first pass's flushes
  const vantrel::TradeRays& rays = window.trade_rays();
  // A flush still pending here would be mistaken for one scheduled by a timed pass. Once an error
  // is set before the loop, the loop runs no iteration.
  if (vantrel::TradeRaysTestAccess::flush_pending(rays)) state.SkipWithError("the first pass did not settle");
  for (auto _ : state) {
    // Every pass is checked for touched charts and for a scheduled flush, as its time counts only
    // if it left the drawings alone. Both checks are inside the timed part.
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
