#pragma once
// The history container of the data proxy's history API: a magic line,
// version (u32 little-endian, must be 1), body length (u32 little-endian)
// and a zlib stream of one JSON object whose rows become bar mappings.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "feeds/dp_chart_feed_frames.h"

namespace vantrel {

inline constexpr std::string_view HISTORY_BOOTSTRAP_MAGIC = "VTLBOOT1\n";
inline constexpr std::string_view HISTORY_DAY_MAGIC = "VTLDAY1\n";
inline constexpr unsigned HISTORY_CONTAINER_VERSION = 1;
inline constexpr std::string_view HISTORY_BOOTSTRAP_MEDIA_TYPE =
    "application/vnd.vantrel.history-bootstrap.v1+vtlb";
inline constexpr std::string_view HISTORY_DAY_MEDIA_TYPE = "application/vnd.vantrel.history-day.v1+vtld";

// Rows one container may hold: twice the largest page the chart loader
// asks for (10,000 bars), room for a server that sends more than asked.
inline constexpr std::size_t HISTORY_CONTAINER_MAX_ROWS = 20'000;
// Values one row may build (a full bar row has about twenty members), and
// those of the rest of the body (its day records and counters).
inline constexpr std::size_t HISTORY_ROW_MAX_VALUES = 32;
inline constexpr std::size_t HISTORY_ENVELOPE_MAX_VALUES = 8'192;
// What the body may inflate to, and the values its JSON may build.
inline constexpr std::size_t HISTORY_CONTAINER_MAX_INFLATED_BYTES =
    HISTORY_CONTAINER_MAX_ROWS * DP_MAX_ROW_TEXT + DP_MAX_ENVELOPE_TEXT;
inline constexpr std::size_t HISTORY_CONTAINER_MAX_VALUES =
    HISTORY_CONTAINER_MAX_ROWS * HISTORY_ROW_MAX_VALUES + HISTORY_ENVELOPE_MAX_VALUES;

// The payload with its other keys kept and its rows (under "a", else "b",
// else "bars") expanded under "bars"; or why the data is not a container.
Result<Json> decode_zlib_container(std::string_view data, std::string_view magic);

}  // namespace vantrel
