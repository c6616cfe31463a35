// The demo store's connection, schema, statements, accounts, position events,
// runtime account cache and the catalog and specification lookups.
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/result.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/on_unwind.h"
#include "core/value_rules.h"
#include "infrastructure/storage/row_values.h"
#include "infrastructure/storage/symbol_repository.h"
#include "storage/sqlite_counted.h"
#include "trading/demo_engine_query.h"
#include "trading/demo_engine_repo.h"
#include "trading/demo_engine_rows.h"

namespace vantrel {

// ---- rows

namespace demo_engine_store_cpp {

// Tells whether trimming, and upper-casing when need_upper is set, would leave the text as it is.
// "EURUSD" passes; "eurusd" fails only with need_upper. A false answer for text that was fine
// after all, such as one with an inner space, only sends the caller the slower way.
bool plain_ascii(std::string_view text, bool need_upper) {
  if (text.empty()) return true;
  if (text.front() == ' ' || text.back() == ' ') return false;
  for (char c : text) {
    // The cast keeps the range test the same whether plain char is signed or not on the platform.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u < 0x21) return false;
    if (need_upper && c >= 'a' && c <= 'z') return false;
  }
  return true;
}

}  // namespace demo_engine_store_cpp

namespace demo_rows {

// Reads by position, so the indexes follow POSITION_COLUMNS one for one: a column put in or moved
// there must be put in or moved here too. The statement must stand on a row.
DemoPositionRow read_position(const sqlite::Statement& st) {
  DemoPositionRow r;
  r.ticket = st.column_int64(0);
  r.account_no = st.column_text(1);
  r.symbol = st.column_text(2);
  r.type = static_cast<int>(st.column_int64(3));
  r.volume = st.column_double(4);
  r.price_open = st.column_double(5);
  r.sl = st.column_double(6);
  r.tp = st.column_double(7);
  r.magic = st.column_int64(8);
  r.comment = st.column_text(9);
  r.time = st.column_int64(10);
  r.time_msc = st.column_int64(11);
  r.time_update = st.column_int64(12);
  r.time_update_msc = st.column_int64(13);
  r.swap = st.column_double(14);
  r.commission = st.column_double(15);
  r.closed = static_cast<int>(st.column_int64(16));
  r.close_time = st.column_int64(17);
  r.close_time_msc = st.column_int64(18);
  r.close_price = st.column_double(19);
  r.close_reason = static_cast<int>(st.column_int64(20));
  r.initial_volume = st.column_double(21);
  r.initial_sl = st.column_double(22);
  r.initial_tp = st.column_double(23);
  r.source_order_id = st.column_int64(24);
  return r;
}

// Follows PENDING_COLUMNS by index. The setup bar fields of the row have no column;
// _runtime_add_pending_row_locked fills them from the live quote.
DemoPendingRow read_pending(const sqlite::Statement& st) {
  DemoPendingRow r;
  r.ticket = st.column_int64(0);
  r.account_no = st.column_text(1);
  r.symbol = st.column_text(2);
  r.type = static_cast<int>(st.column_int64(3));
  r.type_name = st.column_text(4);
  r.volume = st.column_double(5);
  r.price = st.column_double(6);
  r.sl = st.column_double(7);
  r.tp = st.column_double(8);
  r.magic = st.column_int64(9);
  r.comment = st.column_text(10);
  r.time_setup = st.column_int64(11);
  r.time_setup_msc = st.column_int64(12);
  r.state = st.column_text(13);
  return r;
}

// NaN and infinity also count as 0, so one bad stored value cannot spread through later sums.
double number(const sqlite::Value& value) {
  const double n = row_values::number_of(value).value_or(0.0);
  return std::isfinite(n) ? n : 0.0;
}

qint64 integer(const sqlite::Value& value) {
  return row_values::whole_of(value).value_or(0);
}

// A negative digit count is taken as 0, so -2 rounds to a whole number and not to hundreds.
double round_to(double value, int digits) {
  return round_half_even(value, std::max(0, digits));
}

// A NaN fails the comparison as well and is reported as null.
Json level_or_null(double value) {
  return value > 0 ? Json(value) : Json(nullptr);
}

std::optional<double> finite_number(const Json& value) {
  return to_finite(value);
}

// Text already in the stored form is copied without the trim and case work; anything else goes
// through both, so " eurusd " becomes "EURUSD".
std::string upper_trimmed(std::string_view text) {
  if (demo_engine_store_cpp::plain_ascii(text, true)) return std::string(text);
  return to_upper(trim(text));
}

}  // namespace demo_rows

namespace demo_engine_store_cpp {

// A column to add to a table. The name must be lower case, as it is compared with lower-cased
// column names, and the definition needs a default that is not null, because SQLite refuses to add
// a NOT NULL column without one.
struct ColumnDef {
  const char* name;
  const char* definition;
};

// Columns newer files have; older ones get them at open.
constexpr ColumnDef kPositionAddedColumns[] = {
    {"initial_volume", "REAL NOT NULL DEFAULT 0.0"},
    {"initial_sl", "REAL NOT NULL DEFAULT 0.0"},
    {"initial_tp", "REAL NOT NULL DEFAULT 0.0"},
    {"source_order_id", "INTEGER NOT NULL DEFAULT 0"},
};

// The name shown when an account has none of its own: "1001" gives "vTl-Demo-1001".
std::string demo_label(const std::string& account_no) {
  return "vTl-Demo-" + account_no;
}

// A stored leverage as a whole number, 100 when it cannot be read, at least 1.
qint64 leverage_of(const sqlite::Value& value) {
  // A stored 0 or -5 becomes 1, so the result can be divided by.
  return std::max<qint64>(1, row_values::whole_of(value).value_or(100));
}

}  // namespace demo_engine_store_cpp

// ---- construction

DemoRepo::DemoRepo(DemoRepoOptions options)
    : db_path_(options.db_path.isEmpty() ? config::db_file() : options.db_path),
      clock_(options.clock ? options.clock : &system_clock()) {
  // SQLite creates a missing database file but not a missing folder, so the folder has to exist
  // before the open.
  const QString folder = QFileInfo(db_path_).absolutePath();
  if (!QDir().mkpath(folder)) throw std::runtime_error("Cannot create the folder " + folder.toStdString());
  // Held to the end of construction, because create_schema_locked expects its caller to hold the
  // lock.
  auto guard = lock();
  db_ = sqlite::Database(db_path_, sqlite::Database::default_flags(), options.busy_timeout_ms);
  db_.pragma("journal_mode=WAL");
  db_.pragma("synchronous=NORMAL");
  db_.pragma("foreign_keys=ON");
  create_schema_locked();
}

// The order matters: an unfinished transaction is dropped first, then the cached statements go,
// since SQLite does not fully close a connection that still has prepared statements.
DemoRepo::~DemoRepo() {
  auto guard = lock();
  rollback_locked();
  statements_.clear();
  db_.close();
}

// Runs at each open and changes nothing when the schema is already complete. Tables, added columns
// and fills share one transaction, so a failure leaves no half-built schema. IMMEDIATE takes the
// write lock at once, so two processes opening the file together cannot both find a column missing
// and both add it.
void DemoRepo::create_schema_locked() {
  using namespace demo_engine_store_cpp;
  db_.exec("BEGIN IMMEDIATE");
  // Declared after BEGIN so that an exception from any step up to COMMIT undoes them all.
  const OnUnwind rollback([this] { db_.rollback_quietly(); });
  {
    // strftime returns text; the INTEGER affinity of updated_at turns it into a number of seconds
    // when the default is stored.
    db_.exec(
        "CREATE TABLE IF NOT EXISTS demo_account_state ("
        "account_no TEXT PRIMARY KEY, "
        "balance REAL NOT NULL DEFAULT 0.0, "
        "base_balance REAL NOT NULL DEFAULT 0.0, "
        "leverage INTEGER NOT NULL DEFAULT 100, "
        "currency TEXT NOT NULL DEFAULT 'USD', "
        "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))");
    // AUTOINCREMENT keeps SQLite from giving a deleted ticket out again, so the position_id in
    // deals and events cannot come to mean another position. The four columns in
    // kPositionAddedColumns are not listed here: a new file gets them from the ALTER TABLE step
    // below, just as an older one does.
    db_.exec(
        "CREATE TABLE IF NOT EXISTS demo_positions ("
        "ticket INTEGER PRIMARY KEY AUTOINCREMENT, "
        "account_no TEXT NOT NULL, "
        "symbol TEXT NOT NULL, "
        "type INTEGER NOT NULL, "
        "volume REAL NOT NULL, "
        "price_open REAL NOT NULL, "
        "sl REAL NOT NULL DEFAULT 0.0, "
        "tp REAL NOT NULL DEFAULT 0.0, "
        "magic INTEGER NOT NULL DEFAULT 2026, "
        "comment TEXT NOT NULL DEFAULT '', "
        "time INTEGER NOT NULL, "
        "time_msc INTEGER NOT NULL, "
        "time_update INTEGER NOT NULL, "
        "time_update_msc INTEGER NOT NULL, "
        "swap REAL NOT NULL DEFAULT 0.0, "
        "commission REAL NOT NULL DEFAULT 0.0, "
        "closed INTEGER NOT NULL DEFAULT 0, "
        "close_time INTEGER NOT NULL DEFAULT 0, "
        "close_time_msc INTEGER NOT NULL DEFAULT 0, "
        "close_price REAL NOT NULL DEFAULT 0.0, "
        "close_reason INTEGER NOT NULL DEFAULT 0)");
    // Starts with the two columns that the open position queries compare, account_no and closed.
    db_.exec(
        "CREATE INDEX IF NOT EXISTS idx_demo_positions_account_open "
        "ON demo_positions(account_no, closed, time_update DESC)");
    // Only rows whose state is 'placed' are loaded into the runtime cache; any other state takes
    // the order out of it at the next reload.
    db_.exec(
        "CREATE TABLE IF NOT EXISTS demo_pending_orders ("
        "ticket INTEGER PRIMARY KEY AUTOINCREMENT, "
        "account_no TEXT NOT NULL, "
        "symbol TEXT NOT NULL, "
        "type INTEGER NOT NULL, "
        "type_name TEXT NOT NULL, "
        "volume REAL NOT NULL, "
        "price REAL NOT NULL, "
        "sl REAL NOT NULL DEFAULT 0.0, "
        "tp REAL NOT NULL DEFAULT 0.0, "
        "magic INTEGER NOT NULL DEFAULT 2026, "
        "comment TEXT NOT NULL DEFAULT '', "
        "time_setup INTEGER NOT NULL, "
        "time_setup_msc INTEGER NOT NULL, "
        "state TEXT NOT NULL DEFAULT 'placed')");
    db_.exec(
        "CREATE INDEX IF NOT EXISTS idx_demo_pending_orders_account "
        "ON demo_pending_orders(account_no, state, time_setup DESC)");
    db_.exec(
        "CREATE TABLE IF NOT EXISTS demo_deals ("
        "ticket INTEGER PRIMARY KEY AUTOINCREMENT, "
        "account_no TEXT NOT NULL, "
        "position_id INTEGER NOT NULL DEFAULT 0, "
        "order_id INTEGER NOT NULL DEFAULT 0, "
        "symbol TEXT NOT NULL, "
        "type INTEGER NOT NULL, "
        "entry INTEGER NOT NULL, "
        "reason INTEGER NOT NULL DEFAULT 0, "
        "volume REAL NOT NULL, "
        "price REAL NOT NULL, "
        "profit REAL NOT NULL DEFAULT 0.0, "
        "swap REAL NOT NULL DEFAULT 0.0, "
        "commission REAL NOT NULL DEFAULT 0.0, "
        "magic INTEGER NOT NULL DEFAULT 2026, "
        "comment TEXT NOT NULL DEFAULT '', "
        "time INTEGER NOT NULL, "
        "time_msc INTEGER NOT NULL)");
    db_.exec(
        "CREATE INDEX IF NOT EXISTS idx_demo_deals_account_time "
        "ON demo_deals(account_no, time DESC, ticket DESC)");
    // The key allows one override per account and symbol.
    db_.exec(
        "CREATE TABLE IF NOT EXISTS demo_spread_overrides ("
        "account_no TEXT NOT NULL, "
        "symbol TEXT NOT NULL, "
        "spread_points REAL NOT NULL, "
        "PRIMARY KEY(account_no, symbol))");
    db_.exec(
        "CREATE TABLE IF NOT EXISTS demo_position_events ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "account_no TEXT NOT NULL, "
        "position_id INTEGER NOT NULL, "
        "event_type TEXT NOT NULL, "
        "old_sl REAL NOT NULL DEFAULT 0.0, "
        "new_sl REAL NOT NULL DEFAULT 0.0, "
        "old_tp REAL NOT NULL DEFAULT 0.0, "
        "new_tp REAL NOT NULL DEFAULT 0.0, "
        "note TEXT NOT NULL DEFAULT '', "
        "time INTEGER NOT NULL, "
        "time_msc INTEGER NOT NULL)");
    // id comes after time_msc so that events of the same millisecond keep the order in which they
    // were written.
    db_.exec(
        "CREATE INDEX IF NOT EXISTS idx_demo_position_events_pos "
        "ON demo_position_events(account_no, position_id, time_msc ASC, id ASC)");
    // Every live bar looks up the accounts that hold its symbol.
    db_.exec(
        "CREATE INDEX IF NOT EXISTS idx_demo_positions_symbol_open "
        "ON demo_positions(symbol, closed, account_no)");
    db_.exec(
        "CREATE INDEX IF NOT EXISTS idx_demo_pending_orders_symbol "
        "ON demo_pending_orders(symbol, state, account_no)");

    std::vector<std::string> columns;
    sqlite::counted("demo_engine_store.create_schema_locked",
                    [&] { columns = db_.table_columns("demo_positions"); });
    // ADD COLUMN has no IF NOT EXISTS form and fails on a column that is there, hence the look at
    // the column list. Names are compared in lower case because SQLite ignores case in them.
    for (const ColumnDef& c : kPositionAddedColumns) {
      const bool present = std::any_of(columns.begin(), columns.end(),
                                       [&](const std::string& n) { return to_lower(n) == c.name; });
      if (!present)
        db_.exec(std::string("ALTER TABLE demo_positions ADD COLUMN ") + c.name + " " + c.definition);
    }
    // Rows from before the added columns hold the default 0 there and take their current values
    // instead: volume 0.5 with initial_volume 0 gives initial_volume 0.5. Values above 0 are left
    // alone, so running this at each open does not overwrite a recorded one. It must follow the
    // ALTER TABLE step, which makes the columns.
    for (const char* fill : {
             "UPDATE demo_positions SET initial_volume = volume WHERE initial_volume <= 0",
             "UPDATE demo_positions SET initial_sl = sl WHERE initial_sl <= 0 AND sl > 0",
             "UPDATE demo_positions SET initial_tp = tp WHERE initial_tp <= 0 AND tp > 0",
         }) {
      sqlite::counted("demo_engine_store.create_schema_locked", [&] { db_.exec(fill); });
    }
    db_.exec("COMMIT");
  }
}

// ---- statements and transactions

sqlite::Statement DemoRepo::take_statement(const std::string& sql) {
  // The statement is moved out of the cache, not lent. If the same SQL is needed again while this
  // one is still being stepped, the second caller finds no entry and prepares its own, so the two
  // cannot disturb each other's rows or bindings.
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    sqlite::Statement st = std::move(it->second);
    statements_.erase(it);
    return st;
  }
  // Notes the SQL text the first time it is prepared; a statement taken from the cache does not
  // come this way.
  prepared_sql_.insert(sql);
  return db_.prepare(sql);
}

