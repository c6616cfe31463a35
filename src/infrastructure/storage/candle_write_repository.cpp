#include "infrastructure/storage/candle_write_repository.h"

#include <sqlite3.h>

#include <algorithm>

#include "core/failure_count.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "storage/bar_rows.h"
#include "storage/candle_row_changes.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace candle_write_repository_cpp {

constexpr const char* kDefaultSource = "du_rir";

constexpr const char* kInsertHead =
    "INSERT INTO candles (symbol, tf, t, broker_open_ts, open_time_utc, close_time_utc, "
    "broker_open_time, o, h, l, c, v, confirmed, source) VALUES ";
constexpr const char* kRowValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr int kRowParameters = 14;
constexpr const char* kOnConflict =
    " ON CONFLICT(symbol, tf, t) DO UPDATE SET "
    "broker_open_ts = excluded.broker_open_ts, open_time_utc = excluded.open_time_utc, "
    "close_time_utc = excluded.close_time_utc, broker_open_time = excluded.broker_open_time, "
    "o = excluded.o, h = excluded.h, l = excluded.l, c = excluded.c, v = excluded.v, "
    "confirmed = excluded.confirmed, source = excluded.source";
// A statement's start and end cost about what one row's write does, so the
// rows go a few dozen to a statement; each row is still inserted or updated
// in its turn, as one statement a row would.
constexpr std::size_t kRowsPerStatement = 32;

std::string upsert_sql(std::size_t rows) {
  std::string sql = kInsertHead;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += kRowValues;
  }
  return sql + kOnConflict;
}

// Holds the connection's own (recursive) lock over a run of calls, so each
// bind, step and column call inside takes it again without an atomic.
class HeldConnection {
 public:
  explicit HeldConnection(sqlite::Database& db) : mutex_(sqlite3_db_mutex(db.handle())) {
    sqlite3_mutex_enter(mutex_);
  }
  ~HeldConnection() { sqlite3_mutex_leave(mutex_); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

// A row's values at parameters base + 3 to base + 14; in place, its texts
// must outlive the statement's use of them.
void bind_values_at(sqlite::Statement& st, int base, const CandleRow& row, bool in_place = false) {
  st.bind_int64(base + 3, row.t);
  st.bind_int64(base + 4, row.broker_open_ts);
  st.bind_int64(base + 5, row.open_time_utc);
  st.bind_int64(base + 6, row.close_time_utc);
  if (in_place)
    st.bind_text_in_place(base + 7, row.broker_open_time);
  else
    st.bind_text(base + 7, row.broker_open_time);
  st.bind_double(base + 8, row.o);
  st.bind_double(base + 9, row.h);
  st.bind_double(base + 10, row.l);
  st.bind_double(base + 11, row.c);
  st.bind_double(base + 12, row.v);
  st.bind_int64(base + 13, row.confirmed);
  if (in_place)
    st.bind_text_in_place(base + 14, row.source);
  else
    st.bind_text(base + 14, row.source);
}

// Upserts the rows in their order, in the caller's transaction, and notes them for the journal.
void write_rows(sqlite::Database& db, std::string_view symbol, std::string_view timeframe,
                const std::vector<const CandleRow*>& rows) {
  if (rows.empty()) return;
  std::size_t done = 0;
  for (std::size_t batch : {kRowsPerStatement, std::size_t(1)}) {
    const HeldConnection held(db);
    if (rows.size() - done < batch) continue;
    sqlite::Statement st = db.prepare(upsert_sql(batch));
    // Bindings outlive reset, so the pair is bound once.
    for (std::size_t k = 0; k < batch; ++k) {
      st.bind_text(int(k) * kRowParameters + 1, symbol);
      st.bind_text(int(k) * kRowParameters + 2, timeframe);
    }
    for (; rows.size() - done >= batch; done += batch) {
      // The rows outlive the statement, so their texts need no copy.
      for (std::size_t k = 0; k < batch; ++k)
        bind_values_at(st, int(k) * kRowParameters, *rows[done + k], true);
      st.step();
      st.reset();
    }
  }
  const auto [first, last] = std::minmax_element(
      rows.begin(), rows.end(), [](const CandleRow* a, const CandleRow* b) { return a->t < b->t; });
  candle_rows::note(db, symbol, timeframe, (*first)->t, (*last)->t, static_cast<qint64>(rows.size()));
}

// Whether the stored row (the columns of bar_rows::CANDLE_COLUMNS, column k
// at value(k)) holds exactly the values a write of the row would put there.
template <class ValueAt>
bool stored_as(ValueAt value, const CandleRow& row) {
  const auto integer = [&](int col, qint64 v) {
    sqlite3_value* x = value(col);
    return sqlite3_value_type(x) == SQLITE_INTEGER && sqlite3_value_int64(x) == v;
  };
  const auto real = [&](int col, double v) {
    sqlite3_value* x = value(col);
    return sqlite3_value_type(x) == SQLITE_FLOAT && sqlite3_value_double(x) == v;
  };
  const auto text = [&](int col, std::string_view v) {
    sqlite3_value* x = value(col);
    if (sqlite3_value_type(x) != SQLITE_TEXT) return false;
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(x));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(x));
    return std::string_view(p ? p : "", p ? n : 0) == v;
  };
  return integer(1, row.broker_open_ts) && integer(2, row.open_time_utc) && integer(3, row.close_time_utc) &&
         text(4, row.broker_open_time) && real(5, row.o) && real(6, row.h) && real(7, row.l) &&
         real(8, row.c) && real(9, row.v) && integer(10, row.confirmed) && text(11, row.source);
}

