/*
 * Keeps closed-trade rows per account in SQLite, with a queue between callers and the database.
 * enqueue_upsert() merges rows into one in-memory batch per account scope; the detached writer
 * thread in State::run() swaps the pending batches out and passes them to State::write(), which
 * upserts them in one transaction. read_rows() uses its own connection and sees committed rows, so
 * a reader that needs what was just queued calls wait_written() first. Mirror and thread share
 * State under one lock, and the thread keeps it alive until it ends. Rows queued after close() are
 * ignored.
 */
#include "local_meta/history_mirror.h"

#include <QDir>
#include <QFileInfo>

#include <pthread.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite.h"

namespace vantrel {

namespace history_mirror_cpp {

// Numbers above this are taken for milliseconds, the rest for seconds: 1700000000 stays as it is,
// 1700000000000 becomes 1700000000.
constexpr long long MILLISECOND_THRESHOLD = 9'999'999'999LL;

// The first member present, as trimmed text; empty when none.
std::string first_member_text(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return {};
  for (const char* key : keys) {
    if (!record.contains(key) || record.at(key).is_null()) continue;
    const std::string text = trimmed(to_text(record.at(key)));
    // Blank text counts as absent, so a later key can still supply the value.
    if (!text.empty()) return text;
  }
  return {};
}

// A value converted through a double to an integer; nothing when it does not convert.
std::optional<long long> whole(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string() && trimmed(value.get<std::string>()).empty()) return std::nullopt;
  const std::optional<double> number = to_number(value);
  // The bound lies just under the largest long long (about 9.22e18), so the cast below cannot
  // overflow. The fraction is cut toward zero: 12.9 gives 12.
  if (!number || !std::isfinite(*number) || std::fabs(*number) > 9.2e18) return std::nullopt;
  return static_cast<long long>(std::trunc(*number));
}

// The first member whose integer is above 0; 0 when none is.
long long integer_reader(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return 0;
  for (const char* key : keys) {
    if (!record.contains(key)) continue;
    const std::optional<long long> value = whole(record.at(key));
    // A member that is 0, negative or not a number is passed over: {"id": 0, "position_id": 77}
    // gives 77.
    if (value && *value > 0) return *value;
  }
  return 0;
}

// The first member whose number is not 0; 0.0 when none is.
double number_reader(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return 0.0;
  for (const char* key : keys) {
    if (!record.contains(key) || record.at(key).is_null()) continue;
    const std::optional<double> value = to_number(record.at(key));
    // Zero moves on to the next key just as a missing value does: profit 0 with net_profit 3.5
    // reads as 3.5.
    if (value && std::isfinite(*value) && *value != 0.0) return *value;
  }
  return 0.0;
}

// Presence decides here, not content: a member that is there but null comes back as null, and the
// fallback serves a missing key or a row that is no object.
Json member_or(const Json& row, std::initializer_list<const char*> keys, const Json& fallback) {
  for (const char* key : keys) {
    if (row.is_object() && row.contains(key)) return row.at(key);
  }
  return fallback;
}

void name_this_thread() {
#if defined(__linux__)
  // Linux takes at most 15 characters for a thread name and refuses longer ones, so the thread
  // shows up as "Vantrel-LocalMe".
  const std::string name = std::string(LocalMetaHistoryMirror::WRITER_THREAD_NAME).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
#endif
}

// Shared by the writer and read_rows(), so whichever comes first creates the schema; IF NOT EXISTS
// makes repeating it harmless. WAL lets a reader work while the writer commits.
sqlite::Database open_database(const QString& path) {
  sqlite::Database db(path, sqlite::Database::default_flags(), 5000);
  (void)db.pragma("journal_mode=WAL");
  // With WAL, NORMAL may lose the latest commits on a power cut but does not corrupt the file.
  db.exec("PRAGMA synchronous=NORMAL");
  db.exec("PRAGMA busy_timeout=5000");
  db.exec("PRAGMA temp_store=MEMORY");
  db.exec(
      "CREATE TABLE IF NOT EXISTS local_meta_history ("
      " account_scope TEXT NOT NULL, trade_key TEXT NOT NULL,"
      " account_id INTEGER NOT NULL DEFAULT 0, account_login TEXT NOT NULL DEFAULT '',"
      " account_server TEXT NOT NULL DEFAULT '', symbol TEXT NOT NULL DEFAULT '',"
      " open_time INTEGER NOT NULL DEFAULT 0, close_time INTEGER NOT NULL DEFAULT 0,"
      " source TEXT NOT NULL DEFAULT 'metatrader', payload_json TEXT NOT NULL, updated_at INTEGER NOT NULL,"
      " PRIMARY KEY (account_scope, trade_key))");
  db.exec(
      "CREATE INDEX IF NOT EXISTS idx_local_meta_history_scope_close"
      " ON local_meta_history (account_scope, close_time DESC)");
  db.exec(
      "CREATE TABLE IF NOT EXISTS local_meta_history_sync ("
      " account_scope TEXT PRIMARY KEY, account_id INTEGER NOT NULL DEFAULT 0,"
      " last_source TEXT NOT NULL DEFAULT '', last_from INTEGER NOT NULL DEFAULT 0,"
      " last_to INTEGER NOT NULL DEFAULT 0, last_success_at INTEGER NOT NULL DEFAULT 0)");
  return db;
}

// What is queued for one account scope between two writes. `order` holds a key once, however often
// its row is replaced in `rows`, and each key in it must exist in `rows`, because write() looks
// them up with at().
struct Batch {
  long long account_id = 0;
  Json account = Json::object();
  std::map<std::string, Json> rows;  // by trade key
  std::vector<std::string> order;    // trade keys in the order first queued
  std::string source = "metatrader";
  long long range_from = 0;
  long long range_to = 0;
};

}  // namespace history_mirror_cpp

