// The store's operations on `candles` and `bar_current`.
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/failure_count.h"
#include "core/result.h"
#include "domain/bar_json.h"
#include "domain/timeframes.h"
#include "infrastructure/storage/candle_query_repository.h"
#include "infrastructure/storage/candle_write_repository.h"
#include "storage/bar_rows.h"
#include "storage/candle_changed_rows.h"
#include "storage/candle_row_changes.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store_internal.h"

namespace vantrel {
namespace sqlite_store_candles_cpp {

// Copies only the time, the prices and the volume. The other fields of Bar keep their defaults, so
// a merged forming bar carries nothing else over from the current row.
Bar bar_of_current(const CurrentBar& current) {
  Bar bar;
  bar.time = current.time;
  bar.open = current.open;
  bar.high = current.high;
  bar.low = current.low;
  bar.close = current.close;
  bar.volume = current.volume;
  return bar;
}

// Last step of the history writes. An empty name or a plan without rows is a success with 0, while
// an exception from the database becomes a failed Result. The offset is remembered before the rows
// are looked at and outside the capture.
Result<int> write_plan(CandleStore& store, const CandleWritePlan& plan, bool changed_only = false,
                       const StoredCandleSpan* read_ahead = nullptr) {
  if (plan.symbol.empty() || plan.timeframe.empty()) return Result<int>::success(0);
  // Known even when every bar is left out.
  if (plan.utc_offset_sec) store.remember_utc_offset(plan.symbol, plan.timeframe, *plan.utc_offset_sec);
  if (plan.rows.empty()) return Result<int>::success(0);
  // __func__ is evaluated here, outside the lambda, so the failure is labelled with this
  // function's name. Inside the lambda it would name the call operator.
  return capture(__func__, [&]() -> int {
    return CandleStoreInternals::with_connection(store, [&](sqlite::Database& db) {
      CandleWriteRepository rows(db);
      // read_ahead counts only on the changed-rows path; the plain upsert ignores it.
      return changed_only ? rows.upsert_changed_history_rows(plan.symbol, plan.timeframe, plan.rows, read_ahead)
                          : rows.upsert_history_rows(plan.symbol, plan.timeframe, plan.rows);
    });
  });
}

// True means that a row was handed to the repository without an exception, not that the stored
// values differ from before. A plan without a row still remembers its offset, then answers false.
Result<bool> write_current_plan(CandleStore& store, const CurrentCandleWritePlan& plan) {
  if (plan.symbol.empty() || plan.timeframe.empty()) return Result<bool>::success(false);
  if (plan.utc_offset_sec) store.remember_utc_offset(plan.symbol, plan.timeframe, *plan.utc_offset_sec);
  if (!plan.row) return Result<bool>::success(false);
  return capture(__func__, [&]() -> bool {
    CandleStoreInternals::with_connection(store, [&](sqlite::Database& db) {
      CandleWriteRepository(db).upsert_current_row(plan.symbol, plan.timeframe, *plan.row);
    });
    return true;
  });
}

// The broker open time a row carries: the number when positive, else its text.
std::optional<qint64> broker_time_of(qint64 broker_open_ts, std::string_view broker_open_time) {
  // A positive number wins without the text being looked at. With 0 in the number column the text
  // is parsed with 0 as its fallback, so text that yields no positive time ends as an empty
  // optional.
  if (broker_open_ts > 0) return broker_open_ts;
  const qint64 from_text = coerce_epoch_seconds(Json(std::string(broker_open_time)), 0);
  if (from_text > 0) return from_text;
  return std::nullopt;
}

// Looks only at the row with the highest t. If that row has no usable broker time the answer is
// empty, even when older rows have one.
std::optional<qint64> newest_broker_time(sqlite::Database& db, const CandleWriteIdentity& id) {
  auto st = db.prepare(
      "SELECT broker_open_ts, broker_open_time FROM candles WHERE symbol = ? AND tf = ? "
      "ORDER BY t DESC LIMIT 1");
  st.bind_text(1, id.symbol);
  st.bind_text(2, id.timeframe);
  if (!st.step()) return std::nullopt;
  return broker_time_of(st.column_int64(0), st.column_text(1));
}

// Meant for a normalized identity: one empty half is enough to stop an operation before it reaches
// the database.
bool empty_identity(const CandleWriteIdentity& id) {
  return id.symbol.empty() || id.timeframe.empty();
}

}  // namespace sqlite_store_candles_cpp

qint64 _tf_seconds(std::string_view timeframe) {
  return timeframe_seconds(timeframe, 60);
}

// Latest bar time still accepted, in epoch seconds: two bar lengths past now, but at least 10
// seconds. With now at 1000, a 60-second timeframe gives 1120 and a 1-second timeframe gives 1010.
// A clock at or before zero gives 0 instead of a time.
qint64 CandleStore::_future_cutoff_t(std::string_view timeframe) const {
  const qint64 now = clock_->wall_ms() / 1000;
  if (now <= 0) return 0;
  return now + std::max<qint64>(10, 2 * std::max<qint64>(1, _tf_seconds(timeframe)));
}

qint64 _coerce_epoch_seconds(const Json& value, qint64 fallback) {
  return coerce_epoch_seconds(value, fallback);
}

// ---- writes

namespace sqlite_store_candles_cpp {

// Shared path of the Bar writes: normalize the names, build the plan, write it. The cutoff and the
// bar length are both taken from the normalized timeframe, so they agree with the name the rows
// are stored under.
Result<int> write_bars(CandleStore& store, std::string_view symbol, std::string_view timeframe,
                       const std::vector<Bar>& bars, bool changed_only,
                       const StoredCandleSpan* read_ahead = nullptr) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (empty_identity(id)) return Result<int>::success(0);
  const auto plan = build_candle_write_plan(id.symbol, id.timeframe, bars,
                                            store._future_cutoff_t(id.timeframe), _tf_seconds(id.timeframe));
  return write_plan(store, plan, changed_only, read_ahead);
}

}  // namespace sqlite_store_candles_cpp

