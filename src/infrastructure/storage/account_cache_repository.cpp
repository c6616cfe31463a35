#include "infrastructure/storage/account_cache_repository.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/field_rules.h"
#include "core/value_rules.h"
#include "infrastructure/storage/account_list_payload.h"
#include "infrastructure/storage/stored_secret.h"

namespace vantrel {
namespace account_cache_repository_cpp {

constexpr long long kRemoteDefaultLimit = 10;
constexpr long long kRemoteMaxLimit = 200;
constexpr long long kBrokerDefaultLimit = 50;
constexpr long long kBrokerMaxLimit = 500;

constexpr const char* kRemoteTokenKeys[] = {"connection_token", "socket_token", "auth_token", "proxy_token",
                                            "trade_socket_token"};
constexpr const char* kRemoteRuntimeKeys[] = {"remote_container_status", "mt5_binding_status",
                                              "mt5_binding_message", "last_binding_checked_at"};
constexpr const char* kBrokerStoredTexts[] = {
    "broker_slug",  "broker_name", "account_number", "broker_username", "broker_gateway_session_open_url",
    "display_name", "server_name", "account_type",   "status",          "connection_status",
    "last_error"};

// Empty text, a number 0 and null all count as no value.
bool has_value(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return false;
  if (it->is_string()) return !trim(it->get_ref<const std::string&>()).empty();
  if (it->is_number()) return to_number_or(*it, 0.0) != 0.0;
  return truthy(*it);
}

using account_list_payload::id_of;
using account_list_payload::text_of;

}  // namespace account_cache_repository_cpp

// ---- remote accounts

RemoteAccountCacheRepository::RemoteAccountCacheRepository(std::string state_key,
                                                           AccountCacheAccess::ReadState read_state,
                                                           AccountCacheAccess::WriteState write_state,
                                                           AccountCacheAccess::Normalize normalize,
                                                           AccountCacheAccess::Protect protect)
    : AppStateAccountList(std::move(state_key), std::move(read_state), std::move(write_state)),
      normalize_(std::move(normalize)),
      protect_(std::move(protect)) {}

std::vector<Json> RemoteAccountCacheRepository::list_accounts(const Json& limit) const {
  using namespace account_cache_repository_cpp;
  return account_list_payload::list_views(load_payload(), normalize_, limit, kRemoteDefaultLimit,
                                          kRemoteMaxLimit);
}

std::optional<Json> RemoteAccountCacheRepository::get_account(long long account_id) const {
  return account_list_payload::find_view(
      account_id, [this] { return list_accounts(account_cache_repository_cpp::kRemoteMaxLimit); });
}

std::optional<int> RemoteAccountCacheRepository::replace_accounts(const std::vector<Json>& items) const {
  using namespace account_cache_repository_cpp;
  // A list that cannot be read must not lose its runtime fields to a refresh.
  const auto stored = read_records();
  if (!stored) return std::nullopt;
  std::map<qint64, const Json*> by_id;
  for (const auto& element : *stored)
    if (auto id = id_of(element)) by_id[*id] = &element;

  std::vector<Json> records;
  for (const auto& item : items) {
    auto record = normalize_(item);
    if (!record) continue;
    if (auto it = by_id.find(*id_of(*record)); it != by_id.end()) {
      for (const char* key : kRemoteRuntimeKeys)
        if (!has_value(*record, key) && has_value(*it->second, key)) (*record)[key] = (*it->second)[key];
    }
    const ProtectedSecret token =
        protect_ ? protect_(text_of(*record, "connection_token")) : ProtectedSecret{};
    for (const char* key : kRemoteTokenKeys) record->erase(key);
    (*record)["connection_token_blob"] = token.blob;
    (*record)["connection_token_encoding"] = token.tag.empty() ? std::string(SECRET_TAG_PLAIN) : token.tag;
    records.push_back(std::move(*record));
  }
  if (!save_payload(records)) return std::nullopt;
  return static_cast<int>(records.size());
}

bool RemoteAccountCacheRepository::update_binding_status(long long account_id, std::string_view container_status,
                                                         std::string_view mt5_status, std::string_view message,
                                                         qint64 checked_at_s) const {
  if (account_id <= 0) return false;
  auto records = read_records();
  if (!records) return false;
  for (Json& record : *records) {
    if (account_cache_repository_cpp::id_of(record) != account_id) continue;
    record["remote_container_status"] = std::string(container_status);
    record["mt5_binding_status"] = std::string(mt5_status);
    record["mt5_binding_message"] = trim(message);
    record["last_binding_checked_at"] = checked_at_s;
    return save_payload(*records);
  }
  return false;
}

// ---- broker accounts

BrokerAccountCacheRepository::BrokerAccountCacheRepository(
    std::string state_key, AccountCacheAccess::ReadState read_state,
    AccountCacheAccess::WriteState write_state, AccountCacheAccess::Normalize normalize,
    AccountCacheAccess::Protect protect, AccountCacheAccess::Unprotect unprotect, const Clock& clock)
    : AppStateAccountList(std::move(state_key), std::move(read_state), std::move(write_state), clock),
      normalize_(std::move(normalize)),
      protect_(std::move(protect)),
      unprotect_(std::move(unprotect)) {}

std::vector<Json> BrokerAccountCacheRepository::list_accounts(const Json& limit) const {
  using namespace account_cache_repository_cpp;
  return account_list_payload::list_views(load_payload(), normalize_, limit, kBrokerDefaultLimit,
                                          kBrokerMaxLimit);
}

std::optional<Json> BrokerAccountCacheRepository::get_account(long long account_id) const {
  return account_list_payload::find_view(
      account_id, [this] { return list_accounts(account_cache_repository_cpp::kBrokerMaxLimit); });
}

std::string BrokerAccountCacheRepository::stored_password(const Json& record) const {
  const std::string blob = first_text(record, {"broker_password_blob", "password_blob"});
  const std::string tag = first_text(record, {"broker_password_encoding", "password_encoding"});
  return unprotect_ ? unprotect_(blob, tag) : std::string();
}

std::optional<qint64> BrokerAccountCacheRepository::upsert_account(const Json& item) const {
  using namespace account_cache_repository_cpp;
  auto upsert = begin_upsert(item);
  if (!upsert) return std::nullopt;
  const qint64 target = upsert->id;
  const qint64 now_s = upsert->now_s;
  const Json* previous = upsert->stored;
  const Json& merged = upsert->merged;
  auto* records = &upsert->records;

  const auto view = normalize_(merged);
  if (!view) return std::nullopt;
  std::string password = text_of(*view, "broker_password");
  if (password.empty() && previous) password = stored_password(*previous);
  const ProtectedSecret secret = protect_ ? protect_(password) : ProtectedSecret{};

  // Exactly the stored fields, in their order.
  Json stored = Json::object();
  stored["id"] = target;
  for (const char* key : kBrokerStoredTexts) stored[key] = text_of(*view, key);
  stored["last_checked_at"] = to_int_or((*view)["last_checked_at"], 0);
  const long long view_created = to_int_or((*view)["created_at"], 0);
  stored["created_at"] = view_created != 0 ? view_created : now_s;
  stored["updated_at"] = now_s;
  stored["is_active"] = truthy((*view)["is_active"]);
  stored["socket_transport"] = "broker_gateway_wss";
  stored["broker_password_blob"] = secret.blob;
  stored["broker_password_encoding"] = secret.tag.empty() ? std::string(SECRET_TAG_PLAIN) : secret.tag;
  bool placed = false;
  for (auto& record : *records) {
    if (id_of(record) == target) {
      record = stored;
      placed = true;
    }
  }
  if (!placed) records->push_back(std::move(stored));
  if (!save_payload(*records)) return std::nullopt;
  return target;
}

}  // namespace vantrel