// The rows of a changed-rows write, by time, and which of them the table
// already holds as they are.
struct HeldRows {
  const std::vector<const CandleRow*>* order = nullptr;
  std::vector<char>* unchanged = nullptr;
  std::size_t next = 0;  // where the row after the last one found would be
};

constexpr const char* kHeldRowsPointer = "vantrel.candle_held_rows";
constexpr const char* kStoredAs = "vantrel_candle_stored_as";

// The SQL function: (the rows, then the stored row's columns) marks the row
// of its time when the stored one holds its values. Rows come in the scan's
// order, either way, so the places beside the last one found are tried
// first. Answers 0, so no stored row leaves the scan: the compare makes no
// result rows, and no value crosses the API's locked column calls.
void stored_as_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* held = static_cast<HeldRows*>(sqlite3_value_pointer(argv[0], kHeldRowsPointer));
  sqlite3_result_int(context, 0);
  if (!held || argc != 13 || sqlite3_value_type(argv[1]) != SQLITE_INTEGER) return;
  const std::vector<const CandleRow*>& order = *held->order;
  const qint64 t = sqlite3_value_int64(argv[1]);
  const auto at = [&](std::size_t k) { return k < order.size() && order[k]->t == t; };
  // The scan runs either way through the times.
  std::size_t i = held->next;
  if (!at(i)) i = held->next - 2;
  if (!at(i)) {
    const auto it = std::lower_bound(order.begin(), order.end(), t,
                                     [](const CandleRow* row, qint64 time) { return row->t < time; });
    if (it == order.end() || (*it)->t != t) return;
    i = static_cast<std::size_t>(it - order.begin());
  }
  held->next = i + 1;
  (*held->unchanged)[i] = stored_as([&](int col) { return argv[col + 1]; }, *order[i]) ? 1 : 0;
}

constexpr const char* kSpanRowsPointer = "vantrel.candle_span_rows";
constexpr const char* kCopyRow = "vantrel_candle_copy_row";

