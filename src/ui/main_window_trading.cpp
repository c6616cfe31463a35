// The window's side of trading: it builds the classic orders and the
// opened trade lines over what the window's families answer, and connects
// them: a fill's post-open step goes to the trade lines, the status texts
// to the status bar.
#include <QStatusBar>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "application/trading_runtime/live_trade_lists.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/relay_command_runner.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_chart_lifecycle.h"
#include "ui/main_window_drawings_glue.h"
#include "ui/main_window_money_management.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/main_window_trade_execution.h"
#include "ui/main_window_trade_sources.h"
#include "ui/main_window_traces.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/classic_orders.h"
#include "ui/trading/opened_trade_lines.h"

namespace vantrel {

namespace main_window_trading_cpp {

constexpr const char* ORDER_WORKER_SLOT = "_order_worker";
constexpr const char* ORDER_WORKER_NAME = "_OrderWorker";

double panel_last_price(const MainWindow& window, int chart_id) {
  if (chart_id <= 0) return 0.0;
  for (const ChartPanel* panel : window.chart_panels())
    if (panel && panel->chart_id() == chart_id) {
      const double price = std::fabs(panel->last_price());
      return std::isfinite(price) ? price : 0.0;
    }
  return 0.0;
}

class WindowClassicOrderContext final : public ClassicOrderContext {
 public:
  explicit WindowClassicOrderContext(MainWindow& window) : w_(window) {}
  bool can_trade() override { return accounts()._selected_trade_account_can_trade(); }
  std::string unavailable_message() override { return accounts()._selected_trade_account_unavailable_message(); }
  bool can_trade_symbol(const std::string& symbol) override {
    return accounts()._selected_trade_account_can_trade_symbol(symbol);
  }
  std::string symbol_unavailable_message(const std::string& symbol) override {
    return accounts()._selected_trade_account_symbol_unavailable_message(symbol);
  }
  bool refuse_remote_without_terminal(long long account_id) override {
    return accounts()._reject_remote_trade_without_mt5(Json(account_id));
  }
  long long resolve_account_id(long long account_id) override {
    return accounts().commands()._resolve_proxy_mapping_account_id(Json(account_id));
  }
  bool is_broker() override { return accounts()._selected_trade_account_ref().is_broker(); }
  std::shared_ptr<const TradeEngine> trade_engine() override { return accounts()._selected_trade_engine(); }
  std::string monitor_account_key() override {
    const Result<std::string> key = w_.trade_sources().trade_monitor_account_key();
    return key.ok ? key.data : std::string();
  }
  bool ensure_darid_izor_consent(long long account_id, const std::string& session) override {
    MainWindowDaridIzorContext* context = w_.darid_izor_context_if_built();
    if (!context) throw std::runtime_error("Darid-Izor trade context is not available.");
    return context->_ensure_local_meta_trade_consent(account_id, session);
  }
  double panel_last_price(int chart_id) override { return main_window_trading_cpp::panel_last_price(w_, chart_id); }
  double seen_price(const std::string& symbol) override {
    return w_.chart_lifecycle().price_alert_seen_price(symbol);
  }
  void trace_latency(const std::string& event, const Json& fields) override {
    trade_latency_trace(w_, event, fields);
  }

