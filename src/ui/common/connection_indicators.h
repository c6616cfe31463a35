#pragma once
// The words a connection indicator shows, and what the trade accounts report
// to the status bar's proxy and trade-server indicators (the status bar
// implements it).
#include <string>
#include <string_view>

namespace vantrel {

namespace status_bar {

// "connected", "connecting" or "disconnected" (anything else).
std::string normalize_connection_state(std::string_view state);

}  // namespace status_bar

class TradeConnectionIndicators {
 public:
  virtual ~TradeConnectionIndicators() = default;
  // Both states as reported; each indicator shows its normalised word.
  virtual void show_trade_connection_states(std::string_view proxy, std::string_view mt) = 0;
};

}  // namespace vantrel
