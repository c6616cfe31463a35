#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/dp_feed_port.h"
#include "application/trading_runtime/account_policy.h"
#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/workspace/chart_bar_guard.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/features.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/runtime_profile.h"
#include "core/startup_diagnostics.h"
#include "core/value_rules.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_control_session.h"
#include "feeds/proxy_chart_feed.h"
#include "feeds/ws_feed.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/async_orders.h"
#include "local_meta/chart_feed.h"
#include "local_meta/storage.h"
#include "local_meta/ward_haven_bridge.h"
#include "servers/manager.h"
#include "storage/sqlite_store.h"
#include "theming/theme_manager.h"
#include "ui/accounts/broker_time.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/sidebar_dock_host.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/retained_threads.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/shell_widgets.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/drawings/shadow_drawings.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/notices/public_messages.h"
#include "ui/positions/positions_monitor.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/replay/replay_feature.h"
#include "ui/servers/data_servers.h"
#include "ui/servers/server_panel.h"
#include "ui/sessions/sessions.h"
#include "ui/settings/reports.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/docks.h"
#include "ui/shell/perf.h"
#include "ui/shell/scaling.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
#include "ui/shell/tool_dialogs.h"
#include "ui/shell/tray.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trading/classic_orders.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/trading/pending_orders.h"
#include "ui/trading/position_actions.h"
#include "ui/trading/risk_lock.h"
#include "ui/trading/tool_modes.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/panel_jobs.h"
#include "ui/workspace/panel_state.h"
#include "ui/workspace/view_states.h"
#include "ui/workspace/workspace_activation.h"
#include "ui/workspace/workspace_dialogs.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

namespace main_window_cpp {

// The open windows whose workers take the Darid-Izor order threads, newest
// last (windows of tests may overlap). A window leaves before its shutdown
// waits, so an order started later runs detached rather than untracked.
struct OrderThreadHosts {
  std::mutex lock;
  std::vector<MainWindow*> windows;
};
OrderThreadHosts& order_thread_hosts() {
  static OrderThreadHosts hosts;
  return hosts;
}

// The window hears of the end before the thread is deleted.
void start_order_thread(QThread* thread) {
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

// A window that has shut down waits for nothing more: the order runs alone.
void track_and_start_order_thread(MainWindow* window, QThread* thread) {
  if (!window->background_threads().shut_down()) window->background_threads().track(thread);
  start_order_thread(thread);
}

void start_order_thread_unless_started(QThread* thread) {
  if (!thread->isRunning() && !thread->isFinished()) start_order_thread(thread);
}

// Any thread. The thread is tracked before it starts, on the window's own
// thread, so no end of it can pass unseen; from another thread that is one
// turn of the window's event loop later.
void start_order_thread_for_window(const std::string& name, std::function<void()> body) {
  OrderThreadHosts& hosts = order_thread_hosts();
  std::unique_lock<std::mutex> hold(hosts.lock);
  MainWindow* window = hosts.windows.empty() ? nullptr : hosts.windows.back();
  if (!window) {
    hold.unlock();
    start_detached_local_meta_order_thread(name, std::move(body));
    return;
  }
  QThread* thread = QThread::create(std::move(body));
  thread->setObjectName(QString::fromStdString(name));
  thread->moveToThread(window->thread());
  if (QThread::currentThread() == window->thread()) {
    hold.unlock();
    track_and_start_order_thread(window, thread);
    return;
  }
  // Posted under the lock, so the window is still there; one destroyed
  // before the post runs leaves the order to run alone.
  QMetaObject::invokeMethod(
      window, [window, thread] { track_and_start_order_thread(window, thread); }, Qt::QueuedConnection);
  QObject::connect(window, &QObject::destroyed, thread,
                   [thread] { start_order_thread_unless_started(thread); });
}

void host_order_threads(MainWindow* window) {
  OrderThreadHosts& hosts = order_thread_hosts();
  std::lock_guard<std::mutex> hold(hosts.lock);
  if (hosts.windows.empty()) (void)install_local_meta_order_thread_starter(start_order_thread_for_window);
  hosts.windows.push_back(window);
}

void leave_order_threads(MainWindow* window) {
  OrderThreadHosts& hosts = order_thread_hosts();
  std::lock_guard<std::mutex> hold(hosts.lock);
  const auto it = std::find(hosts.windows.begin(), hosts.windows.end(), window);
  if (it == hosts.windows.end()) return;
  hosts.windows.erase(it);
  if (hosts.windows.empty()) (void)install_local_meta_order_thread_starter({});
}

// The saved trade account and the one the window starts on: a saved
// Darid-Izor account is connected later, by start-up; until then the window
// runs on data only.
struct StartingSelection {
  SelectedTradeAccount persisted;
  SelectedTradeAccount selected;
};
StartingSelection resolve_trade_account_selection(CandleStore& store) {
  const SelectedTradeAccount data_only = parse_selected_trade_account_state(VANTREL_DATA_ONLY_KEY);
  ResolvedTradeAccountState resolved;
  const bool ok = static_cast<bool>(capture("MainWindow.resolve_selection", [&] {
    resolved = resolve_selected_trade_account_state(
        store.get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, VANTREL_DATA_ONLY_KEY), TRADE_ACCOUNT_RELEASE_GATE);
  }));
  if (!ok) resolved = ResolvedTradeAccountState{data_only, data_only.key, false, {}};
  StartingSelection out{resolved.selection, resolved.selection};
  if (out.persisted.is_local_meta()) out.selected = data_only;
  if (resolved.should_persist) {
    capture("MainWindow.persist_selection",
            [&] { store.set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, resolved.persisted_key); });
  }
  return out;
}

