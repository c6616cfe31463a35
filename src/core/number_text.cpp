/*
 * Puts commas between the thousands of a number's whole part, for text, integers and doubles with
 * a fixed number of decimals. Text and integers share one forward pass that counts the digits
 * first. A double takes one of two routes: scaled to a whole number and written backwards into a
 * stack buffer, or, when it is negative, large, not finite or close to a rounding tie, printed by
 * to_chars and grouped afterwards.
 */
#include "core/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace vantrel {

namespace number_text_cpp {

// The grouped digits of a whole number, written backwards from end.
char* grouped_digits_before(char* end, std::uint64_t n) {
  int k = 0;
  do {
    if (k > 0 && k % 3 == 0) *--end = ',';
    *--end = char('0' + n % 10);
    n /= 10;
    ++k;
  } while (n);
  return end;
}

}  // namespace number_text_cpp

std::string group_thousands(std::string_view number_text) {
  const std::size_t sign = !number_text.empty() && (number_text[0] == '-' || number_text[0] == '+') ? 1 : 0;
  std::size_t end = sign;
  while (end < number_text.size() && number_text[end] >= '0' && number_text[end] <= '9') ++end;
  const std::size_t digits = end - sign;
  if (digits == 0) return std::string(number_text);
  std::string out(number_text.substr(0, sign));
  for (std::size_t i = 0; i < digits; ++i) {
    // A comma goes where a multiple of three digits is left: in 1234567 that is before the 2 (six
    // left) and the 5 (three left).
    if (i > 0 && (digits - i) % 3 == 0) out += ',';
    out += number_text[sign + i];
  }
  out += number_text.substr(end);
  return out;
}

void append_grouped_fixed(std::string& out, double value, int digits) {
  digits = std::clamp(digits, 0, 300);
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (digits <= 15 && !std::signbit(value) && value < 1e300) {
    const double scaled = value * kPowers[digits];
    const double whole = std::nearbyint(scaled);
    // The product is off the exact one by at most half an ulp: away from a
    // tie both round to the same whole, which is what to_chars writes.
    if (scaled < 0x1p52 && std::fabs(std::fabs(scaled - whole) - 0.5) > scaled * 0x1p-52) {
      auto n = static_cast<std::uint64_t>(whole);
      char buf[48];
      char* p = buf + sizeof buf;
      // For 1234.5 with 2 digits n is 123450: this loop writes 0 and 5, which leaves 1234 to
      // group, giving "1,234.50".
      for (int i = 0; i < digits; ++i, n /= 10) *--p = char('0' + n % 10);
      if (digits > 0) *--p = '.';
      p = number_text_cpp::grouped_digits_before(p, n);
      out.append(p, buf + sizeof buf);
      return;
    }
  }
  char buf[700];  // %.300f of the largest double
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return;
  const char* begin = buf;
  // The sign goes out first so that the count covers digits alone; "inf" and "nan" have none and
  // are appended whole below.
  if (begin != r.ptr && *begin == '-') out += *begin++;
  const char* end = begin;
  while (end != r.ptr && *end >= '0' && *end <= '9') ++end;
  const auto count = std::size_t(end - begin);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) out += ',';
    out += begin[i];
  }
  out.append(end, std::size_t(r.ptr - end));
}

std::string grouped_int(long long value) {
  return group_thousands(std::to_string(value));
}

}  // namespace vantrel
