#pragma once
// A symbol's trade math as money management keeps it (`digits`, `point`,
// `trade_tick_size`, `tick_size`), which the quote lines fall back on when a
// quote carries no precision; money management answers it.
#include <string>

#include "core/json.h"

namespace vantrel {

class SymbolTradeMathSource {
 public:
  virtual ~SymbolTradeMathSource() = default;
  // Empty when unknown.
  virtual Json _mm_symbol_metadata_trade_math(const std::string& symbol) const = 0;
};

}  // namespace vantrel
