// The window's side of the accounts features: the records they are built
// on and what they ask of the window's other parts.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QDockWidget>
#include <QStatusBar>
#include <QString>
#include <QThread>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/chart_feed.h"
#include "ui/accounts/broker_time.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/dependencies.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/sidebar_dock_host.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/accounts/trade_accounts_manager_dialog.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/primary_chart_symbol.h"
#include "ui/common/background_threads.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/shell_widgets.h"
#include "ui/dialogs/trade_accounts_dialog.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/servers/data_servers.h"
#include "ui/settings/reports.h"
#include "ui/shell/docks.h"
#include "ui/shell/scaling.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/symbols/symbol_metadata.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/trading/monitor_reads.h"
#include "ui/trading/risk_lock.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

namespace main_window_accounts_cpp {

constexpr int HISTORY_AFTER_CONNECT_MS = 350;

bool trade_history_window_open(MainWindow& window) {
  const TradeHistoryDock* history = window.trade_history_if_built();
  const QDockWidget* dock = history ? history->dock() : nullptr;
  return history && history->window_opened() && dock && dock->isVisible();
}

// What follows a connect that ended (connected, or a relay failure): the
// account's symbols fetched anew, the open Symbol List and both trade
// windows redrawn, and a connected account's history fetched.
void after_connect(MainWindow& window, bool ok) {
  if (ok) window.symbol_scopes().refresh_account_symbols_async();
  if (window.symbol_dock_if_built() && window.accounts_dock_if_built())
    window.symbol_scopes().refresh_symbol_list_dialog();
  if (PositionsMonitor* positions = window.positions_monitor()) positions->refresh_position_tables();
  window.trade_history_feature().redraw();
  if (ok && trade_history_window_open(window))
    window.trade_history_feature().schedule_refresh("connect", HISTORY_AFTER_CONNECT_MS);
}

// A new catalog from the server: the Symbols dock reads it anew, and the
// data servers remember where it came from.
void catalog_stored(MainWindow& window, const std::string& base) {
  if (SymbolDock* dock = window.symbol_dock_if_built()) dock->clear_symbol_catalog_map_cache();
  window.data_servers().set_last_symbol_catalog_sync_base(base);
}

// The picker stored symbols for the Darid-Izor account: the feed forgets its
// metadata and warms up again, and the symbols on screen and the visible
// panels' quotes follow.
void account_symbols_picked(MainWindow& window) {
  if (auto* feed = dynamic_cast<LocalMetaChartFeed*>(window.feed())) {
    feed->invalidate_local_meta_symbol_cache();
    feed->warmup_local_meta_async();
  }
  window.symbol_scopes().apply_active_symbols_to_ui();
  window.symbol_scopes().refresh_symbol_list_dialog();
  refresh_local_meta_quotes_for_visible_panels(window);
}

}  // namespace main_window_accounts_cpp

std::string window_primary_chart_symbol(MainWindow& window) {
  return primary_chart_symbol(window.chart_panels(), window.menus().single_symbol_combo());
}

void MainWindow::_create_account_features() {
  trade_accounts_ = make_trade_accounts(*this, selected_trade_account_, persisted_trade_account_);
  symbol_scopes_ = make_symbol_scopes(*this);
  darid_izor_ = make_darid_izor(*this);
  trade_accounts_->set_darid_izor(darid_izor_.get());
  background_threads_->own_timer(darid_izor_->deadline_timer());
  trade_history_feature_ = make_trade_history_feature(*this);
  trade_accounts_->set_trade_history(trade_history_feature_.get());
  risk_lock_->set_review_owners(darid_izor_.get(), menus_->act_ward_haven_check_day(),
                                trade_history_feature_.get());
  _connect_trade_history();
  reports_->set_trade_account(trade_accounts_->connection(), trade_accounts_->live_trade_lists());
  journal_->set_live_lists(trade_accounts_->live_trade_lists());
  trade_accounts_->build_initial_runtime();
  local_meta_trade_lines_ = make_local_meta_trade_lines(*this);
  symbol_catalog_ = make_symbol_catalog_feature(*this);
}

