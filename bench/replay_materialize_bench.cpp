// The replay history materializer's two hot paths: one hydration of a
// chart's window from the daily history files, at its cap of 64 pages (three
// M1 days each) copied into the Store, and one coverage check of a one-hour
// M1 window in a pair holding 1,000,000 stored bars, which reads only its
// window.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <vector>

#include "application/chart_replay/history_materializer.h"
#include "domain/bars.h"
#include "storage/history_file_store.h"
#include "storage/sqlite_store.h"

namespace vantrel::chart_replay {

class ReplayHistoryMaterializerProbe {
 public:
  static void hydrate(ReplayHistoryMaterializer& m, const ReplayHistoryRequirement& r) { m.hydrate(r); }
};

}  // namespace vantrel::chart_replay

namespace replay_materialize_bench {

using vantrel::Bar;
using vantrel::CandleStore;
using vantrel::HistoryFileStore;
using vantrel::chart_replay::ReplayHistoryMaterializer;
using vantrel::chart_replay::ReplayHistoryRequirement;

constexpr qint64 kOffset = 7'200;
constexpr qint64 kFirstDay = 1'600'041'600;  // a day start, long before any cut-off
constexpr int kDays = 200;                   // more than 64 pages of three days
constexpr int kStoredBars = 1'000'000;

Bar m1_bar(qint64 time, int i) {
  Bar bar;
  bar.time = bar.open_time_utc = time;
  bar.broker_open_ts = time + kOffset;
  bar.open = 1.08512 + (i % 97) * 0.00003;
  bar.high = bar.open + 0.00041;
  bar.low = bar.open - 0.00037;
  bar.close = bar.open + 0.00012;
  bar.volume = 100 + i % 53;
  return bar;
}

ReplayHistoryRequirement requirement(const char* symbol, qint64 start, qint64 horizon, int context) {
  ReplayHistoryRequirement r;
  r.participant.symbol = r.participant.full_symbol = symbol;
  r.start_time = start;
  r.horizon_time = horizon;
  r.context_bars = context;
  r.coverage_start = start - 60 * context;
  return r;
}

struct Fixture {
  QTemporaryDir dir{QDir::tempPath() + "/vantrel-bench-XXXXXX"};
  std::unique_ptr<CandleStore> store;
  std::unique_ptr<HistoryFileStore> days;
  std::unique_ptr<ReplayHistoryMaterializer> materializer;

