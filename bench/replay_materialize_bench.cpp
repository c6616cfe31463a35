// The replay history materializer's two hot paths: one hydration of a
// chart's window from the daily history files, at its cap of 64 pages (three
// M1 days each) copied into the Store, and one coverage check of a one-hour
// M1 window in a pair holding 1,000,000 stored bars, which reads only its
// window. A run hydrates every window at its start and again after every
// reply; the cases measure the first (into an empty Store, or one already
// holding the bars) and the later ones.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <vector>

#include "application/chart_loading/models.h"
#include "application/chart_replay/day_files.h"
#include "application/chart_replay/history_materializer.h"
#include "application/workspace/chart_bar_guard.h"
#include "candle_insert_floor.h"
#include "core/clock.h"
#include "domain/bars.h"
#include "storage/change_journal.h"
#include "storage/history_file_store.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "storage/sqlite_store_internal.h"

namespace vantrel::chart_replay {

class ReplayHistoryMaterializerProbe {
 public:
  static int hydrate(ReplayHistoryMaterializer& m, const ReplayHistoryRequirement& r) { return m.hydrate(r); }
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
  // Prices of five decimals, as a feed sends them (sums of doubles would
  // write as seventeen digits no feed sends).
  const auto points = [](int p) { return p / 100'000.0; };
  const int open = 108'512 + (i % 97) * 3;
  bar.open = points(open);
  bar.high = points(open + 41);
  bar.low = points(open - 37);
  bar.close = points(open + 12);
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
  vantrel::ChartBarGuard guard{vantrel::system_clock()};
  std::unique_ptr<ReplayHistoryMaterializer> materializer;
  // With the bar guard the window runs over every page, as the program does.
  std::unique_ptr<ReplayHistoryMaterializer> guarded;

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
    materializer = std::make_unique<ReplayHistoryMaterializer>(options);
    options.sanitizer = [this](const std::string&, const std::string& tf, const std::vector<Bar>& page) {
      return guard.sanitize_series(tf, page);
    };
    guarded = std::make_unique<ReplayHistoryMaterializer>(std::move(options));
  }
  ReplayHistoryMaterializer& pick(bool sanitized) { return sanitized ? *guarded : *materializer; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The last day's last hour, its window reaching back over every day file;
// the newest bar of the window carries the broker offset the walk needs.
qint64 last_horizon() {
  return kFirstDay + qint64(kDays) * 86'400 - kOffset - 60;
}
ReplayHistoryRequirement whole_window() {
  const qint64 horizon = last_horizon();
  ReplayHistoryRequirement r = requirement("FX:EURUSD", horizon - 3600, horizon, 1200);
  r.coverage_start = 0;
  return r;
}
void store_anchor() {
  if (!fixture().store->upsert_bars("FX:EURUSD", "M1", std::vector<Bar>{m1_bar(last_horizon(), 0)}).ok)
    std::abort();
}
void count_stored(benchmark::State& state) {
  const auto stored = fixture().store->get_bars_range("FX:EURUSD", "M1", 0, last_horizon() + 60);
  state.counters["bars_stored"] = double(stored.ok ? stored.data.size() : 0);
}

// A run's first hydration: every iteration is a new run (so nothing it
// copied before counts), into a Store that already holds the bars (as when
// a window is replayed again) or into an empty one. Argument 1: with the
// program's bar guard as the sanitizer.
void hydrate_case(benchmark::State& state, bool empty_store) {
  Fixture& f = fixture();
  ReplayHistoryMaterializer& m = f.pick(state.range(0) != 0);
  const ReplayHistoryRequirement r = whole_window();
  store_anchor();
  vantrel::chart_replay::ReplayHistoryMaterializerProbe::hydrate(m, r);
  qint64 written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    m.cancel();
    if (empty_store) {
      (void)f.store->clear_symbol_timeframe_history("FX:EURUSD", "M1");
      store_anchor();
    }
    const qint64 at = vantrel::candle_row_changes().position();
    state.ResumeTiming();
    vantrel::chart_replay::ReplayHistoryMaterializerProbe::hydrate(m, r);
    state.PauseTiming();
    const auto changes = vantrel::candle_row_changes().changed_since("FX:EURUSD", "M1", at);
    written += changes ? changes->rows : -1;
    state.ResumeTiming();
  }
  state.counters["rows_written"] = benchmark::Counter(double(written), benchmark::Counter::kAvgIterations);
  count_stored(state);
}
void BM_HydrateSixtyFourDayFilePagesRepeated(benchmark::State& state) {
  hydrate_case(state, false);
}
BENCHMARK(BM_HydrateSixtyFourDayFilePagesRepeated)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
void BM_HydrateSixtyFourDayFilePagesIntoAnEmptyStore(benchmark::State& state) {
  hydrate_case(state, true);
}
BENCHMARK(BM_HydrateSixtyFourDayFilePagesIntoAnEmptyStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The hydrations after the run's replies. The feed pages back from the
// horizon 5,000 bars at a time, over the days the day files already hold (so
// no day is written); each reply is stored first, untimed, as the reply
// handler does, then the window is hydrated again. The pages a reply's bars
// fall into are read and compared again, and the reply's rows written back
// from the day files (whose rows name the files as their source); the other
// pages are not touched.
void BM_HydrateAfterEachReplyOfARun(benchmark::State& state) {
  Fixture& f = fixture();
  ReplayHistoryMaterializer& m = f.pick(state.range(0) != 0);
  const ReplayHistoryRequirement r = whole_window();
  store_anchor();
  m.cancel();
  vantrel::chart_replay::ReplayHistoryMaterializerProbe::hydrate(m, r);
  const qint64 newest = last_horizon() + kOffset + 60;  // broker time, as the first request asks
  const qint64 span = 5000 * 60;
  const qint64 replies = (newest - kFirstDay) / span;
  qint64 k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const qint64 before = newest - (k++ % replies) * span;
    std::vector<Bar> page;
    vantrel::chart_loading::HistoryReply reply;
    for (qint64 b = before - span; b < before; b += 60) {
      const qint64 day = HistoryFileStore::server_day_start(b);
      page.push_back(m1_bar(b - kOffset, int((b - day) / 60)));
      if (reply.server_days.empty() || reply.server_days.back().start != day)
        reply.server_days.push_back({day, day + 86'400});
    }
    // As the reply handler stores it: sanitised, written whole, its listed days kept.
    if (state.range(0) != 0) page = f.guard.sanitize_series("M1", page);
    if (!f.store->upsert_bars("FX:EURUSD", "M1", page).ok) std::abort();
    (void)vantrel::chart_replay::write_listed_replay_days(*f.days, "FX:EURUSD", "M1", page, reply);
    state.ResumeTiming();
    vantrel::chart_replay::ReplayHistoryMaterializerProbe::hydrate(m, r);
  }
  count_stored(state);
}
BENCHMARK(BM_HydrateAfterEachReplyOfARun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

std::vector<std::vector<Bar>> sixty_four_pages() {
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
  return pages;
}

// The pages written over the rows they already hold (argument 0), or into
// an emptied pair (argument 1).
void BM_FloorStoreWrites(benchmark::State& state) {
  Fixture& f = fixture();
  const auto pages = sixty_four_pages();
  for (auto _ : state) {
    if (state.range(0) != 0) {
      state.PauseTiming();
      (void)f.store->clear_symbol_timeframe_history("FX:EURUSD", "M1");
      state.ResumeTiming();
    }
    for (const auto& page : pages) (void)f.store->upsert_bars("FX:EURUSD", "M1", page);
  }
}
BENCHMARK(BM_FloorStoreWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What SQLite alone takes for the same rows into the emptied pair of the
// same table, a transaction a page as the program writes them: one prepared
// plain insert, texts bound in place, no logic.
void BM_FloorBareSqliteInserts(benchmark::State& state) {
  Fixture& f = fixture();
  const auto pages = sixty_four_pages();
  for (auto _ : state) {
    state.PauseTiming();
    (void)f.store->clear_symbol_timeframe_history("FX:EURUSD", "M1");
    state.ResumeTiming();
    vantrel::CandleStoreInternals::with_connection(*f.store, [&](vantrel::sqlite::Database& db) {
      sqlite3* h = db.handle();
      sqlite3_stmt* st = candle_insert_floor::prepare(h);
      sqlite3_bind_text(st, 1, "FX:EURUSD", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, "M1", -1, SQLITE_STATIC);
      for (const auto& page : pages) {
        sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Bar& bar : page) {
          sqlite3_bind_int64(st, 3, bar.time);
          sqlite3_bind_int64(st, 4, bar.broker_open_ts);
          sqlite3_bind_int64(st, 5, bar.open_time_utc);
          sqlite3_bind_int64(st, 6, bar.open_time_utc + 60);
          sqlite3_bind_text(st, 7, "", 0, SQLITE_STATIC);
          sqlite3_bind_double(st, 8, bar.open);
          sqlite3_bind_double(st, 9, bar.high);
          sqlite3_bind_double(st, 10, bar.low);
          sqlite3_bind_double(st, 11, bar.close);
          sqlite3_bind_double(st, 12, bar.volume.value_or(0.0));
          sqlite3_bind_int64(st, 13, 1);
          sqlite3_bind_text(st, 14, bar.source.c_str(), int(bar.source.size()), SQLITE_STATIC);
          if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
          sqlite3_reset(st);
        }
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      }
      sqlite3_finalize(st);
    });
  }
}
BENCHMARK(BM_FloorBareSqliteInserts)->Unit(benchmark::kMillisecond);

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