// The tool dialogs modal over the window, on its store and its prompts of the moment.
ToolDialogs window_tool_dialogs(MainWindow& window) {
  return ToolDialogs({.store = window.store(), .parent = &window, .dialogs = window.dialogs_in_force()});
}

// The trade account the positions monitor keys, for the drawings; none
// before the monitor is built.
class MonitoredAccount final : public MonitoredTradeAccount {
 public:
  explicit MonitoredAccount(MainWindow& window) : window_(window) {}
  Result<std::string> monitor_account_key() override {
    return positions_monitor_account_key(window_.positions_monitor());
  }

 private:
  MainWindow& window_;
};

// What a freshly bodied panel takes of the window's settings, performance
// tuning and sessions.
class PanelSettingsOfWindow final : public PanelSettings {
 public:
  explicit PanelSettingsOfWindow(MainWindow& window) : window_(window) {}
  void apply_panel_settings(ChartPanel& panel) override {
    window_.settings().apply_chart_panel_settings_to_panel(&panel);
    ChartPerfTuning& perf = window_.perf_tuning();
    perf._apply_perf_tuning_to_panel(&panel, perf._current_perf_tuning());
    if (sessions_settings().is_object()) panel.apply_sessions_settings(sessions_settings());
  }
  const Json& sessions_settings() const override { return window_.sessions().sessions_settings(); }

 private:
  MainWindow& window_;
};

// The workspace's dialogs over the window: the tool dialogs, the symbol
// catalog's list with the scopes' symbols, centred by the docks.
class DialogsOfWindow final : public WorkspaceDialogs, public PriceAlertDialogs {
 public:
  explicit DialogsOfWindow(MainWindow& window) : window_(window), tools_(window_tool_dialogs(window)) {}
  void run_plan_manager() override { tools_.run_plan_manager(); }
  ReplyPlanDialogResult run_reply_plan_manager(std::optional<long long> current_id,
                                               const std::string& theme) override {
    return tools_.run_reply_plan_manager(current_id, theme);
  }
  void run_money_management_dialog() override { tools_.run_money_management_dialog(); }
  QDialog* symbol_list_dialog() override { return window_.symbol_catalog()._build_symbol_list_modal(); }
  void refresh_symbol_list_dialog() override { window_.symbol_scopes().refresh_symbol_list_dialog(); }
  void center_dialog(QDialog* dialog) override { window_.docks().center_on_main(dialog); }
  void open_price_alerts_dialog(const std::string& symbol, std::optional<double> crosshair_price,
                                std::optional<double> last_price, int owner_chart_id,
                                const std::function<void()>& on_change) override {
    tools_.open_price_alerts_dialog(symbol, crosshair_price, last_price, owner_chart_id, on_change);
  }
  std::optional<Json> edit_price_alert(const Json& alert, std::optional<double> last_price,
                                       std::optional<double> crosshair_price) override {
    return tools_.edit_price_alert(alert, last_price, crosshair_price);
  }

 private:
  MainWindow& window_;
  const ToolDialogs tools_;
};

// The alternative feeds, built and kept, never started here. No trade
// connection is recorded for the relay until the trade accounts are wired
// in; the relay feed then stays without one.
void make_alternative_feeds(CandleStore& store, const std::string& ws_url, std::unique_ptr<LiveFeed>& market,
                            std::unique_ptr<ProxyChartFeed>& proxy) {
  market = std::make_unique<LiveFeed>(&store, QString::fromStdString(ws_url));
  proxy = std::make_unique<ProxyChartFeed>(&store, [] { return ProxyConnection{}; });
}

// Throws when a store cannot be opened, or when `refuse` asks it to.
std::unique_ptr<chart_loading::DpLoadCoordinator> make_load_coordinator(
    bool refuse, ChartData& data, chart_loading::DpChartFeedPort& feed,
    chart_loading::DpControlClock& control, const QString& db_path,
    chart_loading::CoordinatorOptions options) {
  if (refuse) throw std::runtime_error("coordinator construction refused");
  return std::make_unique<chart_loading::DpLoadCoordinator>(data, feed, control, db_path, std::move(options));
}

std::unique_ptr<ServerPanel> make_server_panel(QWidget* parent, const Json& display_settings) {
  auto panel = std::make_unique<ServerPanel>(parent);
  panel->hide();
  panel->apply_display_settings(display_settings);
  return panel;
}

// The chart feed or the control session, started at the data server's base.
template <class Session>
void start_at_base(Session& session, const std::string& api_base) {
  session.set_api_base_url(api_base);
  session.start();
}

// The charts open at their stored views.
void load_panels(ChartLifecycle& lifecycle, ChartData& data, int count, const std::string& reason) {
  for (int i = 0; i < count; ++i) lifecycle.reload_chart_data(i, false, true, reason);
  data.update_stream_targets();
}

void shut_down_symbol_metadata(SymbolMetadataCache& cache) {
  if (!cache.shutdown(4.0))
    qWarning("The symbol metadata thread was still writing when the close stopped waiting for it");
}

void stop_chart_feeds(DpChartFeed* feed, LiveFeed* market, ProxyChartFeed* proxy) {
  if (feed) feed->stop();
  if (market) market->stop();
  if (proxy) proxy->stop();
}

}  // namespace main_window_cpp