// Passes false for changed_only, so each row of the plan goes to the plain upsert without a
// comparison first.
Result<int> CandleStore::upsert_bars(std::string_view symbol, std::string_view timeframe,
                                     const std::vector<Bar>& bars) {
  return sqlite_store_candles_cpp::write_bars(*this, symbol, timeframe, bars, false);
}

// Same path as upsert_bars, but through the repository call for changed rows. read_ahead may be
// null. When given, it must stay alive until this returns, because only the address of its span is
// passed down.
Result<int> upsert_changed_bars(CandleStore& store, std::string_view symbol, std::string_view timeframe,
                                const std::vector<Bar>& bars, const StoredCandleRead* read_ahead) {
  return sqlite_store_candles_cpp::write_bars(store, symbol, timeframe, bars, true,
                                              read_ahead ? &read_ahead->span() : nullptr);
}

// Idle read-only connections of the file; a read takes one and gives it back when it goes.
struct StoredCandleRead::Pool {
  // The path and the timeout are set by the StoredCandleReads constructor before a connection is
  // taken, so take() reads them without the mutex.
  QString path;
  int busy_timeout_ms = 0;
  std::mutex mutex;
  // Guarded by the mutex. A connection is opened only when this is empty, so it holds no more than
  // the largest number of reads that were alive at once.
  std::vector<std::unique_ptr<sqlite::Database>> idle;

  // Hands out the connection returned last, or opens a new one. The caller owns the result and has
  // to bring it back through give_back for it to be used again.
  std::unique_ptr<sqlite::Database> take() {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      if (!idle.empty()) {
        auto db = std::move(idle.back());
        idle.pop_back();
        return db;
      }
    }
    // The lock's scope has ended here, so opening the file does not hold up other threads that
    // take or return a connection. A failure to open reaches the caller as an exception.
    return std::make_unique<sqlite::Database>(path, sqlite::Database::read_only_flags(), busy_timeout_ms);
  }
  void give_back(std::unique_ptr<sqlite::Database> db) {
    const std::lock_guard<std::mutex> guard(mutex);
    idle.push_back(std::move(db));
  }
};

