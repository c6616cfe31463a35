#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/number_text.h"
#include "core/value_rules.h"

namespace vantrel {
namespace number_text_test {

std::string appended(double value, int digits) {
  std::string out = "P/L +";
  append_grouped_fixed(out, value, digits);
  return out.substr(5);
}

// The short path must write what the text route writes, above all next to
// the ties where scaling and rounding differ from the exact decimal.
TEST(AppendGroupedFixed, WritesWhatTheTextRouteWrites) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> mantissa(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-6, 17);
  std::uniform_int_distribution<int> places(0, 17);
  for (int i = 0; i < 200000; ++i) {
    const int digits = places(rng);
    double value = mantissa(rng) * std::pow(10.0, exponent(rng));
    if (i % 3 == 0) value = std::nearbyint(value * std::pow(10.0, digits + 1)) / std::pow(10.0, digits + 1);
    if (i % 5 == 0) value = -value;
    ASSERT_EQ(appended(value, digits), group_thousands(format_fixed(value, digits)))
        << value << " to " << digits;
  }
}

TEST(AppendGroupedFixed, EdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {0.0,
                          -0.0,
                          0.125,
                          2.675,
                          1.005,
                          0.5,
                          2.5,
                          999.995,
                          1000.0,
                          1e15,
                          4.5e15,
                          1e300,
                          1e308,
                          -1e308,
                          0x1p52,
                          0x1p53 + 2,
                          inf,
                          -inf,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::denorm_min()};
  for (const double value : cases)
    for (const int digits : {-3, 0, 1, 2, 5, 15, 16, 300, 400})
      EXPECT_EQ(appended(value, digits), group_thousands(format_fixed(value, digits)))
          << value << " to " << digits;
  EXPECT_EQ(appended(1234567.891, 2), "1,234,567.89");
  EXPECT_EQ(appended(0.125, 2), "0.12");  // an exact tie goes to even
}

}  // namespace number_text_test
}  // namespace vantrel
