/*
 * Gives each test a fresh temporary database that two connections share: one is used directly to
 * plant and inspect rows, the other belongs to the store under test. Both the store's time and its
 * live bars are set by hand, so a test moves the clock first and then pushes a bar for that
 * minute. The helpers write with direct SQL, which lets a test change stored data without passing
 * through the store.
 */
#pragma once
// A demo store on a database file of its own, beside a second connection that
// plays the main store (candles, current bars, catalog, metadata, demo
// account cache), with a manual clock.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/result.h"
#include "storage/schema.h"
#include "storage/sqlite.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"

namespace vantrel::demo_test {

// Monday 2024-01-15 00:00:00 UTC.
inline constexpr qint64 kDay = 1'705'276'800;
// Seconds, as bar times use: at(10, 30) is kDay + 37,800.
inline constexpr qint64 at(int hour, int minute, int second = 0) {
  return kDay + hour * 3600 + minute * 60 + second;
}
// Milliseconds, as the manual clock and the _msc columns use.
inline constexpr qint64 ms_at(int hour, int minute, int second = 0, int ms = 0) {
  return at(hour, minute, second) * 1000 + ms;
}
inline constexpr const char* kAccount = "1001";

// A failed result is reported but does not stop the test; the caller goes on with whatever data
// the refusal carried.
inline Json ok_data(const Result<Json>& r) {
  EXPECT_TRUE(r.ok) << r.error;
  return r.data;
}

class DemoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("vantrel_cache.sqlite");
    main = std::make_unique<sqlite::Database>(path);
    main->pragma("journal_mode=WAL");
    // The schema goes in before the store opens, so the store finds the main tables in place. WAL
    // mode lets one connection read while the other writes.
    store_schema::apply(*main);
    clock.set_wall_ms(ms_at(10, 30));
    repo = open_repo();
  }

  std::unique_ptr<DemoRepo> open_repo() {
    DemoRepoOptions options;
    options.db_path = path;
    // The store keeps a pointer to the clock, so later changes to the clock reach a store that is
    // already open.
    options.clock = &clock;
    return std::make_unique<DemoRepo>(options);
  }

  // A new process: live quotes and the runtime cache start empty.
  void restart() {
    // Closes the old store before the new one opens; a plain assignment would have both open for a
    // moment.
    repo.reset();
    repo = open_repo();
  }

  void add_symbols(std::initializer_list<const char*> names) {
    // Priorities restart at 1 on each call, so names added later share numbers with earlier ones.
    int priority = 1;
    for (const char* name : names)
      main->execute("INSERT OR REPLACE INTO symbols (name, priority) VALUES (?, ?)", {name, priority++});
  }
  void add_default_catalog() {
    add_symbols(
        {"XAUUSD", "EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "NZDUSD", "USDCAD", "DJIUSD", "BTCUSD", "ETHUSD"});
  }
  void add_metadata(const char* symbol, int digits, double point, double point_value_usd) {
    main->execute(
        "INSERT OR REPLACE INTO chart_symbol_metadata (symbol, digits, point, point_value_usd) VALUES (?, ?, "
        "?, ?)",
        {symbol, digits, point, point_value_usd});
  }
  void add_candle(const std::string& symbol, const char* tf, qint64 t, double o, double h, double l,
                  double c) {
    main->execute("INSERT OR REPLACE INTO candles (symbol, tf, t, o, h, l, c) VALUES (?, ?, ?, ?, ?, ?, ?)",
                  {symbol, tf, t, o, h, l, c});
  }
  // Equal open, high, low and close make the price the same whichever field is read.
  void add_flat_candle(const std::string& symbol, const char* tf, qint64 t, double price) {
    add_candle(symbol, tf, t, price, price, price, price);
  }
  void add_current(const std::string& symbol, const char* tf, qint64 t, double c, double bid = 0.0,
                   double ask = 0.0) {
    main->execute(
        "INSERT OR REPLACE INTO bar_current (symbol, tf, t, o, h, l, c, bid, ask) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?)",
        {symbol, tf, t, c, c, c, c, bid, ask});
  }
  void add_cache(const char* account, const char* name, double margin, const sqlite::Value& leverage,
                 const char* raw = "{}") {
    main->execute(
        "INSERT OR REPLACE INTO demo_accounts_cache (account_no, display_name, initial_margin, leverage, "
        "raw_json) "
        "VALUES (?, ?, ?, ?, ?)",
        {account, name, margin, leverage, raw});
  }

  // A live bar of the minute that starts at bar_sec, at the current clock.
  void push(const std::string& symbol, qint64 bar_sec, double close, double high = 0.0, double low = 0.0,
            const char* tf = "M1") {
    Json bar = {{"time", bar_sec}, {"close", close}, {"open", close}};
    // Zero means the field is left out of the bar, not sent as 0.
    if (high > 0) bar["high"] = high;
    if (low > 0) bar["low"] = low;
    repo->push_live_bar(symbol, tf, bar);
  }
  // Two accepted bars, so that orders can be placed.
  void warm(const std::string& symbol, double price) {
    const qint64 now_s = clock.wall_ms() / 1000;
    // Rounds down to the minute: at 10:30:45 the bars pushed are those of 10:29 and 10:30.
    const qint64 bar = now_s - now_s % 60;
    push(symbol, bar - 60, price);
    push(symbol, bar, price);
  }

  // The query must return a row, as COUNT does even on an empty table.
  qint64 count(const std::string& sql) { return main->query_value(sql)->to_int64(); }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // store goes before the clock it points to, and both connections close before the directory is
  // removed.
  QTemporaryDir dir;
  QString path;
  ManualClock clock;
  std::unique_ptr<sqlite::Database> main;
  std::unique_ptr<DemoRepo> repo;
};

}  // namespace vantrel::demo_test
