/*
 * Decides whether a trading account is locked by reading signed JSON files under one data root. A
 * read needs the installation key first, then accepts a file only if its HMAC matches under that
 * key, then looks for a locked row in the bridge file and, failing that, for a lock marker in the
 * logs folder. Two process-wide maps behind one mutex keep the key probe of each folder and the
 * locks already seen. ward_haven_status_before_initialize answers from the remembered locks before
 * it reads those files, so a lock stays in force until clear_ward_haven_runtime_lock drops it.
 */
#include "local_meta/ward_haven_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

namespace ward_haven_bridge_cpp {

// What one folder yielded; `key` stays empty unless `provisioned` is true.
struct InstallationProbe {
  bool provisioned = false;
  std::string key;
};

using LockCacheKey = std::pair<qint64, std::string>;

// Guards both maps below. Their accessors hand out bare references, so a caller must hold this
// lock for as long as it uses a map or an iterator into it.
std::recursive_mutex& cache_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// Keyed by folder text. Entries are added but never replaced, so the first probe of a folder, even
// a failed one, holds until the process ends.
std::map<std::string, InstallationProbe>& installation_cache() {
  static std::map<std::string, InstallationProbe> cache;
  return cache;
}

// Keyed by login and folded server name; the server part is empty when the lock record names no
// server.
std::map<LockCacheKey, WardHavenAccountStatus>& runtime_lock_cache() {
  static std::map<LockCacheKey, WardHavenAccountStatus> cache;
  return cache;
}

// A variable holding only white space counts as unset.
bool data_root_from_environment() {
  return !trimmed(qEnvironmentVariable("OSKEL_DATA_ROOT").toStdString()).empty();
}

// Off Windows the default folder is no path at all: probing it would read a
// file named like it in the working folder.
QString data_root() {
  if (data_root_from_environment()) return qEnvironmentVariable("OSKEL_DATA_ROOT");
#ifdef Q_OS_WIN
  return QString::fromLatin1(DEFAULT_DATA_ROOT);
#else
  return {};
#endif
}

// Decimal text with an optional sign, surrounding white space allowed.
std::optional<qint64> integer_text(std::string_view text) {
  const std::string clean = trimmed(text);
  std::string_view digits = clean;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars takes a minus but no plus, hence the plus removed above. Without this test "+-5"
  // would lose its plus and read as -5.
  if (digits.empty() || (digits.front() == '-' && clean.front() == '+')) return std::nullopt;
  qint64 value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: "12a" stops at the "a" and is refused, as is a number past 64
  // bits.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A whole number written as one: an integer, or a text of digits. Decimals
// are refused, so a record's 7.9 never stands for login 7.
std::optional<qint64> record_integer(const Json& value) {
  if (value.is_number_integer()) return to_int(value);  // nothing past the 64-bit range
  if (value.is_string()) return integer_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// Missing and malformed fields both read as 0, so a 0 can also mean that the record did not say.
qint64 record_integer_or_zero(const Json& record, const char* key) {
  if (!record.is_object() || !record.contains(key)) return 0;
  return record_integer(record[key]).value_or(0);
}

std::optional<qint64> login_of(const Json& login) {
  if (login.is_number_integer()) return to_int(login);
  if (login.is_string()) return integer_text(login.get_ref<const std::string&>());
  return std::nullopt;
}

// A login that is no whole number becomes 0. No lock is remembered under 0, so such a key finds
// nothing. Server names that differ only in case or outer white space share a key.
LockCacheKey account_cache_key(const Json& login, std::string_view server) {
  return {login_of(login).value_or(0), case_fold(trimmed(server))};
}

// The mutex is released while the files are read, so two threads may probe the same folder at
// once; emplace keeps whichever result arrives first and both callers get that one.
InstallationProbe installation_secret(const QString& folder) {
  const std::string cache_key = folder.toStdString();
  {
    std::lock_guard<std::recursive_mutex> guard(cache_lock());
    const auto it = installation_cache().find(cache_key);
    if (it != installation_cache().end()) return it->second;
  }
  InstallationProbe probe;
  if (!folder.isEmpty()) {
    QFile key_file(QDir(folder).filePath(".guard.key"));
    if (key_file.open(QIODevice::ReadOnly)) {
      const QByteArray key = key_file.readAll().trimmed();
      const QFileInfo config(QDir(folder).filePath("config.json"));
      // Under the default folder the key file alone is not enough: config.json must lie beside it.
      // A root named by the environment needs only a key that is not blank.
      probe.provisioned = !key.isEmpty() && (data_root_from_environment() || (config.isFile()));
      if (probe.provisioned) probe.key = key.toStdString();
    }
  }
  std::lock_guard<std::recursive_mutex> guard(cache_lock());
  return installation_cache().emplace(cache_key, probe).first->second;
}

std::optional<Json> read_signed(const QString& path, const std::string& key) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  // These three bytes are the UTF-8 byte order mark, which is not part of the JSON text.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const auto envelope = parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (!envelope || !envelope->is_object()) return std::nullopt;
  const auto payload = envelope->find("payload");
  const auto signature = envelope->find("signature");
  if (payload == envelope->end() || !payload->is_object()) return std::nullopt;
  if (signature == envelope->end() || !signature->is_string()) return std::nullopt;
  // The digest covers the payload written out again in canonical form, not the bytes in the file,
  // so spacing and key order on disk do not matter. Envelope fields other than the payload are not
  // covered by it.
  const std::string expected = hmac_sha256_hex(key, ward_haven_canonical_signature(*payload));
  // An empty digest is refused before the comparison; otherwise an empty signature text would
  // equal it.
  if (expected.empty() || !constant_time_equal(signature->get_ref<const std::string&>(), expected))
    return std::nullopt;
  return *payload;
}

std::vector<Json> trades_of(const Json& record) {
  std::vector<Json> trades;
  const auto it = record.find("trades");
  if (it == record.end() || !it->is_array()) return trades;
  for (const auto& trade : *it)
    if (trade.is_object()) trades.push_back(trade);
  return trades;
}

// Marks the status verified without checking anything itself, so `record` must come from a payload
// that read_signed accepted, either whole or as one of its rows.
WardHavenAccountStatus status_from_payload(const Json& record, const QString& path, bool installed) {
  WardHavenAccountStatus status;
  status.installed = installed;
  status.verified = true;
  status.source_path = path.toStdString();
  status.locked = record.contains("locked") && truthy(record["locked"]);
  status.account_login = record_integer_or_zero(record, "account_login");
  status.account_server = text_of(record, "account_server");
  status.day_start_epoch = record_integer_or_zero(record, "day_start_epoch");
  status.day_label = text_of(record, "day_label");
  if (status.day_label.empty()) status.day_label = text_of(record, "day_start_utc");
  status.risk_count = record_integer_or_zero(record, "risk_count");
  status.threshold = record_integer_or_zero(record, "threshold");
  status.marker_id = first_text(record, {"lock_marker_id", "marker_id"});
  status.trades = trades_of(record);
  return status;
}

// `folded_filter` must already be trimmed and case-folded, since only the record's side is folded
// here.
bool server_matches(const Json& record, const std::string& folded_filter) {
  return folded_filter.empty() || case_fold(text_of(record, "account_server")) == folded_filter;
}

// The keys of "accounts" are ignored; a row is matched later by its own account_login field.
std::vector<Json> bridge_rows(const std::optional<Json>& bridge) {
  std::vector<Json> rows;
  if (!bridge) return rows;
  const auto accounts = bridge->find("accounts");
  if (accounts == bridge->end() || !accounts->is_object()) return rows;
  for (const auto& row : *accounts)
    if (row.is_object()) rows.push_back(row);
  return rows;
}

// Picks the latest day first and looks at its lock afterwards, so an unlocked newer day hides an
// older locked one: day 100 locked and day 200 unlocked gives nothing. Of two rows with the same
// day the first one stays.
std::optional<WardHavenAccountStatus> locked_bridge_row(const std::vector<Json>& rows, const QString& path,
                                                        qint64 login, const std::string& folded_filter) {
  const Json* best = nullptr;
  qint64 best_day = 0;
  for (const auto& row : rows) {
    if (record_integer_or_zero(row, "account_login") != login || !server_matches(row, folded_filter))
      continue;
    const qint64 day = record_integer_or_zero(row, "day_start_epoch");
    if (!best || day > best_day) {
      best = &row;
      best_day = day;
    }
  }
  if (!best) return std::nullopt;
  WardHavenAccountStatus status = status_from_payload(*best, path, true);
  if (!status.locked) return std::nullopt;
  return status;
}

QStringList marker_files(const QString& root, qint64 login) {
  const QDir logs(QDir(root).filePath("logs"));
  QStringList names = logs.entryList({QString("account-%1-*.lock.json").arg(login)},
                                     QDir::Files | QDir::CaseSensitive | QDir::Hidden, QDir::NoSort);
  // Descending byte order of the names makes the search order fixed, and locked_marker takes the
  // first file that qualifies.
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.toStdString() > b.toStdString(); });
  for (auto& name : names) name = logs.filePath(name);
  return names;
}

