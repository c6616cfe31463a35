/*
 * Looks a symbol up in the demo broker's table and answers its pip size, pip value and contract
 * size, or nothing.
 */
#include "application/trading_runtime/trade_line_specs.h"

#include "trading/demo_engine.h"

namespace vantrel {

std::optional<TradeLineSymbolSpec> demo_trade_line_spec(const std::string& symbol) {
  const std::optional<DemoSymbolSpec> spec = _spec_for_symbol(symbol);
  if (!spec) return std::nullopt;
  return TradeLineSymbolSpec{spec->pip_size(), spec->pip_value, spec->contract_size};
}

}  // namespace vantrel
