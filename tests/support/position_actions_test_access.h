#pragma once
// Stands where the position actions' full close answers, for tests of
// what the docks and chart ask of it.
#include <functional>
#include <string>

#include "ui/trading/position_actions.h"

namespace vantrel {

class PositionActionsTestAccess {
 public:
  using Close = std::function<void(long long ticket, const std::string& symbol, const std::string& source)>;
  static void stand_in_close(PositionActions& actions, Close close) { actions.close_stand_in_ = std::move(close); }
};

}  // namespace vantrel
