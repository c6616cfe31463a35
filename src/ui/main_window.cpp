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
#include "core/clock.h"
#include "application/workspace/chart_bar_guard.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "core/config.h"
#include "core/features.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/runtime_profile.h"
#include "core/startup_diagnostics.h"
#include "core/value_rules.h"
#include "feeds/dp_chart_feed.h"
#include "local_meta/chart_feed.h"
#include "feeds/ws_feed.h"
#include "feeds/proxy_chart_feed.h"
#include "feeds/dp_control_session.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/async_orders.h"
#include "local_meta/ward_haven_bridge.h"
#include "local_meta/storage.h"
#include "servers/manager.h"
#include "storage/sqlite_store.h"
#include "theming/theme_manager.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/guarded_connect.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/trading/classic_orders.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/servers/data_servers.h"
#include "ui/shell/docks.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window_menus.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/trading/pending_orders.h"
#include "ui/money_management/money_management.h"
#include "ui/shell/perf.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/workspace_activation.h"
#include "ui/workspace/workspace_feature.h"
#include "ui/replay/replay_feature.h"
#include "ui/positions/positions_monitor.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/shell/tool_dialogs.h"
#include "ui/main_window_trade_execution.h"
#include "ui/notices/public_messages.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/settings/reports.h"
#include "ui/trading/risk_lock.h"
#include "ui/trading/tool_modes.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/shell/scaling.h"
#include "ui/history/trade_history_feature.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/sessions/sessions.h"
#include "ui/settings/settings_feature.h"
#include "ui/drawings/shadow_drawings.h"
#include "ui/workspace/cache_first.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/workspace/panel_state.h"
#include "ui/workspace/view_states.h"
#include "ui/shell/shell_dialogs.h"
#include "ui/shell/shell_widgets.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/accounts/broker_time.h"
#include "ui/shell/tray.h"
#include "ui/servers/server_panel.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/main_window_commands.h"
#include "ui/common/retained_threads.h"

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
  // The window hears of the end before the thread is deleted.
  const auto start = [thread] {
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
  };
  const auto track_and_start = [window, thread, start] {
    // A window that has shut down waits for nothing more: the order runs alone.
    if (!window->background_threads().shut_down()) window->background_threads().track(thread);
    start();
  };
  if (QThread::currentThread() == window->thread()) {
    hold.unlock();
    track_and_start();
    return;
  }
  // Posted under the lock, so the window is still there; one destroyed
  // before the post runs leaves the order to run alone.
  QMetaObject::invokeMethod(window, track_and_start, Qt::QueuedConnection);
  QObject::connect(window, &QObject::destroyed, thread, [thread, start] {
    if (!thread->isRunning() && !thread->isFinished()) start();
  });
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

