// The bar guard on the GUI thread's hot paths: a 2,000-bar history page and
// an 11-bar live tail (goals 3 ms and 100 us), and a Darid-Izor metadata
// look-up while the feed's revision is unchanged (goal 20 us).
#include <benchmark/benchmark.h>

#include <cmath>

#include "application/workspace/chart_bar_guard.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "core/clock.h"

namespace vantrel {
namespace bar_guard_bench {

// Unix seconds; the clock and broker_time_msc take milliseconds, hence the factor of 1000 where
// they are set.
constexpr qint64 kNow = 1'700'000'000;

// Bars come oldest first, one minute apart, and each opens at the close before it. With count 11
// the times run from kNow - 660 to kNow - 60, so no bar opens at or after the fixed clock. The
// sine makes every run see the same prices.
std::vector<Bar> page(int count) {
  std::vector<Bar> bars;
  bars.reserve(static_cast<std::size_t>(count));
  double price = 2000.0;
  for (int i = count; i >= 1; --i) {
    Bar bar;
    bar.time = kNow - 60LL * i;
    bar.broker_open_ts = bar.time + 7200;
    bar.open = price;
    price += std::sin(i * 0.37) * 0.8;
    bar.close = price;
    // Counting down from 2000, i hits a multiple of 97 twenty times (1940 down to 97); an 11-bar
    // page gets no spike.
    bar.high = std::max(bar.open, bar.close) + 0.3 + (i % 97 == 0 ? 40.0 : 0.0);  // a spike now and then
    bar.low = std::min(bar.open, bar.close) - 0.3;
    bar.source = "dp";
    bars.push_back(bar);
  }
  return bars;
}

void BM_SanitizePage2000(benchmark::State& state) {
  ManualClock clock(kNow * 1000);
  ChartBarGuard guard(clock);
  // The 7200 s lead, the 120 minutes and the bars' broker_open_ts describe the same offset, so
  // change them together.
  guard.set_storage_time({{"broker_time_msc", (kNow + 7200) * 1000}, {"broker_offset_minutes", 120}});
  const std::vector<Bar> bars = page(2000);
  for (auto _ : state) benchmark::DoNotOptimize(guard.sanitize_series("M1", bars));
}
BENCHMARK(BM_SanitizePage2000)->Unit(benchmark::kMillisecond);

void BM_SanitizeLiveTail11(benchmark::State& state) {
  ManualClock clock(kNow * 1000);
  ChartBarGuard guard(clock);
  const std::vector<Bar> bars = page(11);
  for (auto _ : state) benchmark::DoNotOptimize(guard.sanitize_series("M1", bars));
}
BENCHMARK(BM_SanitizeLiveTail11)->Unit(benchmark::kMicrosecond);

// Both methods must report the same revision, or the feed would no longer count as unchanged. A
// snapshot copies the metadata of all 300 symbols, a cost that shows in the timing if a look-up
// takes one.
class FixedFeed : public LocalMetaMetadataFeed {
 public:
  FixedFeed() {
    metadata = Json::object();
    for (int i = 0; i < 300; ++i) {
      metadata["SYM" + std::to_string(i)] = {{"digits", 5},
                                             {"point", 0.00001},
                                             {"trade_tick_value", 1.0},
                                             {"trade_tick_size", 0.00001},
                                             {"trade_contract_size", 100000},
                                             {"volume_min", 0.01},
                                             {"volume_max", 100},
                                             {"volume_step", 0.01}};
    }
  }
  qint64 metadata_revision() const override { return 7; }
  std::pair<qint64, Json> metadata_snapshot() const override { return {7, metadata}; }
  Json metadata;
};

void BM_MetadataLookupUnchangedRevision(benchmark::State& state) {
  FixedFeed feed;
  LocalMetaRuntimeMetadataCache cache;
  // The look-up holds a plain pointer to the feed, so the feed has to outlive it.
  LocalMetaMetadataLookup lookup{"darid-izor:local:1",       &feed, "SYM250", {"SYM250"},
                                 [](const Json&, qint64) {}, {}};
  // One untimed call first, so that the timed ones repeat a look-up this cache has already served.
  benchmark::DoNotOptimize(local_meta_chart_symbol_metadata(cache, lookup));
  for (auto _ : state) benchmark::DoNotOptimize(local_meta_chart_symbol_metadata(cache, lookup));
}
BENCHMARK(BM_MetadataLookupUnchangedRevision)->Unit(benchmark::kMicrosecond);

}  // namespace bar_guard_bench
}  // namespace vantrel

BENCHMARK_MAIN();
