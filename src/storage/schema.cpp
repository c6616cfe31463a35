/*
 * Brings a database file of any age up to the current tables, columns and indexes by running steps
 * that do nothing where their result already exists. Tables come from CREATE TABLE IF NOT EXISTS,
 * which leaves an existing table untouched, so columns added later need a second pass that
 * compares the table's real columns and alters it. The main entry runs all steps in one
 * transaction, with optional steps in savepoints of their own. The chart cache has a separate
 * entry for the two bar tables it shares with the store; either entry may run first, and each adds
 * what the other left out.
 */
#include "core/result.h"
#include "storage/schema.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "storage/sqlite.h"
#include "storage/sqlite_counted.h"

namespace vantrel::store_schema {
namespace schema_cpp {

struct Column {
  const char* name;
  const char* definition;
};

// SQLite treats column names that differ only in case as the same, so an exact comparison would
// report a column as missing and the ALTER TABLE would then fail as a duplicate.
bool same_name(const std::string& a, const char* b) {
  return QString::fromStdString(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

// Table names and definitions are this file's own constants, never outside text.
std::vector<std::string> add_missing_columns(sqlite::Database& db, const char* table,
                                             std::initializer_list<Column> columns) {
  // A table that does not exist yields an empty list, and the first ALTER TABLE then throws;
  // create the table before calling this.
  std::vector<std::string> existing = db.table_columns(table);
  std::vector<std::string> added;
  for (const Column& c : columns) {
    bool present = false;
    for (const auto& e : existing) present = present || same_name(e, c.name);
    if (present) continue;
    // SQLite adds a NOT NULL column only with a default that is not null, and existing rows then
    // read as that default. Any new NOT NULL definition passed in here needs one.
    db.exec(std::string("ALTER TABLE ") + table + " ADD COLUMN " + c.name + " " + c.definition);
    // Keeps the list in step with the table, so a name given twice is added once.
    existing.emplace_back(c.name);
    added.emplace_back(c.name);
  }
  // Holds only what this call added, which lets a caller tell the first upgrade of a file from
  // later opens and fill in old rows just once.
  return added;
}

// A step whose failure leaves the file as it was and lets the open go on.
template <class F>
void ignoring_failure(sqlite::Database& db, F&& step) {
  // The savepoint is inside the counted step, so its destructor has rolled back before the error
  // is caught and counted. Within the transaction of apply only this step is undone. Errors other
  // than sqlite::Error still pass through and end the whole upgrade.
  sqlite::counted("schema.ignoring_failure", [&] {
    sqlite::Transaction savepoint(db);
    step();
    savepoint.commit();
  });
}

// The bar columns of `candles`, and of the chart cache's `bar_current`; the
// creators differ in the defaults of `confirmed` and `source`.
std::string bar_table_sql(const char* table, const char* confirmed_default, const char* source_default,
                          const char* key) {
  // The key decides how many bars a table holds: "symbol, tf, t" keeps one row per bar, while
  // "symbol, tf" keeps a single row for each symbol and timeframe. The arguments go into the SQL
  // as they are, with quotes put around the source default only.
  return std::string("CREATE TABLE IF NOT EXISTS ") + table +
         " ("
         "symbol TEXT NOT NULL, "
         "tf TEXT NOT NULL, "
         "t INTEGER NOT NULL, "
         "broker_open_ts INTEGER NOT NULL DEFAULT 0, "
         "open_time_utc INTEGER NOT NULL DEFAULT 0, "
         "close_time_utc INTEGER NOT NULL DEFAULT 0, "
         "broker_open_time TEXT NOT NULL DEFAULT '', "
         "o REAL NOT NULL, "
         "h REAL NOT NULL, "
         "l REAL NOT NULL, "
         "c REAL NOT NULL, "
         "v REAL DEFAULT 0, "
         "confirmed INTEGER NOT NULL DEFAULT " +
         confirmed_default + ", source TEXT NOT NULL DEFAULT '" + source_default + "', PRIMARY KEY (" + key +
         "))";
}

// Covers the columns an older bar table may lack. The key and price columns are left out: they are
// NOT NULL without a default, which ALTER TABLE could not add.
void add_bar_columns(sqlite::Database& db, const char* table, const char* confirmed_default,
                     const char* source_default) {
  // Column stores bare pointers, so these strings must stay alive until add_missing_columns
  // returns.
  const std::string confirmed = std::string("INTEGER NOT NULL DEFAULT ") + confirmed_default;
  const std::string source = std::string("TEXT NOT NULL DEFAULT '") + source_default + "'";
  add_missing_columns(db, table,
                      {{"broker_open_ts", "INTEGER NOT NULL DEFAULT 0"},
                       {"open_time_utc", "INTEGER NOT NULL DEFAULT 0"},
                       {"close_time_utc", "INTEGER NOT NULL DEFAULT 0"},
                       {"broker_open_time", "TEXT NOT NULL DEFAULT ''"},
                       {"confirmed", confirmed.c_str()},
                       {"source", source.c_str()}});
}

void create_candles(sqlite::Database& db) {
  // The defaults count only for the creator that gets there first. If the chart cache made the
  // table, its source default of 'dp' stays, because neither IF NOT EXISTS nor the column pass
  // changes a column that is present.
  db.exec(bar_table_sql("candles", "1", "du_rir", "symbol, tf, t"));
  // Older files: their bars read as confirmed, with no broker times.
  add_bar_columns(db, "candles", "1", "du_rir");
  // Must follow the column pass, since the index names confirmed, which an older table gains only
  // there. Without the index queries still give the same rows, so its failure does not stop the
  // open.
  ignoring_failure(db, [&] {
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_candles_symbol_tf_confirmed_t "
        "ON candles(symbol, tf, confirmed, t)");
  });
}

void create_bar_current(sqlite::Database& db) {
  // The chart cache may have created it first with columns of its own.
  db.exec(
      "CREATE TABLE IF NOT EXISTS bar_current ("
      "symbol TEXT NOT NULL, "
      "tf TEXT NOT NULL, "
      "t INTEGER NOT NULL, "
      "o REAL NOT NULL, "
      "h REAL NOT NULL, "
      "l REAL NOT NULL, "
      "c REAL NOT NULL, "
      "v REAL DEFAULT 0, "
      "bid REAL DEFAULT 0, "
      "ask REAL DEFAULT 0, "
      "PRIMARY KEY (symbol, tf))");
  // A table made by apply_chart_cache lacks these two, and one made here lacks the broker-time,
  // confirmed and source columns that apply_chart_cache adds. Both orders end with the same set of
  // columns but in different positions, so statements on this table should name their columns.
  add_missing_columns(db, "bar_current", {{"bid", "REAL DEFAULT 0"}, {"ask", "REAL DEFAULT 0"}});
}

void create_symbols(sqlite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS meta ("
      "symbol TEXT NOT NULL, "
      "tf TEXT NOT NULL, "
      "k TEXT NOT NULL, "
      "v TEXT NOT NULL, "
      "PRIMARY KEY (symbol, tf, k))");
  db.exec(
      "CREATE TABLE IF NOT EXISTS symbols ("
      "name TEXT PRIMARY KEY, "
      "priority INTEGER NOT NULL, "
      "provider_code TEXT NOT NULL DEFAULT '', "
      "broker_name TEXT NOT NULL DEFAULT '', "
      "broker_server_name TEXT NOT NULL DEFAULT '', "
      "account_type TEXT NOT NULL DEFAULT '', "
      "provider_symbol TEXT NOT NULL DEFAULT '', "
      "canonical_symbol TEXT NOT NULL DEFAULT '', "
      "display_name TEXT NOT NULL DEFAULT '')");
  // Repeats the columns after priority for files whose table is older than they are; a column
  // added to the statement above has to be added here too.
  add_missing_columns(db, "symbols",
                      {{"provider_code", "TEXT NOT NULL DEFAULT ''"},
                       {"broker_name", "TEXT NOT NULL DEFAULT ''"},
                       {"broker_server_name", "TEXT NOT NULL DEFAULT ''"},
                       {"account_type", "TEXT NOT NULL DEFAULT ''"},
                       {"provider_symbol", "TEXT NOT NULL DEFAULT ''"},
                       {"canonical_symbol", "TEXT NOT NULL DEFAULT ''"},
                       {"display_name", "TEXT NOT NULL DEFAULT ''"}});
}

void create_plans_and_state(sqlite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS chart_symbol_metadata ("
      "symbol TEXT PRIMARY KEY, "
      "digits INTEGER NOT NULL DEFAULT 0, "
      "point REAL NOT NULL DEFAULT 0.0, "
      "point_value_usd REAL NOT NULL DEFAULT 0.0)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS plans ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "name TEXT NOT NULL UNIQUE, "
      "layout_code TEXT NOT NULL, "
      "priority INTEGER NOT NULL)");
  // One chart per slot of a plan. The cascade works only on a connection that has foreign key
  // enforcement switched on; otherwise the rows of a deleted plan stay.
  db.exec(
      "CREATE TABLE IF NOT EXISTS plan_charts ("
      "plan_id INTEGER NOT NULL, "
      "slot INTEGER NOT NULL, "
      "symbol TEXT NOT NULL, "
      "tf TEXT NOT NULL, "
      "PRIMARY KEY (plan_id, slot), "
      "FOREIGN KEY (plan_id) REFERENCES plans(id) ON DELETE CASCADE)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS app_state ("
      "k TEXT PRIMARY KEY, "
      "v TEXT NOT NULL)");
}

void create_accounts(sqlite::Database& db) {
  // strftime gives the Unix time in seconds as text, which the INTEGER affinity of the column
  // turns into a number. The default applies on insert only, so a statement that changes a row has
  // to set updated_at itself.
  db.exec(
      "CREATE TABLE IF NOT EXISTS trade_accounts ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "ip_address TEXT NOT NULL DEFAULT '', "
      "login TEXT NOT NULL DEFAULT '', "
      "password TEXT NOT NULL DEFAULT '', "
      "server_name TEXT NOT NULL DEFAULT '', "
      "account_type TEXT NOT NULL DEFAULT '', "
      "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
  ignoring_failure(
      db, [&] { db.exec("CREATE INDEX IF NOT EXISTS idx_trade_accounts_login ON trade_accounts(login)"); });

  db.exec(
      "CREATE TABLE IF NOT EXISTS demo_accounts_cache ("
      "account_no TEXT PRIMARY KEY, "
      "display_name TEXT NOT NULL DEFAULT '', "
      "initial_margin REAL NOT NULL DEFAULT 0.0, "
      "leverage INTEGER NOT NULL DEFAULT 0, "
      "fetched_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "raw_json TEXT NOT NULL DEFAULT '{}')");
  ignoring_failure(db, [&] {
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_demo_accounts_cache_fetched "
        "ON demo_accounts_cache(fetched_at)");
  });

  // Three tables of the same shape, such as remote_account_symbol_mappings with the index
  // idx_remote_account_symbol_mappings_broker. The prefixes are part of the table names in
  // existing files: changing one here would create an empty table beside the old one.
  for (const char* family : {"remote", "broker", "local_meta"}) {
    const std::string table = std::string(family) + "_account_symbol_mappings";
    db.exec("CREATE TABLE IF NOT EXISTS " + table +
            " ("
            "account_id INTEGER NOT NULL, "
            "system_symbol TEXT NOT NULL, "
            "broker_symbol TEXT NOT NULL, "
            "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
            "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
            "PRIMARY KEY (account_id, system_symbol))");
    // Serves the lookup from broker symbol to system symbol. It is not unique, so several system
    // symbols of an account may share one broker symbol.
    ignoring_failure(db, [&] {
      db.exec("CREATE INDEX IF NOT EXISTS idx_" + table + "_broker ON " + table +
              "(account_id, broker_symbol)");
    });
  }
}

void create_charts_and_drawings(sqlite::Database& db) {
  create_charts(db);
  db.exec(
      "CREATE TABLE IF NOT EXISTS drawings ("
      "drawing_id TEXT PRIMARY KEY, "
      "symbol TEXT NOT NULL, "
      "type TEXT NOT NULL, "
      "owner_chart_id INTEGER NOT NULL, "
      "points_json TEXT NOT NULL, "
      "props_json TEXT NOT NULL, "
      "deleted_at INTEGER DEFAULT NULL, "
      "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "FOREIGN KEY (owner_chart_id) REFERENCES charts(chart_id) ON DELETE CASCADE)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_drawings_symbol ON drawings(symbol)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_drawings_owner ON drawings(owner_chart_id)");
}

void create_price_alerts(sqlite::Database& db) {
  // The two later columns are left out here and added below, for new and old files alike.
  db.exec(
      "CREATE TABLE IF NOT EXISTS price_alerts ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "symbol TEXT NOT NULL, "
      "price REAL NOT NULL, "
      "condition TEXT NOT NULL, "
      "is_active INTEGER NOT NULL DEFAULT 1, "
      "is_one_shot INTEGER NOT NULL DEFAULT 1, "
      "note TEXT NOT NULL DEFAULT '', "
      "triggered_at INTEGER DEFAULT NULL, "
      "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
  db.exec("CREATE INDEX IF NOT EXISTS idx_price_alerts_symbol ON price_alerts(symbol)");

  // If either column cannot be added, the outer savepoint takes both back and the next open tries
  // again.
  ignoring_failure(db, [&] {
    const auto added = add_missing_columns(db, "price_alerts",
                                           {{"owner_chart_id", "INTEGER NOT NULL DEFAULT 1"},
                                            {"sync_all_charts", "INTEGER NOT NULL DEFAULT 0"}});
    // Has a savepoint of its own, so that a failed index does not take the new columns with it.
    ignoring_failure(db, [&] {
      db.exec("CREATE INDEX IF NOT EXISTS idx_price_alerts_owner ON price_alerts(owner_chart_id)");
    });
    // This is also true for a table created a moment ago, where the UPDATE finds no rows. On later
    // opens the column is present, so a choice stored since then is not overwritten.
    bool sync_added = false;
    for (const auto& name : added) sync_added = sync_added || name == "sync_all_charts";
    // Alerts older than the column kept showing on every chart.
    if (sync_added) ignoring_failure(db, [&] { db.exec("UPDATE price_alerts SET sync_all_charts = 1"); });
  });

  // alert_id may be null and is no foreign key, so events outlive the alert that caused them.
  db.exec(
      "CREATE TABLE IF NOT EXISTS price_alert_events ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "symbol TEXT NOT NULL, "
      "alert_id INTEGER, "
      "condition TEXT NOT NULL DEFAULT 'cross', "
      "threshold REAL NOT NULL, "
      "hit_price REAL NOT NULL, "
      "note TEXT NOT NULL DEFAULT '', "
      "triggered_at INTEGER NOT NULL, "
      "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
  db.exec("CREATE INDEX IF NOT EXISTS idx_price_alert_events_symbol ON price_alert_events(symbol)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_price_alert_events_alert ON price_alert_events(alert_id)");
}

void create_kv_store(sqlite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS kv_store ("
      "k TEXT NOT NULL PRIMARY KEY, "
      "v TEXT NOT NULL, "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
}

}  // namespace schema_cpp

void create_tool_templates(sqlite::Database& db) {
  // The drawing-tool template store creates these with the same statements.
  db.exec(
      "CREATE TABLE IF NOT EXISTS tool_templates ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "tool TEXT NOT NULL, "
      "mode TEXT NOT NULL, "
      "name TEXT NOT NULL, "
      "settings_json TEXT NOT NULL, "
      "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
  // Turns a second template with the same tool, mode and name into a constraint error. Creating
  // the index fails as well if the table already holds such duplicates, and within apply that
  // undoes the whole upgrade.
  db.exec(
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_tool_templates_unique "
      "ON tool_templates(tool, mode, name)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS tool_last_settings ("
      "tool TEXT NOT NULL, "
      "mode TEXT NOT NULL, "
      "settings_json TEXT NOT NULL, "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "PRIMARY KEY (tool, mode))");
  db.exec(
      "CREATE TABLE IF NOT EXISTS tool_last_templates ("
      "tool TEXT NOT NULL, "
      "mode TEXT NOT NULL, "
      "template_id INTEGER NOT NULL, "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "PRIMARY KEY (tool, mode))");
}

// Opens no transaction, so when called on its own each statement commits by itself; within apply
// it is part of the large transaction.
void create_charts(sqlite::Database& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS charts ("
      "chart_id INTEGER PRIMARY KEY, "
      "symbol TEXT NOT NULL, "
      "tf TEXT NOT NULL, "
      "sync_tools_enabled INTEGER NOT NULL DEFAULT 1, "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
  db.exec("CREATE INDEX IF NOT EXISTS idx_charts_symbol ON charts(symbol)");
}

void apply(sqlite::Database& db) {
  using namespace schema_cpp;
  // Takes the write lock before anything is read, so two processes opening the file cannot both
  // find a column missing and both add it. Any throw before the commit leaves tx to roll
  // everything back.
  sqlite::Transaction tx(db, sqlite::TransactionMode::immediate);
  create_candles(db);
  create_bar_current(db);
  create_symbols(db);
  create_plans_and_state(db);
  create_accounts(db);
  create_tool_templates(db);
  create_charts_and_drawings(db);
  create_price_alerts(db);
  create_kv_store(db);
  tx.commit();
}

}  // namespace vantrel::store_schema

namespace vantrel::store_schema {

namespace schema_cpp {

// A missing table has no columns and so gives false for any name asked for.
bool has_columns(sqlite::Database& db, const char* table, std::initializer_list<const char*> names) {
  const auto existing = db.table_columns(table);
  for (const char* name : names) {
    bool present = false;
    for (const auto& e : existing) present = present || same_name(e, name);
    if (!present) return false;
  }
  return true;
}

// Looks at the name only. An index whose columns change needs a new name, or existing files keep
// the old one.
bool has_index(sqlite::Database& db, const char* name) {
  return db.query_value("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?", {name}).has_value();
}

// Read-only, so opening a current file never waits for a writer's lock.
bool chart_cache_schema_current(sqlite::Database& db) {
  // Must list the same columns as add_bar_columns, and the indexes below must match those of
  // apply_chart_cache. A column added there alone would not reach files that already pass this
  // check.
  const std::initializer_list<const char*> added = {"broker_open_ts",   "open_time_utc", "close_time_utc",
                                                    "broker_open_time", "confirmed",     "source"};
  return has_columns(db, "candles", added) && has_columns(db, "bar_current", added) &&
         has_index(db, "idx_candles_symbol_tf_t_desc") &&
         has_index(db, "idx_candles_symbol_tf_broker_desc") &&
         has_index(db, "idx_candles_symbol_tf_confirmed_t");
}

}  // namespace schema_cpp

void apply_chart_cache(sqlite::Database& db) {
  using namespace schema_cpp;
  // Checked without a lock, so another connection may finish the upgrade before the transaction
  // begins; the steps below then find everything present and change nothing.
  if (chart_cache_schema_current(db)) return;
  sqlite::Transaction tx(db, sqlite::TransactionMode::immediate);
  db.exec(bar_table_sql("candles", "1", "dp", "symbol, tf, t"));
  // The key has no t, so a new bar replaces the forming one, and the row counts as unconfirmed
  // unless the writer says otherwise.
  db.exec(bar_table_sql("bar_current", "0", "dp", "symbol, tf"));
  db.exec("CREATE INDEX IF NOT EXISTS idx_candles_symbol_tf_t_desc ON candles(symbol, tf, t DESC)");
  // Both column passes come before the indexes on broker_open_ts and confirmed, which an older
  // table would not have yet.
  add_bar_columns(db, "candles", "1", "dp");
  // The forming bar of the store's own table lacks these until now.
  add_bar_columns(db, "bar_current", "0", "dp");
  // Unlike in create_candles, a failed index here undoes the whole step: the check at the top
  // requires all three, and would send each later open through the write lock again.
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_candles_symbol_tf_broker_desc "
      "ON candles(symbol, tf, broker_open_ts DESC)");
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_candles_symbol_tf_confirmed_t "
      "ON candles(symbol, tf, confirmed, t)");
  tx.commit();
}

}  // namespace vantrel::store_schema
