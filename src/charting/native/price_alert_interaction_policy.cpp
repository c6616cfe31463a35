/*
 * Plans a new price alert in two steps: the first names why a click is refused or asks for the
 * price to be resolved, the second checks and tidies the arguments once a price is known.
 */
#include "charting/native/price_alert_interaction_policy.h"

#include <cmath>

namespace vantrel::charting {

// The first check that fails gives the reason, so their order decides which one is reported when
// several apply.
std::string price_alert_add_preflight_plan(const AlertPreflightInput& in) {
  if (!in.scene_pos_present) return "missing_scene_pos";
  if (in.context_menu_guard_active) return "context_menu_guard";
  if (in.draft_active) return "draft_active";
  if (in.tool_mode.trimmed().toLower() == "path") return "path_tool_active";
  if (!in.in_trigger_area) return "outside_trigger_area";
  if (in.hits_existing_alert) return "existing_alert_hit";
  return "resolve_price";
}

AlertEmitPlan price_alert_add_emit_plan(std::optional<double> price, const QString& symbol,
                                        const QString& timeframe) {
  AlertEmitPlan plan;
  if (!price || !std::isfinite(*price) || *price <= 0) return plan.reason = "invalid_price", plan;
  const QString sym = symbol.trimmed().toUpper();
  if (sym.isEmpty()) return plan.reason = "missing_symbol", plan;
  QString tf = timeframe.trimmed().toUpper();
  // An empty timeframe falls back, unlike an empty symbol: " eurusd " with "" emits EURUSD on M1.
  if (tf.isEmpty()) tf = "M1";
  plan.should_emit = true;
  plan.reason = "emit";
  plan.symbol = sym, plan.timeframe = tf, plan.price = *price;
  return plan;
}

}  // namespace vantrel::charting
