/*
 * Keeps finished days of bars as one compressed file per symbol, timeframe and day, with a SQLite
 * row that says whether the day is complete and which hash its file has. A write puts the file
 * under a temporary name, commits the row, then renames; a load starts from the row, finishes a
 * rename that was cut short, checks the hash and decodes. A complete day that fails a check on
 * load is marked with the reason, and then reads as empty. Decoded days stay in a cache bounded by
 * weight. db_lock_ guards the connection and its statements, cache_lock_ the cache, and the two
 * are not held together.
 */
#include "storage/history_file_store.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/result.h"
#include "domain/timeframes.h"
#include "storage/bar_rows.h"
#include "storage/change_journal.h"
#include "storage/history_day_file.h"

namespace vantrel {
namespace history_file_store_cpp {

// rules_version is stamped into each row and payload. Raising it for a timeframe makes its stored
// days fail the version check on load, so they read as empty until they are written again.
struct TimeframeRules {
  std::string_view name;
  int rules_version;
  int lazy_page_days;
};

constexpr TimeframeRules kRules[] = {{"M1", 4, 3},   {"M5", 5, 5},  {"M15", 6, 15},
                                     {"M30", 2, 30}, {"H1", 2, 60}, {"H2", 2, 120},
                                     {"H4", 2, 240}, {"D1", 2, 1},  {"W1", 2, 1}};

// An empty timeframe means M1, here and in whatever goes through this function.
std::string normalize_tf(std::string_view timeframe) {
  std::string tf = bar_rows::normalize_key(timeframe);
  return tf.empty() ? std::string("M1") : tf;
}

const TimeframeRules* rules_of(std::string_view timeframe) {
  const std::string tf = normalize_tf(timeframe);
  for (const auto& r : kRules) {
    if (r.name == tf) return &r;
  }
  return nullptr;
}

// At least 1, because callers divide by it.
qint64 seconds_of(std::string_view timeframe) {
  return std::max<qint64>(1, timeframe_seconds(normalize_tf(timeframe), 60));
}

// Where a new day file waits for its row: beside the day, named by its hash.
QString pending_path(const QString& path, const std::string& hash) {
  // The 16 hash characters keep two versions of one day apart and let a reader find the waiting
  // file from the row alone.
  return path + QLatin1Char('.') + QString::fromStdString(hash.substr(0, 16)) + QStringLiteral(".tmp");
}

// One rename, replacing what is there.
bool move_into_place(const QString& from, const QString& to) {
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

std::string file_hash(const QString& path) {
  QFile f(path);
  // A file that cannot be opened gives an empty text, which equals no real hash.
  return f.open(QIODevice::ReadOnly) ? day_file::sha256_hex(f.readAll()) : std::string();
}

// Only A-Z, 0-9, ".", "_" and "-" reach the file system, and never a
// leading or trailing dot, so no name can climb out of the root.
QString safe_folder(std::string_view text, const char* empty_name) {
  std::string upper = bar_rows::normalize_key(text);
  std::string out;
  bool in_run = false;
  for (char ch : upper) {
    // A colon becomes an allowed character before the test, so each one keeps its own underscore,
    // while a run of other characters shares one: "A::B" gives "A__B" and "A//B" gives "A_B".
    if (ch == ':') ch = '_';
    const bool allowed =
        (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    if (allowed) {
      out += ch;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  // Underscores and dashes are trimmed from the ends along with dots. A name such as ".." has
  // nothing left and becomes empty_name.
  const auto edge = [](char c) { return c == '.' || c == '_' || c == '-'; };
  std::size_t b = 0, e = out.size();
  while (b < e && edge(out[b])) ++b;
  while (e > b && edge(out[e - 1])) --e;
  out = out.substr(b, e - b);
  return QString::fromStdString(out.empty() ? std::string(empty_name) : out);
}

// day_status reads these columns by position, so a change of order here needs the same change
// there.
constexpr const char* kStatusColumns =
    "symbol, tf, server_day_start, server_date, status, file_path, expected_count, actual_count, "
    "server_day_end, first_open_ts, last_open_ts, file_size, data_hash, format_version, rules_version, "
    "validated_at";

}  // namespace history_file_store_cpp

// ---- life

HistoryFileStore::HistoryFileStore(const QString& db_path, const QString& root_dir,
                                   HistoryFileStoreOptions options)
    : db_path_(db_path.isEmpty() ? config::db_file() : db_path),
      options_(options),
      clock_(options.clock ? options.clock : &system_clock()) {
  // Without a root of its own the store uses cache/hist beside the database. The path is made
  // absolute and clean once, since file paths are built from it by appending.
  root_ =
      QDir::cleanPath(QDir(root_dir.isEmpty() ? QFileInfo(db_path_).absolutePath() + "/cache/hist" : root_dir)
                          .absolutePath());
  if (!QDir().mkpath(root_)) throw std::runtime_error("Cannot create the folder " + root_.toStdString());
  std::lock_guard<std::mutex> guard(db_lock_);
  db_ = bar_rows::open_connection(db_path_, options_.busy_timeout_ms, false);
  // The tables must exist before the statements below are prepared, because SQLite compiles a
  // statement against the current schema.
  create_tables();
  load_status_ = db_.prepare(
      "SELECT status, rules_version, file_path, data_hash FROM history_day_status "
      "WHERE symbol = ? AND tf = ? AND server_day_start = ?");
  // Two statements for one question, with and without an upper day; complete_days picks between
  // them.
  complete_before_ = db_.prepare(
      "SELECT server_day_start FROM history_day_status "
      "WHERE symbol = ? AND tf = ? AND status = 'complete' AND server_day_start < ? "
      "ORDER BY server_day_start DESC LIMIT ?");
  complete_all_ = db_.prepare(
      "SELECT server_day_start FROM history_day_status "
      "WHERE symbol = ? AND tf = ? AND status = 'complete' "
      "ORDER BY server_day_start DESC LIMIT ?");
}

HistoryFileStore::~HistoryFileStore() {
  close();
}

Result<std::unique_ptr<HistoryFileStore>> HistoryFileStore::open(const QString& db_path,
                                                                 const QString& root_dir,
                                                                 HistoryFileStoreOptions options) {
  // The constructor throws when the folder or the database cannot be set up; capture turns that
  // into a failed result.
  return capture("history files open",
                 [&] { return std::make_unique<HistoryFileStore>(db_path, root_dir, options); });
}

// May be called more than once, and the destructor calls it too. The cache lock is released before
// the database lock is taken.
void HistoryFileStore::close() {
  {
    std::lock_guard<std::recursive_mutex> guard(cache_lock_);
    lru_.clear();
    index_.clear();
    cache_weight_ = 0;
  }
  std::lock_guard<std::mutex> guard(db_lock_);
  if (closed_) return;
  closed_ = true;
  // The statements go before the connection, as SQLite cannot fully close one that still has
  // prepared statements.
  load_status_ = sqlite::Statement();
  complete_before_ = sqlite::Statement();
  complete_all_ = sqlite::Statement();
  db_.close();
}

void HistoryFileStore::create_tables() {
  // Asked again inside the transaction, since the table may be absent, old or just created by
  // then.
  const auto has_day_end = [&] {
    for (const auto& c : db_.table_columns("history_day_status")) {
      if (QString::fromStdString(c).compare("server_day_end", Qt::CaseInsensitive) == 0) return true;
    }
    return false;
  };
  // Looked at first without a write lock, so opening never waits for a writer.
  if (has_day_end() && db_.has_table("history_job_log") &&
      db_.query_value("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?",
                      {"idx_history_day_status_pair_day"}))
    return;
  // Takes the write lock at once, so the check of the column and the change that follows see the
  // same schema.
  sqlite::Transaction tx(db_, sqlite::TransactionMode::immediate);
  db_.exec(
      "CREATE TABLE IF NOT EXISTS history_day_status ("
      "symbol TEXT NOT NULL, "
      "tf TEXT NOT NULL, "
      "server_day_start INTEGER NOT NULL, "
      "server_day_end INTEGER NOT NULL DEFAULT 0, "
      "server_date TEXT NOT NULL DEFAULT '', "
      "status TEXT NOT NULL, "
      "file_path TEXT NOT NULL DEFAULT '', "
      "expected_count INTEGER NOT NULL DEFAULT 0, "
      "actual_count INTEGER NOT NULL DEFAULT 0, "
      "first_open_ts INTEGER NOT NULL DEFAULT 0, "
      "last_open_ts INTEGER NOT NULL DEFAULT 0, "
      "file_size INTEGER NOT NULL DEFAULT 0, "
      "data_hash TEXT NOT NULL DEFAULT '', "
      "format_version INTEGER NOT NULL DEFAULT 1, "
      "rules_version INTEGER NOT NULL DEFAULT 1, "
      "source_server_time INTEGER NOT NULL DEFAULT 0, "
      "created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
      "validated_at INTEGER NOT NULL DEFAULT 0, "
      "PRIMARY KEY (symbol, tf, server_day_start))");
  // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a table without this column
  // gets it here; its rows start with 0.
  if (!has_day_end())
    db_.exec("ALTER TABLE history_day_status ADD COLUMN server_day_end INTEGER NOT NULL DEFAULT 0");
  db_.exec(
      "CREATE INDEX IF NOT EXISTS idx_history_day_status_pair_day "
      "ON history_day_status(symbol, tf, server_day_start)");
  db_.exec(
      "CREATE TABLE IF NOT EXISTS history_job_log ("
      "job_id TEXT PRIMARY KEY, "
      "symbol TEXT NOT NULL, "
      "tf TEXT NOT NULL, "
      "requested_range TEXT NOT NULL DEFAULT '', "
      "job_type TEXT NOT NULL DEFAULT '', "
      "started_at INTEGER NOT NULL DEFAULT 0, "
      "finished_at INTEGER NOT NULL DEFAULT 0, "
      "result TEXT NOT NULL DEFAULT '', "
      "error_message TEXT NOT NULL DEFAULT '')");
  tx.commit();
}

qint64 HistoryFileStore::now_s() const {
  return clock_->wall_ms() / 1000;
}

// ---- rules and days

int HistoryFileStore::rules_version(std::string_view timeframe) {
  const auto* r = history_file_store_cpp::rules_of(timeframe);
  // A timeframe outside the table gets the general version, so it can still be stored and checked.
  return r ? r->rules_version : RULES_VERSION;
}

// The number of bars in a plain day: M5 with steps of 300 seconds gives 86400 / 300 = 288. A step
// of a day or more gives 1.
int HistoryFileStore::expected_count(std::string_view timeframe) {
  const qint64 s = history_file_store_cpp::seconds_of(timeframe);
  return s < DAY_SECONDS ? static_cast<int>(std::max<qint64>(1, DAY_SECONDS / s)) : 1;
}

int HistoryFileStore::lazy_page_days(std::string_view timeframe) {
  const auto* r = history_file_store_cpp::rules_of(timeframe);
  return r ? r->lazy_page_days : 1;
}

// M15 has 96 bars a day and pages of 15 days, so its target is 1440 bars.
int HistoryFileStore::lazy_page_bar_target(std::string_view timeframe) {
  return std::max(1, expected_count(timeframe) * lazy_page_days(timeframe));
}

qint64 HistoryFileStore::server_day_start(qint64 ts) {
  // Cuts to the start of the day: 100000 becomes 86400. 0 stands for "no day" throughout this
  // class.
  return ts > 0 ? ts - ts % DAY_SECONDS : 0;
}

qint64 HistoryFileStore::normalize_server_day_end(qint64 day_start, qint64 day_end) {
  if (day_start <= 0) return 0;
  // An end that is missing or not after the start becomes the start plus one plain day; a later
  // end is kept, even when the day is then longer or shorter than usual.
  return day_end > day_start ? day_end : day_start + DAY_SECONDS;
}

std::string HistoryFileStore::server_date(qint64 day_start) {
  // Worked out from the day number alone, without a time zone. Years above 9999 give an empty
  // text, since day_file_path cuts year and month out at fixed positions.
  if (day_start <= 0) return {};
  const QDate date = QDate(1970, 1, 1).addDays(day_start / DAY_SECONDS);
  if (!date.isValid() || date.year() > 9999) return {};
  return date.toString("yyyy-MM-dd").toStdString();
}

qint64 HistoryFileStore::day_start_for_bar(const Bar& bar) {
  return server_day_start(order_time(bar));
}

std::vector<Bar> HistoryFileStore::sorted_unique(std::vector<Bar> bars) {
  // Starting at 0 makes a first bar without a positive time count as out of order, so the quick
  // return cannot let it through.
  qint64 previous = 0;
  bool ordered = true;
  for (const Bar& bar : bars) {
    const qint64 t = order_time(bar);
    if (t <= previous) {
      ordered = false;
      break;
    }
    previous = t;
  }
  if (ordered) return bars;
  // Stable, so bars of equal time keep their input order and the loop below can let the last one
  // win: times 300, 600, 300 leave two bars, with the second 300 kept.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return order_time(a) < order_time(b); });
  std::vector<Bar> out;
  out.reserve(bars.size());
  for (Bar& bar : bars) {
    const qint64 t = order_time(bar);
    if (t <= 0) continue;
    if (!out.empty() && order_time(out.back()) == t) {
      out.back() = std::move(bar);
    } else {
      out.push_back(std::move(bar));
    }
  }
  return out;
}

std::map<qint64, std::vector<Bar>> HistoryFileStore::split_by_day(const std::vector<Bar>& bars) {
  std::map<qint64, std::vector<Bar>> days;
  for (const Bar& bar : bars) {
    const qint64 day = day_start_for_bar(bar);
    // Bars that belong to no day are dropped. The map is ordered, so callers meet the oldest day
    // first.
    if (day > 0) days[day].push_back(bar);
  }
  for (auto& [day, list] : days) list = sorted_unique(std::move(list));
  return days;
}

qint64 HistoryFileStore::latest_day_start(const std::vector<Bar>& bars, qint64 fallback_server_time) {
  // A positive fallback_server_time decides alone; the bars are looked at only without one.
  if (fallback_server_time > 0) return server_day_start(fallback_server_time);
  qint64 newest = 0;
  for (const Bar& bar : bars) newest = std::max(newest, day_start_for_bar(bar));
  return newest;
}

qint64 HistoryFileStore::previous_day_start(qint64 day_start) {
  const qint64 day = server_day_start(day_start);
  // The first day after the epoch has no usable day before it, because that would be 0, the sign
  // for none.
  return day > DAY_SECONDS ? day - DAY_SECONDS : 0;
}

// One second is taken off first, so a time exactly at midnight belongs to the day that just ended:
// 172800 gives 86400.
qint64 HistoryFileStore::target_day_before(qint64 ts) {
  return ts > 0 ? server_day_start(ts - 1) : 0;
}

// Gives "ok" or a short reason, which ends up in the job log. The bars must be sorted already,
// since the first and last are taken as the edges of the day.
std::string HistoryFileStore::validate_day(std::string_view timeframe, qint64 day_start, qint64 day_end,
                                           const std::vector<Bar>& bars) {
  if (bars.empty()) return "empty";
  if (day_start <= 0) return "missing_day";
  const qint64 step = history_file_store_cpp::seconds_of(timeframe);
  const qint64 end = normalize_server_day_end(day_start, day_end);
  const qint64 duration = std::max(step, end - day_start);
  // A stretched day may hold more bars than a plain one: 25 hours of M1 are 90000 seconds, so the
  // limit is 1500 instead of 1440.
  const qint64 limit = std::max<qint64>(expected_count(timeframe), (duration + step - 1) / step);
  if (step <= DAY_SECONDS && static_cast<qint64>(bars.size()) > limit) return "too_many_bars";
  for (const Bar& bar : bars) {
    const qint64 t = order_time(bar);
    // The end is exclusive: a bar exactly at the end belongs to the next day.
    if (t < day_start || t >= end) return "outside_day";
    const double o = bar.open, h = bar.high, l = bar.low, c = bar.close;
    // Tested before the comparisons below, which are false for NaN and would let it pass.
    if (!std::isfinite(o) || !std::isfinite(h) || !std::isfinite(l) || !std::isfinite(c)) return "bad_ohlc";
    if (h < std::max({o, c, l}) || l > std::min({o, c, h})) return "bad_ohlc";
  }
  // The edges are checked only for steps shorter than a day. The allowed gap grows with the step,
  // so a coarse timeframe is not refused for one late bar.
  if (step < DAY_SECONDS) {
    const qint64 start_grace = std::max(DAY_START_GRACE_SECONDS, step);
    const qint64 end_grace = std::max(DAY_END_GRACE_SECONDS, 2 * step);
    if (order_time(bars.front()) > day_start + start_grace) return "partial_day_start";
    // The last bar covers a step after its own time, so that is added before comparing. A day
    // stretched beyond the plain length skips this test.
    if (end <= day_start + DAY_SECONDS && order_time(bars.back()) + step < end - end_grace)
      return "partial_day_end";
  }
  return "ok";
}

QString HistoryFileStore::symbol_folder(std::string_view symbol) {
  return history_file_store_cpp::safe_folder(symbol, "UNKNOWN");
}

// Builds paths such as root/EURUSD/M5/2024/03/2024-03-05.vtld. write_complete_day stores the
// result in the row, and loads use the stored path instead of building it again.
QString HistoryFileStore::day_file_path(std::string_view symbol, std::string_view timeframe,
                                        qint64 day_start) const {
  const QString tf =
      history_file_store_cpp::safe_folder(history_file_store_cpp::normalize_tf(timeframe), "UNKNOWN");
  const qint64 day = server_day_start(day_start);
  const QString date = QString::fromStdString(server_date(day));
  // A day without a date goes to 0000/00 and is named by its number of seconds.
  const QString year = date.isEmpty() ? QStringLiteral("0000") : date.left(4);
  const QString month = date.isEmpty() ? QStringLiteral("00") : date.mid(5, 2);
  const QString name = (date.isEmpty() ? QString::number(day) : date) + QStringLiteral(".vtld");
  return root_ + '/' + symbol_folder(symbol) + '/' + tf + '/' + year + '/' + month + '/' + name;
}

// ---- status and job rows

void HistoryFileStore::upsert_status(sqlite::Database& db, const std::string& symbol, const std::string& tf,
                                     qint64 day, qint64 day_end, const std::string& status,
                                     const std::string& path, const std::vector<Bar>& bars, qint64 file_size,
                                     const std::string& hash, qint64 source_server_time, qint64 now) {
  // created_at is missing from the update list, so a rewritten day keeps the time of its first
  // row. The caller holds db_lock_ and has the transaction open, and passes sorted bars, since the
  // first and last fill the open time columns. The values must stay in the order of the column
  // list.
  db.execute(
      "INSERT INTO history_day_status (symbol, tf, server_day_start, server_day_end, server_date, status, "
      "file_path, expected_count, actual_count, first_open_ts, last_open_ts, file_size, data_hash, "
      "format_version, rules_version, source_server_time, created_at, updated_at, validated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(symbol, tf, server_day_start) DO UPDATE SET "
      "server_day_end = excluded.server_day_end, server_date = excluded.server_date, status = "
      "excluded.status, "
      "file_path = excluded.file_path, expected_count = excluded.expected_count, "
      "actual_count = excluded.actual_count, first_open_ts = excluded.first_open_ts, "
      "last_open_ts = excluded.last_open_ts, file_size = excluded.file_size, data_hash = excluded.data_hash, "
      "format_version = excluded.format_version, rules_version = excluded.rules_version, "
      "source_server_time = excluded.source_server_time, updated_at = excluded.updated_at, "
      "validated_at = excluded.validated_at",
      {symbol, tf, day, day_end, server_date(day), status.empty() ? std::string(DAY_STATUS_INVALID) : status,
       path, expected_count(tf), static_cast<qint64>(bars.size()),
       bars.empty() ? 0 : order_time(bars.front()), bars.empty() ? 0 : order_time(bars.back()), file_size,
       hash, FORMAT_VERSION, rules_version(tf), source_server_time, now, now, now});
}

void HistoryFileStore::insert_job(sqlite::Database& db, const std::string& symbol, const std::string& tf,
                                  qint64 day, const std::string& result, const std::string& error,
                                  qint64 now) {
  // Times are in seconds, so a second write of the same day within one second has the same id and
  // replaces the first entry.
  const std::string job_id = symbol + ":" + tf + ":" + std::to_string(day) + ":" + std::to_string(now);
  db.execute(
      "INSERT OR REPLACE INTO history_job_log (job_id, symbol, tf, requested_range, job_type, started_at, "
      "finished_at, result, error_message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {job_id, symbol, tf, std::to_string(day), "daily_file_write", now, now, result, error});
}

// Takes db_lock_ itself. The mutex is not recursive, so a caller that still held it would
// deadlock. Once marked, the day is no longer complete, and loads answer an empty list until it is
// written again.
void HistoryFileStore::mark_unreadable(const std::string& symbol, const std::string& tf, qint64 day,
                                       const std::string& hash, const char* reason) {
  std::lock_guard<std::mutex> guard(db_lock_);
  const auto marked = attempt([&] {
    const qint64 now = now_s();
    // A write that landed since the load began keeps its new state.
    db_.execute(
        "UPDATE history_day_status SET status = ?, updated_at = ?, validated_at = ? "
        "WHERE symbol = ? AND tf = ? AND server_day_start = ? AND status = 'complete' AND data_hash = ?",
        {reason, now, now, symbol, tf, day, hash});
  });
  // A failure here is only logged: the load that found the bad day gives its empty answer either
  // way.
  if (!marked)
    qWarning("history files: cannot mark %s %s %lld as %s: %s", symbol.c_str(), tf.c_str(),
             static_cast<long long>(day), reason, marked.error.c_str());
  else
    history_day_changes().record(symbol, tf, {day, day});
}

// ---- writes

Result<bool> HistoryFileStore::write_complete_day(std::string_view symbol_in, std::string_view timeframe,
                                                  qint64 day_start, const std::vector<Bar>& bars_in,
                                                  qint64 day_end_in, qint64 source_server_time) {
  using R = Result<bool>;
  const std::string symbol = bar_rows::normalize_key(symbol_in);
  const std::string tf = history_file_store_cpp::normalize_tf(timeframe);
  // Nothing could name the day's row or folder.
  if (symbol.empty()) return R::success(false);
  const qint64 day = server_day_start(day_start);
  const qint64 day_end = normalize_server_day_end(day, day_end_in);
  // Sorted first, because validate_day reads the edges from the first and last bar and the row
  // takes its times from them.
  const std::vector<Bar> bars = sorted_unique(bars_in);
  const std::string reason = validate_day(tf, day, day_end, bars);

  // A refused day is no error: the result succeeds with false, and the reason goes to the job log.
  // Only a failing database makes this branch fail.
  if (reason != "ok") {
    return attempt([&]() -> R {
      std::lock_guard<std::mutex> guard(db_lock_);
      const qint64 now = now_s();
      sqlite::Transaction tx(db_, sqlite::TransactionMode::immediate);
      // Read inside the immediate transaction, so no other writer can complete the day between
      // this look and the upsert.
      const auto current = db_.query_value(
          "SELECT status FROM history_day_status WHERE symbol = ? AND tf = ? AND server_day_start = ?",
          {symbol, tf, day});
      // A bad reply never replaces a good day.
      if (!current || current->to_text() != DAY_STATUS_COMPLETE)
        upsert_status(db_, symbol, tf, day, day_end, DAY_STATUS_INVALID, "", bars, 0, "", source_server_time,
                      now);
      // Logged even when the row was left alone, so a refused reply for a good day still leaves a
      // trace.
      insert_job(db_, symbol, tf, day, reason, reason, now);
      tx.commit();
      history_day_changes().record(symbol, tf, {day, day});
      return R::success(false);
    });
  }

  day_file::DayPayload payload;
  payload.symbol = symbol;
  payload.timeframe = tf;
  payload.server_date = server_date(day);
  payload.server_day_start = day;
  payload.server_day_end = day_end;
  payload.rules_version = rules_version(tf);
  payload.bars = bars;
  const QByteArray file = day_file::encode_file(payload);
  // encode_file signals a failed compression with an empty array; nothing is on disk or in the
  // table yet.
  if (file.isEmpty()) return R::failure("cannot compress the day");
  const std::string hash = day_file::sha256_hex(file);

  // The new file waits beside the old one until the row names it, so a
  // crash at any point leaves a day that reads as the old or the new version.
  const QString path = day_file_path(symbol, tf, day);
  const QString pending = history_file_store_cpp::pending_path(path, hash);
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return R::failure("cannot create the folder " + QFileInfo(path).absolutePath().toStdString());
  // QSaveFile writes to a temporary file of its own and gives it the pending name only on commit.
  // With the fallback off, open fails rather than write straight into the target.
  QSaveFile out(pending);
  out.setDirectWriteFallback(false);
  if (!out.open(QIODevice::WriteOnly))
    return R::failure("cannot write " + pending.toStdString() + ": " + out.errorString().toStdString());
  // A short write or a failed commit ends here, before any row names the new hash.
  if (out.write(file) != file.size() || !out.commit())
    return R::failure("cannot write " + pending.toStdString() + ": " + out.errorString().toStdString());
  if (options_.after_write_step) options_.after_write_step("file_written");

  // This commit is the moment the new version counts. Before it the row still holds the old hash,
  // which matches the old file; after it a load can find the waiting file by the new hash.
  const auto recorded = attempt([&] {
    std::lock_guard<std::mutex> guard(db_lock_);
    const qint64 now = now_s();
    sqlite::Transaction tx(db_, sqlite::TransactionMode::immediate);
    upsert_status(db_, symbol, tf, day, day_end, DAY_STATUS_COMPLETE, path.toStdString(), bars, file.size(),
                  hash, source_server_time, now);
    insert_job(db_, symbol, tf, day, "ok", "", now);
    tx.commit();
  });
  if (!recorded) {
    // No row names this file, so nothing would ever move it into place.
    QFile::remove(pending);
    return Failure{recorded.error};
  }
  // Announced before the rename, because the day can already be read in its new version through
  // the waiting file.
  history_day_changes().record(symbol, tf, {day, day});
  if (options_.after_write_step) options_.after_write_step("row_committed");
  // A reader may have moved the file in already; then the day is in place.
  if (!history_file_store_cpp::move_into_place(pending, path) &&
      history_file_store_cpp::file_hash(path) != hash)
    return R::failure("cannot move " + pending.toStdString() + " into place");
  // True means the day was stored, as opposed to the false of a refused one.
  return R::success(true);
}

// Splits the bars by day and writes each day on its own, so days written before a failure stay in
// place.
Result<int> HistoryFileStore::write_historical_days(std::string_view symbol, std::string_view timeframe,
                                                    const std::vector<Bar>& bars, qint64 current_day_start,
                                                    qint64 source_server_time) {
  int written = 0;
  const qint64 current = server_day_start(current_day_start);
  for (const auto& [day, day_bars] : split_by_day(bars)) {
    // The forming day is never written.
    if (current > 0 && day >= current) continue;
    // The end is passed as 0, which write_complete_day turns into a plain day.
    auto r = write_complete_day(symbol, timeframe, day, day_bars, 0, source_server_time);
    // Stops at the first failure and hands back the number of days written until then along with
    // the error.
    if (!r.ok) return Result<int>::failure(r.error, written);
    // Refused days come back as false and are not counted, but they do not stop the loop either.
    if (r.data) ++written;
  }
  return Result<int>::success(written);
}

// ---- reads

Result<DayStatus> HistoryFileStore::day_status(std::string_view symbol_in, std::string_view timeframe,
                                               qint64 day_start) {
  using R = Result<DayStatus>;
  const std::string symbol = bar_rows::normalize_key(symbol_in);
  const std::string tf = history_file_store_cpp::normalize_tf(timeframe);
  const qint64 day = server_day_start(day_start);
  return capture(__func__, [&]() -> R {
    std::lock_guard<std::mutex> guard(db_lock_);
    // Prepared anew for each call, unlike load_status_, which serves the more frequent loads and
    // reads fewer columns.
    auto st = db_.prepare(std::string("SELECT ") + history_file_store_cpp::kStatusColumns +
                          " FROM history_day_status WHERE symbol = ? AND tf = ? AND server_day_start = ?");
    st.bind_text(1, symbol);
    st.bind_text(2, tf);
    st.bind_int64(3, day);
    DayStatus s;
    s.server_day_start = day;
    // A day without a row is no failure: the answer has server_day_start set and the other fields
    // at their defaults.
    if (!st.step()) return R::success(s);
    s.symbol = st.column_text(0);
    s.tf = st.column_text(1);
    s.server_day_start = st.column_int64(2);
    s.server_date = st.column_text(3);
    s.status = st.column_text(4);
    s.file_path = st.column_text(5);
    s.expected_count = st.column_int64(6);
    s.actual_count = st.column_int64(7);
    s.server_day_end = st.column_int64(8);
    s.first_open_ts = st.column_int64(9);
    s.last_open_ts = st.column_int64(10);
    s.file_size = st.column_int64(11);
    s.data_hash = st.column_text(12);
    s.format_version = st.column_int64(13);
    s.rules_version = st.column_int64(14);
    s.validated_at = st.column_int64(15);
    return R::success(s);
  });
}

Result<std::vector<Bar>> HistoryFileStore::load_day_if_complete(std::string_view symbol_in,
                                                                std::string_view timeframe,
                                                                qint64 day_start) {
  using R = Result<std::vector<Bar>>;
  const auto bars = load_day_shared(bar_rows::normalize_key(symbol_in),
                                    history_file_store_cpp::normalize_tf(timeframe), day_start);
  if (!bars.ok) return Failure{bars.error};
  // Copies the bars, because the list is shared with the cache and must not change under other
  // readers.
  return R::success(*bars.data);
}

// Expects a symbol and timeframe that are already normalised. A missing, refused or unreadable day
// gives success with an empty list; a failure means the status row could not be read. The lock is
// held only for the row, so reading and decoding files does not block other database work.
Result<HistoryFileStore::SharedBars> HistoryFileStore::load_day_shared(const std::string& symbol,
                                                                       const std::string& tf,
                                                                       qint64 day_start) {
  using R = Result<SharedBars>;
  // One shared empty list instead of a null pointer, so callers can use the result without a test.
  static const SharedBars none = std::make_shared<const std::vector<Bar>>();
  const qint64 day = server_day_start(day_start);
  if (symbol.empty() || day <= 0) return R::success(none);

  std::string status, path_text, hash;
  qint64 row_rules = 0;
  // Answers whether the day has a row.
  const auto found = attempt([&]() -> Result<bool> {
    std::lock_guard<std::mutex> guard(db_lock_);
    if (closed_) return Failure{"the history file store is closed"};
    // Reset before use as well as after, so a call that ended early cannot leave the statement
    // half stepped. An open read would also keep its SQLite snapshot alive.
    load_status_.reset();
    load_status_.bind_text(1, symbol);
    load_status_.bind_text(2, tf);
    load_status_.bind_int64(3, day);
    if (!load_status_.step()) {
      load_status_.reset();
      return Result<bool>::success(false);
    }
    status = load_status_.column_text(0);
    row_rules = load_status_.column_int64(1);
    path_text = load_status_.column_text(2);
    hash = load_status_.column_text(3);
    load_status_.reset();
    return Result<bool>::success(true);
  });
  if (!found) return Failure{found.error};
  if (!found.data) return R::success(none);
  if (status != DAY_STATUS_COMPLETE) return R::success(none);

  const int current_rules = rules_version(tf);
  // A row with version 0 or less carries no usable version and is let through; the payload's own
  // version is still checked after decoding.
  if (row_rules > 0 && row_rules != current_rules) {
    mark_unreadable(symbol, tf, day, hash, "rules_version_mismatch");
    return R::success(none);
  }
  const QString path = QString::fromStdString(path_text);
  // A first write of the day stopped before its file moved in.
  if (!path.isEmpty() && !hash.empty() && !QFileInfo::exists(path))
    history_file_store_cpp::move_into_place(history_file_store_cpp::pending_path(path, hash), path);
  // Looked at before the cache, so a day whose file was deleted is marked missing and not served
  // from memory.
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    mark_unreadable(symbol, tf, day, hash, "missing_file");
    return R::success(none);
  }
  DayKey key{symbol, tf, day};
  // A hit skips reading and hashing the file; the hash of the row must match the one the entry was
  // stored under.
  if (SharedBars hit = cached(key, hash)) return R::success(std::move(hit));

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    mark_unreadable(symbol, tf, day, hash, "read_error");
    return R::success(none);
  }
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    mark_unreadable(symbol, tf, day, hash, "read_error");
    return R::success(none);
  }
  file.close();
  // A row without a hash has nothing to compare with. Its file is then decoded with verified set
  // to false, so zlib's own checksum does the checking.
  if (!hash.empty() && day_file::sha256_hex(data) != hash) {
    // A write stopped between committing its row and moving its file in:
    // the waiting file is the day the row names.
    const QString pending = history_file_store_cpp::pending_path(path, hash);
    QFile waiting(pending);
    // The condition also replaces data with the content of the waiting file, so the code below
    // decodes those bytes and not the old file.
    if (!waiting.open(QIODevice::ReadOnly) || day_file::sha256_hex(data = waiting.readAll()) != hash) {
      mark_unreadable(symbol, tf, day, hash, "hash_mismatch");
      return R::success(none);
    }
    waiting.close();
    // The result does not matter: the right bytes are in memory already, and the next load can try
    // the move again.
    history_file_store_cpp::move_into_place(pending, path);
  }
  // A day holds no more rows than its timeframe allows; a stretched day end
  // gets twice that.
  const qint64 step = history_file_store_cpp::seconds_of(tf);
  // M1 may have 2 * 1440 + 16 = 2896 rows and H1 2 * 24 + 16 = 64. Steps longer than a day use the
  // general limit.
  const std::size_t max_rows =
      step <= DAY_SECONDS ? static_cast<std::size_t>(2 * expected_count(tf) + 16) : day_file::MAX_DAY_ROWS;
  auto payload = day_file::decode_file(data, max_rows, !hash.empty());
  if (!payload) {
    mark_unreadable(symbol, tf, day, hash, "decode_error");
    return R::success(none);
  }
  // The payload carries its own copy of the version, so a row that claims the current rules cannot
  // pass off a file written under others.
  if (payload->rules_version > 0 && payload->rules_version != current_rules) {
    mark_unreadable(symbol, tf, day, hash, "payload_rules_mismatch");
    return R::success(none);
  }
  // The body's row order is not relied on; sorting here lets callers and the cache count on
  // ascending, unique times.
  auto bars = std::make_shared<const std::vector<Bar>>(sorted_unique(std::move(payload->bars)));
  // Stored under the hash of the row, so a later write of the day, with another hash, makes this
  // entry miss.
  put_cached(std::move(key), hash, bars, data.size());
  return R::success(std::move(bars));
}

// Newest day first, at most limit of them, from the rows alone; whether the files can be read
// shows only when they are loaded. The lock ends with this call, so callers may load the days in
// their loops.
std::vector<qint64> HistoryFileStore::complete_days(const std::string& symbol, const std::string& tf,
                                                    qint64 before_day, int limit) {
  std::lock_guard<std::mutex> guard(db_lock_);
  // Thrown rather than returned; the callers run inside capture, which turns it into a failed
  // result.
  if (closed_) throw std::runtime_error("the history file store is closed");
  // A before_day of 0 or less means no upper bound and takes the statement with one parameter
  // fewer, hence the running index below.
  sqlite::Statement& st = before_day > 0 ? complete_before_ : complete_all_;
  st.reset();
  int i = 1;
  st.bind_text(i++, symbol);
  st.bind_text(i++, tf);
  if (before_day > 0) st.bind_int64(i++, before_day);
  st.bind_int64(i++, limit);
  std::vector<qint64> days;
  while (st.step()) days.push_back(st.column_int64(0));
  st.reset();
  return days;
}

Result<qint64> HistoryFileStore::latest_complete_day_before(std::string_view symbol_in,
                                                            std::string_view timeframe,
                                                            qint64 before_day_start) {
  using R = Result<qint64>;
  const std::string symbol = bar_rows::normalize_key(symbol_in);
  const std::string tf = history_file_store_cpp::normalize_tf(timeframe);
  if (symbol.empty() || before_day_start <= 0) return R::success(0);
  return capture(__func__, [&]() -> R {
    // A complete row may still have a bad file, so each candidate is loaded. One that turns out
    // unreadable is marked on the way and the next older is tried, up to 128 days.
    for (qint64 day : complete_days(symbol, tf, server_day_start(before_day_start), 128)) {
      auto bars = load_day_shared(symbol, tf, day);
      if (!bars.ok) return R::failure(bars.error);
      if (!bars.data->empty()) return R::success(day);
    }
    return R::success(0);
  });
}

Result<std::vector<Bar>> HistoryFileStore::get_recent_bars_with_current(std::string_view symbol_in,
                                                                        std::string_view timeframe,
                                                                        qint64 limit) {
  using R = Result<std::vector<Bar>>;
  const std::string symbol = bar_rows::normalize_key(symbol_in);
  const std::string tf = history_file_store_cpp::normalize_tf(timeframe);
  limit = std::max<qint64>(1, limit);
  if (symbol.empty()) return R::success({});
  return capture(__func__, [&]() -> R {
    std::vector<Bar> all;
    // Reads complete stored days from the newest back, 256 at most, and stops as soon as enough
    // bars are together. Days without bars just add nothing.
    for (qint64 day : complete_days(symbol, tf, 0, 256)) {
      auto bars = load_day_shared(symbol, tf, day);
      if (!bars.ok) return R::failure(bars.error);
      all.insert(all.end(), bars.data->begin(), bars.data->end());
      if (static_cast<qint64>(all.size()) >= limit) break;
    }
    // The days were appended newest first, so sorting is needed before the surplus is cut from the
    // old end.
    all = sorted_unique(std::move(all));
    if (static_cast<qint64>(all.size()) > limit) all.erase(all.begin(), all.end() - limit);
    return R::success(std::move(all));
  });
}

Result<BarPage> HistoryFileStore::get_bars_before_page(std::string_view symbol_in, std::string_view timeframe,
                                                       qint64 before_t, qint64 limit) {
  Result<DayPage> read = read_day_page(symbol_in, timeframe, before_t, limit);
  if (!read.ok) return Failure{read.error};
  return Result<BarPage>::success(std::move(read.data.page));
}

Result<HistoryFileStore::DayPage> HistoryFileStore::read_day_page(std::string_view symbol_in,
                                                                  std::string_view timeframe, qint64 before_t,
                                                                  qint64 limit) {
  using R = Result<DayPage>;
  limit = std::max<qint64>(1, limit);
  // The day that holds the last second before before_t; with before_t at midnight it is the whole
  // previous day.
  const qint64 target = target_day_before(before_t);
  if (target <= 0) return R::success({});
  const std::string symbol = bar_rows::normalize_key(symbol_in);
  const std::string tf = history_file_store_cpp::normalize_tf(timeframe);
  // Newest day first, as the days are visited.
  std::vector<SharedBars> days;
  qint64 oldest = target;
  const int visits = lazy_page_days(tf);
  // Counts calendar days, with or without a file. For M1 and before_t 259200 the days are 172800
  // and 86400; the third would be 0 and ends the loop, leaving oldest at 86400.
  for (int i = 0; i < visits; ++i) {
    const qint64 day = target - static_cast<qint64>(i) * DAY_SECONDS;
    if (day <= 0) break;
    oldest = day;
    auto bars = load_day_shared(symbol, tf, day);
    if (!bars.ok) return R::failure(bars.error);
    days.push_back(std::move(bars.data));
  }
  // Index 0 is the target day and the only one cut at before_t; older days are taken whole.
  const auto wanted = [&](std::size_t i, const Bar& bar) { return i != 0 || order_time(bar) < before_t; };
  // Days whose bars follow one another oldest first need no sort; days that
  // overlap are sorted with the newest first, so the older day's bar wins a tie as before.
  std::size_t count = 0;
  bool ordered = true;
  qint64 previous = 0;
  // Walks from the oldest day to the newest with the index counting down; the test comes before
  // the decrement, so an unsigned index ends cleanly at 0.
  for (std::size_t i = days.size(); i-- > 0;) {
    for (const Bar& bar : *days[i]) {
      if (!wanted(i, bar)) continue;
      ordered = ordered && order_time(bar) > previous;
      previous = order_time(bar);
      ++count;
    }
  }
  std::vector<Bar> collected;
  collected.reserve(count);
  if (ordered) {
    for (std::size_t i = days.size(); i-- > 0;)
      for (const Bar& bar : *days[i])
        if (wanted(i, bar)) collected.push_back(bar);
  } else {
    // Newest day first on purpose: sorted_unique keeps the last of equal times, which is then the
    // bar of the older day.
    for (std::size_t i = 0; i < days.size(); ++i)
      for (const Bar& bar : *days[i])
        if (wanted(i, bar)) collected.push_back(bar);
  }
  DayPage read;
  BarPage& page = read.page;
  page.bars = sorted_unique(std::move(collected));
  read.last_day = target;
  read.first_day = oldest;
  bool clipped = false;
  if (static_cast<qint64>(page.bars.size()) > limit) {
    // Drops from the front, so the bars nearest to before_t stay.
    page.bars.erase(page.bars.begin(), page.bars.end() - limit);
    clipped = true;
  }
  if (clipped) {
    // The bars just cut off prove that more exist, so no search is needed and first_day stays at
    // the oldest day visited.
    page.has_more = true;
  } else {
    // Starts below the oldest day visited, so a gap longer than a page does not end the paging
    // early.
    auto older = latest_complete_day_before(symbol, tf, oldest);
    if (!older.ok) return R::failure(older.error);
    page.has_more = older.data > 0;
    // Whether more come rests on the older days down to the one found, or on all of them.
    read.first_day = older.data > 0 ? older.data : 0;
  }
  return R::success(std::move(read));
}

// ---- day cache

HistoryFileStore::SharedBars HistoryFileStore::cached(const DayKey& key, const std::string& hash) {
  std::lock_guard<std::recursive_mutex> guard(cache_lock_);
  auto it = index_.find(key);
  // An entry with another hash belongs to a different version of the day. It is left in place and
  // goes when put_cached stores the new one or the budget pushes it out.
  if (it == index_.end() || it->second->hash != hash) return nullptr;
  // Moves the entry to the recently used end. Splicing keeps list iterators valid, so index_ needs
  // no update.
  lru_.splice(lru_.end(), lru_, it->second);
  return it->second->bars;
}

void HistoryFileStore::put_cached(DayKey key, std::string hash, SharedBars bars, qint64 file_size) {
  std::lock_guard<std::recursive_mutex> guard(cache_lock_);
  // An earlier version of the same day goes first, with its weight; otherwise the list would keep
  // an entry that index_ no longer points to.
  if (auto it = index_.find(key); it != index_.end()) {
    cache_weight_ -= it->second->weight;
    lru_.erase(it->second);
    index_.erase(it);
  }
  // An estimate of memory, not a measurement: a 20000 byte file with 288 bars weighs 100000, the
  // larger of 5 * 20000 and 192 * 288 = 55296.
  const qint64 weight = std::max<qint64>(5 * file_size, 192 * static_cast<qint64>(bars->size()));
  lru_.push_back(CacheEntry{key, std::move(hash), std::move(bars), weight});
  // The key was copied into the entry above and is moved only here; eviction needs the entry's
  // copy to find the index record.
  index_[std::move(key)] = std::prev(lru_.end());
  cache_weight_ += weight;
  // Drops the least recently used first. An entry heavier than the whole budget pushes out the
  // others and then itself; the caller still holds its own pointer to the bars.
  while (cache_weight_ > options_.day_cache_budget && !lru_.empty()) {
    cache_weight_ -= lru_.front().weight;
    index_.erase(lru_.front().key);
    lru_.pop_front();
  }
}

std::size_t HistoryFileStore::cached_day_count() const {
  std::lock_guard<std::recursive_mutex> guard(cache_lock_);
  return lru_.size();
}

qint64 HistoryFileStore::cached_weight() const {
  std::lock_guard<std::recursive_mutex> guard(cache_lock_);
  return cache_weight_;
}

// ---- counts and clearing

HistoryCacheCounts HistoryFileStore::count_history_cache_records() {
  HistoryCacheCounts counts;
  // A failed query does not fail the call: its three numbers are set to 0 and the files on disk
  // are still counted.
  const bool counted = capture(__func__, [&] {
    std::lock_guard<std::mutex> guard(db_lock_);
    auto st = db_.prepare(
        "SELECT COUNT(*), COALESCE(SUM(CASE WHEN status = 'complete' THEN 1 ELSE 0 END), 0), "
        "COALESCE(SUM(file_size), 0) FROM history_day_status");
    if (st.step()) {
      counts.history_days = st.column_int64(0);
      counts.history_complete_days = st.column_int64(1);
      counts.history_indexed_bytes = st.column_int64(2);
    }
  });
  if (!counted) counts.history_days = counts.history_complete_days = counts.history_indexed_bytes = 0;
  // Counts what is on disk, apart from what the rows say. history_bytes and history_cache_files
  // take in other files too, such as waiting ones, while history_files counts only the .vtld ones.
  QDirIterator it(root_, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    if (!info.exists()) continue;
    ++counts.history_cache_files;
    counts.history_bytes += info.size();
    if (info.suffix().compare(QLatin1String("vtld"), Qt::CaseInsensitive) == 0) ++counts.history_files;
  }
  counts.total = counts.history_files;
  return counts;
}

Result<HistoryCacheCounts> HistoryFileStore::clear_history_cache() {
  using R = Result<HistoryCacheCounts>;
  // Checked first, so a refused clear changes nothing.
  const QString resolved = QFileInfo(root_).canonicalFilePath();
  // The path has its links resolved, so a root folder that links to the top of the file system is
  // refused as well. An empty path means the folder does not exist, and then only rows and cache
  // are cleared.
  if (!resolved.isEmpty() && QDir(resolved).isRoot())
    return R::failure("refusing to clear unsafe cache root: " + resolved.toStdString());

  // Taken before anything is deleted, since the caller gets back what was there and not what is
  // left.
  const HistoryCacheCounts before = count_history_cache_records();
  // Rows go before files: if a removal fails later, files without rows remain, which loads never
  // look at, rather than complete rows whose files are gone.
  const Result<bool> cleared = capture(__func__, [&] {
    std::lock_guard<std::mutex> guard(db_lock_);
    sqlite::Transaction tx(db_, sqlite::TransactionMode::immediate);
    db_.execute("DELETE FROM history_day_status");
    db_.execute("DELETE FROM history_job_log");
    tx.commit();
    // The deleted days are not listed one by one, so the change is recorded without a range.
    history_day_changes().record_unknown();
    return true;
  });
  if (!cleared.ok) return Failure{cleared.error};
  {
    std::lock_guard<std::recursive_mutex> guard(cache_lock_);
    lru_.clear();
    index_.clear();
    cache_weight_ = 0;
  }
  if (!resolved.isEmpty()) {
    // Only the entries inside are removed; the root folder itself stays for later writes.
    const QFileInfoList entries =
        QDir(resolved).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
      // exists() follows a link, so a broken one would look absent; the second test keeps it in
      // the list to be removed.
      if (!entry.exists() && !entry.isSymLink()) continue;
      // A link is removed itself, never what it points to.
      const bool removed = (entry.isDir() && !entry.isSymLink())
                               ? QDir(entry.absoluteFilePath()).removeRecursively()
                               : QFile::remove(entry.absoluteFilePath());
      // Looked at afresh after the attempt: a removal that failed because the entry had already
      // gone is not an error.
      const QFileInfo after(entry.absoluteFilePath());
      if (!removed && (after.exists() || after.isSymLink()))
        return R::failure("cannot remove " + entry.absoluteFilePath().toStdString());
    }
  }
  return R::success(before);
}

}  // namespace vantrel