 private:
  MainWindowTradeAccounts& accounts() { return w_.trade_accounts(); }
  MainWindow& w_;
};

class WindowOpenedTradeLinesContext final : public OpenedTradeLinesContext {
 public:
  explicit WindowOpenedTradeLinesContext(MainWindow& window) : w_(window) {}
  double panel_last_price(int chart_id) override { return main_window_trading_cpp::panel_last_price(w_, chart_id); }
  std::set<long long> listed_tickets() override {
    const auto rows = w_.trade_accounts().live_trade_lists().positions();
    std::set<long long> known;
    if (!rows->is_array()) return known;
    for (const Json& live : *rows)
      for (const char* ticket_key : {"ticket", "position"}) {
        const auto it = live.find(ticket_key);
        const std::optional<long long> ticket = it != live.end() ? to_whole_int(*it) : std::nullopt;
        if (ticket && *ticket > 0) known.insert(*ticket);
      }
    return known;
  }
  bool context_is_broker(const std::string& account_key) override {
    return selected_trade_context_is_broker(w_, account_key);
  }
  void start_darid_izor_pollers(long long account_id) override {
    (void)w_.positions_family().start_local_meta_pollers(w_, account_id);
  }
  void watch_darid_izor_order(const std::string& request_id, const std::string& symbol, const std::string& side,
                              double volume, const std::string& kind) override {
    if (MainWindowDaridIzorContext* context = w_.darid_izor_context_if_built())
      context->_watch_local_meta_async_order_result(request_id, LocalMetaOrderWatch{symbol, side, volume, kind, 0});
  }
  void note_provisional_visual(long long ticket, const Json& visual) override {
    if (MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->note_classic_provisional_visual(ticket, visual);
  }
  void note_latency_context(long long ticket, const Json& context) override {
    if (MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->note_classic_latency_context(ticket, context);
  }
  void hold_open_visual(const std::string& account_key, long long ticket, qint64 hold_ms) override {
    if (MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->_remember_broker_visual_open_hold(account_key, {ticket}, hold_ms);
  }
  void apply_open_hint(const Json& row) override {
    if (MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->_apply_local_position_open_hint(row);
  }
  void kick_trade_sync_burst() override {
    if (MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_)) monitor->_kick_trade_sync_burst();
  }
  TradeRays* trade_rays() override { return dynamic_cast<TradeRays*>(w_.drawings_glue().trade_rays()); }
  Json mm_position_state(const std::string& uid) override { return w_.money_management().position_state(uid); }
  void set_mm_position_state(const std::string& uid, const Json& state) override {
    w_.money_management().set_position_state(uid, state);
  }
  void trace_latency(const std::string& event, const Json& fields) override {
    trade_latency_trace(w_, event, fields);
  }

 private:
  MainWindow& w_;
};

}  // namespace main_window_trading_cpp

namespace mwt = main_window_trading_cpp;

bool selected_trade_context_is_broker(MainWindow& window, const std::string& account_key) {
  MainWindowTradeAccounts& accounts = window.trade_accounts();
  bool broker = false;
  (void)capture("MainWindow._selected_trade_context_is_broker",
                [&] { broker = accounts._selected_trade_account_ref().is_broker(); });
  return broker || is_broker_gateway_session(trim(accounts.mt5_proxy_connection().session)) ||
         is_broker_monitor_account_key(account_key);
}

void MainWindow::_create_trading() {
  opened_trade_lines_context_ = std::make_shared<mwt::WindowOpenedTradeLinesContext>(*this);
  opened_trade_lines_ = std::make_unique<OpenedTradeLines>(*opened_trade_lines_context_, *clock_);
  classic_order_context_ = std::make_shared<mwt::WindowClassicOrderContext>(*this);
  // One named worker per order, held in the `_order_worker` slot and waited
  // for at close; with no worker to be had it runs here.
  const Launcher tracked = tracked_launcher(mwt::ORDER_WORKER_NAME, mwt::ORDER_WORKER_SLOT);
  Launcher launch = [this, tracked](std::function<void()> job) {
    if (background_threads_shut_down()) return job();
    tracked(std::move(job));
  };
  classic_orders_ = std::make_unique<ClassicOrders>(ClassicOrders::Dependencies{
      trade_accounts_->connection(), *clock_, *classic_order_context_, trade_accounts_->commands(),
      std::move(launch)});
  connect(classic_orders_.get(), &ClassicOrders::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(classic_orders_.get(), &ClassicOrders::order_opened, opened_trade_lines_.get(),
          &OpenedTradeLines::after_classic_open);
}

}  // namespace vantrel
