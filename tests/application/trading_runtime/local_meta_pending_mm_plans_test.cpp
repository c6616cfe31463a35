// The pending money-management plans of Darid-Izor orders: which polled
// position takes which plan, and when a plan is gone.
#include <gtest/gtest.h>

#include <string>

#include "application/trading_runtime/local_meta_pending_mm_plans.h"
#include "core/json.h"

namespace vantrel {
namespace local_meta_pending_mm_plans_test {

// The plans read no clock of their own: each call is given its time, so ages are plain offsets
// from this value.
constexpr qint64 T0 = 1'700'000'000'000;
constexpr const char* KEY = "trade-account:darid-izor:5";

// Overrides replace whole top-level members and are not merged. Giving a new money_management
// therefore also drops the point, which decides how closely the stops must agree.
Json plan(const std::string& tag, Json overrides = Json::object()) {
  Json record{{"client_tag", tag},
              {"account_key", KEY},
              {"chart_id", 3},
              {"symbol", "EURUSD"},
              {"broker_symbol", "EURUSD.pro"},
              {"side", "buy"},
              {"volume", 0.25},
              {"sl", 1.08},
              {"tp", nullptr},
              {"money_management", {{"target_risk", 50.0}, {"actual_risk", 48.5}, {"point", 0.00001}}}};
  for (auto it = overrides.begin(); it != overrides.end(); ++it) record[it.key()] = it.value();
  return record;
}

// By default this row fits the default plan: its symbol is the broker's name in capitals, and a
// take profit of 0.0 stands for none, like the plan's null. An override of null leaves the member
// in place with a null value.
Json row(long long ticket, Json overrides = Json::object()) {
  Json r{{"ticket", ticket}, {"symbol", "EURUSD.PRO"}, {"type", 0}, {"volume", 0.25}, {"sl", 1.08}, {"tp", 0.0}};
  for (auto it = overrides.begin(); it != overrides.end(); ++it) r[it.key()] = it.value();
  return r;
}

TEST(LocalMetaPendingMmPlans, AFittingPositionTakesThePlanOnceWithTheMatchFields) {
  LocalMetaPendingMmPlans plans;
  plans.remember(plan("magic_00000000a1"), T0);
  // The answer is the plan's money_management object with the match fields added to it. Taking it
  // removes the plan, so an equal position polled a moment later gets an empty object.
  const Json snapshot = plans.consume_for_position(std::string(KEY), row(901), T0 + 2000);
  EXPECT_EQ(snapshot.value("target_risk", 0.0), 50.0);
  EXPECT_EQ(snapshot.value("position_ticket", 0), 901);
  EXPECT_EQ(snapshot.value("matched_ms", 0LL), T0 + 2000);
  EXPECT_EQ(snapshot.value("matched_source", ""), "local_meta_positions_get");
  EXPECT_EQ(snapshot.value("client_tag", ""), "magic_00000000a1");
  EXPECT_EQ(snapshot.value("chart_id", 0), 3);
  EXPECT_TRUE(plans.empty());
  EXPECT_TRUE(plans.consume_for_position(std::string(KEY), row(902), T0 + 2100).empty());
}

TEST(LocalMetaPendingMmPlans, WhatKeepsAPositionFromAPlan) {
  struct Case {
    const char* what;
    Json plan_changes;
    Json row_changes;
    std::optional<std::string> account_key;
    bool matches;
  };
  // An empty brace is a null Json, which has no members to loop over, so that side keeps its
  // defaults. With a point of 0.00001 a quarter point is 0.0000025: a stop at 1.080002 is 0.000002
  // off and fits, one at 1.08001 is 0.00001 off and does not. A missing stop, or an account absent
  // on either side, rules nothing out; a missing ticket does.
  const Case cases[] = {
      {"same everything", {}, {}, std::string(KEY), true},
      {"the system symbol", {}, {{"symbol", "eurusd"}}, std::string(KEY), true},
      {"another symbol", {}, {{"symbol", "GBPUSD"}}, std::string(KEY), false},
      {"the other side", {}, {{"type", 1}}, std::string(KEY), false},
      {"side as text", {}, {{"type", nullptr}, {"side", "BUY"}}, std::string(KEY), true},
      {"position_side", {}, {{"type", nullptr}, {"position_side", "buy"}}, std::string(KEY), true},
      {"a partial fill", {}, {{"volume", 0.2}}, std::string(KEY), false},
      {"a negative volume reads absolute", {}, {{"volume", -0.25}}, std::string(KEY), true},
      {"volume within 1e-7", {}, {{"volume", 0.25 + 5e-8}}, std::string(KEY), true},
      {"stop within a quarter point", {}, {{"sl", 1.080002}}, std::string(KEY), true},
      {"stop a point off", {}, {{"sl", 1.08001}}, std::string(KEY), false},
      {"no stop on the row", {}, {{"sl", 0.0}}, std::string(KEY), true},
      {"take profits differ", {{"tp", 1.09}}, {{"tp", 1.091}}, std::string(KEY), false},
      {"another account", {}, {}, std::string("trade-account:darid-izor:6"), false},
      {"no account given", {}, {}, std::nullopt, true},
      {"a plan without an account", {{"account_key", nullptr}}, {}, std::string("trade-account:darid-izor:6"), true},
      {"no ticket", {}, {{"ticket", 0}}, std::string(KEY), false},
      {"ticket as position", {}, {{"ticket", nullptr}, {"position", 77}}, std::string(KEY), true},
      {"plan of no volume", {{"volume", 0.0}}, {}, std::string(KEY), false},
  };
  for (const Case& c : cases) {
    // Fresh for each case, because a match uses the plan up and would leave nothing for the next.
    LocalMetaPendingMmPlans plans;
    plans.remember(plan("t", c.plan_changes), T0);
    // Makes sure the plan was accepted in the first place, even the one of no volume, so that an
    // empty answer below comes from the matching and not from remember.
    ASSERT_FALSE(plans.empty()) << c.what;
    const Json got = plans.consume_for_position(c.account_key, row(901, c.row_changes), T0 + 1000);
    EXPECT_EQ(!got.empty(), c.matches) << c.what;
  }
}

TEST(LocalMetaPendingMmPlans, WithoutAPointTheToleranceIsAHairOfTheStop) {
  LocalMetaPendingMmPlans plans;
  // This sizing has no point, so the bound comes from the price of the stop. The stop that is too
  // far off must be tried first: a match would take the plan away.
  plans.remember(plan("t", {{"money_management", {{"target_risk", 10.0}}}}), T0);
  // 1.08 * 1e-8 is the bound: 5e-9 passes, 5e-8 does not.
  EXPECT_FALSE(plans.consume_for_position(std::string(KEY), row(1, {{"sl", 1.08 + 5e-8}}), T0).size() > 0);
  EXPECT_FALSE(plans.consume_for_position(std::string(KEY), row(1, {{"sl", 1.08 + 5e-9}}), T0).empty());
}

TEST(LocalMetaPendingMmPlans, ScoresPickTheBrokerSymbolThenTheNewerAndTiesKeepTheFirst) {
  // Both fit EURUSD.PRO; only the second knows it as the broker's name.
  LocalMetaPendingMmPlans plans;
  plans.remember(plan("system", {{"symbol", "EURUSD.PRO"}, {"broker_symbol", ""}}), T0);
  plans.remember(plan("broker"), T0);
  // Both plans are equally old, so the symbol alone decides. The loser is not lost: it stays and
  // goes to the next fitting position.
  EXPECT_EQ(plans.consume_for_position(std::string(KEY), row(1), T0).value("client_tag", ""), "broker");
  EXPECT_EQ(plans.consume_for_position(std::string(KEY), row(2), T0).value("client_tag", ""), "system");

  LocalMetaPendingMmPlans aged;
  aged.remember(plan("older"), T0);
  aged.remember(plan("newer"), T0 + 5000);
  // At this time the plans are 2 and 7 seconds old and otherwise alike, so the age decides,
  // although the older one was remembered first.
  EXPECT_EQ(aged.consume_for_position(std::string(KEY), row(3), T0 + 7000).value("client_tag", ""), "newer");
  EXPECT_EQ(aged.consume_for_position(std::string(KEY), row(4), T0 + 7000).value("client_tag", ""), "older");

  LocalMetaPendingMmPlans tie;
  tie.remember(plan("first"), T0);
  tie.remember(plan("second"), T0);
  EXPECT_EQ(tie.consume_for_position(std::string(KEY), row(5), T0 + 10).value("client_tag", ""), "first");
}

TEST(LocalMetaPendingMmPlans, PlansExpireAfter180SecondsAndNeedATagAndASizing) {
  LocalMetaPendingMmPlans plans;
  // None of these three is stored: the first has no tag, the second an empty sizing, the third a
  // list where an object is needed.
  plans.remember(plan(""), T0);
  plans.remember(plan("empty", {{"money_management", Json::object()}}), T0);
  plans.remember(plan("list", {{"money_management", Json::array({1})}}), T0);
  EXPECT_TRUE(plans.empty());

  plans.remember(plan("a"), T0);
  // A plan exactly as old as the lifetime is still kept; it goes only once it is older.
  plans.drop_expired(T0 + LOCAL_META_PENDING_MM_PLAN_TTL_MS);
  EXPECT_EQ(plans.plans().size(), 1u);
  // Consuming drops expired plans by itself: the position would fit, yet it gets nothing and the
  // list is empty without another call to drop_expired.
  EXPECT_TRUE(plans.consume_for_position(std::string(KEY), row(1), T0 + 181'000).empty());
  EXPECT_TRUE(plans.empty());

  // Remembered again under its tag, a plan keeps its place and takes the new figures.
  plans.remember(plan("a"), T0);
  plans.remember(plan("b"), T0);
  // The tag identifies the plan, so this replaces the first entry instead of adding a third.
  // Keeping the place matters because equal scores go to the earlier plan.
  plans.remember(plan("a", {{"volume", 0.5}}), T0 + 10);
  ASSERT_EQ(plans.plans().size(), 2u);
  EXPECT_EQ(plans.plans()[0].client_tag, "a");
  EXPECT_EQ(plans.plans()[0].volume, 0.5);
  // The names are stored in capitals with the broker's first, which is how "EURUSD.pro" can match
  // a row in any case.
  EXPECT_EQ(plans.plans()[0].symbols, (std::vector<std::string>{"EURUSD.PRO", "EURUSD"}));
}

}  // namespace local_meta_pending_mm_plans_test
}  // namespace vantrel
