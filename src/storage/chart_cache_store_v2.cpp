/*
 * Stores each pair's candles in `candles` and its forming bar in `bar_current`, over one
 * connection guarded by one mutex. Writes normalise the key and the bars, then run inside write(),
 * which joins an open transaction or begins one and commits only when asked; uncommitted work
 * waits for commit(), rollback() or close(). apply_pair_writes handles a whole batch in one
 * transaction and isolates each pair's failure. Reads use the same connection, so they also see
 * writes still pending on it. assess_pair_health builds on the recent-bars read to judge whether a
 * pair's cache can be used.
 */
#include "storage/chart_cache_store_v2.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/result.h"
#include "infrastructure/storage/candle_query_repository.h"
#include "infrastructure/storage/candle_write_repository.h"
#include "storage/bar_rows.h"
#include "storage/candle_row_changes.h"
#include "storage/schema.h"

namespace vantrel {
namespace chart_cache_store_v2_cpp {

constexpr const char* kDefaultSource = "dp";

constexpr const char* kInsertCandleSql =
    "INSERT INTO candles (symbol, tf, t, broker_open_ts, open_time_utc, close_time_utc, broker_open_time, "
    "o, h, l, c, v, confirmed, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The conflict key is (symbol, tf), so a pair has one forming row and a new one overwrites it
// whatever its time. The column order matches kInsertCandleSql, which lets bind_row serve both
// statements.
constexpr const char* kUpsertFormingSql =
    "INSERT INTO bar_current (symbol, tf, t, broker_open_ts, open_time_utc, close_time_utc, "
    "broker_open_time, "
    "o, h, l, c, v, confirmed, source) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(symbol, tf) DO UPDATE SET t = excluded.t, broker_open_ts = excluded.broker_open_ts, "
    "open_time_utc = excluded.open_time_utc, close_time_utc = excluded.close_time_utc, "
    "broker_open_time = excluded.broker_open_time, o = excluded.o, h = excluded.h, l = excluded.l, "
    "c = excluded.c, v = excluded.v, confirmed = excluded.confirmed, source = excluded.source";

void bind_row(sqlite::Statement& st, const std::string& symbol, const std::string& tf, const CandleRow& row) {
  st.bind_text(1, symbol);
  st.bind_text(2, tf);
  bind_candle_values(st, row);
}

// A normalised key. The public methods return early with an empty result when either half is
// blank, before touching the database.
struct Pair {
  std::string symbol;
  std::string tf;
  bool empty() const { return symbol.empty() || tf.empty(); }
};

Pair pair_of(std::string_view symbol, std::string_view timeframe) {
  return {bar_rows::normalize_key(symbol), bar_rows::normalize_key(timeframe)};
}

std::optional<Bar> forming_bar(sqlite::Database& db, const Pair& p) {
  auto st = db.prepare(std::string("SELECT ") + bar_rows::CANDLE_COLUMNS +
                       " FROM bar_current WHERE symbol = ? AND tf = ?");
  st.bind_text(1, p.symbol);
  st.bind_text(2, p.tf);
  if (!st.step()) return std::nullopt;
  // Passing false keeps a stored open time of 0 as 0 instead of filling it from `t`.
  return bar_rows::read_bar(st, 0, false);
}

}  // namespace chart_cache_store_v2_cpp

ChartCacheStoreV2::ChartCacheStoreV2(const QString& db_path, ChartCacheOptions options)
    : db_path_(db_path.isEmpty() ? config::db_file() : db_path),
      options_(options),
      clock_(options.clock ? options.clock : &system_clock()) {
  std::lock_guard<std::mutex> guard(lock_);
  db_ = bar_rows::open_connection(db_path_, options_.busy_timeout_ms, true);
  store_schema::apply_chart_cache(db_);
}

ChartCacheStoreV2::~ChartCacheStoreV2() {
  close();
}

Result<std::unique_ptr<ChartCacheStoreV2>> ChartCacheStoreV2::open(const QString& db_path,
                                                                   ChartCacheOptions options) {
  // The constructor throws when the folder, connection or schema fails; attempt turns that into a
  // failed Result.
  return attempt([&] { return std::make_unique<ChartCacheStoreV2>(db_path, options); });
}

void ChartCacheStoreV2::close() {
  std::lock_guard<std::mutex> guard(lock_);
  // Writes not yet committed are dropped here. The is_open test lets the destructor run after an
  // explicit close().
  if (db_.is_open()) db_.rollback_quietly();
  db_.close();
}

Result<bool> ChartCacheStoreV2::commit() {
  std::lock_guard<std::mutex> guard(lock_);
  // With no transaction open there is nothing to commit and the call succeeds. After a failed
  // COMMIT the rollback clears the transaction, so later writes do not join it.
  auto committed = attempt([&] {
    if (db_.in_transaction()) db_.exec("COMMIT");
  });
  if (!committed) db_.rollback_quietly();
  return committed;
}

void ChartCacheStoreV2::rollback() {
  std::lock_guard<std::mutex> guard(lock_);
  if (db_.is_open()) db_.rollback_quietly();
}

// Drops bars without a positive time and keeps the order of the rest; write_pair_rows relies on
// that order, taking the last row as the newest.
std::vector<CandleRow> ChartCacheStoreV2::_normalize_bars(const std::vector<Bar>& bars) {
  std::vector<CandleRow> rows;
  rows.reserve(bars.size());
  for (const Bar& bar : bars) {
    if (bar.time <= 0) continue;
    CandleRow row = candle_row_from_bar(bar, std::nullopt, chart_cache_store_v2_cpp::kDefaultSource);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The caller holds the lock and an open transaction.
void ChartCacheStoreV2::write_pair_rows(const std::string& symbol, const std::string& tf,
                                        const std::vector<CandleRow>& rows, bool replacing) {
  using namespace chart_cache_store_v2_cpp;
  // The replace path empties both tables for the pair before inserting; the other path merges into
  // what is stored. Either way the last row then decides what happens to the forming bar.
  const std::vector<sqlite::Value> pair{symbol, tf};
  if (replacing) {
    const int removed = db_.execute("DELETE FROM candles WHERE symbol = ? AND tf = ?", pair);
    // The span covers all times because the removed rows' times are not known here. The count must
    // include the inserts still to come: the commit hook publishes an unknown change when it
    // counted more rows than were noted. Removing 100 rows and inserting 80 is noted as 180.
    candle_rows::note(db_, symbol, tf, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                      removed + static_cast<qint64>(rows.size()));
    db_.execute("DELETE FROM bar_current WHERE symbol = ? AND tf = ?", pair);
    // Replacing with no usable bars leaves the pair empty.
    if (rows.empty()) return;
    auto st = db_.prepare(kInsertCandleSql);
    for (const CandleRow& row : rows) {
      bind_row(st, symbol, tf, row);
      st.step();
      st.reset();
    }
  } else {
    if (rows.empty()) return;
    CandleWriteRepository(db_).upsert_history_rows(symbol, tf, rows);
  }
  const CandleRow& last = rows.back();
  // An unconfirmed last row becomes the pair's forming bar. In a replace it is then in both
  // tables, which is why readers of unconfirmed rows count distinct times.
  if (last.confirmed == 0) {
    auto st = db_.prepare(kUpsertFormingSql);
    bind_row(st, symbol, tf, last);
    st.step();
  } else if (!replacing) {
    // A newer forming bar stays.
    db_.execute("DELETE FROM bar_current WHERE symbol = ? AND tf = ? AND t <= ?", {symbol, tf, last.t});
  }
}

// Runs the statements under the lock, in a transaction nested in the connection's open one, so a
// failing call can be undone without losing earlier pending writes. The callable must not call a
// public method that takes lock_, since std::mutex is not recursive.
template <class F>
Result<int> ChartCacheStoreV2::write(bool commit, F&& statements) {
  std::lock_guard<std::mutex> guard(lock_);
  // Remembers whether this call opened the outer transaction: if it did, a failure may roll all of
  // it back, as no earlier call has work in it.
  bool began = false;
  auto written = attempt([&] {
    if (!db_.in_transaction()) {
      db_.exec("BEGIN IMMEDIATE");
      began = true;
    }
    int n = 0;
    {
      sqlite::Transaction own(db_);
      n = statements();
      own.commit();
    }
    // Commits the whole outer transaction, including what earlier calls left pending with commit =
    // false.
    if (commit) db_.exec("COMMIT");
    return n;
  });
  // Writes pending from earlier calls stay for the caller's commit or rollback.
  if (!written && (began || !db_.in_transaction())) db_.rollback_quietly();
  return written;
}

Result<int> ChartCacheStoreV2::upsert_bars(std::string_view symbol, std::string_view timeframe,
                                           const std::vector<Bar>& bars, bool commit) {
  const auto p = chart_cache_store_v2_cpp::pair_of(symbol, timeframe);
  if (p.empty()) return Result<int>::success(0);
  const auto rows = _normalize_bars(bars);
  // An empty batch returns before write(), so even with commit = true it does not commit earlier
  // pending writes.
  if (rows.empty()) return Result<int>::success(0);
  return write(commit, [&] {
    write_pair_rows(p.symbol, p.tf, rows, false);
    // Counts the bars handed over with a positive time, not the rows whose values really changed.
    return static_cast<int>(rows.size());
  });
}

Result<int> ChartCacheStoreV2::replace_pair(std::string_view symbol, std::string_view timeframe,
                                            const std::vector<Bar>& bars, bool commit) {
  const auto p = chart_cache_store_v2_cpp::pair_of(symbol, timeframe);
  if (p.empty()) return Result<int>::success(0);
  const auto rows = _normalize_bars(bars);
  // Unlike upsert_bars, an empty list still goes through, because it means that the pair's rows
  // are to be removed.
  return write(commit, [&] {
    write_pair_rows(p.symbol, p.tf, rows, true);
    return static_cast<int>(rows.size());
  });
}

Result<int> ChartCacheStoreV2::clear_pair(std::string_view symbol, std::string_view timeframe, bool commit) {
  const auto p = chart_cache_store_v2_cpp::pair_of(symbol, timeframe);
  if (p.empty()) return Result<int>::success(0);
  return write(commit, [&] {
    return CandleQueryRepository(db_).clear_symbol_timeframe_history(p.symbol, p.tf, false);
  });
}

Result<bool> ChartCacheStoreV2::clear_all_candle_cache() {
  // Commits at once, and with it any writes still pending on the connection.
  auto r = write(true, [&] {
    CandleQueryRepository(db_).clear_all(false);
    return 0;
  });
  if (!r.ok) return Result<bool>::failure(r.error);
  return Result<bool>::success(true);
}

Result<std::vector<ChartCachePairFailure>> ChartCacheStoreV2::apply_pair_writes(
    const std::vector<ChartCachePairWrite>& writes) {
  using R = Result<std::vector<ChartCachePairFailure>>;
  // The lock is held for the whole batch, so no other call on this store can slip in between
  // pairs. A transaction already open is joined, and its pending writes are committed or lost
  // together with the batch.
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<ChartCachePairFailure> failures;
  if (const auto began = attempt([&] {
        if (!db_.in_transaction()) db_.exec("BEGIN IMMEDIATE");
      });
      !began)
    return Failure{began.error};
  for (const ChartCachePairWrite& w : writes) {
    const auto p = chart_cache_store_v2_cpp::pair_of(w.symbol, w.timeframe);
    if (p.empty()) continue;
    const auto written = attempt([&] {
      // Each pair has its own nested transaction, so a failure undoes that pair alone. The order
      // matters: clear, then replace, then upsert, so that upserted bars land on top of the
      // replaced set instead of being deleted by it.
      sqlite::Transaction pair_tx(db_);
      if (w.clear) CandleQueryRepository(db_).clear_symbol_timeframe_history(p.symbol, p.tf, false);
      if (w.replace) write_pair_rows(p.symbol, p.tf, _normalize_bars(*w.replace), true);
      if (!w.upsert.empty()) write_pair_rows(p.symbol, p.tf, _normalize_bars(w.upsert), false);
      pair_tx.commit();
    });
    if (written) continue;
    // Some failures end the whole transaction; nothing of the batch is then left.
    if (!db_.in_transaction()) return Failure{written.error};
    // The failure is reported by pair and the batch carries on; a write with a blank key is
    // skipped without a report.
    failures.push_back({p.symbol, p.tf, written.error});
  }
  // Here nothing was stored, not even for pairs that had succeeded, so the result is one failure
  // rather than a list.
  if (const auto committed = attempt([&] { db_.exec("COMMIT"); }); !committed) {
    db_.rollback_quietly();
    return Failure{committed.error};
  }
  return R::success(std::move(failures));
}

// ---- reads

Result<std::vector<Bar>> ChartCacheStoreV2::get_recent_bars_with_current(std::string_view symbol,
                                                                         std::string_view timeframe,
                                                                         qint64 limit) {
  using namespace chart_cache_store_v2_cpp;
  const auto p = pair_of(symbol, timeframe);
  if (p.empty() || limit <= 0) return Result<std::vector<Bar>>::success({});
  return capture(__func__, [&]() -> std::vector<Bar> {
    std::lock_guard<std::mutex> guard(lock_);
    auto bars = CandleQueryRepository(db_, false).get_recent_bars(p.symbol, p.tf, limit);
    if (auto forming = forming_bar(db_, p)) bar_rows::merge_forming_bar(bars, std::move(*forming));
    // Merging can add one bar beyond the limit, and the oldest goes. With limit 3, stored times
    // 60, 120, 180 and a forming bar at 240, the answer is 120, 180, 240.
    if (static_cast<qint64>(bars.size()) > limit) bars.erase(bars.begin(), bars.end() - limit);
    return bars;
  });
}

Result<BarPage> ChartCacheStoreV2::get_bars_before_page(std::string_view symbol, std::string_view timeframe,
                                                        qint64 before_t, qint64 limit) {
  using namespace chart_cache_store_v2_cpp;
  const auto p = pair_of(symbol, timeframe);
  if (p.empty() || before_t <= 0 || limit <= 0) return Result<BarPage>::success({});
  return capture(__func__, [&]() -> BarPage {
    std::lock_guard<std::mutex> guard(lock_);
    // Pages come from the repository alone; the forming bar is not merged in.
    return CandleQueryRepository(db_, false).get_bars_before_page(p.symbol, p.tf, before_t, limit);
  });
}

Result<std::optional<UnconfirmedWindow>> ChartCacheStoreV2::get_mature_unconfirmed_window(
    std::string_view symbol, std::string_view timeframe, qint64 timeframe_seconds, qint64 periods) {
  using namespace chart_cache_store_v2_cpp;
  using R = Result<std::optional<UnconfirmedWindow>>;
  const auto p = pair_of(symbol, timeframe);
  if (p.empty()) return R::success(std::nullopt);
  // The clock gives milliseconds while bar times are in seconds. A cutoff of 0 or less could match
  // no bar with a positive time, so the query is skipped.
  const qint64 cutoff = bar_rows::mature_cutoff(clock_->wall_ms() / 1000, timeframe_seconds, periods);
  if (cutoff <= 0) return R::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<UnconfirmedWindow> {
    std::lock_guard<std::mutex> guard(lock_);
    const auto rows = bar_rows::unconfirmed_rows(db_, p.symbol, p.tf, cutoff, true);
    return bar_rows::unconfirmed_window(rows);
  });
}

Result<std::optional<qint64>> ChartCacheStoreV2::get_last_history_broker_open_ts(std::string_view symbol,
                                                                                 std::string_view timeframe) {
  using namespace chart_cache_store_v2_cpp;
  const auto p = pair_of(symbol, timeframe);
  if (p.empty()) return Result<std::optional<qint64>>::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<qint64> {
    std::lock_guard<std::mutex> guard(lock_);
    auto v = db_.query_value(
        "SELECT broker_open_ts FROM candles WHERE symbol = ? AND tf = ? ORDER BY t DESC LIMIT 1",
        {p.symbol, p.tf});
    // Only the newest row is looked at: when it has no broker time the answer is nothing, even if
    // older rows have one.
    if (!v || v->to_int64() <= 0) return std::nullopt;
    return v->to_int64();
  });
}

Result<std::optional<qint64>> ChartCacheStoreV2::lookup_broker_open_ts(std::string_view symbol,
                                                                       std::string_view timeframe,
                                                                       qint64 utc_time) {
  using namespace chart_cache_store_v2_cpp;
  const auto p = pair_of(symbol, timeframe);
  if (p.empty() || utc_time <= 0) return Result<std::optional<qint64>>::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<qint64> {
    std::lock_guard<std::mutex> guard(lock_);
    // Needs a candle at exactly this time; a time inside a bar finds nothing.
    auto v = db_.query_value("SELECT broker_open_ts FROM candles WHERE symbol = ? AND tf = ? AND t = ?",
                             {p.symbol, p.tf, utc_time});
    if (!v || v->to_int64() <= 0) return std::nullopt;
    return v->to_int64();
  });
}