// Every worker and timer of the window, with the Darid-Izor steps around the shutdown's wait.
std::unique_ptr<BackgroundThreads> make_background_threads(MainWindow& window) {
  MainWindow* w = &window;
  BackgroundThreads::Dependencies d{.owner = window};
  d.finished = [w](QThread* thread) {
    if (MainWindowDaridIzor* lifecycle = w->darid_izor()) {
      w->_safe_call("_on_local_meta_drain_worker_finished",
                    [&] { lifecycle->_on_local_meta_drain_worker_finished(thread); });
    }
  };
  d.before_wait = [w] {
    leave_order_threads(w);
    MainWindowDaridIzor& lifecycle = *w->darid_izor();
    w->_safe_call("_cancel_local_meta_retries", [&] { lifecycle.cancel_for_shutdown(SHUTTING_DOWN_MESSAGE); });
    w->_safe_call("_stop_shutdown_timers", [&] {
      lifecycle.deadline_timer()->stop();
      if (PositionsMonitor* monitor = w->positions_monitor()) monitor->stop_live_trades_polling();
    });
    if (!w->_safe_call("_quiesce_local_meta_consumers", [&] { lifecycle.quiesce_for_shutdown(); })) {
      startup_local_meta_log("local_meta_shutdown_quiesce_failed",
                             {{"error", "the Darid-Izor consumers could not be fenced"}});
    }
  };
  d.after_wait = [w] {
    MainWindowDaridIzor& lifecycle = *w->darid_izor();
    QThread* worker = w->background_threads().slot(LOCAL_META_CONNECT_WORKER);
    if (worker && worker->isRunning()) {
      // The terminal call may still hold the terminal; the lock stays with
      // this process until it ends.
      startup_local_meta_log("local_meta_mutex_retained_for_native_worker_on_shutdown",
                             {{"attempt_id", lifecycle.attempt_id()}});
      lifecycle.retain_runtime_lock_until_exit();
    } else {
      w->_safe_call("_release_local_meta_runtime_lock",
                    [&] { lifecycle._release_local_meta_runtime_lock("application_shutdown"); });
    }
  };
  return std::make_unique<BackgroundThreads>(std::move(d));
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

// The Darid-Izor trade context, consent and the chart feed's context, over
// the accounts, the feed and the status bar.
std::unique_ptr<MainWindowDaridIzorContext> make_darid_izor_context(MainWindow& window) {
  MainWindow* w = &window;
  MainWindowDaridIzorContext::Dependencies dependencies{window.store(), window.trade_accounts()};
  dependencies.feed = dynamic_cast<LocalMetaChartFeed*>(window.feed());
  dependencies.parent = w;
  dependencies.clock = &window.clock();
  dependencies.scheduler = window.scheduler();
  dependencies.show_status = [w](const std::string& text, int timeout_ms) {
    w->statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
  };
  dependencies.show_toast = [w](const std::string& text, int timeout_ms) {
    (void)w->status().show_chart_panel_toast(QString::fromStdString(text), timeout_ms);
  };
  dependencies.monitor_time_context = [w] {
    const Json known = w->trade_accounts().broker_time_context();
    return known.is_null() ? Json::object() : known;
  };
  return std::make_unique<MainWindowDaridIzorContext>(std::move(dependencies));
}

// The Darid-Izor connection lifecycle over the accounts, the feed, the workers and the screen.
std::unique_ptr<MainWindowDaridIzor> make_darid_izor(MainWindow& window) {
  MainWindow* w = &window;
  MainWindowTradeAccounts& accounts = window.trade_accounts();
  MainWindowDaridIzor::Dependencies d{window.store(), window.clock(), accounts.selection(), accounts.account_connection()};
  d.scheduler = window.scheduler();
  d.worker_parent = w;
  d.feed = [w] { return dynamic_cast<LocalMetaChartFeed*>(w->feed()); };
  d.workers.shut_down = [w] { return w->background_threads().shut_down(); };
  // A native call is never interrupted: the worker ends when the terminal answers.
  d.workers.track = [w](QThread* worker, const std::string& slot) { w->background_threads().track(worker, [] {}, slot); };
  d.workers.slot = [w](const std::string& slot) { return w->background_threads().slot(slot); };
  d.workers.running = [w] { return w->background_threads().running(); };
  d.accounts.clear_runtime = [&accounts] { accounts._clear_selected_trade_backend_runtime(); };
  d.accounts.set_server_statuses = [&accounts](const std::string& trade, const std::string& terminal) {
    accounts.set_server_statuses(trade, terminal);
  };
  d.accounts.show_statuses = [&accounts] { accounts._show_trade_statuses(); };
  d.accounts.refresh_symbol_ui = [&accounts] { accounts._refresh_selected_trade_account_symbol_ui(); };
  d.accounts.set_title = [&accounts](const Json& record, const std::string& status, const std::string& label) {
    (void)accounts._set_trade_account_window_title(record, status, label, "darid-izor");
  };
  d.accounts.sync_menu_checks = [&accounts](const std::string& key) { accounts._sync_trade_accounts_menu_checks(key); };
  d.accounts.reset_history_runtime = [&accounts] { accounts._reset_trade_history_runtime_state(); };
  d.accounts.forget_symbols = [w](const std::string& key) {
    (void)w->symbol_scopes().set_cached_symbols_for_account(key, {});
  };
  d.accounts.refresh_symbols = [w] { w->symbol_scopes().refresh_account_symbols_async(); };
  d.screen.show_status = [w](const std::string& text, int ms) {
    w->statusBar()->showMessage(QString::fromStdString(text), ms);
  };
  d.screen.show_loading = [w](const std::string& owner, const std::string& text) {
    w->workspace().show_loading(owner, text);
  };
  d.screen.hide_loading = [w](const std::string& owner) { w->workspace().hide_loading(owner); };
  d.screen.refresh_accounts_dock = [w] {
    if (MainWindowAccountsDock* dock = w->accounts_dock_if_built()) dock->_refresh_trade_accounts_dock();
  };
  d.screen.sync_accounts_dock = [w] {
    if (MainWindowAccountsDock* dock = w->accounts_dock_if_built()) dock->_sync_trade_accounts_dock_selection();
  };
  d.screen.title = [w] { return w->windowTitle(); };
  d.screen.set_title = [w](const QString& title) { w->setWindowTitle(title); };
  d.review.enter_if_locked = [w](long long id, const Json& record, const std::string& label,
                                    const std::string& message) {
    RiskLock& risk = w->risk_lock();
    if (!risk.feature_available()) return false;
    risk._ensure_ward_haven_monitor_for_account(id);
    const WardHavenAccountStatus status = risk._ward_haven_status_for_local_meta_account(record);
    if (!status.locked) return false;
    risk._enter_ward_haven_review_only(id, record, label, status, message);
    return true;
  };
  d.review.activated = [w](long long id) { w->risk_lock()._on_ward_haven_local_meta_activated(id); };
  d.followers.start_pollers = [w](long long id) -> Result<bool> {
    PositionsMonitor* monitor = w->positions_monitor();
    if (!monitor) return Failure{LOCAL_META_POLLERS_UNAVAILABLE};
    return monitor->start_local_meta_pollers(id);
  };
  d.followers.start_monitor = [w] {
    if (PositionsMonitor* monitor = w->positions_monitor()) monitor->start_live_trades_monitor();
  };
  d.followers.refresh_history = [w] { w->trade_history_feature().refresh(true); };
  d.followers.refresh_chart_feed = [w](bool reload, bool force) {
    w->chart_lifecycle().refresh_active_chart_feed(reload, force);
  };
  return std::make_unique<MainWindowDaridIzor>(std::move(d));
}

// The tool dialogs modal over the window, on its store and its prompts of the moment.
ToolDialogs window_tool_dialogs(MainWindow& window) {
  MainWindow* w = &window;
  return ToolDialogs({.store = window.store(),
                      .parent = w,
                      .prompts = [w] { return &w->prompts(); },
                      .center = [w](QDialog* dialog) { w->docks().center_on_main(dialog); }});
}

}  // namespace main_window_cpp

// ---- module helpers