// Holding the pool by shared pointer lets a read outlive the StoredCandleReads that made it and
// still return its connection.
StoredCandleRead::StoredCandleRead(std::shared_ptr<Pool> pool, std::unique_ptr<StoredCandleSpan> span)
    : pool_(std::move(pool)), span_(std::move(span)) {}

// The span holds the connection as a raw pointer that this object owns. It is wrapped in a
// unique_ptr again to go back to the pool, so nothing else may delete it or keep using it after
// the read is gone.
StoredCandleRead::~StoredCandleRead() {
  if (span_ && span_->reader) pool_->give_back(std::unique_ptr<sqlite::Database>(span_->reader));
}

// Opens nothing yet. It only copies the store's path and timeout; the first read opens the first
// connection.
StoredCandleReads::StoredCandleReads(const CandleStore& store) : pool_(std::make_shared<StoredCandleRead::Pool>()) {
  pool_->path = store.db_path();
  pool_->busy_timeout_ms = CandleStoreInternals::busy_timeout_ms(store);
}

StoredCandleReads::~StoredCandleReads() = default;

// Answers null for an empty name, for a reversed range and for a failed read. upsert_changed_bars
// takes a null read, so a caller can pass the result on unchecked. Equal bounds are allowed and
// ask for a single time.
std::unique_ptr<StoredCandleRead> StoredCandleReads::read(std::string_view symbol, std::string_view timeframe,
                                                          qint64 first_t, qint64 last_t) const {
  auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id) || first_t > last_t) return nullptr;
  try {
    // Taken inside the outer try, so a file that cannot be opened also ends as a counted failure
    // and a null result.
    std::unique_ptr<sqlite::Database> db = pool_->take();
    auto span = std::make_unique<StoredCandleSpan>();
    span->symbol = std::move(id.symbol);
    span->timeframe = std::move(id.timeframe);
    span->first_t = first_t;
    span->last_t = last_t;
    // The span only borrows the connection at this point. db stays the owner until release(), so
    // the handler below can still return it when the read throws.
    span->reader = db.get();
    try {
      read_stored_candle_span(*span);
    } catch (...) {
      // Brings the connection back before the exception goes on; otherwise db would close it while
      // unwinding and the pool would lose it. The outer handler then counts the failure.
      pool_->give_back(std::move(db));
      throw;
    }
    (void)db.release();  // the read gives it back
    return std::unique_ptr<StoredCandleRead>(new StoredCandleRead(pool_, std::move(span)));
  } catch (const std::exception& e) {
    count_failure("stored_candle_reads.read", e.what());
    return nullptr;
  }
}

// Turns the records into bars, then joins the same write path as the Bar overload. The offset
// comes from the records themselves and replaces the plan's own, because write_plan remembers it
// even if no bar is left to store.
Result<int> CandleStore::upsert_bars(std::string_view symbol, std::string_view timeframe,
                                     const Json& records) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id)) return Result<int>::success(0);
  auto bars = candle_bars_from_records(records);
  // Records that cannot be converted fail the whole call here, before an offset is remembered or a
  // row is written.
  if (!bars.ok) return Result<int>::failure(bars.error);
  auto plan = build_candle_write_plan(id.symbol, id.timeframe, bars.data, _future_cutoff_t(id.timeframe),
                                      _tf_seconds(id.timeframe));
  // Records that were left out may still carry the offset.
  plan.utc_offset_sec = first_utc_offset_seconds(records);
  return sqlite_store_candles_cpp::write_plan(*this, plan);
}

// Goes through the vector overload so that a single bar meets the same name, cutoff and plan rules
// as a batch.
Result<int> CandleStore::upsert_bar(std::string_view symbol, std::string_view timeframe, const Bar& bar) {
  return upsert_bars(symbol, timeframe, std::vector<Bar>{bar});
}

