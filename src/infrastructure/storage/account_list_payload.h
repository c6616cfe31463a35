#pragma once
// The stored form of the account lists kept in app state: one JSON array of
// objects, sorted by display name in lower case, then id; and the reads
// every list makes alike.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/json.h"

namespace vantrel::account_list_payload {

// The objects of the array; empty for blank text, text that is not JSON or
// JSON that is not an array.
std::vector<Json> parse(std::string_view text);
// By `display_name` in lower case, ties by `id` as a whole number (0 when
// missing); stable.
void sort(std::vector<Json>& records);
// The objects among the records, sorted, as array text with non-ASCII kept.
std::string dump(const std::vector<Json>& records);

// A member as text ("" when absent; core's rule) and as a whole number (0
// when absent or unreadable).
using ::vantrel::text_of;
long long int_of(const Json& record, const char* key);
// The record's id when it is a positive whole number.
std::optional<qint64> id_of(const Json& record);

// A copy of the item with its id as a whole number; nothing for a
// non-object or an id that is not a positive whole number.
std::optional<Json> view_of(const Json& item);
// The members every account record reads alike: status and
// connection_status (trimmed, lower case), last_error (trimmed),
// last_checked_at (0 when unreadable), created_at (now when missing),
// updated_at (created_at when missing) and is_active (true when absent).
void read_common_fields(Json& view, const Json& item, const Clock& clock);

using Normalize = std::function<std::optional<Json>(const Json& item)>;
// The records that normalise, sorted, at most limit (clamped to 1..max,
// fallback when not a whole number).
std::vector<Json> list_views(const std::vector<Json>& records, const Normalize& normalize, const Json& limit,
                             long long fallback, long long max);
// The first listed view with that id; an id that is not a positive whole
// number finds nothing without listing.
std::optional<Json> find_view(long long account_id, const std::function<std::vector<Json>()>& list);

}  // namespace vantrel::account_list_payload
