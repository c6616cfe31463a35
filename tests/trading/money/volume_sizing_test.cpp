/*
 * Checks the steps between a wanted risk and a tradable volume: the volume grid, the candidates
 * around a target, the choice by risk, and the overrun allowances of a risk mode. Price rounding
 * and tolerance are covered as well. Unusable numbers, NaN and infinity among them, must lead to a
 * defined result: 0, a fallback or no choice.
 */
#include "trading/money/volume_sizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vantrel {
namespace volume_sizing_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(VolumeSizing, StepDecimalsRoundingAndFlooring) {
  const struct {
    double step;
    int decimals;
  } decimals[] = {{0.01, 2},  {0.1, 1}, {1, 0},     {0.001, 3}, {0, 0},
                  {-0.05, 2}, {2.5, 1}, {1e-12, 0}, {kNan, 0}};
  for (const auto& c : decimals) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(_volume_decimals_from_step(c.step), c.decimals);
  }
  // Never fewer than 2 decimals, ties to even.
  EXPECT_DOUBLE_EQ(_round_volume_for_step(0.123456, 1), 0.12);
  EXPECT_DOUBLE_EQ(_round_volume_for_step(0.123456, 0.001), 0.123);
  EXPECT_DOUBLE_EQ(_round_volume_for_step(0.125, 0.01), 0.12);
  EXPECT_DOUBLE_EQ(_round_volume_for_step(0.375, 0), 0.38);

  // Steps count from lo, not from zero: 0.25 on a minimum of 0.1 is 1.5 steps, cut to 1, which
  // gives 0.2. The floored form knows no maximum, so 150 stays; the aligned form caps it at 100,
  // and a maximum of 0 means no cap. The 0.03 row needs a little slack in the floor, or it would
  // lose a step and become 0.02.
  const struct {
    double raw, lo, hi, step, floored, aligned;
  } grid[] = {
      {0.0099, 0.01, 100, 0.01, 0.0, 0.0},
      // (0.03 - 0.01) / 0.01 is 1.9999999999999996 in binary.
      {0.03, 0.01, 100, 0.01, 0.03, 0.03},
      {0.238095, 0.01, 100, 0.01, 0.23, 0.23},
      {0.25, 0.1, 100, 0.1, 0.2, 0.2},
      {150, 0.01, 100, 0.01, 150, 100},
      {150, 0.01, 0, 0.01, 150, 150},
      {0.5, 0.01, 100, 0, 0.0, 0.0},
      {kInf, 0.01, 100, 0.01, 0.0, 0.0},
      {kNan, 0.01, 100, 0.01, 0.0, 0.0},
  };
  for (const auto& c : grid) {
    SCOPED_TRACE(testing::Message() << c.raw << " on " << c.lo << "/" << c.hi << "/" << c.step);
    EXPECT_DOUBLE_EQ(_floor_volume_to_step(c.raw, c.lo, c.step), c.floored);
    EXPECT_DOUBLE_EQ(_step_aligned_volume(c.raw, c.lo, c.hi, c.step), c.aligned);
  }
}

TEST(VolumeSizing, PricesRoundAndCompareWithinTheirTolerance) {
  // A usable point gives a quarter of itself, 0.0000025 for 0.00001. Without one the tolerance is
  // a billionth of the price, and the remaining cases show 1e-9 as the floor.
  EXPECT_DOUBLE_EQ(_price_tolerance_from_point(1.2345, 0.00001), 0.0000025);
  EXPECT_DOUBLE_EQ(_price_tolerance_from_point(1.2345), 1.2345e-9);
  EXPECT_DOUBLE_EQ(_price_tolerance_from_point(1.2345, 0), 1.2345e-9);
  EXPECT_DOUBLE_EQ(_price_tolerance_from_point(0, 1e-12), 1e-9);
  EXPECT_DOUBLE_EQ(_price_tolerance_from_point(kNan, kNan), 1e-9);

  EXPECT_EQ(_round_price_for_digits(std::nullopt, 2), std::nullopt);
  EXPECT_EQ(_round_price_for_digits(kNan, 2), std::nullopt);
  // Negative digits count as 0; taken literally, -3 would round to thousands and give 0.
  EXPECT_DOUBLE_EQ(*_round_price_for_digits(1.234567, -3), 1.0);
  EXPECT_DOUBLE_EQ(*_round_price_for_digits(1.234567, 3), 1.235);
  EXPECT_DOUBLE_EQ(*_round_price_for_digits(2.5, 0), 2.0);
  EXPECT_DOUBLE_EQ(*_round_price_for_digits(0.125, 2), 0.12);
}