// Success with false means that nothing was written, either because a name is empty after
// normalizing or because the plan came out without a row. A database error is a failed Result
// instead.
Result<bool> CandleStore::upsert_current_bar(std::string_view symbol, std::string_view timeframe,
                                             const CurrentBar& bar) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id)) return Result<bool>::success(false);
  const auto plan =
      build_current_candle_write_plan(id.symbol, id.timeframe, bar, _future_cutoff_t(id.timeframe));
  return sqlite_store_candles_cpp::write_current_plan(*this, plan);
}

// Three outcomes: a record that cannot be read is a failure, a record that yields no bar is a
// success with false, and anything else is decided by the CurrentBar overload.
Result<bool> CandleStore::upsert_current_bar(std::string_view symbol, std::string_view timeframe,
                                             const Json& record) {
  auto bar = current_bar_from_record(record);
  if (!bar.ok) return Result<bool>::failure(bar.error);
  if (!bar.data) return Result<bool>::success(false);
  return upsert_current_bar(symbol, timeframe, *bar.data);
}

// ---- reads

Result<std::vector<Bar>> CandleStore::get_bars(std::string_view symbol, std::string_view timeframe,
                                               std::optional<qint64> since_t) {
  // The names go to the query as given, with no normalizing and no check for empty ones at this
  // level. The same holds for the range and last-time reads below.
  return capture(__func__, [&]() -> std::vector<Bar> {
    return with_connection(
        [&](sqlite::Database& db) { return CandleQueryRepository(db).get_bars(symbol, timeframe, since_t); });
  });
}

// The bounds are passed on unchecked, so a reversed range is left to the query and is not turned
// into an early answer here.
Result<std::vector<Bar>> CandleStore::get_bars_range(std::string_view symbol, std::string_view timeframe,
                                                     qint64 start_t, qint64 end_t) {
  return capture(__func__, [&]() -> std::vector<Bar> {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).get_bars_range(symbol, timeframe, start_t, end_t);
    });
  });
}

// An empty optional inside a success means that the query found no time; a database error is a
// failed Result. Callers need to check ok before they read the optional.
Result<std::optional<qint64>> CandleStore::get_last_bar_time(std::string_view symbol,
                                                             std::string_view timeframe) {
  return capture(__func__, [&]() -> std::optional<qint64> {
    return with_connection(
        [&](sqlite::Database& db) { return CandleQueryRepository(db).get_last_bar_time(symbol, timeframe); });
  });
}

// A second name for get_last_bar_time, so a change there changes this answer too.
Result<std::optional<qint64>> CandleStore::get_last_history_bar_time(std::string_view symbol,
                                                                     std::string_view timeframe) {
  return get_last_bar_time(symbol, timeframe);
}

// Normalizes the names first, as the writes do, so a differently written symbol still finds its
// rows. An empty name is a success without a value and never opens the query.
Result<std::optional<double>> CandleStore::get_last_close(std::string_view symbol,
                                                          std::string_view timeframe) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id))
    return Result<std::optional<double>>::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<double> {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).get_last_close(id.symbol, id.timeframe);
    });
  });
}

// No stored row is a success with an empty optional. The merged reads below depend on this: they
// treat it as nothing to merge, while a failure stops them.
Result<std::optional<CurrentBar>> CandleStore::get_current_bar(std::string_view symbol,
                                                               std::string_view timeframe) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id))
    return Result<std::optional<CurrentBar>>::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<CurrentBar> {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).get_current_bar(id.symbol, id.timeframe);
    });
  });
}

// ---- deletes

Result<int> CandleStore::delete_current_bar(std::string_view symbol, std::string_view timeframe) {
  // The names are normalized before the delete so that they match what the writes stored. An empty
  // one answers 0 without touching the database.
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id)) return Result<int>::success(0);
  return capture(__func__, [&]() -> int {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).delete_current_bar(id.symbol, id.timeframe);
    });
  });
}

// A time of zero or less is refused with 0, so an unset after_t cannot delete a whole series.
Result<int> CandleStore::delete_bars_after(std::string_view symbol, std::string_view timeframe,
                                           qint64 after_t) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id) || after_t <= 0) return Result<int>::success(0);
  return capture(__func__, [&]() -> int {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).delete_bars_after(id.symbol, id.timeframe, after_t);
    });
  });
}

