#pragma once
// The store: one SQLite connection on the main database file, one lock, the
// schema on every open, and the table operations of the program. Public
// operations never throw; each says what it answers when the database fails.
//
// Operations of further table families live in files of their own that
// implement more CandleStore methods or repository classes; they reach the
// connection through with_connection (which holds the store lock) and retry
// busy writes through execute_write_retry or write_retry().
#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "domain/bars.h"
#include "storage/sqlite.h"

namespace vantrel {

class AppStateRepository;
class Clock;
class KeyValueRepository;
class LocalMetaAccountRepository;

struct CandleStoreOptions {
  // The open time-out and "PRAGMA busy_timeout".
  int busy_timeout_ms = 15000;
  // Retry of app-state writes on a locked database.
  sqlite::WriteRetry write_retry;
  // Times of key-value writes and of the Darid-Izor account list; the
  // process clock when null.
  const Clock* clock = nullptr;
};

class CandleStore {
 public:
  // Opens (creating the folder and the file when missing) and brings the
  // schema up to date. Throws std::runtime_error when the folder cannot be
  // made, the file is no database or a required schema step fails; open()
  // is the form that does not throw.
  explicit CandleStore(const QString& db_path = {}, CandleStoreOptions options = {});
  ~CandleStore();
  CandleStore(const CandleStore&) = delete;
  CandleStore& operator=(const CandleStore&) = delete;

  // The store on db_path (the data folder's database file when empty), or
  // the reason it could not be opened.
  static Result<std::unique_ptr<CandleStore>> open(const QString& db_path = {},
                                                   CandleStoreOptions options = {});

  const QString& db_path() const { return db_path_; }

  // ---- app state (`app_state`)
  // The stored text, else the fallback; a failed read is logged and answers
  // the fallback.
  std::string get_state(std::string_view key, std::string_view fallback = {});
  // As get_state, but nothing when the read failed, so read-modify-write
  // callers never mistake a failure for an empty value.
  std::optional<std::string> read_state(std::string_view key, std::string_view fallback = {});
  // Whether the value was stored. A locked database is retried, then the
  // value is dropped with a warning in the log; it never throws.
  bool set_state(std::string_view key, std::string_view value);

  // ---- key-value documents (`kv_store`)
  // The stored text, else the fallback, also when the read fails.
  std::optional<std::string> get_kv(std::string_view key, std::optional<std::string> fallback = std::nullopt);
  // Stores with the current time; false when it was not stored.
  bool set_kv(std::string_view key, std::string_view value);

  // ---- broker UTC offset per (symbol, timeframe)
  void remember_utc_offset(std::string_view symbol, std::string_view timeframe, qint64 offset_s);
  // The offset read as a whole number (empty text or null count as 0);
  // anything unreadable is ignored.
  void remember_utc_offset(std::string_view symbol, std::string_view timeframe, const Json& offset_s);
  // The remembered, persisted or derived offset; 0 when nothing is known.
  qint64 get_utc_offset(std::string_view symbol, std::string_view timeframe);
  // The memory's entry alone, so a reader can tell "unknown" from 0.
  std::optional<qint64> remembered_utc_offset(std::string_view symbol, std::string_view timeframe);

  // ---- the Darid-Izor account list kept in app state
  LocalMetaAccountRepository& local_meta_accounts() { return *local_meta_accounts_; }

  // ---- Candles and current bars (sqlite_store_candles.cpp) ----
  // A bar is identified by its UTC open time within its pair, and every
  // write replaces all of a bar's columns. Operations marked "normalised"
  // trim and upper-case the symbol and timeframe and do nothing for an empty
  // one; the others match them as given. Database failures come back as a
  // failed Result, with the operation's uncommitted rows rolled back.

  struct CandleCacheCounts {
    qint64 candles = 0;
    qint64 bar_current = 0;
    qint64 total = 0;

    bool operator==(const CandleCacheCounts&) const = default;
  };

  // Normalised. Writes the bars in one transaction and answers the rows
  // written; bars that open after the future cut-off are left out. The first
  // broker UTC offset the bars carry is remembered for the pair.
  Result<int> upsert_bars(std::string_view symbol, std::string_view timeframe, const std::vector<Bar>& bars);
  // Bar records as JSON; a record whose prices or volume are not numbers
  // fails the call before anything is written.
  Result<int> upsert_bars(std::string_view symbol, std::string_view timeframe, const Json& records);
  Result<int> upsert_bar(std::string_view symbol, std::string_view timeframe, const Bar& bar);
  // Normalised. Replaces the pair's forming bar whatever its time; a bar
  // without a time or in the future is refused (answer false), its offset
  // still remembered.
  Result<bool> upsert_current_bar(std::string_view symbol, std::string_view timeframe, const CurrentBar& bar);
  Result<bool> upsert_current_bar(std::string_view symbol, std::string_view timeframe, const Json& record);

