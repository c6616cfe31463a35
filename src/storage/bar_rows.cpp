/*
 * Reads stored candle rows back into Bar values and applies the rules shared by the code that
 * opens, reads and keys the bar tables. A key goes through normalize_key, the SQL runs on a
 * connection such as open_connection makes, and read_bar picks up the columns by offset. For
 * unconfirmed bars, mature_cutoff gives the limit, unconfirmed_rows collects rows up to it, and
 * unconfirmed_window folds them into one range. Nothing is kept between calls.
 */
#include "storage/bar_rows.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <set>
#include <stdexcept>

#include <sqlite3.h>

#include "core/value_rules.h"
#include "storage/sqlite.h"

namespace vantrel::bar_rows {
namespace bar_rows_cpp {

// Lets normalize_key skip to_upper: "EURUSD" passes, while a lower-case letter or a byte from 0x80
// up, part of a non-ASCII character, takes the full conversion.
bool plain_upper(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80 || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

// Straight from the column, without a string in between.
BarText text_column(const sqlite::Statement& st, int col) {
  // The text must be asked for before its length: sqlite3_column_bytes then counts the UTF-8 form
  // just fetched. A NULL column gives a null pointer and reads as empty text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), col));
  if (!p) return {};
  return BarText(std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), col))));
}

}  // namespace bar_rows_cpp

Bar read_bar(const sqlite::Statement& st, int first, bool open_time_from_t) {
  // Offsets follow CANDLE_COLUMNS, so a column added or moved there must be moved here too.
  Bar bar;
  bar.time = st.column_int64(first);
  bar.broker_open_ts = st.column_int64(first + 1);
  bar.open_time_utc = st.column_int64(first + 2);
  if (open_time_from_t && bar.open_time_utc == 0) bar.open_time_utc = bar.time;
  bar.close_time_utc = st.column_int64(first + 3);
  bar.broker_open_time = bar_rows_cpp::text_column(st, first + 4);
  bar.open = st.column_double(first + 5);
  bar.high = st.column_double(first + 6);
  bar.low = st.column_double(first + 7);
  bar.close = st.column_double(first + 8);
  bar.volume = st.column_double(first + 9);
  bar.confirmed = st.column_int64(first + 10) != 0;
  bar.source = bar_rows_cpp::text_column(st, first + 11);
  return bar;
}

void merge_forming_bar(std::vector<Bar>& bars, Bar forming) {
  // With stored times 60 and 120, a forming bar at 180 is appended, one at 120 replaces the last,
  // and one at 60 is dropped.
  if (bars.empty() || forming.time > bars.back().time) {
    bars.push_back(std::move(forming));
  } else if (forming.time == bars.back().time) {
    bars.back() = std::move(forming);
  }
}

std::vector<std::pair<qint64, qint64>> unconfirmed_rows(sqlite::Database& db, std::string_view symbol,
                                                        std::string_view timeframe, qint64 cutoff,
                                                        bool with_forming) {
  std::vector<std::pair<qint64, qint64>> rows;
  const char* history =
      "SELECT t, broker_open_ts FROM candles WHERE symbol = ? AND tf = ? AND confirmed = 0 AND t <= ? ORDER "
      "BY t ASC";
  const char* forming =
      "SELECT t, broker_open_ts FROM bar_current WHERE symbol = ? AND tf = ? AND confirmed = 0 AND t <= ?";
  for (const char* sql : {history, forming}) {
    // Compares pointers, not text; the forming query comes last, so leaving the loop skips nothing
    // else.
    if (sql == forming && !with_forming) break;
    auto st = db.prepare(sql);
    st.bind_text(1, symbol);
    st.bind_text(2, timeframe);
    st.bind_int64(3, cutoff);
    while (st.step()) rows.emplace_back(st.column_int64(0), st.column_int64(1));
  }
  return rows;
}

std::optional<UnconfirmedWindow> unconfirmed_window(const std::vector<std::pair<qint64, qint64>>& rows) {
  UnconfirmedWindow w;
  std::set<qint64> times;
  for (const auto& [t, broker] : rows) {
    if (t <= 0) continue;
    // One open time may come from both tables, so the set counts it once and a later duplicate can
    // supply a missing broker time. Rows (100, 0), (100, 7), (160, 0) give first_t 100 with broker
    // time 7, last_t 160 and count 2.
    if (times.empty() || t < w.first_t) {
      w.first_t = t;
      w.first_broker_open_ts = broker > 0 ? broker : 0;
    } else if (t == w.first_t && w.first_broker_open_ts <= 0 && broker > 0) {
      w.first_broker_open_ts = broker;
    }
    if (times.empty() || t > w.last_t) w.last_t = t;
    times.insert(t);
  }
  if (times.empty()) return std::nullopt;
  w.count = static_cast<int>(times.size());
  return w;
}

qint64 mature_cutoff(qint64 now_s, qint64 timeframe_seconds, qint64 periods) {
  // Only 0 takes the default; a negative value becomes 1. At now 1000 with 60 s and 2 periods the
  // cutoff is 880.
  const qint64 step = std::max<qint64>(1, timeframe_seconds == 0 ? 60 : timeframe_seconds);
  const qint64 count = std::max<qint64>(1, periods == 0 ? 2 : periods);
  return now_s - step * count;
}

sqlite::Database open_connection(const QString& path, int busy_timeout_ms, bool foreign_keys) {
  const QString folder = QFileInfo(path).absolutePath();
  // SQLite creates a missing database file but not its folder.
  if (!QDir().mkpath(folder)) throw std::runtime_error("Cannot create the folder " + folder.toStdString());
  sqlite::Database db(path, sqlite::Database::default_flags(), busy_timeout_ms);
  db.pragma("journal_mode=WAL");
  db.pragma("busy_timeout=" + std::to_string(busy_timeout_ms));
  db.pragma("synchronous=NORMAL");
  db.pragma("temp_store=MEMORY");
  if (foreign_keys) db.pragma("foreign_keys=ON");
  return db;
}

std::string normalize_key(std::string_view text) {
  std::string t = trimmed(text);
  if (bar_rows_cpp::plain_upper(t)) return t;
  return to_upper(t);
}

}  // namespace vantrel::bar_rows