// The name pair is the only limit on this delete, as no time is given, so an empty half is stopped
// before the query.
Result<int> CandleStore::clear_symbol_timeframe_history(std::string_view symbol, std::string_view timeframe) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id)) return Result<int>::success(0);
  return capture(__func__, [&]() -> int {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).clear_symbol_timeframe_history(id.symbol, id.timeframe);
    });
  });
}

// ---- merged reads and pages

Result<std::vector<Bar>> CandleStore::get_bars_with_current(std::string_view symbol,
                                                            std::string_view timeframe,
                                                            std::optional<qint64> since_t) {
  // History and forming bar come from two separate reads, not from one snapshot, so a write may
  // fall between them.
  auto bars = get_bars(symbol, timeframe, since_t);
  if (!bars.ok) return bars;
  auto current = get_current_bar(symbol, timeframe);
  // A failed read of the forming bar fails the whole call; the history is not returned alone, so a
  // success has both reads behind it.
  if (!current.ok) return Result<std::vector<Bar>>::failure(current.error);
  if (current.data)
    bar_rows::merge_forming_bar(bars.data, sqlite_store_candles_cpp::bar_of_current(*current.data));
  return bars;
}

// Reads the newest bars up to the limit, merges the forming bar, then trims. A limit of zero or
// less is an empty success without a read.
Result<std::vector<Bar>> CandleStore::get_recent_bars_with_current(std::string_view symbol,
                                                                   std::string_view timeframe, qint64 limit) {
  using R = Result<std::vector<Bar>>;
  if (limit <= 0) return R::success({});
  auto bars = capture(__func__, [&]() -> std::vector<Bar> {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).get_recent_bars(symbol, timeframe, limit);
    });
  });
  if (!bars.ok) return bars;
  auto current = get_current_bar(symbol, timeframe);
  if (!current.ok) return R::failure(current.error);
  if (current.data)
    bar_rows::merge_forming_bar(bars.data, sqlite_store_candles_cpp::bar_of_current(*current.data));
  // The merge can add one bar too many, and the oldest go first: with a limit of 3, three stored
  // bars plus a new forming one make four, and the first is dropped. The size check is needed
  // because end() - limit would point before begin() when there are fewer bars than the limit.
  if (static_cast<qint64>(bars.data.size()) > limit)
    bars.data.erase(bars.data.begin(), bars.data.end() - limit);
  return bars;
}

Result<BarPage> CandleStore::get_bars_before_page(std::string_view symbol, std::string_view timeframe,
                                                  qint64 before_t, qint64 limit) {
  // Without a positive time and limit there is nothing to page, so a default page is returned
  // without a query.
  if (before_t <= 0 || limit <= 0) return Result<BarPage>::success({});
  return capture(__func__, [&]() -> BarPage {
    return with_connection([&](sqlite::Database& db) {
      return CandleQueryRepository(db).get_bars_before_page(symbol, timeframe, before_t, limit);
    });
  });
}

Result<std::optional<UnconfirmedWindow>> CandleStore::get_mature_unconfirmed_window(
    std::string_view symbol, std::string_view timeframe, qint64 timeframe_seconds, qint64 periods) {
  using R = Result<std::optional<UnconfirmedWindow>>;
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id)) return R::success(std::nullopt);
  // The cutoff is worked out from the store's clock in whole seconds and from the caller's
  // timeframe_seconds, not from the timeframe's name. The caller has to keep the two in step. A
  // cutoff of zero or less ends as an empty result.
  const qint64 cutoff = bar_rows::mature_cutoff(clock_->wall_ms() / 1000, timeframe_seconds, periods);
  if (cutoff <= 0) return R::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<UnconfirmedWindow> {
    // Only the row read runs with the connection; the window is worked out from the returned rows
    // afterwards.
    const auto rows = with_connection([&](sqlite::Database& db) {
      return bar_rows::unconfirmed_rows(db, id.symbol, id.timeframe, cutoff, false);
    });
    return bar_rows::unconfirmed_window(rows);
  });
}

