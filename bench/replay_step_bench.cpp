// The replay's per-step work and its one-off dataset: the forming H1 candle
// at each step over 100,000 one-minute intrabar rows (goal under 5 us), the
// dataset check of a step far from its loaded end (under 1 us), and one M1
// dataset of 1,260 bars (340 of context, 920 forward) prepared from a store
// of 500,000 bars of that pair (under 10 ms).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "application/chart_replay/dataset_source.h"
#include "application/chart_replay/intrabar.h"
#include "application/chart_replay/ports.h"
#include "storage/sqlite_store.h"

namespace replay_step_bench {

using vantrel::Bar;
namespace cr = vantrel::chart_replay;

constexpr qint64 kFirst = 1'600'000'000 - 1'600'000'000 % 3'600;  // an hour's open, long before any cut-off
constexpr int kIntrabarRows = 100'000;
constexpr int kStoreBars = 500'000;
constexpr int kForward = 920;

Bar minute_bar(int i) {
  Bar bar;
  bar.time = kFirst + qint64(i) * 60;
  bar.broker_open_ts = bar.time + 7'200;
  bar.open_time_utc = bar.time;
  bar.close_time_utc = bar.time + 60;
  bar.open = 1.1 + (i % 97) * 1e-5;
  bar.high = bar.open + 0.0004;
  bar.low = bar.open - 0.0003;
  bar.close = bar.open + 0.0001;
  bar.volume = 3.0;
  bar.source = "dp";
  return bar;
}

// A view with the default counts and no bars of its own.
struct CountsView final : cr::ReplayViewPort {
  std::optional<std::vector<qint64>> replay_available_times() const override { return std::vector<qint64>{}; }
  std::optional<int> default_visible_candles() const override { return 200; }
  std::optional<int> default_right_margin_bars() const override { return 20; }
  void enter_chart_replay_select_mode() override {}
  void start_chart_replay_at_time(qint64, bool, bool, bool) override {}
  void sync_chart_replay_to_time(qint64, const cr::PartialCandle*) override {}
  void set_chart_replay_playback_state(bool, int) override {}
  void stop_chart_replay(bool, bool) override {}
};

struct StoreFixture {
  QTemporaryDir dir{QDir::tempPath() + "/vantrel-bench-XXXXXX"};
  std::unique_ptr<vantrel::CandleStore> store;
  CountsView view;
  cr::ReplayParticipant participant;
  qint64 start = 0;
  qint64 horizon = 0;

  StoreFixture() {
    store = std::make_unique<vantrel::CandleStore>(dir.filePath("vantrel_cache.sqlite"));
    std::vector<Bar> chunk;
    for (int i = 0; i < kStoreBars; ++i) {
      chunk.push_back(minute_bar(i));
      if (chunk.size() == 100'000) {
        (void)store->upsert_bars("FX:EURUSD", "M1", chunk);
        chunk.clear();
      }
    }
    participant.symbol = "EURUSD";
    participant.full_symbol = "FX:EURUSD";
    participant.view = &view;
    start = minute_bar(kStoreBars - kForward).time;
    horizon = minute_bar(kStoreBars - 1).time + 60;
  }
};

StoreFixture& store_fixture() {
  static StoreFixture f;
  return f;
}

void BM_PartialCandleStep(benchmark::State& state) {
  std::vector<Bar> rows;
  rows.reserve(kIntrabarRows);
  for (int i = 0; i < kIntrabarRows; ++i) rows.push_back(minute_bar(i));
  const cr::IntrabarSeries series = cr::IntrabarSeries::from_rows(std::move(rows));
  std::vector<Bar> hours;
  for (int h = 0; h * 60 < kIntrabarRows; ++h) {
    Bar bar = minute_bar(h * 60);
    bar.high = 2.0;
    hours.push_back(bar);
  }
  int step = 0;
  for (auto _ : state) {
    const qint64 cursor = series.times[std::size_t(step)];
    auto candle = series.partial_candle(hours[std::size_t(step / 60)], cursor, 3'600);
    benchmark::DoNotOptimize(candle);
    if (++step == kIntrabarRows) step = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PartialCandleStep);

void BM_EnsureCursorBelowThreshold(benchmark::State& state) {
  StoreFixture& f = store_fixture();
  cr::ReplayDataSource source(f.store.get());
  // A far horizon keeps more to load; the cursor stays on the start.
  source.prepare_session({f.participant}, f.start - 100'000 * 60, f.horizon);
  const qint64 cursor = f.start - 100'000 * 60;
  for (auto _ : state) {
    auto dataset = source.ensure_cursor(0, cursor);
    benchmark::DoNotOptimize(dataset);
  }
  if (!source.dataset_for(0)->has_more) state.SkipWithError("dataset has nothing more to load");
}
BENCHMARK(BM_EnsureCursorBelowThreshold);

void BM_PrepareM1Dataset(benchmark::State& state) {
  StoreFixture& f = store_fixture();
  cr::ReplayDataSource source(f.store.get());
  std::size_t bars = 0;
  for (auto _ : state) {
    const cr::ReplayPreparedSession session = source.prepare_session({f.participant}, f.start, f.horizon);
    bars = session.dataset_for(0)->bars.size();
    benchmark::DoNotOptimize(bars);
  }
  state.counters["bars"] = double(bars);
  if (bars != 340 + kForward) state.SkipWithError("unexpected dataset size");
}
BENCHMARK(BM_PrepareM1Dataset)->Unit(benchmark::kMillisecond);

}  // namespace replay_step_bench

BENCHMARK_MAIN();
