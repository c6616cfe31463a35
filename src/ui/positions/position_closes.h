#pragma once
// What the Live Trades dock asks of the position actions: whether a close
// of the position is on its way (its row shows it closing). The position
// actions answer it in the program. GUI thread.

namespace vantrel {

class PositionClosesInFlight {
 public:
  virtual ~PositionClosesInFlight() = default;
  virtual bool position_close_inflight(long long ticket) const = 0;
};

}  // namespace vantrel
