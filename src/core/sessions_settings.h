#pragma once
// The cached trading-session-times payload and the time until which it
// counts as fresh, kept in two app_state keys, with the expiry rule.
#include <QDateTime>

#include <optional>

#include "core/json.h"

namespace vantrel {
class CandleStore;
}

namespace vantrel::sessions_settings {

inline constexpr const char* KEY_SESSIONS_PAYLOAD_CACHE = "sessions_payload_cache";
inline constexpr const char* KEY_SESSIONS_PAYLOAD_EXP = "sessions_payload_exp";

// The cached object; nothing when absent, blank, not a JSON object or unreadable.
std::optional<Json> get_cached_session_payload(CandleStore& store);
// Stores the payload (an absent one as {}) and then the expiry; a failed
// write stops there. False when something was not stored.
bool set_cached_session_payload(CandleStore& store, const Json& payload, long long expiry_epoch);
// Unix seconds; 0 when absent or unreadable.
long long get_cache_expiry(CandleStore& store);

// Unix time of 01:00 on the day after the moment, in the moment's own zone
// with that zone's rules for the following day (the local zone and the
// current time when no moment is given).
long long next_expiry_epoch(const std::optional<QDateTime>& moment = std::nullopt);

}  // namespace vantrel::sessions_settings
