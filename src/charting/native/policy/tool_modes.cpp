/*
 * Holds the tool tables and answers questions about a mode by looking its key up in them or in
 * short fixed lists. Lookups return pointers into the constant tables, so callers own nothing.
 * Some checks trim and lower-case their argument and others compare it as given, so free-form text
 * belongs through normalize_tool_mode before it reaches the exact ones.
 */
#include "charting/native/policy/tool_modes.h"

#include <algorithm>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace tool_modes_cpp {

template <std::size_t N>
const ToolSpec* find_spec(const std::array<ToolSpec, N>& specs, std::string_view key) {
  // Compares the text, not pointer addresses, because one side is a string_view.
  const auto it = std::find_if(specs.begin(), specs.end(), [&](const ToolSpec& s) { return key == s.key; });
  return it == specs.end() ? nullptr : &*it;
}

bool listed(std::initializer_list<std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace tool_modes_cpp

namespace tmc = tool_modes_cpp;

const std::array<ToolSpec, 17> TOOL_SPECS = {{
    {"pointer", "Pointer", "pointer.svg", "pointer_gold.svg"},
    {"cursor", "Crosshair", "cursor.svg", "cursor_gold.svg"},
    {"hline", "Horizontal Line", "hline.svg", "hline_gold.svg"},
    {"vline", "Vertical Line", "vline.svg", "vline_gold.svg"},
    {"trend", "Trend Line", "trend.svg", "trend_gold.svg"},
    {"fib", "Fibonacci", "fib.svg", "fib_gold.svg"},
    {"rr", "Risk Reward", "rr_text.svg", "rr_text_gold.svg"},
    {"ruler", "Ruler", "ruler.svg", "ruler_gold.svg"},
    {"ray", "Ray", "ray.svg", "ray_gold.svg"},
    {"arrow", "Arrow", "arrow.svg", "arrow_gold.svg"},
    {"marker", "Marker", "marker.svg", "marker_gold.svg"},
    {"pen", "Pen", "pen.svg", "pen_gold.svg"},
    {"path", "Path", "path.svg", "path_gold.svg"},
    {"box", "Rectangle Zone", "box.svg", "box_gold.svg"},
    {"hunt", "Hunt Detector", "hunt.svg", "hunt_gold.svg"},
    {"circle", "Circle Zone", "circle.svg", "circle_gold.svg"},
    {"text", "Text", "text.svg", "text_gold.svg"},
}};

const std::array<ToolSpec, 1> TOOL_ACTION_SPECS = {{{"magnet", "Magnet", "magnet.svg", "magnet_gold.svg"}}};

// Eighteen keys and five dividers: each row of both tables appears once. A new tool needs its key
// here as well as its row, and the array sizes in the header must follow.
const std::array<const char*, 23> TOOL_PANEL_LAYOUT = {
    "pointer", "cursor", "|",  "hline", "vline", "trend",  "ray", "|",    "hunt",  "box", "circle", "text",
    "|",       "fib",    "rr", "ruler", "|",     "marker", "pen", "path", "arrow", "|",   "magnet"};

const ToolSpec* tool_spec(std::string_view mode) {
  return tmc::find_spec(TOOL_SPECS, mode);
}

const ToolSpec* tool_action_spec(std::string_view key) {
  return tmc::find_spec(TOOL_ACTION_SPECS, key);
}

bool is_single_use_tool(std::string_view mode) {
  // An exact match; pen, marker, path, pointer and cursor are left out.
  return tmc::listed(
      {"hline", "vline", "trend", "fib", "rr", "ruler", "ray", "arrow", "box", "hunt", "circle", "text"},
      mode);
}

std::string normalize_tool_mode(std::string_view mode) {
  const std::string folded = to_lower(trim(mode));
  // " Trend " becomes "trend", while "magnet" becomes "pointer", since actions are not in the tool
  // table.
  return tool_spec(folded) ? folded : std::string("pointer");
}

bool is_freehand_draw_only_mode(std::string_view mode) {
  const std::string folded = to_lower(trim(mode));
  return folded == "pen" || folded == "marker";
}

bool magnet_allows_tool(std::string_view tool) {
  // The folded copy lives until the call returns, so the view of it stays valid. vline, hunt,
  // path, pen and marker are left out.
  return tmc::listed(
      {"rr", "box", "fib", "ray", "text", "arrow", "hline", "ruler", "trend", "circle", "cursor", "pointer"},
      to_lower(trim(tool)));
}

}  // namespace vantrel::charting