Result<CacheHealth> ChartCacheStoreV2::assess_pair_health(std::string_view symbol, std::string_view timeframe,
                                                          qint64 timeframe_seconds, qint64 seed_limit,
                                                          qint64 min_usable_bars) {
  // Takes no lock itself, since the read below does and a second lock on the same mutex would
  // deadlock. A timeframe of 0 reads as 60 s, as in mature_cutoff.
  seed_limit = std::max<qint64>(1, seed_limit);
  const qint64 step = std::max<qint64>(1, timeframe_seconds == 0 ? 60 : timeframe_seconds);
  auto bars = get_recent_bars_with_current(symbol, timeframe, seed_limit);
  if (!bars.ok) return Result<CacheHealth>::failure(bars.error);
  CacheHealth h;
  if (bars.data.empty()) {
    h.reason = "empty";
    return Result<CacheHealth>::success(h);
  }
  const auto& list = bars.data;
  h.bar_count = static_cast<qint64>(list.size());
  h.latest_utc_time = list.back().time;
  h.latest_broker_open_ts = list.back().broker_open_ts;
  // Counts back from the newest bar until a gap differs from one step. Times 60, 120, 240, 300
  // with step 60 give 2, because 240 - 120 is 120.
  h.contiguous_tail_bars = 1;
  for (std::size_t i = list.size() - 1; i > 0 && list[i].time - list[i - 1].time == step; --i)
    ++h.contiguous_tail_bars;

  const qint64 required_tail = std::min(seed_limit, h.bar_count);
  const qint64 minimum_tail = std::min(std::max<qint64>(1, min_usable_bars), h.bar_count);
  // The first matching reason wins, so the order sets which problem is named. With seed_limit 300
  // and min_usable_bars 50, 200 bars are shallow_cache even without gaps; 300 bars with a tail of
  // 20 are fragmented_tail, with 120 fragmented_seed, and with 300 usable.
  if (h.latest_broker_open_ts <= 0) {
    h.reason = "missing_broker_ts";
  } else if (h.bar_count < seed_limit) {
    h.reason = "shallow_cache";
  } else if (h.contiguous_tail_bars < minimum_tail) {
    h.reason = "fragmented_tail";
  } else if (h.contiguous_tail_bars < required_tail) {
    h.reason = "fragmented_seed";
  } else {
    h.usable = true;
    h.reason = "ok";
  }
  return Result<CacheHealth>::success(h);
}

}  // namespace vantrel