// Reports on the newest stored bar alone, so an empty optional can mean no bars or a newest bar
// without a usable broker time.
Result<std::optional<qint64>> CandleStore::get_last_history_broker_open_ts(std::string_view symbol,
                                                                           std::string_view timeframe) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id))
    return Result<std::optional<qint64>>::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<qint64> {
    return with_connection(
        [&](sqlite::Database& db) { return sqlite_store_candles_cpp::newest_broker_time(db, id); });
  });
}

// Tries the bar at exactly utc_time, then falls back to the newest bar. With broker times 7300 at
// t 100 and 7360 at t 160, asking for 100 gives 7300, but asking for 130 gives 7360. The result
// does not show which of the two was used.
Result<std::optional<qint64>> CandleStore::lookup_broker_open_ts(std::string_view symbol,
                                                                 std::string_view timeframe,
                                                                 qint64 utc_time) {
  const auto id = normalize_candle_write_identity(symbol, timeframe);
  if (sqlite_store_candles_cpp::empty_identity(id) || utc_time <= 0)
    return Result<std::optional<qint64>>::success(std::nullopt);
  return capture(__func__, [&]() -> std::optional<qint64> {
    return with_connection([&](sqlite::Database& db) -> std::optional<qint64> {
      auto st = db.prepare(
          "SELECT broker_open_ts, broker_open_time FROM candles WHERE symbol = ? AND tf = ? AND t = ?");
      st.bind_text(1, id.symbol);
      st.bind_text(2, id.timeframe);
      st.bind_int64(3, utc_time);
      // A matching row without a usable broker time does not end the search; it falls through to
      // the newest bar just like a missing row.
      if (st.step()) {
        if (auto found = sqlite_store_candles_cpp::broker_time_of(st.column_int64(0), st.column_text(1)))
          return found;
      }
      return sqlite_store_candles_cpp::newest_broker_time(db, id);
    });
  });
}

// Finds the time of the oldest bar to keep, then deletes what is older. With bars at 10, 20, 30,
// 40 and 50 and keep 3, the cutoff is 30, and 10 and 20 go. A keep of zero or less deletes
// nothing.
Result<int> CandleStore::prune_keep_last(std::string_view symbol, std::string_view timeframe, qint64 keep) {
  if (keep <= 0) return Result<int>::success(0);
  return capture(__func__, [&]() -> int {
    const std::vector<sqlite::Value> pair{std::string(symbol), std::string(timeframe)};
    const auto cutoff = with_connection([&](sqlite::Database& db) -> std::optional<qint64> {
      auto st =
          db.prepare("SELECT t FROM candles WHERE symbol = ? AND tf = ? ORDER BY t DESC LIMIT 1 OFFSET ?");
      st.bind_text(1, symbol);
      st.bind_text(2, timeframe);
      // OFFSET counts from zero, so the last bar to keep is at keep - 1 in newest-first order.
      st.bind_int64(3, keep - 1);
      if (!st.step()) return std::nullopt;
      return st.column_int64(0);
    });
    // There are fewer bars than keep, so nothing is pruned and no write transaction is started.
    if (!cutoff) return 0;
    // A bar written since the first look survives when it is newer.
    return with_connection([&](sqlite::Database& db) {
      // Immediate mode takes SQLite's write lock at the start, so no other connection can write
      // between the delete and its note.
      sqlite::Transaction tx(db, sqlite::TransactionMode::immediate);
      const int n = db.execute("DELETE FROM candles WHERE symbol = ? AND tf = ? AND t < ?",
                               {std::string(symbol), std::string(timeframe), *cutoff});
      // The range runs up to and including cutoff - 1, which covers the same rows as t < cutoff.
      // It is noted before the commit, inside the transaction that deletes them.
      candle_rows::note(db, symbol, timeframe, std::numeric_limits<qint64>::min(), *cutoff - 1, n);
      tx.commit();
      return n;
    });
  });
}

