/*
 * Checks when a price move sets off an alert, from the bare crossing test up to the plan that
 * lists the alerts to fire. A crossing depends on the previous and current price, the level and
 * the condition, and can be widened by a bar's high and low. The plan applies that test to each
 * alert, after leaving out unusable or inactive ones, and holds back those that fired too
 * recently. No plan at all is different from a plan without triggered alerts, and the tests check
 * for both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "application/price_alerts/triggering.h"

namespace vantrel {
namespace triggering_test {

// The note plays no part in the decision; it is an extra field that has to survive when a fired
// alert is compared whole.
Json alert(qint64 id, double price, const char* condition = "cross", bool active = true) {
  return {{"id", id}, {"price", price}, {"condition", condition}, {"is_active", active}, {"note", "n"}};
}

std::vector<qint64> ids(const PriceAlertTriggerPlan& plan) {
  std::vector<qint64> out;
  for (const auto& a : plan.triggered_alerts) out.push_back(a["id"].get<qint64>());
  return out;
}

TEST(PriceAlertCross, ConditionsTable) {
  struct Case {
    const char* condition;
    double previous;
    double current;
    double threshold;
    Json high;
    Json low;
    bool crossed;
  };
  const Case cases[] = {
      {"cross_up", 1.1000, 1.1010, 1.1005, nullptr, nullptr, true},
      {"cross", 1.1000, 1.1010, 1.1005, nullptr, nullptr, true},
      {"cross_down", 1.1000, 1.1010, 1.1005, nullptr, nullptr, false},
      {"cross_up", 1.1005, 1.1010, 1.1005, nullptr, nullptr, false},  // previous at the level
      {"cross_down", 1.1005, 1.1000, 1.1005, nullptr, nullptr, false},
      {"cross", 1.1005, 1.1000, 1.1005, nullptr, nullptr, false},
      {"cross_down", 1.1010, 1.1005, 1.1005, nullptr, nullptr, true},  // touching counts
      {" CROSS_DOWN ", 1.1010, 1.1000, 1.1005, nullptr, nullptr, true},
      {"above", 1.1010, 1.1000, 1.1005, nullptr, nullptr, true},    // any other is "cross"
      {"cross_up", 1.1000, 1.1002, 1.1005, 1.1006, nullptr, true},  // the bar's high reached it
      {"cross_up", 1.1000, 1.1002, 1.1005, 1.1004, nullptr, false},
      {"cross_down", 1.1010, 1.1008, 1.1005, nullptr, 1.1001, true},
      {"cross_up", 1.1000, 1.1010, 0.0, nullptr, nullptr, false},
      {"cross", 1.1000, 1.1010, -1.0, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(price_alert_crossed(c.condition, c.previous, c.current, c.threshold, c.high, c.low), c.crossed)
        << c.condition << " " << c.previous << " " << c.current << " " << c.threshold;
  }
  // Unreadable values count as 0.
  EXPECT_TRUE(price_alert_crossed("cross_up", "junk", 2.0, 1.0));
  // The unreadable level becomes 0, which cannot be crossed.
  EXPECT_FALSE(price_alert_crossed("cross_up", 0.5, 2.0, "junk"));
}

TEST(PriceAlertCross, RangeOfAMove) {
  EXPECT_EQ(normalized_price_range(1.0, 2.0), (std::pair<double, double>{1.0, 2.0}));
  // A high of 0 and a low of -1 are ignored, so the range comes from the two prices alone, in
  // ascending order.
  EXPECT_EQ(normalized_price_range(2.0, 1.0, 0, -1), (std::pair<double, double>{1.0, 2.0}));
  // The high and low widen the range beyond the move itself.
  EXPECT_EQ(normalized_price_range(1.5, 1.6, 1.9, 1.2), (std::pair<double, double>{1.2, 1.9}));
  // A high below the low swaps them.
  EXPECT_EQ(normalized_price_range(1.5, 1.6, 1.0, 3.0), (std::pair<double, double>{1.0, 3.0}));
  // An unreadable price counts as 0 and becomes the lower end, while an unreadable high is
  // ignored.
  EXPECT_EQ(normalized_price_range("x", 1.6, "y"), (std::pair<double, double>{0.0, 1.6}));
}

TEST(PriceAlertTriggerPlan, NothingToEvaluate) {
  PriceAlertTriggerRequest request{.symbol = "EURUSD", .previous_price = 1.1, .current_price = 1.2};
  // Any current price that is not a positive number stops the evaluation, NaN included.
  for (const Json& current : {Json(0), Json(-1), Json("abc"), Json(std::nan("")), Json(nullptr)}) {
    request.current_price = current;
    EXPECT_FALSE(price_alert_trigger_plan(request)) << current.dump();
  }
  request.current_price = 1.2;
  request.symbol = "  ";
  EXPECT_FALSE(price_alert_trigger_plan(request));
  request.symbol = "eurusd";
  // An unreadable previous price gives no plan, unlike a null one, which marks the first price and
  // does give a plan.
  request.previous_price = "junk";
  EXPECT_FALSE(price_alert_trigger_plan(request));
}

TEST(PriceAlertTriggerPlan, TheFirstPriceOnlySetsTheReference) {
  // The alert at 1.15 lies below the new price of 1.2, but without an earlier price there is no
  // move that could have crossed it.
  const auto plan = price_alert_trigger_plan({.symbol = " eurusd ",
                                              .previous_price = nullptr,
                                              .current_price = "1.2",
                                              .alerts = {alert(1, 1.15)},
                                              .now = 100});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->symbol, "EURUSD");
  EXPECT_EQ(plan->current_price, 1.2);
  EXPECT_FALSE(plan->previous_price);
  EXPECT_TRUE(plan->triggered_alerts.empty());
}

TEST(PriceAlertTriggerPlan, WhichAlertsFire) {
  // The price rises from 1.1000 to 1.1010. Alert 2 waits for a fall, 4 is inactive, 5 has no
  // positive price, and alerts with id 0, an unreadable id or no is_active are passed over. Alert
  // 3 fires because an unknown condition works like "cross".
  const std::vector<Json> alerts = {
      alert(1, 1.1005, "cross_up"),
      alert(2, 1.1005, "cross_down"),
      alert(3, 1.1005, "sideways"),
      alert(4, 1.1005, "cross", false),
      alert(0, 1.1005),
      alert(5, 0.0),
      Json{{"id", "x"}, {"price", 1.1005}, {"is_active", true}},
      Json{{"id", 6}, {"price", 1.1005}},  // no is_active
      Json("not an alert"),
      alert(7, 1.1008),
  };
  const auto plan = price_alert_trigger_plan(
      {.symbol = "EURUSD", .previous_price = 1.1000, .current_price = 1.1010, .alerts = alerts, .now = 100});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->previous_price, 1.1);
  EXPECT_EQ(ids(*plan), (std::vector<qint64>{1, 3, 7}));
  // The alert is handed on whole, not rebuilt from the fields that were checked.
  EXPECT_EQ(plan->triggered_alerts[0], alerts[0]);
}

TEST(PriceAlertTriggerPlan, TheBarRangeCountsOnlyWhenAsked) {
  PriceAlertTriggerRequest request{.symbol = "EURUSD",
                                   .previous_price = 1.1000,
                                   .current_price = 1.1002,
                                   .alerts = {alert(1, 1.1005, "cross_up")},
                                   .now = 100,
                                   .high = 1.1006};
  // The current price of 1.1002 does not reach 1.1005. The high of 1.1006 does, but it is ignored
  // until use_price_range is set.
  EXPECT_TRUE(price_alert_trigger_plan(request)->triggered_alerts.empty());
  request.use_price_range = true;
  EXPECT_EQ(ids(*price_alert_trigger_plan(request)), std::vector<qint64>{1});
}

TEST(PriceAlertTriggerPlan, ThrottlePerAlert) {
  struct Case {
    double last_fired;
    double now;
    Json throttle;
    bool fires;
  };
  // An alert may fire again once the elapsed time reaches the throttle: with 3 seconds, 102 - 100
  // = 2 is too soon and 103 - 100 = 3 is enough. A null or negative throttle holds nothing back,
  // even at zero elapsed time.
  const Case cases[] = {
      {100, 101, 3, false},      {100, 102, 3, false}, {100, 103, 3, true},   {0, 100, 3, true},
      {100, 100, nullptr, true}, {100, 101, -5, true}, {100, 104, 10, false},
  };
  for (const auto& c : cases) {
    // The move from 1.0 to 2.0 crosses both alerts at 1.5, so only the throttle decides. Alert 10
    // has no last firing time and must fire in every row, which shows that alert 9's throttle does
    // not affect it.
    const auto plan = price_alert_trigger_plan({.symbol = "EURUSD",
                                                .previous_price = 1.0,
                                                .current_price = 2.0,
                                                .alerts = {alert(9, 1.5), alert(10, 1.5)},
                                                .last_fired_by_id = {{9, c.last_fired}},
                                                .now = c.now,
                                                .throttle_seconds = c.throttle});
    ASSERT_TRUE(plan);
    EXPECT_EQ(ids(*plan), c.fires ? (std::vector<qint64>{9, 10}) : (std::vector<qint64>{10}))
        << c.last_fired << " " << c.now << " " << c.throttle.dump();
  }
}

}  // namespace triggering_test
}  // namespace vantrel