// ---- identity rules

long long history_epoch_seconds(const Json& value) {
  const std::optional<long long> number = history_mirror_cpp::whole(value);
  if (!number) return 0;
  if (*number > history_mirror_cpp::MILLISECOND_THRESHOLD) {
    long long seconds = *number / 1000;
    if (*number % 1000 != 0 && *number < 0) --seconds;
    return seconds;
  }
  return *number;
}

// The hash is the account's identity in both tables, so a change to any field, its folding or the
// defaults here makes stored rows unreachable. Case is folded except in the login: "MT5" and "mt5"
// share a scope.
std::string local_meta_history_account_scope(long long account_id, const Json& account) {
  using history_mirror_cpp::first_member_text;
  std::string platform = first_member_text(account, {"platform", "terminal_type"});
  // An account that names no platform falls into the same scope as one that says "mt5".
  if (platform.empty()) platform = "mt5";
  long long local_id = account_id;
  if (local_id == 0 && account.is_object() && account.contains("id"))
    local_id = history_mirror_cpp::whole(account.at("id")).value_or(0);
  const Json identity = {
      {"platform", case_fold(platform)},
      {"login", first_member_text(account, {"account_number", "account_no", "login"})},
      {"server", case_fold(first_member_text(account, {"server_name", "server"}))},
      {"company", case_fold(first_member_text(account, {"company", "broker"}))},
      {"terminal", case_fold(first_member_text(account, {"terminal_path"}))},
      {"local_id", local_id},
  };
  return sha256_hex(dump_canonical(identity));
}

// Tries the strongest identity first: {"position_id": 42, "ticket": 7} gives "position:42",
// {"ticket": 7} alone gives "deal:7". A row with the same key replaces the stored one.
std::string local_meta_history_trade_key(const Json& row) {
  using namespace history_mirror_cpp;
  if (const long long position = integer_reader(row, {"id", "position_id", "position"}); position > 0)
    return "position:" + std::to_string(position);
  const Json deal = member_or(row, {"deal_ticket", "ticket"}, Json());
  if (const std::optional<long long> ticket = whole(deal); ticket && *ticket > 0)
    return "deal:" + std::to_string(*ticket);
  // With no usable number the content is the identity, so the same trade with another profit gets
  // a new key and is stored beside the earlier row.
  const Json fields = {
      {"symbol", to_text(member_or(row, {"symbol"}, ""))},
      {"side", to_text(member_or(row, {"side"}, ""))},
      {"open_time", member_or(row, {"open_time", "open_time_msc"}, 0)},
      {"close_time", member_or(row, {"close_time", "close_time_msc"}, 0)},
      {"volume", member_or(row, {"volume"}, 0)},
      {"profit", member_or(row, {"profit", "net_profit"}, 0)},
  };
  return "row:" + sha256_hex(dump_canonical(fields));
}

