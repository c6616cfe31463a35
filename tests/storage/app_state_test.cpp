/*
 * Checks how the store keeps small settings and each pair's UTC offset in an SQLite file, and what
 * it answers when that file is locked, damaged or closed. The fixture supplies the store, a clock
 * moved by hand and the list of waits between retries, so tests can assert on exact timestamps and
 * retry counts. Where a state is needed that the store would not produce itself, raw SQL makes it,
 * on the store's connection or on a second one to the same path. Reopening tells what reached the
 * file from what was only held in memory.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/clock.h"
#include "storage/chart_cache_store_v2.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "storage/sqlite_store_internal.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace app_state_test {

class StoreState : public test::StoreFixture {
 protected:
  // A second connection in the middle of a write, and a store that waits
  // only briefly for it.
  sqlite::Database hold_write_lock() {
    // The short timeout makes a locked call fail quickly, so the test sees the store's own retries
    // and not SQLite's busy wait.
    reopen(20);
    sqlite::Database other(path(), sqlite::Database::default_flags(), 20);
    // BEGIN IMMEDIATE takes the write lock at once, so the store is locked out until the caller
    // rolls back or drops the returned connection.
    other.exec("BEGIN IMMEDIATE");
    other.execute("INSERT INTO kv_store(k, v) VALUES('other', 'writer')");
    return other;
  }
  // The key must already have a row: the value is dereferenced unchecked.
  std::int64_t kv_updated_at(const std::string& key) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      return db.query_value("SELECT updated_at FROM kv_store WHERE k = ?", {key})->to_int64();
    });
  }
  // Goes past the store's normalising, so symbol and times land exactly as given. The prices are a
  // fixed 1, as no test here looks at them.
  void add_bar(const char* symbol, const char* tf, qint64 t, qint64 broker_open_ts, qint64 open_time_utc) {
    CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      db.execute(
          "INSERT INTO candles(symbol, tf, t, broker_open_ts, open_time_utc, o, h, l, c) "
          "VALUES(?, ?, ?, ?, ?, 1, 1, 1, 1)",
          {symbol, tf, t, broker_open_ts, open_time_utc});
    });
  }
};

TEST_F(StoreState, AppStateReadsAndWrites) {
  EXPECT_EQ(store->get_state("absent"), "");
  EXPECT_EQ(store->get_state("absent", "dflt"), "dflt");
  EXPECT_TRUE(store->set_state("mode", "plan"));
  EXPECT_TRUE(store->set_state("mode", "single"));
  EXPECT_TRUE(store->set_state("blank", ""));
  EXPECT_EQ(store->get_state("mode", "x"), "single");
  // A stored empty value is a value, not a missing key.
  EXPECT_EQ(store->get_state("blank", "dflt"), "");
  EXPECT_EQ(store->read_state("blank", "dflt"), std::optional<std::string>(""));
  EXPECT_TRUE(store->set_state("fa", "حساب"));
  // The text outside ASCII has to come back from the file itself, not from the open store.
  reopen();
  EXPECT_EQ(store->get_state("fa"), "حساب");
  EXPECT_TRUE(waits.empty());
}

// Reads run one prepared statement again and again: they still see what
// another connection writes, and the table dropped and made again.
TEST_F(StoreState, RepeatedReadsFollowOtherConnectionsAndTheTableMadeAgain) {
  ASSERT_TRUE(store->set_state("k", "mine"));
  EXPECT_EQ(store->get_state("k"), "mine");
  sqlite::Database other(path());
  other.execute("UPDATE app_state SET v = 'theirs' WHERE k = 'k'");
  EXPECT_EQ(store->get_state("k"), "theirs");
  EXPECT_EQ(store->get_state("missing", "d"), "d");
  other.exec("DROP TABLE app_state");
  // read_state answers no value when the read fails, where get_state would answer its default.
  EXPECT_EQ(store->read_state("k"), std::nullopt);
  // Making the table again is a schema change, which invalidates statements prepared before it;
  // the next read must still find the new row.
  other.exec("CREATE TABLE app_state(k TEXT PRIMARY KEY, v TEXT NOT NULL); INSERT INTO app_state VALUES('k', 'again')");
  EXPECT_EQ(store->get_state("k"), "again");
  EXPECT_TRUE(store->set_state("k", "last"));
  EXPECT_EQ(store->get_state("k"), "last");
}

TEST_F(StoreState, LockedDatabaseIsRetriedThenReportedWithoutThrowing) {
  sqlite::Database other = hold_write_lock();

  EXPECT_FALSE(store->set_state("trade_accounts.selected", "vantrel:data-only"));
  // Two series of eight attempts, seven waits of 0.12 s each.
  EXPECT_EQ(waits, std::vector<int>(14, 120));

  other.exec("ROLLBACK");
  // The failed write left nothing behind, and the same store works again as soon as the lock is
  // gone.
  EXPECT_EQ(store->get_state("trade_accounts.selected", "none"), "none");
  waits.clear();
  EXPECT_TRUE(store->set_state("trade_accounts.selected", "vantrel:data-only"));
  EXPECT_EQ(store->get_state("trade_accounts.selected"), "vantrel:data-only");
  EXPECT_TRUE(waits.empty());
}

TEST_F(StoreState, LockReleasedDuringTheWaitsLetsTheWriteThrough) {
  sqlite::Database other = hold_write_lock();
  on_wait = [&] {
    // The wait is already in the list when this hook runs: the third one frees the lock and the
    // next attempt succeeds, which leaves exactly 3 entries.
    if (waits.size() == 3) other.exec("ROLLBACK");
  };
  EXPECT_TRUE(store->set_state("k", "v"));
  EXPECT_EQ(waits.size(), 3u);
  EXPECT_EQ(store->get_state("k"), "v");
}

TEST_F(StoreState, NonLockErrorIsTriedOnceAndReportedWithoutThrowing) {
  CandleStoreInternals::with_connection(*store, [](sqlite::Database& db) {
    // The trigger fails the insert with a constraint error, not a busy one. Waiting cannot cure
    // that, so no wait may be recorded.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON app_state BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  EXPECT_FALSE(store->set_state("k", "v"));
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(store->get_state("k", "none"), "none");
}

TEST_F(StoreState, KeyValueEntries) {
  EXPECT_EQ(store->get_kv("absent"), std::nullopt);
  EXPECT_EQ(store->get_kv("absent", "d"), std::optional<std::string>("d"));
  EXPECT_TRUE(store->set_kv("view_state::EURUSD:M1", R"({"engine":"native"})"));
  EXPECT_EQ(store->get_kv("view_state::EURUSD:M1"), std::optional<std::string>(R"({"engine":"native"})"));
  EXPECT_EQ(kv_updated_at("view_state::EURUSD:M1"), 1'700'000'000);
  // updated_at holds whole seconds of the fixture's clock: 5,000 ms later the second write is
  // stamped 1,700,000,005.
  clock.advance_ms(5'000);
  EXPECT_TRUE(store->set_kv("view_state::EURUSD:M1", "{}"));
  EXPECT_EQ(kv_updated_at("view_state::EURUSD:M1"), 1'700'000'005);
}

TEST_F(StoreState, ClosedStoreAnswersDefaults) {
  EXPECT_TRUE(store->set_state("k", "v"));
  store->close();
  // Closing twice is allowed.
  store->close();
  EXPECT_TRUE(store->is_closed());
  EXPECT_EQ(store->get_state("k", "d"), "d");
  EXPECT_EQ(store->read_state("k"), std::nullopt);
  EXPECT_FALSE(store->set_state("k", "w"));
  EXPECT_EQ(store->get_kv("k", "d"), std::optional<std::string>("d"));
  EXPECT_FALSE(store->set_kv("k", "w"));
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "M1"), 0);
  // The refused write did not reach the file, so the first value is still there.
  reopen();
  EXPECT_EQ(store->get_state("k"), "v");
}

// Each read and write stops its database failure at the store's edge and
// answers what a closed store answers.
TEST_F(StoreState, BrokenTablesAnswerDefaultsAndNeverThrow) {
  ASSERT_TRUE(store->set_state("k", "v"));
  ASSERT_TRUE(store->set_kv("k", "v"));
  // With its table in place this bar would give an offset of 3,600, so the 0 expected below comes
  // from the failed read and not from a lack of data.
  add_bar(":EURUSD", "M1", 600, 600 + 3'600, 600);
  {
    sqlite::Database other(path());
    other.exec("DROP TABLE app_state; DROP TABLE kv_store; DROP TABLE candles; DROP TABLE bar_current");
  }
  EXPECT_EQ(store->read_state("k"), std::nullopt);
  EXPECT_EQ(store->get_state("k", "d"), "d");
  EXPECT_FALSE(store->set_state("k", "w"));
  EXPECT_EQ(store->get_kv("k", "d"), std::optional<std::string>("d"));
  EXPECT_FALSE(store->set_kv("k", "w"));
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "M1"), 0);
  EXPECT_EQ(store->count_candle_cache_records(), CandleCacheCounts{});
  EXPECT_EQ(store->delete_off_grid_bars("vantrel", {{"M1", 60}}), 0);
  // The store still works once the tables are back.
  store->close();
  // Opening creates the missing tables again.
  reopen();
  EXPECT_TRUE(store->set_state("k", "w"));
  EXPECT_EQ(store->get_state("k"), "w");
}

TEST(StoreOpen, AFolderInPlaceOfTheFileIsAFailedOpen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto store = CandleStore::open(dir.path());
  EXPECT_FALSE(store.ok);
  EXPECT_FALSE(store.error.empty());
  const auto cache = ChartCacheStoreV2::open(dir.path());
  EXPECT_FALSE(cache.ok);
  EXPECT_FALSE(cache.error.empty());
}

TEST_F(StoreState, RememberedOffsetIsWrittenOnlyWhenItChanges) {
  // Both names are trimmed and upper-cased before they form the key. The double colon is the key's
  // own, then the one that starts the symbol.
  store->remember_utc_offset(" :eurusd ", "m1", qint64{10'800});
  EXPECT_EQ(store->get_kv("utc_offset_sec::EURUSD:M1"), std::optional<std::string>("10800"));
  clock.advance_ms(60'000);
  // The same value a minute later: the unchanged timestamp shows that nothing was written.
  store->remember_utc_offset(":EURUSD", "M1", qint64{10'800});
  EXPECT_EQ(kv_updated_at("utc_offset_sec::EURUSD:M1"), 1'700'000'000);
  // An offset may also come as JSON text holding a number.
  store->remember_utc_offset(":EURUSD", "M1", Json("7200"));
  EXPECT_EQ(kv_updated_at("utc_offset_sec::EURUSD:M1"), 1'700'000'060);
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "M1"), 7'200);

  // Unreadable offsets are ignored; empty ones count as 0.
  store->remember_utc_offset(":EURUSD", "M1", Json("three hours"));
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "M1"), 7'200);
  store->remember_utc_offset(":EURUSD", "M1", Json(""));
  EXPECT_EQ(store->get_utc_offset(" :eurusd", "m1 "), 0);
  // A pair without a symbol is not remembered; the 5 is dropped.
  store->remember_utc_offset("", "M1", qint64{5});
  EXPECT_EQ(store->get_utc_offset("", "M1"), 0);

  reopen();
  // A fresh store remembers nothing until an offset is asked for or given again.
  EXPECT_EQ(store->remembered_utc_offset(":EURUSD", "M1"), std::nullopt);
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "M1"), 0);
  // The pair has no candles, so only the stored entry can bring this offset back after the reopen.
  store->remember_utc_offset(":EURUSD", "M1", qint64{-3'600});
  reopen();
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "M1"), -3'600);
}

TEST_F(StoreState, OffsetIsDerivedFromTheNewestBrokerBar) {
  add_bar(":EURUSD", "H1", 3'600, 3'600 + 7'200, 0);
  // This is the newest bar with a broker time: 18,000 - 7,200 = 10,800. The derived offset is also
  // stored under the pair's key.
  add_bar(":EURUSD", "H1", 7'200, 7'200 + 10'800, 7'200);
  add_bar(":EURUSD", "H1", 10'800, 0, 0);  // no broker time: not a candidate
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "H1"), 10'800);
  EXPECT_EQ(store->get_kv("utc_offset_sec::EURUSD:H1"), std::optional<std::string>("10800"));

  // More than seven days apart is no offset.
  add_bar(":GBPUSD", "H1", 3'600, 3'600 + 8 * 86'400, 3'600);
  EXPECT_EQ(store->get_utc_offset(":GBPUSD", "H1"), 0);
  EXPECT_EQ(store->get_kv("utc_offset_sec::GBPUSD:H1"), std::nullopt);
}

TEST_F(StoreState, UnknownPairStaysZeroUntilAnOffsetIsRemembered) {
  EXPECT_EQ(store->get_utc_offset(":XAUUSD", "M5"), 0);
  // The first question leaves a 0 in memory. The bar added next would give 3,600 but is not looked
  // at; only remember_utc_offset replaces the 0.
  EXPECT_EQ(store->remembered_utc_offset(":XAUUSD", "M5"), std::optional<qint64>(0));
  add_bar(":XAUUSD", "M5", 600, 600 + 3'600, 600);
  EXPECT_EQ(store->get_utc_offset(":XAUUSD", "M5"), 0);
  store->remember_utc_offset(":XAUUSD", "M5", qint64{3'600});
  EXPECT_EQ(store->get_utc_offset(":XAUUSD", "M5"), 3'600);
}

}  // namespace app_state_test
}  // namespace vantrel
