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
