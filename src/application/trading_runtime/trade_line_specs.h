#pragma once
// The contract of a symbol as the chart's trade lines price a level with
// it, and the demo broker's table of them. Pure; nothing here throws.
#include <functional>
#include <optional>
#include <string>

namespace vantrel {

// Pip size, pip value and contract size of a symbol, when the demo broker
// has a contract for it.
struct TradeLineSymbolSpec {
  double pip_size = 0.0;
  double pip_value = 0.0;
  double contract_size = 0.0;
};
using TradeLineSpecLookup = std::function<std::optional<TradeLineSymbolSpec>(const std::string& symbol)>;
// The demo broker's contract table.
std::optional<TradeLineSymbolSpec> demo_trade_line_spec(const std::string& symbol);

}  // namespace vantrel