void DemoRepo::give_back_statement(const std::string& sql, sqlite::Statement statement) {
  // A statement without a handle, such as one that was moved from, has nothing to keep.
  if (!statement.handle()) return;
  // The reset ends the read, which would otherwise hold its snapshot open while the statement
  // waits in the cache. Clearing the bindings keeps values of this use out of the next one.
  statement.reset();
  statement.clear_bindings();
  // If a statement for the same SQL was returned in the meantime, that one stays and this one is
  // dropped, so the cache holds at most one per text.
  statements_.try_emplace(sql, std::move(statement));
}

// Returns a copy made under the lock, so the caller can read it while other threads go on
// preparing statements.
std::vector<std::string> DemoRepo::prepared_sql() const {
  auto guard = lock();
  return {prepared_sql_.begin(), prepared_sql_.end()};
}

// Switches a trace hook on the connection. While it is on, statements that skip take_statement,
// such as those run through db_.exec, are noted in prepared_sql_ too. SQLite keeps the bare
// address of that set, so the set must stay in place as long as the hook is on.
void DemoRepo::record_statements(bool on) {
  auto guard = lock();
  if (!on) {
    sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr);
    return;
  }
  // Every statement runs under the lock, so the set needs no other guard.
  sqlite3_trace_v2(
      db_.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* context, void* statement, void*) -> int {
        // sqlite3_sql gives the text with its placeholders, not the bound values, so one statement
        // run for many accounts is a single entry.
        if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))
          static_cast<std::set<std::string>*>(context)->insert(sql);
        return 0;
      },
      &prepared_sql_);
}