PollingCadence _runtime_polling_cadence(const Json& profile) {
  const std::string tier = runtime_profile::runtime_profile_tier(profile);
  if (tier == "ultra_low") return {1000, 800, 2000, 100, 300, 2000};
  if (tier == "weak") return {750, 650, 1600, 80, 250, 1500};
  return {};
}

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
    : QMainWindow(parent),
      store_(store),
      options_(std::move(options)) {
  if (!options_.clock) options_.clock = &system_clock();
  setWindowTitle(QString::fromUtf8(config::APP_NAME));
  resize(1400, 850);
  if (!options_.runtime_profile.is_object() || options_.runtime_profile.empty())
    options_.runtime_profile = runtime_profile::load_runtime_profile();
  cadence_ = _runtime_polling_cadence(options_.runtime_profile);
  background_threads_ = main_window_cpp::make_background_threads(*this);

  // The commands exist before any family, so each binds its own as it is made.
  menus_ = std::make_unique<MainWindowMenus>(*this);
  _create_look_families();
  _create_settings_families();
  MainWindowMenuOptions menu_options;
  menu_options.journal_enabled = features::feature_enabled("journal");
  menu_options.journal_review_enabled = features::feature_enabled("journal_review");
  menu_options.theme =
      theming::application_theme_is_light() ? QStringLiteral("light") : QStringLiteral("dark");
  menus_->build_menus(menu_options, release_trade_accounts_menu_gates());
  menus_->build_corner(menu_options);

  main_window_cpp::host_order_threads(this);
  const main_window_cpp::StartingSelection selection = main_window_cpp::resolve_trade_account_selection(store_);
  persisted_trade_account_ = selection.persisted;
  selected_trade_account_ = selection.selected;
  shadow_drawings_ = std::make_unique<ShadowDrawings>(store_, config::DRAWINGS_ENGINE, this);
  drawings_glue_ = std::make_unique<DrawingsGlue>(DrawingsGlue::Dependencies{
      .store = store_,
      .panels = panels_,
      .shadow = [this]() -> ShadowDrawings& { return *shadow_drawings_; },
      .monitor_account_key = [this] { return positions_monitor_account_key(positions_monitor()); },
      .pending_order_drawings_changed =
          [this](int chart_id, const std::string& symbol, const std::string& payload) {
            if (TradeToolModes* modes = installed_trade_tool_modes(trade_execution()))
              modes->handle_pending_order_drawings_changed(chart_id, symbol, payload);
          },
      .guarded = [this](const std::string& name,
                        const std::function<void()>& step) { return _safe_call(name, step); },
  });
  trade_rays_ = make_window_trade_rays(*this);
  drawings_glue_->set_trade_rays(trade_rays_);
  view_states_ = std::make_unique<ViewStates>(ViewStates::Dependencies{
      store_, panels_, [this](int slot) { drawings_glue_->set_last_interacted_panel_idx(slot); },
      [this](int slot) { drawings_glue_->flush_panel_drawings(slot); },
      [this] { shadow_drawings_->_shadow_flush_drawings_pending(); }});
  PanelState::Dependencies panel_state{store_, panels_, options_.scheduler};
  panel_state.show_loading = [this](const std::string& owner, const std::string& text) {
    workspace_->show_loading(owner, text);
  };
  panel_state.hide_loading = [this](const std::string& owner) { workspace_->hide_loading(owner); };
  panel_state.show_status = [this](const std::string& text, int ms) {
    statusBar()->showMessage(QString::fromStdString(text), ms);
  };
  panel_state.loader_active = [this] { return sources_.coordinator != nullptr; };
  panel_state.reload = [this](int slot, const std::string& reason) {
    chart_lifecycle_->reload_chart_data(slot, true, true, reason);
  };
  panel_state.remember_pair = [this](int slot, const std::string& symbol, const std::string& tf) {
    chart_lifecycle_->remember_symbol_change_pair(slot, symbol, tf);
  };
  panel_state.pairs = [this]() -> const PanelState::SymbolPairs& { return chart_lifecycle_->symbol_change_pairs(); };
  panel_state.clear_pairs = [this] { chart_lifecycle_->clear_symbol_change_pairs(); };
  panel_state.reload_guard_busy = [this](int slot) { return chart_lifecycle_->panel_reload_guard_busy(slot); };
  panel_state.load_owned_drawings = [this](int slot, const std::string& symbol) {
    return drawings_glue_->load_owned_drawings(slot, symbol);
  };
  panel_state.filter_drawings_for_account = [this](const std::string& payload) {
    return drawings_glue_->filter_runtime_drawings_payload_for_active_account(payload);
  };
  panel_state.broadcast_synced_drawings = [this](const std::string& symbol) {
    (void)drawings_glue_->broadcast_synced_drawings(symbol);
  };
  panel_state_ = std::make_unique<PanelState>(std::move(panel_state));
  _create_chart_data();
  cache_first_ = std::make_unique<CacheFirst>(CacheFirst::Dependencies{
      .store = store_,
      .host = *chart_data_,
      .panels = panels_,
      .view_states = *view_states_,
      .feed = [this]() -> DpChartFeed* { return sources_.feed.get(); },
      .lifecycle = [this]() -> ChartLifecycle& { return *chart_lifecycle_; },
      .guarded = [this](const std::string& name,
                        const std::function<void()>& step) { return _safe_call(name, step); },
      .refresh_trade_history_overlays =
          [this] {
            if (trade_history_feature().overlays_shown()) trade_history_feature().refresh_overlays();
          },
      .chart_ready = [this](ChartPanel& panel) { chart_data_->chart_ready(panel); },
  });
  symbol_scopes_ = make_symbol_scopes(*this);
  trade_accounts_ = make_trade_accounts(*this, selected_trade_account_, persisted_trade_account_);
  darid_izor_ = main_window_cpp::make_darid_izor(*this);
  background_threads_->own_timer(darid_izor_->deadline_timer());
  // Before the accounts' runtime, whose start may already reset the history.
  trade_history_feature_ = make_trade_history_feature(*this);
  risk_lock_->set_review_owners(darid_izor_.get(), menus_->act_ward_haven_check_day(),
                                trade_history_feature_.get());
  trade_accounts_->build_initial_runtime();
  local_meta_trade_lines_ = make_local_meta_trade_lines(*this);
  local_meta_positions_ =
      std::make_unique<MainWindowLocalMetaPositions>(darid_izor_poller_dependencies(*this));
  symbol_catalog_ = make_symbol_catalog_feature(*this);
  _create_collaborators();
  status_ = std::make_unique<MainWindowStatus>(MainWindowStatus::Dependencies{
      .clock = clock(),
      .timer_parent = *this,
      .timers = *background_threads_,
      .status_ms = cadence_.status_ms,
      .scheduler = options_.scheduler,
      .feed = [this] { return sources_.feed.get(); },
      .panels = panels_,
      .toggle_server_panel = [this] { data_servers_->_toggle_server_panel(); },
      .server_panel_available = [this] { return data_servers_->server_panel().available(); },
  });
  status_->build(statusBar());
  darid_izor_context_ = main_window_cpp::make_darid_izor_context(*this);
  darid_izor_context_->install();
  tray_ = std::make_unique<MainWindowTray>(MainWindowTray::Dependencies{
      .window = *this,
      .store = store_,
      .clock = clock(),
      .shut_down = [this] { return background_threads_->shut_down(); },
      .check_public_messages = [this] { look_.public_messages->_check_public_messages(); },
      .help_menu = [this] { return menus_->help_menu(); },
      .update_action = [this] { return menus_->act_update(); },
  });
  // Windows built without collaborators (tests) have no server to ask.
  if (options_.start_collaborators)
    _safe_call("_sync_symbols_from_server", [this] { symbol_catalog_->_sync_symbols_from_server(false); });
  auto* root = new QWidget(this);
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);
  setCentralWidget(root);
  root_layout->addWidget(menus_->build_public_message_bar(root), 0);
  _build_workspace_widgets(*root, *root_layout);
  _safe_call("_init_update_checker", [this] { tray_->_init_update_checker(); });
  _safe_call("_show_update_failure_if_any", [this] { tray_->_show_update_failure_if_any(); });
  _init_docks();
  // Before the saved account is selected again, which starts the monitor.
  _safe_call("_install_positions_monitor", [this] { (void)install_positions_monitor(*this); });
  risk_lock_->set_positions_monitor(positions_monitor());
  _safe_call("_install_trade_execution", [this] { (void)install_trade_execution(*this); });
  _safe_call("_install_classic_orders", [this] { orders_ = make_window_chart_orders(*this); });
  _safe_call("_install_pending_orders", [this] { (void)install_pending_orders(*this); });
  _safe_call("_install_risk_trades", [this] { (void)install_risk_trades(*this); });
  _safe_call("_install_classic_latency_autotest", [this] { (void)install_classic_latency_autotest(*this); });
  _safe_call("_install_money_management_pass", [this] { install_money_management_pass(*this); });
  _safe_call("_install_broker_time_context", [this] { (void)install_broker_time_context(*this); });
  bind_window_trade_rays(*this);
  (void)install_settings_dialogs(*this);
  register_window_shell_widgets(*this);
  trade_columns_ = make_trade_columns(*this);
  trade_columns_->install();
  // After the columns family, whose signals its dock connects to.
  _safe_call("_install_trade_history", [this] { trade_history_feature_->install(); });
  (void)install_journal_dialogs(*this);
  finish_window_look(*this);
  menus_->bind(CommandId::Exit, this, [this] { close(); });
  menus_->bind(CommandId::LiveTrades, this, [this] { open_bottom_dock("live"); });
  menus_->bind(CommandId::TradeHistory, this, [this] { open_bottom_dock("history"); });
  refresh_command_availability();
  // Once the status bar, the docks and the panels exist, so the restored
  // account's session, statuses, title and symbols all reach the screen.
  _safe_call("_refresh_trade_accounts_menu", [this] {
    if (!persisted_trade_account_.is_local_meta()) trade_accounts_->_refresh_trade_accounts_menu(true);
  });
  status_->start_timers();
  risk_lock_->_init_optional_ward_haven_runtime();
  // The start-up check: a command nobody receives is disabled, not silent.
  menus_->disable_commands_without_receiver();
}

