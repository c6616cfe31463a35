#include "domain/order_types.h"

namespace vantrel {

std::string pending_order_kind_from_type(long long type) {
  switch (type) {
    case 2:
      return "buy_limit";
    case 3:
      return "sell_limit";
    case 4:
      return "buy_stop";
    case 5:
      return "sell_stop";
    case 6:
      return "buy_stop_limit";
    case 7:
      return "sell_stop_limit";
    default:
      return {};
  }
}

}  // namespace vantrel