// Prepared once like every other statement: these run on every live bar.
void DemoRepo::begin_read_locked() {
  // An open transaction, read or write, already serves the read. The flag is left as it is, so a
  // write transaction is not mistaken for a read one later.
  if (db_.in_transaction()) return;
  Query(*this, "BEGIN DEFERRED").run();
  read_transaction_ = true;
}

// Makes sure a write transaction is open, and does nothing when one already is. A read transaction
// is ended first rather than upgraded, because SQLite refuses the upgrade when another connection
// has written since the snapshot was taken. Rows read before this call may therefore be out of
// date after it.
void DemoRepo::begin_write_locked() {
  if (read_transaction_ && db_.in_transaction()) Query(*this, "COMMIT").run();
  read_transaction_ = false;
  if (!db_.in_transaction()) Query(*this, "BEGIN IMMEDIATE").run();
}

// Ends whatever transaction is open, read or write, and does nothing when there is none.
// Transactions do not nest: a commit in a helper also commits what its caller had written so far.
void DemoRepo::commit_locked() {
  read_transaction_ = false;
  if (db_.in_transaction()) Query(*this, "COMMIT").run();
}

// Must not throw, since the destructor calls it. Only the database goes back; the cached runtime
// accounts are not touched here.
void DemoRepo::rollback_locked() noexcept {
  read_transaction_ = false;
  db_.rollback_quietly();
}

