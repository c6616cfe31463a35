#include "domain/symbols.h"

#include <array>

#include "core/value_rules.h"

namespace vantrel {

std::string symbol_alias(std::string_view symbol) {
  return symbol == "GPBUSD" ? std::string("GBPUSD") : std::string(symbol);
}

std::string display_symbol_from_full(std::string_view value) {
  const std::string text = to_upper(trim(value));
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return text;
  return to_upper(trim(std::string_view(text).substr(colon + 1)));
}

std::string display_symbol_from_full(const Json& value) {
  return display_symbol_from_full(to_text(value));
}

std::string normalize_symbol(std::string_view text, std::string_view exchange, bool keep_empty_exchange) {
  const std::string display = display_symbol_from_full(text);
  if (display.empty()) return {};
  const std::string symbol = to_upper(trim(symbol_alias(display)));
  const std::string ex = to_upper(trim(exchange));
  if (!ex.empty() || keep_empty_exchange) return ex + ":" + symbol;
  return symbol;
}

bool is_probable_spot_fx_symbol(std::string_view symbol) {
  static const std::array<std::string_view, 17> codes = {"AUD", "CAD", "CHF", "CNH", "CNY", "EUR",
                                                         "GBP", "HKD", "JPY", "MXN", "NOK", "NZD",
                                                         "SEK", "SGD", "TRY", "USD", "ZAR"};
  const std::string s = to_upper(trim(symbol));
  if (s.size() != 6) return false;
  for (const char c : s)
    if (c < 'A' || c > 'Z') return false;
  const auto known = [](std::string_view code) {
    for (const std::string_view c : codes)
      if (c == code) return true;
    return false;
  };
  return known(std::string_view(s).substr(0, 3)) && known(std::string_view(s).substr(3, 3));
}

}  // namespace vantrel
