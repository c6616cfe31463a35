/*
 * Checks how a stored drawings payload is decoded, compared, filtered and merged with a newly
 * arriving one. Payloads are JSON objects with a version and a shapes array, written here as text
 * and parsed by j(). Decoding repairs bad input into an empty payload instead of failing, and the
 * comparison ignores differences such as a timestamp or the order of shapes. The clear, delete and
 * incoming plans return a new payload together with the ids that stay, which the tests check
 * against each other.
 */
#include <gtest/gtest.h>

#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_state.h"
#include "core/json.h"

namespace vantrel::charting {
namespace drawing_state_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

// Fixes the last two arguments so that the function fits the one-argument callback
// decode_drawings_payload expects.
Json normalise(const Json& shape) {
  return normalize_shape_payload(shape, "gen", 0);
}

TEST(DrawingState, Decode) {
  const Json empty = j(R"({"v":2,"engine":"native","shapes":[]})");
  // Strings are parsed as JSON text first, so "  [ ] " and "7" fail for not being objects, just as
  // the array and the number do.
  const Json inputs[] = {Json(""), Json(), j("[1,2]"), Json("not json"), Json(5), Json("  [ ] "), Json("7")};
  for (const Json& in : inputs) EXPECT_EQ(decode_drawings_payload(in, normalise), empty) << in.dump();

  struct Case {
    Json state;
    const char* expected;
  };
  // A version given as "3" is read as a number, while "a" and 0 fall back to 2. The ts field does
  // not survive decoding.
  const Case cases[] = {
      {Json(R"({"v":2,"shapes":[],"ts":5})"), R"({"v":2,"engine":"native","shapes":[]})"},
      {j(R"({"v":"3","shapes":[]})"), R"({"v":3,"engine":"native","shapes":[]})"},
      {j(R"({"v":"a","shapes":"x"})"), R"({"v":2,"engine":"native","shapes":[]})"},
      {j(R"({"v":0,"shapes":["str",{"type":"hline","id":"a","p":1,"src":1},{"type":"drop"}]})"),
       R"({"v":2,"engine":"native","shapes":[{"type":"hline","id":"a","p":1.0,"src":1,"locked":false,"style":{}}]})"},
  };
  // A null returned by the callback removes the shape, which is how the "drop" entry vanishes from
  // the last row.
  const auto rejecting = [](const Json& s) { return s.value("type", "") == "drop" ? Json() : normalise(s); };
  for (const auto& c : cases) {
    // Comparing text is stricter than comparing values: it also pins the order of keys and that p
    // is written as 1.0.
    EXPECT_EQ(dump_compact(decode_drawings_payload(c.state, rejecting)), dump_compact(j(c.expected)));
  }
}

TEST(DrawingState, CompareKey) {
  const Json a =
      j(R"({"v":2,"shapes":[{"src":10,"type":"hline","id":"a"},{"src":2,"type":"box","id":"b"}],"ts":1})");
  const Json reordered =
      j(R"({"v":2,"shapes":[{"src":2,"type":"box","id":"b"},{"src":10,"type":"hline","id":"a"}],"ts":9})");
  const Json keys_reordered =
      j(R"({"v":2,"shapes":[{"type":"hline","src":10,"id":"a"},{"src":2,"type":"box","id":"b"}]})");
  // Shapes are sorted before the key is built and ts is left out, but the order of keys inside a
  // shape still counts, so src before type and type before src give different keys.
  EXPECT_EQ(drawings_payload_compare_key(a), drawings_payload_compare_key(reordered));
  EXPECT_NE(drawings_payload_compare_key(a), drawings_payload_compare_key(keys_reordered));
  // owner 10 sorts before owner 2 as text
  EXPECT_EQ(drawings_payload_compare_key(a),
            R"({"v":2,"shapes":[{"src":10,"type":"hline","id":"a"},{"src":2,"type":"box","id":"b"}]})");
  EXPECT_EQ(drawings_payload_compare_key(Json("x")), "");
}

// The check the view runs on every incoming state agrees with the keys.
TEST(DrawingState, EquivalentPayloadsHaveOneCompareKey) {
  const char* a =
      R"({"v":2,"shapes":[{"src":10,"type":"hline","id":"a","p":1.5},{"src":2,"type":"box","id":"b"}],"ts":1})";
  const char* others[] = {
      R"({"v":2,"shapes":[{"src":2,"type":"box","id":"b"},{"src":10,"type":"hline","id":"a","p":1.5}],"ts":9})",
      R"({"ts":3,"v":2,"shapes":[{"src":10,"type":"hline","id":"a","p":1.5},{"src":2,"type":"box","id":"b"}]})",
      R"({"v":2,"shapes":[{"src":10,"type":"hline","id":"a","p":1.5},7,{"src":2,"type":"box","id":"b"}]})",
      R"({"v":2,"shapes":[{"type":"hline","src":10,"id":"a","p":1.5},{"src":2,"type":"box","id":"b"}]})",
      R"({"v":2,"shapes":[{"src":10,"type":"hline","id":"a","p":1.6},{"src":2,"type":"box","id":"b"}]})",
      R"({"v":2,"shapes":[{"src":10,"type":"hline","id":"a","p":1.5}]})",
      // The same keys written differently, in place: "10" sorts as 10 does.
      R"({"v":2,"shapes":[{"src":"10","type":"hline","id":"a","p":1.5},{"src":2,"type":"box","id":"b"}]})",
      R"({"v":2,"shapes":[{"src":2,"type":"box","id":"b"},{"src":"10","type":"hline","id":"a","p":1.5}]})",
      R"({"v":2,"shapes":[{"src":10,"type":"hline","id":"a","p":1.5},{"src":2,"type":"box","id":"b"}],"engine":"x"})",
      R"({"shapes":[{"src":10,"type":"hline","id":"a","p":1.5},{"src":2,"type":"box","id":"b"}],"v":2})",
      R"({"v":2.0,"shapes":[{"src":10,"type":"hline","id":"a","p":1.5},{"src":2,"type":"box","id":"b"}]})",
      R"({"v":2,"shapes":"none"})",
      R"({"v":2,"shapes":[]})",
      R"({"v":2})",
  };
  // The rows do not say which payloads are equal. They require the direct check and the keys to
  // give the same answer, so a change to one function has to be matched in the other.
  for (const char* other : others) {
    SCOPED_TRACE(other);
    EXPECT_EQ(drawings_payloads_equivalent(j(a), j(other)),
              drawings_payload_compare_key(j(a)) == drawings_payload_compare_key(j(other)));
  }
  // Two shapes under one key pair as they stand, in either order.
  const char* twins = R"({"shapes":[{"id":"a","p":1},{"id":"a","p":2}]})";
  EXPECT_TRUE(drawings_payloads_equivalent(j(twins), j(twins)));
  EXPECT_FALSE(
      drawings_payloads_equivalent(j(twins), j(R"({"shapes":[{"id":"a","p":2},{"id":"a","p":1}]})")));
  EXPECT_TRUE(drawings_payloads_equivalent(j(R"({"v":2,"shapes":"none"})"), j(R"({"v":2,"shapes":[]})")));
  EXPECT_TRUE(drawings_payloads_equivalent(j(R"({"v":2})"), Json{{"v", 2}})) << "signed or not";
  // Here the two ways differ: a non-payload has the key "", so its keys would match, yet the check
  // returns false.
  EXPECT_FALSE(drawings_payloads_equivalent(Json("x"), Json("x"))) << "not a payload";
}

TEST(DrawingState, TradePositionsAndIds) {
  const Json payload = j(R"({"shapes":[{"type":"hline","id":" a ","style":{"tag":" Trade_SLTP "}},
      {"type":"box","id":"b","style":{"tag":"trade_sltp"}},{"type":"hline","id":""},3]})");
  // The tag is matched after trimming and ignoring case, but the shape is copied as it stands,
  // blanks included. The box has the right tag and is left out because it is not an hline.
  EXPECT_EQ(
      dump_compact(trade_positions_payload_from_drawings(payload)),
      R"({"v":1,"engine":"native-trade","shapes":[{"type":"hline","id":" a ","style":{"tag":" Trade_SLTP "}}]})");
  EXPECT_EQ(payload_shape_ids(payload), (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(payload_shapes(Json(1)).empty());
}

TEST(DrawingState, ClearAndDelete) {
  const Json payload = j(R"({"v":2,"shapes":[{"id":"a","locked":true},{"id":"b"},"x",
      {"id":"c","style":{"tag":"trade_sltp"}}]})");
  const auto cleared = clear_unlocked_drawings(payload);
  // The string "x" is neither kept nor reported as removed. A trade line gets no protection here:
  // c has no lock, so it goes along with b.
  EXPECT_EQ(cleared.payload["shapes"], j(R"([{"id":"a","locked":true}])"));
  ASSERT_EQ(cleared.removed.size(), 2u);
  EXPECT_EQ(cleared.removed[1]["id"], "c");
  EXPECT_EQ(cleared.keep_ids, std::set<std::string>{"a"});

  // One id or a list is accepted. Blank entries and the number 5 match nothing, so each form
  // removes just b.
  const Json ids[] = {Json(" b "), j(R"([" b ", ""])"), j(R"(["b", 5])")};
  for (const Json& id : ids) {
    const auto deleted = delete_shape_ids_from_payload(payload, id);
    ASSERT_EQ(deleted.removed.size(), 1u) << id.dump();
    EXPECT_EQ(deleted.removed[0]["id"], "b");
    EXPECT_EQ(deleted.keep_ids, (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(deleted.payload["shapes"].size(), 2u);
  }
  EXPECT_TRUE(delete_shape_ids_from_payload(payload, Json("")).removed.empty());
  EXPECT_EQ(clear_unlocked_drawings(Json()).payload, j(R"({"v":2,"engine":"native","shapes":[]})"));
}

TEST(DrawingState, IncomingPlan) {
  const Json current = j(R"({"v":2,"shapes":[{"id":"u1"},{"id":"t1","style":{"tag":"trade_sltp"}},
      {"id":"t2","style":{"tag":"trade_sltp"}}]})");
  const Json incoming = j(R"({"v":2,"shapes":[{"id":"n1"}]})");
  const Json dragged =
      j(R"({"id":"p-sl","p":1.5,"style":{"tag":"trade_pending_order","role":"sl","state":"placed"}})");
  const Json pending_in = j(
      R"({"v":2,"shapes":[{"id":"n1"},{"id":"p-sl","p":1.0,"style":{"tag":"trade_pending_order","role":"sl"}}]})");
  const Json pending_other =
      j(R"({"v":2,"shapes":[{"id":"p-tp","style":{"tag":"trade_pending_order","role":"tp"}}]})");
  struct Case {
    const char* name;
    Json incoming;
    Json moving_id;
    Json moving;
    bool replace_once;
    const char* ids;
    bool preserve;
  };
  // The user drawing u1 never survives, because incoming shapes replace it. Trade lines t1 and t2
  // are carried over in the first row, but not with replace_once, nor in the rows whose incoming
  // payload brings a trade_pending_order shape of its own.
  const Case cases[] = {
      {"keeps current trade lines", incoming, Json(), Json(), false, R"(["n1","t1","t2"])", false},
      {"replace once drops them", incoming, Json(), Json(), true, R"(["n1"])", false},
      {"dragged line replaces its twin", pending_in, " p-sl ", dragged, false, R"(["n1","p-sl"])", true},
      {"dragged line appended", pending_other, "p-sl", dragged, false, R"(["p-tp","p-sl"])", true},
      {"draft line not preserved", pending_other, "p-sl",
       j(R"({"id":"p-sl","style":{"tag":"trade_pending_order","role":"sl","state":"Draft"}})"), false,
       R"(["p-tp"])", false},
  };
  for (const auto& c : cases) {
    const auto plan =
        plan_incoming_drawings_state(c.incoming, current, c.moving_id, c.moving, c.replace_once);
    Json ids = Json::array();
    for (const Json& s : plan.payload["shapes"]) ids.push_back(s["id"]);
    EXPECT_EQ(ids, j(c.ids)) << c.name;
    EXPECT_EQ(plan.preserve_pending_drag, c.preserve) << c.name;
    EXPECT_EQ(plan.keep_ids.size(), ids.size()) << c.name;
  }
  // The dragged copy takes the place of its twin at index 1 whole, so its p of 1.5 wins over the
  // incoming 1.0.
  const auto plan = plan_incoming_drawings_state(pending_in, current, "p-sl", dragged);
  EXPECT_EQ(plan.payload["shapes"][1], dragged);
}

}  // namespace drawing_state_test
}  // namespace vantrel::charting