// Both values come from one clock reading, so they cannot fall on different sides of a second:
// 1500 ms gives {1, 1500}.
std::pair<qint64, qint64> DemoRepo::now_pair() const {
  const qint64 ms = clock_->wall_ms();
  return {ms / 1000, ms};
}

// ---- accounts

Json DemoRepo::_load_demo_cache(std::string_view account_no) {
  using namespace demo_engine_store_cpp;
  // ensure_account calls this with the lock already held, so lock() has to allow the same thread
  // to take it again.
  auto guard = lock();
  const std::string number = trimmed(account_no);
  // The answer for an account with no cache row. Unlike the answer from a row it has no "raw"
  // entry.
  Json fallback = {{"account_no", number},
                   {"display_name", demo_label(number)},
                   {"initial_margin", 0.0},
                   {"leverage", 100}};
  Json answer = fallback;
  // The table read here is not among those create_schema_locked makes. The answer is replaced in
  // one step after all columns are read, so a failure on the way cannot leave it half filled.
  sqlite::counted("demo_engine_store._load_demo_cache", [&] {
    Query q(*this,
            "SELECT account_no, display_name, initial_margin, leverage, fetched_at, raw_json "
            "FROM demo_accounts_cache WHERE account_no = ?");
    q.bind({number});
    if (!q.step()) return;
    const sqlite::Statement& st = q.statement();
    Json raw = parse_json_object(st.column_text(5));
    const std::string row_no = trim(st.column_text(0));
    // A string is taken as it stands, because to_text is meant for the other kinds of value; a
    // missing key goes in as JSON null.
    auto raw_text = [&](const char* key) {
      return raw.contains(key) && raw[key].is_string() ? raw[key].get<std::string>()
                                                       : to_text(raw.value(key, Json()));
    };
    // The name column comes first, then "display_name" and "name" from the raw record, and last
    // the label made from the account number.
    std::string name = first_text({st.column_text(1), raw_text("display_name"), raw_text("name")});
    if (name.empty()) name = demo_label(row_no);
    answer = {{"account_no", row_no},
              {"display_name", name},
              {"initial_margin", demo_rows::number(st.column_value(2))},
              {"leverage", leverage_of(st.column_value(3))},
              {"raw", raw}};
  });
  return answer;
}

// Answers an account's state and creates its row on first use. From then on the balances come from
// demo_account_state, while the leverage follows the cache. With a cached margin of 10000, the
// first call stores 10000 as both balances; a later cached margin of 5000 changes only the
// reported initial_margin.
Json DemoRepo::ensure_account(std::string_view account_no) {
  using namespace demo_engine_store_cpp;
  const std::string number = trimmed(account_no);
  // A blank number gets a fixed answer before the lock is taken, and no row is written for it.
  if (number.empty()) {
    return {{"account_no", ""}, {"display_name", "Vantrel Demo"},
            {"balance", 0.0},   {"base_balance", 0.0},
            {"leverage", 100},  {"currency", std::string(ACCOUNT_CURRENCY)}};
  }
  auto guard = lock();
  const Json cache = _load_demo_cache(number);
  const double cache_margin = to_number_or(cache.value("initial_margin", Json(0.0)), 0.0);
  const auto cache_leverage = to_int(cache.value("leverage", Json()));

  double balance = 0.0;
  double base_balance = 0.0;
  qint64 leverage = 100;
  std::string currency(ACCOUNT_CURRENCY);
  bool have_state = false;
  {
    // The block ends this query before the write below begins.
    Query q(*this,
            "SELECT balance, base_balance, leverage, currency FROM demo_account_state WHERE account_no = ?");
    q.bind({number});
    if (q.step()) {
      const sqlite::Statement& st = q.statement();
      have_state = true;
      balance = demo_rows::number(st.column_value(0));
      base_balance = demo_rows::number(st.column_value(1));
      leverage = demo_engine_store_cpp::leverage_of(st.column_value(2));
      // A blank stored currency leaves ACCOUNT_CURRENCY in place.
      const std::string cur = trim(st.column_text(3));
      if (!cur.empty()) currency = cur;
    }
  }
  if (!have_state) {
    // First use of the account: both balances start from the cached margin, which is 0 when the
    // cache has none.
    balance = base_balance = cache_margin;
    leverage = std::max<qint64>(1, cache_leverage ? *cache_leverage : 100);
    begin_write_locked();
    Query q(
        *this,
        "INSERT INTO demo_account_state (account_no, balance, base_balance, leverage, currency, updated_at) "
        "VALUES (?, ?, ?, ?, ?, CAST(strftime('%s','now') AS INTEGER))");
    q.bind({number, balance, base_balance, leverage, std::string(ACCOUNT_CURRENCY)});
    q.run();
    commit_locked();
  } else {
    // A cached leverage that differs is written back: stored 100 and cached 200 gives 200. When
    // they agree nothing is written, so the usual call stays a plain read.
    const qint64 wanted = std::max<qint64>(1, cache_leverage ? *cache_leverage : leverage);
    if (wanted != leverage) {
      begin_write_locked();
      Query q(
          *this,
          "UPDATE demo_account_state SET leverage = ?, updated_at = CAST(strftime('%s','now') AS INTEGER) "
          "WHERE account_no = ?");
      q.bind({wanted, number});
      q.run();
      commit_locked();
      leverage = wanted;
    }
  }
  std::string name = trim(cache.value("display_name", std::string()));
  if (name.empty()) name = demo_label(number);
  // A cached margin of 0 counts as unknown, and the base balance is reported instead.
  return {{"account_no", number},
          {"display_name", name},
          {"balance", balance},
          {"base_balance", base_balance},
          {"leverage", leverage},
          {"currency", currency},
          {"initial_margin", cache_margin != 0.0 ? cache_margin : base_balance}};
}

