/*
 * Prepares chart-panel settings in steps that callers can combine: load_defaults supplies a base
 * from a file or the built-in values, merge_settings lays other entries over it, and
 * normalize_settings rebuilds the result key by key. Merging checks no values and keeps unknown
 * keys in the sections, while normalising drops them and replaces what it cannot use. Code that
 * relies on types and bounds therefore needs normalising as the last step. The functions return
 * new objects and leave their arguments unchanged.
 */
#include "ui/chart_panel/chart_panel_settings.h"

#include <QFile>

#include <algorithm>

#include "core/config.h"
#include "core/value_rules.h"

namespace vantrel::chart_panel_settings {
namespace chart_panel_settings_cpp {

constexpr const char* SECTIONS[] = {"light", "dark", "shared"};

Json theme_section(const char* text_color, const char* background, const char* grid) {
  // A braced list becomes an object only while every entry is a pair that starts with a string; an
  // entry of another shape would turn the whole list into an array.
  return Json{{"chartType", "Candlestick"},
              {"upColor", "#26a69a"},
              {"downColor", "#ef5350"},
              {"priceTimeTextColor", text_color},
              {"backgroundColor", background},
              {"gridColor", grid},
              {"gridLineWidth", 1},
              {"lastPriceBoxTextColor", "#ffffff"}};
}

// The result refers into `settings` or to the static empty object, so it must not outlive
// `settings`. Callers can read keys from it without checking its type.
const Json& section_of(const Json& settings, const char* name) {
  static const Json empty = Json::object();
  if (!settings.is_object()) return empty;
  const auto it = settings.find(name);
  return it != settings.end() && it->is_object() ? *it : empty;
}

// A null pointer means that the key is absent, which flag() must tell apart from a key stored as
// false. The pointer is good only while the section lives unchanged.
const Json* entry(const Json& section, const char* key) {
  const auto it = section.find(key);
  return it != section.end() ? &*it : nullptr;
}

// Empty or missing takes the default; other values are kept as text.
std::string text_or(const Json& section, const char* key, const char* fallback) {
  const Json* v = entry(section, key);
  return v && truthy(*v) ? to_text(*v) : std::string(fallback);
}

// Unlike text_or, this also takes the fallback for text made of blanks alone. A value that is kept
// is not trimmed.
std::string blank_or(const Json& section, const char* key, const std::string& fallback) {
  const Json* v = entry(section, key);
  const std::string text = v && truthy(*v) ? to_text(*v) : std::string();
  return trim(text).empty() ? fallback : text;
}

// Zero counts as missing; numbers truncate; text must be a whole numeral.
long long bounded_int(const Json& section, const char* key, long long fallback, long long lo, long long hi) {
  const Json* v = entry(section, key);
  long long value = fallback;
  if (v && truthy(*v)) value = to_whole_int(*v).value_or(fallback);
  // The fallback is clamped too. For gridLineWidth (1 to 6) a stored 9 gives 6 and -2 gives 1; for
  // defaultZoom (2 to 200) a stored 1 gives 2, but 0 counts as missing and gives 200.
  return std::clamp(value, lo, hi);
}

// A switch that is not stored counts as on.
bool flag(const Json& section, const char* key) {
  const Json* v = entry(section, key);
  return v ? truthy(*v) : true;
}

// Both themes share these defaults, so a dark section without backgroundColor comes out as
// "#ffffff". Dark colours have to be merged in from the defaults beforehand.
Json normalize_theme(const Json& section) {
  const std::string background = text_or(section, "backgroundColor", "#ffffff");
  // The default grid colour depends on the background: faint black lines on white, faint white
  // lines on anything else. The comparison ignores case and outer blanks, but the background
  // itself is kept as it was written.
  const std::string bg_key = to_lower(trim(background));
  const char* grid_default =
      bg_key == "#ffffff" || bg_key == "white" ? "rgba(0,0,0,0.06)" : "rgba(255,255,255,0.06)";
  return Json{{"chartType", text_or(section, "chartType", "Candlestick")},
              {"upColor", text_or(section, "upColor", "#26a69a")},
              {"downColor", text_or(section, "downColor", "#ef5350")},
              {"priceTimeTextColor", text_or(section, "priceTimeTextColor", "#111827")},
              {"backgroundColor", background},
              {"gridColor", blank_or(section, "gridColor", grid_default)},
              {"gridLineWidth", bounded_int(section, "gridLineWidth", 1, 1, 6)},
              {"lastPriceBoxTextColor", blank_or(section, "lastPriceBoxTextColor", "#ffffff")}};
}

Json normalize_shared(const Json& section) {
  const Json* tools = entry(section, "tradePanelTools");
  // Absent tools are passed on as a null value, which normalize_trade_panel_tools answers with
  // every tool on.
  return Json{{"defaultZoom", bounded_int(section, "defaultZoom", 200, 2, 200)},
              {"showPriceTimeBar", flag(section, "showPriceTimeBar")},
              {"toolsOpen", flag(section, "toolsOpen")},
              {"showGrid", flag(section, "showGrid")},
              {"tradePanelTools", normalize_trade_panel_tools(tools ? *tools : Json())}};
}

}  // namespace chart_panel_settings_cpp

Json default_trade_panel_tools() {
  Json tools = Json::object();
  for (auto key : TRADE_PANEL_TOOL_KEYS) tools[std::string(key)] = true;
  return tools;
}

Json builtin_defaults() {
  using chart_panel_settings_cpp::theme_section;
  return Json{{"light", theme_section("#111827", "#ffffff", "rgba(0,0,0,0.06)")},
              {"dark", theme_section("#FFD54A", "#0b0f14", "rgba(255,255,255,0.06)")},
              {"shared",
               {{"defaultZoom", 200},
                {"showPriceTimeBar", true},
                {"toolsOpen", true},
                {"showGrid", true},
                {"tradePanelTools", default_trade_panel_tools()}}}};
}

QString default_file() {
  return config::data_dir() + QStringLiteral("/default-chart-panel/default.json");
}

Json normalize_trade_panel_tools(const Json& tools) {
  Json out = Json::object();
  for (auto key : TRADE_PANEL_TOOL_KEYS) {
    const std::string k(key);
    out[k] = tools.is_object() && tools.contains(k) ? truthy(tools.at(k)) : true;
  }
  return out;
}

Json load_defaults() {
  return load_defaults(default_file());
}

Json load_defaults(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return builtin_defaults();
  const QByteArray bytes = file.readAll();
  // Blank content is caught before parsing and gives an empty object, because a failed parse below
  // would bring in the built-in defaults instead.
  if (bytes.trimmed().isEmpty()) return Json::object();
  const auto parsed = parse_json(bytes.toStdString());
  if (!parsed) return builtin_defaults();
  return parsed->is_object() ? *parsed : Json::object();
}

// With tools {market: true, limit: true} in the base and {market: false} in the override, market
// turns false and limit stays true. If either side's value is no object, the override's value
// replaces the whole entry.
Json merge_settings(const Json& base, const Json& override_settings) {
  Json out = base.is_object() ? base : Json::object();
  for (const char* name : chart_panel_settings_cpp::SECTIONS) {
    // Worked on as a copy and moved back after the loop, so all three sections exist as objects in
    // the result even when neither input had them.
    Json section = chart_panel_settings_cpp::section_of(out, name);
    const Json& over = chart_panel_settings_cpp::section_of(override_settings, name);
    for (const auto& [key, value] : over.items()) {
      auto it = section.find(key);
      if (it != section.end() && it->is_object() && value.is_object()) {
        for (const auto& [inner_key, inner_value] : value.items()) (*it)[inner_key] = inner_value;
      } else {
        section[key] = value;
      }
    }
    out[name] = std::move(section);
  }
  return out;
}

Json normalize_settings(const Json& settings) {
  using namespace chart_panel_settings_cpp;
  return Json{{"light", normalize_theme(section_of(settings, "light"))},
              {"dark", normalize_theme(section_of(settings, "dark"))},
              {"shared", normalize_shared(section_of(settings, "shared"))}};
}

}  // namespace vantrel::chart_panel_settings
