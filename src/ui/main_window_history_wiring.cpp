// The window's side of the Trade History feature: the parts it hands in
// (the accounts' connection, the journal, the chart panels, the risk lock,
// the reports' refresh queue) and what it asks of the accounts, the columns
// family, the docks, the Darid-Izor terminal and the positions monitor.
#include <QDockWidget>

#include <memory>
#include <utility>

#include "application/trading_runtime/broker_time_context.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/shell/theme.h"

namespace vantrel {

TradeHistoryDock* MainWindow::trade_history_if_built() const {
  return trade_history_feature_ ? trade_history_feature_->dock() : nullptr;
}

std::unique_ptr<TradeHistoryFeature> make_trade_history_feature(MainWindow& window) {
  MainWindow* w = &window;
  TradeHistoryFeature::Dependencies d;
  d.connection = &window.trade_accounts().connection();
  d.clock = &window.clock();
  d.scheduler = window.scheduler();
  d.launcher = window.background_threads().launcher(TRADE_HISTORY_WORKER_NAME, TRADE_HISTORY_WORKER_SLOT);
  d.export_launcher = window.background_threads().launcher(TRADE_HISTORY_EXPORT_WORKER_NAME);
  d.store = &window.store();
  d.parent = w;
  d.prompts = [w]() -> ShellPrompts& { return w->prompts(); };
  d.journal = &window.journal();
  d.theme_mode = [w] { return w->theme_family().mode(); };
  d.placement = MainWindowDocks::bottom_dock_placement([w]() -> MainWindowDocks& { return w->docks(); }, "history",
                                                      "live");
  // The window filters the whole application once installed; until then it
  // watches the table and its header for the columns button's place.
  d.watch_widget = [w](QWidget* widget) {
    if (!w->property("_vantrel_app_event_filter_installed").toBool()) widget->installEventFilter(w);
  };
  d.columns = [w] { return w->trade_columns_if_built(); };
  d.chart_panels = &window.chart_panels();
  d.selected_account_key = [w] { return w->trade_accounts()._selected_trade_account_ref().key; };
  d.persisted_account = &window.persisted_trade_account();
  d.monitor_account_key = [w] { return positions_monitor_account_key(w->positions_monitor()); };
  d.uses_broker_time = [w](const std::string& account_key) {
    const SelectedTradeAccount selection = w->trade_accounts()._selected_trade_account_ref();
    BrokerTimeScope scope;
    scope.broker_account = selection.is_broker();
    scope.local_meta_account = selection.is_local_meta();
    const Json session = w->trade_accounts()._mt5_proxy_session();
    scope.session = session.is_string() ? session.get<std::string>() : std::string();
    return broker_time_context_uses_broker_time(scope, account_key);
  };
  d.broker_time_context = [w](const std::string& account_key) {
    MainWindowTradeAccounts& accounts = w->trade_accounts();
    Json context = account_key.empty() ? Json::object() : accounts.broker_time_context_for(account_key);
    if (broker_time_context_has_offset(context)) return context;
    // None known to the monitor: what the account key gave.
    const Json current = accounts.broker_time_context();
    return current.is_null() ? context : current;
  };
  d.row_times = [w](const std::string& account_key) {
    return w->trade_accounts().trade_history_row_times(account_key);
  };
  d.level_traces = [w]() -> TradeLevelTraces* {
    PositionsMonitor* monitor = w->positions_monitor();
    return monitor ? monitor->level_traces() : nullptr;
  };
  d.is_local_meta_session = [w](const std::string& session) {
    MainWindowDaridIzorContext* darid = w->darid_izor_context_if_built();
    return darid && darid->_is_local_meta_trade_context(session);
  };
  d.local_meta_engine = [w](TradeHistoryFetchJob& job, long long account_id, const std::string& session) {
    MainWindowDaridIzorContext* darid = w->darid_izor_context_if_built();
    if (!darid) return false;
    job.engine = darid->_local_meta_trade_engine(account_id, session);
    job.context = darid->_local_meta_trade_context(session, account_id);
    return true;
  };
  d.risk_lock = &window.risk_lock();
  d.refresh_queue = &window.reports();
  return std::make_unique<TradeHistoryFeature>(std::move(d));
}

}  // namespace vantrel
