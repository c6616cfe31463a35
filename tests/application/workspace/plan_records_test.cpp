/*
 * Reads stored reply plans from JSON that may be damaged, hands out the next free id and finds the
 * layout that a plan is shown with. Wrong values inside a record fall back to defaults, but a
 * record without a usable id is refused when read alone. The layout search works on the entries
 * that survive reading, and its result is an index into that list.
 */
#include <gtest/gtest.h>

#include <limits>

#include "application/workspace/plan_records.h"

namespace vantrel {
namespace plan_records_test {

TEST(ReplyPlanRecords, StoredValuesOfTheWrongKindReadAsTheirDefaults) {
  const std::optional<ReplyPlanRecord> odd = read_reply_plan(Json::parse(
      R"({"id": "7", "name": 5, "updated_at": "x", "chart_count": 1e30, "kelm_plan_id": 2.5,
          "kelm_layout_code": [1], "charts": [1, null, {"symbol": " xauusd ", "tf": ""}, {"tf": "h1"}],
          "start": {"mode": 3, "n": "12"}})"));
  // The optional must hold a record before the lines below dereference it.
  ASSERT_TRUE(odd);
  // An id given as text is accepted when it is a whole number.
  EXPECT_EQ(odd->id, 7);
  EXPECT_EQ(odd->updated_at, 0);
  EXPECT_EQ(odd->chart_count, 0) << "a count past the integers is no count";
  EXPECT_EQ(odd->kelm_plan_id, 2) << "a decimal id is truncated, as the stored ids always were";
  ASSERT_EQ(odd->charts.size(), 4u) << "every element keeps its slot";
  // The elements 1 and null are not charts, yet they become default ones, so the chart after them
  // stays in slot 2.
  EXPECT_EQ(odd->charts[0].tf, "M1");
  EXPECT_EQ(odd->charts[2].symbol, "XAUUSD");
  EXPECT_EQ(odd->charts[3].tf, "H1");
  EXPECT_EQ(odd->start.n, 12);
  EXPECT_EQ(reply_start_text(odd->start), "12 day(s) before") << "an unlisted mode counts days";

  // Text "3.5" is refused as an id, although a JSON number with decimals is truncated for the
  // layout id above.
  for (const char* record :
       {R"({"id": "3.5"})", R"({"id": 1e30})", R"({"id": null})", R"({"name": "no id"})", "[]", "7"})
    EXPECT_FALSE(read_reply_plan(Json::parse(record))) << record;
}

TEST(ReplyPlanRecords, TheArrayKeepsItsObjectsAndNextIdsStayPositive) {
  EXPECT_TRUE(read_reply_plans("").empty());
  EXPECT_TRUE(read_reply_plans(R"({"id": 1})").empty());
  // The two objects are kept, even the one without an id; the other elements are dropped.
  EXPECT_EQ(read_reply_plans(R"([{"id": 1}, 2, "x", null, {}])").size(), 2u);

  struct Case {
    const char* stored;
    long long next;
  };
  // The next id is normally the highest plus one, and at least 1. After the largest 64-bit value
  // that sum would overflow, so the lowest free id is used: with 1 and 3 taken, the result is 2.
  const Case cases[] = {
      {"[]", 1},
      {R"([{"id": 1}, {"id": "x"}, {"id": 5}, {"name": "none"}])", 6},
      {R"([{"id": -4}])", 1},
      {R"([{"id": 9223372036854775807}])", 1},
      {R"([{"id": 9223372036854775807}, {"id": 1}, {"id": 3}])", 2},
      {R"([{"id": 18446744073709551615}, {"id": 1}])", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(reply_plan_next_id(read_reply_plans(c.stored)), c.next) << c.stored;
}

TEST(ReplyPlanRecords, APlanIsShownWithItsLayoutByIdThenCodeThenCount) {
  const std::vector<LayoutPlanEntry> layouts =
      layout_plan_entries({Json::parse(R"({"id": 1, "name": " Main ", "layout_code": " hc2 "})"),
                           Json::parse(R"({"id": "x", "name": "skipped", "layout_code": "HC3"})"),
                           Json::parse(R"({"id": 2, "name": "", "layout_code": "GRID4X2"})"),
                           Json::parse(R"({"id": 3, "name": "Three", "layout_code": "VC3"})")});
  // The entry with the id "x" was skipped, so the indexes expected below are 0 for HC2, 1 for
  // GRID4X2 and 2 for VC3.
  ASSERT_EQ(layouts.size(), 3u);
  EXPECT_EQ(layout_plan_entry_text(layouts[0]), "Main (HC2)");
  EXPECT_EQ(layout_plan_entry_text(layouts[1]), "Plan 2 (GRID4X2)");

  struct Case {
    const char* record;
    std::optional<std::size_t> shown;
  };
  // A matching id wins over a different code, an unknown id falls through to the code, and then
  // the chart count is compared with the slots: 2 charts fit HC2. A count of 5 fits none of the
  // layouts, which hold 2, 8 and 3.
  const Case cases[] = {
      {R"({"id": 1, "kelm_plan_id": 3, "kelm_layout_code": "HC2"})", 2},
      {R"({"id": 1, "kelm_plan_id": 9, "kelm_layout_code": "grid4x2"})", 1},
      {R"({"id": 1, "kelm_plan_id": 9, "chart_count": 2})", 0},
      {R"({"id": 1})", 2},
      {R"({"id": 1, "chart_count": 5})", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply_plan_layout_entry(layouts, *read_reply_plan(Json::parse(c.record))), c.shown) << c.record;
}

}  // namespace plan_records_test
}  // namespace vantrel
