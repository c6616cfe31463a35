#pragma once
// Number texts for people: thousands grouped with commas.
#include <string>
#include <string_view>

namespace vantrel {

// A formatted number with commas between the thousands of its whole part
// ("1234567.5" gives "1,234,567.5"); text without leading digits is
// returned as it is.
std::string group_thousands(std::string_view number_text);
// A whole number with comma thousands separators.
std::string grouped_int(long long value);
// Appends what group_thousands(format_fixed(value, digits)) gives, without
// a text of its own: the profit badges write hundreds of amounts a flush.
void append_grouped_fixed(std::string& out, double value, int digits);

}  // namespace vantrel
