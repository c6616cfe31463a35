#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/value_rules.h"

namespace vantrel {
namespace round_half_even_test {

// The decimal rounding of the exact binary value, through printf's text.
double by_text(double value, int digits) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", digits, value);
  return std::strtod(buf, nullptr);
}

TEST(RoundHalfEvenDigits, AgreesWithTheDecimalTextEverywhere) {
  std::mt19937_64 rng(20240115);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-8, 12);
  std::uniform_int_distribution<int> places(1, 12);
  for (int i = 0; i < 200000; ++i) {
    const int digits = places(rng);
    double value = mantissa(rng) * std::pow(10.0, exponent(rng));
    // Many prices sit on or next to a tie of the next decimal.
    if (i % 3 == 0) value = std::nearbyint(value * std::pow(10.0, digits + 1)) / std::pow(10.0, digits + 1);
    const double got = round_half_even(value, digits);
    const double want = by_text(value, digits);
    ASSERT_EQ(got, want) << value << " to " << digits;
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << value << " to " << digits;
  }
  EXPECT_EQ(round_half_even(2.675, 2), 2.67);  // the binary value lies below the tie
  EXPECT_EQ(round_half_even(0.125, 2), 0.12);  // an exact tie goes to even
  EXPECT_TRUE(std::signbit(round_half_even(-1e-9, 6)));
}

}  // namespace round_half_even_test
}  // namespace vantrel
