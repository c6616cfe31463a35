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

void MainWindow::_create_trade_history_feature() {
  TradeHistoryFeature::Dependencies d;
  d.connection = &trade_accounts_->connection();
  d.clock = clock_;
  d.scheduler = options_.scheduler;
  d.launcher = background_threads_->launcher(TRADE_HISTORY_WORKER_NAME, TRADE_HISTORY_WORKER_SLOT);
  d.export_launcher = [this](const char* name) { return background_threads_->launcher(name); };
  d.store = &store_;
  d.parent = this;
  d.prompts = [this]() -> ShellPrompts& { return prompts(); };
  d.journal = [this] { return journal_.get(); };
  d.theme_mode = [this] { return theme_family().mode(); };
  d.placement = MainWindowDocks::bottom_dock_placement([this]() -> MainWindowDocks& { return docks(); }, "history",
                                                      "live");
  // The window filters the whole application once installed; until then it
  // watches the table and its header for the columns button's place.
  d.watch_widget = [this](QWidget* widget) {
    if (!property("_vantrel_app_event_filter_installed").toBool()) widget->installEventFilter(this);
  };
  auto columns = std::make_shared<main_window_history_wiring_cpp::WindowHistoryColumns>(*this);
  d.columns = [this, columns]() -> TradeHistoryColumns* { return trade_columns_if_built() ? columns.get() : nullptr; };
  d.chart_panels = [this] { return chart_panels(); };
  d.selected_account_key = [this] { return trade_accounts_->_selected_trade_account_ref().key; };
  d.persisted_account_key = [this] { return persisted_trade_account_.key; };
  d.monitor_account_key = [this] { return positions_monitor_account_key(positions_monitor()); };
  d.uses_broker_time = [this](const std::string& account_key) {
    const SelectedTradeAccount selection = trade_accounts_->_selected_trade_account_ref();
    BrokerTimeScope scope;
    scope.broker_account = selection.is_broker();
    scope.local_meta_account = selection.is_local_meta();
    const Json session = trade_accounts_->_mt5_proxy_session();
    scope.session = session.is_string() ? session.get<std::string>() : std::string();
    return broker_time_context_uses_broker_time(scope, account_key);
  };
  d.broker_time_context = [this](const std::string& account_key) {
    const MainWindowTradeAccounts::Sources& sources = trade_accounts_->sources;
    Json context = Json::object();
    if (!account_key.empty() && sources.broker_time_context_for) context = sources.broker_time_context_for(account_key);
    if (!broker_time_context_has_offset(context) && sources.broker_time_context) context = sources.broker_time_context();
    return context;
  };
  d.row_times = [this](const std::string& account_key) -> std::optional<TradeHistoryRowTimes> {
    const MainWindowTradeAccounts::Sources& sources = trade_accounts_->sources;
    if (!sources.trade_history_row_times) return std::nullopt;
    return sources.trade_history_row_times(account_key);
  };
  d.level_traces = [this]() -> TradeLevelTraces* {
    PositionsMonitor* monitor = positions_monitor();
    return monitor ? monitor->level_traces() : nullptr;
  };
  d.is_local_meta_session = [this](const std::string& session) {
    MainWindowDaridIzorContext* darid = darid_izor_context_if_built();
    return darid && darid->_is_local_meta_trade_context(session);
  };
  d.local_meta_engine = [this](TradeHistoryFetchJob& job, long long account_id, const std::string& session) {
    MainWindowDaridIzorContext* darid = darid_izor_context_if_built();
    if (!darid) return false;
    job.engine = darid->_local_meta_trade_engine(account_id, session);
    job.context = darid->_local_meta_trade_context(session, account_id);
    return true;
  };
  d.mirror_rows = [this](const std::string& session, long long account_id, const Json& rows, long long from_s,
                         long long to_s) {
    RiskLock& risk = risk_lock();
    MainWindowDaridIzorContext* darid = darid_izor_context_if_built();
    if (!risk.feature_available() || !darid || !darid->_is_local_meta_trade_context(session)) return;
    const std::optional<Json> record = store_.get_local_meta_account_cache(Json(account_id));
    risk._queue_local_meta_history_mirror(account_id, record.value_or(Json::object()), rows, "metatrader", from_s,
                                          to_s);
  };
  d.review_mode_active = [this] { return risk_lock()._ward_haven_review_mode_active(); };
  d.load_review_history = [this](const std::string& source) { risk_lock()._load_ward_haven_review_history(source); };
  d.poll_ward_haven = [this] { risk_lock()._poll_ward_haven_runtime(); };
  d.queue_refresh = [this](bool force) { reports()._queue_trade_history_refresh(force); };
  d.drain_queue = [this] { reports()._drain_trade_history_refresh_queue(); };
  d.clear_queue = [this] { reports().clear_trade_history_refresh_queue(); };
  trade_history_feature_ = std::make_unique<TradeHistoryFeature>(std::move(d));
}

}  // namespace vantrel
