#pragma once
// What a Buy or Sell click on the chart trade panel asks for: typed where the
// panel emits it, read by the classic orders. Pure, any thread.
#include <QMetaType>

#include <string>
#include <string_view>

namespace vantrel {

struct ClassicOrderRequest {
  std::string symbol;      // trimmed, upper case
  std::string side;        // trimmed, lower case
  std::string trade_type;  // trimmed, lower case; "market" when missing
  double volume = 0.0;     // 0 when not a finite number
  double price = 0.0;      // absolute; 0 when none or not a finite number
};

// The request with the rules above applied to what it is given.
ClassicOrderRequest make_classic_order_request(std::string_view symbol, std::string_view side,
                                               std::string_view trade_type, double volume, double price);

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::ClassicOrderRequest)
