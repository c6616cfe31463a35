/*
 * Gives drawing kinds their display titles and converts line styles between preset ids and the
 * dash patterns that shapes store. The preset list is the single source: one lookup map by id and
 * one by pattern are built from it during static initialisation, and the conversions read those
 * maps. A solid line has no pattern and is passed as null in both directions. Static initialisers
 * in other translation units must not read these maps, since their order relative to this one is
 * not fixed.
 */
#include "charting/native/policy/drawing_style.h"

#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {

// Keys stay lower-case because tool_title lowers the kind before looking it up.
const std::map<std::string, std::string> TOOL_TITLES = {
    {"hline", "Horizontal Line"},
    {"vline", "Vertical Line"},
    {"trend", "Trend Line"},
    {"ray", "Ray"},
    {"arrow", "Arrow"},
    {"box", "Rectangle"},
    {"circle", "Circle"},
    {"text", "Text"},
    {"fib", "Fibonacci"},
    {"rr", "Risk / Reward"},
    {"ruler", "Ruler"},
    {"marker", "Marker"},
    {"pen", "Pen"},
    {"path", "Path"},
};

// Ids must be lower-case, as lookups fold their input, and both ids and patterns must be unique:
// the maps built from this list keep the first entry of a duplicate.
const std::vector<LineStylePreset> LINE_STYLE_PRESETS = {
    {"solid", "Solid", {}},
    {"short_dash", "Short Dash", {3, 2}},
    {"dash", "Dash", {4, 4}},
    {"medium_dash", "Medium Dash", {6, 3}},
    {"long_dash", "Long Dash", {10, 4}},
    {"dotted", "Dotted", {1, 3}},
    {"dense_dots", "Dense Dots", {1, 2}},
    {"sparse_dots", "Sparse Dots", {1, 5}},
    {"dash_dot", "Dash Dot", {6, 3, 1, 3}},
    {"dash_dot_dot", "Dash Dot Dot", {6, 3, 1, 3, 1, 3}},
};

namespace drawing_style {

std::map<std::string, LineStylePreset> presets_by_id() {
  std::map<std::string, LineStylePreset> out;
  for (const auto& p : LINE_STYLE_PRESETS) out.emplace(p.id, p);
  return out;
}

std::map<std::vector<double>, std::string> ids_by_pattern() {
  std::map<std::vector<double>, std::string> out;
  for (const auto& p : LINE_STYLE_PRESETS) {
    // Solid is left out: an empty pattern becomes null and is answered before this map is
    // searched.
    if (!p.pattern.empty()) out.emplace(p.pattern, p.id);
  }
  return out;
}

std::string folded(const Json& value) {
  return to_lower(trim(to_text(value)));
}

Json pattern_json(const std::vector<double>& pattern) {
  return pattern.empty() ? Json() : Json(pattern);
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Each letter that starts the text or follows a non-letter upper-cased.
std::string title_case(const std::string& text) {
  std::string out = text;
  bool after_letter = false;
  for (char& c : out) {
    // Bytes from 0x80 up, the parts of a UTF-8 multi-byte character, count as letters but are left
    // unchanged, so an ASCII letter after one is lowered. Digits and punctuation start a new word:
    // "my-tool v2x" gives "My-Tool V2X".
    const bool letter = drawing_style::is_ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80;
    if (drawing_style::is_ascii_letter(c)) {
      c = after_letter ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                       : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    after_letter = letter;
  }
  return out;
}

}  // namespace drawing_style

// Built after LINE_STYLE_PRESETS above: one translation unit keeps the order.
const std::map<std::string, LineStylePreset> LINE_STYLE_PRESETS_BY_ID = drawing_style::presets_by_id();
const std::map<std::vector<double>, std::string> LINE_STYLE_IDS_BY_PATTERN = drawing_style::ids_by_pattern();

std::string tool_title(const Json& kind) {
  const std::string text = kind.is_null() ? std::string() : trim(to_text(kind));
  if (text.empty()) return "Drawing";
  const auto it = TOOL_TITLES.find(to_lower(text));
  return it != TOOL_TITLES.end() ? it->second : drawing_style::title_case(text);
}

bool tool_has_specific_properties(const Json& kind) {
  static const char* const kinds[] = {"rr", "box", "fib", "ray", "text", "hline", "trend", "vline", "circle"};
  const std::string k = drawing_style::folded(kind);
  for (const char* known : kinds) {
    if (k == known) return true;
  }
  return false;
}

Json normalize_dash_pattern(const Json& value) {
  // True stands for the "dash" preset, [4, 4], and false for solid. The at() call throws if that
  // preset is ever removed from the list.
  if (value.is_boolean())
    return value.get<bool>() ? drawing_style::pattern_json(LINE_STYLE_PRESETS_BY_ID.at("dash").pattern)
                             : Json();
  if (value.is_string()) {
    const auto it = LINE_STYLE_PRESETS_BY_ID.find(drawing_style::folded(value));
    return it == LINE_STYLE_PRESETS_BY_ID.end() ? Json() : drawing_style::pattern_json(it->second.pattern);
  }
  if (!value.is_array()) return Json();
  std::vector<double> pattern;
  for (const Json& item : value) {
    const auto v = to_number(item);
    // Bad entries are dropped one by one instead of failing the whole pattern: [4, 0, 4] becomes
    // [4, 4], and a list with nothing usable ends as null, a solid line.
    if (v && std::isfinite(*v) && *v > 0.0) pattern.push_back(*v);
  }
  return drawing_style::pattern_json(pattern);
}

std::string line_style_id_for_dash(const Json& value) {
  const Json pattern = normalize_dash_pattern(value);
  if (pattern.is_null()) return LINE_STYLE_SOLID_ID;
  const auto it = LINE_STYLE_IDS_BY_PATTERN.find(pattern.get<std::vector<double>>());
  // Patterns match by exact value, so [6, 3] gives "medium_dash" while an unlisted [5, 5] is
  // reported as "dash". Converting that id back yields [4, 4], so a custom pattern does not
  // survive the round trip.
  return it != LINE_STYLE_IDS_BY_PATTERN.end() ? it->second : "dash";
}

Json dash_pattern_for_line_style_id(const Json& preset_id) {
  const auto it = LINE_STYLE_PRESETS_BY_ID.find(drawing_style::folded(preset_id));
  // Null is the answer both for "solid" and for an unknown id; callers cannot tell them apart.
  return it == LINE_STYLE_PRESETS_BY_ID.end() ? Json() : drawing_style::pattern_json(it->second.pattern);
}

}  // namespace vantrel::charting
