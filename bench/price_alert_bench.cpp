// The price-alert check every live tail passes: 200 active alerts of the
// symbol, a price move that crosses none of them. Goal: under 20 µs.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <memory>

#include "core/config.h"
#include "storage/sqlite_store.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"

namespace price_alert_bench {

void BM_CheckWithoutACrossing(benchmark::State& state) {
  vantrel::CandleStore store(vantrel::config::db_file());
  // The benchmark runs this function more than once on the same store.
  if (store.list_price_alerts("XAUUSD").empty()) {
    for (int i = 0; i < 200; ++i) {
      const char* condition = i % 3 == 0 ? "cross" : (i % 3 == 1 ? "cross_up" : "cross_down");
      (void)store.create_price_alert("XAUUSD", 2000.0 + i, condition, false, true, "", 1, true);
    }
  }
  vantrel::MainWindow::Options options;
  options.start_collaborators = false;
  auto window = std::make_unique<vantrel::MainWindow>(store, options);
  vantrel::ChartLifecycle& alerts = window->chart_lifecycle();
  alerts.refresh_price_alerts_for_symbol("XAUUSD");
  alerts.maybe_check_price_alerts("XAUUSD", 1500.0, 0);
  bool up = false;
  for (auto _ : state) {
    up = !up;
    alerts.maybe_check_price_alerts("XAUUSD", up ? 1500.25 : 1500.0, 0, 1500.5, 1499.5);
  }
  state.counters["alerts"] = static_cast<double>(alerts.price_alerts_cache().at("XAUUSD").size());
}
BENCHMARK(BM_CheckWithoutACrossing)->Unit(benchmark::kMicrosecond);

}  // namespace price_alert_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