// The SQL function: (the span's rows, then a stored row's columns) keeps the
// row when every value has the type a write gives it, as stored_as asks.
// Answers 0, as the compare does.
void copy_row_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* rows = static_cast<std::vector<CandleRow>*>(sqlite3_value_pointer(argv[0], kSpanRowsPointer));
  sqlite3_result_int(context, 0);
  if (!rows || argc != 13) return;
  sqlite3_value** col = argv + 1;
  const auto typed = [&](int k, int type) { return sqlite3_value_type(col[k]) == type; };
  for (int k : {0, 1, 2, 3, 10})
    if (!typed(k, SQLITE_INTEGER)) return;
  for (int k : {5, 6, 7, 8, 9})
    if (!typed(k, SQLITE_FLOAT)) return;
  if (!typed(4, SQLITE_TEXT) || !typed(11, SQLITE_TEXT)) return;
  // A flag no write gives differs from every row a write would make.
  const qint64 confirmed = sqlite3_value_int64(col[10]);
  if (confirmed != 0 && confirmed != 1) return;
  const auto text = [&](int k) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(col[k]));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(col[k]));
    return BarText(std::string_view(p ? p : "", p ? n : 0));
  };
  CandleRow& row = rows->emplace_back();
  row.t = sqlite3_value_int64(col[0]);
  row.broker_open_ts = sqlite3_value_int64(col[1]);
  row.open_time_utc = sqlite3_value_int64(col[2]);
  row.close_time_utc = sqlite3_value_int64(col[3]);
  row.broker_open_time = text(4);
  row.o = sqlite3_value_double(col[5]);
  row.h = sqlite3_value_double(col[6]);
  row.l = sqlite3_value_double(col[7]);
  row.c = sqlite3_value_double(col[8]);
  row.v = sqlite3_value_double(col[9]);
  row.confirmed = int(confirmed);
  row.source = text(11);
}

// A statement over the pair's rows in [?3, ?4] calling the function with
// ?5 and the row's columns; the function is made on the connection the
// first time it is missing.
sqlite::Statement prepare_with_function(sqlite::Database& db, const char* name,
                                        void (*function)(sqlite3_context*, int, sqlite3_value**)) {
  const std::string sql =
      std::string("SELECT count(*) FROM candles WHERE symbol = ? AND tf = ? AND t >= ? AND t <= ? AND ") + name +
      "(?5, " + bar_rows::CANDLE_COLUMNS + ")";
  try {
    return db.prepare(sql);
  } catch (const sqlite::Error& e) {
    if (std::string_view(e.what()).find("no such function") == std::string_view::npos) throw;
  }
  // Direct calls only: a view or trigger of the file cannot call it.
  const int rc = sqlite3_create_function_v2(db.handle(), name, 13, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                            function, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK)
    throw sqlite::Error(rc, sqlite3_extended_errcode(db.handle()), sqlite3_errmsg(db.handle()));
  return db.prepare(sql);
}

qint64 data_version(sqlite::Database& db) {
  sqlite::Statement st = db.prepare("PRAGMA data_version");
  return st.step() ? st.column_int64(0) : -1;
}

// Whether the span holds the stored rows of [first_t, last_t] as the
// connection's open write transaction sees them. That transaction holds the
// file's write lock, so no commit can come between this check and the
// compare; the span's reader sees every commit made since its read (by this
// connection too) as a new data_version.
bool span_stands_for_store(const StoredCandleSpan* span, std::string_view symbol, std::string_view timeframe,
                           qint64 first_t, qint64 last_t) {
  if (!span || !span->reader || span->symbol != symbol || span->timeframe != timeframe) return false;
  if (first_t < span->first_t || last_t > span->last_t) return false;
  try {
    return data_version(*span->reader) == span->data_version;
  } catch (const sqlite::Error& error) {
    // The rows are then compared with a fresh read: slower, never wrong.
    result_detail::log_captured("candle writes: stored span check " + std::string(symbol) + " " +
                                    std::string(timeframe),
                                error.what());
    return false;
  }
}

