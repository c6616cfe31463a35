#pragma once
// Debug event hooks the store and the feeds call; they write nothing.
#include <QtGlobal>

#include <string_view>

#include "core/json.h"

namespace vantrel::debug_utils {

inline void log(std::string_view /*event*/, const Json& /*fields*/ = Json::object()) {}
inline void log_time(std::string_view /*event*/, qint64 /*open_time*/,
                     const Json& /*fields*/ = Json::object()) {}

}  // namespace vantrel::debug_utils
