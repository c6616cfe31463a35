// The default take profit and the trailing stop as state tables: what each
// pass changes in a managed position's state and which modify it names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "application/trading_runtime/managed_levels.h"

namespace vantrel {
namespace managed_levels_test {

// The steps take the time as an argument, so the attempt gates can be tested to the millisecond as
// offsets from this value, with no wait and no dependence on the real clock.
constexpr qint64 NOW = 1'700'000'000'000;

// A buy at 1.1000 with its stop at 1.0950, five digits.
Json buy_state(Json mm) {
  // One R is 1.1000 - 1.0950 = 0.0050, which is 500 points. The prices expected in the tables
  // below are multiples of it. risk_distance is stored beside the two prices, so a case that
  // changes entry or initial_sl leaves it at 0.005 unless it sets it too.
  return Json{{"side", "buy"},   {"entry", 1.1},       {"initial_sl", 1.095},    {"risk_distance", 0.005},
              {"digits", 5},     {"point", 0.00001},   {"ticket", 7},            {"symbol", "EURUSD"},
              {"account_key", "demo:1001"},            {"mm", std::move(mm)}};
}
// The multiple counts in R: 2 on the buy above gives 1.1000 + 2 × 0.0050 = 1.1100.
Json default_tp(double multiple) {
  return Json{{"default_tp_enabled", true}, {"default_tp_value", multiple}};
}
// The step is also in R: 0.5 moves the stop by 0.0025 for each 0.0025 of gain.
Json trailing(double step) {
  return Json{{"trail_enabled", true}, {"trail_value", step}};
}

// Each case starts from a fresh buy with a two R default, lays its extra members over it and runs
// one pass. The pass either returns a modify or settles the state without one, and the table pins
// both sides.
TEST(DefaultTakeProfit, ThePassSendsAdoptsOrLeavesTheTakeProfitAlone) {
  struct Case {
    const char* name;
    Json state_extra;
    Json row;
    std::optional<double> sent_tp;  // none: no modify
    // A null here means the member is absent or stored as null; the lookups below default to null
    // and can't tell the two apart. After a send, applied is still null, because only
    // default_tp_sent marks it.
    Json applied, target, override_;
  };
  // A row without "tp" is a position that has no take profit at the moment. Whether that means
  // "send one" or "the user removed it" depends on default_tp_applied in the state.
  const Json row_sl{{"sl", 1.095}, {"price_open", 1.1}};
  // A take profit of 1.110002 is a fifth of a point from the target 1.11 and counts as the same,
  // while 1.1150 is 500 points away and counts as moved by the user. The gate is closed at 2,999
  // ms and open at exactly 3,000 ms. An entry on the stop has no distance to multiply, so the step
  // marks itself applied without a target instead of trying again on each pass.
  const std::vector<Case> cases = {
      {"sends two R", Json::object(), row_sl, 1.11, Json(), Json(), Json()},
      {"adopts an existing take profit", Json::object(), Json{{"sl", 1.095}, {"tp", 1.12}}, std::nullopt, true,
       1.12, Json()},
      {"keeps a matching target", Json{{"default_tp_applied", true}, {"default_tp_target", 1.11}},
       Json{{"sl", 1.095}, {"tp", 1.110002}}, std::nullopt, true, 1.11, Json()},
      {"a moved take profit overrides", Json{{"default_tp_applied", true}, {"default_tp_target", 1.11}},
       Json{{"sl", 1.095}, {"tp", 1.1150}}, std::nullopt, true, 1.115, true},
      {"a removed take profit overrides", Json{{"default_tp_applied", true}, {"default_tp_target", 1.11}},
       row_sl, std::nullopt, true, nullptr, true},
      {"an override never sends again", Json{{"default_tp_user_override", true}}, row_sl, std::nullopt, Json(),
       Json(), true},
      {"the attempt gate holds 3,000 ms", Json{{"default_tp_last_attempt_ms", NOW - 2999}}, row_sl,
       std::nullopt, Json(), Json(), Json()},
      {"after the gate it sends again", Json{{"default_tp_last_attempt_ms", NOW - 3000}}, row_sl, 1.11, Json(),
       Json(), Json()},
      {"the initial stop stands in for a row without one", Json::object(), Json::object(), 1.11, Json(), Json(),
       Json()},
      {"an entry on the stop gives no price", Json{{"entry", 1.095}}, row_sl, std::nullopt, true, nullptr,
       Json()},
      {"unreadable numbers end the step", Json{{"entry", "x"}, {"initial_sl", "y"}}, Json{{"sl", "z"}},
       std::nullopt, Json(), Json(), Json()},
  };
  for (const Case& c : cases) {
    Json state = buy_state(default_tp(2));
    // The extra members overwrite the defaults, which lets a case replace entry or initial_sl with
    // another price or with text.
    for (const auto& [key, value] : c.state_extra.items()) state[key] = value;
    const std::optional<ManagedModify> modify = default_tp_step(state, c.row, std::nullopt, NOW);
    // This has to be an ASSERT: the lines below dereference both optionals once the modify is
    // present.
    ASSERT_EQ(modify.has_value(), c.sent_tp.has_value()) << c.name;
    if (modify) {
      EXPECT_NEAR(*modify->tp, *c.sent_tp, 1e-12) << c.name;
      // The modify names the stop as well as the take profit. A missing stop would read as 0 here
      // and fail the comparison.
      EXPECT_NEAR(modify->sl.value_or(0), 1.095, 1e-12) << c.name;
      // The step stamps the attempt itself, before anyone knows whether the modify went through,
      // so a failed send is held back by the gate like any other.
      EXPECT_EQ(state.value("default_tp_last_attempt_ms", 0LL), NOW) << c.name;
    }
    EXPECT_EQ(state.value("default_tp_applied", Json()), c.applied) << c.name;
    // Computed prices are compared with a tolerance, since 1.1 + 2 × 0.005 need not be the same
    // double as 1.11. Null has no distance and is compared for equality.
    if (c.target.is_number()) {
      EXPECT_NEAR(state.value("default_tp_target", 0.0), c.target.get<double>(), 1e-12) << c.name;
    } else {
      EXPECT_EQ(state.value("default_tp_target", Json()), c.target) << c.name;
    }
    EXPECT_EQ(state.value("default_tp_user_override", Json()), c.override_) << c.name;
  }
}

TEST(DefaultTakeProfit, OffOrWithoutAMultipleNothingHappens) {
  // There are three ways to be off: disabled with a usable multiple, enabled with a multiple of
  // zero, and no settings at all.
  for (const Json& mm : {Json{{"default_tp_enabled", false}, {"default_tp_value", 2}}, default_tp(0),
                         Json::object()}) {
    Json state = buy_state(mm);
    // Comparing the whole state shows that an inactive pass writes nothing, not even an attempt
    // time.
    const Json before = state;
    EXPECT_FALSE(default_tp_step(state, Json{{"sl", 1.095}}, std::nullopt, NOW)) << mm.dump();
    EXPECT_EQ(state, before);
  }
}

TEST(DefaultTakeProfit, ASentTakeProfitBecomesTheTargetAndTheStopStaysWhereItWas) {
  Json state = buy_state(default_tp(2));
  // The row's stop has moved to 1.0960, so the distance is 0.0040 and two R give 1.1000 + 0.0080 =
  // 1.1080. The initial stop would have given 1.1100.
  const std::optional<ManagedModify> modify = default_tp_step(state, Json{{"sl", 1.0960}}, std::nullopt, NOW);
  ASSERT_TRUE(modify);
  EXPECT_NEAR(*modify->sl, 1.096, 1e-12);
  EXPECT_NEAR(*modify->tp, 1.108, 1e-12);  // two R of the current stop
  // The caller reports a successful send here. Without this call the next pass would have no
  // target to compare the row's take profit with.
  default_tp_sent(state, *modify->tp);
  EXPECT_EQ(state["default_tp_applied"], true);
  // The distance trailing uses stays the one of the initial stop.
  EXPECT_DOUBLE_EQ(state["risk_distance"].get<double>(), 0.005);
  // At NOW + 5000 the attempt gate is open again, so what keeps this pass quiet is the match
  // between the row and the stored target.
  EXPECT_FALSE(default_tp_step(state, Json{{"sl", 1.096}, {"tp", 1.108}}, std::nullopt, NOW + 5000));
  EXPECT_FALSE(state.contains("default_tp_user_override"));
}

// A Darid-Izor position is settled from the terminal and never sent.
TEST(DefaultTakeProfit, ADaridIzorPositionSettlesFromTheTerminalOnly) {
  // The prefix of the account key is what sends the step down the terminal's path. The rest of the
  // state equals that of the broker case.
  const auto di_state = [](Json extra) {
    Json state = buy_state(default_tp(2));
    state["account_key"] = "darid-izor:5";
    for (const auto& [key, value] : extra.items()) state[key] = value;
    return state;
  };
  struct Case {
    const char* name;
    Json extra;
    // The view holds the terminal's own row, null while the position is not listed, and then the
    // take profit materialised from the lines, 0.0 while there is none.
    LocalMetaTakeProfitView view;
    std::vector<std::pair<const char*, Json>> expect;
  };
  // The first three cases walk the normal path: wait for the listing, wait for the lines, then
  // settle as applied and confirmed. Each stage clears the waiting flag of the one before. The
  // last two show that a target once applied follows a change in the terminal as an override.
  const std::vector<Case> cases = {
      {"not listed yet waits for the terminal", Json::object(), {Json(), 0.0},
       {{"default_tp_waiting_for_pl", true}, {"default_tp_applied", Json()}}},
      {"listed without take profit waits for the lines", Json{{"default_tp_waiting_for_pl", true}},
       {Json{{"sl", 1.095}}, 0.0},
       {{"default_tp_waiting_for_trade_ray", true}, {"default_tp_waiting_for_pl", Json()}}},
      {"the materialised take profit counts as the current one", Json{{"default_tp_waiting_for_trade_ray", true}},
       {Json{{"sl", 1.095}}, 1.11},
       {{"default_tp_applied", true}, {"default_tp_pl_confirmed", true}, {"default_tp_waiting_for_trade_ray", Json()},
        {"initial_tp", 1.11}}},
      {"the terminal's takeProfit key is read", Json::object(), {Json{{"takeProfit", 1.12}}, 0.0},
       {{"default_tp_applied", true}, {"default_tp_target", 1.12}}},
      {"a take profit moved in the terminal overrides",
       Json{{"default_tp_applied", true}, {"default_tp_target", 1.11}}, {Json{{"tp", 1.115}}, 0.0},
       {{"default_tp_user_override", true}, {"default_tp_target", 1.115}}},
      {"a take profit removed in the terminal overrides",
       Json{{"default_tp_applied", true}, {"default_tp_target", 1.11}}, {Json{{"sl", 1.095}}, 0.0},
       {{"default_tp_user_override", true}, {"default_tp_target", nullptr}}},
  };
  for (const Case& c : cases) {
    Json state = di_state(c.extra);
    // The relay row has no take profit in any case, so whatever ends up in the state comes from
    // the view.
    EXPECT_FALSE(default_tp_step(state, Json{{"sl", 1.095}}, c.view, NOW)) << c.name;
    for (const auto& [key, value] : c.expect) {
      if (value.is_number()) {
        EXPECT_NEAR(state.value(key, 0.0), value.get<double>(), 1e-12) << c.name << " " << key;
      } else {
        EXPECT_EQ(state.value(key, Json()), value) << c.name << " " << key;
      }
    }
    // No attempt time may appear, as nothing was sent.
    EXPECT_FALSE(state.contains("default_tp_last_attempt_ms")) << c.name;
  }
}

TEST(DefaultTakeProfit, TheConfirmedTerminalTakeProfitIsAdoptedOnce) {
  Json state = buy_state(default_tp(2));
  state["account_key"] = "trade-account:darid-izor:5";
  state["default_tp_waiting_for_pl"] = true;
  // A terminal row without a take profit confirms nothing, and the call reports false.
  EXPECT_FALSE(adopt_local_meta_confirmed_default_tp(state, Json{{"sl", 1.095}}));
  ASSERT_TRUE(adopt_local_meta_confirmed_default_tp(state, Json{{"takeProfit", 1.11}}));
  EXPECT_EQ(state["default_tp_pl_confirmed"], true);
  EXPECT_DOUBLE_EQ(state["default_tp_target"].get<double>(), 1.11);
  EXPECT_DOUBLE_EQ(state["initial_tp"].get<double>(), 1.11);
  EXPECT_FALSE(state.contains("default_tp_waiting_for_pl"));
  EXPECT_FALSE(adopt_local_meta_confirmed_default_tp(state, Json{{"tp", 1.2}}));  // confirmed already

  Json other = buy_state(default_tp(2));
  EXPECT_FALSE(adopt_local_meta_confirmed_default_tp(other, Json{{"tp", 1.11}}));  // not Darid-Izor
  Json overridden = state;
  // The flag would refuse the call by itself, as shown above, so it is removed before the override
  // is put to the test.
  overridden.erase("default_tp_pl_confirmed");
  overridden["default_tp_user_override"] = true;
  EXPECT_FALSE(adopt_local_meta_confirmed_default_tp(overridden, Json{{"tp", 1.2}}));
}

TEST(TrailingStop, TheStopFollowsThePriceInWholeSteps) {
  struct Case {
    const char* name;
    double step;
    Json side_state;  // overrides of the buy state
    Json row;
    std::optional<double> sent_sl;
    long long steps;
  };
  // The stop moves from its initial price by whole steps: at 1.1102 the gain is 2.04 R, so two
  // steps give 1.0950 + 2 × 0.0050 = 1.1050. In doubles 1.105 - 1.1 comes out slightly below
  // 0.005, so the count needs a tolerance; a bare floor would find no step in the first case.
  const std::vector<Case> cases = {
      {"1 R at 1.1050", 1, Json::object(), Json{{"price_current", 1.105}, {"sl", 1.095}}, 1.1, 1},
      {"1 R at 1.1102", 1, Json{{"trail_last_step", 1}}, Json{{"price_current", 1.1102}, {"sl", 1.1}}, 1.105, 2},
      {"0.5 R at 1.1030", 0.5, Json::object(), Json{{"price_current", 1.103}, {"sl", 1.095}}, 1.0975, 1},
      {"not a whole step yet", 1, Json::object(), Json{{"price_current", 1.1049}, {"sl", 1.095}}, std::nullopt,
       0},
      {"a loss moves nothing", 1, Json::object(), Json{{"price_current", 1.09}, {"sl", 1.095}}, std::nullopt, 0},
      {"a stop already there raises the step", 1, Json::object(), Json{{"price_current", 1.1051}, {"sl", 1.1}},
       std::nullopt, 1},
      {"a step already sent is not sent again", 1, Json{{"trail_last_step", 1}},
       Json{{"price_current", 1.1051}, {"sl", 1.095}}, std::nullopt, 1},
      {"within 2,500 ms of the last attempt", 1, Json{{"trail_last_attempt_ms", NOW - 2499}},
       Json{{"price_current", 1.105}, {"sl", 1.095}}, std::nullopt, 0},
      {"the open price stands in for the current one", 1, Json::object(),
       Json{{"price_open", 1.105}, {"sl", 1.095}}, 1.1, 1},
      {"a sell trails downwards", 1,
       Json{{"side", "sell"}, {"entry", 1.1}, {"initial_sl", 1.105}},
       Json{{"price_current", 1.0949}, {"sl", 1.105}}, 1.1, 1},
      // Rounded to four digits the stop lands on the price.
      {"a stop reaching the price is not sent", 1,
       Json{{"entry", 1.10006}, {"initial_sl", 1.10003}, {"digits", 4}, {"point", 0.0001}},
       Json{{"price_current", 1.1001}}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    Json state = buy_state(trailing(c.step));
    for (const auto& [key, value] : c.side_state.items()) state[key] = value;
    const std::optional<TrailModify> modify = trail_step(state, c.row, NOW);
    ASSERT_EQ(modify.has_value(), c.sent_sl.has_value()) << c.name;
    if (modify) {
      EXPECT_NEAR(*modify->levels.sl, *c.sent_sl, 1e-12) << c.name;
      EXPECT_EQ(modify->steps, c.steps) << c.name;
      EXPECT_EQ(state.value("trail_last_attempt_ms", 0LL), NOW) << c.name;
      // Records the send as the caller would. The step count checked after the loop's if is
      // therefore the one stored here for a sent case, and the one trail_step left behind for the
      // others.
      trail_sent(state, modify->steps, *modify->levels.sl);
      EXPECT_NEAR(state.value("trail_last_sl", 0.0), *c.sent_sl, 1e-12) << c.name;
    }
    EXPECT_EQ(state.value("trail_last_step", 0LL), c.steps) << c.name;
  }
}

TEST(TrailingStop, TheTakeProfitRidesAlongAndTrailingPassesTheEntry) {
  Json state = buy_state(Json{{"trail_enabled", true}, {"trail_value", 1}, {"default_tp_enabled", true},
                              {"default_tp_value", 4}});
  // The row's take profit is already the four R target, 1.1000 + 4 × 0.0050, so the default take
  // profit has nothing to send in this test.
  Json row{{"price_current", 1.105}, {"sl", 1.095}, {"tp", 1.12}};
  std::optional<TrailModify> first = trail_step(state, row, NOW);
  ASSERT_TRUE(first);
  // The modify repeats the take profit, so moving the stop does not drop it.
  EXPECT_NEAR(*first->levels.tp, 1.12, 1e-12);
  trail_sent(state, first->steps, *first->levels.sl);
  // The stop sits on the entry; the default take profit's pass keeps the distance.
  row["sl"] = 1.1;
  EXPECT_FALSE(default_tp_step(state, row, std::nullopt, NOW + 3000));
  row["price_current"] = 1.1102;
  // With the stop on the entry, a distance taken from the current stop would be zero. The steps
  // come from the initial 0.0050, so a gain of 0.0102 makes two steps and the stop passes the
  // entry. The 3,000 ms since the first attempt are beyond the 2,500 ms gate.
  const std::optional<TrailModify> second = trail_step(state, row, NOW + 3000);
  ASSERT_TRUE(second);
  EXPECT_NEAR(*second->levels.sl, 1.105, 1e-12);
  EXPECT_EQ(second->steps, 2);

  for (const Json& mm : {Json{{"trail_enabled", false}, {"trail_value", 1}}, trailing(0)}) {
    Json off = buy_state(mm);
    // At 1.2 the buy is 20 R in profit, so only the settings can hold the stop back.
    EXPECT_FALSE(trail_step(off, Json{{"price_current", 1.2}}, NOW)) << mm.dump();
  }
  Json row_without_tp{{"price_current", 1.105}};
  Json fresh = buy_state(trailing(1));
  const std::optional<TrailModify> bare = trail_step(fresh, row_without_tp, NOW);
  ASSERT_TRUE(bare);
  // A position without a take profit gets none from trailing: the member stays empty and does not
  // become 0.
  EXPECT_FALSE(bare->levels.tp);
}

}  // namespace managed_levels_test
}  // namespace vantrel
