/*
 * Checks how line styles and tool names are normalised: loosely typed dash values become a list of
 * positive lengths or null, patterns map to preset ids and back, and tool kinds map to titles.
 */
#include <gtest/gtest.h>

#include "charting/native/policy/drawing_style.h"
#include "core/json.h"

namespace vantrel::charting {
namespace drawing_style_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

TEST(DrawingStyle, NormalizeDash) {
  struct Case {
    Json value;
    const char* expected;
  };
  // Null stands for a solid line, and unusable values end there too. In a list, entries that are
  // not positive numbers are dropped one by one and numeric text is converted, so [2,"3",0,-1,"x"]
  // leaves [2.0,3.0].
  const Case cases[] = {
      {true, "[4.0,4.0]"},
      {false, "null"},
      {Json(), "null"},
      {" Dotted ", "[1.0,3.0]"},
      {"solid", "null"},
      {"wavy", "null"},
      {"", "null"},
      {0, "null"},
      {5, "null"},
      {j(R"([2,"3",0,-1,"x"])"), "[2.0,3.0]"},
      {j("[0,0]"), "null"},
      {j("[]"), "null"},
      {j(R"({"a":1})"), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_compact(normalize_dash_pattern(c.value)), c.expected) << c.value.dump();
  }
}

TEST(DrawingStyle, PresetIds) {
  struct Case {
    Json value;
    const char* id;
  };
  // The pattern [7,7] belongs to no preset and is reported as dash.
  const Case cases[] = {
      {j("[4,4]"), "dash"},
      {j("[6,3]"), "medium_dash"},
      {j("[6,3,1,3]"), "dash_dot"},
      {j("[7,7]"), "dash"},
      {Json(), "solid"},
      {"long_dash", "long_dash"},
      {true, "dash"},
      {j("[6,3,1,3,1,3]"), "dash_dot_dot"},
  };
  for (const auto& c : cases) EXPECT_EQ(line_style_id_for_dash(c.value), c.id) << c.value.dump();

  EXPECT_EQ(dash_pattern_for_line_style_id(" DASH_DOT "), j("[6.0,3.0,1.0,3.0]"));
  EXPECT_TRUE(dash_pattern_for_line_style_id("nope").is_null());
  EXPECT_TRUE(dash_pattern_for_line_style_id(Json()).is_null());
  EXPECT_TRUE(dash_pattern_for_line_style_id("solid").is_null());
  // Changing the returned pattern must not alter the shared preset, so the second lookup still
  // gives [4.0,4.0].
  Json copy = dash_pattern_for_line_style_id("dash");
  copy[0] = 99;
  EXPECT_EQ(dash_pattern_for_line_style_id("dash"), j("[4.0,4.0]"));

  ASSERT_EQ(LINE_STYLE_PRESETS.size(), 10u);
  EXPECT_EQ(LINE_STYLE_PRESETS.front().id, LINE_STYLE_SOLID_ID);
  // One fewer than the presets, since solid has no pattern to look up.
  EXPECT_EQ(LINE_STYLE_IDS_BY_PATTERN.size(), 9u);
  EXPECT_EQ(LINE_STYLE_PRESETS_BY_ID.at("sparse_dots").label, "Sparse Dots");
}

TEST(DrawingStyle, Titles) {
  struct Case {
    Json kind;
    const char* title;
  };
  const Case cases[] = {
      {"BOX", "Rectangle"}, {" rr ", "Risk / Reward"},  {"", "Drawing"},
      {Json(), "Drawing"},  {"hunt_zone", "Hunt_Zone"}, {"pEN", "Pen"},
  };
  // Kinds are trimmed and matched ignoring case; an unknown one such as hunt_zone is shown
  // capitalised.
  for (const auto& c : cases) EXPECT_EQ(tool_title(c.kind), c.title) << c.kind.dump();
  EXPECT_TRUE(tool_has_specific_properties("FiB"));
  EXPECT_FALSE(tool_has_specific_properties("arrow"));
  EXPECT_FALSE(tool_has_specific_properties("pen"));
  EXPECT_FALSE(tool_has_specific_properties(""));
}

}  // namespace drawing_style_test
}  // namespace vantrel::charting
