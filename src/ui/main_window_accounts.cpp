// The window's side of the accounts features: the records they are built
// on and what they ask of the window's other parts.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QDockWidget>
#include <QThread>
#include <QStatusBar>
#include <QString>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/chart_feed.h"
#include "ui/accounts/broker_time.h"
#include "ui/accounts/darid_izor/dependencies.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/primary_chart_symbol.h"
#include "ui/common/guarded_connect.h"
#include "ui/dialogs/trade_accounts_manager_dialog.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/servers/data_servers.h"
#include "ui/shell/docks.h"
#include "ui/shell/shell_dialogs.h"
#include "ui/shell/shell_widgets.h"
#include "ui/symbols/symbol_catalog_feature.h"
#include "ui/symbols/symbol_metadata.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/trading/monitor_reads.h"
#include "ui/trading/risk_lock.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/workspace/chart_lifecycle.h"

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
  if (window.symbol_dock_if_built() && window.accounts_dock_if_built()) window.symbol_scopes().refresh_symbol_list_dialog();
  if (PositionsMonitor* positions = window.positions_monitor()) positions->refresh_position_tables();
  window.trade_history_feature().redraw();
  if (ok && trade_history_window_open(window))
    window.trade_history_feature().schedule_refresh("connect", HISTORY_AFTER_CONNECT_MS);
}

}  // namespace main_window_accounts_cpp

std::string window_primary_chart_symbol(MainWindow& window) {
  return primary_chart_symbol(window.chart_panels(), window.menus().single_symbol_combo());
}