std::optional<WardHavenAccountStatus> locked_marker(const QString& root, const std::string& key, qint64 login,
                                                    const std::string& folded_filter,
                                                    const std::vector<Json>& rows) {
  for (const QString& path : marker_files(root, login)) {
    const auto record = read_signed(path, key);
    // The file name only narrows the search; the login inside the signed payload decides.
    if (!record || record_integer_or_zero(*record, "account_login") != login) continue;
    if (!server_matches(*record, folded_filter)) continue;
    WardHavenAccountStatus status = status_from_payload(*record, path, true);
    if (!status.locked) continue;
    // A bridge row for the same login and day replaces the marker's trades, even with an empty
    // list, and its day label. If the row has no label, the marker's day_start_utc is used.
    for (const auto& row : rows) {
      if (record_integer_or_zero(row, "account_login") != login ||
          record_integer_or_zero(row, "day_start_epoch") != status.day_start_epoch)
        continue;
      status.trades = trades_of(row);
      status.day_label = text_of(row, "day_label");
      if (status.day_label.empty()) status.day_label = text_of(*record, "day_start_utc");
      break;
    }
    return status;
  }
  return std::nullopt;
}

}  // namespace ward_haven_bridge_cpp

Json WardHavenAccountStatus::as_snapshot() const {
  Json trade_list = Json::array();
  for (const auto& trade : trades) trade_list.push_back(trade);
  return Json{{"source_path", source_path},       {"account_login", account_login},
              {"account_server", account_server}, {"day_start_epoch", day_start_epoch},
              {"day_label", day_label},           {"locked", locked},
              {"risk_count", risk_count},         {"threshold", threshold},
              {"lock_marker_id", marker_id},      {"trades", std::move(trade_list)}};
}

