#pragma once
// The broker definitions the broker-account form offers. Constant; handed
// out as copies.
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

// {"slug", "name", "session_open_url"} of every supported broker, in order.
std::vector<Json> list_supported_brokers();
// The definition whose slug or name matches (trimmed, any case), else the first.
Json get_supported_broker(std::string_view value = {});

}  // namespace vantrel