// ---- position events

qint64 DemoRepo::_record_position_event_locked(std::string_view account_no, qint64 position_id,
                                               std::string_view event_type, double old_sl, double new_sl,
                                               double old_tp, double new_tp, std::string_view note,
                                               qint64 when_sec, qint64 when_msc) {
  // Fills in missing times, where 0 means not given. Seconds alone give the milliseconds: 5
  // becomes 5000. With neither given, both come from one clock reading; milliseconds that were
  // given are kept.
  qint64 sec = when_sec;
  qint64 msc = when_msc;
  if (msc == 0 && sec > 0) msc = sec * 1000;
  if (sec == 0) {
    const auto [now_s, now_ms] = now_pair();
    sec = now_s;
    if (msc == 0) msc = now_ms;
  }
  std::string type = trim(event_type);
  // A blank event type is stored as "modify".
  if (type.empty()) type = "modify";
  // Opens the write transaction, or joins the one already open, but does not commit: the caller
  // has to call commit_locked, so the event and the change it describes can be stored together.
  begin_write_locked();
  Query q(*this,
          "INSERT INTO demo_position_events (account_no, position_id, event_type, old_sl, new_sl, old_tp, "
          "new_tp, "
          "note, time, time_msc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  q.bind({trimmed(account_no), std::max<qint64>(0, position_id), type, old_sl, new_sl, old_tp, new_tp,
          std::string(note), sec, msc});
  q.run();
  // Read straight after the insert, because another insert on this connection would replace the
  // value.
  const qint64 id = db_.last_insert_rowid();
  _invalidate_position_runtime_locked(position_id);
  return id > 0 ? id : 0;
}

// ---- runtime cache

DemoRuntimeAccount* DemoRepo::_cached_runtime_account_locked(std::string_view account_no) {
  // Looks only in the cache and returns null for an account not in it; it neither creates nor
  // loads one.
  auto it = _runtime_accounts.find(trimmed(account_no));
  return it == _runtime_accounts.end() ? nullptr : &it->second;
}

// Returns the cached account, creating and loading it on first use. The key is the trimmed number,
// the same form _cached_runtime_account_locked looks for.
DemoRuntimeAccount& DemoRepo::_runtime_account_locked(std::string_view account_no) {
  const std::string key = trimmed(account_no);
  auto [it, inserted] = _runtime_accounts.try_emplace(key);
  if (inserted) it->second.account_no = key;
  // The flag is set at the very end of the load, so if loading throws, the entry stays inactive
  // and the next call loads it again.
  if (!it->second.activated) _activate_runtime_account_locked(it->second);
  return it->second;
}

// Rebuilds the account's cache from the tables. All that was cached is dropped first, buffered
// history and dirty marks included, so it serves both for the first load and for a cache that no
// longer matches the tables.
void DemoRepo::_activate_runtime_account_locked(DemoRuntimeAccount& rt) {
  rt.live_trades_by_symbol.clear();
  rt.pending_orders_by_symbol.clear();
  rt.history_buffer_by_symbol.clear();
  rt.dirty_symbols.clear();
  // Rows are gathered before they are added, so each query is finished by the time the add methods
  // run, which for pending orders also look up quotes.
  std::vector<DemoPositionRow> positions;
  {
    Query q(*this, std::string("SELECT ") + demo_rows::POSITION_COLUMNS +
                       " FROM demo_positions WHERE account_no = ? AND closed = 0 ORDER BY ticket ASC");
    q.bind({rt.account_no});
    while (q.step()) positions.push_back(demo_rows::read_position(q.statement()));
  }
  std::vector<DemoPendingRow> pending;
  {
    Query q(*this,
            std::string("SELECT ") + demo_rows::PENDING_COLUMNS +
                " FROM demo_pending_orders WHERE account_no = ? AND state = 'placed' ORDER BY ticket ASC");
    q.bind({rt.account_no});
    while (q.step()) pending.push_back(demo_rows::read_pending(q.statement()));
  }
  // The true marks positions loaded from the table for conservative replay;
  // _runtime_reload_position_locked passes false.
  for (const auto& row : positions) _runtime_add_position_row_locked(rt, row, true);
  for (const auto& row : pending) _runtime_add_pending_row_locked(rt, row);
  rt.activated = true;
}