  // Oldest first: every bar, or those at or after since_t.
  Result<std::vector<Bar>> get_bars(std::string_view symbol, std::string_view timeframe,
                                    std::optional<qint64> since_t = std::nullopt);
  // start_t <= time < end_t, oldest first.
  Result<std::vector<Bar>> get_bars_range(std::string_view symbol, std::string_view timeframe, qint64 start_t,
                                          qint64 end_t);
  Result<std::optional<qint64>> get_last_bar_time(std::string_view symbol, std::string_view timeframe);
  Result<std::optional<qint64>> get_last_history_bar_time(std::string_view symbol,
                                                          std::string_view timeframe);
  // Normalised, as is get_current_bar.
  Result<std::optional<double>> get_last_close(std::string_view symbol, std::string_view timeframe);
  Result<std::optional<CurrentBar>> get_current_bar(std::string_view symbol, std::string_view timeframe);
  // Normalised; the rows deleted.
  Result<int> delete_current_bar(std::string_view symbol, std::string_view timeframe);
  // Normalised; deletes bars after after_t, nothing when after_t is not positive.
  Result<int> delete_bars_after(std::string_view symbol, std::string_view timeframe, qint64 after_t);
  // Normalised; both tables. The pair's remembered UTC offset stays.
  Result<int> clear_symbol_timeframe_history(std::string_view symbol, std::string_view timeframe);

  // Stored bars with the forming bar merged in: appended when later than
  // the last stored bar, in its place at the same time, ignored when older.
  Result<std::vector<Bar>> get_bars_with_current(std::string_view symbol, std::string_view timeframe,
                                                 std::optional<qint64> since_t = std::nullopt);
  // The newest `limit` bars after that merge, oldest first.
  Result<std::vector<Bar>> get_recent_bars_with_current(std::string_view symbol, std::string_view timeframe,
                                                        qint64 limit);
  // Bars before before_t, oldest first, at most limit, and whether older ones exist.
  Result<BarPage> get_bars_before_page(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                                       qint64 limit);
  // Normalised. Bars still unconfirmed `periods` bar lengths after they opened.
  Result<std::optional<UnconfirmedWindow>> get_mature_unconfirmed_window(std::string_view symbol,
                                                                         std::string_view timeframe,
                                                                         qint64 timeframe_seconds,
                                                                         qint64 periods = 2);
  // Normalised. The broker open time of the newest bar.
  Result<std::optional<qint64>> get_last_history_broker_open_ts(std::string_view symbol,
                                                                std::string_view timeframe);
  // Normalised. The broker open time of the bar at utc_time, else of the newest bar.
  Result<std::optional<qint64>> lookup_broker_open_ts(std::string_view symbol, std::string_view timeframe,
                                                      qint64 utc_time);
  // Keeps the newest `keep` bars of the pair; the rows deleted.
  Result<int> prune_keep_last(std::string_view symbol, std::string_view timeframe, qint64 keep);
  // A count that fails reads as 0.
  CandleCacheCounts count_candle_cache_records();
  // Empties both tables and forgets every UTC offset; the counts before.
  Result<CandleCacheCounts> clear_all_candle_cache();

  // Table seconds of a timeframe, 60 for any other.
  static qint64 _tf_seconds(std::string_view timeframe);
  // Bars opening after now + max(10, 2 x bar length) are future bars; 0
  // when the clock gives nothing.
  qint64 _future_cutoff_t(std::string_view timeframe) const;
  static qint64 _coerce_epoch_seconds(const Json& value, qint64 fallback = 0);

  // ---- Plans, charts, account caches, symbols, mappings, drawings, alerts ----


  // ---- life
  // Optimises, checkpoints the write-ahead log and closes; later calls do
  // nothing, later operations answer their failure values.
  void close();
  bool is_closed() const;

  // ---- for the store's own families and the Darid-Izor history purge
  // Runs f(sqlite::Database&) under the store lock; exceptions of f reach
  // the caller, who catches them before leaving the storage code.
  template <class F>
  decltype(auto) with_connection(F&& f) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::forward<F>(f)(db_);
  }
  // Runs one statement, retrying while the database is locked (the caller
  // holds the lock, normally inside with_connection). With commit, an open
  // transaction is committed as part of the attempt. False when it was not
  // written; errors other than operational ones throw sqlite::Error.
  bool execute_write_retry(std::string_view sql, const std::vector<sqlite::Value>& params,
                           bool commit = false);
  const sqlite::WriteRetry& write_retry() const { return options_.write_retry; }
  const Clock& clock() const { return *clock_; }

 private:
  static std::pair<std::string, std::string> offset_pair(std::string_view symbol, std::string_view timeframe);
  // True when the memory changed; the caller persists it then.
  bool note_utc_offset(const std::pair<std::string, std::string>& pair, qint64 offset_s);
  std::optional<qint64> derive_utc_offset(const std::pair<std::string, std::string>& pair);

  QString db_path_;
  CandleStoreOptions options_;
  const Clock* clock_;
  mutable std::recursive_mutex lock_;
  sqlite::Database db_;
  bool closed_ = false;
  std::string last_write_error_;
  std::unique_ptr<AppStateRepository> app_state_;
  std::unique_ptr<KeyValueRepository> kv_;
  std::unique_ptr<LocalMetaAccountRepository> local_meta_accounts_;
  std::map<std::pair<std::string, std::string>, qint64> utc_offsets_;
};

// ---- protected secrets, free of any store state and safe on any thread

inline constexpr const char* SECRET_TAG_WIN32_DPAPI = "win32-dpapi-v1";
inline constexpr const char* SECRET_TAG_PLAIN = "plain-v1";

struct ProtectedSecret {
  std::string blob;
  std::string tag;
};

// An empty secret, or one that cannot be protected, gives an empty blob under
// "plain-v1": it is not stored.
ProtectedSecret _protect_broker_secret(std::string_view secret);
// Empty when there is no secret or it cannot be read back; blobs of older
// records under "plain-v1", an empty or an unknown tag are the secret itself.
std::string _unprotect_broker_secret(std::string_view blob, std::string_view tag);

}  // namespace vantrel