void MainWindow::_create_chart_data() {
  chart_data_ = std::make_unique<ChartData>(ChartData::Dependencies{
      .store = store_,
      .clock = clock(),
      .panels = panels_,
      .panel_ports = panel_ports_,
      .view_states = *view_states_,
      .selected_account = selected_trade_account_,
      // The accounts and the Darid-Izor context come after the chart data.
      .trade_session =
          [this] {
            const Json session = trade_accounts_ ? trade_accounts_->_mt5_proxy_session() : Json();
            return session.is_string() ? session.get<std::string>() : std::string();
          },
      .local_meta_chart_feed_active =
          [this] {
            if (!darid_izor_context_) return false;
            const std::optional<LocalMetaChartContext> context =
                darid_izor_context_->chart_feed_context_record();
            return context && context->active;
          },
      .feed = [this] { return sources_.feed.get(); },
      .proxy_feed = [this] { return sources_.proxy_feed.get(); },
      .coordinator = [this] { return sources_.coordinator.get(); },
      .lifecycle = [this]() -> ChartLifecycle& { return *chart_lifecycle_; },
      .cache_first = [this]() -> CacheFirst& { return *cache_first_; },
      .api_base = [this] { return api_base_url(); },
      .panel_identity = [this](ChartPanel& panel) { return workspace_activation_->panel_identity(panel); },
      .apply_drawings = [this](int slot) { drawings_glue_->apply_drawings_to_panel(slot); },
      .chart_ready =
          [this](ChartPanel& panel) {
            _safe_call("_schedule_trade_overlay_chart_ready_flush", [&] {
              local_meta_trade_lines_->_schedule_trade_overlay_chart_ready_flush(&panel, 0);
            });
          },
  });
}


