#pragma once
// The drawing tools' titles and the line-style presets: a style stores a
// dash pattern under "dash", never a preset id; these convert both ways.
#include <map>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel::charting {

extern const std::map<std::string, std::string> TOOL_TITLES;

struct LineStylePreset {
  std::string id;
  std::string label;
  std::vector<double> pattern;  // empty for a solid line
};

inline constexpr const char* LINE_STYLE_SOLID_ID = "solid";
// In the order every line-style combo shows them.
extern const std::vector<LineStylePreset> LINE_STYLE_PRESETS;
extern const std::map<std::string, LineStylePreset> LINE_STYLE_PRESETS_BY_ID;
extern const std::map<std::vector<double>, std::string> LINE_STYLE_IDS_BY_PATTERN;

std::string tool_title(const Json& kind);
bool tool_has_specific_properties(const Json& kind);
// A clean pattern (array of positive numbers) or null for a solid line.
Json normalize_dash_pattern(const Json& value);
std::string line_style_id_for_dash(const Json& value);
Json dash_pattern_for_line_style_id(const Json& preset_id);

}  // namespace vantrel::charting