std::unique_ptr<TradeAccounts> make_trade_accounts(MainWindow& window, SelectedTradeAccount& selected,
                                                   SelectedTradeAccount& persisted) {
  MainWindow* w = &window;
  auto accounts = std::make_unique<TradeAccounts>(TradeAccounts::Dependencies{
      .store = window.store(),
      .clock = window.clock(),
      .menus = window.menus(),
      .owner = window,
      .records = {selected, persisted},
      .panels = window.chart_panels(),
      .metadata_cache = window.symbol_metadata_cache(),
      .threads = window.background_threads(),
      .risk_lock = window.risk_lock(),
  });
  // The trade-accounts dialog lives above the accounts; its factory is handed in.
  accounts->set_dialog_factory([store = &window.store(), w](const TradeAccountsDialogOptions& options) {
    return make_trade_accounts_dialog(*store, w, options);
  });
  TradeAccounts* a = accounts.get();
  QObject::connect(a, &TradeAccounts::status_message, w->statusBar(), &QStatusBar::showMessage);
  // The workspace is built after the accounts, and before anything they show.
  QObject::connect(
      a, &TradeAccounts::loading_shown, w,
      [w](const std::string& owner, const std::string& text) { w->workspace().show_loading(owner, text); });
  QObject::connect(a, &TradeAccounts::loading_hidden, w,
                   [w](const std::string& owner) { w->workspace().hide_loading(owner); });
  QObject::connect(a, &TradeAccounts::connect_finished, w,
                   [w](bool ok) { main_window_accounts_cpp::after_connect(*w, ok); });
  return accounts;
}

namespace main_window_accounts_cpp {

// The window's docks, theme and scaling as the sidebar docks ask them.
class WindowSidebarDockHost : public SidebarDockHost {
 public:
  explicit WindowSidebarDockHost(MainWindow& window) : window_(window) {}
  SidebarDockFrame build_sidebar_frame(const char* key, const QString& title, const QString& object_name,
                                       const QString& header) override {
    return build_sidebar_dock_frame(window_, window_.docks(), key, title, object_name, header);
  }
  QString sidebar_theme() const override { return sidebar_theme_mode(window_.theme_family()); }
  void apply_accounts_dock_theme(const QString& theme) override {
    window_.docks().set_theme(theme);
    window_.docks().apply_trade_accounts_dock_theme();
  }
  void apply_symbol_dock_theme(bool light) override {
    window_.docks().set_theme(light ? QStringLiteral("light") : QStringLiteral("dark"));
    window_.docks().apply_symbol_dock_theme();
  }
  int scaled_dock_content_px(double base, int lo, int hi) const override {
    return window_.display_scaling()._scaled_dock_content_px(base, lo, hi);
  }

 private:
  MainWindow& window_;
};

// A saved mapping changes what the position tables show: they are redrawn
// and the live trades polled soon.
void mapping_saved(MainWindow& window) {
  if (PositionsMonitor* positions = window.positions_monitor()) {
    positions->refresh_position_tables();
    positions->schedule_live_trades_poll(true);
  }
}

// The symbol metadata cache's thread, tracked by the window; on the GUI thread.
bool start_symbol_metadata_thread(MainWindow& w, std::function<void()> loop) {
  QThread* thread = QThread::create(std::move(loop));
  thread->setObjectName(QString::fromLatin1(SYMBOL_METADATA_CACHE_THREAD));
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  w.background_threads().track(thread, [&w] { w.symbol_metadata_cache().request_stop(); });
  thread->start();
  // Cannot have ended yet: the loop waits for the queue the caller holds.
  return thread->isRunning();
}

// The account the symbol metadata is for: the Darid-Izor context's once it is built.
SelectedTradeAccount symbol_metadata_account(MainWindow& w) {
  const DaridIzorContext* context = w.darid_izor_context_if_built();
  return context ? context->selection() : w.trade_accounts()._selected_trade_account_ref();
}

std::vector<std::string> monitor_symbol_aliases(MainWindow& w, const std::string& symbol,
                                                const std::string& key) {
  PositionsMonitor* monitor = w.positions_monitor();
  return monitor ? monitor->_local_meta_symbol_aliases_for_account(symbol, key)
                 : std::vector<std::string>{symbol};
}

void answer_modify(const std::function<void(bool, const std::string&)>& done, bool ok) {
  done(ok, ok ? std::string() : std::string("modify failed"));
}

void modify_via_trade_family(MainWindow& w, long long ticket, const std::string& symbol,
                             std::optional<double> sl, std::optional<double> tp,
                             std::function<void(bool, const std::string&)> done) {
  const auto answered = [done](bool ok) { answer_modify(done, ok); };
  if (!modify_position_via_trade_family(
          w.trade_execution(), MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp, false),
          answered))
    done(false, "no position modify");
}

