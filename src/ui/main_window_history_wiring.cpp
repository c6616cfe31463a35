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
#include "ui/positions/positions_monitor.h"
#include "ui/settings/reports.h"
#include "ui/shell/docks.h"
#include "ui/shell/theme.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trading/risk_lock.h"

namespace vantrel {

TradeHistoryDock* MainWindow::trade_history_if_built() const {
  return trade_history_feature_ ? trade_history_feature_->dock() : nullptr;
}

namespace main_window_history_wiring_cpp {

// What the history reads of the accounts, the positions monitor and the
// Darid-Izor terminal, each asked of the window at the call: the monitor
// and the terminal are built after the history.
class WindowTradeHistoryReads final : public TradeHistoryReads {
 public:
  explicit WindowTradeHistoryReads(MainWindow& window) : w_(window) {}

  std::string selected_account_key() override {
    return w_.trade_accounts()._selected_trade_account_ref().key;
  }
  bool uses_broker_time(const std::string& account_key) override {
    const SelectedTradeAccount selection = w_.trade_accounts()._selected_trade_account_ref();
    BrokerTimeScope scope;
    scope.broker_account = selection.is_broker();
    scope.local_meta_account = selection.is_local_meta();
    const Json session = w_.trade_accounts()._mt5_proxy_session();
    scope.session = session.is_string() ? session.get<std::string>() : std::string();
    return broker_time_context_uses_broker_time(scope, account_key);
  }
  Json broker_time_context(const std::string& account_key) override {
    TradeAccounts& accounts = w_.trade_accounts();
    Json context = account_key.empty() ? Json::object() : accounts.broker_time_context_for(account_key);
    if (broker_time_context_has_offset(context)) return context;
    // None known to the monitor: what the account key gave.
    const Json current = accounts.broker_time_context();
    return current.is_null() ? context : current;
  }
  std::optional<TradeHistoryRowTimes> row_times(const std::string& account_key) override {
    return w_.trade_accounts().trade_history_row_times(account_key);
  }
  Result<std::string> monitor_account_key() override {
    return positions_monitor_account_key(w_.positions_monitor());
  }
  TradeLevelTraces* level_traces() override {
    PositionsMonitor* monitor = w_.positions_monitor();
    return monitor ? monitor->level_traces() : nullptr;
  }
  bool is_local_meta_session(const std::string& session) override {
    DaridIzorContext* darid = w_.darid_izor_context_if_built();
    return darid && darid->_is_local_meta_trade_context(session);
  }
  bool local_meta_engine(TradeHistoryFetchJob& job, long long account_id,
                         const std::string& session) override {
    DaridIzorContext* darid = w_.darid_izor_context_if_built();
    if (!darid) return false;
    job.engine = darid->_local_meta_trade_engine(account_id, session);
    job.context = darid->_local_meta_trade_context(session, account_id);
    return true;
  }

 private:
  MainWindow& w_;
};

}  // namespace main_window_history_wiring_cpp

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
  d.frame = make_trade_dock_frame(window);
  d.journal = &window.journal();
  d.placement = WindowDocks::bottom_dock_placement([w]() -> WindowDocks& { return w->docks(); },
                                                   BottomDock::TradeHistory, BottomDock::LiveTrades);
  d.chart_panels = &window.chart_panels();
  d.persisted_account = &window.persisted_trade_account();
  d.reads = std::make_shared<main_window_history_wiring_cpp::WindowTradeHistoryReads>(window);
  d.risk_lock = &window.risk_lock();
  d.refresh_queue = &window.reports();
  return std::make_unique<TradeHistoryFeature>(std::move(d));
}

}  // namespace vantrel
