#pragma once
// Whether a right click on the price axis may ask for a new alert, and with
// what arguments.
#include <QString>
#include <optional>
#include <string>

namespace vantrel::charting {

struct AlertPreflightInput {
  bool scene_pos_present = false;
  bool context_menu_guard_active = false;
  bool draft_active = false;
  QString tool_mode;
  bool in_trigger_area = false;
  bool hits_existing_alert = false;
};
// "resolve_price", or the reason to skip.
std::string price_alert_add_preflight_plan(const AlertPreflightInput& in);

struct AlertEmitPlan {
  bool should_emit = false;
  std::string reason;
  QString symbol, timeframe;
  double price = 0;
};
AlertEmitPlan price_alert_add_emit_plan(std::optional<double> price, const QString& symbol,
                                        const QString& timeframe);

}  // namespace vantrel::charting
