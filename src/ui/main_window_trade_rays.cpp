// The trade-rays manager as the window builds it: the window's store,
// clock and panels, its trade sources and theme, and the relay lookups on
// named worker threads the window waits for at close.
#include <QStatusBar>
#include <QThread>

#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/theme.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_connection.h"
#include "ui/main_window_trade_execution.h"
#include "ui/trading/tool_modes.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace window_trade_rays_cpp {

class WindowTradeRaysSources final : public TradeRaysSources {
 public:
  explicit WindowTradeRaysSources(MainWindow& window) : w_(window) {}

  std::optional<std::string> trade_monitor_account_key() const override {
    PositionsMonitor* monitor = w_.positions_monitor();
    return monitor ? monitor->_get_trade_monitor_account_key() : std::nullopt;
  }
  relay::RelayEndpoint trade_connection() const override {
    const TradeConnection& connection = w_.trade_accounts().connection();
    return {connection.host(), connection.port(), connection.session()};
  }
  Json chart_symbol_metadata(const std::string& symbol) const override {
    return w_.chart_data().chart_symbol_metadata(symbol);
  }
  Json money_management_trade_math(const std::string& symbol) const override {
    return w_.money_management()._mm_symbol_metadata_trade_math(symbol);
  }
  Json pending_order_states() const override {
    const JsonSnapshot states = w_.trade_accounts().live_trade_lists().pending_order_states();
    return states && states->is_object() ? *states : Json::object();
  }
  std::optional<Json> pending_order_book_rows() const override {
    PositionsMonitor* monitor = w_.positions_monitor();
    PendingOrdersDock* dock = monitor ? monitor->pending_orders_dock() : nullptr;
    return dock ? dock->_pending_order_book_rows() : std::nullopt;
  }
  Json pending_order_state(const std::string& client_tag) const override {
    const JsonSnapshot states = w_.trade_accounts().live_trade_lists().pending_order_states();
    const auto at = states->find(client_tag);
    return at != states->end() && at->is_object() ? *at : Json::object();
  }
  std::vector<int> candidate_chart_ids_for_symbol(const std::string& symbol,
                                                  const std::string& account_key) const override {
    std::vector<int> ids;
    if (PositionsMonitor* monitor = w_.positions_monitor()) {
      ids = monitor->_candidate_chart_ids_for_symbol(symbol);
      for (const int id : monitor->_candidate_chart_ids_for_local_meta_position_symbol(symbol, account_key))
        ids.push_back(id);
      return ids;
    }
    for (const ChartPanel* panel : w_.chart_panels())
      if (panel && to_upper(trim(panel->symbol().toStdString())) == symbol) ids.push_back(panel->chart_id());
    return ids;
  }
  bool pending_cancel_hold_active(const std::string& client_tag, long long ticket, const std::string& symbol,
                                  const std::string& account_key) const override {
    PositionsMonitor* monitor = w_.positions_monitor();
    return monitor && monitor->_pending_cancel_hold_active(client_tag, ticket, symbol, account_key);
  }
  std::string theme() const override { return w_.theme_family().mode(); }
  void trace_latency(const std::string& event, const Json& fields) override {
    trade_latency_trace(w_, event, fields);
  }
  bool trade_chart_sync_is_suspended(int chart_id) const override {
    if (TradeToolModes* modes = installed_trade_tool_modes(w_.trade_execution()))
      return modes->trade_chart_sync_is_suspended(chart_id);
    return w_.trade_rays().position_drag_active_on_chart(chart_id);
  }

  Json open_position_row(long long ticket, const std::string& symbol) const override {
    const std::optional<std::string> sym = symbol.empty() ? std::nullopt : std::optional<std::string>(symbol);
    const Json row = w_.trade_accounts().commands()._find_open_position_snapshot(Json(ticket), sym, false).first;
    return row.is_object() ? row : Json::object();
  }
  Json live_trades_positions() const override { return *w_.trade_accounts().live_trade_lists().positions(); }
  void modify_position(long long ticket, const std::string& symbol, std::optional<double> sl,
                       std::optional<double> tp, std::function<void(bool)> done) override {
    if (!modify_position_via_trade_family(
            w_.trade_execution(), MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp), done))
      TradeRaysSources::modify_position(ticket, symbol, sl, tp, std::move(done));
  }
  Json money_management_settings() const override {
    return w_.money_management()._money_management_state_payload();
  }
  double materialized_default_tp(const std::string& account_key, long long ticket) const override {
    return w_.local_meta_trade_lines()._local_meta_materialized_default_tp_for_ticket(account_key, ticket);
  }
  void kick_trade_sync_burst() override {
    if (PositionsMonitor* monitor = w_.positions_monitor())
      monitor->_kick_trade_sync_burst();
  }
  void show_status(const std::string& text, int timeout_ms) override {
    w_.statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
  }

 private:
  MainWindow& w_;
};

}  // namespace window_trade_rays_cpp

std::shared_ptr<TradeRays> make_window_trade_rays(MainWindow& window) {
  MainWindow* w = &window;
  TradeRaysDeps deps{window.store(),
                     window.clock(),
                     [w] { return w->chart_panels(); },
                     std::make_shared<window_trade_rays_cpp::WindowTradeRaysSources>(window),
                     {}};
  deps.scheduler = window.scheduler();
  // A lookup thread stops at its interruption request, so the close never waits out a silent relay.
  deps.launcher = window.background_threads().launcher("vantrel-trade-rays-symbol-info");
  return std::make_shared<TradeRays>(std::move(deps));
}

}  // namespace vantrel
