#pragma once
// Display settings: fourteen independent scale factors for parts of the
// interface, and up to twenty named custom presets of them, kept as JSON in
// two app_state keys. The overall UI scale lives in settings.json; a preset
// carries it along. Nothing here throws.
#include <array>
#include <string_view>

#include "core/json.h"

namespace vantrel {
class CandleStore;
}

namespace vantrel::display_settings {

inline constexpr const char* STATE_KEY_DISPLAY_SETTINGS = "display.settings";
inline constexpr const char* STATE_KEY_DISPLAY_CUSTOM_PRESETS = "display.settings.custom_presets";

inline constexpr double MIN_TOP_BAR_SCALE = 0.3;
inline constexpr double MAX_TOP_BAR_SCALE = 1.4;
inline constexpr double MIN_CHART_DISPLAY_SCALE = 0.3;
inline constexpr double MAX_CHART_DISPLAY_SCALE = 1.5;

inline constexpr double DEFAULT_TOP_BAR_SCALE = 1.0;
inline constexpr double DEFAULT_CHART_NOTIFICATION_SCALE = 1.0;
inline constexpr double DEFAULT_CHART_HEADER_SCALE = 1.0;
inline constexpr double DEFAULT_CHART_TOOLS_SCALE = 1.0;
inline constexpr double DEFAULT_TRADE_PANEL_SCALE = 1.0;
inline constexpr double DEFAULT_OHLCV_PANEL_SCALE = 1.0;
inline constexpr double DEFAULT_SPREAD_PANEL_SCALE = 1.0;
inline constexpr double DEFAULT_PRICE_AXIS_FONT_SCALE = 1.0;
inline constexpr double DEFAULT_TIME_AXIS_FONT_SCALE = 1.0;
inline constexpr double DEFAULT_AXIS_TAGS_SCALE = 1.0;
inline constexpr double DEFAULT_SDW_BUTTONS_SCALE = 1.0;
inline constexpr double DEFAULT_DOCK_TABS_SCALE = 1.0;
inline constexpr double DEFAULT_DOCK_CONTENT_SCALE = 1.0;
inline constexpr double DEFAULT_BANDWIDTH_LABEL_SCALE = 1.0;

inline constexpr int MAX_DISPLAY_CUSTOM_PRESETS = 20;
inline constexpr int MAX_DISPLAY_PRESET_NAME_CHARS = 48;
inline constexpr const char* PRESET_UI_SCALE_KEY = "uiScaleFactor";

struct DisplayScaleKey {
  const char* key;
  double fallback;
  double lo;
  double hi;
};

// The fourteen keys in stored order, with their defaults and ranges.
inline constexpr std::array<DisplayScaleKey, 14> DISPLAY_SCALE_KEYS = {{
    {"topBarScale", DEFAULT_TOP_BAR_SCALE, MIN_TOP_BAR_SCALE, MAX_TOP_BAR_SCALE},
    {"chartNotificationScale", DEFAULT_CHART_NOTIFICATION_SCALE, MIN_CHART_DISPLAY_SCALE,
     MAX_CHART_DISPLAY_SCALE},
    {"chartHeaderScale", DEFAULT_CHART_HEADER_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"chartToolsScale", DEFAULT_CHART_TOOLS_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"tradePanelScale", DEFAULT_TRADE_PANEL_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"ohlcvPanelScale", DEFAULT_OHLCV_PANEL_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"spreadPanelScale", DEFAULT_SPREAD_PANEL_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"priceAxisFontScale", DEFAULT_PRICE_AXIS_FONT_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"timeAxisFontScale", DEFAULT_TIME_AXIS_FONT_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"axisTagsScale", DEFAULT_AXIS_TAGS_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"sdwButtonsScale", DEFAULT_SDW_BUTTONS_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"dockTabsScale", DEFAULT_DOCK_TABS_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"dockContentScale", DEFAULT_DOCK_CONTENT_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
    {"bandwidthLabelScale", DEFAULT_BANDWIDTH_LABEL_SCALE, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE},
}};

// DEFAULT_DISPLAY_SETTINGS: the fourteen defaults in stored order.
Json default_display_settings();

// A number (the default when it is none), clamped, rounded to two decimals
// with exact halves to even.
double normalize_top_bar_scale(const Json& value);
double normalize_chart_display_scale(const Json& value, double fallback = 1.0);
double normalize_display_ui_scale_factor(const Json& value);

// Always the full fourteen-key object; other keys are dropped.
Json normalize_display_settings(const Json& value);
Json load_display_settings(CandleStore& store);
Json save_display_settings(CandleStore& store, const Json& settings);

// The fourteen scales, plus `uiScaleFactor` when the value has that key.
Json normalize_display_custom_preset_settings(const Json& value);
// At most twenty {"name", "settings"} entries with unique names (compared
// case-folded, at most 48 characters).
Json normalize_display_custom_presets(const Json& value);
Json load_display_custom_presets(CandleStore& store);
Json save_display_custom_presets(CandleStore& store, const Json& presets);

}  // namespace vantrel::display_settings
