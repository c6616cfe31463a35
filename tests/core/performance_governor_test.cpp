#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/clock.h"
#include "core/performance_governor.h"

namespace vantrel {
namespace performance_governor_test {

namespace pg = performance_governor;

// A governor on a manual clock; each tick moves the clock by the interval
// plus the lateness asked for.
class Governor : public ::testing::Test {
 protected:
  void make(bool weak_cpu, int interval_ms = 500) {
    governor = std::make_unique<AdaptivePerformanceGovernor>(weak_cpu, interval_ms, nullptr, &clock);
    QObject::connect(governor.get(), &AdaptivePerformanceGovernor::tuningChanged,
                     [this](const Json& constraints) { emitted.push_back(constraints); });
    governor->start();
  }
  void tick(qint64 lateness_ms) {
    clock.advance_ms(governor->interval_ms() + lateness_ms);
    governor->_on_tick();
  }
  // Healthy ticks until the policy counts its first healthy sample.
  void settle() {
    for (int i = 0; i < 100 && governor->policy().recovery_streak == 0; ++i) tick(0);
    ASSERT_EQ(governor->policy().recovery_streak, 1);
  }

  ManualClock clock;
  std::unique_ptr<AdaptivePerformanceGovernor> governor;
  std::vector<Json> emitted;
};

Json level2_normal() {
  return Json::parse(R"({"pressure_level": 2, "min_update_flush_ms": 700, "min_feed_flush_ms": 75,
      "max_crosshair_sync_fps": 18, "max_overlay_redraw_fps": 30, "min_viewstate_save_interval_s": 24.0})");
}

Json level1_normal() {
  return Json::parse(R"({"pressure_level": 1, "min_update_flush_ms": 500, "min_feed_flush_ms": 50,
      "max_crosshair_sync_fps": 24, "max_overlay_redraw_fps": 40, "min_viewstate_save_interval_s": 14.0})");
}

TEST_F(Governor, TwoSevereTicksReachLevelTwo) {
  make(false);
  tick(200);
  EXPECT_EQ(governor->pressure_level(), 0);
  EXPECT_TRUE(emitted.empty());
  tick(200);
  EXPECT_EQ(governor->pressure_level(), 2);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], level2_normal());
  EXPECT_EQ(dump_compact(emitted[0]), dump_compact(level2_normal())) << "keys in order";
  tick(200);
  EXPECT_EQ(emitted.size(), 1u) << "a steady level announces nothing";
}

TEST_F(Governor, StepsDownAfterTheHealthyTicks) {
  make(false);
  tick(200);
  tick(200);
  ASSERT_EQ(governor->pressure_level(), 2);
  settle();  // the average must first fall below 14 ms
  for (int healthy = 2; healthy <= 15; ++healthy) tick(0);
  EXPECT_EQ(governor->pressure_level(), 2) << "15 healthy ticks keep level 2";
  tick(0);
  EXPECT_EQ(governor->pressure_level(), 1);
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[1], level1_normal());

  for (int healthy = 1; healthy <= 19; ++healthy) tick(0);
  EXPECT_EQ(governor->pressure_level(), 1);
  tick(0);
  EXPECT_EQ(governor->pressure_level(), 0);
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[2], Json::parse(R"({"pressure_level": 0})"));
}

TEST_F(Governor, FourStressedTicksReachLevelOne) {
  make(false);
  for (int i = 0; i < 3; ++i) tick(60);
  EXPECT_EQ(governor->pressure_level(), 0);
  tick(60);
  EXPECT_EQ(governor->pressure_level(), 1);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0], level1_normal());
}

TEST_F(Governor, OneStressedTickRestartsRecovery) {
  make(false);
  tick(200);
  tick(200);
  settle();
  for (int i = 0; i < 10; ++i) tick(0);
  tick(60);
  EXPECT_EQ(governor->policy().recovery_streak, 0);
  settle();
  for (int healthy = 2; healthy <= 15; ++healthy) tick(0);
  EXPECT_EQ(governor->pressure_level(), 2);
  tick(0);
  EXPECT_EQ(governor->pressure_level(), 1);
}