void apply_level_hint(MainWindow& w, long long ticket, std::optional<double> sl, std::optional<double> tp) {
  if (PositionsMonitor* monitor = w.positions_monitor())
    monitor->_apply_local_position_level_hint(ticket, sl, tp);
}

}  // namespace main_window_accounts_cpp

std::unique_ptr<SidebarDockHost> make_sidebar_dock_host(MainWindow& window) {
  return std::make_unique<main_window_accounts_cpp::WindowSidebarDockHost>(window);
}

std::unique_ptr<AccountsDock> make_accounts_dock(MainWindow& window, SidebarDockHost& host) {
  TradeAccounts& accounts = window.trade_accounts();
  return std::make_unique<AccountsDock>(AccountsDock::Dependencies{
      .store = window.store(),
      .selection = accounts.selection(),
      .clock = window.clock(),
      .operations = accounts,
      .lifecycle = *window.darid_izor(),
      .host = host,
  });
}

std::unique_ptr<SymbolDock> make_symbol_dock(MainWindow& window, SidebarDockHost& host) {
  TradeAccounts& accounts = window.trade_accounts();
  return std::make_unique<SymbolDock>(SymbolDock::Dependencies{
      .store = window.store(),
      .selection = accounts.selection(),
      .mappings = accounts,
      .symbols = window.symbol_scopes(),
      .panels = window.chart_panels(),
      .symbol_combo = window.menus().single_symbol_combo(),
      .dialog_parent = &window,
      .host = host,
      .feed = dynamic_cast<LocalMetaChartFeed*>(window.feed()),
  });
}

void connect_account_docks(MainWindow& window) {
  TradeAccounts* accounts = &window.trade_accounts();
  AccountsDock* list = &window.accounts_dock();
  SymbolDock* symbols = &window.symbol_dock();
  guarded_connect(accounts, &TradeAccounts::trade_accounts_menu_refreshed, &window,
                  "MainWindow._refresh_trade_accounts_dock",
                  [list] { list->_refresh_trade_accounts_dock(); });
  QObject::connect(accounts, &TradeAccounts::selection_shown, &window,
                   [list] { list->_sync_trade_accounts_dock_selection(); });
  QObject::connect(accounts, &TradeAccounts::trade_accounts_dialog_closed, &window,
                   [symbols] { symbols->_refresh_symbol_dock(); });
  DaridIzorLifecycle* lifecycle = window.darid_izor();
  QObject::connect(lifecycle, &DaridIzorLifecycle::account_statuses_changed, &window,
                   [list] { list->_refresh_trade_accounts_dock(); });
  QObject::connect(lifecycle, &DaridIzorLifecycle::selection_marked, &window,
                   [list] { list->_sync_trade_accounts_dock_selection(); });
  QObject::connect(symbols, &SymbolDock::panel_changed, &window,
                   [&window](int slot, const std::string& symbol, const std::string& timeframe) {
                     window.chart_lifecycle().on_panel_changed(slot, symbol, timeframe);
                   });
  QObject::connect(symbols, &SymbolDock::mapping_saved, &window,
                   [&window] { main_window_accounts_cpp::mapping_saved(window); });
  QObject::connect(symbols, &SymbolDock::status_message, window.statusBar(), &QStatusBar::showMessage);
  window.symbol_scopes().set_symbol_dock(symbols);
}

