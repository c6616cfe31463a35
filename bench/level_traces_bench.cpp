// The trade-level traces on the hot paths of the positions monitor and the
// history fetch. Goals: a 50-position snapshot with no level change under
// 0.5 ms and no store write; a save of 2,000 traces of 10 events under
// 40 ms; 5,000 history rows enriched with broker times under 10 ms.
#include <benchmark/benchmark.h>

#include "widget_bench_main.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

#include "application/trading_runtime/broker_time_context.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "core/clock.h"
#include "storage/sqlite_store.h"

namespace level_traces_bench {

using vantrel::Json;

// The tracking and the save benchmark both file their traces under this one account key.
constexpr const char* ACCOUNT = "trade-account:demo:1001";
// In milliseconds; the fields that hold seconds take T0 / 1000, which divides without a remainder.
constexpr long long T0 = 1'700'000'000'000;

Json positions(int count) {
  Json rows = Json::array();
  for (int i = 1; i <= count; ++i)
    rows.push_back(Json{{"ticket", i},
                        {"type", i % 2},
                        {"symbol", "EURUSD"},
                        {"time", T0 / 1000},
                        {"time_msc", T0},
                        {"sl", 1.1 + i * 1e-4},
                        {"tp", 1.2 + i * 1e-4}});
  return rows;
}

// The member order matters. The store opens its file inside `dir`, and the traces are built on the
// store and the clock, so both must exist first. Destruction runs the other way, and the directory
// is removed last, after the store has gone.
struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<vantrel::CandleStore> store =
      std::make_unique<vantrel::CandleStore>(dir.filePath(QStringLiteral("bench.db")));
  vantrel::ManualClock clock{T0};
  vantrel::TradeLevelTraces traces{*store, clock, [] { return std::string("UTC"); }};
};

void BM_SnapshotOf50WithoutChanges(benchmark::State& state) {
  Fixture f;
  const Json rows = positions(50);
  (void)f.traces.track_from_positions(ACCOUNT, rows);
  // Read after the first tracking call, which sees all 50 positions for the first time, so
  // whatever that call wrote is left out of the comparison below.
  const int writes = f.traces.writes();
  for (auto _ : state) {
    // Time moves on by 500 ms per snapshot while the levels stay equal, so a write could not be
    // put down to a changed level.
    f.clock.advance_ms(500);
    benchmark::DoNotOptimize(f.traces.track_from_positions(ACCOUNT, rows));
  }
  if (f.traces.writes() != writes) state.SkipWithError("a snapshot without changes wrote the store");
}
BENCHMARK(BM_SnapshotOf50WithoutChanges)->Unit(benchmark::kMicrosecond);

void BM_SaveOf2000TracesOf10Events(benchmark::State& state) {
  Fixture f;
  for (long long ticket = 1; ticket <= 2000; ++ticket) {
    // The pointer is used for this ticket's events only and is fetched anew for the next ticket,
    // so it need not outlast a later insertion.
    Json* trace = f.traces.ensure_trace(ACCOUNT, ticket, Json("EURUSD"), Json("buy"), Json(T0 / 1000));
    // The stops climb from 1.100 to 1.109, one second apart, so no event repeats the level before
    // it. Over all tickets that makes 20,000 events, built before the timing starts.
    for (int i = 0; i < 10; ++i) (void)f.traces.append_event(*trace, "sl", 1.1 + i * 1e-3, T0 + i * 1000, "buy");
  }
  for (auto _ : state) benchmark::DoNotOptimize(f.traces.save());
}
BENCHMARK(BM_SaveOf2000TracesOf10Events)->Unit(benchmark::kMillisecond);

void BM_Enrich5000HistoryRows(benchmark::State& state) {
  vantrel::ManualClock clock{T0};
  vantrel::BrokerTimeContexts contexts(clock, {}, {});
  // The same scope goes to `remember` and to the enrichment; the two-hour offset is handed over
  // once, before the timed loop.
  vantrel::BrokerTimeScope scope;
  scope.broker_account = true;
  scope.selected_key = "broker:4";
  scope.monitor_key = "trade-account:broker:4";
  scope.zone_id = "UTC";
  (void)contexts.remember({{"broker_utc_offset_sec", 7200}, {"generated_at_utc_msc", T0}}, scope);
  Json rows = Json::array();
  for (int i = 0; i < 5000; ++i)
    rows.push_back(Json{{"position_id", i + 1},
                        {"symbol", "EURUSD"},
                        {"open_time", T0 / 1000 + i},
                        {"close_time", T0 / 1000 + i + 60},
                        {"profit", 1.5}});
  for (auto _ : state) benchmark::DoNotOptimize(contexts.enrich_trade_history_rows(rows, scope));
}
BENCHMARK(BM_Enrich5000HistoryRows)->Unit(benchmark::kMillisecond);

}  // namespace level_traces_bench

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
