#include "storage/sqlite_store.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <stdexcept>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/failure_count.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "infrastructure/storage/app_state.h"
#include "infrastructure/storage/kv_store.h"
#include "local_meta/storage.h"
#include "storage/schema.h"

namespace vantrel {
namespace sqlite_store_cpp {

constexpr qint64 kMaxDerivedOffsetS = 604'800;

std::string offset_key(const std::pair<std::string, std::string>& pair) {
  return "utc_offset_sec:" + pair.first + ":" + pair.second;
}

// Keys may be logged; values never are, they can hold account records.
void warn(const char* what, std::string_view key, const std::string& why) {
  qWarning("store: %s \"%.*s\": %s", what, static_cast<int>(key.size()), key.data(), why.c_str());
}

}  // namespace sqlite_store_cpp

CandleStore::CandleStore(const QString& db_path, CandleStoreOptions options)
    : db_path_(db_path.isEmpty() ? config::db_file() : db_path),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &system_clock()) {
  const QString folder = QFileInfo(db_path_).absolutePath();
  if (!QDir().mkpath(folder)) throw std::runtime_error("Cannot create the folder " + folder.toStdString());

  std::lock_guard<std::recursive_mutex> guard(lock_);
  db_ = sqlite::Database(db_path_, sqlite::Database::default_flags(), options_.busy_timeout_ms);
  db_.pragma("journal_mode=WAL");
  db_.pragma("busy_timeout=" + std::to_string(options_.busy_timeout_ms));
  db_.pragma("synchronous=NORMAL");
  db_.pragma("temp_store=MEMORY");
  // Cascading deletes of plan charts and drawings depend on it.
  db_.pragma("foreign_keys=ON");
  store_schema::apply(db_);

  app_state_ = std::make_unique<AppStateRepository>(
      db_, [this](const std::function<void()>& write) { return execute_write_retry(write); });
  kv_ = std::make_unique<KeyValueRepository>(db_);
  local_meta_accounts_ = std::make_unique<LocalMetaAccountRepository>(
      STATE_KEY_LOCAL_META_ACCOUNTS_CACHE,
      [this](const std::string& key, const std::string& fallback) { return read_state(key, fallback); },
      [this](const std::string& key, const std::string& value) { return set_state(key, value); }, *clock_);
}

CandleStore::~CandleStore() {
  close();
}

Result<std::unique_ptr<CandleStore>> CandleStore::open(const QString& db_path, CandleStoreOptions options) {
  return attempt([&] { return std::make_unique<CandleStore>(db_path, std::move(options)); });
}

bool CandleStore::execute_write_retry(std::string_view sql, const std::vector<sqlite::Value>& params,
                                      bool commit) {
  return execute_write_retry([&] {
    db_.execute(sql, params);
    if (commit && db_.in_transaction()) db_.exec("COMMIT");
  });
}

bool CandleStore::execute_write_retry(const std::function<void()>& write) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto written = sqlite::run_with_write_retry(db_, options_.write_retry, write);
  if (!written.ok) last_write_error_ = written.error;
  return written.ok;
}

// ---- app state

std::optional<std::string> CandleStore::read_state(std::string_view key, std::string_view fallback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto value = attempt([&] { return app_state_->get_state(key, fallback); });
  if (!value) {
    sqlite_store_cpp::warn("cannot read app state", key, value.error);
    return std::nullopt;
  }
  return std::move(value.data);
}

std::string CandleStore::get_state(std::string_view key, std::string_view fallback) {
  auto value = read_state(key, fallback);
  return value ? std::move(*value) : std::string(fallback);
}

bool CandleStore::set_state(std::string_view key, std::string_view value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  last_write_error_.clear();
  const auto stored = attempt([&] { return app_state_->set_state(key, value); });
  if (stored && stored.data) return true;
  if (!stored) db_.rollback_quietly();
  sqlite_store_cpp::warn("app state value not stored", key, stored ? last_write_error_ : stored.error);
  return false;
}

// ---- key-value documents

std::optional<std::string> CandleStore::get_kv(std::string_view key, std::optional<std::string> fallback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto value = attempt([&] { return kv_->get(key); });
  if (!value) sqlite_store_cpp::warn("cannot read key-value entry", key, value.error);
  if (value && value.data) return std::move(value.data);
  return fallback;
}

bool CandleStore::set_kv(std::string_view key, std::string_view value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto stored = attempt([&] { kv_->set(key, value, clock_->wall_ms() / 1000); });
  if (stored) return true;
  db_.rollback_quietly();
  sqlite_store_cpp::warn("key-value entry not stored", key, stored.error);
  return false;
}

