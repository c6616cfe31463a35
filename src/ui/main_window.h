#pragma once
// The application's one top-level window. Built on the open store, it owns
// the long-lived collaborators (data-server manager, chart feed, control
// session, loading coordinator), the workspace's chart panels, the window's
// timers and every background worker it starts; it restores a saved
// Darid-Izor selection under a deadline and shuts all of it down in order.
// The window-side builders of the features around it are declared below it.
#include <QMainWindow>
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/chart_loading/ports.h"
#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "core/json.h"
#include "presentation/shell/bottom_dock.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor/host.h"
#include "ui/common/api_base_source.h"
#include "ui/common/background_threads.h"
#include "ui/common/prompts_source.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/window_constants.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/workspace_feature.h"

class QCloseEvent;
class QDeadlineTimer;
class QEvent;
class QResizeEvent;
class QShowEvent;
class QLabel;
class QSplitter;
class QToolButton;
class QThread;
class QTimer;
class QVBoxLayout;

namespace vantrel {

class CandleStore;
class ChartBarGuard;
class ChartPanel;
class Clock;
class WindowDocks;
class AccountsDock;
class WindowSidebars;
class SidebarDockHost;
class SymbolDock;
class MainWindowMenus;
class WindowStatus;
class TradeAccounts;
class PositionsMonitor;
class SymbolCatalogFeature;
class DaridIzorLifecycle;
class DaridIzorContext;
class LocalMetaMetadataFeed;
class LocalMetaRuntimeLock;
class LocalMetaRuntimeMetadataCache;
class SymbolMetadataCache;
class MainWindowChartDataAccess;
class ChartLifecycle;
class MainWindowWorkspaceAccess;
class WorkspaceActivation;
class ChartPanelLoadingPort;
class DpChartFeed;
class LiveFeed;
class ProxyChartFeed;
class DpControlSession;
class ChartPerfTuning;
class DataServers;
class QuoteLines;
class MoneyManagement;
class DaridIzorTradeRows;
class DaridIzorPositions;
class DaridIzorTradeLines;
struct DaridIzorPollerDependencies;
class BrokerTime;
class JournalFeature;
class Reports;
class RiskLock;
class SessionsFeature;
class JournalDialogs;
class SettingsDialogs;
class SettingsFeature;
class TradeDockFrame;
class PublicMessages;
class ShadowDrawings;
class DrawingsGlue;
class ViewStates;
class PanelState;
class CacheFirst;
class PanelJobs;
class WindowTray;
class TradeColumns;
class TradeHistoryDock;
class TradeHistoryFeature;
class ClassicOrders;
class OpenedTradeLines;
class TradeHistoryRefresh;
class Scheduler;
class TradeRays;
class WindowScaling;
class WindowTheme;
class ServerManager;
class SymbolScopes;
struct LocalMetaCommissionSources;
class TradeAccountsManagerDialog;
struct TradeAccountsDialogOptions;
class ReplayFeature;
class MainWindowTradeExecution;
class RiskTrades;
class LatencyAutotest;
class PendingOrders;
struct ShellWidgets;
struct WindowInterfaces;
namespace charting {
class NativeChartView;
}
namespace chart_loading {
class DpLoadCoordinator;
class DpChartFeedPort;
class DpControlClock;
}  // namespace chart_loading

// Chart-init concurrency of a runtime profile: its `chart_init_concurrency`
// (2 when missing or zero) within 1..2; 1 when unreadable.
int chart_init_concurrency(const Json& profile);

// The chart trade panel's market orders and the lines after any market open
// (main_window_trading.cpp).
struct WindowChartOrders {
  std::unique_ptr<ClassicOrders> classic_orders;
  std::unique_ptr<OpenedTradeLines> opened_trade_lines;
};

class MainWindow : public QMainWindow, public LocalMetaHost, public ApiBaseSource, public PromptsSource {
  Q_OBJECT
  friend class MainWindowTestAccess;

