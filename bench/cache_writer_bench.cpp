// A burst of 10,000 upserts through the chart cache writer, as a live feed
// would hand them over: the cost of each enqueue on the caller's thread (the
// mean and the worst one) and the time until flush reports everything
// written.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>

#include "domain/bars.h"
#include "storage/chart_cache_store_v2.h"
#include "storage/chart_cache_writer_v2.h"

namespace cache_writer_bench {

using vantrel::Bar;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 10'000;

Bar live_bar(qint64 t, int i) {
  Bar bar;
  bar.time = t;
  bar.broker_open_ts = t + 7200;
  bar.open_time_utc = t;
  bar.close_time_utc = t + 60;
  bar.open = 1.085 + (i % 50) * 1e-5;
  bar.high = bar.open + 0.0004;
  bar.low = bar.open - 0.0003;
  bar.close = bar.open + 0.0001;
  bar.volume = i % 90;
  bar.confirmed = i % 4 == 3;
  bar.source = "dp";
  return bar;
}

// range(0): pairs the burst is spread over; every fourth update of a pair
// opens a new one-minute bar, the others update the forming one.
void BM_WriterBurst(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  QTemporaryDir dir(QDir::tempPath() + "/vantrel-bench-XXXXXX");
  const QString db = dir.filePath("vantrel_cache.sqlite");
  { vantrel::ChartCacheStoreV2 schema(db); }
  double enqueue_total_us = 0, enqueue_worst_us = 0, flush_total_ms = 0;
  int round = 0;
  for (auto _ : state) {
    vantrel::ChartCacheWriterV2 writer(db);
    writer.start();
    const qint64 base = 1'700'000'000 + static_cast<qint64>(round++) * 86400;
    const auto burst_start = Clock::now();
    for (int i = 0; i < kJobs; ++i) {
      const int pair = i % pairs;
      const int n = i / pairs;
      const auto t0 = Clock::now();
      writer.enqueue_upsert(":P" + std::to_string(pair), "M1", {live_bar(base + (n / 4) * 60, n)});
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      enqueue_worst_us = std::max(enqueue_worst_us, us);
    }
    const auto burst_end = Clock::now();
    if (!writer.flush(60.0)) state.SkipWithError("flush failed");
    const auto flushed = Clock::now();
    enqueue_total_us += std::chrono::duration<double, std::micro>(burst_end - burst_start).count();
    flush_total_ms += std::chrono::duration<double, std::milli>(flushed - burst_start).count();
    writer.stop();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["enqueue_us_per_job"] = enqueue_total_us / runs / kJobs;
  state.counters["worst_enqueue_us"] = enqueue_worst_us;
  state.counters["burst_to_flushed_ms"] = flush_total_ms / runs;
}

BENCHMARK(BM_WriterBurst)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace cache_writer_bench

BENCHMARK_MAIN();
