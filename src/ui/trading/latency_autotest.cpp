#include "ui/trading/latency_autotest.h"

#include <QObject>

#include <cmath>
#include <vector>

#include "application/trading_runtime/trade_latency.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/trading/classic_orders.h"
#include "ui/main_window_positions.h"
#include "ui/trading/risk_trades.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_execution.h"

namespace vantrel {

namespace main_window_latency_autotest_cpp {

// The first panel, in workspace order, that the autotest may trade on; -1: none.
int chosen_panel_index(const std::vector<ChartPanel*>& panels, const std::string& wanted_symbol) {
  for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
    const ChartPanel* panel = panels[static_cast<std::size_t>(i)];
    if (!panel) continue;
    const std::string symbol = to_upper(trim(panel->symbol().toStdString()));
    if (!wanted_symbol.empty() && symbol != wanted_symbol) continue;
    // The chart view keeps no loaded flag, so every view counts as loaded.
    if (panel->chart_id() > 0 && !symbol.empty() && panel->view()) return i;
  }
  return -1;
}

}  // namespace main_window_latency_autotest_cpp

namespace mwla = main_window_latency_autotest_cpp;

MainWindowLatencyAutotest::MainWindowLatencyAutotest(MainWindow& window)
    : w_(window), alive_(std::make_unique<QObject>()) {}

MainWindowLatencyAutotest::~MainWindowLatencyAutotest() = default;

void MainWindowLatencyAutotest::trace(const std::string& event, const Json& fields) const {
  trade_latency_trace(w_, event, fields);
}

void MainWindowLatencyAutotest::schedule(int attempt, int delay_ms) {
  MainWindow* w = &w_;
  auto step = [this, w, attempt] {
    (void)w->_safe_call("_maybe_run_classic_latency_autotest",
                        [this, attempt] { _maybe_run_classic_latency_autotest(attempt); });
  };
  Scheduler& scheduler = w_.scheduler() ? *w_.scheduler() : qt_scheduler();
  (void)scheduler.single_shot(delay_ms, alive_.get(), std::move(step));
}

bool MainWindowLatencyAutotest::wait_for_connection(int attempt, const std::string& tag,
                                                    const std::string& session, const std::string& host,
                                                    long long port) {
  if (!session.empty() && !host.empty() && port > 0) return false;
  trace("autotest_wait_connection",
        Json{{"attempt", attempt}, {"session_tail", tag}, {"host", host}, {"port", port}});
  return true;
}

bool MainWindowLatencyAutotest::wait_for_gateway(int attempt, const std::string& tag,
                                                 const std::string& session, long long account_id) {
  if (!is_broker_gateway_session(session)) return false;
  // A check that breaks is skipped, never waited on.
  const Result<bool> wait = capture("MainWindow._maybe_run_classic_latency_autotest.gateway", [&] {
    if (!broker_gateway_socket_connected(session)) {
      trace("autotest_wait_gateway_socket", Json{{"attempt", attempt}, {"session_tail", tag}});
      return true;
    }
    MainWindowTradeAccounts& accounts = w_.trade_accounts();
    const Json status = accounts._broker_gateway_current_status(session);
    const std::string state = to_lower(trim(to_text(status.value("session", Json()))));
    if (state != "live" && state != "ready") {
      const Json missing = status.value("warmup_missing", Json::array());
      trace("autotest_wait_gateway_ready",
            Json{{"attempt", attempt},
                 {"session_tail", tag},
                 {"gateway_session", state},
                 {"warmup_missing", missing.is_array() ? missing : Json::array()}});
      return true;
    }
    if (!accounts.sources.require_broker_time_context) return false;
    const Result<bool> context = accounts.sources.require_broker_time_context(account_id, false);
    if (context.ok) return false;
    trace("autotest_wait_broker_time",
          Json{{"attempt", attempt}, {"session_tail", tag}, {"err", context.error}});
    return true;
  });
  return wait.ok && wait.data;
}

bool MainWindowLatencyAutotest::wait_for_trade_account(int attempt) {
  const Result<bool> can_trade = capture("MainWindow._selected_trade_account_can_trade", [&] {
    return w_.trade_accounts()._selected_trade_account_can_trade();
  });
  if (!can_trade.ok || can_trade.data) return false;
  trace("autotest_wait_trade_account", Json{{"attempt", attempt}});
  return true;
}

