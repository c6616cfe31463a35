// The chart-loading merge on the GUI thread: a 10,000-bar base with a
// 3,720-bar older page laid under it (the progressive backfill's size), and
// a live repair over the base's end.
#include <benchmark/benchmark.h>

#include <vector>

#include "application/chart_loading/series_policy.h"
#include "domain/bars.h"

namespace {

std::vector<vantrel::Bar> run(qint64 start, int count) {
  std::vector<vantrel::Bar> bars;
  bars.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    vantrel::Bar bar;
    bar.time = start + i * 60;
    bar.broker_open_ts = bar.time + 7200;
    bar.open_time_utc = bar.time;
    bar.open = bar.high = bar.low = bar.close = 1.1 + i * 1e-5;
    bar.volume = 10.0;
    bar.source = "dp-history-api";
    bars.push_back(bar);
  }
  return bars;
}

void BM_MergeOlderPageUnderBase(benchmark::State& state) {
  const auto base = run(1'700'000'000, 10000);
  // Overlaps the base's first 120 bars, as a backfill page does.
  const auto page = run(1'700'000'000 - 3600 * 60, 3720);
  for (auto _ : state) {
    auto merged = vantrel::chart_loading::merge_series(page, base);
    benchmark::DoNotOptimize(merged.data());
  }
  state.SetItemsProcessed(state.iterations() * (10000 + 3720));
}
BENCHMARK(BM_MergeOlderPageUnderBase)->Unit(benchmark::kMicrosecond);

void BM_MergeRepairOverBase(benchmark::State& state) {
  const auto base = run(1'700'000'000, 10000);
  const auto repair = run(1'700'000'000 + 9000 * 60, 3720);
  for (auto _ : state) {
    auto merged = vantrel::chart_loading::merge_series(base, repair);
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_MergeRepairOverBase)->Unit(benchmark::kMicrosecond);

void BM_MergeUnorderedInput(benchmark::State& state) {
  auto base = run(1'700'000'000, 10000);
  std::swap(base[10], base[20]);
  const auto page = run(1'700'000'000 - 3600 * 60, 3720);
  for (auto _ : state) {
    auto merged = vantrel::chart_loading::merge_series(page, base);
    benchmark::DoNotOptimize(merged.data());
  }
}
BENCHMARK(BM_MergeUnorderedInput)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