// What the features read of the window's families that are built after
// them, or of several at once: answered over the window.
struct WindowInterfaces {
  explicit WindowInterfaces(MainWindow& window)
      : monitored_account(window), panel_settings(window), dialogs(window) {}
  main_window_cpp::MonitoredAccount monitored_account;
  main_window_cpp::PanelSettingsOfWindow panel_settings;
  main_window_cpp::DialogsOfWindow dialogs;
};

// ---- module helpers

int chart_init_concurrency(const Json& profile) {
  if (!profile.is_object() || !profile.contains("chart_init_concurrency")) return 2;
  const Json& value = profile.at("chart_init_concurrency");
  if (value.is_null()) return 2;
  const std::optional<long long> n = to_whole_int(value);
  if (!n) return 1;
  if (*n == 0) return 2;
  return static_cast<int>(std::clamp<long long>(*n, 1, 2));
}

// ---- construction

MainWindow::MainWindow(CandleStore& store, QWidget* parent) : MainWindow(store, Options{}, parent) {}

MainWindow::MainWindow(CandleStore& store, Options options, QWidget* parent)
    : QMainWindow(parent), store_(store), options_(std::move(options)) {
  _settle_options();
  _create_background_threads();
  // The commands exist before any family, so each binds its own as it is made.
  menus_ = std::make_unique<MainWindowMenus>(*this);
  _create_look_families();
  _create_settings_families();
  _build_menus();
  main_window_cpp::host_order_threads(this);
  _restore_trade_account_selection();
  _create_drawings_and_views();
  _create_account_features();
  _create_collaborators();
  _create_status_and_tray();
  // Windows built without collaborators (tests) have no server to ask.
  if (options_.start_collaborators)
    _safe_call("_sync_symbols_from_server", [this] { symbol_catalog_->_sync_symbols_from_server(false); });
  _build_central_widget();
  _safe_call("_init_update_checker", [this] { tray_->_init_update_checker(); });
  _safe_call("_show_update_failure_if_any", [this] { tray_->_show_update_failure_if_any(); });
  _init_docks();
  _install_trading_features();
  _install_shell_features();
  _connect_look();
  finish_window_look(*this);
  _bind_window_commands();
  refresh_command_availability();
  _start();
}

void MainWindow::_settle_options() {
  if (!options_.clock) options_.clock = &system_clock();
  setWindowTitle(QString::fromUtf8(config::APP_NAME));
  resize(1400, 850);
  if (!options_.runtime_profile.is_object() || options_.runtime_profile.empty())
    options_.runtime_profile = runtime_profile::load_runtime_profile();
  cadence_ = _runtime_polling_cadence(options_.runtime_profile);
  interfaces_ = std::make_unique<WindowInterfaces>(*this);
}

// Every worker and timer of the window, with the Darid-Izor steps around the shutdown's wait.
void MainWindow::_create_background_threads() {
  background_threads_ = std::make_unique<BackgroundThreads>(BackgroundThreads::Dependencies{.owner = *this});
  BackgroundThreads* threads = background_threads_.get();
  connect(threads, &BackgroundThreads::worker_finished, this, &MainWindow::_on_worker_finished);
  connect(threads, &BackgroundThreads::stopping_workers, this, &MainWindow::_before_workers_stop);
  connect(threads, &BackgroundThreads::workers_stopped, this, &MainWindow::_after_workers_stopped);
}

void MainWindow::_on_worker_finished(QThread* thread) {
  if (DaridIzorLifecycle* lifecycle = darid_izor()) {
    _safe_call("_on_local_meta_drain_worker_finished",
               [&] { lifecycle->_on_local_meta_drain_worker_finished(thread); });
  }
}

void MainWindow::_before_workers_stop() {
  main_window_cpp::leave_order_threads(this);
  DaridIzorLifecycle& lifecycle = *darid_izor();
  _safe_call("_cancel_local_meta_retries", [&] { lifecycle.cancel_for_shutdown(SHUTTING_DOWN_MESSAGE); });
  lifecycle.deadline_timer()->stop();
  if (PositionsMonitor* monitor = positions_monitor())
    _safe_call("_stop_shutdown_timers", [monitor] { monitor->stop_live_trades_polling(); });
  if (!_safe_call("_quiesce_local_meta_consumers", [&] { lifecycle.quiesce_for_shutdown(); })) {
    startup_local_meta_log("local_meta_shutdown_quiesce_failed",
                           {{"error", "the Darid-Izor consumers could not be fenced"}});
  }
}

void MainWindow::_after_workers_stopped() {
  DaridIzorLifecycle& lifecycle = *darid_izor();
  QThread* worker = background_threads().slot(LOCAL_META_CONNECT_WORKER);
  if (worker && worker->isRunning()) {
    // The terminal call may still hold the terminal; the lock stays with
    // this process until it ends.
    startup_local_meta_log("local_meta_mutex_retained_for_native_worker_on_shutdown",
                           {{"attempt_id", lifecycle.attempt_id()}});
    lifecycle.retain_runtime_lock_until_exit();
  } else {
    _safe_call("_release_local_meta_runtime_lock",
               [&] { lifecycle._release_local_meta_runtime_lock("application_shutdown"); });
  }
}

void MainWindow::_build_menus() {
  MainWindowMenuOptions menu_options;
  menu_options.journal_enabled = features::feature_enabled("journal");
  menu_options.journal_review_enabled = features::feature_enabled("journal_review");
  menu_options.theme =
      theming::application_theme_is_light() ? QStringLiteral("light") : QStringLiteral("dark");
  menus_->build_menus(menu_options, release_trade_accounts_menu_gates());
  menus_->build_corner(menu_options);
  if (QLabel* dot = menus_->journal_recording_dot()) {
    connect(journal_.get(), &JournalFeature::recording_indicator_changed, dot, &QLabel::setVisible);
    connect(journal_.get(), &JournalFeature::recording_indicator_changed, dot,
            [dot](bool, const QString& tooltip) { dot->setToolTip(tooltip); });
  }
}