void MainWindowLatencyAutotest::_maybe_run_classic_latency_autotest(int attempt) {
  if (sent_) return;
  const ClassicLatencyAutotestSettings settings = read_classic_latency_autotest_settings();
  if (attempt == 0)
    trace("autotest_start", Json{{"max_attempts", settings.max_attempts},
                                 {"env_symbol", settings.env_symbol},
                                 {"env_side", settings.env_side},
                                 {"env_volume", settings.env_volume}});
  if (attempt >= settings.max_attempts) {
    trace("autotest_give_up", Json{{"attempts", attempt}});
    return;
  }
  const auto retry = [&] { schedule(attempt + 1, CLASSIC_LATENCY_AUTOTEST_RETRY_MS); };
  const TradeConnectionContext connection = w_.trade_accounts().mt5_proxy_connection();
  const std::string session = trim(connection.session);
  const std::string tag = classic_latency_session_tag(session);
  if (wait_for_connection(attempt, tag, session, trim(connection.host), connection.port) ||
      wait_for_gateway(attempt, tag, session, connection.account_id) || wait_for_trade_account(attempt))
    return retry();
  const int index = mwla::chosen_panel_index(w_.chart_panels(), settings.symbol);
  if (index < 0) {
    trace("autotest_wait_chart", Json{{"attempt", attempt}, {"symbol", settings.symbol}});
    return retry();
  }
  // From here on no further step runs, whatever the send answers.
  sent_ = true;
  send(settings, index, tag);
}

void MainWindowLatencyAutotest::send(const ClassicLatencyAutotestSettings& settings, int panel_index,
                                     const std::string& tag) {
  const ChartPanel& panel = *w_.chart_panels()[static_cast<std::size_t>(panel_index)];
  const std::string symbol = to_upper(trim(panel.symbol().toStdString()));
  double price = settings.price;
  if (!(price > 0)) {
    const double last = std::fabs(panel.last_price());
    price = std::isfinite(last) ? last : 0.0;
  }
  auto* family = dynamic_cast<MainWindowTradeExecution*>(&w_.trade_family());
  if (settings.mode == "magic" || settings.mode == "parallel") {
    const double stop = classic_latency_autotest_stop_price(settings.side, price, settings.stop_gap);
    trace("autotest_send_" + settings.mode, Json{{"chart_id", panel.chart_id()},
                                                 {"panel_index", panel_index},
                                                 {"symbol", symbol},
                                                 {"side", settings.side},
                                                 {"price", price},
                                                 {"stop_price", stop},
                                                 {"session_tail", tag}});
    // Money management sizes the trade; the volume is not used.
    if (family && family->risk_trades)
      family->risk_trades->_execute_risk_trade_from_chart(panel_index, settings.mode, Json(stop), Json(),
                                                          "market");
    return;
  }
  trace("autotest_send_classic", Json{{"chart_id", panel.chart_id()},
                                      {"symbol", symbol},
                                      {"side", settings.side},
                                      {"volume", settings.volume},
                                      {"price", price},
                                      {"session_tail", tag}});
  if (ClassicOrders* orders = w_.classic_orders()) {
    ClassicOrderRequest request;
    request.symbol = symbol;
    request.side = to_lower(trim(settings.side));
    request.trade_type = "market";
    request.volume = settings.volume;
    request.price = std::isfinite(price) ? std::fabs(price) : 0.0;
    orders->place(panel.chart_id(), request);
  }
}

std::shared_ptr<MainWindowLatencyAutotest> install_classic_latency_autotest(MainWindow& window) {
  auto* family = dynamic_cast<MainWindowTradeExecution*>(&window.trade_family());
  if (!family) return nullptr;
  auto autotest = std::make_shared<MainWindowLatencyAutotest>(window);
  family->latency_autotest = autotest;
  if (classic_latency_autotest_enabled()) autotest->schedule(0, CLASSIC_LATENCY_AUTOTEST_FIRST_DELAY_MS);
  return autotest;
}

}  // namespace vantrel
