/*
 * Checks that one advance moves both readings of the manual clock, and that a Result carries
 * either data or an error.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/result.h"

namespace vantrel {
namespace clock_test {

TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock c(1000, 50);
  EXPECT_EQ(c.wall_ms(), 1000);
  c.advance_ms(250);
  EXPECT_EQ(c.wall_ms(), 1250);
  EXPECT_EQ(c.monotonic_ms(), 300);
  EXPECT_DOUBLE_EQ(c.wall_s(), 1.25);
  // Real time gives no fixed numbers, so only the order is checked; equal readings are allowed.
  const qint64 a = system_clock().monotonic_ms();
  EXPECT_GE(system_clock().monotonic_ms(), a);
}

TEST(Result, TripleCarriesDataAndError) {
  auto ok = Result<int>::success(5);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ok.data, 5);
  auto bad = Result<>::failure("No connection.");
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.error, "No connection.");
  EXPECT_EQ(bad.data, Json::object());  // members read without a check
}

}  // namespace clock_test
}  // namespace vantrel
