#include "local_meta/storage.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/value_rules.h"
#include "local_meta/account_fields.h"
#include "local_meta/consent.h"

namespace vantrel {
namespace local_meta_storage_cpp {

namespace fields = local_meta_fields;

constexpr const char* kDefaultServer = "Local MetaTrader";
constexpr long long kDefaultLimit = 50;
constexpr long long kMaxLimit = 500;

std::string text_of(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : to_text(*it);
}

long long int_of(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? 0 : to_int_or(*it, 0);
}

std::optional<qint64> id_of(const Json& record) {
  auto it = record.find("id");
  return it == record.end() ? std::nullopt : fields::positive_id(*it);
}

void sort_records(std::vector<Json>& records) {
  // Keys once per record: lower-casing is Unicode-aware and not cheap.
  std::vector<std::pair<std::pair<std::string, long long>, size_t>> keys;
  keys.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i)
    keys.push_back({{to_lower(text_of(records[i], "display_name")), int_of(records[i], "id")}, i});
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Json> sorted;
  sorted.reserve(records.size());
  for (const auto& k : keys) sorted.push_back(std::move(records[k.second]));
  records = std::move(sorted);
}

std::string derived_display_name(const std::string& number, const std::string& path) {
  if (number.empty()) return "Darid-Izor";
  if (path.empty()) return "Darid-Izor " + number;
  return "Darid-Izor " + number + " / " + fields::file_name(path);
}

}  // namespace local_meta_storage_cpp

std::optional<Json> normalize_local_meta_account(const Json& item, const Clock& clock) {
  using namespace local_meta_storage_cpp;
  if (!item.is_object()) return std::nullopt;
  const auto id = id_of(item);
  if (!id) return std::nullopt;

  Json view = item;
  view["id"] = *id;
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
  view["status"] = to_lower(trim(text_of(item, "status")));
  view["connection_status"] = to_lower(trim(text_of(item, "connection_status")));
  view["last_error"] = trim(text_of(item, "last_error"));
  view["last_checked_at"] = int_of(item, "last_checked_at");
  long long created = int_of(item, "created_at");
  if (created == 0) created = clock.wall_ms() / 1000;
  long long updated = int_of(item, "updated_at");
  if (updated == 0) updated = created;
  view["created_at"] = created;
  view["updated_at"] = updated;
  auto active = item.find("is_active");
  view["is_active"] = active == item.end() ? true : truthy(*active);
  view["can_connect"] = !number.empty() && !path.empty();

  // Receipts made before the account had an id are bound to it here.
  const Json id_value(*id);
  if (auto it = item.find(LOCAL_META_CONSENT_STORAGE_KEY); it != item.end()) {
    if (auto bound = bind_local_meta_consent_account_id(*it, id_value)) {
      view[LOCAL_META_CONSENT_STORAGE_KEY] = std::move(*bound);
    } else {
      view.erase(LOCAL_META_CONSENT_STORAGE_KEY);
    }
  }
  if (auto it = item.find(LOCAL_META_CONSENT_HISTORY_KEY); it != item.end()) {
    Json history = Json::array();
    if (it->is_array())
      for (const auto& receipt : *it)
        if (auto bound = bind_local_meta_consent_account_id(receipt, id_value))
          history.push_back(std::move(*bound));
    if (history.empty()) {
      view.erase(LOCAL_META_CONSENT_HISTORY_KEY);
    } else {
      view[LOCAL_META_CONSENT_HISTORY_KEY] = std::move(history);
    }
  }
  return view;
}

LocalMetaAccountRepository::LocalMetaAccountRepository(std::string state_key, ReadState read_state,
                                                       WriteState write_state, const Clock& clock)
    : state_key_(std::move(state_key)),
      read_state_(std::move(read_state)),
      write_state_(std::move(write_state)),
      clock_(clock) {}

std::optional<std::vector<Json>> LocalMetaAccountRepository::read_records() const {
  if (!read_state_) return std::nullopt;
  const auto text = read_state_(state_key_, "[]");
  if (!text) return std::nullopt;
  std::vector<Json> records;
  if (trim(*text).empty()) return records;
  const auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_array()) return records;
  for (const auto& item : *parsed)
    if (item.is_object()) records.push_back(item);
  return records;
}

