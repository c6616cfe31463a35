/*
 * Drives the store's plan and chart calls against the fixture's database and checks the outcome by
 * listing plans or by counting rows with direct SQL. Most plan tests compare names and priorities
 * in one go through listed(), so a wrong order, a stray row and a wrong number all show up. Steps
 * within a test build on each other, so the expected values depend on the calls made before them.
 * The ChartIdentity tests cover how chart ids and texts are normalised and what an update leaves
 * untouched.
 */
#include <gtest/gtest.h>

#include "support/store_fixture.h"

namespace vantrel {
namespace plans_test {

class Plans : public test::StoreFixture {
 protected:
  // EXPECT is used because ASSERT macros return void and cannot stand in a function that returns a
  // value. After a failed creation the test therefore carries on with whatever id the result
  // holds.
  qint64 create(const std::string& name, const std::string& code = "HC2") {
    auto id = store->create_plan(name, code);
    EXPECT_TRUE(id.ok) << id.error;
    return id.data;
  }
  // (name, priority) in list order.
  std::vector<std::pair<std::string, qint64>> listed() {
    std::vector<std::pair<std::string, qint64>> out;
    auto plans = store->get_plans();
    EXPECT_TRUE(plans.ok) << plans.error;
    for (const auto& p : plans.data)
      out.emplace_back(p["name"].get<std::string>(), p["priority"].get<qint64>());
    return out;
  }
};

using Listed = std::vector<std::pair<std::string, qint64>>;

TEST_F(Plans, CreateTrimsAndPrioritisesAfterTheGreatest) {
  const qint64 first = create("  Morning  ", " GRID2X2 ");
  auto plans = store->get_plans();
  ASSERT_TRUE(plans.ok);
  ASSERT_EQ(plans.data.size(), 1u);
  EXPECT_EQ(plans.data[0],
            (Json{{"id", first}, {"name", "Morning"}, {"layout_code", "GRID2X2"}, {"priority", 1}}));

  create("B");
  const qint64 c = create("C");
  // Moving C to 7 leaves a gap, so D gets 8: one above the greatest priority, not the plan count
  // plus one. Normalising then turns 1, 2, 7, 8 into 1, 2, 3, 4 without changing the order.
  ASSERT_TRUE(store->reorder_plan(c, 7).ok);
  create("D");
  EXPECT_EQ(listed(), (Listed{{"Morning", 1}, {"B", 2}, {"C", 7}, {"D", 8}}));
  ASSERT_TRUE(store->normalize_plan_priorities().ok);
  EXPECT_EQ(listed(), (Listed{{"Morning", 1}, {"B", 2}, {"C", 3}, {"D", 4}}));
}

TEST_F(Plans, RefusalsAndUniqueNamesLeaveTheListAlone) {
  create("Scalp");
  auto no_name = store->create_plan("   ", "HC2");
  EXPECT_FALSE(no_name.ok);
  EXPECT_EQ(no_name.error, "name");
  auto no_layout = store->create_plan("X", " ");
  EXPECT_FALSE(no_layout.ok);
  EXPECT_EQ(no_layout.error, "layout");
  EXPECT_FALSE(store->create_plan("Scalp", "VC2").ok);
  // Names differ by letter case.
  const qint64 lower = create("scalp");
  // The second plan has priority 2, so the three refused creations used up no priority.
  EXPECT_EQ(listed(), (Listed{{"Scalp", 1}, {"scalp", 2}}));

  EXPECT_FALSE(store->update_plan(lower, "Scalp", "VC3").ok);
  ASSERT_TRUE(store->update_plan(lower, " Swing ", " VC3 ").ok);
  EXPECT_EQ(store->get_plans().data[1]["layout_code"], "VC3");
  // An id with no plan changes nothing.
  EXPECT_TRUE(store->update_plan(999, "Other", "HC2").ok);
  EXPECT_EQ(listed(), (Listed{{"Scalp", 1}, {"Swing", 2}}));
}

TEST_F(Plans, MoveSwapsWithTheNeighbourAndRenumbers) {
  const qint64 a = create("A");
  const qint64 b = create("B");
  const qint64 c = create("C");
  // The gap before 9 acts as a marker: as long as C stays at 9, no renumbering has happened.
  ASSERT_TRUE(store->reorder_plan(c, 9).ok);

  // The cases share one store and run in order, so each expected list starts from the one before.
  // Moving b up gives B, A, C and renumbers 9 to 3; direction 0 then moves b back below A. The
  // unknown id 777 succeeds and changes nothing.
  struct Case {
    qint64 id;
    int direction;
    Listed after;
  };
  const Case cases[] = {
      {a, -1, {{"A", 1}, {"B", 2}, {"C", 9}}},  // first up: nothing, not even renumbered
      {c, 1, {{"A", 1}, {"B", 2}, {"C", 9}}},   // last down: nothing
      {b, -1, {{"B", 1}, {"A", 2}, {"C", 3}}},   {b, 0, {{"A", 1}, {"B", 2}, {"C", 3}}},  // 0 moves down
      {777, -1, {{"A", 1}, {"B", 2}, {"C", 3}}},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(store->move_plan(k.id, k.direction).ok);
    EXPECT_EQ(listed(), k.after) << k.id << " " << k.direction;
  }
}

TEST_F(Plans, PlanChartsAreUpsertedPerSlotAndGoWithTheirPlan) {
  const qint64 plan = create("Grid", "GRID2X2");
  const qint64 other = create("Other");
  ASSERT_TRUE(store->set_plan_chart(plan, 1, " xauusd ", " h1 ").ok);
  ASSERT_TRUE(store->set_plan_chart(plan, 0, "eurusd", "").ok);
  // Slot 1 is written a second time, and both symbol and timeframe are replaced. Slot 0 was given
  // an empty timeframe, which reads back as M1.
  ASSERT_TRUE(store->set_plan_chart(plan, 1, "btcusd", "m15").ok);
  ASSERT_TRUE(store->set_plan_chart(plan, 3, "  ", "H4").ok);  // nothing written
  ASSERT_TRUE(store->set_plan_chart(other, 0, "GBPUSD", "D1").ok);

  auto charts = store->get_plan_charts(plan);
  ASSERT_TRUE(charts.ok);
  EXPECT_EQ(charts.data, (std::map<int, Json>{{0, {{"symbol", "EURUSD"}, {"tf", "M1"}}},
                                              {1, {{"symbol", "BTCUSD"}, {"tf", "M15"}}}}));

  ASSERT_TRUE(store->delete_plan(plan).ok);
  EXPECT_TRUE(store->get_plan_charts(plan).data.empty());
  // Counting in the table itself would reveal chart rows left behind by the delete even if
  // get_plan_charts no longer returned them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM plan_charts WHERE plan_id = ?", {plan}), 0);
  EXPECT_EQ(store->get_plan_charts(other).data.size(), 1u);
  // The others keep their priorities until normalised.
  EXPECT_EQ(listed(), (Listed{{"Other", 2}}));

  // A chart for a plan that does not exist fails on the foreign key.
  EXPECT_FALSE(store->set_plan_chart(plan, 0, "EURUSD", "M1").ok);
}

TEST_F(Plans, FailedMoveLeavesTheOldOrder) {
  const qint64 a = create("A");
  create("B");
  // A move changes the priorities of two plans, so with updates refused it must report failure and
  // leave both as they were.
  refuse_writes("plans", "UPDATE");
  EXPECT_FALSE(store->move_plan(a, 1).ok);
  EXPECT_EQ(listed(), (Listed{{"A", 1}, {"B", 2}}));
}

class ChartIdentity : public test::StoreFixture {};

TEST_F(ChartIdentity, ChartIdAndTextsAreNormalised) {
  // The ids 0, -5 and "abc" all fall back to chart 1, so three calls overwrite one row and the
  // last one's values remain.
  store->upsert_chart(0, " eurusd ", "", true);
  store->upsert_chart(-5, "xauusd", "h1", false);
  store->upsert_chart("abc", "btcusd", " m5 ", true);
  store->upsert_chart(3, "   ", "H1", true);  // nothing written
  EXPECT_EQ(count("SELECT COUNT(*) FROM charts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM charts WHERE chart_id = 1 AND symbol = 'BTCUSD' AND tf = 'M5' AND "
                  "sync_tools_enabled = 1"),
            1);
  // Advancing the clock separates the time of this write from the start of the test. The numeric
  // text "2" is accepted as chart id 2.
  clock.advance_ms(5000);
  store->upsert_chart("2", "gbpusd", "H4", false);
  EXPECT_EQ(count("SELECT updated_at FROM charts WHERE chart_id = 2"), clock.wall_ms() / 1000);
  EXPECT_EQ(count("SELECT sync_tools_enabled FROM charts WHERE chart_id = 2"), 0);
}

TEST_F(ChartIdentity, UpdatingAChartKeepsItsDrawings) {
  store->upsert_chart(2, "EURUSD", "M1");
  store->upsert_drawings_batch({{"d1", "EURUSD", "trendline", 2, "{}", "{}"}});
  ASSERT_EQ(store->get_active_drawing_ids("EURUSD", 2).size(), 1u);

  store->upsert_chart(2, "XAUUSD", "H1", false);
  // The drawing is still found under its own symbol, EURUSD, although its chart now shows XAUUSD.
  EXPECT_EQ(store->get_active_drawing_ids("EURUSD", 2), std::vector<std::string>{"d1"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM charts WHERE chart_id = 2 AND symbol = 'XAUUSD'"), 1);
}

TEST_F(ChartIdentity, AMissingTableIsCreatedAgain) {
  exec("DROP TABLE drawings");
  exec("DROP TABLE charts");
  // One call has to both bring the table back and store the row; the chart is not lost on the
  // first attempt.
  store->upsert_chart(4, "EURUSD", "M1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM charts WHERE chart_id = 4"), 1);
}

}  // namespace plans_test
}  // namespace vantrel
