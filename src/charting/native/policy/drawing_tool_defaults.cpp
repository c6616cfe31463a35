/*
 * Builds the style a new drawing starts with and lays saved settings over it. default_tool_style
 * folds the kind and picks a builder for it; colours come from the caller's set, so a theme change
 * shows up on the next call and no state is kept here. merge_saved_tool_style takes such a style
 * as its base, and which keys the base has affects what the merge accepts.
 */
#include "charting/native/policy/drawing_tool_defaults.h"

#include <array>
#include <string_view>

#include "charting/native/policy/drawing_geometry.h"

namespace vantrel::charting {

namespace drawing_tool_defaults_cpp {

// Text, marker and pen are absent because default_tool_style gives them other colours, and marker
// and pen other widths as well (6 and 2).
constexpr std::array<std::string_view, 11> kCommonDefaultKinds = {
    "rr", "box", "fib", "ray", "path", "arrow", "hline", "ruler", "trend", "vline", "circle"};

// The empty "text" entry matters beyond its value: its presence in the base is what makes
// merge_saved_tool_style ignore a saved label.
Json text_style(const ToolStyleColours& c, const char* align, const char* valign) {
  return Json{{"text", ""},       {"textColor", c.text}, {"fontSize", 10},
              {"fontFamily", ""}, {"textAlign", align},  {"textVAlign", valign}};
}

Json line_style(const ToolStyleColours& c, const char* align) {
  Json style{{"strokeColor", c.common_stroke}, {"lineWidth", 1}, {"opacity", 1.0}, {"dash", nullptr}};
  // The label keys do not overlap the line keys, so this update only adds entries.
  style.update(text_style(c, align, "middle"));
  return style;
}

// Border and fill share one colour and differ in opacity, 1.0 against 0.18. The "extendSide" key
// is written only on request, which default_tool_style makes for a box and not for a circle.
Json zone_style(const ToolStyleColours& c, bool extend_side) {
  Json style{{"strokeColor", c.common_stroke},
             {"fillColor", c.common_stroke},
             {"lineWidth", 1},
             {"opacity", 1.0},
             {"fillOpacity", 0.18},
             {"showBorder", true}};
  style.update(text_style(c, "center", "middle"));
  style["textPlacement"] = "inside";
  if (extend_side) style["extendSide"] = "none";
  return style;
}

Json fib_style(const ToolStyleColours& c) {
  Json levels = Json::array();
  // Each level carries its own colour, starting as the common stroke, so levels can differ from
  // one another later.
  for (const double value : {0.0, 0.236, 0.382, 0.5, 0.618, 1.0})
    levels.push_back({{"value", value}, {"visible", true}, {"color", c.common_stroke}});
  return Json{{"strokeColor", c.common_stroke}, {"lineWidth", 1},      {"dash", nullptr},
              {"fibGuideVisible", true},        {"fibShowText", true}, {"fibTextSize", 10},
              {"fibLevels", std::move(levels)}};
}

Json rr_style(const ToolStyleColours& c) {
  Json levels = Json::array();
  // Three levels, valued 1, 2 and 3, matching the "tpLevels" count of 3 below; change both
  // together.
  for (const int value : {1, 2, 3}) levels.push_back({{"value", value}, {"visible", true}});
  return Json{
      {"strokeColor", c.common_stroke},  {"lineWidth", 1},    {"dash", nullptr},   {"rrGuideVisible", true},
      {"entryColor", c.accent},          {"slColor", c.bear}, {"tpColor", c.bull}, {"rrTextSize", 10},
      {"rrTpLevels", std::move(levels)}, {"tpLevels", 3}};
}

}  // namespace drawing_tool_defaults_cpp

namespace dtd = drawing_tool_defaults_cpp;

bool uses_common_tool_defaults(const std::string& kind) {
  const std::string k = folded_kind(kind);
  for (const std::string_view c : dtd::kCommonDefaultKinds)
    if (k == c) return true;
  return false;
}

Json default_tool_style(const std::string& kind, const ToolStyleColours& c) {
  const std::string k = folded_kind(kind);
  // This style has no "text" key, unlike the line and zone styles, so a saved "text" entry does
  // pass through the merge.
  if (k == "text") {
    Json style{{"textColor", c.selection}, {"fontSize", 10},      {"fontFamily", ""},
               {"textAlign", "left"},      {"textVAlign", "top"}, {"textDirection", "auto"}};
    return style;
  }
  if (k == "hline" || k == "ray" || k == "trend") return dtd::line_style(c, "right");
  if (k == "vline") return dtd::line_style(c, "center");
  if (k == "box") return dtd::zone_style(c, true);
  if (k == "circle") return dtd::zone_style(c, false);
  if (k == "fib") return dtd::fib_style(c);
  if (k == "rr") return dtd::rr_style(c);
  if (k == "marker") return Json{{"markerColor", c.accent}, {"lineWidth", 6}, {"opacity", 1.0}};
  if (k == "pen") return Json{{"penColor", c.text}, {"lineWidth", 2}, {"opacity", 1.0}};
  if (k == "path" || k == "arrow" || k == "ruler")
    return Json{{"strokeColor", c.common_stroke}, {"lineWidth", 1}, {"opacity", 1.0}};
  return Json{{"strokeColor", c.selection}, {"lineWidth", 2}, {"opacity", 1.0}};
}

// Works on its own copy of the base and returns it. Saved keys the base lacks are added, and
// nested values such as "fibLevels" are replaced whole, not merged level by level.
Json merge_saved_tool_style(Json base, const Json& saved) {
  if (!saved.is_object()) return base;
  const bool base_has_text = base.contains("text");
  for (const auto& [key, value] : saved.items()) {
    // Skipping null keeps the default: saved {"lineWidth": 3, "dash": null} over a trend style
    // changes the width to 3 and leaves the base's dash as it was.
    if (value.is_null() || (base_has_text && key == "text")) continue;
    base[key] = value;
  }
  return base;
}

}  // namespace vantrel::charting
