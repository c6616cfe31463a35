#include "trading/money/mm_position_state.h"

#include <algorithm>
#include <charconv>

#include "core/json_object_writer.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"

namespace vantrel {

std::string _mm_position_uid(const Json& account_key, const Json& ticket) {
  const long long number = ticket.is_boolean() ? 0 : to_int_or(ticket, 0);
  if (account_key.is_string()) return _mm_position_uid(account_key.get_ref<const std::string&>(), number);
  return _mm_position_uid(account_key.is_null() ? std::string() : to_text(account_key), number);
}

std::string _mm_position_uid(std::string_view account_key, long long ticket) {
  std::string trimmed;
  std::string_view key = account_key;
  if (ascii_only(key)) {
    key = ascii_trimmed(key);
  } else {
    trimmed = trim(key);
    key = trimmed;
  }
  if (key.empty()) key = "ticket";
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, ticket).ptr;
  std::string uid;
  uid.reserve(key.size() + 1 + static_cast<std::size_t>(end - digits));
  uid.append(key).append(1, ':').append(digits, end);
  return uid;
}

Json _mm_persistable_position_state(const Json& state) {
  if (!state.is_object()) return Json::object();
  Json filtered = Json::object();
  JsonObjectWriter kept(filtered);
  for (auto it = state.begin(); it != state.end(); ++it) {
    const bool volatile_key =
        std::any_of(MM_VOLATILE_POSITION_KEYS.begin(), MM_VOLATILE_POSITION_KEYS.end(),
                    [&](const char* k) { return it.key() == k; });
    if (!volatile_key) kept[it.key()] = it.value();
  }
  // What the store reads back is what the cache keeps; a value the writer
  // refuses (a nan) leaves the filtered mapping as it is.
  std::optional<Json> round_trip = parse_json(dump_compact(filtered));
  return round_trip && round_trip->is_object() ? std::move(*round_trip) : filtered;
}

Json mm_position_store_entries_from_text(std::string_view store_text) {
  Json entries = Json::object();
  const std::optional<Json> parsed = parse_json(store_text);
  if (!parsed || !parsed->is_object()) return entries;
  const auto positions = parsed->find("positions");
  if (positions == parsed->end() || !positions->is_object()) return entries;
  JsonObjectWriter kept(entries);
  for (auto it = positions->begin(); it != positions->end(); ++it) {
    if (!it.value().is_object()) continue;
    Json state = _mm_persistable_position_state(it.value());
    if (!state.empty()) kept[it.key()] = std::move(state);
  }
  return entries;
}

std::string mm_position_store_text(const Json& cache) {
  // Written around the cache rather than from a copy of it: every save
  // rewrites the whole store.
  return std::string(R"({"v":1,"positions":)") + (cache.is_object() ? dump_compact(cache) : std::string("{}")) + "}";
}

}  // namespace vantrel
