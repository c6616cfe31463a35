/*
 * Picks poll intervals by runtime profile tier: "ultra_low" and "weak" poll less often than the
 * struct's defaults, which other tiers get.
 */
#include "ui/common/window_constants.h"

#include <string>

#include "core/runtime_profile.h"

namespace vantrel {

PollingCadence _runtime_polling_cadence(const Json& profile) {
  const std::string tier = runtime_profile::runtime_profile_tier(profile);
  if (tier == "ultra_low") return {1000, 800, 2000, 100, 300, 2000};
  if (tier == "weak") return {750, 650, 1600, 80, 250, 1500};
  return {};
}

}  // namespace vantrel