bool MainWindow::offers_bottom_dock(const std::string& key) const {
  if (key == "history") return trade_history_if_built() != nullptr;
  return positions_monitor_ && positions_monitor_->offers_dock(key);
}

void MainWindow::open_bottom_dock(const std::string& key) {
  if (key == "history") {
    _safe_call("_open_trade_history_window", [this] { trade_history_feature_->open(); });
    return;
  }
  if (positions_monitor_) positions_monitor_->open_dock(key);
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
  using namespace chart_loading;
  money_management_ = make_money_management(*this);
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
    sources_.market_feed = std::make_unique<LiveFeed>(&store_, QString::fromStdString(sources_.ws_url));
    // No trade connection is recorded for the relay until the trade accounts
    // are wired in; the relay feed then stays without one.
    sources_.proxy_feed = std::make_unique<ProxyChartFeed>(&store_, [] { return ProxyConnection{}; });
  });
  sources_.control = std::make_unique<DpControlSession>(&store_, provider);
  sources_.feed_port = std::make_unique<DpChartFeedPort>(*sources_.feed);
  sources_.control_clock = std::make_unique<DpControlClock>(*sources_.control);

  CoordinatorOptions coordinator_options;
  coordinator_options.progressive_bootstrap_enabled = config::remote_progressive_bootstrap_enabled();
  const int bars = config::remote_progressive_bootstrap_bars();
  coordinator_options.progressive_bootstrap_bars = bars > 0 ? bars : 600;
  _safe_call("_create_dp_load_coordinator", [&] {
    if (options_.fail_coordinator_construction) throw std::runtime_error("coordinator construction refused");
    ChartLoadingHost& host = *chart_data_;
    sources_.coordinator = std::make_unique<DpLoadCoordinator>(host, *sources_.feed_port, *sources_.control_clock, store_.db_path(),
                                                       coordinator_options);
  });
  // Not guarded: the window never runs without its replay coordinator.
  replay_ = std::make_unique<ReplayFeature>(ReplayFeature::Dependencies{
      panels_, *chart_data_, store_, sources_.feed.get(), sources_.coordinator ? sources_.coordinator->history_store() : nullptr,
      this, [this] { return theme_family().mode(); },
      [this] { return drawings_glue().last_interacted_panel_idx(); }});
  connect(replay_.get(), &ReplayFeature::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(replay_.get(), &ReplayFeature::checking_dialog_changed, this,
          [this](QWidget* dialog) { shell_widgets().chart_replay_checking_dialog = dialog; });
  menus_->bind(CommandId::Replay, replay_.get(),
               [replay = replay_.get()] { replay->_on_reply_placeholder_clicked(); });
  WorkspaceFeature::Dependencies workspace{store_};
  workspace.plan_combo = menus_->plan_combo();
  workspace.single_symbol_combo = menus_->single_symbol_combo();
  workspace.reply_plan_label = menus_->reply_plan_label();
  workspace.dialog_parent = this;
  workspace.overlay_parent = [this] { return centralWidget(); };
  workspace.container = [this] { return workspace_activation_ ? workspace_activation_->container() : nullptr; };
  workspace.active_symbols = [this] { return symbol_scopes_->active_symbols_for_ui(); };
  workspace.theme_mode = [this] { return theme_family().mode(); };
  const ToolDialogs tools = main_window_cpp::window_tool_dialogs(*this);
  workspace.run_plan_manager = [tools] { tools.run_plan_manager(); };
  workspace.run_reply_plan_manager = [tools](std::optional<long long> id, const std::string& theme) {
    return tools.run_reply_plan_manager(id, theme);
  };
  workspace.run_money_management_dialog = [tools] { tools.run_money_management_dialog(); };
  workspace.build_symbol_list_modal = [this] { return symbol_catalog_->_build_symbol_list_modal(); };
  workspace.refresh_symbol_list_dialog = [this] { symbol_scopes_->refresh_symbol_list_dialog(); };
  workspace.center_dialog = [this](QDialog* dialog) { docks_->center_on_main(dialog); };
  workspace_ = std::make_unique<WorkspaceFeature>(std::move(workspace));
  WorkspaceFeature* chooser = workspace_.get();
  connect(chooser, &WorkspaceFeature::single_requested, this,
          [this](const QString& symbol, const QString& tf) {
            workspace_activation_->activate_single(symbol.toStdString(), tf.toStdString(), isVisible());
          });
  connect(chooser, &WorkspaceFeature::plan_requested, this,
          [this](qint64 id) { workspace_activation_->activate_plan(id, isVisible()); });
  connect(chooser, &WorkspaceFeature::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(chooser, &WorkspaceFeature::layout_sizes_changed, this,
          [this] { workspace_activation_->schedule_overlay_hit_target_refresh(); });
  connect(chooser, &WorkspaceFeature::layout_reset_available, this,
          [this](bool available) { menus_->action(CommandId::ResetWorkspaceLayout)->setEnabled(available); });
  menus_->bind(CommandId::PlanManager, chooser, [chooser] { chooser->_open_plan_manager(); });
  menus_->bind(CommandId::ReplyPlanManager, chooser, [chooser] { chooser->_open_reply_plan_manager(); });
  menus_->bind(CommandId::MoneyManagement, chooser, [chooser] { chooser->_open_money_management_setting_dialog(); });
  menus_->bind(CommandId::SymbolList, chooser, [chooser] { chooser->_open_symbol_list_dialog(); });
  menus_->bind(CommandId::ResetWorkspaceLayout, chooser,
               [chooser] { chooser->_reset_current_workspace_splitter_state(); });
  ChartData* data = chart_data_.get();
  DpChartFeed* feed = sources_.feed.get();
  connect(feed, &DpChartFeed::live_tail_batch, data, &ChartData::on_live_tail_batch);
  connect(feed, &DpChartFeed::last_bar, data, &ChartData::on_last_bar);
  connect(feed, &DpChartFeed::bars_snapshot, data, &ChartData::on_bars_snapshot);
  connect(feed, &DpChartFeed::history_before, data, &ChartData::on_history_before);
  connect(feed, &DpChartFeed::history_batch, data, &ChartData::on_durir_history_batch);
  connect(feed, &DpChartFeed::history_reset_required, data, &ChartData::on_durir_history_reset_required);
  connect(feed, &DpChartFeed::snapshot_failed, data, &ChartData::on_durir_snapshot_failed);
  connect(feed, &DpChartFeed::history_request_failed, data, &ChartData::on_history_request_failed);
  guarded_connect(
      feed, &DpChartFeed::provider_state_changed, this, "MainWindow._on_chart_provider_state",
      [this, feed](const Json& state) { chart_lifecycle_->on_chart_provider_state(feed, state); });
  connect(sources_.control.get(), &DpControlSession::snapshot_changed, data, &ChartData::on_control_snapshot);
  data_servers_ = std::make_unique<DataServers>(DataServers::Dependencies{
      *sources_.server_mgr, *sources_.feed, sources_.market_feed.get(), *sources_.control, panels_, panels_loaded_, options_.start_collaborators,
      store_, this, this, [this] { return api_base_url(); },
      [this](const std::string& word) {
        if (!status_) return false;
        status_->report_data_server_status(word);
        return true;
      },
      [this] { return look_.scaling->display_settings(); },
      [this](QWidget* widget) { look_.scaling->_apply_display_settings_to_dock_content(widget); },
      [this](const std::string& name, const std::function<void()>& step) { (void)_safe_call(name, step); }});
  DataServers* servers = data_servers_.get();
  connect(servers, &DataServers::server_panel_installed, this, [this](QWidget* widget, bool available) {
    look_.widgets->server_panel = widget;
    if (status_) status_->set_server_panel_available(available);
  });
  connect(servers, &DataServers::api_base_changed, this, [this](const std::string& api) { _set_api_base(api); });
  connect(servers, &DataServers::catalog_sync_requested, this,
          [this] { symbol_catalog_->_sync_symbols_from_server(true); });
  connect(servers, &DataServers::switching, this, [this] {
    if (status_) status_->apply_data_server_status_now("connecting");
  });
  connect(servers, &DataServers::charts_reload_requested, this, [this] {
    for (int slot = 0; slot < static_cast<int>(panels_.size()); ++slot) {
      // The reload entry asks the replay question itself.
      chart_lifecycle_->reload_chart_data(slot, true, false, "source-change");
    }
    chart_data_->update_stream_targets();
  });
  data_servers_->connect_sources();
  _safe_call("_build_server_panel", [this] {
    auto panel = std::make_unique<ServerPanel>(this);
    panel->hide();
    panel->apply_display_settings(look_.scaling->display_settings());
    data_servers_->set_server_panel(std::move(panel));
  });

  if (!options_.start_collaborators) return;
  _safe_call("_start_chart_feed", [this] {
    sources_.feed->set_api_base_url(api_base_url());
    sources_.feed->start();
  });
  _safe_call("_start_control_session", [this] {
    sources_.control->set_api_base_url(api_base_url());
    sources_.control->start();
  });
  _safe_call("_start_server_manager", [this] { sources_.server_mgr->start(); });
}

void MainWindow::_set_api_base(const std::string& api_base) {
  std::lock_guard<std::mutex> hold(sources_.api_base_mu);
  sources_.api_base_url = api_base;
}

void MainWindow::_build_workspace_widgets(QWidget& root, QVBoxLayout& root_layout) {
  const ToolDialogs tools = main_window_cpp::window_tool_dialogs(*this);
  ChartLifecycle::Dependencies dependencies{
      .store = store_,
      .clock = clock(),
      .host = *chart_data_,
      .feed = sources_.feed.get(),
      .proxy_feed = sources_.proxy_feed.get(),
      .bar_guard = chart_data_->bar_guard(),
      .panels = panels_,
      .panel_ports = panel_ports_,
      .live_bar_state = chart_data_->live_bar_state(),
      .replay = *replay_,
      .view_states = *view_states_,
      .coordinator = [this] { return sources_.coordinator.get(); },
      .workspace_generation = [this] { return workspace_activation_->generation(); },
      .panel_identity = [this](ChartPanel& panel) { return workspace_activation_->panel_identity(panel); },
      .job_matches_panel =
          [this](const Json& job, int slot) { return workspace_activation_->job_matches_panel(job, slot); },
      .stream_chart_id = [this](ChartPanel& panel) { return chart_data_->stream_chart_id(panel); },
      .init_concurrency = chart_init_concurrency(options_.runtime_profile),
      .chart_diag = [this]() -> Json* { return status_ ? &status_->chart_diag() : nullptr; },
      .set_chart_source_decision =
          [this](const ChartSourceDecision& decision) {
            if (status_) status_->set_chart_source_decision(decision);
          },
      .theme_mode = [this] { return theme_family().mode(); },
      .apply_panel_settings =
          [this](ChartPanel& panel) {
            settings().apply_chart_panel_settings_to_panel(&panel);
            MainWindowPerf& perf = perf_tuning();
            perf._apply_perf_tuning_to_panel(&panel, perf._current_perf_tuning());
            if (sessions_->sessions_settings().is_object())
              panel.apply_sessions_settings(sessions_->sessions_settings());
          },
      .sessions_settings = [this]() -> const Json& { return sessions_->sessions_settings(); },
      .active_mode = [this] { return workspace_->active_mode(); },
      .active_plan_id = [this] { return workspace_->active_plan_id(); },
      .single_symbol_combo = [this] { return shell_widgets().single_symbol_combo; },
      .exact_account_symbol =
          [this](const std::string& symbol) {
            return trade_accounts_->_local_meta_exact_symbol_for_account(
                symbol, selected_trade_account().local_account_id);
          },
      .decode_snapshot_error =
          [this](const std::string& message) {
            return chart_data_->decode_current_local_meta_snapshot_error(message);
          },
      .load_cached_chart =
          [this](ChartPanel& panel, const std::string& full_symbol, const std::string& timeframe, int count,
                 bool reset_view) {
            return cache_first_->load_cached_chart_into_panel(panel, full_symbol, timeframe, count,
                                                              reset_view);
          },
      .clear_startup_view_restore =
          [this](ChartPanel& panel) { cache_first_->clear_panel_startup_view_restore(panel); },
      .guarded = [this](const std::string& name,
                        const std::function<void()>& step) { return _safe_call(name, step); },
      .visible_crosshair = [this](int slot) -> std::optional<std::pair<std::string, double>> {
        const auto& state = drawings_glue_->crosshair_state();
        const auto it = state.find(slot);
        if (it == state.end() || !it->second.visible) return std::nullopt;
        return std::pair{it->second.symbol, it->second.price};
      },
      .open_price_alerts_dialog =
          [tools](const std::string& symbol, std::optional<double> crosshair, std::optional<double> last,
                  int owner_chart_id, const std::function<void()>& on_change) {
            tools.open_price_alerts_dialog(symbol, crosshair, last, owner_chart_id, on_change);
          },
      .edit_price_alert =
          [tools](const Json& alert, std::optional<double> last, std::optional<double> crosshair) {
            return tools.edit_price_alert(alert, last, crosshair);
          },
      .dialog_parent = this,
      .on_chart_reload = options_.on_chart_reload,
      .on_lazy_load_error = options_.on_lazy_load_error,
  };
  chart_lifecycle_ = std::make_unique<ChartLifecycle>(std::move(dependencies));
  // What the others do about its news and the chart views' requests.
  ChartLifecycle* lifecycle = chart_lifecycle_.get();
  connect(lifecycle, &ChartLifecycle::chart_diag_changed, this,
          [this] { status_->refresh_chart_diag_labels(); });
  connect(lifecycle, &ChartLifecycle::chart_body_attached, this,
          [this] { workspace_activation_->schedule_overlay_hit_target_refresh(); });
  connect(lifecycle, &ChartLifecycle::chart_body_attached, this, [this](int slot) {
    if (slot >= 0 && slot < static_cast<int>(panels_.size()))
      trade_rays().on_chart_view_attached(panels_[static_cast<std::size_t>(slot)]->chart_id());
  });
  connect(lifecycle, &ChartLifecycle::visible_symbols_changed, this,
          [this] { refresh_local_meta_quotes_for_visible_panels(*this); });
  connect(lifecycle, &ChartLifecycle::symbol_shown, this, [this](const std::string& symbol) {
    if (MainWindowSymbolDock* dock = symbol_dock_if_built()) dock->_sync_symbol_dock_selection(symbol);
  });
  connect(lifecycle, &ChartLifecycle::chart_flush_requested, this,
          [this](int chart_id) { trade_rays().schedule_chart_flush(chart_id, {}, 0); });
  connect(lifecycle, &ChartLifecycle::symbol_change_reload_guard_requested, this,
          [this](int slot) { panel_state_->schedule_symbol_change_reload_guard(slot); });
  connect(lifecycle, &ChartLifecycle::price_alert_fired, this,
          [this](const std::string& title, const std::string& message) {
            tray_->show_price_alert(title, message);
          });
  connect(lifecycle, &ChartLifecycle::session_times_fetched, this,
          [this](const Json& times) { sessions_->on_fetched_session_times(times); });
  connect(lifecycle, &ChartLifecycle::panel_crosshair, this,
          [this](int slot, const std::string& symbol, const std::string& timeframe, qint64 time, double price,
                 bool visible) {
            drawings_glue_->on_panel_crosshair(slot, symbol, timeframe, time, price, visible);
          });
  connect(
      lifecycle, &ChartLifecycle::drawings_changed, this,
      [this](int slot, const std::string& symbol, const std::string& timeframe, const std::string& drawings) {
        drawings_glue_->on_panel_drawings(slot, symbol, timeframe, drawings);
      });
  connect(lifecycle, &ChartLifecycle::drawing_move_state_changed, this,
          [this](int slot, const std::string& symbol, const std::string& timeframe, const std::string& shape,
                 bool active) {
            drawings_glue_->on_panel_drawing_move_state(slot, symbol, timeframe, shape, active);
          });
  connect(lifecycle, &ChartLifecycle::trade_positions_changed, this,
          [this](int slot, const std::string& symbol, const std::string& positions) {
            drawings_glue_->on_panel_trade_positions(slot, symbol, positions);
          });
  connect(lifecycle, &ChartLifecycle::replay_event, replay_.get(), &ReplayFeature::on_chart_replay_event);
  // The sessions dialog and the performance tuning refresh a panel's zones here.
  shell_widgets().refresh_panel_session_time_context = [this](ChartPanel* panel, const QString& zone) {
    if (panel) chart_lifecycle_->refresh_panel_session_time_context(*panel, zone.toStdString());
  };
  guarded_connect(menus_->single_symbol_combo(), &QComboBox::currentIndexChanged, this,
                  "MainWindow._on_single_symbol_changed", [this] { chart_lifecycle_->on_single_symbol_changed(); });
  menus_->bind(CommandId::ResetStorageCache, this, [this] { chart_lifecycle_->on_reset_storage_cache(); });
  WorkspaceActivation::Dependencies activation{
      .store = store_,
      .panels = panels_,
      .panel_ports = panel_ports_,
      .root = root,
      .root_layout = root_layout,
      .workspace = *workspace_,
      .lifecycle = *chart_lifecycle_,
      .panel_state = *panel_state_,
      .view_states = *view_states_,
      .coordinator = [this] { return sources_.coordinator.get(); },
      .api_base_url = [this] { return api_base_url(); },
      .active_symbols = [this] { return symbol_scopes_->active_symbols_for_ui(); },
      .panels_loaded = panels_loaded_,
      .connect_panel =
          [this](ChartPanel& panel, int slot) {
            settings_->connect_panel(&panel, slot);
            sessions_->apply_sessions_to_panel(&panel);
            apply_panel_availability(&panel);
          },
      .place_trade_request =
          [this](int chart_id, const ClassicOrderRequest& request) {
            if (orders_.classic_orders) orders_.classic_orders->place(chart_id, request);
          },
      .update_stream_targets = [this] { chart_data_->update_stream_targets(); },
      .guarded = [this](const std::string& name,
                        const std::function<void()>& step) { return _safe_call(name, step); },
      .before_panel = options_.before_workspace_panel,
      .create_chart_view = options_.create_chart_view,
  };
  workspace_activation_ = std::make_unique<WorkspaceActivation>(std::move(activation));
  WorkspaceActivation* activation_ptr = workspace_activation_.get();
  connect(activation_ptr, &WorkspaceActivation::panels_ready, this, [this] { sessions_->_wire_panel_toggles(); });
  connect(activation_ptr, &WorkspaceActivation::symbol_shown, this, [this](const std::string& symbol) {
    if (MainWindowSymbolDock* dock = symbol_dock_if_built()) dock->_sync_symbol_dock_selection(symbol);
  });
  connect(activation_ptr, &WorkspaceActivation::visible_symbols_changed, this,
          [this] { refresh_local_meta_quotes_for_visible_panels(*this); });
  activation_ptr->build_placeholder();
  workspace_->restore();
  // With a known data server the panels load at once; otherwise the first
  // server the manager selects loads them.
  if (options_.start_collaborators && !api_base_url().empty()) _load_all_panels("initial-load");
}


void MainWindow::_load_all_panels(const std::string& reason) {
  if (panels_.empty()) return;
  panels_loaded_ = true;
  _safe_call("_load_panels", [&] {
    // The charts open at their stored views.
    for (int i = 0; i < static_cast<int>(panels_.size()); ++i)
      chart_lifecycle_->reload_chart_data(i, false, true, reason);
    chart_data_->update_stream_targets();
  });
}


// ---- families

void MainWindow::set_trade_family(std::shared_ptr<MainWindowTradeExecution> family) {
  if (family) trade_family_ = std::move(family);
  refresh_command_availability();
}
void MainWindow::set_positions_monitor(std::shared_ptr<PositionsMonitor> monitor) {
  if (monitor) positions_monitor_ = std::move(monitor);
  refresh_command_availability();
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
  _safe_call("_shadow_flush_drawings_pending", [this] { shadow_drawings_->drain_and_stop(); });
  _safe_call("_shutdown_symbol_metadata_persistence", [this] {
    if (!symbol_metadata_cache().shutdown(4.0))
      qWarning("The symbol metadata thread was still writing when the close stopped waiting for it");
  });
  _safe_call("shutdown_update_manager", [this] { tray_->shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS); });
  _safe_call("stop_chart_feed", [this] {
    if (sources_.feed) sources_.feed->stop();
    if (sources_.market_feed) sources_.market_feed->stop();
    if (sources_.proxy_feed) sources_.proxy_feed->stop();
  });
  _safe_call("stop_control_session", [this] {
    if (sources_.control) sources_.control->stop();
  });
  _safe_call("close_load_coordinator", [this] {
    if (sources_.coordinator) sources_.coordinator->close();
  });
  _safe_call("stop_server_manager", [this] {
    if (sources_.server_mgr) sources_.server_mgr->stop();
  });
  background_threads_->shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS);
  QMainWindow::closeEvent(event);
}

}  // namespace vantrel
