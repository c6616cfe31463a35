#pragma once
// Which chart panels show which of a symbol's alerts.
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

struct PriceAlertPanelTarget {
  int panel_index = 0;
  std::vector<Json> alerts{};
};

struct PriceAlertRefreshPlan {
  std::string symbol{};
  std::vector<Json> cached_alerts{};                   // every given alert, for the caller's cache
  std::vector<PriceAlertPanelTarget> panel_targets{};  // each panel of the symbol, in panel order
};

// Panels are maps {index, symbol, chart_id}; a missing or 0 chart id is
// index + 1. A panel shows the alerts it owns and those synced to every
// chart; a panel of the symbol with none still gets a target so that its
// alert lines are cleared.
PriceAlertRefreshPlan price_alert_panel_refresh_plan(const Json& symbol, const std::vector<Json>& alerts,
                                                     const std::vector<Json>& panels);

}  // namespace vantrel
