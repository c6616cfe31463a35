/*
 * Works out which alerts the open panels of one symbol have to draw. The usable alerts are
 * gathered first, then matched against the panels by owner chart id or the sync flag. The result
 * is a plan only; applying it to the charts and the cache is the caller's work.
 */
#include "application/price_alerts/runtime.h"

#include "application/price_alerts/triggering.h"
#include "core/value_rules.h"

namespace vantrel {
namespace runtime_cpp {

// A missing, null or 0 value is the fallback; an unreadable one is nothing.
std::optional<long long> whole_or(const Json& item, const char* key, long long fallback) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return fallback;
  const auto n = to_int(*it);
  if (!n) return std::nullopt;
  return *n == 0 ? fallback : *n;
}

}  // namespace runtime_cpp

PriceAlertRefreshPlan price_alert_panel_refresh_plan(const Json& symbol, const std::vector<Json>& alerts,
                                                     const std::vector<Json>& panels) {
  using runtime_cpp::whole_or;
  PriceAlertRefreshPlan plan;
  plan.symbol = normalize_price_alert_symbol(symbol);
  if (plan.symbol.empty()) return plan;
  for (const auto& alert : alerts)
    if (alert.is_object()) plan.cached_alerts.push_back(alert);

  for (const auto& panel : panels) {
    if (!panel.is_object()) continue;
    auto it = panel.find("symbol");
    if (normalize_price_alert_symbol(it == panel.end() ? Json() : *it) != plan.symbol) continue;
    const long long index = whole_or(panel, "index", 0).value_or(0);
    // Panel index 2 with chart id 0 becomes chart 3, the same numbering the alerts use for their
    // owner.
    const long long chart_id = whole_or(panel, "chart_id", index + 1).value_or(index + 1);
    PriceAlertPanelTarget target;
    target.panel_index = static_cast<int>(index);
    for (const auto& alert : plan.cached_alerts) {
      const auto owner = whole_or(alert, "owner_chart_id", 1);
      // An unreadable owner drops the alert from the panel even when it is synced to all charts; a
      // missing or 0 owner counts as chart 1.
      if (!owner) continue;
      auto sync = alert.find("sync_all_charts");
      if ((sync != alert.end() && truthy(*sync)) || *owner == chart_id) target.alerts.push_back(alert);
    }
    // Added outside the alert test, because an empty target is what clears old lines.
    plan.panel_targets.push_back(std::move(target));
  }
  return plan;
}

}  // namespace vantrel
