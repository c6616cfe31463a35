#pragma once
// For the store's own table families, their tests and benchmarks only: the
// connection under the store lock, the write retry, and the pure rules the
// families share. Nothing outside storage includes this.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"

namespace vantrel {

class Clock;

class CandleStoreInternals {
 public:
  // Runs f(sqlite::Database&) under the store lock; exceptions of f reach
  // the caller, who catches them before leaving the storage code.
  template <class F>
  static decltype(auto) with_connection(CandleStore& store, F&& f) {
    return store.with_connection(std::forward<F>(f));
  }
  // Runs one statement, retrying while the database is locked (the caller
  // holds the lock, normally inside with_connection). With commit, an open
  // transaction is committed as part of the attempt. False when it was not
  // written; errors other than operational ones throw sqlite::Error.
  static bool execute_write_retry(CandleStore& store, std::string_view sql,
                                  const std::vector<sqlite::Value>& params, bool commit = false) {
    return store.execute_write_retry(sql, params, commit);
  }
  static const sqlite::WriteRetry& write_retry(const CandleStore& store) { return store.options_.write_retry; }
  static int busy_timeout_ms(const CandleStore& store) { return store.options_.busy_timeout_ms; }
};

// Table seconds of a timeframe, 60 for any other.
qint64 _tf_seconds(std::string_view timeframe);
qint64 _coerce_epoch_seconds(const Json& value, qint64 fallback = 0);
// The records every reader of an account list gets, with their alias keys;
// nothing for a non-object or an id that is not a positive whole number.
std::optional<Json> _normalize_broker_account_cache_item(const Json& item);
std::optional<Json> _normalize_broker_account_cache_item(const Json& item, const Clock& clock);
std::optional<Json> _normalize_remote_account_cache_item(const Json& item);

}  // namespace vantrel
