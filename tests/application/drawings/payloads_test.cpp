/*
 * Checks the pure JSON functions on drawings payloads: parsing, dumping, filtering, completing and
 * merging, with no store involved. Results are mostly compared as dumped text, so key order and
 * number form are part of what is checked. Two text forms occur: dump_compact writes no spaces,
 * while dump_drawings_payload, which stored payloads go through, puts one after each comma and
 * colon. Functions that find nothing to remove hand back the input text as it was.
 */
#include <gtest/gtest.h>

#include <regex>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_geometry.h"
#include "charting/native/policy/drawing_state.h"
#include "core/json.h"

namespace vantrel {
namespace payloads_test {

// Throws on malformed text, so a typing error in a case fails there. parse_drawings_payload would
// quietly turn it into an empty payload.
Json j(const char* text) {
  return parse_json_or_throw(text);
}

TEST(DrawingsPayloads, ParseAndDump) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Empty, non-object and malformed text give the empty payload. An object whose shapes is not an
  // array keeps its other keys, and elements that are not objects are left in place.
  const Case cases[] = {
      {"", R"({"v":2,"shapes":[]})"},
      {"[1]", R"({"v":2,"shapes":[]})"},
      {"{bad", R"({"v":2,"shapes":[]})"},
      {R"({"v":2,"engine":"native","shapes":{}})", R"({"v":2,"engine":"native","shapes":[]})"},
      {R"({"ts":5,"v":2,"shapes":[1]})", R"({"ts":5,"v":2,"shapes":[1]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_compact(parse_drawings_payload(c.text)), c.expected) << c.text;
  }
  EXPECT_EQ(dump_drawings_payload(j(R"({"v":2,"shapes":[{"text":"é"}]})")),
            R"({"v": 2, "shapes": [{"text": "é"}]})");
}

TEST(DrawingsPayloads, StripManagedLines) {
  // The uneven spacing and the stray 1 must survive, which shows the text is not written anew when
  // it holds no managed line.
  const std::string plain = R"({"v":2, "shapes":[1,{"id":"a"}]})";
  EXPECT_EQ(strip_managed_trade_overlays_from_payload(plain), plain);
  EXPECT_EQ(strip_managed_trade_overlays_from_payload(""), "");
  // Once there is a managed shape to drop, the payload is rewritten: the stray 1 goes as well and
  // the spaced form appears.
  EXPECT_EQ(strip_managed_trade_overlays_from_payload(
                R"({"v":2,"shapes":[1,{"id":"a"},{"id":"t","style":{"tag":"TRADE_PENDING_ORDER"}}]})"),
            R"({"v": 2, "shapes": [{"id": "a"}]})");
}

TEST(DrawingsPayloads, EnsureShapeMeta) {
  Json box = j(R"({"type":" Box ","src":"3"})");
  ensure_shape_meta(box, 1);
  // The id starts with the type, trimmed and in lower case. The digits vary from run to run, so
  // the pattern checks their form alone.
  EXPECT_TRUE(std::regex_match(box["id"].get<std::string>(), std::regex("box-[0-9]{1,18}"))) << box["id"];
  EXPECT_EQ(box["src"], 3);
  struct Case {
    const char* shape;
    Json owner;
    const char* expected;
  };
  // An unreadable or blank src takes the owner, an owner given as digits is converted, and 0 is
  // the last resort. In the last case the empty type reaches the id maker as "shape" but stays
  // empty in the shape itself.
  const Case cases[] = {
      {R"({"id":"k","src":"a"})", 4, R"({"id":"k","src":4})"},
      {R"({"id":"k","src":" "})", "2", R"({"id":"k","src":2})"},
      {R"({"id":"k","src":"a"})", "b", R"({"id":"k","src":0})"},
      {R"({"id":" ","type":""})", 0, R"({"id":"shape-made","type":"","src":0})"},
  };
  for (const auto& c : cases) {
    Json shape = j(c.shape);
    // The spaces around the made id must be trimmed off.
    ensure_shape_meta(shape, c.owner, [](const std::string& kind) { return " " + kind + "-made "; });
    EXPECT_EQ(dump_compact(shape), c.expected) << c.shape;
  }
  Json fallback = j(R"({"type":"hline"})");
  // A maker that returns a blank id is passed over for the built-in form.
  ensure_shape_meta(fallback, 0, [](const std::string&) { return std::string(" "); });
  EXPECT_EQ(fallback["id"].get<std::string>().rfind("hline-", 0), 0u);
}

TEST(DrawingsPayloads, NormaliseKeepsUnknownKeysAndText) {
  const std::string text =
      R"({"v":2,"zeta":{"b":1,"a":2},"shapes":[{"type":"text","id":"t","t":10,"p":1,"text":"Ценa 価格","zz":[1],"aa":null,"style":{"y":1,"x":"é"}},"junk"],"ts":"17"})";
  const Json payload = normalize_drawings_payload(text, 2);
  // src is added at the end of the shape, the "junk" element is gone, and ts turns from "17" into
  // 17 without leaving its place.
  EXPECT_EQ(
      dump_compact(payload),
      R"({"v":2,"zeta":{"b":1,"a":2},"shapes":[{"type":"text","id":"t","t":10,"p":1,"text":"Ценa 価格","zz":[1],"aa":null,"style":{"y":1,"x":"é"},"src":2}],"ts":17})");
  // the chart side decodes, normalises and writes it back compactly with the same keys in place
  const Json decoded = charting::decode_drawings_payload(
      payload, [](const Json& s) { return charting::normalize_shape_payload(s, "g", 2); });
  // The chart side adds engine and locked, writes the price as 1.0 and leaves out the top-level
  // zeta and ts. The unknown keys within the shape stay.
  EXPECT_EQ(
      dump_compact(decoded),
      R"({"v":2,"engine":"native","shapes":[{"type":"text","id":"t","t":10,"p":1.0,"text":"Ценa 価格","zz":[1],"aa":null,"style":{"y":1,"x":"é"},"src":2,"locked":false}]})");
  // An empty ts becomes 0, but text that is no number is kept as it is.
  EXPECT_EQ(normalize_drawings_payload(R"({"shapes":[],"ts":""})", 0)["ts"], 0);
  EXPECT_EQ(normalize_drawings_payload(R"({"shapes":[],"ts":"x"})", 0)["ts"], "x");
}

TEST(DrawingsPayloads, AccountFilter) {
  const std::string text =
      R"({"v":2,"shapes":[{"id":"a"},{"id":"s1","type":"rr","style":{"tag":"auto_rr_snapshot","account_key":" K "}},
      {"id":"s2","type":"rr","style":{"tag":"auto_rr_snapshot","account_key":"L"}},{"id":"t","style":{"tag":"trade_sltp"}}]})";
  const auto is_auto = is_auto_rr_shape;
  // Type and tag are compared trimmed and without regard to case, and both have to match.
  EXPECT_TRUE(is_auto_rr_shape(j(R"({"type":" RR ","style":{"tag":" Auto_RR_Snapshot "}})")));
  EXPECT_FALSE(is_auto_rr_shape(j(R"({"type":"box","style":{"tag":"auto_rr_snapshot"}})")));
  EXPECT_FALSE(is_auto_rr_shape(Json()));
  const auto ids = [](const std::string& out) {
    std::string joined;
    const Json payload = parse_drawings_payload(out);
    for (const Json& s : payload["shapes"]) joined += s["id"].get<std::string>() + ",";
    return joined;
  };
  // With no active account, both account-bound shapes go, and so does the managed line t.
  EXPECT_EQ(ids(filter_runtime_drawings_payload_for_active_account(text, "", is_auto)), "a,");
  // The stored key " K " matches K once trimmed, so s1 stays and s2, which belongs to L, goes.
  EXPECT_EQ(ids(filter_runtime_drawings_payload_for_active_account(text, "K", is_auto)), "a,s1,");
  // Without the predicate no shape is treated as bound to an account, so s1 and s2 both stay; t is
  // still removed.
  EXPECT_EQ(ids(filter_runtime_drawings_payload_for_active_account(text, "K")), "a,s1,s2,");
  const std::string clean = R"({"v":2,"shapes":[{"id":"a"},7]})";
  EXPECT_EQ(filter_runtime_drawings_payload_for_active_account(clean, "K", is_auto), clean);
}

TEST(DrawingsPayloads, Merge) {
  // The second shape equals the first but for its key order, and the text is merged with itself.
  // One a and one b must remain, without the null.
  const std::string a = R"({"v":2,"shapes":[{"id":"a","p":1},{"p":1,"id":"a"},null,{"id":"b"}]})";
  EXPECT_EQ(merge_drawings_states(a, a, 123),
            R"({"v": 2, "shapes": [{"id": "a", "p": 1}, {"id": "b"}], "ts": 123})");
  const Json merged = parse_drawings_payload(merge_drawings_states(a, R"({"shapes":[{"id":"c"}]})"));
  // a and b from the first payload, c from the second.
  EXPECT_EQ(merged["shapes"].size(), 3u);
  EXPECT_GT(merged["ts"].get<long long>(), 0);
}

}  // namespace payloads_test
}  // namespace vantrel
