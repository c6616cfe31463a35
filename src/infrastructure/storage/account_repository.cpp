#include "infrastructure/storage/account_repository.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "infrastructure/storage/repository_transaction.h"
#include "infrastructure/storage/row_values.h"
#include "infrastructure/storage/stored_secret.h"
#include "platform/protected_secret.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace account_repository_cpp {

constexpr long long kTradeDefaultLimit = 10;
constexpr long long kTradeMaxLimit = 50;
constexpr long long kDemoDefaultLimit = 100;
constexpr long long kDemoMaxLimit = 500;

constexpr const char* kTradeColumns =
    "SELECT id, ip_address, login, password, server_name, account_type FROM trade_accounts";
constexpr const char* kDemoColumns =
    "SELECT account_no, display_name, initial_margin, leverage, fetched_at, raw_json FROM "
    "demo_accounts_cache";

// The tags the protect operation writes, which a column value may start with.
const char* known_tag(std::string_view stored, std::string_view* blob) {
  for (const char* tag : {platform::PROTECTED_SECRET_TAG, SECRET_TAG_WIN32_DPAPI, SECRET_TAG_PLAIN}) {
    const std::string prefix = std::string(tag) + ":";
    if (starts_with_ci(stored, prefix)) {
      if (blob) *blob = stored.substr(prefix.size());
      return tag;
    }
  }
  return nullptr;
}

std::string text_at(sqlite::Statement& st, int col) {
  return row_values::text_of(st.column_value(col));
}

}  // namespace account_repository_cpp

// ---- trade accounts

TradeAccountRepository::TradeAccountRepository(sqlite::Database& db, const Clock& clock)
    : db_(db), clock_(clock) {}

std::string TradeAccountRepository::stored_password(std::string_view password) {
  const ProtectedSecret secret = _protect_broker_secret(password);
  if (secret.blob.empty()) return {};
  return secret.tag + ":" + secret.blob;
}

std::string TradeAccountRepository::password_of(std::string_view stored) {
  std::string_view blob;
  if (const char* tag = account_repository_cpp::known_tag(stored, &blob))
    return _unprotect_broker_secret(blob, tag);
  return std::string(stored);
}

bool TradeAccountRepository::is_clear_text(std::string_view stored) {
  if (stored.empty()) return false;
  const char* tag = account_repository_cpp::known_tag(stored, nullptr);
  return tag == nullptr || std::string_view(tag) == SECRET_TAG_PLAIN;
}

std::vector<Json> TradeAccountRepository::records_of(sqlite::Statement& st) {
  using account_repository_cpp::text_at;
  std::vector<Json> records;
  std::vector<std::pair<qint64, std::string>> clear_text;
  while (st.step()) {
    const auto id = row_values::whole_of(st.column_value(0));
    if (!id) continue;
    const std::string stored = text_at(st, 3);
    if (is_clear_text(stored)) clear_text.emplace_back(*id, stored);
    Json record = Json::object();
    record["id"] = *id;
    record["ip_address"] = text_at(st, 1);
    record["login"] = text_at(st, 2);
    record["password"] = password_of(stored);
    record["server_name"] = text_at(st, 4);
    record["account_type"] = text_at(st, 5);
    records.push_back(std::move(record));
  }
  st.reset();
  // Passwords an older version kept in the clear are protected now; the
  // read stands even when that write cannot be made, and the row stays in
  // the clear, so the next read protects it again.
  for (const auto& [id, stored] : clear_text) {
    const std::string protected_form = stored_password(password_of(stored));
    if (protected_form.empty()) continue;
    try {
      db_.execute("UPDATE trade_accounts SET password = ? WHERE id = ? AND password = ?",
                  {sqlite::Value(protected_form), sqlite::Value(id), sqlite::Value(stored)});
    } catch (const sqlite::Error& e) {
      result_detail::log_captured("TradeAccountRepository.protect_password",
                                  "account " + std::to_string(id) + ": " + e.what());
    }
  }
  return records;
}

std::vector<Json> TradeAccountRepository::list_accounts(const Json& limit) {
  using namespace account_repository_cpp;
  const long long n = std::clamp(to_int(limit).value_or(kTradeDefaultLimit), 1LL, kTradeMaxLimit);
  auto st = db_.prepare(std::string(kTradeColumns) + " ORDER BY id ASC LIMIT ?");
  st.bind_int64(1, n);
  return records_of(st);
}

std::optional<Json> TradeAccountRepository::get_account(long long account_id) {
  if (account_id <= 0) return std::nullopt;
  auto st = db_.prepare(std::string(account_repository_cpp::kTradeColumns) + " WHERE id = ?");
  st.bind_int64(1, account_id);
  auto records = records_of(st);
  if (records.empty()) return std::nullopt;
  return std::move(records.front());
}

qint64 TradeAccountRepository::add_account(std::string_view ip_address, std::string_view login,
                                           std::string_view password, std::string_view server_name,
                                           std::string_view account_type, bool commit) {
  RepositoryTransaction tx(db_, commit);
  db_.execute(
      "INSERT INTO trade_accounts(ip_address, login, password, server_name, account_type, updated_at) "
      "VALUES(?, ?, ?, ?, ?, ?)",
      {sqlite::Value(trim(ip_address)), sqlite::Value(trim(login)), sqlite::Value(stored_password(password)),
       sqlite::Value(trim(server_name)), sqlite::Value(trim(account_type)),
       sqlite::Value(clock_.wall_ms() / 1000)});
  const qint64 id = db_.last_insert_rowid();
  tx.commit();
  return id;
}

