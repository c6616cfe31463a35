/*
 * Compares the JSON plans returned by the drawing update functions with exact expected results. A
 * plan names an action and carries the patches, flags or reason that go with it; no scene or
 * widget is involved, so a test is a plain call and a comparison. The quick edits run through one
 * table, while the selected-shape test changes its input structs between calls to show which field
 * alters the outcome. Strings passed as kinds, ids and keys often carry stray blanks or capitals
 * to show that they are normalised.
 */
#include <gtest/gtest.h>

#include "charting/native/policy/drawing_update_policy.h"
#include "core/json.h"

namespace vantrel::charting {
namespace drawing_update_policy_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

TEST(DrawingUpdatePolicy, QuickPlans) {
  struct Case {
    const char* name;
    Json plan;
    const char* expected;
  };
  // A box with no extension and no saved times. Its 100 and 200 come back as _boxBaseT1 and
  // _boxBaseT2 once it is extended.
  const Json box = j(R"({"id":"b","type":"box","t1":100,"t2":200,"style":{}})");
  // The plans are computed while the table is built, so the loop below just compares text. The box
  // rows follow one life cycle: going from none to left saves t1 and t2 under the _boxBase keys,
  // left to right leaves the saved pair alone, and going back to none copies the saved 1 and 2
  // into t1 and t2 and writes null over the saved keys. With nothing saved, none changes the style
  // alone.
  const Case cases[] = {
      {"nothing", quick_style_update_plan(Json(), Json::object()),
       R"({"action":"skip","style_patch":null,"shape_patch":null})"},
      {"empty style patch counts", quick_style_update_plan(Json::object()),
       R"({"action":"apply","style_patch":{},"shape_patch":null})"},
      {"rr has no colour key", quick_color_update_plan("", "#ff0000"),
       R"({"action":"skip","style_patch":null,"shape_patch":null})"},
      {"blank colour is white", quick_color_update_plan(" strokeColor ", " "),
       R"({"action":"apply","style_patch":{"strokeColor":"#ffffff"},"shape_patch":null})"},
      {"width below 1", quick_line_width_update_plan("x"),
       R"({"action":"apply","style_patch":{"lineWidth":1},"shape_patch":null})"},
      {"width 12 kept", quick_line_width_update_plan(12),
       R"({"action":"apply","style_patch":{"lineWidth":12},"shape_patch":null})"},
      {"solid", quick_dash_update_plan(Json()),
       R"({"action":"apply","style_patch":{"dash":null},"shape_patch":null})"},
      {"fill for a trend", quick_secondary_color_update_plan("trend", "#000"),
       R"({"action":"skip","style_patch":null,"shape_patch":null})"},
      {"fill for a circle", quick_secondary_color_update_plan(" Circle", "#000"),
       R"({"action":"apply","style_patch":{"fillColor":"#000"},"shape_patch":null})"},
      {"border for a trend", quick_border_visibility_update_plan("trend", false),
       R"({"action":"skip","style_patch":null,"shape_patch":null})"},
      {"border for a box", quick_border_visibility_update_plan("box", 0),
       R"({"action":"apply","style_patch":{"showBorder":false},"shape_patch":null})"},
      {"extend a trend", quick_extend_side_update_plan(box, "trend", "left"),
       R"({"action":"skip","style_patch":null,"shape_patch":null})"},
      {"none to left saves the times", quick_extend_side_update_plan(box, "box", " LEFT "),
       R"({"action":"apply","style_patch":{"extendSide":"left"},"shape_patch":{"_boxBaseT1":100,"_boxBaseT2":200}})"},
      {"unknown side is none", quick_extend_side_update_plan(box, "box", "up"),
       R"({"action":"apply","style_patch":{"extendSide":"none"},"shape_patch":null})"},
      {"left to right keeps them",
       quick_extend_side_update_plan(
           j(R"({"t1":5,"t2":9,"_boxBaseT1":1,"_boxBaseT2":2,"style":{"extendSide":"left"}})"), "box",
           "right"),
       R"({"action":"apply","style_patch":{"extendSide":"right"},"shape_patch":null})"},
      {"right to none restores",
       quick_extend_side_update_plan(
           j(R"({"t1":5,"t2":9,"_boxBaseT1":1,"_boxBaseT2":2,"style":{"extendSide":"right"}})"), "box", ""),
       R"({"action":"apply","style_patch":{"extendSide":"none"},"shape_patch":{"t1":1,"t2":2,"_boxBaseT1":null,"_boxBaseT2":null}})"},
      {"none without saved times",
       quick_extend_side_update_plan(j(R"({"t1":5,"style":{"extendSide":"both"}})"), "box", "none"),
       R"({"action":"apply","style_patch":{"extendSide":"none"},"shape_patch":null})"},
  };
  // Text is compared instead of Json values, so the order of the keys and the spelling of numbers,
  // 1 against 1.0, belong to the expectation.
  for (const Case& c : cases) EXPECT_EQ(dump_compact(c.plan), c.expected) << c.name;
}

TEST(DrawingUpdatePolicy, SelectedShapePlan) {
  // The blanks in the id are deliberate: shape_id in the plan is trimmed, while next_shape keeps
  // the id as it was given.
  const Json shape = j(R"({"id":" s ","type":"trend","style":{"strokeColor":"#111","dash":[4,2]}})");
  EXPECT_EQ(selected_shape_update_plan(Json(), {})["reason"], "missing_shape");

  SelectedShapeUpdate solid;
  // Null in a style patch removes the key, so dash disappears from the next style instead of
  // staying as a null.
  solid.style_patch = Json{{"dash", nullptr}};
  const Json changed = selected_shape_update_plan(shape, solid);
  EXPECT_EQ(changed["action"], "changed");
  EXPECT_EQ(changed["shape_id"], "s");
  EXPECT_EQ(dump_compact(changed["next_shape"]["style"]), R"({"strokeColor":"#111"})");
  EXPECT_EQ(changed["update_template_selection"], true);

  SelectedShapeUpdate same;
  // The patch repeats the stored colour, so nothing would change and the plan is a skip.
  same.style_patch = Json{{"strokeColor", "#111"}};
  EXPECT_EQ(selected_shape_update_plan(shape, same)["reason"], "unchanged");
  // With template ids set, the same patch without effect becomes a refresh. Equal ids, 4 and 4,
  // leave the template selection alone; 4 against -2 asks for its update.
  same.selected_template_id = 4;
  same.stored_template_id = 4;
  const Json refresh = selected_shape_update_plan(shape, same);
  EXPECT_EQ(refresh["action"], "refresh_only");
  EXPECT_EQ(refresh["update_template_selection"], false);
  same.stored_template_id = -2;
  EXPECT_EQ(selected_shape_update_plan(shape, same)["update_template_selection"], true);

  SelectedShapeUpdate replace;
  replace.style_patch = Json{{"lineWidth", 2}};
  // Replacing drops strokeColor and dash instead of merging, which leaves lineWidth alone in the
  // style.
  replace.replace_style = true;
  // Null in a shape patch is kept as a value, unlike null in a style patch, which removes its key.
  replace.shape_patch = Json{{"text", "Hi"}, {"_boxBaseT1", nullptr}};
  // An exception from the comparison must neither escape the planner nor count as equal: the plan
  // still carries the changed shape.
  replace.values_equivalent = [](const Json&, const Json&) -> bool { throw std::runtime_error("broken"); };
  const Json replaced = selected_shape_update_plan(shape, replace);
  EXPECT_EQ(dump_compact(replaced["next_shape"]),
            R"({"id":" s ","type":"trend","style":{"lineWidth":2},"text":"Hi","_boxBaseT1":null})");
  // A tolerant test that calls everything equal leaves nothing changed.
  replace.values_equivalent = [](const Json&, const Json&) { return true; };
  EXPECT_EQ(selected_shape_update_plan(shape, replace)["action"], "skip");
}

TEST(DrawingUpdatePolicy, ExecutionEmitGeometryAndDialogPlans) {
  // A box with an empty second argument and an object as the third may be updated in place. A
  // second argument of moving, a trend, or a null third argument gives false.
  EXPECT_EQ(selected_shape_update_execution_plan(" BOX", "", Json::object())["attempt_in_place"], true);
  EXPECT_EQ(selected_shape_update_execution_plan("box", "moving", Json::object())["attempt_in_place"], false);
  EXPECT_EQ(selected_shape_update_execution_plan("trend", "", Json::object())["attempt_in_place"], false);
  EXPECT_EQ(selected_shape_update_execution_plan("circle", "", Json())["attempt_in_place"], false);
  // Emission waits for a circle when the flag is true; a trend emits at once with the same flag.
  EXPECT_EQ(selected_shape_update_emit_plan("circle", true)["action"], "defer_emit");
  EXPECT_EQ(selected_shape_update_emit_plan("circle", false)["action"], "emit");
  EXPECT_EQ(selected_shape_update_emit_plan("trend", true)["action"], "emit");

  // Four numbers are needed. Three give a skip even though there is no current position or size to
  // compare with.
  EXPECT_EQ(roi_item_geometry_update_plan(Json(), Json(), j("[1,2,3]"))["action"], "skip");
  // The first two numbers are the target position and the last two the size. 2 against 2.5 asks
  // for a new position, while a current size that is no list gives set_size false.
  EXPECT_EQ(
      dump_compact(roi_item_geometry_update_plan(j("[1,2]"), "x", j("[1,2.5,3,4]"))),
      R"({"action":"apply","target_pos":[1.0,2.5],"target_size":[3.0,4.0],"set_pos":true,"set_size":false})");
  // 4 and 4.0000000001 count as the same size, so rounding noise does not cause another geometry
  // update.
  EXPECT_EQ(roi_item_geometry_update_plan(j("[1,2]"), j("[3,4]"), j("[1,2,3,4.0000000001]"))["set_size"],
            false);

  const Json trend = j(R"({"id":"t","type":"trend"})");
  EXPECT_EQ(drawing_properties_dialog_open_plan(Json(), "trend", false, true)["reason"], "missing_shape");
  // The kind argument decides, not the type stored in the shape: the same trend gives three
  // different refusals and one open.
  EXPECT_EQ(drawing_properties_dialog_open_plan(trend, "rr", true, true)["reason"], "auto_rr");
  EXPECT_EQ(drawing_properties_dialog_open_plan(trend, " ", false, true)["reason"], "missing_kind");
  EXPECT_EQ(drawing_properties_dialog_open_plan(trend, "ruler", false, false)["reason"], "unsupported_kind");
  EXPECT_EQ(drawing_properties_dialog_open_plan(trend, "Trend", false, true)["action"], "open");

  EXPECT_EQ(drawing_properties_payload_update_plan("x")["action"], "skip");
  // The style member becomes the style patch and the remaining members form the shape patch.
  EXPECT_EQ(dump_compact(drawing_properties_payload_update_plan(j(R"({"style":{"a":1},"text":"T"})"))),
            R"({"action":"apply","style_patch":{"a":1},"shape_patch":{"text":"T"}})");
  // A style that is no object is left out, yet the action stays apply with both patches null.
  EXPECT_EQ(dump_compact(drawing_properties_payload_update_plan(j(R"({"style":3})"))),
            R"({"action":"apply","style_patch":null,"shape_patch":null})");
}

}  // namespace drawing_update_policy_test
}  // namespace vantrel::charting
