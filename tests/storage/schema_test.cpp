/*
 * Checks the SQLite file that CandleStore leaves on disk, for a fresh database, a reopened one and
 * files holding older table shapes. Most tests let the store open and close the file, then read it
 * back through a separate raw connection, so what is compared is the stored schema and not the
 * store's view of it. The helpers turn the schema into plain strings, and expected_tables() holds
 * the shape a fresh file must have, which the upgrade test reuses for tables that must end up
 * identical. Upgrade tests write the old shape first and close that connection before the store
 * opens the path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>

#include "storage/sqlite.h"
#include "storage/sqlite_store_internal.h"

namespace vantrel {
namespace schema_test {

// "name TYPE [nn] [=default] [pkN]" per column, in table order.
std::vector<std::string> describe(sqlite::Database& db, const std::string& table) {
  auto st =
      db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid");
  st.bind_text(1, table);
  std::vector<std::string> out;
  while (st.step()) {
    std::string d = st.column_text(0) + " " + st.column_text(1);
    // This reports only a declared NOT NULL. SQLite does not imply it for a non-integer primary
    // key, so symbols gives "name TEXT pk1" while meta gives "symbol TEXT nn pk1".
    if (st.column_int64(2)) d += " nn";
    // The default comes back as SQL text, so a text default keeps its quotes: DEFAULT '' reads as
    // "=''". An explicit DEFAULT NULL reads as "=NULL", while a column with no default is a real
    // null here and gets no mark, as alert_id shows.
    if (!st.is_null(3)) d += " =" + st.column_text(3);
    // pk is the column's place within the key, counted from 1, and 0 outside it. The candles key
    // therefore reads pk1, pk2, pk3 for symbol, tf and t.
    if (st.column_int64(4)) d += " pk" + std::to_string(st.column_int64(4));
    out.push_back(d);
  }
  return out;
}

// Lists objects of one sqlite_master type, here "table" or "index". The filter drops SQLite's own
// entries, such as sqlite_sequence and the automatic indexes behind keys, and the sort makes the
// result comparable with the ordered lists below.
std::vector<std::string> names(sqlite::Database& db, const char* type) {
  auto st =
      db.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name");
  st.bind_text(1, type);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.column_text(0));
  return out;
}

// Unlike names(), this keeps SQLite's own entries and the full CREATE text, so it also notices a
// table rebuilt with the same columns but different wording. The connection lasts only for the
// call.
std::string schema_text(const QString& path) {
  sqlite::Database db(path);
  auto st = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  std::string text;
  while (st.step())
    for (int i = 0; i < 4; ++i) text += st.column_text(i) + (i == 3 ? "\n" : "|");
  return text;
}

// Adjacent string literals join, so "created_at INTEGER nn =" NOW is a single entry. The
// parentheses that surround the expression in the DDL are absent because table_info reports the
// default without them.
#define NOW "strftime('%s','now')"

// The map iterates in key order, the same byte order as the ORDER BY name in names(), so its keys
// can be compared with that list directly. Column order counts too, because describe() follows
// cid. In price_alerts, owner_chart_id and sync_all_charts stand after the time columns, where
// columns added to an old table also land, so fresh and upgraded tables can share one expectation.
const std::map<std::string, std::vector<std::string>>& expected_tables() {
  static const std::map<std::string, std::vector<std::string>> tables{
      {"candles",
       {"symbol TEXT nn pk1", "tf TEXT nn pk2", "t INTEGER nn pk3", "broker_open_ts INTEGER nn =0",
        "open_time_utc INTEGER nn =0", "close_time_utc INTEGER nn =0", "broker_open_time TEXT nn =''",
        "o REAL nn", "h REAL nn", "l REAL nn", "c REAL nn", "v REAL =0", "confirmed INTEGER nn =1",
        "source TEXT nn ='du_rir'"}},
      {"bar_current",
       {"symbol TEXT nn pk1", "tf TEXT nn pk2", "t INTEGER nn", "o REAL nn", "h REAL nn", "l REAL nn",
        "c REAL nn", "v REAL =0", "bid REAL =0", "ask REAL =0"}},
      {"meta", {"symbol TEXT nn pk1", "tf TEXT nn pk2", "k TEXT nn pk3", "v TEXT nn"}},
      {"symbols",
       {"name TEXT pk1", "priority INTEGER nn", "provider_code TEXT nn =''", "broker_name TEXT nn =''",
        "broker_server_name TEXT nn =''", "account_type TEXT nn =''", "provider_symbol TEXT nn =''",
        "canonical_symbol TEXT nn =''", "display_name TEXT nn =''"}},
      {"chart_symbol_metadata",
       {"symbol TEXT pk1", "digits INTEGER nn =0", "point REAL nn =0.0", "point_value_usd REAL nn =0.0"}},
      {"plans", {"id INTEGER pk1", "name TEXT nn", "layout_code TEXT nn", "priority INTEGER nn"}},
      {"plan_charts", {"plan_id INTEGER nn pk1", "slot INTEGER nn pk2", "symbol TEXT nn", "tf TEXT nn"}},
      {"app_state", {"k TEXT pk1", "v TEXT nn"}},
      {"trade_accounts",
       {"id INTEGER pk1", "ip_address TEXT nn =''", "login TEXT nn =''", "password TEXT nn =''",
        "server_name TEXT nn =''", "account_type TEXT nn =''", "created_at INTEGER nn =" NOW,
        "updated_at INTEGER nn =" NOW}},
      {"demo_accounts_cache",
       {"account_no TEXT pk1", "display_name TEXT nn =''", "initial_margin REAL nn =0.0",
        "leverage INTEGER nn =0", "fetched_at INTEGER nn =" NOW, "raw_json TEXT nn ='{}'"}},
      {"remote_account_symbol_mappings",
       {"account_id INTEGER nn pk1", "system_symbol TEXT nn pk2", "broker_symbol TEXT nn",
        "created_at INTEGER nn =" NOW, "updated_at INTEGER nn =" NOW}},
      {"broker_account_symbol_mappings",
       {"account_id INTEGER nn pk1", "system_symbol TEXT nn pk2", "broker_symbol TEXT nn",
        "created_at INTEGER nn =" NOW, "updated_at INTEGER nn =" NOW}},
      {"local_meta_account_symbol_mappings",
       {"account_id INTEGER nn pk1", "system_symbol TEXT nn pk2", "broker_symbol TEXT nn",
        "created_at INTEGER nn =" NOW, "updated_at INTEGER nn =" NOW}},
      {"tool_templates",
       {"id INTEGER pk1", "tool TEXT nn", "mode TEXT nn", "name TEXT nn", "settings_json TEXT nn",
        "created_at INTEGER nn =" NOW}},
      {"tool_last_settings",
       {"tool TEXT nn pk1", "mode TEXT nn pk2", "settings_json TEXT nn", "updated_at INTEGER nn =" NOW}},
      {"tool_last_templates",
       {"tool TEXT nn pk1", "mode TEXT nn pk2", "template_id INTEGER nn", "updated_at INTEGER nn =" NOW}},
      {"charts",
       {"chart_id INTEGER pk1", "symbol TEXT nn", "tf TEXT nn", "sync_tools_enabled INTEGER nn =1",
        "updated_at INTEGER nn =" NOW}},
      {"drawings",
       {"drawing_id TEXT pk1", "symbol TEXT nn", "type TEXT nn", "owner_chart_id INTEGER nn",
        "points_json TEXT nn", "props_json TEXT nn", "deleted_at INTEGER =NULL",
        "created_at INTEGER nn =" NOW, "updated_at INTEGER nn =" NOW}},
      {"price_alerts",
       {"id INTEGER pk1", "symbol TEXT nn", "price REAL nn", "condition TEXT nn", "is_active INTEGER nn =1",
        "is_one_shot INTEGER nn =1", "note TEXT nn =''", "triggered_at INTEGER =NULL",
        "created_at INTEGER nn =" NOW, "updated_at INTEGER nn =" NOW, "owner_chart_id INTEGER nn =1",
        "sync_all_charts INTEGER nn =0"}},
      {"price_alert_events",
       {"id INTEGER pk1", "symbol TEXT nn", "alert_id INTEGER", "condition TEXT nn ='cross'",
        "threshold REAL nn", "hit_price REAL nn", "note TEXT nn =''", "triggered_at INTEGER nn",
        "created_at INTEGER nn =" NOW}},
      {"kv_store", {"k TEXT nn pk1", "v TEXT nn", "updated_at INTEGER nn =" NOW}},
  };
  return tables;
}

#undef NOW

// The first shape of the alerts table, before owners and chart sync.
#define OLD_PRICE_ALERT_COLUMNS                                                       \
  "id INTEGER PRIMARY KEY AUTOINCREMENT, symbol TEXT NOT NULL, price REAL NOT NULL, " \
  "condition TEXT NOT NULL, is_active INTEGER NOT NULL DEFAULT 1, "                   \
  "is_one_shot INTEGER NOT NULL DEFAULT 1, note TEXT NOT NULL DEFAULT '', "           \
  "triggered_at INTEGER DEFAULT NULL, "                                               \
  "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "                      \
  "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))"

// Gives each test its own empty directory. No database exists at path() until the test opens a
// store or writes an older file there.
class StoreSchema : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path() const { return dir.filePath("vantrel_cache.sqlite"); }
  // Uses EXPECT because gtest's ASSERT macros need a void function. A failed open is therefore
  // recorded, and the function still returns whatever the result holds.
  std::unique_ptr<CandleStore> open_store() {
    auto opened = CandleStore::open(path());
    EXPECT_TRUE(opened.ok) << opened.error;
    return std::move(opened.data);
  }
  // Deletes the directory when the fixture is destroyed. Stores and connections local to a test
  // body are gone by then, so they no longer hold files in it.
  QTemporaryDir dir;
};

TEST_F(StoreSchema, FreshOpenCreatesTheFolderAndExactlyTheTables) {
  const QString nested = dir.filePath("a/b/c/vantrel_cache.sqlite");
  {
    // The inner block destroys the store before the raw connection reads the file. None of the
    // folders a, b and c exists beforehand, so opening has to create the whole chain.
    CandleStore store(nested);
    EXPECT_EQ(store.db_path(), nested);
  }
  ASSERT_TRUE(QFile::exists(nested));
  sqlite::Database db(nested);

  std::vector<std::string> expected_names;
  for (const auto& [name, columns] : expected_tables()) expected_names.push_back(name);
  // Whole vectors are compared, so an extra table fails just as a missing one does.
  EXPECT_EQ(names(db, "table"), expected_names);
  // Pins the count separately: a table removed from both the schema and the expectation would
  // otherwise pass unnoticed.
  EXPECT_EQ(expected_names.size(), 21u);
  for (const auto& [name, columns] : expected_tables()) EXPECT_EQ(describe(db, name), columns) << name;

  EXPECT_EQ(names(db, "index"),
            (std::vector<std::string>{
                "idx_broker_account_symbol_mappings_broker", "idx_candles_symbol_tf_confirmed_t",
                "idx_charts_symbol", "idx_demo_accounts_cache_fetched", "idx_drawings_owner",
                "idx_drawings_symbol", "idx_local_meta_account_symbol_mappings_broker",
                "idx_price_alert_events_alert", "idx_price_alert_events_symbol", "idx_price_alerts_owner",
                "idx_price_alerts_symbol", "idx_remote_account_symbol_mappings_broker",
                "idx_tool_templates_unique", "idx_trade_accounts_login"}));
  // The full text is compared because column order decides what the index can serve: equality on
  // symbol, tf and confirmed, then a range or ordering on t.
  EXPECT_EQ(db.query_value("SELECT sql FROM sqlite_master WHERE name = 'idx_candles_symbol_tf_confirmed_t'")
                ->to_text(),
            "CREATE INDEX idx_candles_symbol_tf_confirmed_t ON candles(symbol, tf, confirmed, t)");
  // The search is case-sensitive, so the lower-case "unique" in the index's own name cannot
  // satisfy it.
  EXPECT_NE(db.query_value("SELECT sql FROM sqlite_master WHERE name = 'idx_tool_templates_unique'")
                ->to_text()
                .find("UNIQUE"),
            std::string::npos);
  // Opening creates the tables but must not put rows into meta.
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM meta")->to_int64(), 0);
}

TEST_F(StoreSchema, ReopeningChangesNothing) {
  open_store().reset();
  // Taken after the first store is closed, as the baseline for the two further opens. A schema
  // step that is not repeatable would either fail or alter this text.
  const std::string before = schema_text(path());
  open_store().reset();
  open_store().reset();
  EXPECT_EQ(schema_text(path()), before);

  // The same through the command-line shell's own view, where it is installed.
  const QString shell = QStandardPaths::findExecutable("sqlite3");
  // Without the shell the test ends here as passed, with the sqlite_master comparison already
  // made.
  if (shell.isEmpty()) return;
  const auto dump = [&] {
    QProcess p;
    p.start(shell, {path(), ".schema"});
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
  };
  const QByteArray first = dump();
  open_store().reset();
  // If the shell failed to start or printed nothing, both dumps would be empty and compare equal,
  // so the first one must have content.
  EXPECT_FALSE(first.isEmpty());
  EXPECT_EQ(dump(), first);
}

// Reads the settings on the store's own connection. Apart from the WAL journal mode, which is
// recorded in the file, they belong to a connection, so a second raw one would show its own
// values.
TEST_F(StoreSchema, ConnectionSettings) {
  auto store = open_store();
  CandleStoreInternals::with_connection(*store, [](sqlite::Database& db) {
    EXPECT_EQ(db.pragma("journal_mode"), "wal");
    EXPECT_EQ(db.pragma("busy_timeout"), "15000");
    EXPECT_EQ(db.pragma("synchronous"), "1");
    EXPECT_EQ(db.pragma("temp_store"), "2");
    EXPECT_EQ(db.pragma("foreign_keys"), "1");
  });
}

// Relies on foreign_keys being on for the store's connection. With it off, SQLite would accept the
// orphan drawing and leave child rows behind after a delete.
TEST_F(StoreSchema, ForeignKeysCascadeAndRefuseOrphans) {
  auto store = open_store();
  CandleStoreInternals::with_connection(*store, [](sqlite::Database& db) {
    db.execute("INSERT INTO plans(name, layout_code, priority) VALUES('p', '2x1', 0)");
    // plans.id is an INTEGER PRIMARY KEY and so an alias of the rowid, which makes this the new
    // plan's id.
    const auto plan = db.last_insert_rowid();
    db.execute("INSERT INTO plan_charts(plan_id, slot, symbol, tf) VALUES(?, 0, ':EURUSD', 'M1')", {plan});
    db.execute("DELETE FROM plans WHERE id = ?", {plan});
    EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM plan_charts")->to_int64(), 0);

    const char* drawing =
        "INSERT INTO drawings(drawing_id, symbol, type, owner_chart_id, points_json, props_json) "
        "VALUES(?, ':EURUSD', 'hline', ?, '[]', '{}')";
    // No chart 7 exists yet. The same statement succeeds once the chart is inserted, with only
    // drawing_id changed, so the missing parent is what gets refused.
    EXPECT_THROW(db.execute(drawing, {"d0", 7}), sqlite::Error);
    db.execute("INSERT INTO charts(chart_id, symbol, tf) VALUES(7, ':EURUSD', 'M1')");
    db.execute(drawing, {"d1", 7});
    db.execute("DELETE FROM charts WHERE chart_id = 7");
    // Zero covers both cases: d0 was never stored, and d1 went with its chart.
    EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM drawings")->to_int64(), 0);

    // Time columns default to now in whole seconds.
    db.execute("INSERT INTO kv_store(k, v) VALUES('a', 'b')");
    EXPECT_GT(db.query_value("SELECT updated_at FROM kv_store WHERE k = 'a'")->to_int64(), 1'600'000'000);
    // strftime() yields text, and the column's INTEGER affinity converts it on storage. A column
    // without that affinity would keep a string.
    EXPECT_EQ(db.query_value("SELECT typeof(updated_at) FROM kv_store WHERE k = 'a'")->to_text(), "integer");
  });
}

TEST_F(StoreSchema, OlderShapesAreUpgradedWithTheirRowsKept) {
  {
    // The block closes this connection before the store opens the same file and upgrades it.
    sqlite::Database old(path());
    old.exec(
        "CREATE TABLE candles (symbol TEXT NOT NULL, tf TEXT NOT NULL, t INTEGER NOT NULL, o REAL NOT NULL, "
        "h REAL NOT NULL, l REAL NOT NULL, c REAL NOT NULL, v REAL DEFAULT 0, PRIMARY KEY (symbol, tf, t));"
        "INSERT INTO candles VALUES(':EURUSD', 'M1', 60, 1.1, 1.2, 1.0, 1.15, 5);"
        "INSERT INTO candles VALUES(':EURUSD', 'M1', 120, 1.15, 1.3, 1.1, 1.2, 7);"
        // The chart cache's shape of the forming bar, without bid and ask.
        "CREATE TABLE bar_current (symbol TEXT NOT NULL, tf TEXT NOT NULL, t INTEGER NOT NULL, "
        "broker_open_ts INTEGER NOT NULL DEFAULT 0, open_time_utc INTEGER NOT NULL DEFAULT 0, "
        "close_time_utc INTEGER NOT NULL DEFAULT 0, broker_open_time TEXT NOT NULL DEFAULT '', "
        "o REAL NOT NULL, h REAL NOT NULL, l REAL NOT NULL, c REAL NOT NULL, v REAL DEFAULT 0, "
        "confirmed INTEGER NOT NULL DEFAULT 0, source TEXT NOT NULL DEFAULT 'dp', PRIMARY KEY (symbol, tf));"
        "INSERT INTO bar_current(symbol, tf, t, broker_open_ts, o, h, l, c) "
        "VALUES(':EURUSD', 'M1', 180, 10980, 1, 2, 0.5, 1.5);"
        "CREATE TABLE symbols (name TEXT PRIMARY KEY, priority INTEGER NOT NULL);"
        "INSERT INTO symbols VALUES(':XAUUSD', 3);"
        "CREATE TABLE price_alerts (" OLD_PRICE_ALERT_COLUMNS
        ");"
        "INSERT INTO price_alerts(symbol, price, condition) VALUES(':EURUSD', 1.2, 'above');"
        "INSERT INTO price_alerts(symbol, price, condition) VALUES(':GBPUSD', 1.3, 'below');");
  }
  open_store().reset();
  sqlite::Database db(path());

  // Eight old columns plus six new ones. Only the count is compared, since appended columns cannot
  // match the fresh order, where broker_open_ts comes right after t.
  EXPECT_EQ(describe(db, "candles").size(), 14u);
  auto bars = db.prepare(
      "SELECT t, v, broker_open_ts, open_time_utc, close_time_utc, broker_open_time, confirmed, source "
      "FROM candles ORDER BY t");
  std::vector<std::string> rows;
  while (bars.step()) {
    std::string r;
    for (int i = 0; i < 8; ++i) r += bars.column_value(i).to_text() + (i < 7 ? "," : "");
    rows.push_back(r);
  }
  // Old rows keep t and v and take the defaults for the rest. In the first row, 60 and 5 are
  // followed by three zero times, an empty broker_open_time between two commas, confirmed 1 and
  // the default source.
  EXPECT_EQ(rows, (std::vector<std::string>{"60,5,0,0,0,,1,du_rir", "120,7,0,0,0,,1,du_rir"}));

  // This older table has columns that a fresh bar_current lacks. They must stay, with bid and ask
  // added at the end.
  EXPECT_EQ(db.table_columns("bar_current"),
            (std::vector<std::string>{"symbol", "tf", "t", "broker_open_ts", "open_time_utc",
                                      "close_time_utc", "broker_open_time", "o", "h", "l", "c", "v",
                                      "confirmed", "source", "bid", "ask"}));
  // The stored 10980 and dp survive the upgrade. Joining inside SQL renders a REAL zero as 0.0,
  // whereas to_text() above gave 5 for the REAL column v.
  EXPECT_EQ(
      db.query_value("SELECT broker_open_ts || '/' || bid || '/' || ask || '/' || source FROM bar_current")
          ->to_text(),
      "10980/0.0/0.0/dp");

  // The two old columns also come first in a fresh table, so the whole description can be compared
  // here, unlike candles.
  EXPECT_EQ(describe(db, "symbols"), expected_tables().at("symbols"));
  // Priority 3 joined with two empty strings gives "3". A NULL in either new column would turn the
  // whole expression into NULL.
  EXPECT_EQ(db.query_value("SELECT priority || display_name || provider_code FROM symbols")->to_text(), "3");

  EXPECT_EQ(describe(db, "price_alerts"), expected_tables().at("price_alerts"));
  // Alerts from before the column keep showing on every chart.
  EXPECT_EQ(db.query_value("SELECT group_concat(owner_chart_id || ':' || sync_all_charts) FROM price_alerts")
                ->to_text(),
            "1:1,1:1");
  // Sets up the second open: one old alert is switched off by hand, and the alert inserted next
  // takes the column default of 0.
  db.execute("UPDATE price_alerts SET sync_all_charts = 0 WHERE symbol = ':GBPUSD'");
  db.execute("INSERT INTO price_alerts(symbol, price, condition) VALUES(':USDJPY', 150, 'above')");
  db.close();

  open_store().reset();
  sqlite::Database again(path());
  // Setting sync_all_charts to 1 belongs to the moment the column is added. Were it repeated on
  // every open, this would read 1,1,1 and undo the user's choice. The subquery fixes the order by
  // id: EURUSD 1, GBPUSD 0, USDJPY 0.
  EXPECT_EQ(
      again.query_value("SELECT group_concat(sync_all_charts) FROM (SELECT * FROM price_alerts ORDER BY id)")
          ->to_text(),
      "1,0,0");
}

// The shape in between: the owner column exists and only sync_all_charts is missing. Owner 3 must
// survive instead of falling back to the default 1, while the sync flag is still set to 1 for the
// old row.
TEST_F(StoreSchema, PriceAlertsWithOwnerButNoSyncColumn) {
  {
    sqlite::Database old(path());
    old.exec(
        "CREATE TABLE price_alerts (" OLD_PRICE_ALERT_COLUMNS
        ", owner_chart_id INTEGER NOT NULL DEFAULT 1);"
        "INSERT INTO price_alerts(symbol, price, condition, owner_chart_id) VALUES(':EURUSD', 1.2, 'above', "
        "3);");
  }
  open_store().reset();
  sqlite::Database db(path());
  EXPECT_EQ(db.query_value("SELECT owner_chart_id || ':' || sync_all_charts FROM price_alerts")->to_text(),
            "3:1");
}

// Both failures must come back through the result's ok and error fields; an exception leaving
// open() would fail the test.
TEST_F(StoreSchema, OpenFailuresAreReported) {
  // The folder cannot be made where a file stands.
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto no_folder = CandleStore::open(dir.filePath("blocker/sub/db.sqlite"));
  EXPECT_FALSE(no_folder.ok);
  EXPECT_FALSE(no_folder.error.empty());

  QFile garbage(path());
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  // SQLite reads a file's header lazily, so opening such a file can succeed and the error appears
  // only at the first real access. The store has to report that later failure as well.
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();
  auto not_a_database = CandleStore::open(path());
  EXPECT_FALSE(not_a_database.ok);
  EXPECT_NE(not_a_database.error.find("not a database"), std::string::npos) << not_a_database.error;
}

#undef OLD_PRICE_ALERT_COLUMNS

}  // namespace schema_test
}  // namespace vantrel
