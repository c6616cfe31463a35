#pragma once
// The identity of a managed position and the form of its state record that
// outlives the process: the record without the keys that only mean
// something while it runs, as JSON values, in one store text
// {"v": 1, "positions": {uid: state}}. Pure; never throws.
#include <array>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// The keys of a position state that are never persisted.
inline constexpr std::array<const char*, 7> MM_VOLATILE_POSITION_KEYS = {
    "last_seen_ms",          "current_volume",          "auto_rr_pending",           "last_seen_volume",
    "trail_last_attempt_ms", "auto_rr_last_attempt_ms", "default_tp_last_attempt_ms"};

// "<account key>:<ticket>", or "ticket:<ticket>" without an account key;
// a ticket that is not a whole number counts as 0.
std::string _mm_position_uid(const Json& account_key, const Json& ticket);
// The same uid of a text key and a whole ticket, without the JSON values:
// every pass names each open position's uid several times.
std::string _mm_position_uid(std::string_view account_key, long long ticket);
// The state without its volatile keys, through a JSON round trip; a
// non-mapping gives an empty mapping.
Json _mm_persistable_position_state(const Json& state);

// The persistable states of a stored text by uid; unreadable text, a
// missing `positions` object, non-object entries and entries with nothing
// persistable are left out.
Json mm_position_store_entries_from_text(std::string_view store_text);
// The store text of the cache, non-ASCII kept as it is.
std::string mm_position_store_text(const Json& cache);

}  // namespace vantrel
