/*
 * Runs the chart cache store against a SQLite file in a temporary folder, writing bars for a
 * symbol and timeframe and reading them back through the store or through a second connection. The
 * second connection sees only committed rows, which is how the tests tell a waiting write from a
 * finished one. History lives in the candles table and the newest unfinished bar also in
 * bar_current, and many checks concern how the two stay in step. The last tests cover sharing the
 * file with CandleStore, a pair that fails within a group of writes, and calls made after close.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/clock.h"
#include "storage/chart_cache_store_v2.h"
#include "storage/history_file_store.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "support/bar_fixtures.h"

namespace vantrel {
namespace chart_cache_store_v2_test {

using test::bar_run;
using test::make_bar;
using test::times_of;

constexpr qint64 kNow = 1'710'460'800;

class ChartCacheStoreV2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ChartCacheOptions options;
    options.clock = &clock_;
    cache_ = std::make_unique<ChartCacheStoreV2>(db_path(), options);
  }
  QString db_path() const { return dir_.filePath("vantrel_cache.sqlite"); }

  // Reads history and the forming bar merged into one list, with a limit far above what the tests
  // store.
  std::vector<Bar> all(const char* symbol = ":EURUSD", const char* tf = "M1") {
    return cache_->get_recent_bars_with_current(symbol, tf, 100'000).data;
  }
  // Looks into bar_current directly, so it tells whether a forming bar is kept apart from its
  // history row. No row gives nullopt.
  std::optional<qint64> forming_time(const char* symbol = ":EURUSD", const char* tf = "M1") {
    sqlite::Database db(db_path());
    auto v = db.query_value("SELECT t FROM bar_current WHERE symbol = ? AND tf = ?", {symbol, tf});
    if (!v) return std::nullopt;
    return v->to_int64();
  }
  // Counts history rows of a symbol over all its timeframes, as committed in the file.
  qint64 rows(const char* symbol = ":EURUSD") {
    sqlite::Database db(db_path());
    return db.query_value("SELECT COUNT(*) FROM candles WHERE symbol = ?", {symbol})->to_int64();
  }

  // Members are destroyed in reverse order, so the store goes first, then the clock it points to,
  // and the folder with the database last. Keep the declarations in this order.
  QTemporaryDir dir_;
  ManualClock clock_{kNow * 1000};
  std::unique_ptr<ChartCacheStoreV2> cache_;
};

TEST_F(ChartCacheStoreV2Test, TheLastBarDecidesTheFormingBar) {
  auto bars = bar_run(600, 3);
  bars.back().confirmed = false;
  // The symbol and timeframe are trimmed and put in upper case before storing, so the lookups
  // below find the bars under :EURUSD and M1. The unconfirmed bar at 720 goes into both tables.
  ASSERT_EQ(cache_->upsert_bars(":eurusd", " m1 ", bars).data, 3);
  EXPECT_EQ(forming_time(), 720);
  {
    sqlite::Database db(db_path());
    EXPECT_EQ(db.query_value("SELECT confirmed FROM candles WHERE t = 720")->to_int64(), 0);
  }
  // A confirmed bar at the forming bar's own time finishes it, and its bar_current row goes away.
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", {make_bar(720)}).ok);
  EXPECT_FALSE(forming_time());

  Bar forming = make_bar(840, 1.2, false);
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", {forming}).ok);
  // The bar at 780 is confirmed but older than the forming one at 840, so it says nothing about
  // that one.
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", {make_bar(780)}).ok);
  EXPECT_EQ(forming_time(), 840);  // a newer forming bar stays
  EXPECT_EQ(times_of(all()), (std::vector<qint64>{600, 660, 720, 780, 840}));
}

TEST_F(ChartCacheStoreV2Test, RowsAreNormalised) {
  Bar millis = make_bar(600);
  // A broker time this large is taken as milliseconds and divided by 1000, giving 1'700'000'000.
  millis.broker_open_ts = 1'700'000'000'000;
  millis.open_time_utc = 0;
  millis.source = "";
  Bar no_time = make_bar(0);
  Bar negative = make_bar(-60);
  // Bars whose time is zero or negative are dropped, so one of the three is written. In that row
  // the missing opening time is filled from the bar's time, while the missing closing time stays
  // 0.
  ASSERT_EQ(cache_->upsert_bars(":EURUSD", "M1", {millis, no_time, negative}).data, 1);
  const auto stored = all();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].broker_open_ts, 1'700'000'000);
  EXPECT_EQ(stored[0].open_time_utc, 600);
  EXPECT_EQ(stored[0].close_time_utc, 0);
  EXPECT_EQ(stored[0].source, "dp");

  // With no usable bar an upsert leaves the pair alone, but a replace still empties it. An empty
  // symbol writes nothing and is not stored under a blank name.
  EXPECT_EQ(cache_->upsert_bars(":EURUSD", "M1", {no_time}).data, 0);
  EXPECT_EQ(rows(), 1);
  ASSERT_TRUE(cache_->replace_pair(":EURUSD", "M1", {no_time}).ok);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(cache_->upsert_bars("", "M1", bar_run(600, 2)).data, 0);
}

TEST_F(ChartCacheStoreV2Test, ReplaceIsAllOrNothing) {
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", bar_run(600, 5)).ok);
  auto replaced = cache_->replace_pair(":EURUSD", "M1", bar_run(6000, 2));
  ASSERT_TRUE(replaced.ok);
  EXPECT_EQ(times_of(all()), (std::vector<qint64>{6000, 6060}));

  // Two bars with one time fail the replace, and the pair stays as it was.
  auto twice = cache_->replace_pair(":EURUSD", "M1", {make_bar(9000), make_bar(9000)});
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(times_of(all()), (std::vector<qint64>{6000, 6060}));
  // This write works only if the failed replace has ended its transaction. The same time is
  // accepted now because it comes once.
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", {make_bar(9000)}).ok);  // the connection still writes

  ASSERT_TRUE(cache_->clear_pair(":EURUSD", "M1").ok);
  EXPECT_TRUE(all().empty());
}

TEST_F(ChartCacheStoreV2Test, WritesWithoutCommitWaitForIt) {
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", bar_run(600, 2), false).ok);
  // Both waiting calls share one open transaction, so the single commit below settles them
  // together.
  ASSERT_TRUE(cache_->clear_pair(":GBPUSD", "M1", false).ok);
  EXPECT_EQ(rows(), 0);  // another connection sees nothing yet
  ASSERT_TRUE(cache_->commit().ok);
  EXPECT_EQ(rows(), 2);

  // The rollback drops 6000 and 6060, so the count stays at 2. Writing the same bars again with a
  // commit brings it to 4, which shows that nothing of the dropped batch lingers.
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", bar_run(6000, 2), false).ok);
  cache_->rollback();
  EXPECT_EQ(rows(), 2);
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", bar_run(6000, 2)).ok);
  EXPECT_EQ(rows(), 4);
}

TEST_F(ChartCacheStoreV2Test, RecentBarsAndPages) {
  auto bars = bar_run(600, 5);  // 600 .. 840
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", bars).ok);
  Bar forming = make_bar(840, 2.0, false);
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", {forming}).ok);
  {
    // The forming bar of the table itself, written apart from the history row.
    sqlite::Database db(db_path());
    // bar_current holds a single row here, so the update needs no condition. The history row at
    // 840 keeps its close of 2.0, and the different value shows which table the reader prefers for
    // that time.
    db.execute("UPDATE bar_current SET c = 3.0");
  }
  auto recent = cache_->get_recent_bars_with_current(":EURUSD", "M1", 3);
  ASSERT_TRUE(recent.ok);
  // Both tables hold 840, yet it appears once and takes one of the three places.
  EXPECT_EQ(times_of(recent.data), (std::vector<qint64>{720, 780, 840}));
  EXPECT_EQ(recent.data.back().close, 3.0);
  EXPECT_TRUE(cache_->get_recent_bars_with_current(":EURUSD", "M1", 0).data.empty());

  // The given time is excluded, so the page ends at 780. It holds the three newest bars before 840
  // in ascending order, and 600 is left over, which sets has_more.
  auto page = cache_->get_bars_before_page(":EURUSD", "M1", 840, 3);
  EXPECT_EQ(times_of(page.data.bars), (std::vector<qint64>{660, 720, 780}));
  EXPECT_TRUE(page.data.has_more);
  // Just two bars lie before 700, fewer than the limit, so nothing older remains.
  page = cache_->get_bars_before_page(":EURUSD", "M1", 700, 3);
  EXPECT_EQ(times_of(page.data.bars), (std::vector<qint64>{600, 660}));
  EXPECT_FALSE(page.data.has_more);
}

TEST_F(ChartCacheStoreV2Test, PairHealth) {
  struct Case {
    const char* name;
    std::vector<Bar> bars;
    CacheHealth expected;
  };
  auto with_broker = [](std::vector<Bar> bars) {
    for (Bar& b : bars) b.broker_open_ts = b.time + 7200;
    return bars;
  };
  // Weekdays only: a weekend gap every five bars.
  std::vector<Bar> daily;
  // Day 4 after the epoch is a Monday, so remainders 5 and 6 are Saturday and Sunday. The 440 days
  // leave 315 bars and end on a Friday, which makes the unbroken run at the end five bars long.
  for (qint64 day = 0, t = 86400 * 4; day < 440; ++day, t += 86400) {
    if (day % 7 == 5 || day % 7 == 6) continue;
    daily.push_back(make_bar(t));
  }
  daily = with_broker(daily);
  const qint64 last_daily = daily.back().time;
  // The two cases of 300 minute bars differ only in their broker times, and 299 bars are one too
  // few. The weekend case reports 300 bars although 315 are stored, so the count stops at the
  // newest 300.
  const Case cases[] = {
      {"empty", {}, {false, "empty", 0, 0, 0, 0}},
      {"no broker time", bar_run(600, 300), {false, "missing_broker_ts", 300, 300, 600 + 299 * 60, 0}},
      {"299 bars",
       with_broker(bar_run(600, 299)),
       {false, "shallow_cache", 299, 299, 600 + 298 * 60, 600 + 298 * 60 + 7200}},
      {"300 bars",
       with_broker(bar_run(600, 300)),
       {true, "ok", 300, 300, 600 + 299 * 60, 600 + 299 * 60 + 7200}},
      {"weekends", daily, {false, "fragmented_tail", 300, 5, last_daily, last_daily + 7200}},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A symbol of its own keeps each case's bars apart from the others in the shared file.
    const std::string symbol = ":P" + std::to_string(i++);
    // Every case is stored under M1, so the spacing that counts as unbroken comes from this
    // argument and not from the timeframe's name.
    const qint64 step = std::string(c.name) == "weekends" ? 86400 : 60;
    ASSERT_TRUE(cache_->upsert_bars(symbol, "M1", c.bars).ok);
    auto h = cache_->assess_pair_health(symbol, "M1", step);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.data, c.expected) << c.name << ": " << h.data.reason << " tail "
                                  << h.data.contiguous_tail_bars;
  }
  // A gap near the newest bars with enough tail is a fragmented seed.
  auto gapped = with_broker(bar_run(600, 400));
  // Removing index 250 of 400 leaves 149 unbroken bars at the end, and the gap still lies within
  // the newest 300. The weekend tail of 5 gives a different reason.
  gapped.erase(gapped.begin() + 250);
  ASSERT_TRUE(cache_->upsert_bars(":GAP", "M1", gapped).ok);
  EXPECT_EQ(cache_->assess_pair_health(":GAP", "M1", 60).data.reason, "fragmented_seed");
}

TEST_F(ChartCacheStoreV2Test, BrokerLookupsAndTheUnconfirmedWindow) {
  auto bars = bar_run(kNow - 600, 4);  // kNow-600 .. kNow-420
  for (Bar& b : bars) b.broker_open_ts = b.time + 7200;
  // This bar is unconfirmed but not the last of the list, so it stays a plain history row and no
  // forming bar is set.
  bars[1].confirmed = false;
  bars[2].broker_open_ts = 0;
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", bars).ok);
  EXPECT_EQ(cache_->get_last_history_broker_open_ts(":EURUSD", "M1").data, kNow - 420 + 7200);
  EXPECT_EQ(cache_->lookup_broker_open_ts(":EURUSD", "M1", kNow - 600).data, kNow - 600 + 7200);
  // A stored broker time of 0 counts as unknown and gives no value, as does a lookup for time 0.
  EXPECT_FALSE(cache_->lookup_broker_open_ts(":EURUSD", "M1", kNow - 480).data);
  EXPECT_FALSE(cache_->lookup_broker_open_ts(":EURUSD", "M1", 0).data);

  Bar forming = make_bar(kNow - 300, 1.1, false);
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", {forming}).ok);
  // Unconfirmed are the rows at kNow - 540 and kNow - 300, so the window runs from one to the
  // other with a count of 2. Its broker time is that of the first row.
  auto w = cache_->get_mature_unconfirmed_window(":EURUSD", "M1", 60);
  ASSERT_TRUE(w.ok && w.data);
  // The forming bar is both in candles and in bar_current: counted once.
  EXPECT_EQ(*w.data, (UnconfirmedWindow{kNow - 540, kNow - 300, kNow - 540 + 7200, 2}));
  EXPECT_FALSE(cache_->get_mature_unconfirmed_window(":EURUSD", "M1", 60, 10).data);
}

TEST_F(ChartCacheStoreV2Test, TheCacheAndTheStoreShareTheTablesInEitherOrder) {
  // The cache first: the store's open adds bid and ask and writes its forming bar.
  ASSERT_TRUE(cache_->upsert_bars(":EURUSD", "M1", {make_bar(600, 1.1, false)}).ok);
  // Closes the cache's connection, so the store opens a file that already has the cache's tables.
  cache_.reset();
  {
    CandleStore store(db_path());
    CurrentBar current;
    current.time = 660;
    current.bid = 1.5;
    ASSERT_TRUE(store.upsert_current_bar(":EURUSD", "M1", current).ok);
    EXPECT_EQ(store.get_current_bar(":EURUSD", "M1").data->bid, 1.5);
    // The store's forming bar at 660 is not part of its history, which still holds just the
    // cache's bar at 600.
    EXPECT_EQ(store.get_bars(":EURUSD", "M1").data.size(), 1u);
  }
  // The store first: the cache adds its six forming-bar columns.
  QTemporaryDir other;
  const QString path = other.filePath("store_first.sqlite");
  {
    CandleStore store(path);
    ASSERT_TRUE(store.upsert_bar(":EURUSD", "M1", make_bar(600, 1.1, true, "")).ok);
  }
  ChartCacheStoreV2 cache(path);
  ASSERT_TRUE(cache.upsert_bars(":EURUSD", "M1", {make_bar(660, 1.2, false)}).ok);
  auto recent = cache.get_recent_bars_with_current(":EURUSD", "M1", 5).data;
  ASSERT_EQ(recent.size(), 2u);
  // The store filled the empty source with its own value, and the cache hands it back unchanged.
  // The cache's own writes fill an empty source with dp.
  EXPECT_EQ(recent[0].source, "du_rir");
  EXPECT_FALSE(recent[1].confirmed);
  sqlite::Database db(path);
  const auto columns = db.table_columns("bar_current");
  // The store's table has ten columns, and the cache adds its six.
  EXPECT_EQ(columns.size(), 16u);
}

TEST_F(ChartCacheStoreV2Test, APairWriteThatFailsLeavesTheOthers) {
  // These two rows must go in before the trigger exists. They are what a rolled-back replace has
  // to bring back.
  ASSERT_TRUE(cache_->upsert_bars(":BAD", "M1", bar_run(600, 2)).ok);
  {
    sqlite::Database db(db_path());
    // The trigger is part of the database file, so it also stops inserts made on the cache's own
    // connection.
    db.exec(
        "CREATE TRIGGER refuse_bad BEFORE INSERT ON candles WHEN NEW.symbol = ':BAD' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  std::vector<ChartCachePairWrite> writes(2);
  writes[0].symbol = ":GOOD";
  writes[0].timeframe = "M1";
  writes[0].upsert = bar_run(600, 3);
  writes[1].symbol = ":BAD";
  writes[1].timeframe = "M1";
  writes[1].replace = bar_run(6000, 3);
  // A failing pair does not fail the call: the result is ok and its data lists just the pairs that
  // were not written. The replace of :BAD is undone as a whole, while :GOOD is kept.
  auto r = cache_->apply_pair_writes(writes);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.data.size(), 1u);
  EXPECT_EQ(r.data[0].symbol, ":BAD");
  EXPECT_NE(r.data[0].error.find("refused by test"), std::string::npos);
  EXPECT_EQ(rows(":GOOD"), 3);
  EXPECT_EQ(times_of(all(":BAD")), (std::vector<qint64>{600, 660}));
}

}  // namespace chart_cache_store_v2_test
}  // namespace vantrel

namespace vantrel {
namespace chart_cache_store_v2_test {

TEST_F(ChartCacheStoreV2Test, ClosedStoresAnswerFailures) {
  // After close each call must answer with a failure and not touch the database. The counting call
  // at the end has no way to report one, so it gives default counts.
  cache_->close();
  EXPECT_FALSE(cache_->upsert_bars(":EURUSD", "M1", bar_run(600, 2)).ok);
  EXPECT_FALSE(cache_->get_recent_bars_with_current(":EURUSD", "M1", 5).ok);
  EXPECT_FALSE(cache_->apply_pair_writes({ChartCachePairWrite{":EURUSD", "M1", true, std::nullopt, {}}}).ok);

  HistoryFileStore days(db_path(), dir_.filePath("hist"));
  days.close();
  EXPECT_FALSE(days.load_day_if_complete(":EURUSD", "M1", 86400 * 10).ok);
  EXPECT_FALSE(days.day_status(":EURUSD", "M1", 86400 * 10).ok);
  EXPECT_EQ(days.count_history_cache_records(), HistoryCacheCounts{});
}

}  // namespace chart_cache_store_v2_test
}  // namespace vantrel