// Works on a copy, so members not set below pass through unchanged. Ids, times and the reason are
// read before anything is assigned, since the assignments overwrite the members they come from.
Json normalize_ward_haven_trade(const Json& trade) {
  using namespace history_mirror_cpp;
  Json row = trade.is_object() ? trade : Json::object();
  const long long position = integer_reader(row, {"position_id", "position", "id"});
  const long long deal = integer_reader(row, {"deal_ticket", "ticket"});
  const auto price_or_null = [](double price) { return price == 0.0 ? Json() : Json(price); };
  // Gives the pair (seconds, milliseconds) from whichever member is there. With just open_time_msc
  // = 1700000000500 the pair is (1700000000, 1700000000500); with just open_time = 1700000000 it
  // is (1700000000, 1700000000000).
  const auto times = [&](const char* seconds_key, const char* ms_key) {
    long long seconds = integer_reader(row, {seconds_key, ms_key});
    long long ms = integer_reader(row, {ms_key});
    if (seconds > MILLISECOND_THRESHOLD) {
      if (ms == 0) ms = seconds;
      seconds /= 1000;
    }
    if (ms == 0) ms = seconds * 1000;
    return std::make_pair(seconds, ms);
  };
  const auto [open_s, open_ms] = times("open_time", "open_time_msc");
  const auto [close_s, close_ms] = times("close_time", "close_time_msc");
  std::string reason = to_lower(first_member_text(row, {"close_reason_name", "status_key"}));
  // The numeric or textual close_reason counts when no name is given; an unknown code becomes
  // "manual".
  if (reason.empty()) {
    const std::string code = to_lower(first_member_text(row, {"close_reason"}));
    if (code == "5" || code == "tp" || code == "take_profit") {
      reason = "tp";
    } else if (code == "4" || code == "sl" || code == "stop_loss") {
      reason = "sl";
    } else {
      reason = "manual";
    }
  }
  row["position_id"] = position;
  row["deal_ticket"] = deal;
  row["id"] = position != 0 ? position : deal;
  row["symbol"] = first_member_text(row, {"symbol"});
  row["side"] = to_upper(first_member_text(row, {"side"}));
  row["volume"] = number_reader(row, {"volume"});
  // A price of 0 means unknown and is stored as null, unlike volume, swap and profit, where 0
  // stays a number.
  row["entry_price"] = price_or_null(number_reader(row, {"entry_price", "open_price", "price_open"}));
  row["exit_price"] = price_or_null(number_reader(row, {"exit_price", "close_price", "price_close"}));
  row["swap"] = number_reader(row, {"swap"});
  // The fee is folded into the commission while the fee member stays in the row, so a reader must
  // not add it again.
  row["commission"] = number_reader(row, {"commission"}) + number_reader(row, {"fee"});
  row["profit"] = number_reader(row, {"profit", "net_profit"});
  row["open_time"] = open_s;
  row["open_time_msc"] = open_ms;
  row["close_time"] = close_s;
  row["close_time_msc"] = close_ms;
  row["close_reason_name"] = reason;
  row["status_key"] = reason;
  // A reason other than "tp" or "sl" shows as "Manual", even though close_reason_name keeps its
  // own text.
  row["status"] = reason == "tp" ? "TP" : reason == "sl" ? "SL" : "Manual";
  // For a row that goes through the queue, write() replaces this with the source of its batch.
  row["_history_source"] = "ward_haven_snapshot";
  return row;
}

// ---- the mirror

struct LocalMetaHistoryMirror::State {
  // The path, the debounce and the clock are set before the thread starts and not changed after,
  // so they are read without the lock. The members from `pending` on are touched under it.
  QString db_path;
  std::chrono::milliseconds debounce{350};
  const Clock* clock = nullptr;
  // A wait on `wake` releases one level of this recursive lock, so a waiting thread must hold it
  // just once.
  std::recursive_mutex lock;
  // Serves both directions, work for the writer and progress for waiting callers, hence
  // notify_all() throughout.
  std::condition_variable_any wake;
  std::map<std::string, history_mirror_cpp::Batch> pending;
  // Goes up with each accepted enqueue; the writer compares it to notice new rows while it
  // debounces.
  std::uint64_t enqueue_seq = 0;
  bool stopping = false;
  bool writer_failed = false;
  bool running = false;
  // True while batches have left `pending` but are not settled yet. Without it wait_written()
  // would see an empty queue and return in the middle of a write.
  bool writing = false;
  int commits = 0;
  int dropped = 0;