// Failures are counted and answered with default counts, so a caller cannot tell them from an
// empty cache by the result alone.
CandleStore::CandleCacheCounts CandleStore::count_candle_cache_records() {
  auto counts = attempt([&] {
    return with_connection([&](sqlite::Database& db) { return CandleQueryRepository(db).count_records(); });
  });
  if (counts) return counts.data;
  count_failure("store.count_candle_cache_records", counts.error);
  return {};
}

// Returns what was there before the clearing, which is why the counts are taken first. The candle
// tables and the stored offsets are cleared in one transaction, so they go together.
Result<CandleStore::CandleCacheCounts> CandleStore::clear_all_candle_cache() {
  return capture(__func__, [&]() -> CandleCacheCounts {
    return with_connection([&](sqlite::Database& db) {
      CandleQueryRepository repo(db);
      const auto before = repo.count_records();
      sqlite::Transaction tx(db, sqlite::TransactionMode::immediate);
      repo.clear_all(false);
      // GLOB: in LIKE the underscores would match any character.
      db.execute("DELETE FROM kv_store WHERE k GLOB 'utc_offset_sec:*'");
      tx.commit();
      // Cleared only after the commit. If the commit throws, the offsets in memory stay, just as
      // the stored ones do.
      utc_offsets_.clear();
      return before;
    });
  });
}

// Deletes bars of one source whose broker open time is not a multiple of their timeframe's grid.
// With a grid of 300, a time of 900 stays (remainder 0) and 1000 goes (remainder 100). An empty
// symbol covers every symbol.
int CandleStore::delete_off_grid_bars(std::string_view source,
                                      const std::vector<std::pair<std::string, qint64>>& grids,
                                      std::string_view symbol) {
  std::string where;
  std::vector<sqlite::Value> params;
  for (const auto& [timeframe, grid] : grids) {
    // In SQLite a remainder by zero is NULL, and a negative grid has no meaning here. A skipped
    // timeframe gets no condition, so its bars are left alone.
    if (grid <= 0) continue;
    where += where.empty() ? "(" : " OR ";
    where += "(tf = ? AND broker_open_ts % ? != 0)";
    params.emplace_back(timeframe);
    params.emplace_back(static_cast<std::int64_t>(grid));
  }
  // No usable grid means no condition to delete by, so the call ends before a statement is built.
  if (where.empty()) return 0;
  where += ")";
  // Values are bound by position, so they must be added in the order of the question marks: the
  // timeframe and grid pairs, then the source, then the symbol.
  params.emplace_back(std::string(source));
  // The brackets around the grid conditions are needed because AND binds tighter than OR; without
  // them the source would limit only the last timeframe. Rows without a positive broker time are
  // not judged.
  std::string filter = " WHERE " + where + " AND source = ? AND broker_open_ts > 0";
  if (!symbol.empty()) {
    filter += " AND symbol = ?";
    params.emplace_back(std::string(symbol));
  }
  // Works on db_ directly instead of through with_connection, so it takes the lock itself and
  // checks for a closed store under it.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (closed_) return 0;
  int deleted = 0;
  // Each table has its own attempt, so an error in one is counted and does not stop the other.
  for (const char* table : {"candles", "bar_current"}) {
    // Older files lack the broker columns in one table; the other still counts.
    const auto removed =
        attempt([&] { return db_.execute(std::string("DELETE FROM ") + table + filter, params); });
    if (removed) {
      deleted += removed.data;
      // Grids of several timeframes, maybe of every symbol.
      if (removed.data > 0 && std::string_view(table) == "candles") candle_rows::note_unknown(db_);
    } else {
      count_failure("store.delete_off_grid_bars", removed.error);
    }
  }
  // Commits only if rows were deleted and a transaction is open on the connection; otherwise there
  // is nothing to finish here.
  if (deleted > 0 && db_.in_transaction()) {
    const auto committed = attempt([&] { db_.exec("COMMIT"); });
    if (!committed) {
      qWarning("store: deleted rows not committed: %s", committed.error.c_str());
      // The rollback undoes the deletes, so the 0 returned next matches what is stored.
      db_.rollback_quietly();
      return 0;
    }
  }
  return deleted;
}

}  // namespace vantrel
