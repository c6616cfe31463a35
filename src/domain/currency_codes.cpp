#include "domain/currency_codes.h"

#include <algorithm>
#include <array>

namespace vantrel {

namespace currency_codes_cpp {
// Sorted, for the binary search.
constexpr std::array<std::string_view, 45> CURRENCY_CODES = {
    "AED", "ARS", "AUD", "BGN", "BHD", "BRL", "CAD", "CHF", "CLP", "CNY", "COP", "CZK", "DKK", "EGP", "EUR",
    "GBP", "HKD", "HUF", "IDR", "ILS", "INR", "ISK", "JPY", "KRW", "KWD", "MXN", "MYR", "NOK", "NZD", "OMR",
    "PEN", "PHP", "PLN", "QAR", "RON", "RUB", "SAR", "SEK", "SGD", "THB", "TRY", "TWD", "USD", "VND", "ZAR"};
}  // namespace currency_codes_cpp

bool is_currency_code(std::string_view code) {
  using currency_codes_cpp::CURRENCY_CODES;
  return std::binary_search(CURRENCY_CODES.begin(), CURRENCY_CODES.end(), code);
}

}  // namespace vantrel