bool TradeAccountRepository::update_account(long long account_id, std::string_view ip_address,
                                            std::string_view login, std::string_view password,
                                            std::string_view server_name, std::string_view account_type,
                                            bool commit) {
  if (account_id <= 0) return false;
  RepositoryTransaction tx(db_, commit);
  db_.execute(
      "UPDATE trade_accounts SET ip_address = ?, login = ?, password = ?, server_name = ?, account_type = ?, "
      "updated_at = ? WHERE id = ?",
      {sqlite::Value(trim(ip_address)), sqlite::Value(trim(login)), sqlite::Value(stored_password(password)),
       sqlite::Value(trim(server_name)), sqlite::Value(trim(account_type)),
       sqlite::Value(clock_.wall_ms() / 1000), sqlite::Value(account_id)});
  tx.commit();
  return true;
}

bool TradeAccountRepository::delete_account(long long account_id, bool commit) {
  if (account_id <= 0) return false;
  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM trade_accounts WHERE id = ?", {sqlite::Value(account_id)});
  tx.commit();
  return true;
}

// ---- demo accounts

namespace account_repository_cpp {

std::optional<Json> demo_record(sqlite::Statement& st) {
  const auto number_or_zero = [&](int col) -> std::optional<double> {
    const sqlite::Value v = st.column_value(col);
    if (v.is_null()) return 0.0;
    return row_values::number_of(v);
  };
  const auto margin = number_or_zero(2);
  const auto leverage = number_or_zero(3);
  const auto fetched = number_or_zero(4);
  if (!margin || !leverage || !fetched) return std::nullopt;
  Json record = Json::object();
  record["account_no"] = trim(text_at(st, 0));
  record["display_name"] = trim(text_at(st, 1));
  record["initial_margin"] = *margin;
  record["leverage"] = truncated_int(*leverage).value_or(0);
  record["fetched_at"] = truncated_int(*fetched).value_or(0);
  record["raw"] = parse_json_object(text_at(st, 5));
  return record;
}

struct DemoRow {
  std::string account_no;
  std::string display_name;
  double initial_margin = 0.0;
  long long leverage = 0;
  long long fetched_at = 0;
  std::string raw_json;
};

std::optional<DemoRow> demo_row(const Json& item, qint64 now_s) {
  if (!item.is_object()) return std::nullopt;
  DemoRow row;
  row.account_no = first_text(item, {"account_no", "login"});
  if (row.account_no.empty()) return std::nullopt;
  row.display_name = first_text(item, {"display_name", "name"});
  if (row.display_name.empty()) row.display_name = "vTl-Demo-" + row.account_no;
  for (const char* key : {"initial_margin", "balance"}) {
    auto it = item.find(key);
    if (it == item.end() || !truthy(*it)) continue;
    const auto margin = to_finite(*it);
    row.initial_margin = margin ? *margin : 0.0;
    break;
  }
  row.leverage = item.contains("leverage") ? to_int_or(item["leverage"], 0) : 0;
  const long long fetched = item.contains("fetched_at") ? to_int_or(item["fetched_at"], 0) : 0;
  row.fetched_at = fetched != 0 ? fetched : now_s;
  row.raw_json = dump_compact(item);
  return row;
}

}  // namespace account_repository_cpp

DemoAccountCacheRepository::DemoAccountCacheRepository(sqlite::Database& db, const Clock& clock)
    : db_(db), clock_(clock) {}

std::vector<Json> DemoAccountCacheRepository::list_accounts(const Json& limit) {
  using namespace account_repository_cpp;
  const long long n = std::clamp(to_int(limit).value_or(kDemoDefaultLimit), 1LL, kDemoMaxLimit);
  auto st = db_.prepare(std::string(kDemoColumns) +
                        " ORDER BY CAST(account_no AS INTEGER) ASC, account_no ASC LIMIT ?");
  st.bind_int64(1, n);
  std::vector<Json> records;
  while (st.step())
    if (auto record = demo_record(st)) records.push_back(std::move(*record));
  return records;
}

std::optional<Json> DemoAccountCacheRepository::get_account(std::string_view account_no) {
  const std::string number = trim(account_no);
  if (number.empty()) return std::nullopt;
  auto st = db_.prepare(std::string(account_repository_cpp::kDemoColumns) + " WHERE account_no = ?");
  st.bind_text(1, number);
  if (!st.step()) return std::nullopt;
  return account_repository_cpp::demo_record(st);
}

int DemoAccountCacheRepository::replace_accounts(const std::vector<Json>& accounts, bool commit) {
  const qint64 now_s = clock_.wall_ms() / 1000;
  std::vector<account_repository_cpp::DemoRow> rows;
  std::set<std::string> taken;
  for (const auto& item : accounts) {
    auto row = account_repository_cpp::demo_row(item, now_s);
    // A site list that repeats a number keeps its first entry.
    if (row && taken.insert(row->account_no).second) rows.push_back(std::move(*row));
  }
  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM demo_accounts_cache");
  auto st = db_.prepare(
      "INSERT INTO demo_accounts_cache(account_no, display_name, initial_margin, leverage, fetched_at, "
      "raw_json) "
      "VALUES(?, ?, ?, ?, ?, ?)");
  for (const auto& row : rows) {
    st.bind_all({sqlite::Value(row.account_no), sqlite::Value(row.display_name),
                 sqlite::Value(row.initial_margin), sqlite::Value(row.leverage),
                 sqlite::Value(row.fetched_at), sqlite::Value(row.raw_json)});
    st.run();
    st.reset();
  }
  tx.commit();
  return static_cast<int>(rows.size());
}

}  // namespace vantrel
