/*
 * Brings a click's raw texts and numbers to one plain form, so readers can compare side and type
 * directly.
 */
#include "application/trading_runtime/classic_order_request.h"

#include <cmath>

#include "core/value_rules.h"

namespace vantrel {

ClassicOrderRequest make_classic_order_request(std::string_view symbol, std::string_view side,
                                               std::string_view trade_type, double volume, double price) {
  ClassicOrderRequest out;
  out.symbol = to_upper(trim(symbol));
  out.side = to_lower(trim(side));
  out.trade_type = to_lower(trim(trade_type));
  if (out.trade_type.empty()) out.trade_type = "market";
  out.volume = std::isfinite(volume) ? volume : 0.0;
  // The sign is dropped: -1.25 gives 1.25, while NaN or infinity gives 0.
  out.price = std::isfinite(price) ? std::fabs(price) : 0.0;
  return out;
}

}  // namespace vantrel
