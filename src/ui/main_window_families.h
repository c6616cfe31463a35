#pragma once
// What the main window asks of the families that grow around it (workspace
// and chart data glue, accounts and Darid-Izor lifecycle, trade commands,
// positions monitor, replay, dialogs). Each default does nothing, so the
// window runs before they exist and each plugs in on its own.
#include <optional>
#include <string>
#include <vector>

class QDialog;

namespace vantrel {

class MainWindow;

// Workspace, splitters, drawings and chart data glue.
class ShellWorkspaceFamily {
 public:
  virtual ~ShellWorkspaceFamily() = default;
  virtual void save_current_workspace_splitter_state(MainWindow&) {}
  virtual void flush_open_chart_states_best_effort(MainWindow&) {}
  virtual void flush_shadow_drawings(MainWindow&) {}
  virtual void stop_stream_load_timers(MainWindow&) {}
};

// Accounts, Darid-Izor lifecycle and the symbol catalog.
class ShellAccountsFamily {
 public:
  virtual ~ShellAccountsFamily() = default;
  // Cancels scheduled and pending Darid-Izor retries, notifying their
  // completions with failure and the reason.
  virtual void cancel_local_meta_retries(MainWindow&, const std::string& reason) { (void)reason; }
  // Fences the Darid-Izor consumers, switches the runtime selection to data
  // only without persisting it and registers the drains.
  virtual void quiesce_local_meta_for_shutdown(MainWindow&) {}
  // Releases the window's runtime lock once the registered drains are done;
  // the default releases it at once (main_window.cpp).
  virtual void release_local_meta_runtime_lock(MainWindow&, const std::string& reason);
  // Leaves the Darid-Izor runtime before another account takes over: cancels
  // its attempt or retry and falls back to data only.
  virtual void leave_local_meta_runtime(MainWindow&, const std::string& reason) { (void)reason; }
  virtual void shutdown_symbol_metadata_persistence(MainWindow&, double timeout_s) { (void)timeout_s; }
  virtual void refresh_trade_accounts_menu(MainWindow&, bool reapply_selection) { (void)reapply_selection; }
  // "demo", "remote", "broker" or "darid-izor".
  virtual void open_trade_accounts_manager(MainWindow&, const std::string& kind) { (void)kind; }
  // Fetches the symbol catalog and chart metadata from the window's API base;
  // a forced call while one runs queues one more.
  virtual void sync_symbols_from_server(MainWindow&, bool force) { (void)force; }
  // The symbols of the selected account's scope; may be empty. The default:
  // the default symbols (main_window_plans.cpp).
  virtual std::vector<std::string> active_symbols_for_ui(const MainWindow&);
  // The "Symbol List" dialog, built once and kept by the window; none: nothing opens.
  virtual QDialog* build_symbol_list_modal(MainWindow&) { return nullptr; }
  virtual void refresh_symbol_list_dialog(MainWindow&) {}
};

// Trade commands and the broker gateway.
class ShellTradeFamily {
 public:
  virtual ~ShellTradeFamily() = default;
  virtual void close_broker_gateway_sockets(MainWindow&) {}
  // A close asked from a Live Trades row ("live").
  virtual void request_position_close(MainWindow&, long long ticket, const std::string& symbol,
                                      const std::string& source) {
    (void)ticket;
    (void)symbol;
    (void)source;
  }
};

// Positions monitor, live trades and trade history.
class ShellPositionsFamily {
 public:
  virtual ~ShellPositionsFamily() = default;
  virtual void stop_live_trades_polling(MainWindow&) {}
};

// Chart replay.
class ShellReplayFamily {
 public:
  virtual ~ShellReplayFamily() = default;
  // Whether the chart of the slot may change under an active replay (the
  // replay asks the user the question); true while no replay runs.
  virtual bool confirm_chart_context_change(MainWindow&, int slot, const std::string& question) {
    (void)slot;
    (void)question;
    return true;
  }
};

// What the reply-plan dialog answers: accepted with the chosen plan, or not.
struct ReplyPlanDialogResult {
  bool accepted = false;
  std::optional<long long> selected_plan_id;
};

// Dialogs, the update manager, the journal recorder and the review mirror.
class ShellDialogsFamily {
 public:
  virtual ~ShellDialogsFamily() = default;
  virtual void stop_adaptive_performance_governor(MainWindow&) {}
  virtual void stop_journal_video_recorder(MainWindow&) {}
  virtual void close_local_meta_history_mirror(MainWindow&, double timeout_s) { (void)timeout_s; }
  // The plan manager, run modally; it edits the stored layout plans.
  virtual void run_plan_manager(MainWindow&) {}
  // The reply-plan dialog, run modally with the active plan preselected.
  virtual ReplyPlanDialogResult run_reply_plan_manager(MainWindow&, std::optional<long long> current_id,
                                                       const std::string& theme) {
    (void)current_id;
    (void)theme;
    return {};
  }
  // The money-management dialog, centred over the window and run modally.
  virtual void run_money_management_dialog(MainWindow&) {}
};

}  // namespace vantrel
