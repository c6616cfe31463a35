// One M1 day (1,440 bars) through the daily history files: the write, a
// cold read (status row, file, digest, inflate, parse, cache insert), a warm
// read from the day cache, and beside them the raw floor of the same body:
// zlib inflate plus a JSON parse.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "core/json.h"
#include "domain/bars.h"
#include "storage/history_day_file.h"
#include "storage/history_file_store.h"

namespace day_file_bench {

using vantrel::Bar;
using vantrel::HistoryFileStore;

constexpr qint64 kDay = 1'710'460'800;

std::vector<Bar> m1_day() {
  std::vector<Bar> bars;
  for (int i = 0; i < 1440; ++i) {
    Bar bar;
    bar.broker_open_ts = kDay + i * 60;
    bar.time = bar.open_time_utc = bar.broker_open_ts - 7200;
    bar.open = 1.08512 + (i % 97) * 0.00003;
    bar.high = bar.open + 0.00041;
    bar.low = bar.open - 0.00037;
    bar.close = bar.open + 0.00012;
    bar.volume = 100 + i % 53;
    bars.push_back(bar);
  }
  return bars;
}

struct Fixture {
  QTemporaryDir dir{QDir::tempPath() + "/vantrel-bench-XXXXXX"};
  std::vector<Bar> bars = m1_day();
  std::unique_ptr<HistoryFileStore> warm;
  std::unique_ptr<HistoryFileStore> cold;
  QByteArray file;
  std::string body_z;  // the zlib body alone
  std::size_t body_size = 0;

  Fixture() {
    const QString db = dir.filePath("vantrel_cache.sqlite");
    warm = std::make_unique<HistoryFileStore>(db, dir.filePath("hist"));
    if (!warm->write_complete_day(":EURUSD", "M1", kDay, bars).data) std::abort();
    QFile f(warm->day_file_path(":EURUSD", "M1", kDay));
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    file = f.readAll();
    body_z = file.mid(vantrel::day_file::HEADER_SIZE).toStdString();
    body_size = vantrel::day_file::inflate_body(file)->size();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DayWrite(benchmark::State& state) {
  Fixture& f = fixture();
  auto next_day = f.bars;
  for (Bar& bar : next_day) bar.broker_open_ts += 86400;
  for (auto _ : state) {
    auto r = f.warm->write_complete_day(":EURUSD", "M1", kDay + 86400, next_day);
    if (!r.data) state.SkipWithError("write failed");
  }
}

// A store opened afresh for every read: its connection, page cache and day
// cache are all cold, and the read still fills the day cache as it would.
void BM_DayReadCold(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.cold.reset();
    f.cold =
        std::make_unique<HistoryFileStore>(f.dir.filePath("vantrel_cache.sqlite"), f.dir.filePath("hist"));
    state.ResumeTiming();
    auto r = f.cold->load_day_if_complete(":EURUSD", "M1", kDay);
    if (r.data.size() != 1440) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r.data.data());
  }
}

void BM_DayReadWarm(benchmark::State& state) {
  Fixture& f = fixture();
  (void)f.warm->load_day_if_complete(":EURUSD", "M1", kDay);
  for (auto _ : state) {
    auto r = f.warm->load_day_if_complete(":EURUSD", "M1", kDay);
    if (r.data.size() != 1440) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r.data.data());
  }
}

void BM_RawInflateAndParseFloor(benchmark::State& state) {
  Fixture& f = fixture();
  std::string out;
  for (auto _ : state) {
    out.resize(f.body_size);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                   reinterpret_cast<const Bytef*>(f.body_z.data()),
                   static_cast<uLong>(f.body_z.size())) != Z_OK)
      state.SkipWithError("inflate failed");
    auto doc = vantrel::parse_json(std::string_view(out.data(), size));
    benchmark::DoNotOptimize(doc);
  }
  state.counters["body_bytes"] = static_cast<double>(f.body_size);
  state.counters["file_bytes"] = static_cast<double>(f.file.size());
}

BENCHMARK(BM_DayWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawInflateAndParseFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DayReadCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DayReadWarm)->Unit(benchmark::kMicrosecond);

}  // namespace day_file_bench

BENCHMARK_MAIN();
