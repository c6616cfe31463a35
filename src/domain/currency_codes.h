#pragma once
// The currency codes that make a symbol's base and profit currencies a
// foreign-exchange pair.
#include <string_view>

namespace vantrel {

// Exact upper-case three-letter code.
bool is_currency_code(std::string_view code);

}  // namespace vantrel
