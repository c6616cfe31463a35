/*
 * Tests the undo and redo history of the drawings, which is kept as plain JSON. An entry pairs a
 * payload with the selected id, and an action holds the entries before and after a change. The
 * planning functions take the stacks as arguments and return new ones, so the caller must carry
 * the returned stacks into the next call. The last test covers the tolerant comparison of two
 * drawing values.
 */
#include <gtest/gtest.h>

#include "charting/native/policy/drawing_history.h"
#include "core/json.h"

namespace vantrel::charting {
namespace drawing_history_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

// Builds an entry whose payload holds one shape; different ids give entries with different keys.
Json entry(const char* shape_id, const Json& selected = Json()) {
  return make_drawings_history_entry(Json{{"v", 2}, {"shapes", Json::array({Json{{"id", shape_id}}})}},
                                     selected);
}

TEST(DrawingHistory, EntriesAndKeys) {
  EXPECT_EQ(make_drawings_history_entry(Json(3), "  "), default_drawings_history_entry());
  EXPECT_EQ(make_drawings_history_entry(Json::object(), " a ")["selected_id"], "a");
  // The key is the trimmed selected id, a bar, then the compact payload. An empty payload is keyed
  // as the default one, and a value that is not a map gives an empty key.
  EXPECT_EQ(drawings_history_entry_key(entry("x", " s ")), R"(s|{"v":2,"shapes":[{"id":"x"}]})");
  EXPECT_EQ(drawings_history_entry_key(j(R"({"payload":{}})")), R"(|{"v":2,"engine":"native","shapes":[]})");
  EXPECT_EQ(drawings_history_entry_key(Json(1)), "");
  // The payload's key order is part of the key, so equal content in another order counts as a
  // different state.
  EXPECT_NE(drawings_history_entry_key(j(R"({"payload":{"v":2,"shapes":[]}})")),
            drawings_history_entry_key(j(R"({"payload":{"shapes":[],"v":2}})")));

  const Json action = make_drawings_history_action(" Create ", entry("a"), Json(1), Json("m"));
  EXPECT_EQ(action["op"], "create");
  // An after value that is not a map turns into the default entry, and meta that is not a map
  // turns into {}.
  EXPECT_EQ(action["after"], default_drawings_history_entry());
  EXPECT_EQ(action["meta"], Json::object());
  // The fifth argument stands in for an unusable before.
  EXPECT_EQ(make_drawings_history_action("", Json(), Json(), Json(), entry("f"))["before"], entry("f"));
  EXPECT_EQ(make_drawings_history_action(Json(), entry("a"), entry("b"))["op"], "update");
  EXPECT_EQ(drawings_history_action_key(Json("x")), "");
}

TEST(DrawingHistory, RecordPlan) {
  struct Case {
    const char* name;
    Json before;
    Json after;
    Json latest;
    bool recorded;
  };
  const Json previous = make_drawings_history_action("move", entry("a"), entry("b"), j(R"({"n":1})"));
  // A change of selection alone is worth recording. "just recorded" repeats the operation and
  // states of the latest action with n 2 instead of 1, so meta does not make an action new. The
  // operation is normalised first, which lets " MOVE " match "move".
  const Case cases[] = {
      {"same entries", entry("a"), entry("a"), Json(), false},
      {"other selection", entry("a"), entry("a", "a"), Json(), true},
      {"just recorded", entry("a"), entry("b"), previous, false},
      {"other states", entry("a"), entry("c"), previous, true},
      {"not a map", Json(1), entry("a"), Json(), false},
  };
  for (const auto& c : cases) {
    const Json action = plan_drawings_history_record(" MOVE ", c.before, c.after, j(R"({"n":2})"), c.latest);
    EXPECT_EQ(action.is_object(), c.recorded) << c.name;
  }
}

TEST(DrawingHistory, StackLimit) {
  struct Case {
    Json limit;
    long long expected;
  };
  // Zero, null and unreadable text mean the default of 120. Other small values, negative ones
  // included, are raised to 10.
  const Case cases[] = {{0, 120}, {5, 10}, {300, 300}, {"word", 120}, {Json(), 120}, {-4, 10}, {"40", 40}};
  for (const auto& c : cases) EXPECT_EQ(drawings_history_stack_limit(c.limit), c.expected) << c.limit;
}

TEST(DrawingHistory, HundredTwentyOneActions) {
  Json undo = Json::array();
  Json redo = j(R"([{"op":"x"}])");
  // Records 121 actions, where action i leads from entry i to entry i + 1. The cap of 120 pushes
  // out action 0, the only one that could restore entry "0".
  for (int i = 0; i <= 120; ++i) {
    const Json action = plan_drawings_history_record("update", entry(std::to_string(i).c_str()),
                                                     entry(std::to_string(i + 1).c_str()));
    const Json plan = plan_drawings_history_record_stack(action, undo, 120);
    EXPECT_EQ(plan["action"], "record");
    EXPECT_TRUE(plan["redo_stack"].empty());
    undo = plan["undo_stack"];
  }
  ASSERT_EQ(undo.size(), 120u);
  // the oldest fell off: the last action undone restores entry "1"
  int applied = 0;
  Json last;
  // One undo more than the stack holds: the last call must skip with a null entry.
  for (int i = 0; i < 121; ++i) {
    const Json plan = plan_drawings_history_undo(undo, redo, 120);
    undo = plan["undo_stack"];
    redo = plan["redo_stack"];
    if (plan["action"] == "apply") {
      ++applied;
      last = plan["entry"];
    } else {
      EXPECT_EQ(i, 120);
      EXPECT_TRUE(plan["entry"].is_null());
    }
  }
  EXPECT_EQ(applied, 120);
  EXPECT_EQ(last, entry("1"));
  // The redo list entered the loop with its seeded item, since recording only took over the undo
  // stack. It still ends at 120, not 121.
  EXPECT_EQ(redo.size(), 120u);
  EXPECT_EQ(plan_drawings_history_record_stack(Json(), undo, 120)["action"], "skip");
}

TEST(DrawingHistory, UndoRedo) {
  const Json action = make_drawings_history_action("create", entry("a"), entry("b"));
  const Json undone = plan_drawings_history_undo(Json::array({action}), Json::array(), 120);
  EXPECT_EQ(undone["action"], "apply");
  EXPECT_EQ(undone["entry"], entry("a"));
  // The action moves over whole, so redo can return its after entry and put the same action back.
  EXPECT_EQ(undone["redo_stack"][0], action);
  const Json redone = plan_drawings_history_redo(undone["undo_stack"], undone["redo_stack"], 120);
  EXPECT_EQ(redone["action"], "apply");
  EXPECT_EQ(redone["entry"], entry("b"));
  EXPECT_EQ(redone["undo_stack"], Json::array({action}));
  EXPECT_TRUE(redone["redo_stack"].empty());

  const Json empty = plan_drawings_history_undo(Json::array(), Json::array({action}), 120);
  EXPECT_EQ(empty["action"], "skip");
  EXPECT_EQ(empty["redo_stack"], Json::array({action}));
  const Json malformed[] = {Json("junk"), j(R"({"op":"x","before":3})")};
  for (const Json& front : malformed) {
    // The top of a stack is its first element. A malformed top is thrown away and the call skips;
    // the good action below it waits for the next call. Redo treats its stack in the same way.
    const Json plan = plan_drawings_history_undo(Json::array({front, action}), Json::array(), 120);
    EXPECT_EQ(plan["action"], "skip");
    EXPECT_EQ(plan["undo_stack"], Json::array({action}));
    EXPECT_TRUE(plan["entry"].is_null());
  }
  EXPECT_EQ(plan_drawings_history_redo(Json::array(), Json::array({Json(1), action}), 120)["redo_stack"],
            Json::array({action}));
}

TEST(DrawingHistory, ValuesEquivalent) {
  struct Case {
    const char* left;
    const char* right;
    Json min_move;
    bool equivalent;
  };
  // min_move sets the slack for prices: at 0.01 a gap of 0.0004 passes and 0.0006 does not, and at
  // 10 a gap of 0.5 passes. A time may be off by 0.0009 but not by 0.01. Opacity gets almost no
  // slack, as 0.05 is too much even at a min_move of 1. A null field equals a missing one, and 1
  // equals true, but a number never equals its text form in these rows.
  const Case cases[] = {
      {"1.2345", "1.2349", 0.01, true},
      {"1.2345", "1.2351", 0.01, false},
      {R"({"p":1.2345})", R"({"p":1.2349})", 0.01, true},
      {R"({"points":[[100,1.2345]]})", R"({"points":[[100.0005,1.2349]]})", 0.01, true},
      {R"({"points":[[100,1.2345]]})", R"({"points":[[100.01,1.2345]]})", 0.01, false},
      {R"({"t1":100})", R"({"t1":100.0009})", 1, true},
      {R"({"t1":100})", R"({"t1":100.5})", 1, false},
      {R"({"style":{"opacity":0.5}})", R"({"style":{"opacity":0.55}})", 1, false},
      {R"({"style":{"opacity":0.5}})", R"({"style":{"opacity":0.5000000000001}})", 1, true},
      {R"({"p1":{"t":1,"p":2}})", R"({"p1":{"t":1,"p":2.5}})", 10, true},
      {"1", "true", 0.01, true},
      {R"({"locked":null})", "{}", 0.01, true},
      {"[1,2]", "[1,2,3]", 0.01, false},
      {R"("a")", R"("a")", 0.01, true},
      {"1", R"("1")", 0.01, false},
      {"null", "0", 0.01, false},
      {"1.0", "1.0004", Json(), true},
      {"1.0", "1.0006", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values_equivalent(j(c.left), j(c.right), c.min_move), c.equivalent)
        << c.left << " vs " << c.right;
  }
}

}  // namespace drawing_history_test
}  // namespace vantrel::charting