TEST_F(Governor, WeakProcessorThresholdsAndBounds) {
  make(true);
  tick(130);
  tick(130);
  ASSERT_EQ(governor->pressure_level(), 2);
  EXPECT_EQ(emitted.back(), Json::parse(R"({"pressure_level": 2, "min_update_flush_ms": 900,
      "min_feed_flush_ms": 90, "max_crosshair_sync_fps": 14, "max_overlay_redraw_fps": 20,
      "min_viewstate_save_interval_s": 35.0})"));

  EventLoopPressurePolicy weak{true};
  for (int i = 0; i < 4; ++i) weak.observe(25);
  EXPECT_EQ(weak.level, 1);
  EXPECT_EQ(weak.constraints(), Json::parse(R"({"pressure_level": 1, "min_update_flush_ms": 650,
      "min_feed_flush_ms": 66, "max_crosshair_sync_fps": 18, "max_overlay_redraw_fps": 28,
      "min_viewstate_save_interval_s": 25.0})"));
  EventLoopPressurePolicy normal;
  for (int i = 0; i < 4; ++i) normal.observe(25);
  EXPECT_EQ(normal.level, 0) << "25 ms is no stress on a normal processor";
}

TEST_F(Governor, SamplesAreClamped) {
  EventLoopPressurePolicy p;
  p.observe(-50);
  EXPECT_EQ(p.lateness_ewma_ms, 0.0);
  p.observe(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(p.lateness_ewma_ms, 0.0);
  p.observe(9000);
  EXPECT_EQ(p.lateness_ewma_ms, 5000.0);
  p.level = 7;
  EXPECT_EQ(p.constraints()["pressure_level"], 2);
}

TEST_F(Governor, IntervalAndTimer) {
  struct Case {
    int in;
    int out;
  } cases[] = {{100, 250}, {5000, 2000}, {0, 500}, {-10, 250}, {750, 750}};
  for (const auto& c : cases) {
    AdaptivePerformanceGovernor g(false, c.in, nullptr, &clock);
    EXPECT_EQ(g.interval_ms(), c.out) << c.in;
  }

  make(false, 500);
  EXPECT_TRUE(governor->is_running());
  clock.advance_ms(5000);
  governor->start();  // already running: keeps its last tick
  governor->_on_tick();
  EXPECT_GT(governor->policy().lateness_ewma_ms, 0.0);

  governor->stop();
  EXPECT_FALSE(governor->is_running());
  const double before = governor->policy().lateness_ewma_ms;
  clock.advance_ms(60'000);
  governor->start();
  tick(0);
  EXPECT_LT(governor->policy().lateness_ewma_ms, before) << "the first tick measures from the new start";
  EXPECT_EQ(governor->pressure_level(), governor->policy().level);
}

TEST(PresentationConstraints, BoundsWinOnlyWhereStricter) {
  const Json tuning =
      Json::parse(R"({"update_flush_ms": 300, "crosshair_sync_fps": 30, "name": "balanced"})");
  const Json out = pg::apply_presentation_constraints(tuning, level1_normal());
  EXPECT_EQ(out["update_flush_ms"], 500);
  EXPECT_EQ(out["crosshair_sync_fps"], 24);
  EXPECT_EQ(out["feed_flush_ms"], 50);
  EXPECT_EQ(out["viewstate_save_interval_s"], 14.0);
  EXPECT_EQ(out["overlay_redraw_fps"], 40);
  EXPECT_EQ(out["performance_pressure_level"], 1);
  EXPECT_EQ(out["name"], "balanced");
  EXPECT_EQ(tuning.size(), 3u) << "the tuning itself is not changed";

  const Json relaxed = pg::apply_presentation_constraints(
      Json::parse(R"({"update_flush_ms": 800, "crosshair_sync_fps": 12, "viewstate_save_interval_s": 30.5})"),
      level1_normal());
  EXPECT_EQ(relaxed["update_flush_ms"], 800);
  EXPECT_EQ(relaxed["crosshair_sync_fps"], 12);
  EXPECT_EQ(relaxed["viewstate_save_interval_s"], 30.5);

  const Json none = pg::apply_presentation_constraints(tuning);
  Json expected = tuning;
  expected["performance_pressure_level"] = 0;
  EXPECT_EQ(none, expected);
  EXPECT_EQ(pg::apply_presentation_constraints(
                tuning, Json::parse(R"({"pressure_level": 7})"))["performance_pressure_level"],
            2);
  EXPECT_EQ(pg::apply_presentation_constraints(
                tuning, Json::parse(R"({"pressure_level": "high"})"))["performance_pressure_level"],
            0);

  const Json odd =
      pg::apply_presentation_constraints(Json::parse(R"({"update_flush_ms": "soon"})"), level1_normal());
  EXPECT_EQ(odd["update_flush_ms"], "soon") << "a value that cannot be converted is left as it was";
}

}  // namespace performance_governor_test
}  // namespace vantrel