std::unique_ptr<SymbolScopes> make_symbol_scopes(MainWindow& window) {
  MainWindow* w = &window;
  auto scopes = std::make_unique<SymbolScopes>(SymbolScopes::Dependencies{
      .store = window.store(),
      .panels = window.chart_panels(),
      .accounts = window.trade_accounts(),
      .metadata_cache = window.symbol_metadata_cache(),
      .single_symbol_combo = window.menus().single_symbol_combo(),
      .threads = window.background_threads(),
  });
  SymbolScopes* s = scopes.get();
  window.trade_accounts().set_symbol_scopes(s);
  QObject::connect(s, &SymbolScopes::status_message, w->statusBar(), &QStatusBar::showMessage);
  // The workspace and the chart lifecycle are built after the scopes, and before anything they show.
  QObject::connect(
      s, &SymbolScopes::loading_shown, w,
      [w](const std::string& owner, const std::string& text) { w->workspace().show_loading(owner, text); });
  QObject::connect(s, &SymbolScopes::loading_hidden, w,
                   [w](const std::string& owner) { w->workspace().hide_loading(owner); });
  QObject::connect(s, &SymbolScopes::panel_symbol_replaced, w,
                   [w](int slot, const std::string& symbol, const std::string& timeframe) {
                     w->chart_lifecycle().on_panel_changed(slot, symbol, timeframe);
                   });
  QObject::connect(s, &SymbolScopes::chart_feed_refresh_wanted, w,
                   [w] { w->chart_lifecycle().refresh_active_chart_feed(true); });
  return scopes;
}

std::unique_ptr<SymbolCatalogFeature> make_symbol_catalog_feature(MainWindow& window) {
  MainWindow& w = window;
  auto feature = std::make_unique<SymbolCatalogFeature>(SymbolCatalogFeature::Dependencies{
      .store = w.store(),
      .server = w,
      .selection = w.trade_accounts().selection(),
      .account_symbols = w.symbol_scopes(),
      .threads = w.background_threads(),
      .parent = &w,
      .scheduler = w.scheduler(),
  });
  SymbolCatalogFeature* f = feature.get();
  f->set_prompts(&w.prompts());
  SymbolScopes* scopes = &w.symbol_scopes();
  scopes->set_symbol_list_modal(&f->symbol_list_modal());
  QObject::connect(f, &SymbolCatalogFeature::catalog_stored, &w,
                   [&w](const std::string& base) { main_window_accounts_cpp::catalog_stored(w, base); });
  QObject::connect(f, &SymbolCatalogFeature::symbols_changed, scopes,
                   &SymbolScopes::apply_active_symbols_to_ui);
  QObject::connect(f, &SymbolCatalogFeature::symbol_list_refill_requested, scopes,
                   &SymbolScopes::refresh_symbol_list_dialog);
  QObject::connect(f, &SymbolCatalogFeature::favorites_add_requested, scopes,
                   &SymbolScopes::add_selected_to_favorites);
  QObject::connect(f, &SymbolCatalogFeature::favorites_remove_requested, scopes,
                   &SymbolScopes::remove_selected_from_favorites);
  QObject::connect(f, &SymbolCatalogFeature::account_symbols_picked, &w,
                   [&w] { main_window_accounts_cpp::account_symbols_picked(w); });
  return feature;
}

void refresh_local_meta_quotes_for_visible_panels(MainWindow& window) {
  PositionsMonitor* monitor = window.positions_monitor();
  if (DaridIzorQuotes* quotes = monitor ? monitor->local_meta_quotes() : nullptr)
    quotes->_refresh_local_meta_quotes_for_visible_panels();
}

