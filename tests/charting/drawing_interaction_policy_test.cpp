/*
 * Follows a shift edit of a trend line from start to finish through plan functions that return
 * values and keep no state. The begin plan picks the end that moved and returns a session and a
 * draft with the fixed end first. The finish plan uses the session's moving_endpoint to put the
 * ends back in their own order, and reports whether the shape changed.
 */
#include "charting/native/policy/drawing_interaction_policy.h"

#include <gtest/gtest.h>

namespace vantrel::charting {
namespace drawing_interaction_policy_test {

const Json kTrend = {{"id", "t"}, {"type", "trend"}, {"t1", 1000}, {"p1", 1.1}, {"t2", 2000}, {"p2", 1.2}};

// Stands in for the chart's map from x to time: x = 250 gives 2500.
std::optional<long long> seconds(double x) {
  return static_cast<long long>(x * 10);
}

// d1 and d2 are the distances that the two ends moved. The live ends passed here, (100, 1.15) and
// (250, 1.25), differ from the values in kTrend, so a draft shows which source each end came from.
TrendShiftBeginPlan begin(const Json& d1, const Json& d2, bool shift = true, const Json& session = Json(),
                          const Json& selected = "t", const Json& moving = "t", const Json& shape = kTrend) {
  return trend_shift_begin_plan("t", session, selected, moving, shift, shape, 100.0, 1.15, 250.0, 1.25, d1,
                                d2, seconds);
}

TEST(TrendShiftPlans, ASessionBeginsOnlyWhenOneEndAloneMoved) {
  // A distance of 8 counts as moved, while 1 and 3 do not. A session already running for the shape
  // answers "existing" and names no endpoint.
  const struct {
    const char* name;
    TrendShiftBeginPlan plan;
    const char* action;
    const char* endpoint;
  } rows[] = {
      {"second end", begin(1.0, 8.0), "begin", "p2"},
      {"first end", begin(8.0, 1.0), "begin", "p1"},
      {"3 px is not moved", begin(3.0, 3.0), "noop", ""},
      {"both moved", begin(8.0, 9.0), "noop", ""},
      {"no shift", begin(1.0, 8.0, false), "noop", ""},
      {"not selected", begin(1.0, 8.0, true, Json(), "other"), "noop", ""},
      {"not moving", begin(1.0, 8.0, true, Json(), "t", Json()), "noop", ""},
      {"not a trend", begin(1.0, 8.0, true, Json(), "t", "t", Json{{"type", "ray"}, {"t1", 1}, {"p1", 1.0}}),
       "noop", ""},
      {"distance missing", begin(Json(), 8.0), "noop", ""},
      {"running", begin(1.0, 8.0, true, Json{{"shape_id", "t"}, {"moving_endpoint", "p2"}}), "existing", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.plan.action, row.action) << row.name;
    EXPECT_EQ(row.plan.moving_endpoint, row.endpoint) << row.name;
  }
  const TrendShiftBeginPlan second = begin(1.0, 8.0);
  EXPECT_EQ(second.draft_shape,
            (Json{{"type", "trend"}, {"t1", 1000}, {"p1", 1.1}, {"t2", 2500}, {"p2", 1.25}}))
      << "the fixed end first, the live end from the time map";
  EXPECT_EQ(second.session, (Json{{"shape_id", "t"}, {"moving_endpoint", "p2"}}));
  // When the first end moves, the draft is turned round: the stored second end (2000, 1.2) leads,
  // and the live end follows at 100 * 10 = 1000.
  const TrendShiftBeginPlan first = begin(8.0, 1.0);
  EXPECT_EQ(first.draft_shape,
            (Json{{"type", "trend"}, {"t1", 2000}, {"p1", 1.2}, {"t2", 1000}, {"p2", 1.15}}));
  EXPECT_EQ(trend_shift_begin_plan("", Json(), "t", "t", true, kTrend, 1, 1, 2, 2, 1, 8, seconds).action,
            "noop");
}

TEST(TrendShiftPlans, TheFinishRestoresTheEndOrderAndJudgesTheChange) {
  const auto same = [](const Json& a, const Json& b) { return a == b; };
  // This draft is in the turned order of a moved first end, so the finish must swap it back.
  const Json draft = {{"type", "trend"}, {"t1", 2000}, {"p1", 1.2}, {"t2", 1100.4}, {"p2", 1.3}};
  const TrendShiftFinishPlan first =
      trend_shift_finish_plan(Json{{"shape_id", "t"}, {"moving_endpoint", "p1"}}, kTrend, draft, same);
  ASSERT_TRUE(first.has_session);
  EXPECT_EQ(first.shape_id, "t");
  EXPECT_EQ(first.updated_shape["t1"], 1100) << "the moved first end is first again, in whole seconds";
  EXPECT_EQ(first.updated_shape["p1"], 1.3);
  EXPECT_EQ(first.updated_shape["t2"], 2000);
  EXPECT_EQ(first.updated_shape["id"], "t");
  EXPECT_TRUE(first.changed);

  // With p2 as the moving end the draft is already in the stored order, and nothing is swapped.
  const Json unchanged_draft = {{"type", "trend"}, {"t1", 1000}, {"p1", 1.1}, {"t2", 2000}, {"p2", 1.2}};
  const TrendShiftFinishPlan second = trend_shift_finish_plan(
      Json{{"shape_id", "t"}, {"moving_endpoint", "p2"}}, kTrend, unchanged_draft, same);
  EXPECT_FALSE(second.changed);
  const auto throws = [](const Json&, const Json&) -> bool { throw std::runtime_error("no"); };
  EXPECT_FALSE(trend_shift_finish_plan(Json{{"shape_id", "t"}}, kTrend, unchanged_draft, throws).changed)
      << "a failing test falls back to plain inequality";

  EXPECT_FALSE(trend_shift_finish_plan(Json(), kTrend, draft, same).has_session);
  // A time that is not a number yields no updated shape, yet the session is still reported as
  // present.
  const TrendShiftFinishPlan broken =
      trend_shift_finish_plan(Json{{"shape_id", "t"}}, kTrend, Json{{"t1", "x"}}, same);
  EXPECT_TRUE(broken.has_session);
  EXPECT_TRUE(broken.updated_shape.is_null());
  EXPECT_FALSE(broken.changed);
  // A session counts as active when its shape id is not blank and matches the id asked for, if one
  // is given.
  EXPECT_TRUE(active_trend_shift_edit_session(Json{{"shape_id", " "}}).is_null());
  EXPECT_TRUE(active_trend_shift_edit_session(Json{{"shape_id", "t"}}, "u").is_null());
  EXPECT_FALSE(active_trend_shift_edit_session(Json{{"shape_id", "t"}}, "t").is_null());
}

}  // namespace drawing_interaction_policy_test
}  // namespace vantrel::charting
