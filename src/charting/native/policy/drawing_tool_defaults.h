#pragma once
// The style a new drawing starts with: each tool's default in the chart's
// theme colours, and the saved settings laid over it.
#include <string>

#include "core/json.h"

namespace vantrel::charting {

// Colour names (as "#rrggbb") the default styles are made of.
struct ToolStyleColours {
  std::string common_stroke;
  std::string selection;
  std::string text;
  std::string accent;
  std::string bear;
  std::string bull;
};

// The kinds whose pen falls back to the common stroke at width 1.
bool uses_common_tool_defaults(const std::string& kind);
// A new mapping on every call; an unknown kind gets the selection colour at width 2.
Json default_tool_style(const std::string& kind, const ToolStyleColours& colours);
// Saved settings (a mapping) over the base: null entries are skipped, and a
// label text is never inherited when the base has one. Anything else leaves
// the base.
Json merge_saved_tool_style(Json base, const Json& saved);

}  // namespace vantrel::charting