std::unique_ptr<MainWindowTradeAccounts> make_trade_accounts(MainWindow& window,
                                                             SelectedTradeAccount& selected,
                                                             SelectedTradeAccount& persisted) {
  MainWindow* w = &window;
  auto accounts = std::make_unique<MainWindowTradeAccounts>(MainWindowTradeAccounts::Dependencies{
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
  MainWindowTradeAccounts* a = accounts.get();
  a->set_symbol_scopes(&window.symbol_scopes());
  QObject::connect(a, &MainWindowTradeAccounts::status_message, w->statusBar(), &QStatusBar::showMessage);
  // The workspace is built after the accounts, and before anything they show.
  QObject::connect(
      a, &MainWindowTradeAccounts::loading_shown, w,
      [w](const std::string& owner, const std::string& text) { w->workspace().show_loading(owner, text); });
  QObject::connect(a, &MainWindowTradeAccounts::loading_hidden, w,
                   [w](const std::string& owner) { w->workspace().hide_loading(owner); });
  QObject::connect(a, &MainWindowTradeAccounts::connect_finished, w,
                   [w](bool ok) { main_window_accounts_cpp::after_connect(*w, ok); });
  return accounts;
}

void connect_account_docks(MainWindow& window) {
  MainWindowTradeAccounts* accounts = &window.trade_accounts();
  MainWindowAccountsDock* list = &window.accounts_dock();
  MainWindowSymbolDock* symbols = &window.symbol_dock();
  guarded_connect(accounts, &MainWindowTradeAccounts::trade_accounts_menu_refreshed, &window,
                  "MainWindow._refresh_trade_accounts_dock",
                  [list] { list->_refresh_trade_accounts_dock(); });
  QObject::connect(accounts, &MainWindowTradeAccounts::selection_shown, &window,
                   [list] { list->_sync_trade_accounts_dock_selection(); });
  QObject::connect(accounts, &MainWindowTradeAccounts::trade_accounts_dialog_closed, &window,
                   [symbols] { symbols->_refresh_symbol_dock(); });
}

std::unique_ptr<SymbolScopes> make_symbol_scopes(MainWindow& window) {
  MainWindow* w = &window;
  return std::make_unique<SymbolScopes>(SymbolScopes::Dependencies{
      .store = window.store(),
      .panels = window.chart_panels(),
      .accounts = [w]() -> MainWindowTradeAccounts& { return w->trade_accounts(); },
      .darid_izor = [w] { return w->darid_izor(); },
      .darid_izor_context = [w] { return w->darid_izor_context_if_built(); },
      .feed = [w] { return dynamic_cast<LocalMetaChartFeed*>(w->feed()); },
      .metadata_cache = [w]() -> SymbolMetadataCache& { return w->symbol_metadata_cache(); },
      .symbol_list_modal = [w]() -> const SymbolListModal& {
        return w->symbol_catalog().symbol_list_modal();
      },
      .symbol_dock = [w] { return w->accounts_dock_if_built() ? w->symbol_dock_if_built() : nullptr; },
      .single_symbol_combo = [w]() -> QComboBox* { return w->menus().single_symbol_combo(); },
      .lifecycle = [w]() -> ChartLifecycle& { return w->chart_lifecycle(); },
      .show_loading = [w](const std::string& owner,
                          const std::string& text) { w->workspace().show_loading(owner, text); },
      .hide_loading = [w](const std::string& owner) { w->workspace().hide_loading(owner); },
      .show_status_message =
          [w](const std::string& text, int timeout_ms) {
            w->statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
          },
      .track_worker = [w](QThread* thread,
                          const std::string& slot) { w->background_threads().track(thread, {}, slot); },
      .guarded = [w](const std::string& name,
                     const std::function<void()>& step) { (void)w->_safe_call(name, step); },
  });
}

std::unique_ptr<SymbolCatalogFeature> make_symbol_catalog_feature(MainWindow& window) {
  MainWindow& w = window;
  SymbolCatalogFeature::Dependencies d{w.store()};
  d.parent = &w;
  d.scheduler = w.scheduler();
  d.prompts = [&w]() -> ShellPrompts& { return w.prompts(); };
  d.api_base = [&w] { return w.api_base_url(); };
  d.selection = [&w] { return w.trade_accounts()._selected_trade_account_ref(); };
  d.account_symbols = [&w](const std::string& key) {
    return w.symbol_scopes().cached_symbols_for_account(key);
  };
  d.set_account_symbols = [&w](const std::string& key, const std::vector<std::string>& symbols) {
    return w.symbol_scopes().set_cached_symbols_for_account(key, symbols);
  };
  d.merge_metadata = [&w](const std::string& scope, const Json& metadata) {
    return w.symbol_metadata_cache().merge(scope, metadata);
  };
  d.track_worker = [&w](QThread* thread, const std::string& slot) {
    w.background_threads().track(thread, {}, slot);
  };
  d.release_slot = [&w](const std::string& slot) { w.background_threads().set_slot(slot, nullptr); };
  d.center = [&w](QWidget* dialog) { w.docks().center_on_main(dialog); };
  d.guarded = [&w](const std::string& name, const std::function<void()>& step) {
    (void)w._safe_call(name, step);
  };
  auto feature = std::make_unique<SymbolCatalogFeature>(std::move(d));
  SymbolCatalogFeature* f = feature.get();
  QObject::connect(f, &SymbolCatalogFeature::catalog_stored, &w, [&w](const std::string& base) {
    if (MainWindowSymbolDock* dock = w.symbol_dock_if_built()) dock->clear_symbol_catalog_map_cache();
    w.data_servers().set_last_symbol_catalog_sync_base(base);
  });
  SymbolScopes* scopes = &w.symbol_scopes();
  QObject::connect(f, &SymbolCatalogFeature::symbols_changed, scopes,
                   &SymbolScopes::apply_active_symbols_to_ui);
  QObject::connect(f, &SymbolCatalogFeature::symbol_list_refill_requested, scopes,
                   &SymbolScopes::refresh_symbol_list_dialog);
  QObject::connect(f, &SymbolCatalogFeature::favorites_add_requested, scopes,
                   &SymbolScopes::add_selected_to_favorites);
  QObject::connect(f, &SymbolCatalogFeature::favorites_remove_requested, scopes,
                   &SymbolScopes::remove_selected_from_favorites);
  QObject::connect(f, &SymbolCatalogFeature::account_symbols_picked, &w, [&w] {
    if (auto* feed = dynamic_cast<LocalMetaChartFeed*>(w.feed())) {
      feed->invalidate_local_meta_symbol_cache();
      feed->warmup_local_meta_async();
    }
    w.symbol_scopes().apply_active_symbols_to_ui();
    w.symbol_scopes().refresh_symbol_list_dialog();
    refresh_local_meta_quotes_for_visible_panels(w);
  });
  return feature;
}

void refresh_local_meta_quotes_for_visible_panels(MainWindow& window) {
  PositionsMonitor* monitor = window.positions_monitor();
  if (MainWindowLocalMetaQuotes* quotes = monitor ? monitor->local_meta_quotes() : nullptr)
    quotes->_refresh_local_meta_quotes_for_visible_panels();
}

// ---- the symbol metadata cache and the Darid-Izor commission

SymbolMetadataCache& MainWindow::symbol_metadata_cache() const {
  if (symbol_metadata_cache_) return *symbol_metadata_cache_;
  MainWindow& w = const_cast<MainWindow&>(*this);
  // The thread is started from the scheduling call, on the GUI thread.
  SymbolMetadataCache::ThreadStarter start = [&w](std::function<void()> loop) {
    QThread* thread = QThread::create(std::move(loop));
    thread->setObjectName(QString::fromLatin1(SYMBOL_METADATA_CACHE_THREAD));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    w.background_threads().track(thread, [&w] { w.symbol_metadata_cache().request_stop(); });
    thread->start();
    // Cannot have ended yet: the loop waits for the queue the caller holds.
    return thread->isRunning();
  };
  symbol_metadata_cache_ = std::make_unique<SymbolMetadataCache>(
      store_,
      [&w] { return local_meta_symbol_cache_signature_of(dynamic_cast<LocalMetaChartFeed*>(w.feed())); },
      [&w] {
        const MainWindowDaridIzorContext* context = w.darid_izor_context_if_built();
        return context ? context->selection() : w.trade_accounts()._selected_trade_account_ref();
      },
      options_.clock, std::move(start));
  return *symbol_metadata_cache_;
}

LocalMetaCommissionSources local_meta_commission_sources(MainWindow& window) {
  MainWindow* w = &window;
  return LocalMetaCommissionSources{
      .accounts = window.trade_accounts(),
      .metadata_cache = [w]() -> SymbolMetadataCache& { return w->symbol_metadata_cache(); },
      .clock = window.clock(),
      .darid_izor_context = [w] { return w->darid_izor_context_if_built(); },
  };
}

std::shared_ptr<MainWindowBrokerTime> install_broker_time_context(MainWindow& window) {
  return install_broker_time_context(
      MainWindowBrokerTime::Dependencies{.accounts = window.trade_accounts(), .store = window.store()});
}

DaridIzorPollerDependencies darid_izor_poller_dependencies(MainWindow& window) {
  MainWindow* w = &window;
  return DaridIzorPollerDependencies{
      .store = window.store(),
      .clock = window.clock(),
      .scheduler = window.scheduler(),
      .cadence = window.polling_cadence(),
      .panels = window.chart_panels(),
      .guarded = [w](const std::string& name,
                     const std::function<void()>& step) { return w->_safe_call(name, step); },
      .track_worker =
          [w](QThread* thread, std::function<void()> request_stop, const std::string& slot) {
            w->background_threads().track(thread, std::move(request_stop), slot);
          },
      .trade_accounts = [w]() -> MainWindowTradeAccounts& { return w->trade_accounts(); },
      .darid_izor_context = [w] { return w->darid_izor_context_if_built(); },
      .trade_lines = [w]() -> MainWindowLocalMetaTradeLines& { return w->local_meta_trade_lines(); },
      .positions = [w]() -> MainWindowLocalMetaPositions& { return w->local_meta_positions(); },
      .money_management = [w]() -> MoneyManagement& { return w->money_management(); },
      .journal = [w]() -> JournalFeature& { return w->journal(); },
      .trade_history = [w]() -> TradeHistoryFeature& { return w->trade_history_feature(); },
      .trade_history_dock = [w]() -> const TradeHistoryDock* { return w->trade_history_if_built(); },
      .trade_rays = [w]() -> TradeRays& { return w->trade_rays(); },
      .quote_lines = [w]() -> MainWindowQuoteLines& { return w->quote_lines(); },
      .drawings_glue = [w]() -> DrawingsGlue& { return w->drawings_glue(); },
      .single_symbol_combo = [w]() -> const BetterComboBox* { return w->menus().single_symbol_combo(); },
      .primary_chart_symbol = [w] { return window_primary_chart_symbol(*w); },
      .monitor = [w] { return w->positions_monitor(); },
  };
}

// ---- the Darid-Izor trade lines

std::unique_ptr<MainWindowLocalMetaTradeLines> make_local_meta_trade_lines(MainWindow& window) {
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
    PositionsMonitor* monitor = w->positions_monitor();
    return monitor ? monitor->_local_meta_symbol_aliases_for_account(symbol, key)
                   : std::vector<std::string>{symbol};
  };
  s.modify = [w](long long ticket, const std::string& symbol, std::optional<double> sl,
                 std::optional<double> tp, std::function<void(bool, const std::string&)> done) {
    const auto answered = [done](bool ok) { done(ok, ok ? std::string() : std::string("modify failed")); };
    if (!modify_position_via_trade_family(
            w->trade_execution(), MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp, false), answered))
      done(false, "no position modify");
  };
  s.apply_local_position_level_hint = [w](long long ticket, std::optional<double> sl,
                                          std::optional<double> tp) {
    if (PositionsMonitor* monitor = w->positions_monitor())
      monitor->_apply_local_position_level_hint(ticket, sl, tp);
  };
  s.guarded = [w](const std::string& name, const std::function<void()>& step) {
    return w->_safe_call(name, step);
  };
  s.chart_routing_stamp = [w] { return w->local_meta_positions().chart_routing_stamp(); };
  return std::make_unique<MainWindowLocalMetaTradeLines>(std::move(s));
}

}  // namespace vantrel
