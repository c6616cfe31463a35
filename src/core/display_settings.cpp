#include "core/display_settings.h"

#include <QString>

#include <cmath>
#include <set>

#include "core/settings.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel::display_settings {

namespace display_settings_cpp {

double scale_of(const Json& value, double fallback, double lo, double hi) {
  double v = to_number(value).value_or(fallback);
  if (std::isnan(v)) v = fallback;
  return round_half_even(std::clamp(v, lo, hi), 2);
}

std::optional<Json> stored_json(CandleStore& store, const char* key) {
  const auto text = store.read_state(key);
  if (!text || trim(*text).empty()) return std::nullopt;
  return parse_json(*text);
}

}  // namespace display_settings_cpp

Json default_display_settings() {
  return normalize_display_settings(Json::object());
}

double normalize_top_bar_scale(const Json& value) {
  return display_settings_cpp::scale_of(value, DEFAULT_TOP_BAR_SCALE, MIN_TOP_BAR_SCALE, MAX_TOP_BAR_SCALE);
}

double normalize_chart_display_scale(const Json& value, double fallback) {
  return display_settings_cpp::scale_of(value, fallback, MIN_CHART_DISPLAY_SCALE, MAX_CHART_DISPLAY_SCALE);
}

double normalize_display_ui_scale_factor(const Json& value) {
  return settings::normalize_ui_scale_factor(value);
}

Json normalize_display_settings(const Json& value) {
  Json out = Json::object();
  for (const auto& k : DISPLAY_SCALE_KEYS) {
    const Json v = value.is_object() && value.contains(k.key) ? value.at(k.key) : Json();
    out[k.key] = display_settings_cpp::scale_of(v, k.fallback, k.lo, k.hi);
  }
  return out;
}

Json load_display_settings(CandleStore& store) {
  const auto v = display_settings_cpp::stored_json(store, STATE_KEY_DISPLAY_SETTINGS);
  return normalize_display_settings(v && v->is_object() ? *v : Json::object());
}

Json save_display_settings(CandleStore& store, const Json& settings) {
  Json out = normalize_display_settings(settings);
  store.set_state(STATE_KEY_DISPLAY_SETTINGS, dump_spaced(out));
  return out;
}

Json normalize_display_custom_preset_settings(const Json& value) {
  Json out = normalize_display_settings(value);
  if (value.is_object() && value.contains(PRESET_UI_SCALE_KEY)) {
    out[PRESET_UI_SCALE_KEY] = normalize_display_ui_scale_factor(value.at(PRESET_UI_SCALE_KEY));
  }
  return out;
}

Json normalize_display_custom_presets(const Json& value) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  std::set<QString> taken;
  for (const Json& entry : value) {
    if (!entry.is_object()) continue;
    const std::string name = left_chars(trim(to_text(entry.contains("name") ? entry.at("name") : Json())),
                                        MAX_DISPLAY_PRESET_NAME_CHARS);
    if (name.empty()) continue;
    if (!taken.insert(to_qstring(name).toCaseFolded()).second) continue;
    Json preset = Json::object();
    preset["name"] = name;
    preset["settings"] = normalize_display_custom_preset_settings(
        entry.contains("settings") ? entry.at("settings") : Json::object());
    out.push_back(std::move(preset));
    if (static_cast<int>(out.size()) >= MAX_DISPLAY_CUSTOM_PRESETS) break;
  }
  return out;
}

Json load_display_custom_presets(CandleStore& store) {
  const auto v = display_settings_cpp::stored_json(store, STATE_KEY_DISPLAY_CUSTOM_PRESETS);
  return normalize_display_custom_presets(v ? *v : Json::array());
}

Json save_display_custom_presets(CandleStore& store, const Json& presets) {
  Json out = normalize_display_custom_presets(presets);
  store.set_state(STATE_KEY_DISPLAY_CUSTOM_PRESETS, dump_spaced(out));
  return out;
}

}  // namespace vantrel::display_settings
