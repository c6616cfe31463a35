// The window's side of the accounts features: the records they are built
// on and what they ask of the window's other parts.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDockWidget>
#include <QStatusBar>
#include <QString>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/accounts/broker_time.h"
#include "ui/accounts/darid_izor/dependencies.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/dialogs/trade_accounts_manager_dialog.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window_families.h"
#include "ui/main_window_menus.h"
#include "ui/money_management/money_management.h"
#include "ui/main_window_positions.h"
#include "ui/trading/risk_lock.h"
#include "ui/main_window_trade_execution.h"
#include "ui/main_window_trade_sources.h"
#include "ui/positions/positions_monitor.h"
#include "ui/symbols/symbol_scopes.h"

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
  if (ok) refresh_account_symbols_async(window);
  if (window.sidebar_docks_built()) window.accounts_family().refresh_symbol_list_dialog(window);
  if (PositionsMonitor* positions = installed_positions_monitor(window)) positions->refresh_position_tables();
  window.trade_history_feature().redraw();
  if (ok && trade_history_window_open(window))
    window.trade_history_feature().schedule_refresh("connect", HISTORY_AFTER_CONNECT_MS);
}

}  // namespace main_window_accounts_cpp

std::string window_primary_chart_symbol(MainWindow& window) {
  if (MainWindowSymbolDock* dock = window.symbol_dock_if_built()) return dock->_primary_chart_symbol();
  const std::vector<ChartPanel*>& panels = window.chart_panels();
  return panels.empty() || !panels.front() ? std::string() : to_upper(panels.front()->symbol().toStdString());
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
      .guarded = [w](const std::string& name,
                     const std::function<void()>& step) { return w->_safe_call(name, step); },
      .start_worker =
          [w](const char* name, const char* slot, std::function<void()> job) {
            return w->background_threads().start(name, std::move(job), slot);
          },
      .show_status_message =
          [w](const std::string& text, int timeout_ms) {
            w->statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
          },
      .show_loading = [w](const std::string& owner,
                          const std::string& text) { w->workspace().show_loading(owner, text); },
      .hide_loading = [w](const std::string& owner) { w->workspace().hide_loading(owner); },
      .darid_izor = [w] { return w->darid_izor(); },
      .status = [w] { return w->status_if_built(); },
      .accounts_dock = [w] { return w->accounts_dock_if_built(); },
      .symbol_dock = [w] { return w->symbol_dock_if_built(); },
      .monitor = [w] { return installed_positions_monitor(*w); },
      .trade_history = [w]() -> TradeHistoryFeature& { return w->trade_history_feature(); },
      .create_dialog =
          [w](const TradeAccountsDialogOptions& options) {
            return w->accounts_family().create_trade_accounts_dialog(*w, options);
          },
      .offers_dialog = [w] { return w->accounts_family().offers_trade_accounts_dialog(); },
      .refresh_menu = [w](bool reapply) { w->accounts_family().refresh_trade_accounts_menu(*w, reapply); },
      .apply_active_symbols = [w] { w->accounts_family().apply_active_symbols_to_ui(*w); },
      .start_live_trades_monitor =
          [w] {
            if (PositionsMonitor* monitor = w->positions_monitor()) monitor->start_live_trades_monitor();
          },
      .stop_live_trades_polling =
          [w] {
            if (PositionsMonitor* monitor = w->positions_monitor()) monitor->stop_live_trades_polling();
          },
      .stop_local_meta_pollers =
          [w] {
            if (PositionsMonitor* monitor = w->positions_monitor()) monitor->stop_local_meta_pollers();
          },
      .schedule_live_trades_poll =
          [w](bool force) {
            if (PositionsMonitor* monitor = w->positions_monitor()) monitor->schedule_live_trades_poll(force);
          },
      .trade_monitor_account_key = [w] { return w->trade_sources().trade_monitor_account_key(); },
      .primary_chart_symbol = [w] { return window_primary_chart_symbol(*w); },
      .review_mode_active = [w] { return w->risk_lock()._ward_haven_review_mode_active(); },
      .after_connect = [w](bool ok) { main_window_accounts_cpp::after_connect(*w, ok); },
  });
  // The account symbol lists and metadata the symbol scopes keep in the store.
  accounts->sources.cached_symbols = [w](long long account_id) {
    return window_symbol_scopes(*w).cached_symbols_for_account(account_id);
  };
  accounts->sources.symbol_metadata_cache = [w](const std::string& scope) {
    return w->symbol_metadata_cache().rows_for_scope(scope);
  };
  return accounts;
}

std::shared_ptr<MainWindowBrokerTime> install_broker_time_context(MainWindow& window) {
  MainWindow* w = &window;
  return install_broker_time_context(MainWindowBrokerTime::Dependencies{
      .accounts = window.trade_accounts(),
      .store = window.store(),
      .primary_chart_symbol = [w] { return window_primary_chart_symbol(*w); },
  });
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
      .monitor = [w] { return installed_positions_monitor(*w); },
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
    const Result<std::string> key = w->trade_sources().trade_monitor_account_key();
    return key.ok ? key.data : std::string();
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
    PositionsMonitor* monitor = installed_positions_monitor(*w);
    return monitor ? monitor->_local_meta_symbol_aliases_for_account(symbol, key)
                   : std::vector<std::string>{symbol};
  };
  s.modify = [w](long long ticket, const std::string& symbol, std::optional<double> sl,
                 std::optional<double> tp, std::function<void(bool, const std::string&)> done) {
    const auto answered = [done](bool ok) { done(ok, ok ? std::string() : std::string("modify failed")); };
    if (!modify_position_via_trade_family(
            *w, MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp, false), answered))
      done(false, "no position modify");
  };
  s.apply_local_position_level_hint = [w](long long ticket, std::optional<double> sl,
                                          std::optional<double> tp) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_apply_local_position_level_hint(ticket, sl, tp);
  };
  s.guarded = [w](const std::string& name, const std::function<void()>& step) {
    return w->_safe_call(name, step);
  };
  s.chart_routing_stamp = [w] { return w->local_meta_positions().chart_routing_stamp(); };
  return std::make_unique<MainWindowLocalMetaTradeLines>(std::move(s));
}

}  // namespace vantrel
