#pragma once
// Number and text rules the system applies everywhere: round half to even,
// numeric text read as a number, the number a person types into a field,
// truthiness of JSON values, truncating integer reads, %g formatting,
// environment switches, trimming and case.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// Nearest whole number, exact halves to the even one.
double round_half_even(double value);
// Nearest multiple of 10^-digits of the exact binary value, exact halves to even.
double round_half_even(double value, int digits);

// A number from a number, a bool (1 or 0) or numeric text ("1.5", " 2e3 ",
// "inf"); nothing for anything else. The decimal point is always ".".
std::optional<double> to_number(const Json& value);
std::optional<double> to_number(std::string_view text);
double to_number_or(const Json& value, double fallback);

// A finite number only (no nan or infinity).
std::optional<double> to_finite(const Json& value);

// A double as a whole number, truncated toward zero; nothing for nan,
// infinity and values past the 64-bit range, where a plain cast is undefined.
// Every reader turning a peer's or a file's number into an integer uses it.
std::optional<long long> truncated_int(double value);

// Whole number by truncation toward zero of to_number; nothing when the
// value is not a number or does not fit.
std::optional<long long> to_int(const Json& value);
long long to_int_or(const Json& value, long long fallback);

// Whole number the way a plain integer conversion takes a value: integers,
// bools (1 or 0), finite decimals truncated toward zero, and text that holds
// a whole number (" 42 ", "-3"); nothing for anything else ("3.5", "1e3").
std::optional<long long> to_whole_int(const Json& value);

// A stored number text read back into a range: trimmed, read as a number
// (the integer form truncated toward zero), then clamped. Blank or
// unreadable text gives the fallback; so does an infinite integer or a nan,
// while an infinite decimal clamps to the nearer bound.
long long int_in_range(std::string_view text, long long fallback, long long lo, long long hi);
double number_in_range(std::string_view text, double fallback, double lo, double hi);

// A number as a person types it into a field: digits with at most one
// decimal separator, "." or a lone "," (a comma never groups thousands, so
// "0,5" is a half), blanks around it, and a leading "-" only where the field
// takes negative numbers. No "+", no exponent, no words, nothing empty:
// those are refused, never read as some other number. `decimals` counts the
// digits after the separator, so a field can refuse more than it keeps.
struct TypedNumber {
  double value = 0.0;
  int decimals = 0;
  bool separator = false;  // "5." and "5" are the same number; a whole-number field takes only the second
};
std::optional<TypedNumber> typed_number(std::string_view text, bool negative_allowed = false);

// Truthiness: null, false, 0, "", [] and {} are false.
bool truthy(const Json& value);

// printf's %g with the given precision.
std::string format_g(double value, int precision = 6);
// printf's %.<digits>f (digits 0 to 300).
// Both always write "." whatever locale the process runs under.
std::string format_fixed(double value, int digits);

// Text of a JSON value the way a plain conversion to text writes it:
// strings as themselves, null as "", numbers and bools in JSON form.
std::string to_text(const Json& value);

// Unicode-aware trimming and case.
std::string trim(std::string_view text);
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
bool starts_with_ci(std::string_view text, std::string_view prefix);
// The first `count` characters (code points) of UTF-8 text.
std::string left_chars(std::string_view text, std::size_t count);

// An environment switch is on for "1", "on", "yes" or "true" (trimmed, any
// case); unset or empty gives the default; anything else is off.
bool env_flag(const char* name, bool fallback);
// An integer switch: default when unset or unreadable, then clamped.
long long env_int(const char* name, long long fallback, long long lo, long long hi);

}  // namespace vantrel
