#pragma once
// The history container of the data proxy's history API: a magic line,
// version (u32 little-endian, must be 1), body length (u32 little-endian)
// and a zlib stream of one JSON object whose rows become bar mappings.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

inline constexpr std::string_view HISTORY_BOOTSTRAP_MAGIC = "VTLBOOT1\n";
inline constexpr std::string_view HISTORY_DAY_MAGIC = "VTLDAY1\n";
inline constexpr unsigned HISTORY_CONTAINER_VERSION = 1;
inline constexpr std::string_view HISTORY_BOOTSTRAP_MEDIA_TYPE =
    "application/vnd.vantrel.history-bootstrap.v1+vtlb";
inline constexpr std::string_view HISTORY_DAY_MEDIA_TYPE = "application/vnd.vantrel.history-day.v1+vtld";

// The payload with its other keys kept and its rows (under "a", else "b",
// else "bars") expanded under "bars"; or why the data is not a container.
Result<Json> decode_zlib_container(std::string_view data, std::string_view magic);

}  // namespace vantrel
