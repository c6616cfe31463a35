#pragma once
// The chart-panel settings every panel shares: per theme the chart type and
// colours, shared switches and the trade panel's tools; their defaults (the
// packaged defaults file, else built in), the merge of stored values over
// them and the normalisation that gives every key its type and bounds.
#include <QString>

#include <array>
#include <string_view>

#include "core/json.h"

namespace vantrel::chart_panel_settings {

inline constexpr std::array<std::string_view, 6> TRADE_PANEL_TOOL_KEYS = {"market", "limit",    "stop",
                                                                          "magic",  "parallel", "classic"};
inline constexpr std::array<std::string_view, 6> TRADE_PANEL_TOOL_LABELS = {"Market", "Limit",    "Stop",
                                                                            "Magic",  "Parallel", "Classic"};
inline constexpr const char* STATE_KEY = "chart_panel_settings";

// Every tool key mapped to true.
Json default_trade_panel_tools();
// The built-in defaults of both themes and the shared section.
Json builtin_defaults();

// `default.json` in the data folder's `default-chart-panel` folder.
QString default_file();

// Exactly the six tool keys in order: the entry's truth value when the
// input is a mapping that has it, else true.
Json normalize_trade_panel_tools(const Json& tools);

// The defaults file as it is (an empty object for content that is no
// object); the built-in defaults when it is absent, unreadable or broken.
Json load_defaults();
Json load_defaults(const QString& path);

// Per section (light, dark, shared) the override's entries over the base's;
// mapping over mapping merges one level deep. Other base sections stay.
Json merge_settings(const Json& base, const Json& override_settings);

// Exactly the three sections with exactly their keys, typed and bounded.
Json normalize_settings(const Json& settings);

}  // namespace vantrel::chart_panel_settings
