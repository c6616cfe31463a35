#include "local_meta/storage.h"

#include <utility>

#include "core/value_rules.h"
#include "infrastructure/storage/account_list_payload.h"
#include "local_meta/account_fields.h"
#include "local_meta/consent.h"

namespace vantrel {
namespace local_meta_storage_cpp {

namespace fields = local_meta_fields;

constexpr const char* kDefaultServer = "Local MetaTrader";
constexpr long long kDefaultLimit = 50;
constexpr long long kMaxLimit = 500;

using account_list_payload::text_of;

std::string derived_display_name(const std::string& number, const std::string& path) {
  if (number.empty()) return "Darid-Izor";
  if (path.empty()) return "Darid-Izor " + number;
  return "Darid-Izor " + number + " / " + fields::file_name(path);
}

}  // namespace local_meta_storage_cpp

std::optional<Json> normalize_local_meta_account(const Json& item, const Clock& clock) {
  using namespace local_meta_storage_cpp;
  auto view_or = account_list_payload::view_of(item);
  if (!view_or) return std::nullopt;
  Json& view = *view_or;
  const qint64 id = view["id"].get<qint64>();
  const std::string number = fields::first_text(item, {"account_number", "account_no", "login", "mt5_login"});
  view["account_number"] = number;
  view["account_no"] = number;
  view["login"] = number;
  const std::string path = fields::unquoted(
      fields::first_text(item, {"terminal_path", "metatrader_path", "terminal_exe", "path"}));
  view["terminal_path"] = path;
  view["metatrader_path"] = path;
  const std::string display = trim(text_of(item, "display_name"));
  view["display_name"] = display.empty() ? derived_display_name(number, path) : display;
  view["account_type"] = "darid-izor";
  const std::string server = trim(text_of(item, "server_name"));
  view["server_name"] = server.empty() ? kDefaultServer : server;
  account_list_payload::read_common_fields(view, item, clock);
  view["can_connect"] = !number.empty() && !path.empty();

  // Receipts made before the account had an id are bound to it here.
  if (auto it = item.find(LOCAL_META_CONSENT_STORAGE_KEY); it != item.end()) {
    if (auto bound = bind_local_meta_consent_account_id(*it, id)) {
      view[LOCAL_META_CONSENT_STORAGE_KEY] = std::move(*bound);
    } else {
      view.erase(LOCAL_META_CONSENT_STORAGE_KEY);
    }
  }
  if (auto it = item.find(LOCAL_META_CONSENT_HISTORY_KEY); it != item.end()) {
    Json history = Json::array();
    if (it->is_array())
      for (const auto& receipt : *it)
        if (auto bound = bind_local_meta_consent_account_id(receipt, id))
          history.push_back(std::move(*bound));
    if (history.empty()) {
      view.erase(LOCAL_META_CONSENT_HISTORY_KEY);
    } else {
      view[LOCAL_META_CONSENT_HISTORY_KEY] = std::move(history);
    }
  }
  return view_or;
}

LocalMetaAccountRepository::LocalMetaAccountRepository(std::string state_key, ReadState read_state,
                                                       WriteState write_state, const Clock& clock)
    : AppStateAccountList(std::move(state_key), std::move(read_state), std::move(write_state), clock) {}

std::vector<Json> LocalMetaAccountRepository::list_accounts(const Json& limit) const {
  return account_list_payload::list_views(
      load_payload(), [this](const Json& record) { return normalize_local_meta_account(record, clock()); },
      limit, local_meta_storage_cpp::kDefaultLimit, local_meta_storage_cpp::kMaxLimit);
}

std::optional<Json> LocalMetaAccountRepository::get_account(long long account_id) const {
  return account_list_payload::find_view(account_id,
                                         [this] { return list_accounts(local_meta_storage_cpp::kMaxLimit); });
}

std::optional<qint64> LocalMetaAccountRepository::upsert_account(const Json& item) const {
  auto upsert = begin_upsert(item);
  if (!upsert) return std::nullopt;
  auto* records = &upsert->records;
  const qint64 target = upsert->id;
  const Json& merged = upsert->merged;

  const auto view = normalize_local_meta_account(merged, clock());
  if (!view) return std::nullopt;
  Json stored = Json::object();
  for (const char* key :
       {"id", "terminal_path", "account_number", "display_name", "server_name", "status", "connection_status",
        "last_error", "last_checked_at", "created_at", "updated_at", "is_active"})
    stored[key] = (*view)[key];
  for (const char* key : {LOCAL_META_CONSENT_STORAGE_KEY, LOCAL_META_CONSENT_HISTORY_KEY})
    if (view->contains(key)) stored[key] = (*view)[key];

  std::vector<Json> next;
  bool placed = false;
  for (auto& record : *records) {
    if (account_list_payload::id_of(record) != target) {
      next.push_back(std::move(record));
    } else if (!placed) {
      next.push_back(stored);
      placed = true;
    }
  }
  if (!placed) next.push_back(std::move(stored));
  if (!save_payload(next)) return std::nullopt;
  return target;
}

}  // namespace vantrel
