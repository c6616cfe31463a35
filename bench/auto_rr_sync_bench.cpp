// The Darid-Izor automatic risk-reward sync in its steady state: 50 open
// positions over four charts of four symbols, each already drawn where it
// belongs, synchronised again with only prices moving (goal: under 3 ms,
// nothing drawn, the states written to the store once per sync). A trigger
// in the database counts the writes of the states' record.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <string>

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "trade_window_bench_setup.h"
#include "ui/main_window.h"
#include "ui/main_window_local_meta_positions.h"
#include "ui/main_window_money_management.h"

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

// Counts the inserts and updates of the states' record from any connection.
void count_state_writes(vantrel::sqlite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS bench_writes(n INTEGER NOT NULL);"
      "DELETE FROM bench_writes; INSERT INTO bench_writes(n) VALUES(0);"
      "CREATE TRIGGER IF NOT EXISTS bench_writes_insert AFTER INSERT ON app_state "
      "WHEN NEW.k = 'trade_positions.mm_state.v1' BEGIN UPDATE bench_writes SET n = n + 1; END;"
      "CREATE TRIGGER IF NOT EXISTS bench_writes_update AFTER UPDATE ON app_state "
      "WHEN NEW.k = 'trade_positions.mm_state.v1' BEGIN UPDATE bench_writes SET n = n + 1; END;");
}

long long state_writes(vantrel::sqlite::Database& db) {
  const auto n = db.query_value("SELECT n FROM bench_writes");
  return n ? n->to_int64() : -1;
}

void BM_SteadySyncOf50PositionsNeedingNoDrawing(benchmark::State& state) {
  vantrel::CandleStore store{vantrel::config::db_file()};
  vantrel::MainWindow window{store, vantrel::MainWindowTestAccess::quiet()};
  vantrel::bench::show_trade_window(window, {BENCH_SYMBOLS[0], BENCH_SYMBOLS[1], BENCH_SYMBOLS[2], BENCH_SYMBOLS[3]});
  vantrel::MainWindowLocalMetaPositions& positions = window.local_meta_positions();
  positions._local_meta_sync_auto_rr_from_positions(KEY, rows(0.0));
  for (int i = 0; i < POSITIONS; ++i) {
    const Json s = window.money_management().position_state(std::string(KEY) + ":" + std::to_string(3000 + i));
    if (!s.value("auto_rr_created", false)) return state.SkipWithError("a position was not drawn");
  }
  vantrel::sqlite::Database db(vantrel::config::db_file());
  count_state_writes(db);
  const Json moved = rows(0.0005);
  long long syncs = 0;
  for (auto _ : state) {
    positions._local_meta_sync_auto_rr_from_positions(KEY, moved);
    ++syncs;
  }
  const long long writes = state_writes(db);
  state.counters["store_writes_per_sync"] = syncs > 0 ? double(writes) / double(syncs) : 0.0;
  if (writes != syncs) state.SkipWithError("a sync did not write the states exactly once");
  for (int i = 0; i < POSITIONS; ++i) {
    const Json s = window.money_management().position_state(std::string(KEY) + ":" + std::to_string(3000 + i));
    if (s.value("auto_rr_candles_applied", 0) != 3) return state.SkipWithError("a drawing was lost");
  }
}
BENCHMARK(BM_SteadySyncOf50PositionsNeedingNoDrawing)->Unit(benchmark::kMillisecond);

}  // namespace auto_rr_sync_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