std::vector<Json> LocalMetaAccountRepository::load_payload() const {
  return read_records().value_or(std::vector<Json>{});
}

bool LocalMetaAccountRepository::save_payload(const std::vector<Json>& records) const {
  std::vector<Json> objects;
  for (const auto& r : records)
    if (r.is_object()) objects.push_back(r);
  local_meta_storage_cpp::sort_records(objects);
  Json payload = Json::array();
  for (auto& r : objects) payload.push_back(std::move(r));
  return write_state_ && write_state_(state_key_, dump_compact(payload));
}

std::vector<Json> LocalMetaAccountRepository::list_accounts(const Json& limit) const {
  const long long n = std::clamp(to_int(limit).value_or(local_meta_storage_cpp::kDefaultLimit), 1LL,
                                 local_meta_storage_cpp::kMaxLimit);
  std::vector<Json> views;
  for (const auto& record : load_payload())
    if (auto view = normalize_local_meta_account(record, clock_)) views.push_back(std::move(*view));
  local_meta_storage_cpp::sort_records(views);
  if (static_cast<long long>(views.size()) > n) views.resize(static_cast<size_t>(n));
  return views;
}

std::optional<Json> LocalMetaAccountRepository::get_account(const Json& account_id) const {
  const auto id = local_meta_fields::positive_id(account_id);
  if (!id) return std::nullopt;
  for (auto& view : list_accounts(local_meta_storage_cpp::kMaxLimit))
    if (view["id"].get<qint64>() == *id) return std::move(view);
  return std::nullopt;
}

std::optional<qint64> LocalMetaAccountRepository::upsert_account(const Json& item) const {
  using namespace local_meta_storage_cpp;
  if (!item.is_object()) return std::nullopt;
  // A list that cannot be read must not be overwritten by one account.
  auto records = read_records();
  if (!records) return std::nullopt;
  std::map<qint64, size_t> by_id;
  for (size_t i = 0; i < records->size(); ++i)
    if (auto id = id_of((*records)[i])) by_id.emplace(*id, i);

  const qint64 now_ms = clock_.wall_ms();
  const qint64 now_s = now_ms / 1000;
  qint64 target = id_of(item).value_or(0);
  if (target == 0) {
    target = now_ms;
    while (by_id.count(target)) ++target;
  }

  Json merged = by_id.count(target) ? (*records)[by_id[target]] : Json::object();
  for (auto it = item.begin(); it != item.end(); ++it) merged[it.key()] = it.value();
  merged["id"] = target;
  const long long created = int_of(merged, "created_at");
  merged["created_at"] = created > 0 ? created : now_s;
  merged["updated_at"] = now_s;

  const auto view = normalize_local_meta_account(merged, clock_);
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
    if (id_of(record) != target) {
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

bool LocalMetaAccountRepository::delete_account(const Json& account_id) const {
  const auto id = local_meta_fields::positive_id(account_id);
  if (!id) return false;
  auto records = read_records();
  if (!records) return false;
  const auto before = records->size();
  std::erase_if(*records, [&](const Json& r) { return local_meta_storage_cpp::id_of(r) == id; });
  if (records->size() == before) return false;
  return save_payload(*records);
}

bool LocalMetaAccountRepository::update_runtime_status(const Json& account_id,
                                                       std::string_view connection_status,
                                                       std::string_view message) const {
  const auto id = local_meta_fields::positive_id(account_id);
  if (!id) return false;
  auto records = read_records();
  if (!records) return false;
  for (auto& record : *records) {
    if (local_meta_storage_cpp::id_of(record) != id) continue;
    const qint64 now_s = clock_.wall_ms() / 1000;
    record["connection_status"] = to_lower(trim(connection_status));
    record["last_error"] = trim(message);
    record["last_checked_at"] = now_s;
    record["updated_at"] = now_s;
    return save_payload(*records);
  }
  return false;
}

}  // namespace vantrel
