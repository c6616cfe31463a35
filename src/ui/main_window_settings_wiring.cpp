// Wiring of the settings glue, the sessions settings and panel toggles, the
// real-server quote lines and the report openers into the window.
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_journal.h"
#include "ui/main_window_quote_lines.h"
#include "ui/main_window_reports.h"
#include "ui/main_window_risk_lock.h"
#include "ui/main_window_sessions.h"
#include "ui/main_window_settings_glue.h"
#include "ui/main_window_shell_dialogs.h"
#include "ui/main_window_trade_sources.h"

namespace vantrel {

// Creates the window's settings families and registers their entry points by name. It assigns its
// members unconditionally, so it must run before set_prompts, set_settings_dialogs,
// set_trade_sources and _connect_panel_settings: replacements installed earlier would be lost, and
// the families used for panels would not exist yet.
void MainWindow::_create_settings_families() {
  // The shell defaults come before the families, so a family constructor that asks the window for
  // them finds an object and not null.
  prompts_ = std::make_shared<ShellPrompts>();
  settings_dialogs_ = std::make_shared<ShellSettingsDialogs>();
  trade_sources_ = std::make_shared<ShellTradeSources>();
  settings_glue_ = std::make_unique<MainWindowSettingsGlue>(*this);
  sessions_ = std::make_unique<MainWindowSessions>(*this);
  quote_lines_ = std::make_unique<MainWindowQuoteLines>(*this);
  reports_ = std::make_unique<MainWindowReports>(*this);
  risk_lock_ = std::make_unique<MainWindowRiskLock>(*this);
  journal_ = std::make_unique<MainWindowJournal>(*this);

  // Each lambda captures a reference to the family object itself, which lives on the heap. The
  // handlers therefore stay valid after this function returns, for as long as the window keeps
  // that family.
  MainWindowSettingsGlue& glue = *settings_glue_;
  // The string is the key under which the handler is later run, so it must match the caller's
  // spelling exactly; renaming the method alone does not change it.
  register_handler("_apply_chart_panel_settings_to_all",
                   [&glue] { glue._apply_chart_panel_settings_to_all(); });
  register_handler("_open_chart_panel_settings", [&glue] { glue._open_chart_panel_settings(); });
  register_handler("_open_trade_panel_tools_settings", [&glue] { glue._open_trade_panel_tools_settings(); });
  register_handler("_open_general_settings", [&glue] { glue._open_general_settings(); });
  register_handler("_open_authentication", [&glue] { glue._open_authentication(); });
  register_handler("_open_diagnosis_settings", [&glue] { glue._open_diagnosis_settings(); });
  register_handler("_export_user_settings_archive", [&glue] { glue._export_user_settings_archive(); });
  register_handler("_import_user_settings_archive", [&glue] { glue._import_user_settings_archive(); });
  register_handler("_open_update_dialog", [&glue] { glue._open_update_dialog(); });
  register_handler("_open_about_dialog", [&glue] { glue._open_about_dialog(); });
  register_handler("_restart_app", [&glue] { glue._restart_app(); });

  MainWindowSessions& sessions = *sessions_;
  register_handler("_open_sessions_settings", [&sessions] { sessions._open_sessions_settings(); });
  register_handler("_apply_sessions_to_all", [&sessions] { sessions._apply_sessions_to_all(); });
  register_handler("_wire_panel_toggles", [&sessions] { sessions._wire_panel_toggles(); });

  MainWindowQuoteLines& quotes = *quote_lines_;
  register_handler("_open_real_server_settings", [&quotes] { quotes._open_real_server_settings(); });
  register_handler("_refresh_real_server_quote_panels_from_cache",
                   [&quotes] { quotes._refresh_real_server_quote_panels_from_cache(); });

  MainWindowReports& reports = *reports_;
  register_handler("_on_bug_report", [&reports] { reports._on_bug_report(); });
  register_handler("_on_trade_tools_report", [&reports] { reports._on_trade_tools_report(); });
  register_handler("_drain_trade_history_refresh_queue",
                   [&reports] { reports._drain_trade_history_refresh_queue(); });

  // These entry points belong to the risk lock family; registering them does not start the runtime
  // or its polling.
  MainWindowRiskLock& lock = *risk_lock_;
  register_handler("_init_optional_ward_haven_runtime",
                   [&lock] { lock._init_optional_ward_haven_runtime(); });
  register_handler("_poll_ward_haven_runtime", [&lock] { lock._poll_ward_haven_runtime(); });
  register_handler("_check_ward_haven_new_trading_day",
                   [&lock] { lock._check_ward_haven_new_trading_day(); });

  MainWindowJournal& journal = *journal_;
  register_handler("_open_journal_settings", [&journal] { journal._open_journal_settings(); });
  register_handler("_open_journal_review", [&journal] { journal._open_journal_review(); });
  register_handler("_drain_forced_journal_queue", [&journal] { journal._drain_forced_journal_queue(); });
  register_handler("_sync_journal_video_recording_positions",
                   [&journal] { journal._sync_journal_video_recording_positions(); });
}

// Both values are replaced together, so passing an empty error clears the text left by an earlier
// failure.
void MainWindow::set_local_meta_connection_state(const std::string& state, const std::string& error) {
  local_meta_connection_state_ = state;
  local_meta_connection_error_ = error;
}

// Keeps one override per account, and a later call for the same account replaces the earlier one
// whole, without merging fields.
void MainWindow::set_local_meta_runtime_status_override(long long account_id, const Json& status) {
  // Writing by key needs an object, so any other kind of value is first replaced by an empty one.
  if (!local_meta_runtime_status_overrides_.is_object())
    local_meta_runtime_status_overrides_ = Json::object();
  // Keys are the decimal text of the id: account 12345 is stored under "12345", and readers must
  // convert the same way.
  local_meta_runtime_status_overrides_[std::to_string(account_id)] = status;
}

// Both steps share one guarded call, so if connecting the panel throws, the sessions are not
// applied to it either.
void MainWindow::_connect_panel_settings(ChartPanel* panel, int slot) {
  _safe_call("_connect_panel_settings", [&] {
    settings_glue_->connect_panel(panel, slot);
    sessions_->apply_sessions_to_panel(panel);
  });
}

// Null is ignored, so the prompts in force stay. Dialogs ask the window for its prompts on each
// use, so a replacement takes effect from the next run or colour pick.
void MainWindow::set_prompts(std::shared_ptr<ShellPrompts> prompts) {
  if (prompts) prompts_ = std::move(prompts);
}

// The window drops its share of the old set; it lives on only while someone else holds it.
void MainWindow::set_settings_dialogs(std::shared_ptr<ShellSettingsDialogs> dialogs) {
  if (dialogs) settings_dialogs_ = std::move(dialogs);
}

// As with the prompts, null leaves the present sources in place, so the default made at creation
// is never lost to an empty pointer.
void MainWindow::set_trade_sources(std::shared_ptr<ShellTradeSources> sources) {
  if (sources) trade_sources_ = std::move(sources);
}

}  // namespace vantrel
