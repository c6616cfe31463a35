#pragma once
// What the window hands the trade-rays manager, which draws the trade lines
// of the active account on the charts: every drawings report of a chart
// and the trade-position payload of its view. A window without the manager
// skips these calls.
#include <string>

namespace vantrel {

class TradeRaysManager {
 public:
  virtual ~TradeRaysManager() = default;
  // `payload` is the report's normalised drawings payload text.
  virtual void handle_drawings_changed(int chart_id, const std::string& symbol, const std::string& timeframe,
                                       const std::string& payload) = 0;
  virtual void handle_trade_positions_changed(int chart_id, const std::string& symbol,
                                              const std::string& payload) = 0;
};

}  // namespace vantrel