  void run();
  void write(const std::map<std::string, history_mirror_cpp::Batch>& batches, sqlite::Database& db,
             long long now);
};

// Runs on the writer thread without the lock, on batches already taken out of the queue. An
// exception leaves before the commit, so the window is stored whole or not at all.
void LocalMetaHistoryMirror::State::write(const std::map<std::string, history_mirror_cpp::Batch>& batches,
                                          sqlite::Database& db, long long now) {
  using namespace history_mirror_cpp;
  // An immediate transaction takes the write lock up front, so waiting for another writer happens
  // here and not halfway through the rows.
  sqlite::Transaction tx(db, sqlite::TransactionMode::immediate);
  sqlite::Statement upsert = db.prepare(
      "INSERT INTO local_meta_history (account_scope, trade_key, account_id, account_login, account_server,"
      " symbol, open_time, close_time, source, payload_json, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)"
      " ON CONFLICT(account_scope, trade_key) DO UPDATE SET account_id=excluded.account_id,"
      " account_login=excluded.account_login, account_server=excluded.account_server, symbol=excluded.symbol,"
      " open_time=excluded.open_time, close_time=excluded.close_time, source=excluded.source,"
      " payload_json=excluded.payload_json, updated_at=excluded.updated_at");
  // A known start replaces the stored one, while the end can just grow: 100..200 stored, then
  // 0..150 written, stays 100..200.
  sqlite::Statement sync = db.prepare(
      "INSERT INTO local_meta_history_sync (account_scope, account_id, last_source, last_from, last_to,"
      " last_success_at) VALUES (?,?,?,?,?,?) ON CONFLICT(account_scope) DO UPDATE SET"
      " account_id=excluded.account_id, last_source=excluded.last_source,"
      " last_from=CASE WHEN excluded.last_from > 0 THEN excluded.last_from ELSE last_from END,"
      " last_to=MAX(last_to, excluded.last_to), last_success_at=excluded.last_success_at");
  const auto time_of = [](const Json& row, const char* key) -> long long {
    if (!row.contains(key) || row.at(key).is_null()) return 0;
    // A missing time is stored as 0, but one that is present and unreadable aborts the
    // transaction, and run() then counts all batches of the window as dropped.
    if (!whole(row.at(key))) throw std::runtime_error(std::string("the ") + key + " does not convert");
    return history_epoch_seconds(row.at(key));
  };
  for (const auto& [scope, batch] : batches) {
    const std::string login = first_member_text(batch.account, {"account_number", "account_no", "login"});
    const std::string server = first_member_text(batch.account, {"server_name", "server"});
    for (const std::string& key : batch.order) {
      // The payload keeps its times as they were given; the open_time and close_time columns hold
      // seconds, which is what read_rows() filters on.
      Json payload = batch.rows.at(key);
      payload["_history_source"] = batch.source;
      upsert.reset();
      upsert.bind_all({sqlite::Value(scope), sqlite::Value(key),
                       sqlite::Value(std::int64_t(batch.account_id)), sqlite::Value(login),
                       sqlite::Value(server), sqlite::Value(to_text(member_or(payload, {"symbol"}, ""))),
                       sqlite::Value(std::int64_t(time_of(payload, "open_time"))),
                       sqlite::Value(std::int64_t(time_of(payload, "close_time"))),
                       sqlite::Value(batch.source), sqlite::Value(dump_compact(payload)),
                       sqlite::Value(std::int64_t(now))});
      upsert.run();
    }
    // Runs for a batch without rows as well, so an empty history still records its range and
    // success time.
    sync.reset();
    sync.bind_all({sqlite::Value(scope), sqlite::Value(std::int64_t(batch.account_id)),
                   sqlite::Value(batch.source), sqlite::Value(std::int64_t(batch.range_from)),
                   sqlite::Value(std::int64_t(batch.range_to)), sqlite::Value(std::int64_t(now))});
    sync.run();
  }
  tx.commit();
}

