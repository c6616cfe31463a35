/*
 * Exercises how the demo repository keeps its tables: creating them, upgrading an older file,
 * seeding accounts from the cache, recording events and reconciling memory with rows written by
 * others. Most tests change data through the repository or the fixture's own connection, then read
 * the result from the other side. Because the two connections are separate, a write by one shows
 * up in the other only after a commit. Methods ending in _locked are called with the repository
 * lock held.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_store_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::kAccount;
using demo_test::ms_at;
using demo_test::ok_data;

// Dumps the demo tables and indexes as text, one entry after another, so that two states of the
// schema can be compared as strings. Sorting by name keeps the result independent of creation
// order. COALESCE matters because joining a NULL sql value would turn the whole entry into NULL.
std::string schema_of(sqlite::Database& db) {
  auto st = db.prepare(
      "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master "
      "WHERE name LIKE 'demo_%' OR name LIKE 'idx_demo_%' ORDER BY name");
  std::string out;
  while (st.step()) out += st.column_text(0) + "\n";
  return out;
}

using DemoStore = DemoFixture;

TEST_F(DemoStore, CreatesTheSixTablesWithTheirIndexesOnItsOwnConnection) {
  for (const char* table : {"demo_account_state", "demo_positions", "demo_pending_orders", "demo_deals",
                            "demo_spread_overrides", "demo_position_events"})
    EXPECT_TRUE(main->has_table(table)) << table;
  // The comparison covers column order as well as names, so a column inserted in the middle fails
  // here even if nothing reads by position.
  EXPECT_EQ(main->table_columns("demo_positions"), (std::vector<std::string>{"ticket",
                                                                             "account_no",
                                                                             "symbol",
                                                                             "type",
                                                                             "volume",
                                                                             "price_open",
                                                                             "sl",
                                                                             "tp",
                                                                             "magic",
                                                                             "comment",
                                                                             "time",
                                                                             "time_msc",
                                                                             "time_update",
                                                                             "time_update_msc",
                                                                             "swap",
                                                                             "commission",
                                                                             "closed",
                                                                             "close_time",
                                                                             "close_time_msc",
                                                                             "close_price",
                                                                             "close_reason",
                                                                             "initial_volume",
                                                                             "initial_sl",
                                                                             "initial_tp",
                                                                             "source_order_id"}));
  const std::string schema = schema_of(*main);
  for (const char* index : {"idx_demo_positions_account_open", "idx_demo_pending_orders_account",
                            "idx_demo_deals_account_time", "idx_demo_position_events_pos"})
    EXPECT_NE(schema.find(index), std::string::npos) << index;

  const std::string before = schema_of(*main);
  restart();
  // Opening the repository again runs its set-up against existing tables, which must leave the
  // schema text exactly as it was.
  EXPECT_EQ(schema_of(*main), before);
  // SQLite stores WAL mode in the database file, so this connection reports it no matter which one
  // switched it on.
  EXPECT_EQ(main->pragma("journal_mode"), "wal");
}

TEST_F(DemoStore, OlderPositionsTableGainsTheNewColumnsAndIsBackFilled) {
  QTemporaryDir other;
  const QString file = other.filePath("old.sqlite");
  {
    // This connection lives in its own block, so the file is closed before the repository opens it
    // and alters the table.
    sqlite::Database old(file);
    old.exec(
        "CREATE TABLE demo_positions (ticket INTEGER PRIMARY KEY AUTOINCREMENT, account_no TEXT NOT NULL, "
        "symbol TEXT NOT NULL, type INTEGER NOT NULL, volume REAL NOT NULL, price_open REAL NOT NULL, "
        "sl REAL NOT NULL DEFAULT 0.0, tp REAL NOT NULL DEFAULT 0.0, magic INTEGER NOT NULL DEFAULT 2026, "
        "comment TEXT NOT NULL DEFAULT '', time INTEGER NOT NULL, time_msc INTEGER NOT NULL, "
        "time_update INTEGER NOT NULL, time_update_msc INTEGER NOT NULL, swap REAL NOT NULL DEFAULT 0.0, "
        "commission REAL NOT NULL DEFAULT 0.0, closed INTEGER NOT NULL DEFAULT 0, "
        "close_time INTEGER NOT NULL DEFAULT 0, close_time_msc INTEGER NOT NULL DEFAULT 0, "
        "close_price REAL NOT NULL DEFAULT 0.0, close_reason INTEGER NOT NULL DEFAULT 0)");
    // The old table has no initial_volume, initial_sl, initial_tp or source_order_id. This row
    // supplies the values the first three are filled from: volume 0.7, stop 1.09 and no target.
    old.execute(
        "INSERT INTO demo_positions (account_no, symbol, type, volume, price_open, sl, tp, time, time_msc, "
        "time_update, time_update_msc) VALUES ('7', 'EURUSD', 0, 0.7, 1.1, 1.09, 0, 1, 1000, 1, 1000)");
  }
  DemoRepoOptions options;
  options.db_path = file;
  options.clock = &clock;
  // The first start adds and fills the columns. The second finds them present and must neither
  // fail on a duplicate column nor change the filled values.
  for (int start = 0; start < 2; ++start) {
    DemoRepo opened(options);
    sqlite::Database check(file);
    auto st =
        check.prepare("SELECT initial_volume, initial_sl, initial_tp, source_order_id FROM demo_positions");
    ASSERT_TRUE(st.step());
    // The initial values are copied from the row's current ones, 0.7 and 1.09. The position has no
    // known source order, so that column reads 0.
    EXPECT_DOUBLE_EQ(st.column_double(0), 0.7);
    EXPECT_DOUBLE_EQ(st.column_double(1), 1.09);
    EXPECT_EQ(st.column_double(2), 0.0);
    EXPECT_EQ(st.column_int64(3), 0);
  }
}

TEST_F(DemoStore, EnsureAccountCreatesFromTheCacheAndFollowsOnlyItsLeverage) {
  // A blank account number gets a usable default answer but no table row, as the count below
  // shows; otherwise a stray call would leave a nameless account behind.
  const Json blank = repo->ensure_account("  ");
  EXPECT_EQ(blank["display_name"], "Vantrel Demo");
  EXPECT_EQ(blank["leverage"], 100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_account_state"), 0);

  // Not in the cache: zero balance, leverage 100, the default name.
  const Json fresh = repo->ensure_account(" 2002 ");
  // The number is trimmed before it is stored and before the default name is built from it.
  EXPECT_EQ(fresh["account_no"], "2002");
  EXPECT_EQ(fresh["display_name"], "vTl-Demo-2002");
  EXPECT_EQ(fresh["balance"], 0.0);
  EXPECT_EQ(fresh["leverage"], 100);
  EXPECT_EQ(fresh["currency"], "USD");

  // The name column is empty here, so the name is taken from the JSON text. The cached balance of
  // 5000 seeds balance, base balance and initial margin alike.
  add_cache(kAccount, "", 5000.0, 200, R"({"name": "Gold practice"})");
  Json a = repo->ensure_account(kAccount);
  EXPECT_EQ(a["display_name"], "Gold practice");
  EXPECT_EQ(a["balance"], 5000.0);
  EXPECT_EQ(a["base_balance"], 5000.0);
  EXPECT_EQ(a["leverage"], 200);
  EXPECT_EQ(a["initial_margin"], 5000.0);

  // The cache moves on: leverage follows (0 reads as 1), balances never do.
  add_cache(kAccount, "Renamed", 9000.0, 0);
  a = repo->ensure_account(kAccount);
  EXPECT_EQ(a["display_name"], "Renamed");
  EXPECT_EQ(a["balance"], 5000.0);
  EXPECT_EQ(a["leverage"], 1);
  // Reads the table itself, to show that the new leverage was saved and not just placed in the
  // returned JSON.
  EXPECT_EQ(
      main->query_value("SELECT leverage FROM demo_account_state WHERE account_no = '1001'")->to_int64(), 1);

  // When the JSON holds both keys, display_name wins over name.
  add_cache("3003", "", 0.0, 50, R"({"display_name": "From JSON", "name": "ignored"})");
  EXPECT_EQ(repo->ensure_account("3003")["display_name"], "From JSON");
  EXPECT_EQ(repo->_load_demo_cache("3003")["leverage"], 50);
  add_cache("4004", "", 0.0, "lots");  // unreadable: the default, not the floor
  EXPECT_EQ(repo->ensure_account("4004")["leverage"], 100);
}

TEST_F(DemoStore, PositionEventsFillMissingTimes) {
  auto guard = repo->lock();
  clock.set_wall_ms(ms_at(11, 0, 0, 250));
  struct Case {
    qint64 sec, msc, want_sec, want_msc;
  };
  // A zero means the time is missing. With both missing the clock gives 11:00:00.250; with only
  // the seconds known, the milliseconds are 9:00 times 1000 and not the clock's; with both given,
  // the 7 milliseconds survive.
  const Case cases[] = {
      {0, 0, at(11, 0), ms_at(11, 0, 0, 250)},
      {at(9, 0), 0, at(9, 0), at(9, 0) * 1000},
      {at(9, 0), ms_at(9, 0, 0, 7), at(9, 0), ms_at(9, 0, 0, 7)},
  };
  for (const Case& c : cases) {
    const qint64 id =
        repo->_record_position_event_locked(kAccount, 5, "", 1.0, 1.1, 0, 0, "sl", c.sec, c.msc);
    ASSERT_GT(id, 0);
  }
  // The writes are the caller's to commit; a sync commits.
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_position_events"), 0);
  repo->_sync_locked(kAccount);
  auto st = main->prepare("SELECT event_type, time, time_msc FROM demo_position_events ORDER BY id");
  for (const Case& c : cases) {
    ASSERT_TRUE(st.step());
    // The sl text passed in does not become the event type; these rows are stored as modify.
    EXPECT_EQ(st.column_text(0), "modify");
    EXPECT_EQ(st.column_int64(1), c.want_sec);
    EXPECT_EQ(st.column_int64(2), c.want_msc);
  }
}

TEST_F(DemoStore, ReconcilingSyncPicksUpRowsWrittenElsewhere) {
  add_default_catalog();
  warm("EURUSD", 1.10000);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1));
  // This listing leaves the account loaded in memory with one position, which is the state the
  // later sync has to correct.
  EXPECT_EQ(ok_data(repo->positions(kAccount)).size(), 1u);

  // Another path writes a position and a pending order without telling the cache.
  main->execute(
      "INSERT INTO demo_positions (account_no, symbol, type, volume, price_open, time, time_msc, "
      "time_update, "
      "time_update_msc) VALUES ('1001', 'XAUUSD', 1, 0.2, 2000.0, ?, ?, ?, ?)",
      {at(10, 30), ms_at(10, 30), at(10, 30), ms_at(10, 30)});
  main->execute(
      "INSERT INTO demo_pending_orders (account_no, symbol, type, type_name, volume, price, time_setup, "
      "time_setup_msc) VALUES ('1001', 'EURUSD', 2, 'buy_limit', 0.1, 1.0, ?, ?)",
      {at(10, 30), ms_at(10, 30)});
  // There is no restart in between, so the extra rows can appear only if the listing compares its
  // memory with the tables again.
  const Json positions = ok_data(repo->positions(kAccount));
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[1]["symbol"], "XAUUSD");
  EXPECT_EQ(ok_data(repo->pending_orders(kAccount)).size(), 1u);
}

TEST_F(DemoStore, PendingOrderBaselineOnlyWithALiveQuote) {
  add_default_catalog();
  main->execute(
      "INSERT INTO demo_pending_orders (account_no, symbol, type, type_name, volume, price, time_setup, "
      "time_setup_msc) VALUES ('1001', 'EURUSD', 2, 'buy_limit', 0.1, 1.0, ?, ?)",
      {at(10, 30), ms_at(10, 30)});
  auto guard = repo->lock();
  DemoRuntimeAccount& rt = repo->_runtime_account_locked(kAccount);
  const RuntimePending& cold = rt.pending_orders_by_symbol.at("EURUSD").begin()->second;
  // Without a quote there is no bar whose high and low could be recorded, so the order stays
  // without a baseline.
  EXPECT_FALSE(cold.row.has_setup_bar);
  EXPECT_EQ(cold.setup_bar_msc, 0);
  // Processing starts at the order's own set-up time, not at zero, which keeps bars from before
  // the order out of reach.
  EXPECT_EQ(cold.last_processed_msc, ms_at(10, 30));

  push("EURUSD", at(10, 30), 1.1, 1.1005, 1.0995);
  repo->_activate_runtime_account_locked(rt);
  // The entry is looked up again, so the test does not depend on activation keeping the object
  // that cold refers to.
  const RuntimePending& warm = rt.pending_orders_by_symbol.at("EURUSD").begin()->second;
  EXPECT_TRUE(warm.row.has_setup_bar);
  // The baseline is the range the live bar already had, 1.0995 to 1.1005. Later checks need it to
  // tell a new extreme from one reached before the order.
  EXPECT_EQ(warm.row.setup_bar_msc, ms_at(10, 30));
  EXPECT_DOUBLE_EQ(warm.row.setup_high, 1.1005);
  EXPECT_DOUBLE_EQ(warm.row.setup_low, 1.0995);
  // A pending order alone makes its symbol active; no open position is needed.
  EXPECT_EQ(repo->_runtime_active_symbols(rt), (std::set<std::string>{"EURUSD"}));
}

// Linux does not let a program create folders under /proc, so the path cannot be prepared, and the
// constructor reports that by throwing.
TEST(DemoStoreOpen, FolderThatCannotBeMadeThrows) {
  DemoRepoOptions options;
  options.db_path = "/proc/vantrel-no-such/demo.sqlite";
  EXPECT_ANY_THROW(DemoRepo repo(options));
}

}  // namespace demo_store_test
}  // namespace vantrel