// Marks the rows (by time, one a time) the span holds as they are.
void mark_unchanged_from_span(const StoredCandleSpan& span, const std::vector<const CandleRow*>& order,
                              std::vector<char>& unchanged) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const CandleRow& row = *order[i];
    while (j < span.rows.size() && span.rows[j].t < row.t) ++j;
    if (j < span.rows.size() && span.rows[j] == row) unchanged[i] = 1;
  }
}

// As bar_rows::trimmed, without a copy when there is nothing to trim.
BarText trimmed_text(const BarText& text) {
  const std::string_view v = text.view();
  const auto plain = [](char c) { return c > ' ' && c < 0x7f; };
  if (v.empty() || (plain(v.front()) && plain(v.back()))) return text;
  return BarText(bar_rows::trimmed(v));
}

bool is_empty_value(const Json& v) {
  return v.is_null() || (v.is_string() && trim(v.get_ref<const std::string&>()).empty());
}

}  // namespace candle_write_repository_cpp

CandleWriteIdentity normalize_candle_write_identity(std::string_view symbol, std::string_view timeframe) {
  return {bar_rows::normalize_key(symbol), bar_rows::normalize_key(timeframe)};
}

std::optional<qint64> first_utc_offset_seconds(const std::vector<Bar>& bars) {
  for (const Bar& bar : bars) {
    if (bar.utc_offset_sec) return bar.utc_offset_sec;
  }
  return std::nullopt;
}

std::optional<qint64> first_utc_offset_seconds(const Json& records) {
  if (!records.is_array()) return std::nullopt;
  for (const Json& record : records) {
    if (auto offset = offset_seconds_from_payload(record)) return offset;
  }
  return std::nullopt;
}

CandleRow candle_row_from_bar(const Bar& bar, std::optional<qint64> bar_length, const char* default_source) {
  CandleRow row;
  row.t = bar.time;
  row.open_time_utc = epoch_seconds_from_number(bar.open_time_utc);
  if (row.open_time_utc <= 0) row.open_time_utc = bar.time;
  row.close_time_utc = epoch_seconds_from_number(bar.close_time_utc);
  if (row.close_time_utc <= 0) row.close_time_utc = bar_length ? row.open_time_utc + *bar_length : 0;
  row.broker_open_ts = epoch_seconds_from_number(bar.broker_open_ts);
  row.broker_open_time = candle_write_repository_cpp::trimmed_text(bar.broker_open_time);
  row.o = bar.open;
  row.h = bar.high;
  row.l = bar.low;
  row.c = bar.close;
  row.v = bar.volume.value_or(0.0);
  row.confirmed = bar.confirmed ? 1 : 0;
  row.source = candle_write_repository_cpp::trimmed_text(bar.source);
  if (row.source.empty()) row.source = default_source;
  return row;
}

CandleWritePlan build_candle_write_plan(std::string_view symbol, std::string_view timeframe,
                                        const std::vector<Bar>& bars, qint64 cutoff_t,
                                        qint64 timeframe_seconds) {
  CandleWritePlan plan;
  auto identity = normalize_candle_write_identity(symbol, timeframe);
  if (identity.symbol.empty() || identity.timeframe.empty()) return plan;
  plan.symbol = std::move(identity.symbol);
  plan.timeframe = std::move(identity.timeframe);
  plan.utc_offset_sec = first_utc_offset_seconds(bars);

  const qint64 length = std::max<qint64>(1, timeframe_seconds);
  plan.rows.reserve(bars.size());
  for (const Bar& bar : bars) {
    if (bar.time <= 0) continue;
    if (cutoff_t > 0 && bar.time > cutoff_t) {
      plan.dropped_future_times.push_back(bar.time);
      continue;
    }
    CandleRow row = candle_row_from_bar(bar, length, candle_write_repository_cpp::kDefaultSource);
    plan.rows.push_back(std::move(row));
  }
  return plan;
}