// The writer's loop: wait for work, open the database once, debounce, take the queue, write
// without the lock, publish the result. Stopping ends it after the queue is empty, so rows queued
// before the stop still get their write.
void LocalMetaHistoryMirror::State::run() {
  history_mirror_cpp::name_this_thread();
  std::optional<sqlite::Database> db;
  std::unique_lock<std::recursive_mutex> guard(lock);
  for (;;) {
    wake.wait(guard, [this] { return stopping || !pending.empty(); });
    if (stopping && pending.empty()) break;
    if (!db) {
      // Opened with the first batch, so a mirror that never wrote leaves no file.
      guard.unlock();
      const bool opened = static_cast<bool>(capture("LocalMetaHistoryMirror.open", [&] {
        if (!QDir().mkpath(QFileInfo(db_path).absolutePath()))
          throw std::runtime_error("cannot create the folder");
        db.emplace(history_mirror_cpp::open_database(db_path));
      }));
      guard.lock();
      if (!opened) {
        db.reset();
        // From here on enqueue_upsert() ignores its input, as no thread is left to drain the
        // queue.
        writer_failed = true;
        dropped += static_cast<int>(pending.size());
        pending.clear();
        break;
      }
    }
    const std::uint64_t seen = enqueue_seq;
    // Gives further enqueues a chance to join the same transaction. The wait ends at the debounce
    // time, on a stop, or as soon as the sequence moves.
    wake.wait_for(guard, debounce, [this, seen] { return stopping || enqueue_seq != seen; });
    std::map<std::string, history_mirror_cpp::Batch> batches;
    // The swap leaves an empty queue, so callers can go on filling it while SQLite works without
    // the lock.
    batches.swap(pending);
    writing = true;
    const long long now = clock->wall_ms() / 1000;
    guard.unlock();
    const bool written =
        static_cast<bool>(capture("LocalMetaHistoryMirror.write", [&] { write(batches, *db, now); }));
    guard.lock();
    writing = false;
    if (written) {
      ++commits;
    } else {
      // A failed window is not queued again; the connection stays open and the next window is
      // tried as usual.
      dropped += static_cast<int>(batches.size());
    }
    wake.notify_all();
  }
  // Closed before `running` goes false, so whoever sees the writer ended also finds its connection
  // closed.
  if (db) db->close();
  running = false;
  wake.notify_all();
}

LocalMetaHistoryMirror::LocalMetaHistoryMirror(QString db_path, double debounce_s, const Clock* clock)
    : state_(std::make_shared<State>()) {
  state_->db_path = std::move(db_path);
  // The debounce is at least 50 ms: 0.35 gives 350, 0 gives 50.
  state_->debounce = std::chrono::milliseconds(static_cast<long long>(std::max(debounce_s, 0.05) * 1000.0));
  state_->clock = clock ? clock : &system_clock();
  // Set before the thread exists; otherwise a close() or wait_written() right after construction
  // could take the writer for ended.
  state_->running = true;
  // The lambda owns a share of the state, so the detached thread may outlive the mirror. A clock
  // passed in must therefore live as long as the writer, not just as long as the mirror.
  std::thread([state = state_] { state->run(); }).detach();
}

// Signals the stop without waiting, so the caller is not held up by the disk. Code that needs the
// last rows on disk calls close() before this.
LocalMetaHistoryMirror::~LocalMetaHistoryMirror() {
  std::lock_guard<std::recursive_mutex> guard(state_->lock);
  state_->stopping = true;
  state_->wake.notify_all();
}

const QString& LocalMetaHistoryMirror::db_path() const {
  return state_->db_path;
}

