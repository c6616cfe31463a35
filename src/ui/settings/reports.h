#pragma once
// The two report openers of the Help menu, the runtime context handed to
// the trade-tools report (a relay session's access token never reaches
// the file), and the one-slot queue of a trade-history refresh asked for
// while a fetch is still running.
#include "core/json.h"

namespace vantrel {

class MainWindow;

inline constexpr int REPORT_SAMPLE_ROWS = 30;

class MainWindowReports {
 public:
  explicit MainWindowReports(MainWindow& window);

  void _on_bug_report();
  void _on_trade_tools_report();
  Json _trade_tools_report_context() const;

  void _queue_trade_history_refresh(bool force = false);
  void _drain_trade_history_refresh_queue();
  bool trade_history_refresh_pending() const { return pending_; }
  bool trade_history_pending_force() const { return pending_force_; }
  // A fetch that starts answers what was waiting.
  void clear_trade_history_refresh_queue() { pending_ = pending_force_ = false; }

 private:
  MainWindow& window_;
  bool pending_ = false;
  bool pending_force_ = false;
};

}  // namespace vantrel
