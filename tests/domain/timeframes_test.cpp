/*
 * Checks the two ways a timeframe id becomes a duration: lookup in the fixed table, and parsing of
 * a letter with a count. It also covers cleaning up ids and sorting them by length.
 */
#include <gtest/gtest.h>

#include "domain/timeframes.h"

namespace vantrel {
namespace timeframes_test {

// An unknown id such as H3 gives one minute, even when the fallback is 0.
TEST(Timeframes, TableLookups) {
  EXPECT_EQ(timeframe_seconds("h4"), 14400);
  EXPECT_EQ(timeframe_seconds(" W1 "), 604800);
  EXPECT_EQ(timeframe_seconds("H3"), 60);
  EXPECT_EQ(timeframe_seconds("H3", 0), 60);
  EXPECT_EQ(timeframe_seconds("", 120), 120);
  EXPECT_EQ(timeframe_minutes("d1"), 1440);
  EXPECT_EQ(timeframe_minutes("x"), 1);
  EXPECT_EQ(timeframe_minutes("x", 0), 1);
  EXPECT_EQ(timeframe_minutes("x", 15), 15);
  for (const auto& spec : TIMEFRAME_TABLE) {
    EXPECT_EQ(spec.minutes, std::max(1LL, spec.seconds / 60)) << spec.name;
  }
  // The sizes must agree before the loop indexes three lists with one counter.
  ASSERT_EQ(SUPPORTED_TIMEFRAMES.size(), TIMEFRAME_TABLE.size());
  for (std::size_t i = 0; i < TIMEFRAME_TABLE.size(); ++i) {
    EXPECT_EQ(SUPPORTED_TIMEFRAMES[i], TIMEFRAME_TABLE[i].name);
    EXPECT_EQ(VALID_TIMEFRAME_MINUTES[i], TIMEFRAME_TABLE[i].minutes);
  }
}

// Ids outside the table work here: H3 is 3 * 3600 = 10800, and a month counts as 30 days. A count
// too large for an integer gives the fallback, and a fallback of 0 becomes 60.
TEST(Timeframes, GenericIds) {
  struct Case {
    const char* in;
    long long fallback;
    long long seconds;
  } cases[] = {
      {"H3", 60, 10800},
      {"h4", 60, 14400},
      {"MN", 60, 2592000},
      {"mn2", 60, 5184000},
      {"MN0", 60, 2592000},
      {"MNX", 77, 77},
      {"M0", 60, 60},
      {"M", 60, 60},
      {"M-5", 60, 60},
      {"D2", 60, 172800},
      {"W3", 60, 1814400},
      {"X5", 77, 77},
      {"M5X", 77, 77},
      {"5M", 77, 77},
      {"", 60, 60},
      {"  ", 0, 60},
      {"", 1000000000, 1000000000},
      {"Q", 0, 60},
      {"M99999999999999999999", 77, 77},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_timeframe_seconds(c.in, c.fallback), c.seconds) << c.in;
}

// An unknown default ends at M1 as well. Sorting drops unknown ids and merges "H1" with "h1".
TEST(Timeframes, NormaliseAndSort) {
  EXPECT_EQ(normalize_timeframe(" h1 "), "H1");
  EXPECT_EQ(normalize_timeframe("H3"), "M1");
  EXPECT_EQ(normalize_timeframe("H3", "d1"), "D1");
  EXPECT_EQ(normalize_timeframe("H3", "bogus"), "M1");
  EXPECT_EQ(timeframes_by_duration({"w1", "H1", "m5", "h1", "bogus", "M1"}),
            (std::vector<std::string>{"M1", "M5", "H1", "W1"}));
  const auto all = timeframes_by_duration();
  EXPECT_EQ(all, std::vector<std::string>(SUPPORTED_TIMEFRAMES.begin(), SUPPORTED_TIMEFRAMES.end()));
}

}  // namespace timeframes_test
}  // namespace vantrel
