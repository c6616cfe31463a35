// The Darid-Izor automatic risk-reward sync in its steady state: 50 open
// positions over four charts of four symbols, each already drawn where it
// belongs, synchronised again with only prices moving (goal: under 3 ms,
// nothing drawn, and nothing stored changes, so nothing is written). A sync
// that changes every state stores them all with one write of the record.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <set>
#include <string>

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "trade_window_bench_setup.h"
#include "ui/main_window.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/money_management/money_management.h"

namespace auto_rr_sync_bench {

using vantrel::Json;
using vantrel::bench::BENCH_PRICES;
using vantrel::bench::BENCH_SYMBOLS;
constexpr int POSITIONS = 50;
constexpr long long OPEN_TIME = 1'700'000'000;
constexpr const char* KEY = "trade-account:darid-izor:local:5";

Json rows(double drift) {
  Json out = Json::array();
  for (int i = 0; i < POSITIONS; ++i) {
    const double entry = BENCH_PRICES[i % 4] * (1.0 + 0.0001 * (i / 4));
    out.push_back({{"ticket", 3000 + i},
                   {"symbol", BENCH_SYMBOLS[i % 4]},
                   {"type", 0},
                   {"volume", 0.1},
                   {"price_open", entry},
                   {"price_current", entry * (1.0 + drift)},
                   {"sl", entry * 0.99},
                   {"tp", entry * 1.02},
                   {"time", OPEN_TIME + i}});
  }
  return out;
}

void BM_SteadySyncOf50PositionsNeedingNoDrawing(benchmark::State& state) {
  vantrel::CandleStore store{vantrel::config::db_file()};
  // The library runs this more than once on the same data folder.
  (void)store.set_state(vantrel::STATE_KEY_MM_POSITION_MANAGEMENT, "{}");
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  vantrel::bench::show_trade_window(window, {BENCH_SYMBOLS[0], BENCH_SYMBOLS[1], BENCH_SYMBOLS[2], BENCH_SYMBOLS[3]});
  vantrel::DaridIzorPositions& positions = window.local_meta_positions();
  positions._local_meta_sync_auto_rr_from_positions(KEY, rows(0.0));
  for (int i = 0; i < POSITIONS; ++i) {
    const Json s = window.money_management().position_state(std::string(KEY) + ":" + std::to_string(3000 + i));
    if (!s.value("auto_rr_created", false)) return state.SkipWithError("a position was not drawn");
  }
  const auto stored = [&store] { return store.get_state(vantrel::STATE_KEY_MM_POSITION_MANAGEMENT, ""); };
  const std::string first = stored();
  // Every entry moved: the 50 states go to the store in one write.
  Json reanchored = rows(0.0);
  std::set<long long> all;
  for (Json& row : reanchored) {
    row["sl"] = row["sl"].get<double>() * 0.999;
    all.insert(row["ticket"].get<long long>());
  }
  positions._local_meta_sync_auto_rr_from_positions(KEY, reanchored, all);
  if (stored() == first) return state.SkipWithError("a changing sync did not store the states");
  const std::string before = stored();
  Json moved = rows(0.0005);
  for (Json& row : moved) row["sl"] = row["sl"].get<double>() * 0.999;
  for (auto _ : state) {
    positions._local_meta_sync_auto_rr_from_positions(KEY, moved);
  }
  if (stored() != before) state.SkipWithError("a sync that changed nothing stored wrote the store");
  for (int i = 0; i < POSITIONS; ++i) {
    const Json s = window.money_management().position_state(std::string(KEY) + ":" + std::to_string(3000 + i));
    if (s.value("auto_rr_candles_applied", 0) != 3) return state.SkipWithError("a drawing was lost");
  }
}
BENCHMARK(BM_SteadySyncOf50PositionsNeedingNoDrawing)->Unit(benchmark::kMillisecond);

}  // namespace auto_rr_sync_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