CurrentCandleWritePlan build_current_candle_write_plan(std::string_view symbol, std::string_view timeframe,
                                                       const CurrentBar& bar, qint64 cutoff_t) {
  CurrentCandleWritePlan plan;
  auto identity = normalize_candle_write_identity(symbol, timeframe);
  if (identity.symbol.empty() || identity.timeframe.empty()) return plan;
  plan.symbol = std::move(identity.symbol);
  plan.timeframe = std::move(identity.timeframe);
  plan.utc_offset_sec = bar.utc_offset_sec;
  if (bar.time <= 0 || (cutoff_t > 0 && bar.time > cutoff_t)) {
    plan.dropped_time = bar.time;
    return plan;
  }
  plan.row = CurrentCandleRow{bar.time, bar.open, bar.high, bar.low, bar.close, bar.volume, bar.bid, bar.ask};
  return plan;
}

Result<std::vector<Bar>> candle_bars_from_records(const Json& records) {
  using R = Result<std::vector<Bar>>;
  std::vector<Bar> bars;
  if (!records.is_array()) return R::success(std::move(bars));
  bars.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Json& record = records[i];
    if (!record.is_object()) continue;
    auto time_it = record.find("time");
    if (time_it == record.end()) continue;
    const auto time = whole_number(*time_it);
    if (!time) continue;

    auto bar = bar_from_json(record);
    bar->time = *time;
    for (const char* key : {"open", "high", "low", "close"}) {
      auto it = record.find(key);
      if (it == record.end() || !to_finite(*it))
        return R::failure("bar " + std::to_string(i) + " has no number for \"" + key + "\"");
    }
    if (auto it = record.find("volume"); it != record.end()) {
      if (!to_finite(*it)) return R::failure("bar " + std::to_string(i) + " has no number for \"volume\"");
    }
    bars.push_back(std::move(*bar));
  }
  return R::success(std::move(bars));
}

Result<std::optional<CurrentBar>> current_bar_from_record(const Json& record) {
  using R = Result<std::optional<CurrentBar>>;
  if (!record.is_object()) return R::success(std::nullopt);
  CurrentBar bar;
  if (auto it = record.find("time"); it != record.end()) bar.time = whole_number(*it).value_or(0);
  const std::pair<const char*, double*> prices[] = {
      {"open", &bar.open},     {"high", &bar.high}, {"low", &bar.low}, {"close", &bar.close},
      {"volume", &bar.volume}, {"bid", &bar.bid},   {"ask", &bar.ask}};
  for (const auto& [key, out] : prices) {
    auto it = record.find(key);
    if (it == record.end() || candle_write_repository_cpp::is_empty_value(*it)) continue;
    const auto value = to_finite(*it);
    if (!value) return R::failure(std::string("the forming bar has no number for \"") + key + "\"");
    *out = *value;
  }
  bar.utc_offset_sec = offset_seconds_from_payload(record);
  return R::success(bar);
}

void bind_candle_values(sqlite::Statement& st, const CandleRow& row) {
  candle_write_repository_cpp::bind_values_at(st, 0, row);
}

int CandleWriteRepository::upsert_history_rows(std::string_view symbol, std::string_view timeframe,
                                               const std::vector<CandleRow>& rows) {
  if (rows.empty()) return 0;
  std::vector<const CandleRow*> order;
  order.reserve(rows.size());
  for (const CandleRow& row : rows) order.push_back(&row);
  sqlite::Transaction tx(db_, sqlite::TransactionMode::immediate);
  candle_write_repository_cpp::write_rows(db_, symbol, timeframe, order);
  tx.commit();
  return static_cast<int>(rows.size());
}

void read_stored_candle_span(StoredCandleSpan& span) {
  namespace w = candle_write_repository_cpp;
  span.rows.clear();
  sqlite::Database& db = *span.reader;
  sqlite::Transaction tx(db);
  {
    sqlite::Statement st = w::prepare_with_function(db, w::kCopyRow, w::copy_row_function);
    st.bind_text(1, span.symbol);
    st.bind_text(2, span.timeframe);
    st.bind_int64(3, span.first_t);
    st.bind_int64(4, span.last_t);
    sqlite3_bind_pointer(st.handle(), 5, &span.rows, w::kSpanRowsPointer, nullptr);
    (void)st.step();
  }
  // In the same read, so it names the state the rows came from.
  span.data_version = w::data_version(db);
  tx.commit();
  std::sort(span.rows.begin(), span.rows.end(), [](const CandleRow& a, const CandleRow& b) { return a.t < b.t; });
}