// Must reproduce the signer's bytes exactly; a change in this form makes read_signed refuse every
// file signed in the old one.
std::string ward_haven_canonical_signature(const Json& payload) {
  return dump_canonical(payload);
}

bool ward_haven_service_available() {
  return ward_haven_bridge_cpp::installation_secret(ward_haven_bridge_cpp::data_root()).provisioned;
}

QString ward_haven_runtime_directory() {
  const QString root = ward_haven_bridge_cpp::data_root();
  // Joining "runtime" to an empty root would give a path relative to the working folder.
  return root.isEmpty() ? QString() : QDir(root).filePath("runtime");
}

WardHavenAccountStatus read_ward_haven_account_status(const Json& login, std::string_view server) {
  namespace w = ward_haven_bridge_cpp;
  const auto account = w::login_of(login);
  if (!account) return {};
  const std::string folded_filter = case_fold(trimmed(server));
  const QString root = w::data_root();
  const w::InstallationProbe probe = w::installation_secret(root);
  if (!probe.provisioned) return {};

  const QString bridge_path = QDir(ward_haven_runtime_directory()).filePath("vantrel-review.json");
  // The rows are kept even when none is locked, because locked_marker takes trades and labels from
  // them.
  const std::vector<Json> rows = w::bridge_rows(w::read_signed(bridge_path, probe.key));
  if (auto status = w::locked_bridge_row(rows, bridge_path, *account, folded_filter)) return *status;
  if (auto status = w::locked_marker(root, probe.key, *account, folded_filter, rows)) return *status;

  // Installed, but no matching lock was found, whether the files were absent, refused or unlocked.
  // The default status returned earlier has `installed` false instead.
  WardHavenAccountStatus none;
  none.installed = true;
  none.verified = true;
  return none;
}

void remember_ward_haven_runtime_lock(const std::optional<WardHavenAccountStatus>& status) {
  namespace w = ward_haven_bridge_cpp;
  if (!status || !status->locked || status->account_login <= 0) return;
  // The key uses the server named in the record, not the one the caller asked for. A lock found
  // with an empty filter on a record for "Demo" is therefore stored under that server.
  const w::LockCacheKey key{status->account_login, case_fold(trimmed(status->account_server))};
  std::lock_guard<std::recursive_mutex> guard(w::cache_lock());
  w::runtime_lock_cache().insert_or_assign(key, *status);
}

void clear_ward_haven_runtime_lock(const Json& login, std::string_view server) {
  namespace w = ward_haven_bridge_cpp;
  const w::LockCacheKey key = w::account_cache_key(login, server);
  std::lock_guard<std::recursive_mutex> guard(w::cache_lock());
  auto& cache = w::runtime_lock_cache();
  cache.erase(key);
  if (!key.second.empty()) {
    // The entry without a server has to go too, since the lookup before initialization falls back
    // to it and would still report the lock.
    cache.erase(w::LockCacheKey{key.first, {}});
    return;
  }
  // With no server given, every entry of this login is dropped. erase returns the next iterator,
  // which keeps the loop valid.
  for (auto it = cache.begin(); it != cache.end();) {
    it = it->first.first == key.first ? cache.erase(it) : std::next(it);
  }
}

std::optional<WardHavenAccountStatus> ward_haven_status_before_initialize(const Json& login,
                                                                          std::string_view server) {
  namespace w = ward_haven_bridge_cpp;
  if (!ward_haven_service_available()) return std::nullopt;
  const w::LockCacheKey key = w::account_cache_key(login, server);
  if (key.first <= 0) return std::nullopt;
  {
    std::lock_guard<std::recursive_mutex> guard(w::cache_lock());
    const auto& cache = w::runtime_lock_cache();
    // The exact server is tried first, then the entry without one. The mutex is released after
    // this block, so the file reads below do not hold up other threads.
    for (const auto& candidate : {key, w::LockCacheKey{key.first, {}}}) {
      const auto it = cache.find(candidate);
      if (it != cache.end() && it->second.locked) return it->second;
    }
  }
  WardHavenAccountStatus status = read_ward_haven_account_status(Json(key.first), server);
  if (!status.locked) return std::nullopt;
  remember_ward_haven_runtime_lock(status);
  return status;
}

}  // namespace vantrel
