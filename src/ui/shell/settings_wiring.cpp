// Wiring of the settings, the sessions settings and panel toggles and the
// report openers into the window.
#include <QLabel>
#include <QPointer>
#include <QStatusBar>

#include <set>
#include <string>

#include "application/trading_runtime/trade_connection.h"
#include "storage/sqlite_store.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/shell_widgets.h"
#include "ui/dialogs/display_settings_dialog_impl.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/journal/journal_dialogs.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/sessions/sessions.h"
#include "ui/settings/reports.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/docks.h"
#include "ui/shell/perf.h"
#include "ui/shell/scaling.h"
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/trading/risk_lock.h"
#include "ui/workspace/view_states.h"

namespace vantrel {

namespace settings_wiring_cpp {

// Each launcher starts its jobs on threads of its name, which the window
// tracks and waits for at close; `request_stop` is how the close asks a job
// to end early.
// Once nothing would wait for a thread the job runs here.
WorkerLauncherFactory tracked_worker_launchers(MainWindow& owner) {
  QPointer<BackgroundThreads> threads(&owner.background_threads());
  return [threads](const char* name, std::function<void()> request_stop) -> Launcher {
    if (!threads) return [](std::function<void()> job) { job(); };
    return threads->launcher(name, {}, BackgroundThreads::AfterShutdown::run_here, std::move(request_stop));
  };
}

}  // namespace settings_wiring_cpp

void MainWindow::_create_settings_families() {
  _create_settings();
  _create_sessions();
  _create_reports();
  risk_lock_ = make_risk_lock(*this);
  _create_journal();
  _bind_settings_commands();
  refresh_command_availability();
}

void MainWindow::_create_settings() {
  settings_ = std::make_unique<SettingsFeature>(
      SettingsFeature::Dependencies{store_, clock(), panels_, this, dialogs_in_force_, *look_.theme,
                                    settings_wiring_cpp::tracked_worker_launchers(*this)});
  SettingsFeature* settings = settings_.get();
  WindowTheme* theme = look_.theme.get();
  theme->set_chart_panel_settings(settings->chart_panel_settings());
  connect(settings, &SettingsFeature::status_message, this, &MainWindow::show_status_message);
  connect(settings, &SettingsFeature::chart_panel_settings_changed, theme,
          &WindowTheme::set_chart_panel_settings);
  connect(settings, &SettingsFeature::general_settings_stored, look_.perf.get(),
          &ChartPerfTuning::_apply_perf_tuning_to_all);
  connect(settings, &SettingsFeature::saving_user_settings, this, &MainWindow::_save_layout_before_export);
  BackgroundThreads* threads = background_threads_.get();
  connect(settings, &SettingsFeature::restarting, threads,
          [threads] { threads->shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS); });
  connect(look_.scaling.get(), &WindowScaling::restart_requested, settings, &SettingsFeature::_restart_app);
}

void MainWindow::_create_sessions() {
  sessions_ = std::make_unique<SessionsFeature>(SessionsFeature::Dependencies{
      .store = store_,
      .panels = panels_,
      .dialog_parent = this,
      .theme = *look_.theme,
      .api_base = *this,
      .dialogs = dialogs_in_force_,
  });
}

void MainWindow::_create_reports() {
  reports_ = std::make_unique<Reports>(Reports::Dependencies{store_, panels_, this, dialogs_in_force_});
}

void MainWindow::_create_journal() {
  journal_ = std::make_unique<JournalFeature>(JournalFeature::Dependencies{.store = store_,
                                                                           .window = this,
                                                                           .dialogs = dialogs_in_force_,
                                                                           .theme = *look_.theme,
                                                                           .review = risk_lock_.get()});
  JournalFeature* journal = journal_.get();
  connect(journal, &JournalFeature::status_message, this, &MainWindow::show_status_message);
  connect(journal, &JournalFeature::dialogs_changed, this, &MainWindow::refresh_command_availability);
}

// The Trade History the reports and the journal read and ask for again.
void MainWindow::_connect_trade_history() {
  TradeHistoryFeature* history = trade_history_feature_.get();
  reports_->set_trade_history(history);
  journal_->set_trade_history(*history);
  // The fetch's own handler has returned; the refresh runs the trade sources, other code.
  connect(reports_.get(), &Reports::trade_history_refresh_due, history,
          [history](bool force) { history->refresh(force); });
  JournalFeature* journal = journal_.get();
  connect(journal, &JournalFeature::history_refresh_requested, history, &TradeHistoryFeature::redraw);
  connect(journal, &JournalFeature::history_fetch_requested, history,
          [history](const QString& reason, int delay_ms) {
            history->schedule_refresh(reason.toStdString(), delay_ms);
          });
}

void MainWindow::_save_layout_before_export() {
  workspace_->save_current_workspace_splitter_state();
  view_states_->flush_open_chart_states_best_effort();
}