std::unique_ptr<DaridIzorLifecycle> make_darid_izor(MainWindow& window) {
  MainWindow* w = &window;
  TradeAccounts& accounts = window.trade_accounts();
  auto lifecycle = std::make_unique<DaridIzorLifecycle>(DaridIzorLifecycle::Dependencies{
      .store = window.store(),
      .clock = window.clock(),
      .selection = accounts.selection(),
      .connection = accounts.account_connection(),
      .threads = window.background_threads(),
      .accounts = &accounts,
      .review = &window.risk_lock(),
      .scheduler = window.scheduler(),
      .worker_parent = w,
      .title_window = w,
  });
  DaridIzorLifecycle* l = lifecycle.get();
  SymbolScopes* scopes = &window.symbol_scopes();
  QObject::connect(scopes, &SymbolScopes::account_symbols_refreshed, l,
                   &DaridIzorLifecycle::on_remote_symbols_refreshed);
  QObject::connect(
      l, &DaridIzorLifecycle::account_symbols_forgotten, scopes,
      [scopes](const std::string& key) { (void)scopes->set_cached_symbols_for_account(key, {}); });
  QObject::connect(l, &DaridIzorLifecycle::account_symbols_refresh_wanted, scopes,
                   &SymbolScopes::refresh_account_symbols_async);
  QObject::connect(l, &DaridIzorLifecycle::status_message, w->statusBar(), &QStatusBar::showMessage);
  // The workspace, the Trade History and the chart lifecycle are built after
  // the lifecycle, and before anything it shows or asks of them.
  QObject::connect(
      l, &DaridIzorLifecycle::loading_shown, w,
      [w](const std::string& owner, const std::string& text) { w->workspace().show_loading(owner, text); });
  QObject::connect(l, &DaridIzorLifecycle::loading_hidden, w,
                   [w](const std::string& owner) { w->workspace().hide_loading(owner); });
  QObject::connect(l, &DaridIzorLifecycle::history_refresh_wanted, w,
                   [w] { w->trade_history_feature().refresh(true); });
  QObject::connect(l, &DaridIzorLifecycle::chart_feed_refresh_wanted, w, [w](bool reload, bool force) {
    w->chart_lifecycle().refresh_active_chart_feed(reload, force);
  });
  return lifecycle;
}

std::unique_ptr<DaridIzorContext> make_darid_izor_context(MainWindow& window) {
  MainWindow* w = &window;
  auto* feed = dynamic_cast<LocalMetaChartFeed*>(window.feed());
  auto context = std::make_unique<DaridIzorContext>(DaridIzorContext::Dependencies{
      .store = window.store(),
      .accounts = window.trade_accounts(),
      .feed = feed,
      .parent = w,
      .clock = &window.clock(),
      .scheduler = window.scheduler(),
  });
  DaridIzorContext* c = context.get();
  QObject::connect(c, &DaridIzorContext::status_message, w->statusBar(), &QStatusBar::showMessage);
  QObject::connect(c, &DaridIzorContext::toast_wanted, w, [w](const QString& text, int timeout_ms) {
    (void)w->status().show_chart_panel_toast(text, timeout_ms);
  });
  window.darid_izor()->set_feed(feed);
  SymbolScopes* scopes = &window.symbol_scopes();
  scopes->set_feed(feed);
  scopes->set_darid_izor_context(c);
  // A stored symbol list, or a default selection adopted on the way, reaches every thread's copy.
  QObject::connect(scopes, &SymbolScopes::account_symbols_stored, c, &DaridIzorContext::publish);
  QObject::connect(scopes, &SymbolScopes::active_symbols_applied, c, &DaridIzorContext::publish);
  return context;
}

// ---- the symbol metadata cache and the Darid-Izor commission

SymbolMetadataCache& MainWindow::symbol_metadata_cache() const {
  if (symbol_metadata_cache_) return *symbol_metadata_cache_;
  MainWindow& w = const_cast<MainWindow&>(*this);
  // The thread is started from the scheduling call, on the GUI thread.
  SymbolMetadataCache::ThreadStarter start = [&w](std::function<void()> loop) {
    return main_window_accounts_cpp::start_symbol_metadata_thread(w, std::move(loop));
  };
  symbol_metadata_cache_ = std::make_unique<SymbolMetadataCache>(
      store_,
      [&w] { return local_meta_symbol_cache_signature_of(dynamic_cast<LocalMetaChartFeed*>(w.feed())); },
      [&w] { return main_window_accounts_cpp::symbol_metadata_account(w); }, options_.clock,
      std::move(start));
  return *symbol_metadata_cache_;
}