void MainWindow::_restore_trade_account_selection() {
  const main_window_cpp::StartingSelection selection =
      main_window_cpp::resolve_trade_account_selection(store_);
  persisted_trade_account_ = selection.persisted;
  selected_trade_account_ = selection.selected;
}

// The panels' drawings, the trade lines over them and the views' states.
void MainWindow::_create_drawings_and_views() {
  panel_jobs_ = std::make_unique<PanelJobs>(panels_);
  drawings_glue_ = std::make_unique<DrawingsGlue>(DrawingsGlue::Dependencies{
      .store = store_,
      .panels = panels_,
      .engine_mode = std::string(config::DRAWINGS_ENGINE),
      .account = interfaces_->monitored_account,
  });
  trade_rays_ = make_window_trade_rays(*this);
  drawings_glue_->set_trade_rays(trade_rays_);
  view_states_ = std::make_unique<ViewStates>(ViewStates::Dependencies{store_, panels_, *drawings_glue_});
}

void MainWindow::_create_status_and_tray() {
  status_ = std::make_unique<WindowStatus>(WindowStatus::Dependencies{
      .clock = clock(),
      .timer_parent = *this,
      .timers = *background_threads_,
      .status_ms = cadence_.status_ms,
      .scheduler = options_.scheduler,
      .feed = sources_.feed.get(),
      .panels = panels_,
  });
  WindowStatus* status = status_.get();
  status->build(statusBar());
  DataServers* servers = data_servers_.get();
  status->set_server_panel_available(servers->server_panel().available());
  connect(status, &WindowStatus::server_panel_toggle_requested, servers, &DataServers::_toggle_server_panel);
  connect(servers, &DataServers::server_panel_installed, status, &WindowStatus::set_server_panel_available);
  connect(servers, &DataServers::switching, status,
          [status] { status->apply_data_server_status_now("connecting"); });
  servers->set_indicator(status);
  reports_->set_data_server_indicator(status);
  trade_accounts_->set_status(status);
  darid_izor_context_ = make_darid_izor_context(*this);
  darid_izor_context_->install();
  chart_data_->set_trading_context(darid_izor_context_.get());
  tray_ = std::make_unique<WindowTray>(WindowTray::Dependencies{
      .window = *this,
      .store = store_,
      .clock = clock(),
      .threads = *background_threads_,
      .help_menu = menus_->help_menu(),
      .update_action = menus_->act_update(),
  });
  PublicMessages* messages = look_.public_messages.get();
  connect(tray_.get(), &WindowTray::public_messages_check_due, this,
          [messages] { messages->_check_public_messages(); });
}

void MainWindow::_build_central_widget() {
  auto* root = new QWidget(this);
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);
  setCentralWidget(root);
  root_layout->addWidget(menus_->build_public_message_bar(root), 0);
  workspace_->set_overlay_parent(root);
  _build_workspace_widgets(*root, *root_layout);
}

void MainWindow::_install_trading_features() {
  // Before the saved account is selected again, which starts the monitor.
  _safe_call("_install_positions_monitor", [this] { (void)install_positions_monitor(*this); });
  risk_lock_->set_positions_monitor(positions_monitor());
  reports_->set_positions_monitor(positions_monitor());
  if (PositionsMonitor* positions = positions_monitor()) {
    connect(docks_.get(), &WindowDocks::trade_tables_restyle_requested, positions,
            &PositionsMonitor::restyle_tables);
  }
  _safe_call("_install_trade_execution", [this] { (void)install_trade_execution(*this); });
  if (PositionActions* actions = installed_position_actions(trade_execution())) {
    connect(docks_.get(), &WindowDocks::position_close_requested, actions,
            [actions](qint64 ticket, const std::string& symbol) {
              actions->_request_position_close(ticket, symbol, "live");
            });
  }
  if (TradeToolModes* modes = installed_trade_tool_modes(trade_execution()))
    connect(drawings_glue_.get(), &DrawingsGlue::pending_order_drawings_changed, modes,
            &TradeToolModes::handle_pending_order_drawings_changed);
  _safe_call("_install_classic_orders", [this] { orders_ = make_window_chart_orders(*this); });
  _safe_call("_install_pending_orders", [this] { (void)install_pending_orders(*this); });
  _safe_call("_install_risk_trades", [this] { (void)install_risk_trades(*this); });
  _safe_call("_install_classic_latency_autotest", [this] { (void)install_classic_latency_autotest(*this); });
  _safe_call("_install_money_management_pass", [this] { install_money_management_pass(*this); });
  _safe_call("_install_broker_time_context", [this] { (void)install_broker_time_context(*this); });
  bind_window_trade_rays(*this);
}

void MainWindow::_install_shell_features() {
  (void)install_settings_dialogs(*this);
  register_window_shell_widgets(*this);
  trade_columns_ = make_trade_columns(*this);
  TradeColumns* columns = trade_columns_.get();
  connect(docks_.get(), &WindowDocks::columns_button_restyle_requested, columns,
          &TradeColumns::_style_trade_monitor_columns_button);
  connect(docks_.get(), &WindowDocks::columns_button_place_requested, columns,
          &TradeColumns::position_columns_button);
  columns->install();
  // After the columns family, whose signals its dock connects to.
  _safe_call("_install_trade_history", [this] { trade_history_feature_->install(); });
  if (TradeHistoryDock* dock = trade_history_if_built()) {
    connect(journal_.get(), &JournalFeature::history_redraw_requested, trade_history_feature_.get(),
            [dock] { dock->_refresh_trade_history_window(false); });
  }
  (void)install_journal_dialogs(*this);
}