int CandleWriteRepository::upsert_changed_history_rows(std::string_view symbol, std::string_view timeframe,
                                                       const std::vector<CandleRow>& rows,
                                                       const StoredCandleSpan* stored) {
  if (rows.empty()) return 0;
  // By time, the last of equal times only: the one a plain upsert leaves.
  std::vector<const CandleRow*> order;
  order.reserve(rows.size());
  for (const CandleRow& row : rows) order.push_back(&row);
  const auto by_time = [](const CandleRow* a, const CandleRow* b) { return a->t < b->t; };
  if (!std::is_sorted(order.begin(), order.end(), by_time))
    std::stable_sort(order.begin(), order.end(), by_time);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (kept > 0 && order[kept - 1]->t == order[i]->t)
      order[kept - 1] = order[i];
    else
      order[kept++] = order[i];
  }
  order.resize(kept);

  // Inside a caller's transaction this one is a savepoint, without the write lock the check needs.
  const bool own_transaction = !db_.in_transaction();
  sqlite::Transaction tx(db_, sqlite::TransactionMode::immediate);
  std::vector<char> unchanged(order.size(), 0);
  if (own_transaction && candle_write_repository_cpp::span_stands_for_store(stored, symbol, timeframe,
                                                                            order.front()->t, order.back()->t)) {
    candle_write_repository_cpp::mark_unchanged_from_span(*stored, order, unchanged);
  } else {
    candle_write_repository_cpp::HeldRows held{&order, &unchanged};
    sqlite::Statement st = candle_write_repository_cpp::prepare_with_function(
        db_, candle_write_repository_cpp::kStoredAs, candle_write_repository_cpp::stored_as_function);
    st.bind_text(1, symbol);
    st.bind_text(2, timeframe);
    st.bind_int64(3, order.front()->t);
    st.bind_int64(4, order.back()->t);
    sqlite3_bind_pointer(st.handle(), 5, &held, candle_write_repository_cpp::kHeldRowsPointer, nullptr);
    (void)st.step();
  }
  std::vector<const CandleRow*> changed;
  changed.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    if (!unchanged[i]) changed.push_back(order[i]);
  candle_write_repository_cpp::write_rows(db_, symbol, timeframe, changed);
  tx.commit();
  return static_cast<int>(changed.size());
}

void CandleWriteRepository::upsert_current_row(std::string_view symbol, std::string_view timeframe,
                                               const CurrentCandleRow& row) {
  const std::vector<sqlite::Value> values{std::string(symbol),
                                          std::string(timeframe),
                                          row.t,
                                          row.o,
                                          row.h,
                                          row.l,
                                          row.c,
                                          row.v,
                                          row.bid,
                                          row.ask};
  sqlite::Transaction tx(db_, sqlite::TransactionMode::immediate);
  try {
    db_.execute(
        "INSERT INTO bar_current (symbol, tf, t, o, h, l, c, v, bid, ask) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(symbol, tf) DO UPDATE SET t = excluded.t, o = excluded.o, h = excluded.h, "
        "l = excluded.l, c = excluded.c, v = excluded.v, bid = excluded.bid, ask = excluded.ask",
        values);
  } catch (const sqlite::Error& e) {
    // A busy file would only be busy again.
    if (e.is_locked()) throw;
    // An older table without the key the upsert needs: replace the row.
    count_failure("candle_write_repository.upsert_current_row", e.what());
    db_.execute(
        "INSERT OR REPLACE INTO bar_current (symbol, tf, t, o, h, l, c, v, bid, ask) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        values);
  }
  tx.commit();
}

}  // namespace vantrel
