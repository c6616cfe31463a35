// The window's side of the Trade History feature: what it reads and asks
// of the accounts, the columns family, the docks, the risk lock, the
// Darid-Izor terminal and the positions monitor.
#include <QDockWidget>
#include <QTableView>

#include <memory>
#include <utility>

#include "application/trading_runtime/broker_time_context.h"
#include "storage/sqlite_store.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/history/trade_history_columns.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/risk_lock.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/shell/theme.h"
#include "ui/settings/reports.h"

namespace vantrel {

namespace main_window_history_wiring_cpp {

// The columns family's Trade History table, asked only while the family is built.
class WindowHistoryColumns final : public TradeHistoryColumns {
 public:
  explicit WindowHistoryColumns(MainWindow& window) : window_(window) {}
  std::vector<TradeTableColumn> column_defs() const override { return family()._trade_history_column_defs(); }
  std::vector<TradeTableColumn> displayed_column_defs() override {
    return family()._trade_history_displayed_column_defs();
  }
  int column_index(const std::string& key) override { return family()._trade_history_col_index(key); }
  QToolButton* attach_table(QTableView* table, TableHooks hooks) override {
    TradeColumns& columns = family();
    QToolButton* button = columns.attach_table("trade_history", table);
    columns.update_trade_history_header_labels = std::move(hooks.update_header_labels);
    columns.rebuild_trade_history_table = std::move(hooks.rebuild_table);
    columns.set_trade_history_row_heights = std::move(hooks.set_row_heights);
    return button;
  }
  void detach_table() override {
    TradeColumns& columns = family();
    columns.update_trade_history_header_labels = {};
    columns.rebuild_trade_history_table = {};
    columns.set_trade_history_row_heights = {};
  }
  void apply_visibility() override { family()._apply_trade_history_column_visibility(); }
  void position_button() override { family()._position_trade_history_columns_button(); }
  void refresh_layout() override { family()._refresh_trade_history_layout(); }
  void style_button(const QString& border, const QString& header, const QString& text) override {
    family()._style_trade_monitor_columns_button("trade_history", border, header, text);
  }

 private:
  TradeColumns& family() const { return *window_.trade_columns_if_built(); }
  MainWindow& window_;
};

}  // namespace main_window_history_wiring_cpp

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
  d.export_launcher = [w](const char* name) { return w->background_threads().launcher(name); };
  d.store = &window.store();
  d.parent = w;
  d.prompts = [w]() -> ShellPrompts& { return w->prompts(); };
  d.journal = [w] { return &w->journal(); };
  d.theme_mode = [w] { return w->theme_family().mode(); };
  d.placement = MainWindowDocks::bottom_dock_placement([w]() -> MainWindowDocks& { return w->docks(); }, "history",
                                                      "live");
  // The window filters the whole application once installed; until then it
  // watches the table and its header for the columns button's place.
  d.watch_widget = [w](QWidget* widget) {
    if (!w->property("_vantrel_app_event_filter_installed").toBool()) widget->installEventFilter(w);
  };
  auto columns = std::make_shared<main_window_history_wiring_cpp::WindowHistoryColumns>(window);
  d.columns = [w, columns]() -> TradeHistoryColumns* { return w->trade_columns_if_built() ? columns.get() : nullptr; };
  d.chart_panels = [w] { return w->chart_panels(); };
  d.selected_account_key = [w] { return w->trade_accounts()._selected_trade_account_ref().key; };
  d.persisted_account_key = [w] { return w->persisted_trade_account().key; };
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
    const MainWindowTradeAccounts::Sources& sources = w->trade_accounts().sources;
    Json context = Json::object();
    if (!account_key.empty() && sources.broker_time_context_for) context = sources.broker_time_context_for(account_key);
    if (!broker_time_context_has_offset(context) && sources.broker_time_context) context = sources.broker_time_context();
    return context;
  };
  d.row_times = [w](const std::string& account_key) -> std::optional<TradeHistoryRowTimes> {
    const MainWindowTradeAccounts::Sources& sources = w->trade_accounts().sources;
    if (!sources.trade_history_row_times) return std::nullopt;
    return sources.trade_history_row_times(account_key);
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
  d.mirror_rows = [w](const std::string& session, long long account_id, const Json& rows, long long from_s,
                         long long to_s) {
    RiskLock& risk = w->risk_lock();
    MainWindowDaridIzorContext* darid = w->darid_izor_context_if_built();
    if (!risk.feature_available() || !darid || !darid->_is_local_meta_trade_context(session)) return;
    const std::optional<Json> record = w->store().get_local_meta_account_cache(Json(account_id));
    risk._queue_local_meta_history_mirror(account_id, record.value_or(Json::object()), rows, "metatrader", from_s,
                                          to_s);
  };
  d.review_mode_active = [w] { return w->risk_lock()._ward_haven_review_mode_active(); };
  d.load_review_history = [w](const std::string& source) { w->risk_lock()._load_ward_haven_review_history(source); };
  d.poll_ward_haven = [w] { w->risk_lock()._poll_ward_haven_runtime(); };
  d.queue_refresh = [w](bool force) { w->reports()._queue_trade_history_refresh(force); };
  d.drain_queue = [w] { w->reports()._drain_trade_history_refresh_queue(); };
  d.clear_queue = [w] { w->reports().clear_trade_history_refresh_queue(); };
  return std::make_unique<TradeHistoryFeature>(std::move(d));
}

}  // namespace vantrel
