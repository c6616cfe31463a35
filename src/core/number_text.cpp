#include "core/number_text.h"

namespace vantrel {

std::string group_thousands(std::string_view number_text) {
  const std::size_t sign = !number_text.empty() && (number_text[0] == '-' || number_text[0] == '+') ? 1 : 0;
  std::size_t end = sign;
  while (end < number_text.size() && number_text[end] >= '0' && number_text[end] <= '9') ++end;
  const std::size_t digits = end - sign;
  if (digits == 0) return std::string(number_text);
  std::string out(number_text.substr(0, sign));
  for (std::size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += ',';
    out += number_text[sign + i];
  }
  out += number_text.substr(end);
  return out;
}

std::string grouped_int(long long value) {
  return group_thousands(std::to_string(value));
}

}  // namespace vantrel
