#pragma once
// Stands where the positions monitor's start, poll and Darid-Izor poller
// commands answer, for tests of what the window and the accounts ask of it.
#include <functional>

#include "core/result.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

class PositionsMonitorTestAccess {
 public:
  struct StandIn {
    std::function<void()> start_live_trades_monitor;
    std::function<void(bool forced)> schedule_live_trades_poll;
    std::function<Result<bool>(long long account_id)> start_local_meta_pollers;
  };
  static void stand_in(PositionsMonitor& monitor, StandIn stand_in) {
    monitor.stand_in_ = {std::move(stand_in.start_live_trades_monitor), std::move(stand_in.schedule_live_trades_poll),
                         std::move(stand_in.start_local_meta_pollers)};
  }
};

}  // namespace vantrel
