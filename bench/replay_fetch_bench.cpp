// The replay data provider's reads of the Store in a pair holding 1,000,000
// stored M1 bars: classifying a failure of each kind (the oldest broker time
// of the whole series, the bridge bar after the start, the newest broker
// time a chart sync starts from) and the context test every reply runs.
// Each must read bounded ranges, never the whole series.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "application/chart_replay/availability.h"
#include "application/chart_replay/data_provider.h"
#include "domain/bars.h"
#include "storage/sqlite_store.h"

namespace replay_fetch_bench {

using vantrel::Bar;
using vantrel::CandleStore;
using vantrel::chart_replay::ReplayFailure;
using vantrel::chart_replay::ReplayFetchPlan;
using vantrel::chart_replay::ReplayParticipant;

constexpr qint64 kOffset = 7'200;
constexpr qint64 kFirst = 1'600'041'600;
constexpr int kStoredBars = 1'000'000;
constexpr qint64 kStart = kFirst + qint64(kStoredBars / 2) * 60;
// Right after the start the bars carry no broker time for ten minutes.
constexpr qint64 kUntimedFrom = kStart + 60, kUntimedUntil = kStart + 660;

Bar m1_bar(qint64 time, int i) {
  Bar bar;
  bar.time = bar.open_time_utc = time;
  bar.broker_open_ts = time >= kUntimedFrom && time < kUntimedUntil ? 0 : time + kOffset;
  bar.open = 1.08512 + (i % 97) * 0.00003;
  bar.high = bar.open + 0.00041;
  bar.low = bar.open - 0.00037;
  bar.close = bar.open + 0.00012;
  bar.volume = 100 + i % 53;
  return bar;
}

struct Fixture {
  QTemporaryDir dir{QDir::tempPath() + "/vantrel-bench-XXXXXX"};
  std::unique_ptr<CandleStore> store;
  ReplayParticipant participant;

  Fixture() {
    store = std::make_unique<CandleStore>(dir.filePath("vantrel_cache.sqlite"));
    std::vector<Bar> bars;
    bars.reserve(kStoredBars);
    for (int i = 0; i < kStoredBars; ++i) bars.push_back(m1_bar(kFirst + qint64(i) * 60, i));
    if (!store->upsert_bars("FX:GBPUSD", "M1", bars).ok) std::abort();
    participant.symbol = "GBPUSD";
    participant.full_symbol = "FX:GBPUSD";
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void plan_case(benchmark::State& state, const char* reason, qint64 first, qint64 last, bool expect_cursor) {
  Fixture& f = fixture();
  const ReplayFailure failure{f.participant, reason, kStart, kStart + 3600, first, last};
  ReplayFetchPlan plan;
  for (auto _ : state) {
    plan = vantrel::chart_replay::plan_replay_fetch(f.store.get(), failure, kStart);
    benchmark::DoNotOptimize(plan);
  }
  if (expect_cursor && plan.older_cursor <= 0) state.SkipWithError("no cursor found");
  state.counters["count"] = plan.count;
}

// The oldest broker time of the whole series, half a million bars before the start.
void BM_PlanMissingStart(benchmark::State& state) {
  plan_case(state, vantrel::chart_replay::REASON_MISSING_START, kStart - 60, kStart + 3600, true);
}
BENCHMARK(BM_PlanMissingStart)->Unit(benchmark::kMicrosecond);

// The first broker-timed bar after the start, past ten untimed bars.
void BM_PlanMissingAfterStartBridge(benchmark::State& state) {
  plan_case(state, vantrel::chart_replay::REASON_MISSING_AFTER_START, kStart - 60, kStart + 60, true);
}
BENCHMARK(BM_PlanMissingAfterStartBridge)->Unit(benchmark::kMicrosecond);

void BM_PlanNoLocalCandles(benchmark::State& state) {
  plan_case(state, vantrel::chart_replay::REASON_NO_LOCAL_CANDLES, 0, 0, false);
}
BENCHMARK(BM_PlanNoLocalCandles)->Unit(benchmark::kMicrosecond);

void BM_ContextTestOfAMillionBarPair(benchmark::State& state) {
  Fixture& f = fixture();
  bool local = false;
  for (auto _ : state) {
    local = vantrel::chart_replay::replay_context_local(f.store.get(), f.participant, kStart);
    benchmark::DoNotOptimize(local);
  }
  if (!local) state.SkipWithError("the context should be local");
}
BENCHMARK(BM_ContextTestOfAMillionBarPair)->Unit(benchmark::kMicrosecond);

}  // namespace replay_fetch_bench

BENCHMARK_MAIN();