 public:
  // What tests and start-up may hand in instead of the real collaborators.
  struct Options {
    bool start_collaborators = true;                       // false: no server loop, feed or control thread
    Json runtime_profile;                                  // empty: the published one
    const Clock* clock = nullptr;                          // the process clock when null
    bool fail_coordinator_construction = false;            // test hook: the loading paths without it
    std::function<void(int slot)> before_workspace_panel;  // test hook, run before each panel is built
    // Test hooks: a slot's chart view (null: none can be made), and every
    // reload that passed the replay guard.
    std::function<charting::NativeChartView*(int slot)> create_chart_view;
    std::function<void(int slot, bool reset_view, bool clear_existing, const std::string& reason)>
        on_chart_reload;
    // Test hook: a lazy-load error the window reports to a slot's view.
    std::function<void(int slot, const std::string& request_id)> on_lazy_load_error;
    // The data-server hold-off and the Darid-Izor deadline; QTimers when null.
    Scheduler* scheduler = nullptr;
  };

  // The constructor does not show the window.
  explicit MainWindow(CandleStore& store, QWidget* parent = nullptr);
  MainWindow(CandleStore& store, Options options, QWidget* parent = nullptr);
  ~MainWindow() override;

  CandleStore& store() { return store_; }

  // ---- families
  void set_trade_family(std::shared_ptr<MainWindowTradeExecution> family);
  void set_positions_monitor(std::shared_ptr<PositionsMonitor> monitor);
  // The trade family (position actions, tool modes, risk trades, pending orders); null until built.
  MainWindowTradeExecution* trade_execution() const { return trade_family_.get(); }
  ReplayFeature& replay() const { return *replay_; }
  // The positions monitor; null until it is built.
  PositionsMonitor* positions_monitor() const { return positions_monitor_.get(); }
  // Enables each command whose dialog or dock its provider has built, and
  // disables the others with the not-available tip; run again whenever a
  // provider is installed.
  void refresh_command_availability();

  // ---- menus, corner and bars (main_window_menus.cpp), status bar (main_window_status.cpp)
  MainWindowMenus& menus() const { return *menus_; }
  WindowStatus& status() const { return *status_; }
  // Null until the status bar is built (after the collaborators).
  WindowStatus* status_if_built() const { return status_.get(); }
  // Docks and edge tabs (main_window_docks.cpp).
  WindowDocks& docks() const { return *docks_; }
  // The wide sidebars: shared width and tabbing (main_window_sidebar.cpp),
  // the Accounts dock (accounts/trade_accounts_dock.cpp), the Symbols dock (accounts/symbol_dock.cpp).
  WindowSidebars& sidebar() const { return *sidebar_docks_.sidebar; }
  AccountsDock& accounts_dock() const { return *sidebar_docks_.accounts; }
  SymbolDock& symbol_dock() const { return *sidebar_docks_.symbols; }
  // Null until the docks are made.
  SymbolDock* symbol_dock_if_built() const { return sidebar_docks_.symbols.get(); }
  AccountsDock* accounts_dock_if_built() const { return sidebar_docks_.accounts.get(); }
  // The selected trade account, its runtime, symbol mappings and gateway state
  // (accounts/trade_accounts.cpp).
  TradeAccounts& trade_accounts() const { return *trade_accounts_; }
  // The symbol catalog sync, the symbol modals and the Darid-Izor catalog
  // picker (symbols/symbol_catalog_feature).
  SymbolCatalogFeature& symbol_catalog() const { return *symbol_catalog_; }
  // The selected account's symbol scopes and the symbols on screen
  // (symbols/symbol_scopes).
  SymbolScopes& symbol_scopes() const { return *symbol_scopes_; }
  const Clock& clock() const { return *options_.clock; }
  Scheduler* scheduler() const { return options_.scheduler; }
  // Data servers and the control snapshot (servers/data_servers.cpp), the
  // workspace chooser, chart sizes and loading overlay (workspace/), badge,
  // tray, alert sound and update checks (main_window_tray.cpp).
  DataServers& data_servers() const { return *data_servers_; }
  WorkspaceFeature& workspace() const { return *workspace_; }
  WorkspaceFeature* workspace_if_built() const { return workspace_.get(); }
  WindowTray& tray() const { return *tray_; }
  // The drawings shadow writer (drawings/shadow_drawings.cpp).
  ShadowDrawings& shadow_drawings() const;
  // Drawings of the panels (drawings/drawings_glue.cpp), view states and
  // the open-chart flush, the reload guard, sync-tools and trade-panel state
  // (workspace/view_states, workspace/panel_state).
  DrawingsGlue& drawings_glue() const { return *drawings_glue_; }
  ViewStates& view_states() const { return *view_states_; }
  PanelState& panel_state() const { return *panel_state_; }
  // The cache-first chart load and the start-up view restore (main_window_cache_first.cpp).
  CacheFirst& cache_first() const;
  // What delayed per-panel jobs are checked against (workspace/panel_jobs).
  PanelJobs& panel_jobs() const { return *panel_jobs_; }
  // The trade lines of positions and orders on the charts (trade_rays/).
  TradeRays& trade_rays() const { return *trade_rays_; }
  // Money-management settings, managed position states and symbol trade
  // math (money_management/; built in main_window_money_management_wiring.cpp).
  MoneyManagement& money_management() const { return *money_management_; }
  // Columns, columns dialog and layouts of the bottom-dock tables
  // (trade_tables/trade_columns.cpp); null until the docks are made.
  TradeColumns* trade_columns_if_built() const { return trade_columns_.get(); }
  // The Trade History dock, its sort and range; null until the columns family is made.
  TradeHistoryDock* trade_history_if_built() const;
  TradeHistoryFeature& trade_history_feature() const { return *trade_history_feature_; }
  // The chart trade panel's market orders and the lines after any market open; null until built.
  ClassicOrders* classic_orders() const { return orders_.classic_orders.get(); }
  OpenedTradeLines* opened_trade_lines() const { return orders_.opened_trade_lines.get(); }
  // The bottom docks a family can open, and opening one.
  bool offers_bottom_dock(BottomDock dock) const;
  void open_bottom_dock(BottomDock dock);
  DaridIzorTradeLines& local_meta_trade_lines() const { return *local_meta_trade_lines_; }
  // The Darid-Izor pending money-management plans and automatic risk-reward
  // drawings (accounts/darid_izor/positions.cpp).
  DaridIzorPositions& local_meta_positions() const { return *local_meta_positions_; }
  // The per-scope symbol metadata cache and its persistence thread, made on
  // first use (symbols/symbol_metadata.cpp).
  SymbolMetadataCache& symbol_metadata_cache() const;