void MainWindow::_bind_window_commands() {
  menus_->bind(CommandId::Exit, this, [this] { close(); });
  menus_->bind(CommandId::LiveTrades, this, [this] { open_bottom_dock(BottomDock::LiveTrades); });
  menus_->bind(CommandId::TradeHistory, this, [this] { open_bottom_dock(BottomDock::TradeHistory); });
}

void MainWindow::_start() {
  // Once the status bar, the docks and the panels exist, so the restored
  // account's session, statuses, title and symbols all reach the screen.
  if (!persisted_trade_account_.is_local_meta())
    _safe_call("_refresh_trade_accounts_menu",
               [this] { trade_accounts_->_refresh_trade_accounts_menu(true); });
  status_->start_timers();
  risk_lock_->_init_optional_ward_haven_runtime();
  // The start-up check: a command nobody receives is disabled, not silent.
  menus_->disable_commands_without_receiver();
}

bool MainWindow::offers_bottom_dock(BottomDock dock) const {
  if (dock == BottomDock::TradeHistory) return trade_history_if_built() != nullptr;
  return positions_monitor_ && positions_monitor_->offers_dock(dock);
}

void MainWindow::open_bottom_dock(BottomDock dock) {
  if (dock == BottomDock::TradeHistory) {
    _safe_call("_open_trade_history_window", [this] { trade_history_feature_->open(); });
    return;
  }
  if (positions_monitor_) positions_monitor_->open_dock(dock);
}

MainWindow::~MainWindow() {
  if (qApp) qApp->removeEventFilter(this);
  main_window_cpp::leave_order_threads(this);
  background_threads_->shutdown(0);
  // The history dock and its parts go first; its columns connections end with it.
  trade_history_feature_->uninstall();
  // Its thread reads the selection and the feed's context: it ends first.
  symbol_metadata_cache_.reset();
  // Panels go before the coordinator that holds their ports.
  if (sources_.coordinator) {
    capture("MainWindow.close_coordinator", [this] { sources_.coordinator->close(); });
  }
  chart_data_->set_coordinator(nullptr);
  sources_.coordinator.reset();
  for (ChartPanel* panel : panels_) delete panel;
  panels_.clear();
  panel_ports_.clear();
  if (sources_.feed) capture("MainWindow.stop_feed", [this] { sources_.feed->stop(); });
  if (sources_.control) capture("MainWindow.stop_control", [this] { sources_.control->stop(); });
  if (sources_.server_mgr) capture("MainWindow.stop_servers", [this] { sources_.server_mgr->stop(); });
}

std::string MainWindow::api_base_url() const {
  std::lock_guard<std::mutex> hold(sources_.api_base_mu);
  return sources_.api_base_url;
}

void MainWindow::_create_collaborators() {
  money_management_ = make_money_management(*this);
  local_meta_positions_ = make_local_meta_positions(*this);
  _create_quote_lines();
  _create_chart_sources();
  _create_chart_data();
  _create_replay();
  _create_workspace_feature();
  _create_data_servers();
  _start_collaborators();
}

void MainWindow::_create_quote_lines() {
  quote_lines_ = std::make_unique<QuoteLines>(QuoteLines::Dependencies{
      .store = store_,
      .panels = panels_,
      .selected_account = selected_trade_account_,
      .dialog_parent = this,
      .trade_math = *money_management_,
      .prompts = *this,
      .connection = trade_accounts_->connection(),
      .account_symbols = *trade_accounts_,
  });
  QuoteLines* quotes = quote_lines_.get();
  menus_->bind(CommandId::RealServerSettings, quotes, [quotes] { quotes->_open_real_server_settings(); });
}

// The data servers' manager and what the charts are fed from.
void MainWindow::_create_chart_sources() {
  using namespace chart_loading;
  sources_.server_mgr = std::make_unique<ServerManager>(store_);
  const std::string base = sources_.server_mgr->get_current_base_url();
  {
    std::lock_guard<std::mutex> hold(sources_.api_base_mu);
    sources_.api_base_url = base.empty() ? config::get_api_base_url() : ServerManager::api_base_for(base);
  }
  sources_.ws_url = base.empty() ? config::get_ws_url() : ServerManager::ws_url_for(base);

  const auto provider = [this] { return api_base_url(); };
  // The terminal serves history and live bars while a Darid-Izor account is
  // active; the data servers otherwise.
  sources_.feed = std::make_unique<LocalMetaChartFeed>(&store_, provider);
  _safe_call("_create_alternative_feeds", [this] {
    main_window_cpp::make_alternative_feeds(store_, sources_.ws_url, sources_.market_feed,
                                            sources_.proxy_feed);
  });
  sources_.control = std::make_unique<DpControlSession>(&store_, provider);
  sources_.feed_port = std::make_unique<DpChartFeedPort>(*sources_.feed);
  sources_.control_clock = std::make_unique<DpControlClock>(*sources_.control);

  look_.perf->set_feed(sources_.feed.get());
}

