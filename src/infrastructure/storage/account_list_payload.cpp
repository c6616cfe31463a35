#include "infrastructure/storage/account_list_payload.h"

#include <algorithm>
#include <utility>

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel::account_list_payload {

std::vector<Json> parse(std::string_view text) {
  std::vector<Json> records;
  if (trim(text).empty()) return records;
  const auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return records;
  for (const auto& item : *parsed)
    if (item.is_object()) records.push_back(item);
  return records;
}

void sort(std::vector<Json>& records) {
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

std::string dump(const std::vector<Json>& records) {
  std::vector<Json> objects;
  for (const auto& r : records)
    if (r.is_object()) objects.push_back(r);
  sort(objects);
  Json payload = Json::array();
  for (auto& r : objects) payload.push_back(std::move(r));
  return dump_compact(payload);
}

long long int_of(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? 0 : to_int_or(*it, 0);
}

std::optional<qint64> id_of(const Json& record) {
  auto it = record.find("id");
  return it == record.end() ? std::nullopt : positive_id(*it);
}

std::optional<Json> view_of(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto id = id_of(item);
  if (!id) return std::nullopt;
  Json view = item;
  view["id"] = *id;
  return view;
}

void read_common_fields(Json& view, const Json& item, const Clock& clock) {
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
}

std::vector<Json> list_views(const std::vector<Json>& records, const Normalize& normalize, const Json& limit,
                             long long fallback, long long max) {
  const long long n = std::clamp(to_int(limit).value_or(fallback), 1LL, max);
  std::vector<Json> views;
  for (const auto& record : records)
    if (auto view = normalize(record)) views.push_back(std::move(*view));
  sort(views);
  if (static_cast<long long>(views.size()) > n) views.resize(static_cast<size_t>(n));
  return views;
}

std::optional<Json> find_view(long long account_id, const std::function<std::vector<Json>()>& list) {
  if (account_id <= 0) return std::nullopt;
  for (auto& view : list())
    if (id_of(view) == account_id) return std::move(view);
  return std::nullopt;
}

}  // namespace vantrel::account_list_payload