  // The status bar's message for the time given (0: until the next one).
  void show_status_message(const QString& text, int timeout_ms);

  // ---- guarded steps
  // Runs one step under the name, logging and swallowing a failure.
  bool _safe_call(const std::string& name, const std::function<void()>& step);

  // ---- background workers and the window's timers (common/background_threads):
  // its shutdown, once per window, cancels waiting Darid-Izor work (its
  // completion gets false and "Vantrel is shutting down."), asks every
  // worker to stop and waits for them within one shared budget (0: 6,500 ms).
  BackgroundThreads& background_threads() const { return *background_threads_; }

  // ---- Darid-Izor connection lifecycle (accounts/darid_izor.cpp): its
  // state, attempts, deadline and runtime lock; built with the accounts.
  DaridIzorLifecycle* darid_izor() const { return darid_izor_.get(); }
  // Its trade context, consent and the chart feed's context (accounts/darid_izor_context.cpp).
  DaridIzorContext& darid_izor_context() const { return *darid_izor_context_; }
  // Null until the chart feed and the status bar are made.
  DaridIzorContext* darid_izor_context_if_built() const { return darid_izor_context_.get(); }

  // ---- what construction decided
  const SelectedTradeAccount& persisted_trade_account() const { return persisted_trade_account_; }
  const SelectedTradeAccount& selected_trade_account() const { return selected_trade_account_; }
  const PollingCadence& polling_cadence() const { return cadence_; }
  std::string api_base_url() const override;
  // Read by the feed and control threads, so set under its lock.
  void _set_api_base(const std::string& api_base);