// ---- UTC offsets

std::pair<std::string, std::string> CandleStore::offset_pair(std::string_view symbol,
                                                             std::string_view timeframe) {
  return {to_upper(trim(symbol)), to_upper(trim(timeframe))};
}

bool CandleStore::note_utc_offset(const std::pair<std::string, std::string>& pair, qint64 offset_s) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = utc_offsets_.find(pair);
  if (it != utc_offsets_.end() && it->second == offset_s) return false;
  utc_offsets_[pair] = offset_s;
  return true;
}

void CandleStore::remember_utc_offset(std::string_view symbol, std::string_view timeframe, qint64 offset_s) {
  const auto pair = offset_pair(symbol, timeframe);
  if (pair.first.empty() || pair.second.empty()) return;
  // An unchanged offset costs no database write.
  if (note_utc_offset(pair, offset_s)) set_kv(sqlite_store_cpp::offset_key(pair), std::to_string(offset_s));
}

void CandleStore::remember_utc_offset(std::string_view symbol, std::string_view timeframe,
                                      const Json& offset_s) {
  if (offset_s.is_null() || (offset_s.is_string() && trim(offset_s.get_ref<const std::string&>()).empty())) {
    remember_utc_offset(symbol, timeframe, qint64{0});
    return;
  }
  const auto value = to_int(offset_s);
  if (!value) return;
  remember_utc_offset(symbol, timeframe, static_cast<qint64>(*value));
}

std::optional<qint64> CandleStore::remembered_utc_offset(std::string_view symbol,
                                                         std::string_view timeframe) {
  const auto pair = offset_pair(symbol, timeframe);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = utc_offsets_.find(pair);
  if (it == utc_offsets_.end()) return std::nullopt;
  return it->second;
}

std::optional<qint64> CandleStore::derive_utc_offset(const std::pair<std::string, std::string>& pair) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto derived = attempt([&]() -> std::optional<qint64> {
    auto st = db_.prepare(
        "SELECT t, broker_open_ts, open_time_utc FROM candles "
        "WHERE symbol = ? AND tf = ? AND broker_open_ts > 0 ORDER BY t DESC LIMIT 1");
    st.bind_text(1, pair.first);
    st.bind_text(2, pair.second);
    if (!st.step()) return std::nullopt;
    const qint64 t = st.column_int64(0);
    const qint64 broker = st.column_int64(1);
    const qint64 open_utc = st.column_int64(2);
    const qint64 utc = open_utc != 0 ? open_utc : t;
    if (broker <= 0 || utc <= 0) return std::nullopt;
    const qint64 diff = broker - utc;
    if (std::llabs(diff) > sqlite_store_cpp::kMaxDerivedOffsetS) return std::nullopt;
    return diff;
  });
  // Every chart load asks; the caller falls back to no offset.
  if (!derived) count_failure("store.derive_utc_offset", derived.error);
  return derived ? derived.data : std::nullopt;
}

qint64 CandleStore::get_utc_offset(std::string_view symbol, std::string_view timeframe) {
  const auto pair = offset_pair(symbol, timeframe);
  if (pair.first.empty() || pair.second.empty()) return 0;
  if (auto known = remembered_utc_offset(pair.first, pair.second)) return *known;

  qint64 offset = 0;
  if (auto persisted = get_kv(sqlite_store_cpp::offset_key(pair))) offset = to_int_or(Json(*persisted), 0);
  if (offset == 0) {
    if (auto derived = derive_utc_offset(pair)) {
      offset = *derived;
      remember_utc_offset(pair.first, pair.second, offset);
    }
  }
  // A pair with nothing known answers 0 from memory from now on.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  utc_offsets_[pair] = offset;
  return offset;
}

// ---- life

void CandleStore::close() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (closed_) return;
  closed_ = true;
  // Both are housekeeping: a failure costs a slower next start, never data.
  const auto optimized = attempt([&] { db_.exec("PRAGMA optimize"); });
  if (!optimized) sqlite_store_cpp::warn("not optimised on close", db_path_.toStdString(), optimized.error);
  const auto checkpointed = attempt([&] { (void)db_.pragma("wal_checkpoint(PASSIVE)"); });
  if (!checkpointed)
    sqlite_store_cpp::warn("log not checkpointed on close", db_path_.toStdString(), checkpointed.error);
  db_.close();
}

bool CandleStore::is_closed() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return closed_;
}

}  // namespace vantrel
