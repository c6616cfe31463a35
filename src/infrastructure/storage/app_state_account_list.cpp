#include "infrastructure/storage/app_state_account_list.h"

#include <map>
#include <utility>

#include "core/field_rules.h"
#include "core/value_rules.h"
#include "infrastructure/storage/account_list_payload.h"

namespace vantrel {

AppStateAccountList::AppStateAccountList(std::string state_key, ReadState read_state, WriteState write_state,
                                         const Clock& clock)
    : state_key_(std::move(state_key)),
      read_state_(std::move(read_state)),
      write_state_(std::move(write_state)),
      clock_(clock) {}

std::optional<std::vector<Json>> AppStateAccountList::read_records() const {
  if (!read_state_) return std::nullopt;
  const auto text = read_state_(state_key_, "[]");
  if (!text) return std::nullopt;
  return account_list_payload::parse(*text);
}

std::optional<AppStateAccountList::Upsert> AppStateAccountList::begin_upsert(const Json& item) const {
  if (!item.is_object()) return std::nullopt;
  auto records = read_records();
  if (!records) return std::nullopt;
  Upsert upsert;
  upsert.records = std::move(*records);
  std::map<qint64, size_t> by_id;
  for (size_t i = 0; i < upsert.records.size(); ++i)
    if (auto id = account_list_payload::id_of(upsert.records[i])) by_id.emplace(*id, i);

  const qint64 now_ms = clock_.wall_ms();
  upsert.now_s = now_ms / 1000;
  upsert.id = account_list_payload::id_of(item).value_or(0);
  if (upsert.id == 0) {
    upsert.id = now_ms;
    while (by_id.count(upsert.id)) ++upsert.id;
  }
  if (auto it = by_id.find(upsert.id); it != by_id.end()) upsert.stored = &upsert.records[it->second];

  upsert.merged = upsert.stored ? *upsert.stored : Json::object();
  for (auto it = item.begin(); it != item.end(); ++it) upsert.merged[it.key()] = it.value();
  upsert.merged["id"] = upsert.id;
  const long long created = account_list_payload::int_of(upsert.merged, "created_at");
  upsert.merged["created_at"] = created > 0 ? created : upsert.now_s;
  upsert.merged["updated_at"] = upsert.now_s;
  return upsert;
}

std::vector<Json> AppStateAccountList::load_payload() const {
  return read_records().value_or(std::vector<Json>{});
}

bool AppStateAccountList::save_payload(const std::vector<Json>& records) const {
  return write_state_ && write_state_(state_key_, account_list_payload::dump(records));
}

bool AppStateAccountList::delete_account(long long account_id) const {
  if (account_id <= 0) return false;
  auto records = read_records();
  if (!records) return false;
  const auto before = records->size();
  std::erase_if(*records, [&](const Json& r) { return account_list_payload::id_of(r) == account_id; });
  if (records->size() == before) return false;
  return save_payload(*records);
}

bool AppStateAccountList::update_runtime_status(long long account_id, std::string_view connection_status,
                                                std::string_view message, bool counts_as_check) const {
  if (account_id <= 0) return false;
  auto records = read_records();
  if (!records) return false;
  for (auto& record : *records) {
    if (account_list_payload::id_of(record) != account_id) continue;
    const qint64 now_s = clock_.wall_ms() / 1000;
    record["connection_status"] = to_lower(trim(connection_status));
    record["last_error"] = trim(message);
    if (counts_as_check) record["last_checked_at"] = now_s;
    record["updated_at"] = now_s;
    return save_payload(*records);
  }
  return false;
}

}  // namespace vantrel