  // ---- collaborators
  ServerManager* server_manager() const { return sources_.server_mgr.get(); }
  DpChartFeed* feed() const { return sources_.feed.get(); }
  LiveFeed* market_feed() const { return sources_.market_feed.get(); }
  ProxyChartFeed* proxy_feed() const { return sources_.proxy_feed.get(); }
  DpControlSession* control_session() const { return sources_.control.get(); }
  chart_loading::DpLoadCoordinator* load_coordinator() const { return sources_.coordinator.get(); }
  const std::vector<ChartPanel*>& chart_panels() const { return panels_; }
  const Json& runtime_profile() const { return options_.runtime_profile; }
  // The feed's chart data, the bar guard and the live targets; chart loading's host (workspace/chart_data).
  ChartData& chart_data() const { return *chart_data_; }

  // ---- look: display scaling, theme, performance tuning
  ShellWidgets& shell_widgets();
  WindowScaling& display_scaling();
  WindowTheme& theme_family();
  ChartPerfTuning& perf_tuning();
  PublicMessages& public_messages();
  // The edge tabs in the window's mode and the dock-tabs scale.
  void apply_edge_dock_tabs_theme();

  // ---- settings, sessions and toggles, quote lines, reports (main_window_settings_wiring.cpp)
  SettingsFeature& settings() const { return *settings_; }
  SessionsFeature& sessions() const { return *sessions_; }
  QuoteLines& quote_lines() const { return *quote_lines_; }
  Reports& reports() const { return *reports_; }
  // Review-only mode of a risk-locked Darid-Izor account (trading/risk_lock.cpp).
  RiskLock& risk_lock() const { return *risk_lock_; }
  // Journal settings, trade videos and journal links (journal/journal_feature.cpp).
  JournalFeature& journal() const { return *journal_; }
  // The prompts and settings dialogs in force, which every opener reaches.
  const DialogsInForce& dialogs_in_force() const { return dialogs_in_force_; }
  ShellPrompts& prompts() const override { return dialogs_in_force_.prompts(); }
  ShellSettingsDialogs& settings_dialogs() const { return dialogs_in_force_.settings_dialogs(); }
  void set_prompts(std::shared_ptr<ShellPrompts> prompts);
  void set_settings_dialogs(std::shared_ptr<ShellSettingsDialogs> dialogs);

  // ---- the workspace's panels, built and torn down (workspace/workspace_activation.cpp)
  WorkspaceActivation& workspace_activation() const { return *workspace_activation_; }

