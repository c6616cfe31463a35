/*
 * Pins down the shared conversion rules for loosely typed input: JSON values, environment
 * variables and text that a person typed. Most tests are tables of input and expected result, so a
 * changed rule shows up as one failing row. Three outcomes are kept apart throughout: a value that
 * converts, a value that is pulled into a range, and a value that reads as absent or falls back to
 * a default. The tests share no fixture, but the environment test changes process-wide variables
 * and sets or clears each one before reading it.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/value_rules.h"

namespace vantrel {
namespace value_rules_test {

// A tie goes to the even neighbour, so 0.5 gives 0 and 1.5 gives 2. Only values that binary can
// hold exactly are true ties at two digits: 0.125 goes down to 0.12 and 0.375 up to 0.38. 2.675 is
// stored slightly below its decimal form and therefore gives 2.67. Negative digits round to the
// left of the point, so 1234.5 with -1 gives 1230.
TEST(ValueRules, RoundHalfEven) {
  struct Case {
    double in;
    int digits;
    double out;
  } cases[] = {{0.5, 0, 0.0},        {1.5, 0, 2.0},           {2.5, 0, 2.0},    {-2.5, 0, -2.0},
               {2.675, 2, 2.67},     {1.005, 2, 1.0},         {0.125, 2, 0.12}, {0.375, 2, 0.38},
               {1234.5, -1, 1230.0}, {1.23456789, 5, 1.23457}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(round_half_even(c.in, c.digits), c.out) << c.in;
}

TEST(ValueRules, NumbersFromValues) {
  EXPECT_EQ(to_number(Json(" 2e3 ")), 2000.0);
  EXPECT_EQ(to_number(Json("1.5")), 1.5);
  EXPECT_EQ(to_number(Json(true)), 1.0);
  // Empty text is absent, not zero; hex and text with a numeric start such as "12abc" are refused
  // whole.
  EXPECT_FALSE(to_number(Json("")).has_value());
  EXPECT_FALSE(to_number(Json("0x10")).has_value());
  EXPECT_FALSE(to_number(Json("12abc")).has_value());
  EXPECT_FALSE(to_number(Json(nullptr)).has_value());
  EXPECT_FALSE(to_number(Json::array()).has_value());
  // to_number lets an infinity through, so a caller that needs an ordinary number has to use
  // to_finite.
  EXPECT_TRUE(std::isinf(*to_number(Json("inf"))));
  EXPECT_FALSE(to_finite(Json("nan")).has_value());
}

TEST(ValueRules, IntegersTruncate) {
  EXPECT_EQ(to_int(Json(3.9)), 3);
  EXPECT_EQ(to_int(Json(-3.9)), -3);
  EXPECT_EQ(to_int(Json("7.99")), 7);
  EXPECT_EQ(to_int(Json(" 42 ")), 42);
  // This is 2^53 + 1, which a double cannot hold. Reading the text through a double would give
  // 9007199254740992, so integer text has to keep its full precision.
  EXPECT_EQ(to_int(Json("9007199254740993")), 9007199254740993LL);
  EXPECT_FALSE(to_int(Json("inf")).has_value());
  EXPECT_FALSE(to_int(Json("abc")).has_value());
  EXPECT_EQ(to_int_or(Json(nullptr), -1), -1);
}

// Only what fits the 64-bit range converts; the rest reads as absent.
TEST(ValueRules, TruncatedIntegersStayInRange) {
  const double inf = std::numeric_limits<double>::infinity();
  // The bounds are not symmetric: -2^63 is a valid long long while 2^63 is one too many. As a
  // double, the largest long long rounds up to 2^63, so a check of the form "not above max" would
  // let that value through.
  const struct {
    double value;
    std::optional<long long> whole;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {1e19, std::nullopt},
      {-1e19, std::nullopt},
      {9223372036854775808.0, std::nullopt},  // 2^63
      {-9223372036854775808.0, std::numeric_limits<long long>::min()},
      {9223372036854774784.0, 9223372036854774784LL},  // the largest double below 2^63
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The plain double and the same double inside a Json have to agree, so the range check cannot
    // sit in only one of the two.
    EXPECT_EQ(truncated_int(c.value), c.whole);
    EXPECT_EQ(to_int(Json(c.value)), c.whole);
  }
  // An unsigned JSON integer above the signed maximum must not wrap round to a negative number;
  // here 2^64 - 1 would become -1.
  EXPECT_FALSE(to_int(Json(18446744073709551615ULL)).has_value());
  EXPECT_FALSE(to_int(Json("1e19")).has_value());
  EXPECT_FALSE(to_whole_int(Json(9223372036854775808ULL)).has_value());
}

TEST(ValueRules, Truthiness) {
  EXPECT_FALSE(truthy(Json(nullptr)));
  EXPECT_FALSE(truthy(Json(0)));
  EXPECT_FALSE(truthy(Json(0.0)));
  EXPECT_FALSE(truthy(Json("")));
  EXPECT_FALSE(truthy(Json::array()));
  EXPECT_FALSE(truthy(Json::object()));
  // Text is judged by being empty or not, never by its number, so "0" is true although the number
  // 0 is false. An array holding a single 0 is true for the same reason.
  EXPECT_TRUE(truthy(Json("0")));
  EXPECT_TRUE(truthy(Json(-1)));
  EXPECT_TRUE(truthy(Json::array({0})));
}

TEST(ValueRules, FormatG) {
  // Six significant digits, with the exponent form taking over below 1e-4: 0.0001 stays plain and
  // 1e-5 becomes 1e-05. Trailing zeros are dropped.
  EXPECT_EQ(format_g(0.0001), "0.0001");
  EXPECT_EQ(format_g(1e-5), "1e-05");
  EXPECT_EQ(format_g(100000.0), "100000");
  EXPECT_EQ(format_g(1234567.0), "1.23457e+06");
  EXPECT_EQ(format_g(2.50), "2.5");
}

TEST(ValueRules, TextAndCase) {
  EXPECT_EQ(trim("  a b \t"), "a b");
  // ASCII text and other text take off the same whitespace as Qt does.
  EXPECT_EQ(trim("\r\n\v\f x\x1f"), "x\x1f");
  EXPECT_EQ(trim(" \t "), "");
  // The no-break space and the em space count as whitespace, while the two-byte letter between
  // them survives intact.
  EXPECT_EQ(trim("\u00a0é\u2003"), "é");
  EXPECT_EQ(to_upper("xauusd"), "XAUUSD");
  // Case mapping covers letters outside ASCII too.
  EXPECT_EQ(to_lower("ÉA"), "éa");
  EXPECT_TRUE(starts_with_ci("HTTPS://x", "https://"));
  EXPECT_EQ(to_text(Json("a")), "a");
  EXPECT_EQ(to_text(Json(2)), "2");
  EXPECT_EQ(to_text(Json(nullptr)), "");
}

TEST(ValueRules, EnvironmentSwitches) {
  // A null value stands for an unset variable. Unset, empty and unknown words such as "maybe" give
  // the fallback; known words are matched after trimming and without regard to case.
  struct Case {
    const char* value;
    bool fallback;
    bool expected;
  } cases[] = {{nullptr, true, true}, {"", true, true},   {" YES ", false, true}, {"on", false, true},
               {"1", false, true},    {"0", true, false}, {"maybe", true, false}, {"True", false, true}};
  for (const auto& c : cases) {
    if (c.value)
      qputenv("VANTREL_TEST_FLAG", c.value);
    else
      qunsetenv("VANTREL_TEST_FLAG");
    EXPECT_EQ(env_flag("VANTREL_TEST_FLAG", c.fallback), c.expected) << (c.value ? c.value : "unset");
  }
  qputenv("VANTREL_TEST_INT", "100");
  // A number outside the limits is moved to the nearest one, so 100 becomes 300, while text that
  // is no number gives the default of 600.
  EXPECT_EQ(env_int("VANTREL_TEST_INT", 600, 300, 5000), 300);
  qputenv("VANTREL_TEST_INT", "junk");
  EXPECT_EQ(env_int("VANTREL_TEST_INT", 600, 300, 5000), 600);
  qunsetenv("VANTREL_TEST_INT");
}

TEST(ValueRules, WholeNumbersAndStoredNumberText) {
  // JSON numbers lose their fraction, but text has to be a whole number already: 12.9 gives 12 and
  // "3.5" gives nothing.
  EXPECT_EQ(to_whole_int(Json(12.9)), 12);
  EXPECT_EQ(to_whole_int(Json(-12.9)), -12);
  EXPECT_EQ(to_whole_int(Json(true)), 1);
  EXPECT_EQ(to_whole_int(Json(" -3 ")), -3);
  EXPECT_FALSE(to_whole_int(Json("3.5")).has_value());
  EXPECT_FALSE(to_whole_int(Json("1e3")).has_value());
  EXPECT_FALSE(to_whole_int(Json("")).has_value());
  EXPECT_FALSE(to_whole_int(Json(nullptr)).has_value());
  EXPECT_FALSE(to_whole_int(Json::array()).has_value());

  // The call uses fallback 7 and range 20 to 1000. "12.9" is cut to 12 and then raised to 20, and
  // "1e30" is lowered to 1000. Text without a finite number gives 7, which shows that the fallback
  // itself is not forced into the range.
  struct IntCase {
    const char* text;
    long long expected;
  } ints[] = {{"12.9", 20}, {"250.9", 250}, {"1e3", 1000},  {"abc", 7},    {"", 7},
              {"inf", 7},   {"nan", 7},     {"1e30", 1000}, {"-1e30", 20}, {" 42 ", 42}};
  for (const auto& c : ints) EXPECT_EQ(int_in_range(c.text, 7, 20, 1000), c.expected) << c.text;
  EXPECT_EQ(int_in_range("9223372036854775807", 0, 0, std::numeric_limits<long long>::max()),
            std::numeric_limits<long long>::max());
  // The limit has to be applied before the conversion to an integer, because 1e300 does not fit a
  // long long.
  EXPECT_EQ(int_in_range("1e300", 0, 0, std::numeric_limits<long long>::max()),
            std::numeric_limits<long long>::max());

  // Unlike the integer version, an infinity here is pulled to the nearest limit, so "inf" gives
  // 5.0. Only nan and text that is no number take the fallback of 1.0.
  struct NumberCase {
    const char* text;
    double expected;
  } numbers[] = {{"2.5", 2.5}, {"inf", 5.0}, {"-inf", 0.2}, {"nan", 1.0}, {"x", 1.0}, {" 0.1 ", 0.2}};
  for (const auto& c : numbers)
    EXPECT_DOUBLE_EQ(number_in_range(c.text, 1.0, 0.2, 5.0), c.expected) << c.text;
}

// What a person types into a number field: a comma is the decimal point,
// never a thousands separator, and anything else than a plain number is no
// number at all rather than a part of one.
TEST(ValueRules, TypedNumbersArePlainDecimalsWithOneSeparator) {
  struct Case {
    const char* text;
    bool negative_allowed;
    std::optional<double> value;  // nothing: refused
    // Digits typed after the separator, not digits needed: "1,000" is 1.0 with 3 decimals, and
    // "5." has a separator but 0 decimals. Refused rows leave this and the next member out, since
    // they are never compared.
    int decimals;
    bool separator;
  };
  const Case cases[] = {
      {"0,5", false, 0.5, 1, true},      {"1,5", false, 1.5, 1, true},      {"0.07", false, 0.07, 2, true},
      {" 12 ", false, 12.0, 0, false},   {"5.", false, 5.0, 0, true},       {",25", false, 0.25, 2, true},
      {"007", false, 7.0, 0, false},     {"1,000", false, 1.0, 3, true},    {"0", false, 0.0, 0, false},
      {"-1", false, std::nullopt},       {"-0.5", false, std::nullopt},     {"-1", true, -1.0, 0, false},
      {"-0,618", true, -0.618, 3, true}, {"-0", true, 0.0, 0, false},       {"1e2", false, std::nullopt},
      {"2.5e-3", false, std::nullopt},   {"abc", false, std::nullopt},      {"", false, std::nullopt},
      {" ", false, std::nullopt},        {".", false, std::nullopt},        {"-", true, std::nullopt},
      {"1.2.3", false, std::nullopt},    {"1,2,3", false, std::nullopt},    {"1,2.5", false, std::nullopt},
      {"1 000", false, std::nullopt},    {"+1", false, std::nullopt},       {"1-", true, std::nullopt},
      {"--1", true, std::nullopt},       {"inf", false, std::nullopt},      {"nan", false, std::nullopt},
      {"0x10", false, std::nullopt},     {"1.5 lots", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" negative " + (c.negative_allowed ? "allowed" : "refused"));
    const std::optional<TypedNumber> n = typed_number(c.text, c.negative_allowed);
    // Must stop the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(n.has_value(), c.value.has_value());
    if (!n) continue;
    EXPECT_DOUBLE_EQ(n->value, *c.value);
    // A negative zero compares equal to zero, so only the sign bit can tell that "-0" lost its
    // sign.
    if (n->value == 0.0) EXPECT_FALSE(std::signbit(n->value)) << "no negative zero";
    EXPECT_EQ(n->decimals, c.decimals);
    EXPECT_EQ(n->separator, c.separator);
  }
  // 400 nines are well formed but lie beyond the largest double, about 1.8e308.
  EXPECT_FALSE(typed_number(std::string(400, '9')).has_value()) << "too large to be finite";
}

// The count is in code points, not bytes: the two Persian letters take four bytes and the emoji
// alone takes four. Cutting by bytes could split a character and leave invalid UTF-8.
TEST(ValueRules, LeftCharsCountsCodePoints) {
  EXPECT_EQ(left_chars("abcdef", 3), "abc");
  EXPECT_EQ(left_chars("ab", 5), "ab");
  EXPECT_EQ(left_chars("ایران", 2), "ای");
  EXPECT_EQ(left_chars("x😀y", 2), "x😀");
  EXPECT_EQ(left_chars("abc", 0), "");
}

}  // namespace value_rules_test
}  // namespace vantrel
