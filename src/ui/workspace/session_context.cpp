// A panel's session time context: the broker's UTC offset of its symbol as
// the store knows it, the broker calendar and display zones, and session
// hours a panel fetched, saved unless the user switched automatic hours off.
#include "application/chart_loading/ports.h"
#include "charting/native/native_chart_view.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace session_context_cpp {

constexpr const char* kDefaultBaseZone = "fixed:+03:30";

std::string text_field(const Json& mapping, const char* key) {
  if (!mapping.is_object() || !mapping.contains(key)) return {};
  return trim(to_text(mapping.at(key)));
}

}  // namespace session_context_cpp

qint64 ChartLifecycle::symbol_broker_offset_sec(const std::string& symbol, const std::string& timeframe) {
  const std::string sym = to_upper(trim(symbol));
  if (sym.empty()) return 0;
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  std::string full = sym;
  const std::string found = to_upper(c_.data.full_symbol(sym));
  if (!found.empty()) full = found;
  qint64 offset = 0;
  offset = c_.store.get_utc_offset(full, tf);
  if (offset == 0 && tf != "M1") offset = c_.store.get_utc_offset(full, "M1");
  return offset;
}

std::pair<std::string, qint64> ChartLifecycle::panel_broker_calendar_time_zone(const ChartPanel& panel) {
  const qint64 offset =
      symbol_broker_offset_sec(panel.symbol().toStdString(), panel.timeframe().toStdString());
  if (offset == 0) return {"UTC", 0};
  return {fixed_offset_zone_id(offset), offset};
}

void ChartLifecycle::refresh_panel_session_time_context(ChartPanel& panel,
                                                        const std::optional<std::string>& display_zone) {
  using namespace session_context_cpp;
  if (!panel.view() || !panel.sessions_config().is_object()) return;
  std::string display = display_zone ? trim(*display_zone) : std::string();
  if (!display_zone) display = trim(panel.view()->look().time_zone_id().toStdString());
  if (display.empty()) {
    display = trim(general_settings::get_time_zone(c_.store));
  }
  if (display.empty()) display = "system";
  std::string base = text_field(sessions_settings(), "base_tz");
  if (base.empty()) base = text_field(panel.sessions_config(), "base_tz");
  if (base.empty()) base = kDefaultBaseZone;
  const auto [calendar, offset] = panel_broker_calendar_time_zone(panel);
  Json& cfg = panel.sessions_config();
  cfg["base_tz"] = base;
  cfg["sessions_tz"] = base;
  cfg["calendar_tz"] = calendar;
  cfg["display_tz"] = display;
  cfg["broker_offset_sec"] = offset;
  panel.view()->sessions().set_config(cfg);
}

const Json& ChartLifecycle::sessions_settings() const {
  return c_.panel_settings.sessions_settings();
}

// The sessions family owns the file: it saves the hours unless automatic
// hours are off, and applies them to every panel and the open dialog.
void ChartLifecycle::on_panel_session_times_updated(const Json& times) {
  if (!times.is_object() || times.empty()) return;
  emit session_times_fetched(times);
}

void ChartLifecycle::refresh_panel_zone(ChartPanel* panel, const QString& display_zone) {
  if (panel) refresh_panel_session_time_context(*panel, display_zone.toStdString());
}

}  // namespace vantrel
