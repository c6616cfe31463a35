#include <gtest/gtest.h>

#include <vector>

#include "charting/native/time_index_policy.h"

namespace vantrel::charting {
namespace time_index_test {

// M1 bars at 0..5 minutes, then a gap, then 6..9 an hour later.
std::vector<qint64> gapped() {
  std::vector<qint64> t;
  for (int i = 0; i < 6; ++i) t.push_back(1'000'000 + 60 * i);
  for (int i = 0; i < 4; ++i) t.push_back(1'000'000 + 3600 + 60 * i);
  return t;
}

TEST(TimeIndex, PlotXForTimeAcrossGaps) {
  const auto t = gapped();
  struct Case {
    double time;
    bool clamp;
    double x;
  };
  const Case cases[] = {
      {1'000'000, true, 0.0},
      {1'000'000 + 120, true, 2.0},
      {1'000'000 + 3600, true, 6.0},        // first bar after the gap
      {1'000'000 + 300 + 30, true, 5.5},    // half a bar into the gap
      {1'000'000 + 300 + 60, true, 6.0},    // one nominal bar after bar 5: the next bar
      {1'000'000 + 300 + 1800, true, 6.0},  // deep in the gap: held at the later bar
      {1'000'000 - 120, true, 0.0},
      {1'000'000 - 120, false, -2.0},
      {1'000'000 + 3600 + 180 + 600, true, 9.0},  // 10 minutes after the last bar
      {1'000'000 + 3600 + 180 + 600, false, 19.0},
      {1'000'000 + 120.4, true, 2.0},  // rounded to the stored time
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(plot_x_for_time(c.time, t, 1.0, 60, c.clamp), c.x) << c.time;
}

TEST(TimeIndex, TimeForPlotXSnapsToBars) {
  const auto t = gapped();
  EXPECT_EQ(time_for_plot_x(4.5, t, 1.0, 60), t[4]);
  EXPECT_EQ(time_for_plot_x(4.51, t, 1.0, 60), t[5]);
  EXPECT_EQ(time_for_plot_x(5.6, t, 1.0, 60), t[6]);  // across the gap
  EXPECT_EQ(time_for_plot_x(-3, t, 1.0, 60), t[0]);
  EXPECT_EQ(time_for_plot_x(-3, t, 1.0, 60, false), t[0] - 180);
  EXPECT_EQ(time_for_plot_x(12, t, 1.0, 60), t[9]);
  EXPECT_EQ(time_for_plot_x(12, t, 1.0, 60, false), t[9] + 180);
  EXPECT_DOUBLE_EQ(time_value_for_plot_x(5.5, t, 1.0, 60), double(t[5] + 30));
  EXPECT_DOUBLE_EQ(time_value_for_plot_x(12, t, 1.0, 60, false), double(t[9] + 180));
}

TEST(TimeIndex, NoStoredTimes) {
  const std::vector<qint64> none;
  EXPECT_DOUBLE_EQ(plot_x_for_time(1234, none, 1.0, 60), 1234.0);
  EXPECT_EQ(time_for_plot_x(12.6, none, 1.0, 60), 13);
  EXPECT_DOUBLE_EQ(time_value_for_plot_x(12.6, none, 1.0, 60), 12.6);
  EXPECT_EQ(visible_time_span_seconds(none, std::pair{0.0, 100.0}, 1.0, 30), 60);
  EXPECT_EQ(visible_time_span_seconds(none, std::pair{0.0, 100.0}, 1.0, 3600), 3600);
}

TEST(TimeIndex, VisibleSpanAndReadiness) {
  const auto t = gapped();
  EXPECT_EQ(visible_time_span_seconds(t, std::pair{0.0, 9.0}, 1.0, 60), 3600 + 180);
  EXPECT_EQ(visible_time_span_seconds(t, std::nullopt, 1.0, 60), 60);
  EXPECT_FALSE(time_index_ready(t, "EURUSD", "M1", std::nullopt));
  EXPECT_TRUE(time_index_ready(t, " eurusd", "", time_index_context_key("EURUSD", "m1")));
  EXPECT_FALSE(time_index_ready({}, "EURUSD", "M1", time_index_context_key("EURUSD", "M1")));
}

}  // namespace time_index_test
}  // namespace vantrel::charting
