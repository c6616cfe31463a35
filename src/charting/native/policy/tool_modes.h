#pragma once
// The chart's drawing tools: one row per tool mode (tooltip and the icon of
// each theme), the magnet action, which tools are single-use, the panel's
// order and the tools whose points the magnet may move.
#include <array>
#include <string>
#include <string_view>

namespace vantrel::charting {

struct ToolSpec {
  const char* key;
  const char* tooltip;
  const char* light_icon;
  const char* dark_icon;
};

extern const std::array<ToolSpec, 17> TOOL_SPECS;
extern const std::array<ToolSpec, 1> TOOL_ACTION_SPECS;
// Null for an unknown key.
const ToolSpec* tool_spec(std::string_view mode);
const ToolSpec* tool_action_spec(std::string_view key);

// Top to bottom; "|" marks a divider between groups.
extern const std::array<const char*, 23> TOOL_PANEL_LAYOUT;
inline constexpr const char* TOOL_PANEL_DIVIDER = "|";

// After one drawing of such a tool the mode returns to the pointer.
bool is_single_use_tool(std::string_view mode);
// Trimmed and lower-cased; an empty or unknown mode is the pointer.
std::string normalize_tool_mode(std::string_view mode);
// Pen and marker: strokes only, no selection.
bool is_freehand_draw_only_mode(std::string_view mode);
// Tools whose placed points the magnet pulls onto candle prices.
bool magnet_allows_tool(std::string_view tool);

}  // namespace vantrel::charting
