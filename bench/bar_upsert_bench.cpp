// One call of upsert_bars with 100,000 one-minute bars into a store that
// already holds 1,000,000 rows, beside the plain SQLite floor: one prepared
// insert of the same rows in one transaction, no logic.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "candle_insert_floor.h"
#include "domain/bars.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store_internal.h"

namespace bar_upsert_bench {

using vantrel::Bar;
using vantrel::CandleStoreInternals;

constexpr int kFixtureRows = 1'000'000;
constexpr int kBars = 100'000;
constexpr qint64 kFirst = 1'600'000'000;  // long before any cut-off

// The directory is declared before the store, so the store is destroyed first and its database
// file still has a folder while it closes.
struct Fixture {
  QTemporaryDir dir{QDir::tempPath() + "/vantrel-bench-XXXXXX"};
  std::unique_ptr<vantrel::CandleStore> store;
  std::vector<Bar> bars;

  Fixture() {
    const QString path = dir.filePath("vantrel_cache.sqlite");
    store = std::make_unique<vantrel::CandleStore>(path);
    // Ten other pairs of 100,000 bars, written the fastest way there is.
    CandleStoreInternals::with_connection(*store, [&](vantrel::sqlite::Database& db) {
      // One transaction around all rows; in autocommit mode SQLite would commit each of the
      // million inserts on its own.
      db.exec("BEGIN");
      auto st = db.prepare(
          "INSERT INTO candles (symbol, tf, t, broker_open_ts, open_time_utc, close_time_utc, "
          "broker_open_time, "
          "o, h, l, c, v, confirmed, source) VALUES (?, 'M1', ?, ?, ?, ?, '', ?, ?, ?, ?, ?, 1, 'du_rir')");
      for (int i = 0; i < kFixtureRows; ++i) {
        // Times restart for each symbol: row 250,000 becomes :P2 at kFirst + 50,000 * 60. No two
        // rows share both symbol and time.
        const qint64 t = kFirst + static_cast<qint64>(i % 100'000) * 60;
        // Only the question marks take an index. The timeframe, the empty text, the confirmed flag
        // and the source are literals in the SQL, so the volume is parameter 10, not 12.
        st.bind_text(1, ":P" + std::to_string(i / 100'000));
        st.bind_int64(2, t);
        st.bind_int64(3, t + 7200);
        st.bind_int64(4, t);
        st.bind_int64(5, t + 60);
        st.bind_double(6, 1.1);
        st.bind_double(7, 1.2);
        st.bind_double(8, 1.0);
        st.bind_double(9, 1.15);
        st.bind_double(10, 5.0);
        st.step();
        // A stepped statement must be reset before it is bound again. Reset keeps the old
        // bindings, but each pass overwrites all ten.
        st.reset();
      }
      db.exec("COMMIT");
    });
    bars.reserve(kBars);
    for (int i = 0; i < kBars; ++i) {
      Bar bar;
      bar.time = kFirst + static_cast<qint64>(i) * 60;
      bar.broker_open_ts = bar.time + 7200;
      bar.open_time_utc = bar.time;
      bar.close_time_utc = bar.time + 60;
      // The open climbs by 0.000001 a bar, from 1.1 to 1.199999, so neighbouring rows differ in
      // price.
      bar.open = 1.1 + i * 1e-6;
      bar.high = bar.open + 0.001;
      bar.low = bar.open - 0.001;
      bar.close = bar.open + 0.0005;
      bar.volume = 12.0;
      bar.source = "dp";
      bars.push_back(bar);
    }
  }

  // Puts the table back to the fixture's own rows after a round; otherwise the next round would
  // meet the :BENCH rows just written. The truncating checkpoint moves the write-ahead log into
  // the database and empties it, so a round does not inherit the log of the one before.
  void remove_written() {
    CandleStoreInternals::with_connection(*store, [](vantrel::sqlite::Database& db) {
      db.execute("DELETE FROM candles WHERE symbol = ':BENCH'");
      db.pragma("wal_checkpoint(TRUNCATE)");
    });
  }
};

// Built on the first call and shared by every run in the process, so the million rows are inserted
// once. Both benchmarks call it ahead of their loop, which keeps the build out of the timing.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_UpsertBars(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // The returned count has to equal kBars, so a write that skipped some bars cannot pass as a
    // fast one.
    auto written = f.store->upsert_bars(":BENCH", "M1", f.bars);
    if (!written.ok || written.data != kBars) state.SkipWithError("upsert_bars failed");
    // The delete and checkpoint are not part of the write being measured.
    state.PauseTiming();
    f.remove_written();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBars);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars, benchmark::Counter::kIsRate);
}

void BM_PlainInsertFloor(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    CandleStoreInternals::with_connection(*f.store, [&](vantrel::sqlite::Database& db) {
      sqlite3* h = db.handle();
      sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
      // Preparing is timed too, but happens once per round and so is spread over 100,000 rows.
      sqlite3_stmt* st = candle_insert_floor::prepare(h);
      for (const Bar& bar : f.bars) {
        // SQLITE_STATIC makes SQLite use the text in place without copying it. That holds here
        // because the literals and the strings in f.bars stay unchanged until the statement is
        // finalized.
        sqlite3_bind_text(st, 1, ":BENCH", -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, "M1", -1, SQLITE_STATIC);
        sqlite3_bind_int64(st, 3, bar.time);
        sqlite3_bind_int64(st, 4, bar.broker_open_ts);
        sqlite3_bind_int64(st, 5, bar.open_time_utc);
        sqlite3_bind_int64(st, 6, bar.close_time_utc);
        sqlite3_bind_text(st, 7, bar.broker_open_time.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 8, bar.open);
        sqlite3_bind_double(st, 9, bar.high);
        sqlite3_bind_double(st, 10, bar.low);
        sqlite3_bind_double(st, 11, bar.close);
        // The volume is dereferenced unchecked, which relies on the fixture setting it on every
        // bar.
        sqlite3_bind_double(st, 12, *bar.volume);
        sqlite3_bind_int64(st, 13, 1);
        sqlite3_bind_text(st, 14, bar.source.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
      sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    });
    state.PauseTiming();
    f.remove_written();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBars);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars, benchmark::Counter::kIsRate);
}

// Alternating, so neither side profits from a warmer file.
BENCHMARK(BM_PlainInsertFloor)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
// Each run makes six rounds, 600,000 rows. Real time is used so that waiting for the disk counts
// towards rows_per_s, which CPU time would leave out.
BENCHMARK(BM_UpsertBars)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_PlainInsertFloor)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_UpsertBars)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

}  // namespace bar_upsert_bench

BENCHMARK_MAIN();