TEST(VolumeSizing, CandidatesAroundTheTarget) {
  // The expected lists are ascending and without doubles: both limits, the grid points around the
  // target and one further step on each side. 0.238095 lies between 0.23 and 0.24, so 0.22 and
  // 0.25 join. Points outside the limits are dropped, which leaves only the two ends for 500.
  const struct {
    double target, lo, hi, step;
    std::vector<double> candidates;
  } cases[] = {
      {0.238095, 0.01, 100, 0.01, {0.01, 0.22, 0.23, 0.24, 0.25, 100.0}},
      // Step and minimum 0: the 0.01 grid from 0.01; the maximum from the target.
      {0.05, 0, 0, 0, {0.01, 0.04, 0.05}},
      {0.05, 0, 100, 0, {0.01, 0.04, 0.05, 0.06, 100.0}},
      {0.001, 0.01, 100, 0.01, {0.01, 0.02, 100.0}},
      {500, 0.01, 100, 0.01, {0.01, 100.0}},
      {kInf, 0.01, 100, 0.01, {0.01, 100.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::vector<double> got = _volume_candidates_for_target(c.target, c.lo, c.hi, c.step);
    ASSERT_EQ(got.size(), c.candidates.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.candidates[i]) << i;
  }
}

TEST(VolumeSizing, ChoosesTheLargestRiskUnderTheTargetElseTheSmallestOverrun) {
  // 100 at 420 per lot: 0.238095 lots; 0.24 would risk 100.8.
  std::optional<RiskVolumeChoice> c = _choose_volume_for_risk(100.0 / 420, 100, 420, 0.01, 100, 0.01);
  ASSERT_TRUE(c);
  EXPECT_DOUBLE_EQ(c->volume, 0.23);
  EXPECT_NEAR(c->actual_risk, 96.6, 1e-9);
  EXPECT_DOUBLE_EQ(c->target_volume, 100.0 / 420);
  EXPECT_DOUBLE_EQ(c->risk_per_lot_total, 420);

  // Even the minimum passes the target: the minimum, refusing is the caller's.
  c = _choose_volume_for_risk(0.005, 5, 1000, 0.01, 100, 0.01);
  // 5 / 1000 is 0.005 lots, half the minimum, so the 0.01 returned risks 10, twice the target.
  // Only actual_risk tells the caller so.
  ASSERT_TRUE(c);
  EXPECT_DOUBLE_EQ(c->volume, 0.01);
  EXPECT_DOUBLE_EQ(c->actual_risk, 10);

  // Each row spoils one of target volume, target risk and risk per lot. No fallback volume exists
  // for these; the result is empty and has to be tested before use.
  for (const auto& bad : std::vector<std::vector<double>>{{0, 100, 420},
                                                          {0.2, 0, 420},
                                                          {0.2, 100, -1},
                                                          {kNan, 100, 420},
                                                          {0.2, kInf, 420},
                                                          {0.2, 100, kNan}}) {
    SCOPED_TRACE(testing::Message() << bad[0] << " " << bad[1] << " " << bad[2]);
    EXPECT_FALSE(_choose_volume_for_risk(bad[0], bad[1], bad[2], 0.01, 100, 0.01));
  }
}

TEST(VolumeSizing, PercentModeAllowsNoOverrun) {
  // Percent mode clears all three allowances whatever was passed in. The empty mode does not: its
  // boost of 20 stays, while NaN and -1 as caps become 0.
  const struct {
    const char* mode;
    double boost, min_cap, cap_002;
    RiskOverrunControls expected;
  } cases[] = {
      {"percent", 20, 50, 50, {0, 0, 0}},
      {"  PerCent ", 20, 50, 50, {0, 0, 0}},
      {"fixed", -5, 50, 50, {0, 50, 50}},
      {"", 20, kNan, -1, {20, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const RiskOverrunControls got = _effective_risk_overrun_controls(c.mode, c.boost, c.min_cap, c.cap_002);
    EXPECT_DOUBLE_EQ(got.boost_pct, c.expected.boost_pct);
    EXPECT_DOUBLE_EQ(got.min_lot_loss_cap_pct, c.expected.min_lot_loss_cap_pct);
    EXPECT_DOUBLE_EQ(got.lot_002_upgrade_cap_pct, c.expected.lot_002_upgrade_cap_pct);
  }
}

}  // namespace volume_sizing_test
}  // namespace vantrel
