// The local availability check: its failure reasons by table, and the
// horizon, earliest common start and local times over a real store and
// offscreen chart views that hold part of the bars.
#include <gtest/gtest.h>

#include <algorithm>

#include "application/chart_replay/availability.h"
#include "replay_charts_fixture.h"

namespace vantrel::chart_replay {

namespace availability_test {

using test::hour;
using test::minute;

constexpr qint64 S = 1'699'000'000;

ReplayParticipant chart(qint64 seconds, std::vector<qint64> times) {
  ReplayParticipant p;
  p.symbol = p.full_symbol = "EURUSD";
  p.timeframe = seconds == 14'400 ? "H4" : "M1";
  p.timeframe_seconds = seconds;
  p.local_timestamps = std::move(times);
  return p;
}

std::vector<qint64> every(qint64 first, qint64 last, qint64 step) {
  std::vector<qint64> out;
  for (qint64 t = first; t <= last; t += step) out.push_back(t);
  return out;
}

TEST(ReplayAvailabilityReasons, FirstBrokenRuleNamesTheFailure) {
  struct Case {
    const char* name;
    qint64 seconds;
    std::vector<qint64> times;
    qint64 horizon;
    const char* reason;  // null: available
  };
  const Case cases[] = {
      {"no bar at all", 60, {}, S, REASON_NO_LOCAL_CANDLES},
      {"first bar one bar after the start", 60, {S + 60}, S, nullptr},
      {"first bar a second later", 60, {S + 61}, S, REASON_MISSING_START},
      {"horizon at the start needs the anchor only", 60, {S - 120}, S, nullptr},
      {"M1 covered", 60, every(S, S + 600, 60), S + 600, nullptr},
      {"M1: a bar 120 s after the start is near enough", 60, {S - 60, S + 120, S + 180}, S + 180, nullptr},
      {"M1: none within 120 s after the start",
       60,
       {S - 60, S + 180, S + 240},
       S + 240,
       REASON_MISSING_AFTER_START},
      {"M1: data ends 120 s before the horizon", 60, every(S, S + 600, 60), S + 720, nullptr},
      {"M1: data ends 121 s before the horizon", 60, every(S, S + 600, 60), S + 721,
       REASON_MISSING_AFTER_START},
      {"H4: a bar 28,800 s after the start is near enough",
       14'400,
       {S - 14'400, S + 28'800},
       S + 28'800,
       nullptr},
      {"H4: none within 28,800 s", 14'400, {S - 14'400, S + 28'801}, S + 28'801, REASON_MISSING_AFTER_START},
  };
  const ReplayAvailabilityChecker checker(nullptr);
  for (const Case& c : cases) {
    const ReplayAvailabilityResult result = checker.check({chart(c.seconds, c.times)}, S, c.horizon);
    EXPECT_EQ(result.ready, c.reason == nullptr) << c.name;
    EXPECT_EQ(result.horizon_time, c.horizon) << c.name;
    if (!c.reason) continue;
    ASSERT_EQ(result.failures.size(), 1u) << c.name;
    const ReplayFailure& f = result.failures[0];
    EXPECT_EQ(f.reason, c.reason) << c.name;
    EXPECT_EQ(f.start_time, S);
    EXPECT_EQ(f.horizon_time, c.horizon);
    EXPECT_EQ(f.local_first_time, c.times.empty() ? 0 : c.times.front()) << c.name;
    EXPECT_EQ(f.local_last_time, c.times.empty() ? 0 : c.times.back()) << c.name;
  }
}

TEST(ReplayAvailabilityReasons, ViewTimesCountFromThreeBarsBeforeTheStart) {
  const ReplayAvailabilityChecker checker(nullptr);
  const ReplayParticipant p = chart(60, {S - 240, S - 180, S + 60, S + 99'999});
  // No right bound on the view's own bars.
  EXPECT_EQ(checker.times_for(p, S, S + 60), (std::vector<qint64>{S - 180, S + 60, S + 99'999}));
  // A horizon of 0 is the newest bar of any chart, never before the start.
  ReplayParticipant bare = chart(60, {});
  bare.panel_idx = 1;
  const ReplayAvailabilityResult result = checker.check({p, bare}, S, 0);
  EXPECT_EQ(result.horizon_time, S + 99'999);
  EXPECT_EQ(checker.resolve_horizon({chart(60, {S - 60})}, S), S);
  EXPECT_EQ(result.earliest_common_start, S - 180);  // the chart without bars adds nothing
  EXPECT_EQ(result.participant_latest, (std::map<int, qint64>{{0, S + 99'999}, {1, 0}}));
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].participant.panel_idx, 1);
  EXPECT_EQ(result.failures[0].reason, REASON_NO_LOCAL_CANDLES);
}

class ReplayAvailabilityStore : public test::ReplayChartsTest {
 protected:
  void SetUp() override {
    ReplayChartsTest::SetUp();
    store_bars("EURUSD", "M1", test::stored_bars(minute(1'000), minute(4'001), 60));
    store_bars("EURUSD", "H1", test::stored_bars(hour(-48), hour(100), 3'600));
    // The views hold part of the stored bars, and the M1 view one bar the store lacks.
    std::vector<Bar> m1 = test::stored_bars(minute(1'950), minute(2'051), 60);
    m1.push_back(vantrel::test::make_bar(minute(7'000)));
    add_chart("EURUSD", "M1", m1);
    add_empty_slot();
    add_chart("EURUSD", "H1", test::stored_bars(hour(20), hour(40), 3'600));
  }
};

TEST_F(ReplayAvailabilityStore, ChartsWithLocalDataFromDifferentTimes) {
  const auto charts = participants();
  ASSERT_EQ(charts.size(), 2u);
  ASSERT_EQ(charts[1].panel_idx, 2);
  const ReplayAvailabilityChecker checker(store.get());

  // The newest local bar of any chart: the M1 view's own beyond the store.
  EXPECT_EQ(checker.resolve_horizon(charts, minute(2'000)), minute(7'000));

  // From long before either: both lack the start, and from the later first
  // time on both have bars.
  const qint64 early = hour(-24 * 30);
  const ReplayAvailabilityResult result = checker.check(charts, early, 0);
  EXPECT_FALSE(result.ready);
  EXPECT_EQ(result.horizon_time, minute(7'000));
  EXPECT_EQ(result.earliest_common_start, minute(1'000));
  ASSERT_EQ(result.failures.size(), 2u);
  EXPECT_EQ(result.failures[0].reason, REASON_MISSING_START);
  EXPECT_EQ(result.failures[0].local_first_time, minute(1'000));
  EXPECT_EQ(result.failures[0].local_last_time, minute(7'000));
  EXPECT_EQ(result.failures[1].local_first_time, hour(-48));
  EXPECT_EQ(result.failures[1].local_last_time, hour(99));
  EXPECT_EQ(result.participant_latest, (std::map<int, qint64>{{0, minute(7'000)}, {2, hour(99)}}));

  // From a stored start both are ready; the H1 chart's data stops before a
  // later horizon.
  EXPECT_TRUE(checker.check(charts, minute(2'000), minute(4'000)).ready);
  const ReplayAvailabilityResult late = checker.check({charts[1]}, minute(2'000), hour(200));
  ASSERT_EQ(late.failures.size(), 1u);
  EXPECT_EQ(late.failures[0].reason, REASON_MISSING_AFTER_START);
}

TEST_F(ReplayAvailabilityStore, StoreTimesAreBoundedAndViewTimesAreNot) {
  const auto charts = participants();
  ASSERT_FALSE(charts.empty());
  const ReplayAvailabilityChecker checker(store.get());
  const std::vector<qint64> times = checker.times_for(charts[0], minute(2'000), minute(2'100));
  // Store bars from three bars before the start to three bars past the horizon (half open).
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(times.front(), minute(1'997));
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(std::count(times.begin(), times.end(), minute(2'102)), 1);
  EXPECT_EQ(std::count(times.begin(), times.end(), minute(2'103)), 0);
  EXPECT_EQ(times.back(), minute(7'000));
  EXPECT_EQ(times.size(), std::size_t(2'103 - 1'997 + 1));

  // Without the store only the view's bars count.
  const ReplayAvailabilityChecker views_only(nullptr);
  EXPECT_EQ(views_only.times_for(charts[0], minute(2'000), minute(2'100)).front(), minute(1'997));
  EXPECT_EQ(views_only.times_for(charts[0], minute(2'000), minute(2'100)).size(),
            std::size_t(2'050 - 1'997 + 2));
}

}  // namespace availability_test

}  // namespace vantrel::chart_replay
