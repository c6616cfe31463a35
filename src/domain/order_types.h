#pragma once
// The pending kinds of MetaTrader 5's order-type numbers.
#include <string>

namespace vantrel {

// 2 "buy_limit" ... 7 "sell_stop_limit"; empty for the market types and anything else.
std::string pending_order_kind_from_type(long long type);

}  // namespace vantrel
