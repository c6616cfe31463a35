#pragma once
// What chart loading reads of the trading context at every loading
// decision: the installed trade session ("" when none) and whether the
// Darid-Izor chart feed's context is active. The Darid-Izor context answers
// it in the program.
#include <string>

namespace vantrel {

class ChartTradingContext {
 public:
  virtual ~ChartTradingContext() = default;
  virtual std::string trade_session() const = 0;
  virtual bool local_meta_chart_feed_active() const = 0;
};

}  // namespace vantrel