// The chart data, the coordinator that asks it as its host, and the feed's news connected to it.
void MainWindow::_create_chart_data() {
  using namespace chart_loading;
  chart_data_ = std::make_unique<ChartData>(ChartData::Dependencies{
      .store = store_,
      .clock = clock(),
      .panels = panels_,
      .panel_ports = panel_ports_,
      .view_states = *view_states_,
      .selected_account = selected_trade_account_,
      .feed = sources_.feed.get(),
      .proxy_feed = sources_.proxy_feed.get(),
      .jobs = *panel_jobs_,
      .drawings = *drawings_glue_,
      .api = *this,
  });
  ChartData* data = chart_data_.get();
  DaridIzorTradeLines* lines = local_meta_trade_lines_.get();
  guarded_connect(data, &ChartData::panel_ready, this, "MainWindow._schedule_trade_overlay_chart_ready_flush",
                  [lines](ChartPanel* panel) { lines->_schedule_trade_overlay_chart_ready_flush(panel, 0); });
  CoordinatorOptions coordinator_options;
  coordinator_options.progressive_bootstrap_enabled = config::remote_progressive_bootstrap_enabled();
  const int bars = config::remote_progressive_bootstrap_bars();
  coordinator_options.progressive_bootstrap_bars = bars > 0 ? bars : 600;
  _safe_call("_create_dp_load_coordinator", [&] {
    sources_.coordinator = main_window_cpp::make_load_coordinator(
        options_.fail_coordinator_construction, *data, *sources_.feed_port, *sources_.control_clock,
        store_.db_path(), coordinator_options);
  });
  data->set_coordinator(sources_.coordinator.get());
  connect_chart_feed(*sources_.feed, *data, data);
  connect(sources_.control.get(), &DpControlSession::snapshot_changed, data, &ChartData::on_control_snapshot);
}

