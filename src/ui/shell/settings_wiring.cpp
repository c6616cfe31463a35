// Wiring of the settings, the sessions settings and panel toggles and the
// report openers into the window.
#include <QLabel>
#include <QPointer>
#include <QStatusBar>

#include "storage/sqlite_store.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/accounts/trade_connection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/dialogs/display_settings_dialog_impl.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/journal/journal_dialogs.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_commands.h"
#include "ui/shell/docks.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/trading/risk_lock.h"
#include "ui/shell/shell_widgets.h"
#include "ui/shell/perf.h"
#include "ui/shell/status.h"
#include "ui/shell/scaling.h"
#include "ui/shell/shell_dialogs.h"
#include "ui/shell/theme.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/sessions/sessions.h"
#include "ui/settings/reports.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/settings/settings_feature.h"
#include "ui/workspace/view_states.h"

namespace vantrel {

namespace main_window_settings_wiring_cpp {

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

}  // namespace main_window_settings_wiring_cpp

void MainWindow::_create_settings_families() {
  prompts_ = std::make_shared<ShellPrompts>();
  settings_dialogs_ = std::make_shared<ShellSettingsDialogs>();
  settings_ = std::make_unique<SettingsFeature>(SettingsFeature::Dependencies{
      store_, clock(), panels_, this, [this]() -> ShellPrompts& { return *prompts_; },
      [this]() -> ShellSettingsDialogs& { return *settings_dialogs_; }, [this] { return look_.theme->mode(); },
      main_window_settings_wiring_cpp::tracked_worker_launchers(*this)});
  SettingsFeature* settings = settings_.get();
  look_.theme->set_chart_panel_settings(settings->chart_panel_settings());
  connect(settings, &SettingsFeature::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(settings, &SettingsFeature::chart_panel_settings_changed, this,
          [this](const Json& chosen) { look_.theme->set_chart_panel_settings(chosen); });
  connect(settings, &SettingsFeature::general_settings_stored, this,
          [this] { look_.perf->_apply_perf_tuning_to_all(); });
  connect(settings, &SettingsFeature::saving_user_settings, this, [this] {
    workspace_->save_current_workspace_splitter_state();
    view_states_->flush_open_chart_states_best_effort();
  });
  connect(settings, &SettingsFeature::restarting, this,
          [this] { background_threads_->shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS); });
  sessions_ = std::make_unique<SessionsFeature>(SessionsFeature::Dependencies{
      .store = store_,
      .panels = panels_,
      .dialog_parent = this,
      .theme_key = [this] { return settings_->theme_key(); },
      .api_base = [this] { return api_base_url(); },
      .settings_dialogs = [this]() -> ShellSettingsDialogs& { return *settings_dialogs_; },
      .prompts = [this]() -> ShellPrompts& { return *prompts_; },
      .refresh_session_time_context =
          [this](ChartPanel* panel, const QString& zone) {
            const auto& refresh = shell_widgets().refresh_panel_session_time_context;
            if (refresh) refresh(panel, zone);
          },
      .guarded = [this](const std::string& name,
                        const std::function<void()>& step) { return _safe_call(name, step); },
  });
  reports_ = std::make_unique<Reports>(Reports::Dependencies{
      store_, panels_, this, [this]() -> ShellSettingsDialogs& { return *settings_dialogs_; },
      [this]() -> ShellPrompts& { return *prompts_; }, [this] { return positions_monitor_account_key(positions_monitor()); },
      [this]() -> const LiveTradeLists& { return trade_accounts_->live_trade_lists(); },
      [this] { return status_->data_server_status(); },
      [this] { return store_.get_state(STATE_KEY_SELECTED_TRADE_ACCOUNT, ""); },
      [this] { return trade_history_feature_->inflight(); },
      [this]() -> const TradeConnection& { return trade_accounts_->connection(); }});
  // The fetch's own handler has returned; the refresh runs the trade sources, other code.
  connect(reports_.get(), &Reports::trade_history_refresh_due, this, [this](bool force) {
    _safe_call("_trade_history_refresh", [&] { trade_history_feature_->refresh(force); });
  });
  risk_lock_ = make_risk_lock(*this);
  journal_ = std::make_unique<JournalFeature>(JournalFeature::Dependencies{
      store(), this, [this]() -> ShellPrompts& { return prompts(); },
      [this] { return settings_->theme_key(); }, [this] { return *trade_accounts_->live_trade_lists().positions(); },
      [this] { return trade_history_feature_ ? trade_history_feature_->rows() : Json::array(); },
      [this] { return risk_lock_->review_snapshot(); }});
  JournalFeature* journal_feature = journal_.get();
  connect(journal_feature, &JournalFeature::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(journal_feature, &JournalFeature::dialogs_changed, this,
          [this] { refresh_command_availability(); });
  connect(journal_feature, &JournalFeature::recording_indicator_changed, this,
          [this](bool visible, const QString& tooltip) {
            QLabel* dot = menus_->journal_recording_dot();
            if (!dot) return;
            dot->setVisible(visible);
            dot->setToolTip(tooltip);
          });
  connect(journal_feature, &JournalFeature::history_redraw_requested, this,
          [this] {
            TradeHistoryDock* history = trade_history_if_built();
            if (history) history->_refresh_trade_history_window(false);
          });
  connect(journal_feature, &JournalFeature::history_refresh_requested, this,
          [this] {
            TradeHistoryDock* history = trade_history_if_built();
            if (history) history->_refresh_trade_history_window(true);
          });
  connect(journal_feature, &JournalFeature::history_fetch_requested, this,
          [this](const QString& reason, int delay_ms) {
            trade_history_feature_->schedule_refresh(reason.toStdString(), delay_ms);
          });

  MainWindowMenus& m = *menus_;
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
  refresh_command_availability();
}

void MainWindow::refresh_command_availability() {
  if (!menus_) return;
  MainWindowMenus& m = *menus_;
  const ShellSettingsDialogs& dialogs = *settings_dialogs_;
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
  for (CommandId id : {CommandId::OpenDemoAccounts, CommandId::OpenRemoteAccounts, CommandId::OpenBrokerAccounts,
                       CommandId::OpenDaridIzorAccounts})
    m.set_available(id, accounts_dialog);
  m.set_available(CommandId::LiveTrades, offers_bottom_dock("live"));
  m.set_available(CommandId::TradeHistory, offers_bottom_dock("history"));
  if (look_.scaling) m.set_available(CommandId::DisplaySettings, look_.scaling->has_dialog());
  if (journal_) {
    m.set_available(CommandId::JournalSettings, journal_->dialogs().offers_settings());
    m.set_available(CommandId::JournalReview, journal_->dialogs().offers_review());
  }
  if (docks_) docks_->refresh_bottom_tab_availability();
  if (sidebar_docks_.accounts) sidebar_docks_.accounts->refresh_manage_availability();
  for (ChartPanel* panel : panels_) apply_panel_availability(panel);
}

void MainWindow::apply_panel_availability(ChartPanel* panel) {
  if (!panel) return;
  const QString tip = QString::fromLatin1(NOT_AVAILABLE_YET_TIP);
  panel->set_control_available(PanelControl::Alerts, true, tip);
  panel->set_control_available(PanelControl::Properties,
                               settings_dialogs_->offers(SettingsDialog::ChartProperties), tip);
  const bool orders = orders_.classic_orders != nullptr;
  panel->set_control_available(PanelControl::Buy, orders, tip);
  panel->set_control_available(PanelControl::Sell, orders, tip);
}

std::shared_ptr<JournalDialogs> install_journal_dialogs(MainWindow& window) {
  JournalFeature& journal = window.journal();
  auto dialogs = std::make_shared<JournalDialogs>(
      JournalDialogs::Dependencies{[&journal] { return journal._journal_feature_enabled(); },
                                   [&window]() -> ShellPrompts& { return window.prompts(); }});
  journal.set_dialogs(dialogs);
  return dialogs;
}

std::shared_ptr<SettingsDialogs> install_settings_dialogs(MainWindow& window) {
  auto dialogs = std::make_shared<SettingsDialogs>(SettingsDialogs::Dependencies{
      window.clock(), [&window]() -> ShellPrompts& { return window.prompts(); },
      main_window_settings_wiring_cpp::tracked_worker_launchers(window), &window});
  window.set_settings_dialogs(dialogs);
  window.display_scaling().set_dialog_factory(make_display_settings_dialog);
  return dialogs;
}

void MainWindow::set_prompts(std::shared_ptr<ShellPrompts> prompts) {
  if (prompts) prompts_ = std::move(prompts);
}

void MainWindow::set_settings_dialogs(std::shared_ptr<ShellSettingsDialogs> dialogs) {
  if (dialogs) settings_dialogs_ = std::move(dialogs);
  refresh_command_availability();
}

}  // namespace vantrel