// Merges into the scope's waiting batch: the latest account, id and non-empty source win, and a
// row with a known trade key replaces the earlier one but keeps its place in the order.
void LocalMetaHistoryMirror::enqueue_upsert(long long account_id, const Json& account, const Json& rows,
                                            const std::string& source, long long range_from,
                                            long long range_to) {
  const std::string scope = local_meta_history_account_scope(account_id, account);
  std::lock_guard<std::recursive_mutex> guard(state_->lock);
  // A writer that never started would only let the batches grow.
  if (state_->stopping || state_->writer_failed) return;
  auto [it, created] = state_->pending.try_emplace(scope);
  history_mirror_cpp::Batch& batch = it->second;
  if (created) {
    batch.range_from = range_from;
    batch.range_to = range_to;
  }
  batch.account = account.is_object() ? account : Json::object();
  batch.account_id = account_id;
  if (!source.empty()) batch.source = source;
  // 0 means no bound, so it must not win the minimum: 0..200 merged with 100..150 gives 100..200,
  // and a later start of 50 moves it to 50.
  if (range_from != 0)
    batch.range_from = batch.range_from == 0 ? range_from : std::min(batch.range_from, range_from);
  if (range_to != 0) batch.range_to = std::max(batch.range_to, range_to);
  if (rows.is_array()) {
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      const std::string key = local_meta_history_trade_key(row);
      if (!batch.rows.count(key)) batch.order.push_back(key);
      batch.rows[key] = row;
    }
  }
  ++state_->enqueue_seq;
  state_->wake.notify_all();
}

// The range is half open in seconds and uses close_time, or open_time while close_time is 0. For
// 100 to 200, a row closed at 200 is left out and an unclosed one opened at 150 is included.
Json LocalMetaHistoryMirror::read_rows(long long account_id, const Json& account, long long range_from,
                                       long long range_to) const {
  Json rows = Json::array();
  // Opening would create the file, so its absence is settled first.
  if (!QFileInfo::exists(state_->db_path)) return rows;
  const std::string scope = local_meta_history_account_scope(account_id, account);
  (void)capture("LocalMetaHistoryMirror.read_rows", [&] {
    sqlite::Database db = history_mirror_cpp::open_database(state_->db_path);
    std::string sql =
        "SELECT payload_json FROM local_meta_history WHERE account_scope = ?"
        " AND (CASE WHEN close_time != 0 THEN close_time ELSE open_time END) >= ?"
        " AND (? <= 0 OR (CASE WHEN close_time != 0 THEN close_time ELSE open_time END) < ?)"
        " ORDER BY (CASE WHEN close_time != 0 THEN close_time ELSE open_time END) DESC";
    sqlite::Statement select = db.prepare(sql);
    // A bound of 0 or less is open: the start becomes the smallest integer, and the end, bound
    // twice, switches its own test off.
    select.bind_all({sqlite::Value(scope),
                     sqlite::Value(std::int64_t(range_from > 0 ? range_from : LLONG_MIN)),
                     sqlite::Value(std::int64_t(range_to)), sqlite::Value(std::int64_t(range_to))});
    while (select.step()) {
      const std::optional<Json> row = parse_json(select.column_text(0));
      if (row && row->is_object()) rows.push_back(*row);
    }
    select.reset();
    db.close();
  });
  return rows;
}

// After a time-out the detached writer goes on by itself; the stop flag stays set, so calling this
// again just waits further.
void LocalMetaHistoryMirror::close(double timeout_s) {
  std::unique_lock<std::recursive_mutex> guard(state_->lock);
  state_->stopping = true;
  state_->wake.notify_all();
  const auto budget = std::chrono::milliseconds(static_cast<long long>(std::max(timeout_s, 0.0) * 1000.0));
  state_->wake.wait_for(guard, budget, [this] { return !state_->running; });
}

bool LocalMetaHistoryMirror::wait_written(double timeout_s) const {
  std::unique_lock<std::recursive_mutex> guard(state_->lock);
  const auto budget = std::chrono::milliseconds(static_cast<long long>(std::max(timeout_s, 0.0) * 1000.0));
  // An ended writer also counts as done, since nothing would change the queue any more.
  return state_->wake.wait_for(guard, budget, [this] {
    return !state_->running || (state_->pending.empty() && !state_->writing);
  });
}

// Counts transactions: a window with three accounts adds 1.
int LocalMetaHistoryMirror::commits() const {
  std::lock_guard<std::recursive_mutex> guard(state_->lock);
  return state_->commits;
}

// Counts batches, not rows: a failed window with three accounts adds 3.
int LocalMetaHistoryMirror::dropped_batches() const {
  std::lock_guard<std::recursive_mutex> guard(state_->lock);
  return state_->dropped;
}

bool LocalMetaHistoryMirror::writer_running() const {
  std::lock_guard<std::recursive_mutex> guard(state_->lock);
  return state_->running;
}

}  // namespace vantrel