void MainWindow::_create_replay() {
  // Not guarded: the window never runs without its replay coordinator.
  replay_ = std::make_unique<ReplayFeature>(
      ReplayFeature::Dependencies{panels_, *chart_data_, store_, sources_.feed.get(),
                                  sources_.coordinator ? sources_.coordinator->history_store() : nullptr,
                                  this, &theme_family(), drawings_glue_.get()});
  ReplayFeature* replay = replay_.get();
  connect(replay, &ReplayFeature::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(replay, &ReplayFeature::checking_dialog_changed, this,
          [this](QWidget* dialog) { shell_widgets().chart_replay_checking_dialog = dialog; });
  menus_->bind(CommandId::Replay, replay, [replay] { replay->_on_reply_placeholder_clicked(); });
}

// The corner row's chooser; the workspace it asks for is built by the activation.
void MainWindow::_create_workspace_feature() {
  workspace_ = std::make_unique<WorkspaceFeature>(WorkspaceFeature::Dependencies{
      .store = store_,
      .plan_combo = menus_->plan_combo(),
      .single_symbol_combo = menus_->single_symbol_combo(),
      .reply_plan_label = menus_->reply_plan_label(),
      .dialog_parent = this,
      .symbols = symbol_scopes_.get(),
      .theme = &theme_family(),
      .dialogs = &interfaces_->dialogs,
  });
  WorkspaceFeature* chooser = workspace_.get();
  connect(chooser, &WorkspaceFeature::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(chooser, &WorkspaceFeature::layout_reset_available, menus_->action(CommandId::ResetWorkspaceLayout),
          &QAction::setEnabled);
  menus_->bind(CommandId::PlanManager, chooser, [chooser] { chooser->_open_plan_manager(); });
  menus_->bind(CommandId::ReplyPlanManager, chooser, [chooser] { chooser->_open_reply_plan_manager(); });
  menus_->bind(CommandId::MoneyManagement, chooser,
               [chooser] { chooser->_open_money_management_setting_dialog(); });
  menus_->bind(CommandId::SymbolList, chooser, [chooser] { chooser->_open_symbol_list_dialog(); });
  menus_->bind(CommandId::ResetWorkspaceLayout, chooser,
               [chooser] { chooser->_reset_current_workspace_splitter_state(); });
}

void MainWindow::_create_data_servers() {
  data_servers_ = std::make_unique<DataServers>(
      DataServers::Dependencies{*sources_.server_mgr, *sources_.feed, sources_.market_feed.get(),
                                *sources_.control, panels_, panels_loaded_, options_.start_collaborators,
                                store_, this, this, *this, *look_.scaling, *look_.widgets});
  DataServers* servers = data_servers_.get();
  connect(servers, &DataServers::api_base_changed, this, &MainWindow::_set_api_base);
  SymbolCatalogFeature* catalog = symbol_catalog_.get();
  connect(servers, &DataServers::catalog_sync_requested, catalog,
          [catalog] { catalog->_sync_symbols_from_server(true); });
  data_servers_->connect_sources();
  _safe_call("_build_server_panel", [this] {
    data_servers_->set_server_panel(
        main_window_cpp::make_server_panel(this, look_.scaling->display_settings()));
  });
}

void MainWindow::_start_collaborators() {
  if (!options_.start_collaborators) return;
  _safe_call("_start_chart_feed", [this] { main_window_cpp::start_at_base(*sources_.feed, api_base_url()); });
  _safe_call("_start_control_session",
             [this] { main_window_cpp::start_at_base(*sources_.control, api_base_url()); });
  _safe_call("_start_server_manager", [this] { sources_.server_mgr->start(); });
}

void MainWindow::_set_api_base(const std::string& api_base) {
  std::lock_guard<std::mutex> hold(sources_.api_base_mu);
  sources_.api_base_url = api_base;
}

void MainWindow::_build_workspace_widgets(QWidget& root, QVBoxLayout& root_layout) {
  _create_chart_lifecycle();
  _create_workspace_activation(root, root_layout);
  workspace_activation_->build_placeholder();
  workspace_->restore();
  // With a known data server the panels load at once; otherwise the first
  // server the manager selects loads them.
  if (options_.start_collaborators && !api_base_url().empty()) _load_all_panels("initial-load");
}

void MainWindow::_create_chart_lifecycle() {
  chart_lifecycle_ = std::make_unique<ChartLifecycle>(ChartLifecycle::Dependencies{
      .store = store_,
      .clock = clock(),
      .data = *chart_data_,
      .feed = sources_.feed.get(),
      .proxy_feed = sources_.proxy_feed.get(),
      .panels = panels_,
      .panel_ports = panel_ports_,
      .jobs = *panel_jobs_,
      .replay = *replay_,
      .view_states = *view_states_,
      .drawings = *drawings_glue_,
      .workspace = *workspace_,
      .selected_account = selected_trade_account_,
      .account_symbols = *trade_accounts_,
      .diagnostics = *status_,
      .theme = theme_family(),
      .panel_settings = interfaces_->panel_settings,
      .alert_dialogs = interfaces_->dialogs,
      .history_marks = *trade_history_feature_,
      .init_concurrency = chart_init_concurrency(options_.runtime_profile),
      .dialog_parent = this,
  });
  chart_data_->set_lifecycle(*chart_lifecycle_);
  ChartLifecycle* lifecycle = chart_lifecycle_.get();
  if (options_.on_chart_reload)
    connect(lifecycle, &ChartLifecycle::chart_reload_passed, this, options_.on_chart_reload);
  if (options_.on_lazy_load_error)
    connect(lifecycle, &ChartLifecycle::lazy_load_failed, this, options_.on_lazy_load_error);
  // What the others do about its news and the chart views' requests.
  TradeRays* rays = trade_rays_.get();
  DrawingsGlue* drawings = drawings_glue_.get();
  connect(lifecycle, &ChartLifecycle::chart_body_attached, rays,
          [rays](int, int chart_id) { rays->on_chart_view_attached(chart_id); });
  connect(lifecycle, &ChartLifecycle::visible_symbols_changed, this,
          [this] { refresh_local_meta_quotes_for_visible_panels(*this); });
  connect(lifecycle, &ChartLifecycle::chart_flush_requested, rays,
          [rays](int chart_id) { rays->schedule_chart_flush(chart_id, {}, 0); });
  connect(lifecycle, &ChartLifecycle::price_alert_fired, this,
          [this](const std::string& title, const std::string& message) {
            tray_->show_price_alert(title, message);
          });
  connect(lifecycle, &ChartLifecycle::session_times_fetched, this,
          [this](const Json& times) { sessions_->on_fetched_session_times(times); });
  connect(lifecycle, &ChartLifecycle::panel_crosshair, drawings, &DrawingsGlue::on_panel_crosshair);
  connect(lifecycle, &ChartLifecycle::drawings_changed, drawings, &DrawingsGlue::on_panel_drawings);
  connect(lifecycle, &ChartLifecycle::drawing_move_state_changed, drawings,
          &DrawingsGlue::on_panel_drawing_move_state);
  connect(lifecycle, &ChartLifecycle::trade_positions_changed, drawings,
          &DrawingsGlue::on_panel_trade_positions);
  connect(lifecycle, &ChartLifecycle::replay_event, replay_.get(), &ReplayFeature::on_chart_replay_event);
  connect(data_servers_.get(), &DataServers::charts_reload_requested, lifecycle,
          &ChartLifecycle::reload_charts_for_source_change);
  // The sessions dialog and the performance tuning refresh a panel's zones here.
  connect(sessions_.get(), &SessionsFeature::session_time_context_changed, lifecycle,
          &ChartLifecycle::refresh_panel_zone);
  connect(look_.perf.get(), &ChartPerfTuning::session_time_context_changed, lifecycle,
          &ChartLifecycle::refresh_panel_zone);
  guarded_connect(menus_->single_symbol_combo(), &QComboBox::currentIndexChanged, this,
                  "MainWindow._on_single_symbol_changed",
                  [lifecycle] { lifecycle->on_single_symbol_changed(); });
  menus_->bind(CommandId::ResetStorageCache, this, [lifecycle] { lifecycle->on_reset_storage_cache(); });
}

// The workspace's panels in the central widget, and the panel state they keep.
void MainWindow::_create_workspace_activation(QWidget& root, QVBoxLayout& root_layout) {
  panel_state_ = std::make_unique<PanelState>(PanelState::Dependencies{
      .store = store_,
      .panels = panels_,
      .scheduler = options_.scheduler,
      .workspace = *workspace_,
      .lifecycle = *chart_lifecycle_,
      .data = *chart_data_,
      .drawings = *drawings_glue_,
  });
  connect(panel_state_.get(), &PanelState::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(chart_lifecycle_.get(), &ChartLifecycle::symbol_change_reload_guard_requested, panel_state_.get(),
          qOverload<int>(&PanelState::schedule_symbol_change_reload_guard));
  workspace_activation_ = std::make_unique<WorkspaceActivation>(WorkspaceActivation::Dependencies{
      .store = store_,
      .panels = panels_,
      .panel_ports = panel_ports_,
      .root = root,
      .root_layout = root_layout,
      .workspace = *workspace_,
      .lifecycle = *chart_lifecycle_,
      .panel_state = *panel_state_,
      .view_states = *view_states_,
      .data = *chart_data_,
      .jobs = *panel_jobs_,
      .api = *this,
      .symbols = *symbol_scopes_,
      .panels_loaded = panels_loaded_,
      .before_panel = options_.before_workspace_panel,
      .create_chart_view = options_.create_chart_view,
  });
  WorkspaceActivation* activation = workspace_activation_.get();
  WorkspaceFeature* chooser = workspace_.get();
  connect(chooser, &WorkspaceFeature::single_requested, activation,
          &WorkspaceActivation::on_single_requested);
  connect(chooser, &WorkspaceFeature::plan_requested, activation, &WorkspaceActivation::on_plan_requested);
  connect(chooser, &WorkspaceFeature::layout_sizes_changed, activation,
          &WorkspaceActivation::schedule_overlay_hit_target_refresh);
  connect(chart_lifecycle_.get(), &ChartLifecycle::chart_body_attached, activation,
          &WorkspaceActivation::schedule_overlay_hit_target_refresh);
  connect(activation, &WorkspaceActivation::panel_built, settings_.get(), &SettingsFeature::connect_panel);
  connect(activation, &WorkspaceActivation::panel_built, this,
          [this](ChartPanel* panel) { sessions_->apply_sessions_to_panel(panel); });
  connect(activation, &WorkspaceActivation::panel_built, this, &MainWindow::apply_panel_availability);
  connect(activation, &WorkspaceActivation::panels_ready, this, [this] { sessions_->_wire_panel_toggles(); });
  connect(activation, &WorkspaceActivation::visible_symbols_changed, this,
          [this] { refresh_local_meta_quotes_for_visible_panels(*this); });
}

void MainWindow::_load_all_panels(const std::string& reason) {
  if (panels_.empty()) return;
  panels_loaded_ = true;
  _safe_call("_load_panels", [&] {
    main_window_cpp::load_panels(*chart_lifecycle_, *chart_data_, static_cast<int>(panels_.size()), reason);
  });
}

// ---- families

ShadowDrawings& MainWindow::shadow_drawings() const {
  return drawings_glue_->shadow();
}

void MainWindow::set_trade_family(std::shared_ptr<MainWindowTradeExecution> family) {
  if (family) trade_family_ = std::move(family);
  refresh_command_availability();
}
void MainWindow::set_positions_monitor(std::shared_ptr<PositionsMonitor> monitor) {
  if (monitor) {
    positions_monitor_ = std::move(monitor);
    // The Darid-Izor quote lines follow the quote-line settings.
    if (DaridIzorQuotes* quotes = positions_monitor_->local_meta_quotes())
      guarded_connect(quote_lines_.get(), &QuoteLines::quote_settings_changed, positions_monitor_.get(),
                      "MainWindow._refresh_local_meta_quote_panels_from_cache",
                      [quotes] { quotes->_refresh_local_meta_quote_panels_from_cache(); });
  }
  trade_accounts_->set_positions_monitor(positions_monitor_.get());
  local_meta_positions_->set_positions_monitor(positions_monitor_.get());
  darid_izor_->set_pollers(positions_monitor_.get());
  refresh_command_availability();
}

void MainWindow::show_status_message(const QString& text, int timeout_ms) {
  statusBar()->showMessage(text, timeout_ms);
}

CacheFirst& MainWindow::cache_first() const {
  return chart_lifecycle_->cache_first();
}

// ---- guarded steps

bool MainWindow::_safe_call(const std::string& name, const std::function<void()>& step) {
  if (!step) return false;
  return static_cast<bool>(capture("MainWindow." + name, step));
}

LocalMetaRuntimeLock* MainWindow::local_meta_host_runtime_lock() const {
  return darid_izor_ ? darid_izor_->runtime_lock() : nullptr;
}

std::string MainWindow::local_meta_host_connection_state() const {
  return darid_izor_ ? darid_izor_->connection_state() : std::string("idle");
}

void MainWindow::track_local_meta_worker(QThread* worker) {
  background_threads_->track(worker);
}

void MainWindow::untrack_local_meta_worker(QThread* worker) {
  background_threads_->untrack(worker);
}

// ---- background workers

void MainWindow::closeEvent(QCloseEvent* event) {
  look_.perf->stop_adaptive_performance_governor();
  background_threads_->stop_timers();
  _safe_call("_save_current_workspace_splitter_state",
             [this] { workspace_->save_current_workspace_splitter_state(); });
  _safe_call("_flush_open_chart_states_best_effort",
             [this] { view_states_->flush_open_chart_states_best_effort(); });
  _safe_call("stop_journal_video_recorder", [this] { journal_->stop_recorder(); });
  _safe_call("close_local_meta_history_mirror", [this] { risk_lock_->shutdown(1.5); });
  _safe_call("_shadow_flush_drawings_pending", [this] { drawings_glue_->shadow().drain_and_stop(); });
  _safe_call("_shutdown_symbol_metadata_persistence",
             [this] { main_window_cpp::shut_down_symbol_metadata(symbol_metadata_cache()); });
  _safe_call("shutdown_update_manager", [this] { tray_->shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS); });
  _safe_call("stop_chart_feed", [this] {
    main_window_cpp::stop_chart_feeds(sources_.feed.get(), sources_.market_feed.get(),
                                      sources_.proxy_feed.get());
  });
  if (sources_.control) _safe_call("stop_control_session", [this] { sources_.control->stop(); });
  if (sources_.coordinator) _safe_call("close_load_coordinator", [this] { sources_.coordinator->close(); });
  if (sources_.server_mgr) _safe_call("stop_server_manager", [this] { sources_.server_mgr->stop(); });
  background_threads_->shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS);
  QMainWindow::closeEvent(event);
}

}  // namespace vantrel
