/*
 * Checks the rules for drawing templates: reading the saved list, finding which template a shape
 * uses, and planning what to save, apply or clear. Template id 0 means no template throughout, and
 * unreadable or negative ids are reduced to it. The functions return plans as JSON with an action
 * for the caller to carry out, and shape ids are trimmed before they are looked up in the
 * selections.
 */
#include <gtest/gtest.h>

#include "charting/native/policy/drawing_template.h"
#include "core/json.h"

namespace vantrel::charting {
namespace drawing_template_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

TEST(DrawingTemplate, ModeAndReplies) {
  const std::pair<Json, const char*> modes[] = {{"Light", "light"}, {" light ", "light"}, {"dark", "dark"},
                                                {"", "dark"},       {Json(), "dark"},     {"x", "dark"}};
  for (const auto& [theme, mode] : modes) EXPECT_EQ(drawing_template_mode(theme), mode) << theme;

  // Replies arrive as text. Broken JSON or a reply that is not an array gives an empty list, and
  // entries that are not objects are filtered out without rejecting the rest.
  EXPECT_EQ(drawing_templates_from_payload("not json"), Json::array());
  EXPECT_EQ(drawing_templates_from_payload(R"({"id":1})"), Json::array());
  EXPECT_EQ(drawing_templates_from_payload(""), Json::array());
  EXPECT_EQ(drawing_templates_from_payload(R"([1,{"id":2,"name":"a"},"x"])"), j(R"([{"id":2,"name":"a"}])"));

  EXPECT_EQ(saved_template_id_from_payload(R"({"ok":true,"id":null})"), 0);
  EXPECT_EQ(saved_template_id_from_payload(R"({"ok":true,"id":"7"})"), 7);
  EXPECT_EQ(saved_template_id_from_payload(R"({"id":-3})"), 0);
  EXPECT_EQ(saved_template_id_from_payload("[7]"), 0);
  EXPECT_EQ(saved_template_id_from_payload("{oops"), 0);
}

TEST(DrawingTemplate, SelectionAndPersist) {
  const Json selections = j(R"({"a":4,"b":-2,"c":"x"})");
  EXPECT_EQ(selected_drawing_template_id(j(R"({"id":" a "})"), selections), 4);
  EXPECT_EQ(selected_drawing_template_id(j(R"({"id":"b"})"), selections), 0);
  EXPECT_EQ(selected_drawing_template_id(j(R"({"id":"c"})"), selections), 0);
  EXPECT_EQ(selected_drawing_template_id(j(R"({"id":"z"})"), selections), 0);
  EXPECT_EQ(selected_drawing_template_id(j(R"({})"), selections), 0);

  const Json shape = j(R"({"id":"a","style":{"strokeColor":"#fff","text":"L"}})");
  struct Case {
    Json shape;
    Json selected;
    Json given;
    const char* expected;
  };
  // The third value overrides the selection when it is present. An explicit 0 therefore means
  // last_settings although template 4 is selected, whereas null falls back to 4. A style that is
  // not an object becomes empty settings, but a shape that is not an object is skipped.
  const Case cases[] = {
      {shape, 4, 0,
       R"({"action":"last_settings","template_id":0,"settings":{"strokeColor":"#fff","text":"L"}})"},
      {shape, 4, Json(),
       R"({"action":"template","template_id":4,"settings":{"strokeColor":"#fff","text":"L"}})"},
      {shape, 0, 9, R"({"action":"template","template_id":9,"settings":{"strokeColor":"#fff","text":"L"}})"},
      {shape, "x", Json(),
       R"({"action":"last_settings","template_id":0,"settings":{"strokeColor":"#fff","text":"L"}})"},
      {j(R"({"id":"a","style":3})"), -1, Json(),
       R"({"action":"last_settings","template_id":0,"settings":{}})"},
      {Json(2), 4, Json(), R"({"action":"skip","template_id":0,"settings":{}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_compact(drawing_template_persist_plan(c.shape, c.selected, c.given)), c.expected);
  }
}

TEST(DrawingTemplate, SuggestedName) {
  struct Case {
    Json title;
    const char* templates;
    const char* expected;
  };
  // The name takes the lowest free number, not the highest plus one: with just "Ray Template 2"
  // taken, 1 is offered. Names are compared trimmed and ignoring case, for letters such as Ü too,
  // so that two templates do not differ by case alone.
  const Case cases[] = {
      {"Ray", R"([{"name":"Ray Template 1"},{"name":"ray template 2"}])", "Ray Template 3"},
      {"Ray", R"([{"name":"Ray Template 2"}])", "Ray Template 1"},
      {"", "[]", "Drawing Template 1"},
      {Json(), "[]", "Drawing Template 1"},
      {" Box ", R"([{"name":"  Box Template 1 "},{"x":1},3])", "Box Template 2"},
      {"Über", R"([{"name":"über template 1"}])", "Über Template 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest_drawing_template_name(c.title, j(c.templates)), c.expected);
}

TEST(DrawingTemplate, ApplyAndDelete) {
  const Json templates = j(R"([{"id":2,"name":"a","settings":{"lineWidth":3}},{"id":"5","settings":"bad"}])");
  const Json defaults = j(R"({"strokeColor":"#000"})");
  struct Case {
    Json id;
    const char* expected;
  };
  // Id 0 and unreadable ids apply the defaults. Ids match across text and number, so "2" finds 2,
  // and 5 finds "5" but is skipped because its settings are not an object. A skip still reports
  // the requested id.
  const Case cases[] = {
      {0,
       R"({"action":"apply","selected_template_id":0,"style_patch":{"strokeColor":"#000"},"replace_style":true})"},
      {"x",
       R"({"action":"apply","selected_template_id":0,"style_patch":{"strokeColor":"#000"},"replace_style":true})"},
      {"2",
       R"({"action":"apply","selected_template_id":2,"style_patch":{"lineWidth":3},"replace_style":true})"},
      {5, R"({"action":"skip","selected_template_id":5,"style_patch":{},"replace_style":true})"},
      {8, R"({"action":"skip","selected_template_id":8,"style_patch":{},"replace_style":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_compact(apply_drawing_template_plan(c.id, templates, defaults)), c.expected) << c.id;
  }

  const Json selections = j(R"({"a":3,"z":0,"q":"x"})");
  EXPECT_EQ(delete_template_selection_plan(j(R"({"id":"a"})"), selections, 3),
            j(R"({"clear":true,"shape_id":"a"})"));
  EXPECT_EQ(delete_template_selection_plan(j(R"({"id":"a"})"), selections, 4),
            j(R"({"clear":false,"shape_id":"a"})"));
  // Both sides are 0 here, yet nothing is cleared: 0 is the absence of a template, so equality
  // alone is not enough.
  EXPECT_EQ(delete_template_selection_plan(j(R"({"id":"z"})"), selections, 0),
            j(R"({"clear":false,"shape_id":"z"})"));
  EXPECT_EQ(delete_template_selection_plan(j(R"({"id":"q"})"), selections, 3),
            j(R"({"clear":false,"shape_id":"q"})"));
  EXPECT_EQ(delete_template_selection_plan(j(R"({"id":" "})"), selections, 3),
            j(R"({"clear":false,"shape_id":""})"));
}

}  // namespace drawing_template_test
}  // namespace vantrel::charting