  // ---- chart lifecycle: reloads, body attach, panel changes (workspace/chart_lifecycle.cpp)
  ChartLifecycle& chart_lifecycle() const { return *chart_lifecycle_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // main_window_docks.cpp
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Tests only: they read and set state no family of the window reaches.
  friend class MainWindowWorkspaceAccess;
  friend class MainWindowChartDataAccess;

  // ---- construction, in its order (each step builds its families, hands
  // them what they read and connects their signals)
  // The clock, title, size, runtime profile and polling cadence.
  void _settle_options();
  void _create_background_threads();
  void _create_look_families();
  void _create_settings_families();
  void _create_settings();
  void _create_sessions();
  void _create_reports();
  void _create_journal();
  void _bind_settings_commands();
  // What the reports and the journal read and ask of the Trade History, once it is made.
  void _connect_trade_history();
  void _build_menus();
  void _restore_trade_account_selection();
  // The panels' jobs and drawings, the trade rays and the view states.
  void _create_drawings_and_views();
  // The trade accounts and the features around them, each handed what it
  // asks of the others: the symbol scopes, the Darid-Izor lifecycle, the
  // Trade History (before the accounts' runtime, whose start may already
  // reset it), the Darid-Izor trade lines and the symbol catalog
  // (main_window_accounts.cpp).
  void _create_account_features();
  void _create_collaborators();
  void _create_quote_lines();
  void _create_chart_sources();
  // The chart data, the coordinator that asks it as its host, and the feed's news connected to it.
  void _create_chart_data();
  void _create_replay();
  void _create_workspace_feature();
  void _create_data_servers();
  void _start_collaborators();
  void _create_status_and_tray();
  // The central widget: the public-message bar over the workspace.
  void _build_central_widget();
  void _init_docks();
  // Before the default docks are built: their builders and the sidebar operations.
  void _create_sidebar_docks();
  void _connect_docks();
  // The positions monitor, the trade family and the features on it.
  void _install_trading_features();
  // The settings dialogs, the shell widgets, the table columns, the Trade
  // History dock and the journal dialogs.
  void _install_shell_features();
  // What the look restyles of the features, once they are all built.
  void _connect_look();
  void _bind_window_commands();
  // The restored account, the status timers and the risk lock's runtime;
  // then every command without a receiver is disabled.
  void _start();
  // The panel's header and trade buttons whose dialogs or orders are not built are disabled.
  void apply_panel_availability(ChartPanel* panel);

  // ---- slots of the window's own steps
  // A worker the Darid-Izor lifecycle drains ended; the shutdown's steps
  // around its wait for the workers.
  void _on_worker_finished(QThread* thread);
  void _before_workers_stop();
  void _after_workers_stopped();
  // Before the user settings go into an archive: the splitter sizes and the
  // chart states still in memory go to the store.
  void _save_layout_before_export();

  // The chart lifecycle and the workspace's panels in the central widget, built and connected.
  void _build_workspace_widgets(QWidget& root, QVBoxLayout& root_layout);
  void _create_chart_lifecycle();
  void _create_workspace_activation(QWidget& root, QVBoxLayout& root_layout);
  void _load_all_panels(const std::string& reason);

  // The host of the accounts dialog's Darid-Izor test.
  LocalMetaRuntimeLock* local_meta_host_runtime_lock() const override;
  std::string local_meta_host_connection_state() const override;
  void track_local_meta_worker(QThread* worker) override;
  void untrack_local_meta_worker(QThread* worker) override;

  CandleStore& store_;
  // What was handed in, with the clock and the runtime profile construction settled on.
  Options options_;
  PollingCadence cadence_;
  // Before every family that opens a dialog, so it outlives them.
  DialogsInForce dialogs_in_force_;
  // What the features read of the families built after them; before every
  // family that reads them, so they go after them.
  std::unique_ptr<WindowInterfaces> interfaces_;

  // In the accounts family's old place, so it outlives the same parts.
  std::unique_ptr<SymbolScopes> symbol_scopes_;
  std::shared_ptr<MainWindowTradeExecution> trade_family_;
  std::shared_ptr<PositionsMonitor> positions_monitor_;
  // Before everything that asks it as chart loading's host, so it goes after them.
  std::unique_ptr<PanelJobs> panel_jobs_;
  std::unique_ptr<ChartData> chart_data_;
  std::unique_ptr<ReplayFeature> replay_;
  std::unique_ptr<MainWindowMenus> menus_;
  std::unique_ptr<WindowStatus> status_;
  std::unique_ptr<WindowDocks> docks_;
  // Before the accounts, whose shutdown may still reset the history it reads.
  std::unique_ptr<TradeHistoryFeature> trade_history_feature_;
  WindowChartOrders orders_;
  std::unique_ptr<TradeAccounts> trade_accounts_;
  std::unique_ptr<SymbolCatalogFeature> symbol_catalog_;
  // The corner and status-bar widgets and what restyles and tunes them (shell/look.cpp).
  struct Look {
    std::unique_ptr<ShellWidgets> widgets;
    std::unique_ptr<WindowScaling> scaling;
    std::unique_ptr<WindowTheme> theme;
    std::unique_ptr<ChartPerfTuning> perf;
    std::unique_ptr<PublicMessages> public_messages;
  };
  Look look_;
  std::unique_ptr<ChartLifecycle> chart_lifecycle_;
  std::unique_ptr<WorkspaceActivation> workspace_activation_;
  std::unique_ptr<DataServers> data_servers_;
  std::unique_ptr<WorkspaceFeature> workspace_;
  std::unique_ptr<WindowTray> tray_;
  std::unique_ptr<DrawingsGlue> drawings_glue_;
  std::unique_ptr<ViewStates> view_states_;
  std::unique_ptr<PanelState> panel_state_;
  std::shared_ptr<TradeRays> trade_rays_;
  std::unique_ptr<SettingsFeature> settings_;
  std::unique_ptr<SessionsFeature> sessions_;
  std::unique_ptr<QuoteLines> quote_lines_;
  std::unique_ptr<MoneyManagement> money_management_;
  std::unique_ptr<DaridIzorTradeLines> local_meta_trade_lines_;
  std::unique_ptr<DaridIzorPositions> local_meta_positions_;
  std::unique_ptr<Reports> reports_;
  std::unique_ptr<RiskLock> risk_lock_;
  std::unique_ptr<JournalFeature> journal_;
  struct SidebarDocks {
    std::unique_ptr<WindowSidebars> sidebar;
    // The window's frame as the two docks below ask it.
    std::unique_ptr<SidebarDockHost> host;
    std::unique_ptr<AccountsDock> accounts;
    std::unique_ptr<SymbolDock> symbols;
  };
  SidebarDocks sidebar_docks_;
  std::unique_ptr<TradeColumns> trade_columns_;

  SelectedTradeAccount persisted_trade_account_;
  SelectedTradeAccount selected_trade_account_;

  // What the charts are fed from: the data servers, the chart feeds, the
  // control session and the loading coordinator, going in this order's reverse.
  struct ChartSources {
    std::string api_base_url;
    mutable std::mutex api_base_mu;  // the feed and control threads read the base
    std::string ws_url;
    std::unique_ptr<ServerManager> server_mgr;
    std::unique_ptr<DpChartFeed> feed;
    // The alternative feeds: built, kept on the current data server, never started.
    std::unique_ptr<LiveFeed> market_feed;
    std::unique_ptr<ProxyChartFeed> proxy_feed;
    std::unique_ptr<DpControlSession> control;
    std::unique_ptr<chart_loading::DpChartFeedPort> feed_port;
    std::unique_ptr<chart_loading::DpControlClock> control_clock;
    std::unique_ptr<chart_loading::DpLoadCoordinator> coordinator;
  };
  ChartSources sources_;
  bool panels_loaded_ = false;
  mutable std::unique_ptr<SymbolMetadataCache> symbol_metadata_cache_;  // before the feeds go

  std::vector<ChartPanel*> panels_;
  std::vector<std::unique_ptr<ChartPanelLoadingPort>> panel_ports_;
  // Every worker and timer of the window; the families below track theirs here.
  std::unique_ptr<BackgroundThreads> background_threads_;
  // Reads the accounts and the feed above; the lifecycle below reads it.
  std::unique_ptr<DaridIzorContext> darid_izor_context_;
  // Last: it reaches into the families above until it is gone.
  std::unique_ptr<DaridIzorLifecycle> darid_izor_;
};

// The real settings dialogs in place of the defaults, the display dialog's
// factory included; their workers run on threads the window tracks.
std::shared_ptr<SettingsDialogs> install_settings_dialogs(MainWindow& window);
// The real journal dialogs and recorder in place of the defaults.
std::shared_ptr<JournalDialogs> install_journal_dialogs(MainWindow& window);
// Money management over the window's parts, and its steps handed to the
// orders, the position modify and the positions monitor once they are built.
std::unique_ptr<MoneyManagement> make_money_management(MainWindow& window);
void install_money_management_pass(MainWindow& window);
// The Darid-Izor trade lines' rows as money management and the trade rays read them.
std::shared_ptr<const DaridIzorTradeRows> make_darid_izor_trade_rows(MainWindow& window);
// The trade family built from the window's collaborators and installed as
// its `trade_execution()`; the chart's line actions and gestures go to it.
std::shared_ptr<MainWindowTradeExecution> install_trade_execution(MainWindow& window);
// The risk trades on the window's trade family, connected to the charts'
// requests; nothing before the family is installed.
std::shared_ptr<RiskTrades> install_risk_trades(MainWindow& window);
// The latency autotest on the trade family and, when
// VANTREL_CLASSIC_LATENCY_AUTOTEST is on, its first step 3.5 s later; null
// before the family is installed.
std::shared_ptr<LatencyAutotest> install_classic_latency_autotest(MainWindow& window);
// The review-only mode of a risk-locked account, its texts, title, journal
// snapshot and indicators connected to the window's.
std::unique_ptr<RiskLock> make_risk_lock(MainWindow& window);
// The pending orders over the window, handed to the trade family, the tool
// modes (the drawings reader) and the positions monitor (the lines sync and
// the drag hold), with the chart's requests and the status texts
// connected; nothing before the family is installed.
std::shared_ptr<PendingOrders> install_pending_orders(MainWindow& window);
// The trade accounts over the window's two selection records.
std::unique_ptr<TradeAccounts> make_trade_accounts(MainWindow& window, SelectedTradeAccount& selected,
                                                   SelectedTradeAccount& persisted);
// The window's frame as the sidebar docks ask it, the Accounts and Symbols
// docks over the trade accounts, the Darid-Izor lifecycle and the symbol
// scopes, and the docks connected to what they show.
std::unique_ptr<SidebarDockHost> make_sidebar_dock_host(MainWindow& window);
std::unique_ptr<AccountsDock> make_accounts_dock(MainWindow& window, SidebarDockHost& host);
std::unique_ptr<SymbolDock> make_symbol_dock(MainWindow& window, SidebarDockHost& host);
void connect_account_docks(MainWindow& window);
// The Darid-Izor connection lifecycle over the accounts, the feed, the workers and the screen.
std::unique_ptr<DaridIzorLifecycle> make_darid_izor(MainWindow& window);
// The Darid-Izor trade context, consent and the chart feed's context over the
// accounts and the feed, handed to the symbol scopes and connected to the
// status bar, the charts' toast and the scopes' news.
std::unique_ptr<DaridIzorContext> make_darid_izor_context(MainWindow& window);
// The broker time contexts over the window's trade accounts, installed on them.
std::shared_ptr<BrokerTime> install_broker_time_context(MainWindow& window);
// The primary chart's symbol as the symbol dock or the first panel shows it.
std::string window_primary_chart_symbol(MainWindow& window);
// What the Darid-Izor pollers, quotes and positions read of the window.
DaridIzorPollerDependencies darid_izor_poller_dependencies(MainWindow& window);
// The Darid-Izor positions over the window's trade lines, money management and charts.
std::unique_ptr<DaridIzorPositions> make_local_meta_positions(MainWindow& window);
// The Darid-Izor trade lines over the window's collaborators.
std::unique_ptr<DaridIzorTradeLines> make_local_meta_trade_lines(MainWindow& window);
// Builds the positions monitor with its docks and pollers from the window's
// parts and installs it on the window (main_window_positions.cpp).
std::shared_ptr<PositionsMonitor> install_positions_monitor(MainWindow& window);
// The bottom tables' columns on the window's docks, account, theme and scale.
std::unique_ptr<TradeColumns> make_trade_columns(MainWindow& window);
// What the bottom trade docks ask of the window (main_window_positions.cpp).
std::shared_ptr<TradeDockFrame> make_trade_dock_frame(MainWindow& window);
// A trade latency event of any family: through the monitor on the GUI
// thread, else gated and written without the per-ticket enrichment, whose
// contexts live on the GUI thread.
void trade_latency_trace(const MainWindow& window, const std::string& event, const Json& fields);
// The symbol scopes on the window's parts, and the symbol catalog with its
// requests connected to them and the feeds.
std::unique_ptr<SymbolScopes> make_symbol_scopes(MainWindow& window);
std::unique_ptr<SymbolCatalogFeature> make_symbol_catalog_feature(MainWindow& window);
// What the Darid-Izor commission lookup reads of the window's parts.
LocalMetaCommissionSources local_meta_commission_sources(MainWindow& window);
// The positions monitor's Darid-Izor quotes for the symbols now on screen.
void refresh_local_meta_quotes_for_visible_panels(MainWindow& window);
// The trade lines of positions and orders over the window's sources (main_window_trade_rays.cpp).
std::shared_ptr<TradeRays> make_window_trade_rays(MainWindow& window);
// The features the trade lines read, handed over once the window has built them.
void bind_window_trade_rays(MainWindow& window);
// The Trade History feature with what it reads and asks of the others (main_window_history_wiring.cpp).
std::unique_ptr<TradeHistoryFeature> make_trade_history_feature(MainWindow& window);
// The classic orders and the opened trade lines, connected (main_window_trading.cpp).
WindowChartOrders make_window_chart_orders(MainWindow& window);
// The corner and status-bar widgets the look families restyle, and the look's
// last steps once the window is built (shell/look.cpp).
void register_window_shell_widgets(MainWindow& window);
void finish_window_look(MainWindow& window);

}  // namespace vantrel
