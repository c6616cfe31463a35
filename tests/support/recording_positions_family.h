#pragma once
// A positions family for tests of the window's glue: the monitor, history
// and pollers are not built yet, so this records what the window asks of
// them. It starts no thread.
#include <functional>
#include <string>
#include <vector>

#include "ui/main_window_families.h"

namespace vantrel::test {

struct RecordingPositionsFamily : ShellPositionsFamily {
  void start_live_trades_monitor(MainWindow&) override {
    ++monitor_starts;
    if (on_monitor_start) on_monitor_start();
  }
  void schedule_live_trades_poll(MainWindow&, bool forced) override { polls.push_back(forced); }
  Result<bool> start_local_meta_pollers(MainWindow&, long long account_id) override {
    poller_starts.push_back(account_id);
    if (!poller_error.empty()) return Failure{poller_error};
    return Result<bool>::success(true);
  }

  int monitor_starts = 0;
  std::function<void()> on_monitor_start;
  std::vector<bool> polls;  // forced flag of each
  std::vector<long long> poller_starts;
  std::string poller_error;  // non-empty: the pollers cannot start
};

}  // namespace vantrel::test