  Fixture() {
    const QString db = dir.filePath("vantrel_cache.sqlite");
    store = std::make_unique<CandleStore>(db);
    days = std::make_unique<HistoryFileStore>(db, dir.filePath("hist"));
    // Day files whose broker days hold 1,440 bars each.
    for (int d = 0; d < kDays; ++d) {
      const qint64 day = kFirstDay + qint64(d) * 86'400;
      std::vector<Bar> bars;
      for (int i = 0; i < 1440; ++i) bars.push_back(m1_bar(day - kOffset + i * 60, i));
      if (!days->write_complete_day("FX:EURUSD", "M1", day, bars).data) std::abort();
    }
    // The pair of the coverage check: a million bars in a row.
    std::vector<Bar> bars;
    bars.reserve(kStoredBars);
    for (int i = 0; i < kStoredBars; ++i) bars.push_back(m1_bar(kFirstDay + qint64(i) * 60, i));
    if (!store->upsert_bars("FX:GBPUSD", "M1", bars).ok) std::abort();
    ReplayHistoryMaterializer::Options options;
    options.store = store.get();
    options.history_store = days.get();
    materializer = std::make_unique<ReplayHistoryMaterializer>(std::move(options));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The last day's last hour, its window reaching back over every day file;
// the newest bar of the window carries the broker offset the walk needs.
// Repeated: the Store already holds the pages, as after the first reply of
// a run. Into an empty Store: the first hydration of a run.
void hydrate_case(benchmark::State& state, bool empty_store) {
  Fixture& f = fixture();
  const qint64 horizon = kFirstDay + qint64(kDays) * 86'400 - kOffset - 60;
  ReplayHistoryRequirement r = requirement("FX:EURUSD", horizon - 3600, horizon, 1200);
  r.coverage_start = 0;
  const auto anchor = [&] {
    if (!f.store->upsert_bars("FX:EURUSD", "M1", std::vector<Bar>{m1_bar(horizon, 0)}).ok) std::abort();
  };
  anchor();
  vantrel::chart_replay::ReplayHistoryMaterializerProbe::hydrate(*f.materializer, r);
  for (auto _ : state) {
    if (empty_store) {
      state.PauseTiming();
      (void)f.store->clear_symbol_timeframe_history("FX:EURUSD", "M1");
      anchor();
      state.ResumeTiming();
    }
    vantrel::chart_replay::ReplayHistoryMaterializerProbe::hydrate(*f.materializer, r);
  }
  const auto stored = f.store->get_bars_range("FX:EURUSD", "M1", 0, horizon + 60);
  state.counters["bars_stored"] = double(stored.ok ? stored.data.size() : 0);
}
void BM_HydrateSixtyFourDayFilePagesRepeated(benchmark::State& state) {
  hydrate_case(state, false);
}
BENCHMARK(BM_HydrateSixtyFourDayFilePagesRepeated)->Unit(benchmark::kMillisecond);
void BM_HydrateSixtyFourDayFilePagesIntoAnEmptyStore(benchmark::State& state) {
  hydrate_case(state, true);
}
BENCHMARK(BM_HydrateSixtyFourDayFilePagesIntoAnEmptyStore)->Unit(benchmark::kMillisecond);

// The two floors under it: the same 64 pages read from the day files alone,
// and written to the Store alone.
void BM_FloorDayFilePagesRead(benchmark::State& state) {
  Fixture& f = fixture();
  const qint64 newest = kFirstDay + qint64(kDays) * 86'400;
  for (auto _ : state) {
    qint64 cursor = newest;
    for (int i = 0; i < 64; ++i) {
      auto page = f.days->get_bars_before_page("FX:EURUSD", "M1", cursor, 5000);
      if (!page.ok || page.data.bars.empty()) break;
      cursor = page.data.bars.front().broker_open_ts;
    }
  }
}
BENCHMARK(BM_FloorDayFilePagesRead)->Unit(benchmark::kMillisecond);

void BM_FloorStoreWrites(benchmark::State& state) {
  Fixture& f = fixture();
  const qint64 newest = kFirstDay + qint64(kDays) * 86'400;
  std::vector<std::vector<Bar>> pages;
  qint64 cursor = newest;
  for (int i = 0; i < 64; ++i) {
    auto page = f.days->get_bars_before_page("FX:EURUSD", "M1", cursor, 5000);
    if (!page.ok || page.data.bars.empty()) break;
    cursor = page.data.bars.front().broker_open_ts;
    pages.push_back(std::move(page.data.bars));
  }
  for (auto _ : state)
    for (const auto& page : pages) (void)f.store->upsert_bars("FX:EURUSD", "M1", page);
}
BENCHMARK(BM_FloorStoreWrites)->Unit(benchmark::kMillisecond);

void BM_CoverageOfAMillionBarPair(benchmark::State& state) {
  Fixture& f = fixture();
  const qint64 start = kFirstDay + qint64(kStoredBars / 2) * 60;
  const ReplayHistoryRequirement r = requirement("FX:GBPUSD", start, start + 3600, 340);
  vantrel::chart_replay::ReplayHistoryCoverage coverage;
  for (auto _ : state) {
    coverage = vantrel::chart_replay::replay_history_coverage(f.store.get(), r);
    benchmark::DoNotOptimize(coverage);
  }
  if (!coverage.full)
    state.SkipWithError(("the window should be covered: " + std::to_string(coverage.first_time) + " " +
                         std::to_string(coverage.last_time) + " " + std::to_string(start))
                            .c_str());
}
BENCHMARK(BM_CoverageOfAMillionBarPair)->Unit(benchmark::kMicrosecond);

}  // namespace replay_materialize_bench

BENCHMARK_MAIN();