namespace demo_engine_store_cpp {

// Flattens the tickets of all symbols into one sorted list, so it can be compared with the table's
// whatever the grouping: 7 under EURUSD and 3 under XAUUSD give 3, 7.
template <class BySymbol>
std::vector<qint64> cached_tickets(const BySymbol& by_symbol) {
  std::vector<qint64> out;
  for (const auto& [symbol, items] : by_symbol)
    for (const auto& [ticket, item] : items) out.push_back(ticket);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace demo_engine_store_cpp

// Compares the cached tickets with the open and placed ones in the tables, and loads the account
// again when they differ. Only tickets are compared: a changed stop or volume on the same ticket
// goes unnoticed here and needs one of the reload methods.
void DemoRepo::_runtime_reconcile_account_locked(DemoRuntimeAccount& rt) {
  using demo_engine_store_cpp::cached_tickets;
  std::vector<qint64> table_positions;
  std::vector<qint64> table_pending;
  const bool read = sqlite::counted("demo_engine_store._runtime_reconcile_account_locked", [&] {
    {
      Query q(*this, "SELECT ticket FROM demo_positions WHERE account_no = ? AND closed = 0");
      q.bind({rt.account_no});
      while (q.step()) table_positions.push_back(q.statement().column_int64(0));
    }
    {
      Query q(*this, "SELECT ticket FROM demo_pending_orders WHERE account_no = ? AND state = 'placed'");
      q.bind({rt.account_no});
      while (q.step()) table_pending.push_back(q.statement().column_int64(0));
    }
  });
  // Without a full read the lists may be short, and cached positions would look closed, so the
  // cache is left as it is.
  if (!read) return;
  // The queries have no ORDER BY, and the cached lists are sorted.
  std::sort(table_positions.begin(), table_positions.end());
  std::sort(table_pending.begin(), table_pending.end());
  if (cached_tickets(rt.live_trades_by_symbol) != table_positions ||
      cached_tickets(rt.pending_orders_by_symbol) != table_pending)
    _activate_runtime_account_locked(rt);
}

// Puts a position in the cache under its symbol, replacing an entry with the same ticket, and
// marks the symbol dirty. Rows without a positive ticket or a symbol are passed over, as these are
// the keys.
void DemoRepo::_runtime_add_position_row_locked(DemoRuntimeAccount& rt, const DemoPositionRow& row,
                                                bool conservative_history_replay) {
  const std::string symbol = demo_rows::upper_trimmed(row.symbol);
  if (row.ticket <= 0 || symbol.empty()) return;
  RuntimePosition p;
  p.ticket = row.ticket;
  p.symbol = symbol;
  p.row = row;
  // The opening price stands in as the current price.
  p.price_current = row.price_open;
  // Processing resumes after the last update, or after the opening when no update time is set: an
  // update time of 0 and an opening at 5000 give 5000, and neither gives 0.
  p.last_processed_msc = demo_rows::positive_or(row.time_update_msc, demo_rows::positive_or(row.time_msc, 0));
  p.conservative_history_replay = conservative_history_replay;
  rt.live_trades_by_symbol[symbol][row.ticket] = std::move(p);
  rt.dirty_symbols.insert(symbol);
}

// Caches a pending order like a position, and also notes the live bar at this moment in both the
// entry and its row copy. The bar is not stored in the table, so each load or reload takes it
// afresh.
void DemoRepo::_runtime_add_pending_row_locked(DemoRuntimeAccount& rt, const DemoPendingRow& row) {
  const std::string symbol = demo_rows::upper_trimmed(row.symbol);
  if (row.ticket <= 0 || symbol.empty()) return;
  RuntimePending p;
  p.ticket = row.ticket;
  p.symbol = symbol;
  p.row = row;
  // Without a live quote this stays false, which tells readers that the setup bar values are not
  // filled in.
  p.row.has_setup_bar = false;
  if (const auto live = _quote_from_live(rt.account_no, symbol)) {
    // A quote that carries only seconds is turned into milliseconds: 5 gives 5000.
    p.setup_bar_msc = live->time_msc > 0 ? live->time_msc : live->time * 1000;
    // A quote without a high or low uses its last price for it, so the bar shrinks towards that
    // single price and not to 0.
    p.setup_high = demo_rows::positive_or(live->high, live->last);
    p.setup_low = demo_rows::positive_or(live->low, live->last);
    p.row.has_setup_bar = true;
    p.row.setup_bar_msc = p.setup_bar_msc;
    p.row.setup_high = p.setup_high;
    p.row.setup_low = p.setup_low;
  }
  p.last_processed_msc = demo_rows::positive_or(row.time_setup_msc, 0);
  rt.pending_orders_by_symbol[symbol][row.ticket] = std::move(p);
  rt.dirty_symbols.insert(symbol);
}

// Brings one position in line with its table row. It is taken out first and put back only if the
// row is still open, so a closed or deleted one simply leaves the cache. An account not in the
// cache is skipped, since its first use loads everything anyway.
void DemoRepo::_runtime_reload_position_locked(std::string_view account_no, qint64 ticket,
                                               DemoRuntimeAccount* rt) {
  if (!rt) rt = _cached_runtime_account_locked(account_no);
  if (!rt || ticket <= 0) return;
  _runtime_remove_position_locked(*rt, ticket);
  if (auto row = open_position_row_locked(account_no, ticket))
    _runtime_add_position_row_locked(*rt, *row, false);
}

void DemoRepo::_runtime_reload_pending_locked(std::string_view account_no, qint64 ticket,
                                              DemoRuntimeAccount* rt) {
  if (!rt) rt = _cached_runtime_account_locked(account_no);
  if (!rt || ticket <= 0) return;
  // Same order as for positions: an order that is no longer placed is removed and not added again.
  _runtime_remove_pending_locked(*rt, ticket);
  if (auto row = placed_pending_row_locked(account_no, ticket)) _runtime_add_pending_row_locked(*rt, *row);
}

namespace demo_engine_store_cpp {

// Looks through all symbols, because callers know only the ticket. A symbol left without entries
// is erased, so the maps do not fill up with empty ones.
template <class Map>
void remove_ticket(DemoRuntimeAccount& rt, Map& by_symbol, qint64 ticket) {
  if (ticket <= 0) return;
  for (auto it = by_symbol.begin(); it != by_symbol.end();) {
    // The mark is made before the erase below, which would destroy the key it copies. A ticket
    // that is not cached marks nothing.
    if (it->second.erase(ticket) > 0) rt.dirty_symbols.insert(it->first);
    if (it->second.empty()) {
      // erase returns the next entry; the old iterator can no longer be stepped.
      it = by_symbol.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace demo_engine_store_cpp

void DemoRepo::_runtime_remove_position_locked(DemoRuntimeAccount& rt, qint64 ticket) {
  demo_engine_store_cpp::remove_ticket(rt, rt.live_trades_by_symbol, ticket);
}

void DemoRepo::_runtime_remove_pending_locked(DemoRuntimeAccount& rt, qint64 ticket) {
  demo_engine_store_cpp::remove_ticket(rt, rt.pending_orders_by_symbol, ticket);
}

// Marks one symbol, or with an empty symbol all that have a position or pending order. Accounts
// that are not cached have nothing to mark.
void DemoRepo::_runtime_mark_dirty_locked(std::string_view account_no, std::string_view symbol) {
  DemoRuntimeAccount* rt = _cached_runtime_account_locked(account_no);
  if (!rt) return;
  if (!symbol.empty()) {
    const std::string canonical = _canonical_display_symbol(symbol);
    // Text that gives no canonical symbol marks nothing; it does not fall through to marking all.
    if (!canonical.empty()) rt->dirty_symbols.insert(canonical);
    return;
  }
  for (const auto& s : _runtime_active_symbols(*rt)) rt->dirty_symbols.insert(s);
}

// A symbol with both a position and a pending order appears once.
std::set<std::string> DemoRepo::_runtime_active_symbols(const DemoRuntimeAccount& rt) const {
  std::set<std::string> out;
  for (const auto& [symbol, items] : rt.live_trades_by_symbol)
    if (!items.empty()) out.insert(demo_rows::upper_trimmed(symbol));
  for (const auto& [symbol, items] : rt.pending_orders_by_symbol)
    if (!items.empty()) out.insert(demo_rows::upper_trimmed(symbol));
  return out;
}

// Answers nothing for a closed position, which is how a reload knows to leave it out of the cache.
std::optional<DemoPositionRow> DemoRepo::open_position_row_locked(std::string_view account_no,
                                                                  qint64 ticket) {
  Query q(*this, std::string("SELECT ") + demo_rows::POSITION_COLUMNS +
                     " FROM demo_positions WHERE account_no = ? AND ticket = ? AND closed = 0");
  q.bind({trimmed(account_no), ticket});
  if (!q.step()) return std::nullopt;
  return demo_rows::read_position(q.statement());
}

// Unlike open_position_row_locked, this also finds closed positions.
std::optional<DemoPositionRow> DemoRepo::position_row_locked(std::string_view account_no, qint64 ticket) {
  Query q(*this, std::string("SELECT ") + demo_rows::POSITION_COLUMNS +
                     " FROM demo_positions WHERE account_no = ? AND ticket = ?");
  q.bind({trimmed(account_no), ticket});
  if (!q.step()) return std::nullopt;
  return demo_rows::read_position(q.statement());
}

std::optional<DemoPendingRow> DemoRepo::placed_pending_row_locked(std::string_view account_no,
                                                                  qint64 ticket) {
  Query q(*this, std::string("SELECT ") + demo_rows::PENDING_COLUMNS +
                     " FROM demo_pending_orders WHERE account_no = ? AND ticket = ? AND state = 'placed'");
  q.bind({trimmed(account_no), ticket});
  if (!q.step()) return std::nullopt;
  return demo_rows::read_pending(q.statement());
}

// ---- catalog and specifications

namespace demo_engine_store_cpp {

// A stored metadata record as the demo broker uses it: the canonical symbol,
// and none unless digits, point and point value are all above 0.
std::optional<Json> usable_metadata(const Json& record) {
  const std::string symbol = _canonical_display_symbol(record.value("symbol", std::string()));
  const qint64 digits = to_int_or(record.value("digits", Json(0)), 0);
  const double point = to_number_or(record.value("point", Json(0.0)), 0.0);
  const double point_value = to_number_or(record.value("point_value_usd", Json(0.0)), 0.0);
  // Written as "not above 0" so that a NaN is refused too. A record with 0 digits is refused as
  // well, and _spec_for_symbol_locked then has only the built-in specification to offer.
  if (symbol.empty() || digits <= 0 || !(point > 0) || !(point_value > 0)) return std::nullopt;
  return Json{{"symbol", symbol}, {"digits", digits}, {"point", point}, {"point_value_usd", point_value}};
}

}  // namespace demo_engine_store_cpp

// Lists usable metadata with one row per canonical symbol. The first usable row in the
// repository's order wins.
std::vector<Json> DemoRepo::_chart_symbol_metadata_rows_locked() {
  std::vector<Json> rows;
  const bool read = sqlite::counted("demo_engine_store._chart_symbol_metadata_rows_locked", [&] {
    std::set<std::string> seen;
    for (const Json& record : SymbolRepository(db_).list_chart_symbol_metadata()) {
      // The name is noted as seen only when the row is usable, so a broken record does not shut
      // out a good one for the same symbol further on.
      auto row = demo_engine_store_cpp::usable_metadata(record);
      // "EURUSD" and "FX:EURUSD" name one symbol.
      if (row && seen.insert((*row)["symbol"].get<std::string>()).second) rows.push_back(std::move(*row));
    }
  });
  // A read that failed part way gives an empty list, not a partial one that would pass for the
  // whole catalog.
  if (!read) return {};
  return rows;
}

// Finds one symbol's metadata in two steps: first the row stored under exactly the canonical name,
// then the rows stored in some other form. The first usable match is returned.
std::optional<Json> DemoRepo::_chart_symbol_metadata_row_locked(std::string_view symbol) {
  const std::string canonical = _canonical_display_symbol(symbol);
  if (canonical.empty()) return std::nullopt;
  auto usable_row = [&](const sqlite::Statement& st) -> std::optional<Json> {
    const Json record = {{"symbol", row_values::text_of(st.column_value(0))},
                         {"digits", demo_rows::integer(st.column_value(1))},
                         {"point", demo_rows::number(st.column_value(2))},
                         {"point_value_usd", demo_rows::number(st.column_value(3))}};
    auto row = demo_engine_store_cpp::usable_metadata(record);
    // The second query returns rows of all kinds of symbols, so each must be checked against the
    // one asked for.
    if (row && (*row)["symbol"] == canonical) return row;
    return std::nullopt;
  };
  std::optional<Json> found;
  sqlite::counted("demo_engine_store._chart_symbol_metadata_row_locked", [&] {
    // Every live bar looks its symbol up: a prepared statement of the
    // store's own, where the repository would prepare one per call.
    {
      Query q(*this,
              "SELECT symbol, digits, point, point_value_usd FROM chart_symbol_metadata WHERE symbol = ?");
      q.bind({canonical});
      // A direct match that is not usable does not end the search; a row such as "FX:EURUSD" may
      // still supply the values for "EURUSD".
      if (q.step()) {
        if ((found = usable_row(q.statement()))) return;
      }
    }
    // Rows stored with an exchange ("FX:SPX500") or not in the stored form
    // are listed under their canonical symbol, so they are found under it.
    Query q(*this,
            "SELECT symbol, digits, point, point_value_usd FROM chart_symbol_metadata "
            "WHERE instr(symbol, ':') > 0 OR symbol <> upper(trim(symbol)) ORDER BY symbol ASC");
    while (q.step()) {
      if ((found = usable_row(q.statement()))) return;
    }
  });
  return found;
}

// Catalog names in canonical form, each once, in the order the repository gives them. As with the
// metadata, a failed read yields an empty list.
std::vector<std::string> DemoRepo::_symbol_catalog_names_locked() {
  std::vector<std::string> names;
  const bool read = sqlite::counted("demo_engine_store._symbol_catalog_names_locked", [&] {
    std::set<std::string> seen;
    for (const std::string& stored : SymbolRepository(db_).get_symbols()) {
      std::string name = _canonical_display_symbol(stored);
      if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
    }
  });
  if (!read) return {};
  return names;
}

// Symbols with usable metadata are the catalog; the plain names are used only when there are none
// at all, and the two lists are not merged.
std::vector<std::string> DemoRepo::catalog_symbols() {
  auto guard = lock();
  std::vector<std::string> out;
  for (const auto& row : _chart_symbol_metadata_rows_locked())
    out.push_back(row["symbol"].get<std::string>());
  if (!out.empty()) return out;
  return _symbol_catalog_names_locked();
}

// The plain names are read only when no metadata is usable.
bool DemoRepo::_catalog_has_symbols_locked() {
  return !_chart_symbol_metadata_rows_locked().empty() || !_symbol_catalog_names_locked().empty();
}

// Either source is enough: a symbol with only a plain name is allowed even while others have
// metadata, although catalog_symbols would not list it then.
bool DemoRepo::_catalog_symbol_allowed_locked(std::string_view symbol) {
  const std::string canonical = _canonical_display_symbol(symbol);
  if (canonical.empty()) return false;
  if (_chart_symbol_metadata_row_locked(canonical)) return true;
  const auto names = _symbol_catalog_names_locked();
  return std::find(names.begin(), names.end(), canonical) != names.end();
}

// Says whether a symbol may be traded, with the message to show when not. The empty catalog is
// tested first, because every symbol would fail the second test then and the message would blame
// the symbol.
std::pair<bool, std::string> DemoRepo::_catalog_trade_gate_locked(std::string_view symbol) {
  if (!_catalog_has_symbols_locked()) return {false, std::string(DEMO_CATALOG_SYNC_ERROR)};
  const std::string canonical = _canonical_display_symbol(symbol);
  if (canonical.empty() || !_catalog_symbol_allowed_locked(canonical)) {
    return {false, (canonical.empty() ? std::string("Symbol") : canonical) +
                       " is not tradable on the selected Vantrel Demo account."};
  }
  return {true, {}};
}

// Builds the specification from stored metadata where there is some, else returns the built-in
// one, which may be none. What metadata does not hold comes from the built-in specification or
// from fixed defaults.
std::optional<DemoSymbolSpec> DemoRepo::_spec_for_symbol_locked(std::string_view symbol) {
  const std::string canonical = _canonical_display_symbol(symbol);
  if (canonical.empty()) return std::nullopt;
  const std::optional<DemoSymbolSpec> fallback = builtin_demo_spec(canonical);
  const std::optional<Json> meta = _chart_symbol_metadata_row_locked(canonical);
  if (!meta) return fallback;
  DemoSymbolSpec spec;
  spec.symbol = canonical;
  spec.digits = static_cast<int>((*meta)["digits"].get<qint64>());
  spec.point = (*meta)["point"].get<double>();
  // With 3 or 5 digits a pip is ten points: at 5 digits a point value of 1.0 gives a pip value of
  // 10.0, at 2 digits it stays 1.0.
  const double factor = (spec.digits == 3 || spec.digits == 5) ? 10.0 : 1.0;
  spec.pip_value = (*meta)["point_value_usd"].get<double>() * factor;
  // Metadata carries no spread, and the built-in one is not taken over as the contract size and
  // volume limits below are.
  spec.spread_points = 0.0;
  spec.contract_size = fallback ? fallback->contract_size : 1.0;
  spec.volume_min = fallback ? fallback->volume_min : 0.01;
  spec.volume_max = fallback ? fallback->volume_max : 100.0;
  spec.volume_step = fallback ? fallback->volume_step : 0.01;
  return spec;
}

// Takes the lock for outside callers; methods that already hold it use the _locked form.
std::optional<DemoSymbolSpec> DemoRepo::spec_for_symbol(std::string_view symbol) {
  auto guard = lock();
  return _spec_for_symbol_locked(symbol);
}

}  // namespace vantrel
