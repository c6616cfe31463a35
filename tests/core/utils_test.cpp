/*
 * Checks how one-minute bars are merged into longer ones, including odd periods, bad times and
 * unsorted input.
 */
#include <gtest/gtest.h>

#include "core/utils.h"

namespace vantrel::utils {
namespace utils_test {

constexpr qint64 kTen = 1704103200;  // 2024-01-01 10:00:00 UTC

// Times are in seconds, so minute 5 lies 300 after kTen. As kTen is a full hour, minutes 0 to 4
// share a five-minute bucket.
OhlcBar m1(int minute, double open, double high, double low, double close) {
  return OhlcBar{kTen + minute * 60, open, high, low, close};
}

TEST(Resample, OneMinuteBarsIntoFiveMinuteBars) {
  const std::vector<OhlcBar> bars = {m1(0, 1.0, 1.5, 0.9, 1.2), m1(1, 1.2, 1.8, 1.1, 1.3),
                                     m1(5, 1.3, 1.4, 1.0, 1.1)};
  const auto out = resample_from_m1(bars, 5);
  ASSERT_EQ(out.size(), 2u);
  // Open comes from the first bar and close from the last; the high is max(1.5, 1.8) and the low
  // min(0.9, 1.1).
  EXPECT_EQ(out[0], (OhlcBar{kTen, 1.0, 1.8, 0.9, 1.3}));
  EXPECT_EQ(out[1], (OhlcBar{kTen + 300, 1.3, 1.4, 1.0, 1.1}));
}

TEST(Resample, EdgeCases) {
  const std::vector<OhlcBar> bars = {m1(0, 1, 2, 0.5, 1.5), m1(1, 1.5, 3, 1, 2)};
  EXPECT_EQ(resample_from_m1(bars, 1), bars);
  EXPECT_EQ(resample_from_m1(bars, 0), bars);
  EXPECT_TRUE(resample_from_m1({}, 5).empty());

  // Bars at time 0 or before do not count.
  const std::vector<OhlcBar> with_zero = {OhlcBar{0, 9, 9, 9, 9}, OhlcBar{-60, 8, 8, 8, 8},
                                          m1(2, 1, 2, 0.5, 1.5)};
  const auto kept = resample_from_m1(with_zero, 5);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].open, 1.0);

  // Out of order: every change of bucket opens a new bar.
  const auto unsorted = resample_from_m1({m1(5, 1, 1, 1, 1), m1(1, 2, 2, 2, 2), m1(6, 3, 3, 3, 3)}, 5);
  // Minutes 5, 1 and 6 fall into buckets 5, 0 and 5. The last bar does not rejoin the first, so
  // two results share a time.
  ASSERT_EQ(unsorted.size(), 3u);
  EXPECT_EQ(unsorted[0].time, kTen + 300);
  EXPECT_EQ(unsorted[1].time, kTen);
  EXPECT_EQ(unsorted[2].time, kTen + 300);

  // Hour bars start on the hour.
  const auto hours = resample_from_m1({m1(59, 1, 1, 1, 1), m1(60, 2, 2, 2, 2)}, 60);
  ASSERT_EQ(hours.size(), 2u);
  EXPECT_EQ(hours[1].time, kTen + 3600);
}

}  // namespace utils_test
}  // namespace vantrel::utils