LocalMetaCommissionSources local_meta_commission_sources(MainWindow& window) {
  return LocalMetaCommissionSources{
      .accounts = window.trade_accounts(),
      .metadata_cache = window.symbol_metadata_cache(),
      .clock = window.clock(),
      .darid_izor_context = window.darid_izor_context_if_built(),
  };
}

std::shared_ptr<BrokerTime> install_broker_time_context(MainWindow& window) {
  return install_broker_time_context(
      BrokerTime::Dependencies{.accounts = window.trade_accounts(), .store = window.store()});
}

DaridIzorPollerDependencies darid_izor_poller_dependencies(MainWindow& window) {
  return DaridIzorPollerDependencies{
      .store = window.store(),
      .clock = window.clock(),
      .scheduler = window.scheduler(),
      .cadence = window.polling_cadence(),
      .panels = window.chart_panels(),
      .threads = window.background_threads(),
      .trade_accounts = window.trade_accounts(),
      .darid_izor_context = window.darid_izor_context(),
      .trade_lines = window.local_meta_trade_lines(),
      .positions = window.local_meta_positions(),
      .money_management = window.money_management(),
      .journal = window.journal(),
      .trade_history = window.trade_history_feature(),
      .trade_rays = window.trade_rays(),
      .quote_lines = window.quote_lines(),
  };
}

std::unique_ptr<DaridIzorPositions> make_local_meta_positions(MainWindow& window) {
  return std::make_unique<DaridIzorPositions>(DaridIzorPositionsDependencies{
      .store = window.store(),
      .clock = window.clock(),
      .panels = window.chart_panels(),
      .trade_accounts = window.trade_accounts(),
      .trade_lines = window.local_meta_trade_lines(),
      .money_management = window.money_management(),
      .trade_rays = window.trade_rays(),
      .drawings_glue = window.drawings_glue(),
      .single_symbol_combo = window.menus().single_symbol_combo(),
  });
}

// ---- the Darid-Izor trade lines

std::unique_ptr<DaridIzorTradeLines> make_local_meta_trade_lines(MainWindow& window) {
  MainWindow* w = &window;
  LocalMetaTradeLinesServices s;
  s.clock = &window.clock();
  s.scheduler = window.scheduler();
  s.trade_rays = [w] { return w->drawings_glue().trade_rays(); };
  s.panels = [w] { return w->chart_panels(); };
  s.monitor_account_key = [w] {
    return trade_monitor_key(w->positions_monitor(), BlankMonitorKey::kept).value_or(std::string());
  };
  s.money_management_settings = [w] { return w->money_management()._money_management_state_payload(); };
  s.symbol_trade_math = [w](const std::string& symbol) {
    return w->money_management()._mm_symbol_metadata_trade_math(symbol);
  };
  s.chart_ids_for_position = [w](long long ticket, const std::string& key, const std::string& symbol,
                                 const Json& row) {
    return w->local_meta_positions()._local_meta_chart_ids_for_position(ticket, key, symbol, row);
  };
  s.symbol_aliases = [w](const std::string& symbol, const std::string& key) {
    return main_window_accounts_cpp::monitor_symbol_aliases(*w, symbol, key);
  };
  s.modify = [w](long long ticket, const std::string& symbol, std::optional<double> sl,
                 std::optional<double> tp, std::function<void(bool, const std::string&)> done) {
    main_window_accounts_cpp::modify_via_trade_family(*w, ticket, symbol, sl, tp, std::move(done));
  };
  s.apply_local_position_level_hint = [w](long long ticket, std::optional<double> sl,
                                          std::optional<double> tp) {
    main_window_accounts_cpp::apply_level_hint(*w, ticket, sl, tp);
  };
  s.guarded = [w](const std::string& name, const std::function<void()>& step) {
    return w->_safe_call(name, step);
  };
  s.chart_routing_stamp = [w] { return w->local_meta_positions().chart_routing_stamp(); };
  return std::make_unique<DaridIzorTradeLines>(std::move(s));
}

}  // namespace vantrel
