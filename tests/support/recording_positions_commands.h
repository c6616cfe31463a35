#pragma once
// Records what the window and the accounts ask of the positions monitor
// (starts, polls, Darid-Izor poller starts) in place of those commands, so
// tests of the window's glue start no poll and no poller thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/positions_monitor_test_access.h"
#include "ui/main_window.h"

namespace vantrel::test {

struct RecordingPositionsCommands {
  int monitor_starts = 0;
  std::function<void()> on_monitor_start;
  std::vector<bool> polls;  // forced flag of each
  std::vector<long long> poller_starts;
  std::string poller_error;  // non-empty: the pollers cannot start
};

// The window's monitor records into `recorder`, which it keeps.
inline void record_positions_commands(MainWindow& window, std::shared_ptr<RecordingPositionsCommands> recorder) {
  PositionsMonitor* monitor = window.positions_monitor();
  ASSERT_NE(monitor, nullptr);
  PositionsMonitorTestAccess::StandIn stand_in;
  stand_in.start_live_trades_monitor = [recorder] {
    ++recorder->monitor_starts;
    if (recorder->on_monitor_start) recorder->on_monitor_start();
  };
  stand_in.schedule_live_trades_poll = [recorder](bool forced) { recorder->polls.push_back(forced); };
  stand_in.start_local_meta_pollers = [recorder](long long account_id) -> Result<bool> {
    recorder->poller_starts.push_back(account_id);
    if (!recorder->poller_error.empty()) return Failure{recorder->poller_error};
    return Result<bool>::success(true);
  };
  PositionsMonitorTestAccess::stand_in(*monitor, std::move(stand_in));
}

}  // namespace vantrel::test