void MainWindow::_bind_settings_commands() {
  MainWindowMenus& m = *menus_;
  SettingsFeature* settings = settings_.get();
  m.bind(CommandId::ExportUserSettings, this, [settings] { settings->_export_user_settings_archive(); });
  m.bind(CommandId::ImportUserSettings, this, [settings] { settings->_import_user_settings_archive(); });
  m.bind(CommandId::Update, this, [settings] { settings->_open_update_dialog(); });
  m.bind(CommandId::About, this, [settings] { settings->_open_about_dialog(); });
  m.bind(CommandId::GeneralSettings, this, [settings] { settings->_open_general_settings(); });
  m.bind(CommandId::Authentication, this, [settings] { settings->_open_authentication(); });
  m.bind(CommandId::ChartPanelSettings, this, [settings] { settings->_open_chart_panel_settings(); });
  m.bind(CommandId::DiagnosisSettings, this, [settings] { settings->_open_diagnosis_settings(); });
  SessionsFeature& sessions = *sessions_;
  m.bind(CommandId::SessionsSettings, this, [&sessions] { sessions._open_sessions_settings(); });
  Reports& reports = *reports_;
  m.bind(CommandId::BugReport, this, [&reports] { reports._on_bug_report(); });
  m.bind(CommandId::TradeToolsReport, this, [&reports] { reports._on_trade_tools_report(); });
  RiskLock& lock = *risk_lock_;
  m.bind(CommandId::CheckNewTradingDay, this, [&lock] { lock._check_ward_haven_new_trading_day(); });
  JournalFeature& journal = *journal_;
  m.bind(CommandId::JournalReview, this, [&journal] { journal._open_journal_review(); });
  m.bind(CommandId::JournalSettings, this, [&journal] { journal._open_journal_settings(); });
}

void MainWindow::refresh_command_availability() {
  if (!menus_) return;
  MainWindowMenus& m = *menus_;
  const ShellSettingsDialogs& dialogs = dialogs_in_force_.settings_dialogs();
  for (const auto& [id, which] : {std::pair{CommandId::GeneralSettings, SettingsDialog::General},
                                  std::pair{CommandId::ChartPanelSettings, SettingsDialog::ChartPanel},
                                  std::pair{CommandId::DiagnosisSettings, SettingsDialog::Diagnosis},
                                  std::pair{CommandId::Authentication, SettingsDialog::Authentication},
                                  std::pair{CommandId::Update, SettingsDialog::Update},
                                  std::pair{CommandId::SessionsSettings, SettingsDialog::Sessions},
                                  std::pair{CommandId::BugReport, SettingsDialog::BugReport},
                                  std::pair{CommandId::TradeToolsReport, SettingsDialog::TradeToolsReport}})
    m.set_available(id, dialogs.offers(which));
  // Before the accounts exist their default dialog is offered.
  const bool accounts_dialog = !trade_accounts_ || trade_accounts_->offers_trade_accounts_dialog();
  for (CommandId id : {CommandId::OpenDemoAccounts, CommandId::OpenRemoteAccounts,
                       CommandId::OpenBrokerAccounts, CommandId::OpenDaridIzorAccounts})
    m.set_available(id, accounts_dialog);
  m.set_available(CommandId::LiveTrades, offers_bottom_dock(BottomDock::LiveTrades));
  m.set_available(CommandId::TradeHistory, offers_bottom_dock(BottomDock::TradeHistory));
  if (look_.scaling) m.set_available(CommandId::DisplaySettings, look_.scaling->has_dialog());
  if (journal_) {
    m.set_available(CommandId::JournalSettings, journal_->dialogs().offers_settings());
    m.set_available(CommandId::JournalReview, journal_->dialogs().offers_review());
  }
  if (docks_) {
    std::set<BottomDock> offered;
    for (BottomDock dock : BOTTOM_DOCKS) {
      if (offers_bottom_dock(dock)) offered.insert(dock);
    }
    docks_->set_offered_bottom_docks(std::move(offered));
  }
  if (sidebar_docks_.accounts) sidebar_docks_.accounts->refresh_manage_availability();
  for (ChartPanel* panel : panels_) apply_panel_availability(panel);
}

void MainWindow::apply_panel_availability(ChartPanel* panel) {
  if (!panel) return;
  const QString tip = QString::fromLatin1(NOT_AVAILABLE_YET_TIP);
  panel->set_control_available(PanelControl::Alerts, true, tip);
  panel->set_control_available(PanelControl::Properties,
                               dialogs_in_force_.settings_dialogs().offers(SettingsDialog::ChartProperties),
                               tip);
  const bool orders = orders_.classic_orders != nullptr;
  panel->set_control_available(PanelControl::Buy, orders, tip);
  panel->set_control_available(PanelControl::Sell, orders, tip);
}

std::shared_ptr<JournalDialogs> install_journal_dialogs(MainWindow& window) {
  JournalFeature& journal = window.journal();
  auto dialogs =
      std::make_shared<JournalDialogs>(JournalDialogs::Dependencies{journal, window.dialogs_in_force()});
  journal.set_dialogs(dialogs);
  return dialogs;
}

std::shared_ptr<SettingsDialogs> install_settings_dialogs(MainWindow& window) {
  auto dialogs = std::make_shared<SettingsDialogs>(
      SettingsDialogs::Dependencies{window.clock(), window.dialogs_in_force(),
                                    settings_wiring_cpp::tracked_worker_launchers(window), &window});
  window.set_settings_dialogs(dialogs);
  window.display_scaling().set_dialog_factory(make_display_settings_dialog);
  return dialogs;
}

void MainWindow::set_prompts(std::shared_ptr<ShellPrompts> prompts) {
  dialogs_in_force_.set_prompts(std::move(prompts));
  if (symbol_catalog_) symbol_catalog_->set_prompts(&dialogs_in_force_.prompts());
}

void MainWindow::set_settings_dialogs(std::shared_ptr<ShellSettingsDialogs> dialogs) {
  dialogs_in_force_.set_settings_dialogs(std::move(dialogs));
  refresh_command_availability();
}

}  // namespace vantrel
