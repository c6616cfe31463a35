// The window's side of trading: it builds the classic orders and the
// opened trade lines over what the window's families answer, and connects
// them: a fill's post-open step goes to the trade lines, the status texts
// to the status bar.
#include <QStatusBar>
#include <QThread>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "application/trading_runtime/live_trade_lists.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/relay_command_runner.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/main_window_drawings_glue.h"
#include "ui/main_window_money_management.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window_positions.h"
#include "ui/shell/status.h"
#include "ui/main_window_trade_execution.h"
#include "ui/main_window_trade_sources.h"
#include "ui/shell/traces.h"
#include "ui/main_window_trade_tool_modes.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/classic_orders.h"
#include "ui/trading/opened_trade_lines.h"

namespace vantrel {

namespace main_window_trading_cpp {

constexpr const char* ORDER_WORKER_SLOT = "_order_worker";
constexpr const char* ORDER_WORKER_NAME = "_OrderWorker";
constexpr const char* POSITION_WORKER_NAME = "_PositionActionWorker";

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
    if (PositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->note_classic_provisional_visual(ticket, visual);
  }
  void note_latency_context(long long ticket, const Json& context) override {
    if (PositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->note_classic_latency_context(ticket, context);
  }
  void hold_open_visual(const std::string& account_key, long long ticket, qint64 hold_ms) override {
    if (PositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->_remember_broker_visual_open_hold(account_key, {ticket}, hold_ms);
  }
  void apply_open_hint(const Json& row) override {
    if (PositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->_apply_local_position_open_hint(row);
  }
  void kick_trade_sync_burst() override {
    if (PositionsMonitor* monitor = installed_positions_monitor(w_)) monitor->_kick_trade_sync_burst();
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


class WindowPositionActionsContext final : public PositionActionsContext {
 public:
  explicit WindowPositionActionsContext(MainWindow& window) : w_(window) {}
  void show_status(const std::string& text, int timeout_ms) override {
    w_.statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
  }
  void show_toast(const std::string& text, int timeout_ms, ChartPanel* panel) override {
    if (MainWindowStatus* status = w_.status_if_built())
      status->show_chart_panel_toast(QString::fromStdString(text), timeout_ms, panel);
  }
  TradeRaysManager* trade_rays() override { return w_.drawings_glue().trade_rays(); }
  std::optional<std::string> monitor_account_key() override {
    const Result<std::string> key = w_.trade_sources().trade_monitor_account_key();
    if (!key.ok) return std::nullopt;
    return key.data;
  }
  std::vector<ChartPanel*> panels() override { return w_.chart_panels(); }
  Json money_management_settings() override { return w_.money_management()._money_management_state_payload(); }
  Json symbol_trade_math(const std::string& symbol) override {
    return w_.money_management()._mm_symbol_trade_math(symbol);
  }
  Json symbol_metadata_trade_math(const std::string& symbol) override {
    return w_.money_management()._mm_symbol_metadata_trade_math(symbol);
  }
  void queue_journal_after_close(long long ticket, const std::string& account_key) override {
    w_.journal()._queue_forced_journal_after_close(Json::array({ticket}), Json(), account_key);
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

MainWindowTradeExecution::MainWindowTradeExecution(std::shared_ptr<PositionActionsContext> context,
                                                   std::unique_ptr<PositionActions> position_actions)
    : actions_context(std::move(context)), actions(std::move(position_actions)) {}

MainWindowTradeExecution::~MainWindowTradeExecution() = default;

bool modify_position_via_trade_family(MainWindow& window,
                                      const MainWindowTradeExecution::ModifyRequest& request,
                                      MainWindowTradeExecution::ModifyDone done) {
  auto* family = dynamic_cast<MainWindowTradeExecution*>(&window.trade_family());
  if (!family) return false;
  family->actions->_proxy_position_modify(request, std::move(done));
  return true;
}


std::shared_ptr<MainWindowTradeExecution> install_trade_execution(MainWindow& window) {
  MainWindow* w = &window;
  auto context = std::make_shared<mwt::WindowPositionActionsContext>(window);
  // One named worker per command, which the window waits for at close.
  Launcher launch = [w](std::function<void()> body) {
    auto* thread = QThread::create(std::move(body));
    thread->setObjectName(QString::fromLatin1(mwt::POSITION_WORKER_NAME));
    thread->setParent(w);
    w->background_threads().track(thread);
    thread->start();
  };
  auto actions = std::make_unique<PositionActions>(PositionActions::Dependencies{
      window.trade_accounts().connection(), window.trade_accounts().commands(), *context, std::move(launch)});
  auto family = std::make_shared<MainWindowTradeExecution>(context, std::move(actions));
  family->tool_modes = make_trade_tool_modes(window);
  // The positions monitor's steps, looked up at each call: the window may install another.
  TradeExecutionHooks& hooks = family->actions->hooks;
  hooks.refresh_live_trades_window = [w] {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w)) monitor->refresh_position_tables();
  };
  hooks.schedule_live_trades_poll_forced = [w] {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_schedule_live_trades_poll(true, true);
  };
  hooks.kick_trade_sync_burst = [w] {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_kick_trade_sync_burst();
  };
  hooks.schedule_trade_monitor_followup = [w](bool, int delay_ms) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_schedule_trade_monitor_followup(delay_ms);
  };
  hooks.mark_recently_closed_position_hold = [w](long long ticket, int hold_ms) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_mark_recently_closed_position_hold(ticket, hold_ms);
  };
  hooks.remember_broker_partial_close_hold = [w](const std::string& key, long long ticket, double volume) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_remember_broker_partial_close_hold(key, ticket, volume);
  };
  hooks.clear_broker_partial_close_hold = [w](const std::string& key, long long ticket) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_clear_broker_partial_close_hold(key, ticket);
  };
  hooks.apply_local_position_level_hint = [w](long long ticket, std::optional<double> sl,
                                              std::optional<double> tp) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_apply_local_position_level_hint(ticket, sl, tp);
  };
  hooks.apply_local_position_volume_hint = [w](long long ticket, double volume) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_apply_local_position_volume_hint(ticket, volume);
  };
  hooks.apply_local_position_closed_hint = [w](long long ticket) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_apply_local_position_closed_hint(ticket);
  };
  hooks.record_trade_level_modify_result = [w](long long ticket, const Json& sl, const Json& tp) {
    if (PositionsMonitor* monitor = installed_positions_monitor(*w))
      monitor->_record_trade_level_modify_result(ticket, sl, tp);
  };
  window.set_trade_family(family);
  return family;
}


void MainWindow::_create_trading() {
  opened_trade_lines_ =
      std::make_unique<OpenedTradeLines>(std::make_shared<mwt::WindowOpenedTradeLinesContext>(*this), *clock_);
  // One named worker per order, held in the `_order_worker` slot and waited
  // for at close; with no worker to be had it runs here.
  const Launcher tracked = background_threads_->launcher(mwt::ORDER_WORKER_NAME, mwt::ORDER_WORKER_SLOT);
  Launcher launch = [this, tracked](std::function<void()> job) {
    if (background_threads_->shut_down()) return job();
    tracked(std::move(job));
  };
  classic_orders_ = std::make_unique<ClassicOrders>(ClassicOrders::Dependencies{
      trade_accounts_->connection(), *clock_, std::make_shared<mwt::WindowClassicOrderContext>(*this),
      trade_accounts_->commands(),
      std::move(launch)});
  connect(classic_orders_.get(), &ClassicOrders::status_message, this,
          [this](const QString& text, int ms) { statusBar()->showMessage(text, ms); });
  connect(classic_orders_.get(), &ClassicOrders::order_opened, opened_trade_lines_.get(),
          &OpenedTradeLines::after_classic_open);
}

}  // namespace vantrel
