// The symbol metadata cache on a real store. Goals: scheduling a 5,000-row
// feed snapshot costs the caller under 0.3 ms; the worker's merge-and-write
// of 300 rows (cooperative, with its pauses) stays under 15 ms.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "core/clock.h"
#include "core/config.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"

namespace symbol_metadata_cache_bench {

constexpr const char* SCOPE = "darid-izor:local:3";

vantrel::Json terminal_row(int i, int digits) {
  return {{"symbol", "SYM" + std::to_string(i)},
          {"digits", digits},
          {"point", 0.00001},
          {"trade_contract_size", 100000.0},
          {"volume_min", 0.01},
          {"volume_step", 0.01},
          {"volume_max", 100.0},
          {"currency_profit", "USD"},
          {"category", "Forex"},
          {"description", "Symbol number " + std::to_string(i)}};
}

vantrel::Json snapshot(int rows, int digits) {
  vantrel::Json out = vantrel::Json::object();
  for (int i = 0; i < rows; ++i) out["SYM" + std::to_string(i)] = terminal_row(i, digits);
  return out;
}

struct Fixture {
  Fixture()
      : store(vantrel::config::db_file()),
        cache(
            store, [] { return std::string("[3,\"111\",\"broker-live\",\"c:/mt5/terminal64.exe\"]"); },
            [] { return vantrel::parse_selected_trade_account_state(SCOPE); }, &clock,
            [this](std::function<void()> loop) {
              worker = std::thread(std::move(loop));
              return true;
            }) {
    std::vector<std::string> selection;
    for (int i = 0; i < 300; ++i) selection.push_back("SYM" + std::to_string(i));
    vantrel::SymbolScopeStore scopes(
        store, [] { return std::string("[3,\"111\",\"broker-live\",\"c:/mt5/terminal64.exe\"]"); },
        [] { return vantrel::parse_selected_trade_account_state(SCOPE); }, &clock);
    (void)scopes.set_cached_symbols_for_account(3, vantrel::Json(selection), SCOPE);
  }
  ~Fixture() {
    (void)cache.shutdown(10.0);
    if (worker.joinable()) worker.join();
  }
  vantrel::ManualClock clock;  // stands still: queued snapshots wait
  vantrel::CandleStore store;
  vantrel::SymbolMetadataCache cache;
  std::thread worker;
};

void BM_ScheduleA5000RowSnapshot(benchmark::State& state) {
  Fixture f;
  const vantrel::Json rows = snapshot(5000, 5);
  long long revision = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vantrel::Json copy = rows;  // the caller's own snapshot, handed over
    // Snapshots come seconds apart: the worker has freed the one this
    // replaces before the next arrives. Back to back, its frees would
    // contend with the caller for the allocator's lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.cache.schedule(SCOPE, std::move(copy), std::nullopt, ++revision, 1));
  }
}
BENCHMARK(BM_ScheduleA5000RowSnapshot)->Unit(benchmark::kMillisecond)->Iterations(200);

// The same for a scope without a selection to read.
void BM_ScheduleA5000RowSnapshotOfARemoteScope(benchmark::State& state) {
  Fixture f;
  const vantrel::Json rows = snapshot(5000, 5);
  long long revision = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vantrel::Json copy = rows;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.cache.schedule("vantrel:remote:4", std::move(copy), std::nullopt, ++revision, 1));
  }
}
BENCHMARK(BM_ScheduleA5000RowSnapshotOfARemoteScope)->Unit(benchmark::kMillisecond)->Iterations(200);

// The Darid-Izor scope's selection read alone, which scheduling makes first.
void BM_SelectionRead(benchmark::State& state) {
  Fixture f;
  vantrel::SymbolScopeStore scopes(
      f.store, [] { return std::string("[3,\"111\",\"broker-live\",\"c:/mt5/terminal64.exe\"]"); },
      [] { return vantrel::parse_selected_trade_account_state(SCOPE); }, &f.clock);
  for (auto _ : state) benchmark::DoNotOptimize(scopes.cached_symbols_for_account(3, SCOPE));
}
BENCHMARK(BM_SelectionRead)->Unit(benchmark::kMillisecond);

void BM_WorkerMergeAndWrite300Rows(benchmark::State& state) {
  Fixture f;
  int digits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const vantrel::Json rows = snapshot(300, ++digits % 9);
    state.ResumeTiming();
    const std::lock_guard<std::recursive_mutex> hold(f.cache.write_lock());
    benchmark::DoNotOptimize(f.cache.merge_locked(SCOPE, rows, std::nullopt, true));
  }
}
BENCHMARK(BM_WorkerMergeAndWrite300Rows)->Unit(benchmark::kMillisecond);

}  // namespace symbol_metadata_cache_bench

int main(int argc, char** argv) {
  return run_widget_benchmarks(argc, argv);
}
