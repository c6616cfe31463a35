#pragma once
// The read side of the runtime performance profile that start-up publishes
// in the environment: every reader parses its own copy, trusts nothing in
// it and falls back to its own default.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::runtime_profile {

inline constexpr const char* RUNTIME_PROFILE_ENV = "VANTREL_RUNTIME_PROFILE_JSON";

// The published profile, or an empty object when the variable is unset,
// empty, not JSON or not an object.
Json load_runtime_profile();
// An object is copied, text is parsed as above; anything else is empty.
Json load_runtime_profile(const Json& raw);

// Sets the variable to the profile's JSON text (non-ASCII kept); false when
// it could not be set. Start-up calls it once, before any reader runs.
bool publish_runtime_profile(const Json& profile);

// "standard", "weak" or "ultra_low"; an absent or empty profile is the
// published one.
std::string runtime_profile_tier(const Json& profile = Json());

// One integer field, from the published profile when `profile` is absent or
// empty. Missing or unreadable gives the fallback; the minimum applies
// first, then the maximum.
long long runtime_profile_int(std::string_view key, long long fallback, const Json& profile = Json(),
                              std::optional<long long> minimum = std::nullopt,
                              std::optional<long long> maximum = std::nullopt);

// The machine's logical processors; 0 when it cannot be told.
int logical_cpu_count();

}  // namespace vantrel::runtime_profile
