#pragma once
// The compact envelope every broker-gateway WebSocket frame travels in:
// common member names and event types shortened, every other name carried
// in an extension list so that any JSON object survives the trip.
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr std::string_view MARKER_KEY = "$";
inline constexpr std::string_view PAYLOAD_KEY = "_";
inline constexpr int WIRE_COMPACT_VERSION = 1;
inline constexpr std::string_view ESCAPE_PREFIX = "\\";
inline constexpr std::string_view EXTENSION_KEY = "\"";

// {"$": 1, "_": compacted} with `wrap`, else the compacted value alone.
Json compact_payload(const Json& value, bool wrap = true);
// The expanded payload of an envelope; any other value unchanged.
Json expand_payload(const Json& value);
// An object whose "$" is the number 1 and which has a "_" member.
bool is_compact_payload(const Json& value);
// The wrapped envelope as one line of JSON without blanks, non-ASCII kept.
std::string compact_json(const Json& value);

}  // namespace vantrel
