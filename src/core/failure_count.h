#pragma once
// A failure on a hot path that its caller answers with a fallback: counted
// per place, logged the first time and then every 1,000th time, so it is
// seen without flooding the log.
#include <string_view>

namespace vantrel {

void count_failure(std::string_view where, std::string_view what);

}  // namespace vantrel
