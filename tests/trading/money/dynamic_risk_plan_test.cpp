#include "trading/money/dynamic_risk_plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>

namespace vantrel {
namespace dynamic_risk_plan_test {

// A buy at 5000 on a grid of 0.01 / 100 / 0.01 with point and point value 1,
// so the stop distance is the price risk per lot.
DynamicRiskPlanParams buy(double target, double price_risk_per_lot, double spread_points = 0,
                          double commission = 0) {
  DynamicRiskPlanParams p;
  p.side = "buy";
  p.entry_price = 5000;
  p.spread_points = spread_points;
  p.stop_loss = 5000 - spread_points - price_risk_per_lot;
  p.target_risk = target;
  p.point = 1;
  p.point_value_per_lot = 1;
  p.volume_min = 0.01;
  p.volume_max = 100;
  p.volume_step = 0.01;
  p.commission_per_lot = commission;
  return p;
}

TEST(DynamicRiskPlan, ChoosesTheVolumeAndItsExceptions) {
  struct Case {
    const char* name;
    DynamicRiskPlanParams params;
    double volume;
    double actual_risk;
    const char* rule;
    bool boost_applied;
    double max_allowed_risk;
    double min_lot_risk_cap;
    double lot_002_risk_cap;
  };
  const auto with = [](DynamicRiskPlanParams p, auto change) {
    change(p);
    return p;
  };
  const Case cases[] = {
      // Base 422: 0.24 would risk 101.28.
      {"floor", buy(100, 400, 15, 7), 0.23, 97.06, "drc_floor_to_step", false, 100, 0, 0},
      {"minimum within its cap", buy(7, 1000), 0.01, 10, "min_lot_exception", false, 7, 10.5, 0},
      {"money cap raises the minimum's cap", with(buy(5, 1000), [](auto& p) { p.min_lot_risk_cap = 12; }),
       0.01, 10, "min_lot_exception", false, 5, 12, 0},
      {"upgrade to 0.02 within 22.5", buy(15, 1000), 0.02, 20, "upgrade_0_01_to_0_02", false, 15, 0, 22.5},
      // Floor 0.04 risks 84, under 90; 0.06 would risk 126 over 120.
      {"boost", with(buy(100, 2100), [](auto& p) { p.boost_pct = 20; }), 0.05, 105, "drc_boost_to_step", true,
       120, 0, 0},
      {"no boost", buy(100, 2100), 0.04, 84, "drc_floor_to_step", false, 100, 0, 0},
      // Risk as a percentage passes caps and boost as 0: no overrun at all,
      // unless a money cap allows it.
      {"percent: no upgrade",
       with(buy(15, 1000), [](auto& p) { p.min_lot_loss_cap_pct = p.lot_002_upgrade_cap_pct = 0; }), 0.01, 10,
       "drc_floor_to_step", false, 15, 0, 0},
      {"percent: money cap allows the upgrade",
       with(buy(15, 1000),
            [](auto& p) {
              p.min_lot_loss_cap_pct = p.lot_002_upgrade_cap_pct = 0;
              p.min_lot_risk_cap = 20;
            }),
       0.02, 20, "upgrade_0_01_to_0_02", false, 15, 20, 20},
      {"percent: money cap allows the minimum",
       with(buy(7, 1000),
            [](auto& p) {
              p.min_lot_loss_cap_pct = p.lot_002_upgrade_cap_pct = 0;
              p.min_lot_risk_cap = 12;
            }),
       0.01, 10, "min_lot_exception", false, 7, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DynamicRiskPlanOutcome out = _calculate_dynamic_risk_components_plan(c.params);
    const auto* plan = std::get_if<DynamicRiskPlan>(&out);
    ASSERT_TRUE(plan) << std::get<MoneyManagementError>(out).error;
    EXPECT_DOUBLE_EQ(plan->volume, c.volume);
    EXPECT_NEAR(plan->actual_risk, c.actual_risk, 1e-9);
    EXPECT_NEAR(plan->sizing_actual_risk, c.actual_risk, 1e-9);
    EXPECT_EQ(plan->volume_rule, c.rule);
    EXPECT_EQ(plan->boost_applied, c.boost_applied);
    EXPECT_NEAR(plan->max_allowed_risk, c.max_allowed_risk, 1e-9);
    EXPECT_NEAR(plan->min_lot_risk_cap, c.min_lot_risk_cap, 1e-9);
    EXPECT_NEAR(plan->lot_002_risk_cap, c.lot_002_risk_cap, 1e-9);
  }
}

TEST(DynamicRiskPlan, PlanSplitsTheRiskIntoItsComponents) {
  const DynamicRiskPlanOutcome out = _calculate_dynamic_risk_components_plan(buy(100, 400, 15, -7));
  const DynamicRiskPlan& plan = std::get<DynamicRiskPlan>(out);
  EXPECT_EQ(plan.risk_formula, "dynamic_risk_components_v1");
  EXPECT_EQ(plan.side, "buy");
  EXPECT_DOUBLE_EQ(plan.price_risk_entry, 4985);
  EXPECT_DOUBLE_EQ(plan.execution_entry, 5000);
  EXPECT_DOUBLE_EQ(plan.price_risk_distance, 400);
  EXPECT_DOUBLE_EQ(plan.risk_distance, 415);
  EXPECT_DOUBLE_EQ(plan.price_risk_per_lot, 400);
  EXPECT_DOUBLE_EQ(plan.spread_cost_per_lot, 15);
  EXPECT_DOUBLE_EQ(plan.commission_per_lot, 7);  // a negative commission is a cost all the same
  EXPECT_DOUBLE_EQ(plan.base_risk_per_lot, 422);
  EXPECT_DOUBLE_EQ(plan.risk_per_lot_total, 422);
  EXPECT_NEAR(plan.price_risk, 92, 1e-9);
  EXPECT_NEAR(plan.spread_risk, 3.45, 1e-9);
  EXPECT_NEAR(plan.commission_risk, 1.61, 1e-9);
  EXPECT_DOUBLE_EQ(plan.raw_price_target_volume, 0.25);
  EXPECT_NEAR(plan.raw_target_volume, 0.23697, 1e-5);
  EXPECT_DOUBLE_EQ(plan.acceptable_under_risk, 90);

  // A sell with the ask given: the spread is what lies between.
  DynamicRiskPlanParams sell = buy(100, 400);
  sell.side = " SELL ";
  sell.price_risk_entry = 5002.5;
  sell.stop_loss = 5402.5;
  const DynamicRiskPlan& s = std::get<DynamicRiskPlan>(_calculate_dynamic_risk_components_plan(sell));
  EXPECT_EQ(s.side, "sell");
  EXPECT_DOUBLE_EQ(s.spread_points, 2.5);
  EXPECT_DOUBLE_EQ(s.base_risk_per_lot, 402.5);
  EXPECT_DOUBLE_EQ(s.volume, 0.24);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(DynamicRiskPlan, RefusesWithItsCodes) {
  struct Case {
    const char* name;
    DynamicRiskPlanParams params;
    const char* code;
    const char* error;
    Json details;
  };
  const auto with = [](DynamicRiskPlanParams p, auto change) {
    change(p);
    return p;
  };
  const Case cases[] = {
      {"side", with(buy(100, 400), [](auto& p) { p.side = "hold"; }), "MM_SIDE_INVALID",
       "Trade side must be buy or sell.", Json{{"side", "hold"}}},
      {"unreadable", with(buy(100, 400), [](auto& p) { p.point.reset(); }), "MM_VALUE_INVALID",
       "Money management inputs are invalid.", Json::object()},
      {"zero stop", with(buy(100, 400), [](auto& p) { p.stop_loss = 0; }), "MM_VALUE_INVALID",
       "Entry, stop, target risk, point and point value must be positive.", Json::object()},
      {"infinite target", with(buy(100, 400), [](auto& p) { p.target_risk = kInf; }), "MM_VALUE_INVALID",
       "Money management inputs must be finite.", Json::object()},
      {"nan point value", with(buy(100, 400), [](auto& p) { p.point_value_per_lot = kNan; }),
       "MM_VALUE_INVALID", "Money management inputs must be finite.", Json::object()},
      {"risk entry", with(buy(100, 400), [](auto& p) { p.price_risk_entry = 0; }), "MM_VALUE_INVALID",
       "Price-risk entry is invalid.", Json::object()},
      // Below the entry but not below the bid: the bid decides.
      {"buy stop above the bid",
       with(buy(100, 400),
            [](auto& p) {
              p.price_risk_entry = 4995;
              p.stop_loss = 4997;
            }),
       "MM_STOP_INVALID", "BUY stop loss must be below the bid/risk-entry price.", Json::object()},
      {"buy stop at the bid", with(buy(100, 400), [](auto& p) { p.stop_loss = 5000; }), "MM_STOP_INVALID",
       "BUY stop loss must be below the bid/risk-entry price.", Json::object()},
      {"sell stop under the ask",
       with(buy(100, 400),
            [](auto& p) {
              p.side = "sell";
              p.price_risk_entry = 5005;
              p.stop_loss = 5003;
            }),
       "MM_STOP_INVALID", "SELL stop loss must be above the ask/risk-entry price.", Json::object()},
      {"per-lot risk overflows",
       with(buy(100, 400),
            [](auto& p) {
              p.point = 1e-300;
              p.point_value_per_lot = 1e10;
            }),
       "MM_RISK_PER_LOT_INVALID", "Calculated per-lot risk is invalid.", Json::object()},
      {"no maximum volume",
       with(buy(100, 400),
            [](auto& p) {
              p.volume_max = 0;
              p.volume_min = 0;
            }),
       "MM_VOLUME_SPEC_INVALID", "Symbol volume limits are invalid.",
       Json{{"volume_min", 0.01}, {"volume_max", 0.0}, {"volume_step", 0.01}}},
      {"risk below the minimum", buy(5, 1000), "MM_RISK_BELOW_MIN_LOT",
       "Requested risk is too small for the selected stop-loss distance.",
       Json{{"target_risk", 5.0},
            {"min_volume", 0.01},
            {"min_lot_risk", 10.0},
            {"min_lot_sizing_risk", 10.0},
            {"max_allowed_risk", 7.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DynamicRiskPlanOutcome out = _calculate_dynamic_risk_components_plan(c.params);
    const auto* error = std::get_if<MoneyManagementError>(&out);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error_code, c.code);
    EXPECT_EQ(error->error, c.error);
    ASSERT_EQ(error->details.size(), c.details.size()) << error->details.dump();
    for (const auto& [key, value] : c.details.items()) {
      if (value.is_string()) {
        EXPECT_EQ(error->details[key], value) << key;
      } else {
        EXPECT_NEAR(error->details[key].get<double>(), value.get<double>(), 1e-9) << key;
      }
    }
  }
}

TEST(DynamicRiskPlan, VolumeChoiceGuardsItsOwnInputs) {
  DrcVolumeParams p;
  p.volume_min = 0.01;
  p.volume_max = 100;
  p.volume_step = 0.01;
  const auto code = [](const DrcVolumeParams& params) {
    const DrcVolumeOutcome out = _choose_volume_for_drc_risk(params);
    const auto* error = std::get_if<MoneyManagementError>(&out);
    return error ? error->error_code + ": " + error->error : std::string("ok");
  };
  p.target_risk = 100;
  p.price_risk_per_lot = 0;
  p.risk_per_lot = 1000;
  EXPECT_EQ(code(p), "MM_VALUE_INVALID: Risk amount and per-lot risk must be positive.");
  p.price_risk_per_lot = kInf;
  EXPECT_EQ(code(p), "MM_VALUE_INVALID: Risk amount and per-lot risk must be finite.");
  // Too small a target for any volume to be told apart from 0.
  p.target_risk = 1e-320;
  p.price_risk_per_lot = p.risk_per_lot = 1e10;
  EXPECT_EQ(code(p), "MM_TARGET_VOLUME_INVALID: Calculated target volume is invalid.");

  // The loss risk per lot below the total: a boost sized on the loss risk
  // would put the total far over the target, which the last guard refuses.
  p.target_risk = 100;
  p.price_risk_per_lot = p.risk_per_lot = 1000;
  p.cap_risk_per_lot = 500;
  p.boost_pct = 50;
  EXPECT_EQ(code(p), "MM_RISK_OVER_TARGET: Calculated volume exceeds the allowed risk.");
  p.boost_pct = 0;
  const DrcVolumeChoice c = std::get<DrcVolumeChoice>(_choose_volume_for_drc_risk(p));
  EXPECT_DOUBLE_EQ(c.volume, 0.1);
  EXPECT_DOUBLE_EQ(c.actual_risk, 50);
  EXPECT_DOUBLE_EQ(c.sizing_actual_risk, 100);
  // A step finer than the volume rounding ends its loops all the same, and
  // a price risk far above the total climbs to the target at once.
  p.volume_step = 1e-12;
  EXPECT_EQ(code(p), "ok");
  p.volume_step = 0.01;
  p.volume_max = 1e6;
  p.cap_risk_per_lot.reset();
  p.target_risk = 1e6;
  p.price_risk_per_lot = 1e9;
  p.risk_per_lot = 1;
  const DrcVolumeChoice far = std::get<DrcVolumeChoice>(_choose_volume_for_drc_risk(p));
  EXPECT_DOUBLE_EQ(far.volume, 1e6);
}

}  // namespace dynamic_risk_plan_test
}  // namespace vantrel
