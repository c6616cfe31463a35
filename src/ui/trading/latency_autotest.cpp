/*
 * Runs as a chain of separate attempts. A step checks connection, gateway, account and chart in
 * that order; the first check that has to wait writes its own trace, and the step books the next
 * attempt through schedule(). Once all of them let it pass, send() settles the price and emits one
 * of two signals, so the order itself is placed by whoever listens. Settings are read afresh at
 * each attempt, and sent_ is the state that carries over between them.
 */
#include "ui/trading/latency_autotest.h"

#include <QObject>

#include <cmath>
#include <optional>
#include <vector>

#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_latency.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "ui/accounts/trade_account_checks.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/trading/trade_latency_trace.h"

namespace vantrel {

namespace latency_autotest_cpp {

// The first panel, in workspace order, that the autotest may trade on; -1: none.
int chosen_panel_index(const std::vector<ChartPanel*>& panels, const std::string& wanted_symbol) {
  // Null panels are passed over but still count, because send() uses the returned index on the
  // same vector.
  for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
    const ChartPanel* panel = panels[static_cast<std::size_t>(i)];
    if (!panel) continue;
    const std::string symbol = to_upper(trim(panel->symbol().toStdString()));
    // Just the panel's symbol is trimmed and upper-cased here, so the wanted one must arrive that
    // way: "EURUSD" finds a panel showing "eurusd", while a wanted "eurusd" finds none. An empty
    // wanted symbol takes the first usable panel.
    if (!wanted_symbol.empty() && symbol != wanted_symbol) continue;
    // The chart view keeps no loaded flag, so every view counts as loaded.
    if (panel->chart_id() > 0 && !symbol.empty() && panel->view()) return i;
  }
  return -1;
}

}  // namespace latency_autotest_cpp

namespace mwla = latency_autotest_cpp;

LatencyAutotest::LatencyAutotest(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

LatencyAutotest::~LatencyAutotest() = default;

void LatencyAutotest::trace(const std::string& event, const Json& fields) const {
  trade_latency_trace(d_.monitor, event, fields);
}

// The step holds its attempt number by value, as it runs after this call has returned. capture()
// keeps a throw out of the scheduler's callback; since a retry is booked from within a step, a
// step that throws before that point leaves nothing queued.
void LatencyAutotest::schedule(int attempt, int delay_ms) {
  auto step = [this, attempt] {
    (void)capture("LatencyAutotest._maybe_run_classic_latency_autotest",
                  [&] { _maybe_run_classic_latency_autotest(attempt); });
  };
  Scheduler& scheduler = d_.scheduler ? *d_.scheduler : qt_scheduler();
  (void)scheduler.single_shot(delay_ms, this, std::move(step));
}

bool LatencyAutotest::wait_for_connection(int attempt, const std::string& tag,
                                                    const std::string& session, const std::string& host,
                                                    long long port) {
  // A port of zero or below counts as missing, like an empty session or host.
  if (!session.empty() && !host.empty() && port > 0) return false;
  trace("autotest_wait_connection",
        Json{{"attempt", attempt}, {"session_tail", tag}, {"host", host}, {"port", port}});
  return true;
}

bool LatencyAutotest::wait_for_gateway(int attempt, const std::string& tag,
                                                 const std::string& session, long long account_id) {
  // Other kinds of session have no gateway to wait for, so the chain goes straight on to the
  // account check.
  if (!is_broker_gateway_session(session)) return false;
  // A check that breaks is skipped, never waited on.
  const Result<bool> wait = capture("LatencyAutotest._maybe_run_classic_latency_autotest.gateway", [&] {
    if (!broker_gateway_socket_connected(session)) {
      trace("autotest_wait_gateway_socket", Json{{"attempt", attempt}, {"session_tail", tag}});
      return true;
    }
    const Json status = d_.account._broker_gateway_current_status(session);
    const std::string state = to_lower(trim(to_text(status.value("session", Json()))));
    // A status without a session entry matches neither word and therefore waits as well.
    if (state != "live" && state != "ready") {
      const Json missing = status.value("warmup_missing", Json::array());
      trace("autotest_wait_gateway_ready",
            Json{{"attempt", attempt},
                 {"session_tail", tag},
                 {"gateway_session", state},
                 {"warmup_missing", missing.is_array() ? missing : Json::array()}});
      return true;
    }
    // A value here is the reason the broker time is not usable yet, and it goes into the trace; no
    // value ends the gateway wait.
    const std::optional<std::string> missing = d_.account.broker_time_missing(account_id);
    if (!missing) return false;
    trace("autotest_wait_broker_time", Json{{"attempt", attempt}, {"session_tail", tag}, {"err", *missing}});
    return true;
  });
  return wait.ok && wait.data;
}

bool LatencyAutotest::wait_for_trade_account(int attempt) {
  const Result<bool> can_trade = capture("LatencyAutotest._selected_trade_account_can_trade",
                                         [&] { return d_.account._selected_trade_account_can_trade(); });
  // As with the gateway, a check that fails does not hold the attempt back; it waits only on a
  // clear "cannot trade".
  if (!can_trade.ok || can_trade.data) return false;
  trace("autotest_wait_trade_account", Json{{"attempt", attempt}});
  return true;
}

void LatencyAutotest::_maybe_run_classic_latency_autotest(int attempt) {
  if (sent_) return;
  const ClassicLatencyAutotestSettings settings = read_classic_latency_autotest_settings();
  // Comes before the limit check, so even a limit of 0 leaves a start entry ahead of the give-up.
  if (attempt == 0)
    trace("autotest_start", Json{{"max_attempts", settings.max_attempts},
                                 {"env_symbol", settings.env_symbol},
                                 {"env_side", settings.env_side},
                                 {"env_volume", settings.env_volume}});
  // Attempts count from 0: with a limit of 3, attempts 0, 1 and 2 do their checks and attempt 3
  // gives up without booking another.
  if (attempt >= settings.max_attempts) {
    trace("autotest_give_up", Json{{"attempts", attempt}});
    return;
  }
  const auto retry = [&] { schedule(attempt + 1, CLASSIC_LATENCY_AUTOTEST_RETRY_MS); };
  const TradeConnection& connection = d_.connection;
  const std::string session = trim(connection.session());
  const std::string tag = classic_latency_session_tag(session);
  // The || stops at the first check that waits, so an attempt traces one wait reason, and the
  // gateway is not asked before session, host and port are there.
  if (wait_for_connection(attempt, tag, session, trim(connection.host()), connection.port()) ||
      wait_for_gateway(attempt, tag, session, connection.account_id()) || wait_for_trade_account(attempt))
    return retry();
  const int index = mwla::chosen_panel_index(d_.panels, settings.symbol);
  if (index < 0) {
    trace("autotest_wait_chart", Json{{"attempt", attempt}, {"symbol", settings.symbol}});
    return retry();
  }
  // From here on no further step runs, whatever the send answers.
  sent_ = true;
  send(settings, index, tag);
}

void LatencyAutotest::send(const ClassicLatencyAutotestSettings& settings, int panel_index,
                                     const std::string& tag) {
  const ChartPanel& panel = *d_.panels[static_cast<std::size_t>(panel_index)];
  const std::string symbol = to_upper(trim(panel.symbol().toStdString()));
  double price = settings.price;
  // Written as a negation so that NaN, like zero or a negative setting, falls back to the chart's
  // last price. If that is not finite either, the price goes out as 0.0.
  if (!(price > 0)) {
    const double last = std::fabs(panel.last_price());
    price = std::isfinite(last) ? last : 0.0;
  }
  if (settings.mode == "magic" || settings.mode == "parallel") {
    // Derived from the price settled above, so the fallback must run first. The risk signal
    // carries this stop but not the price.
    const double stop = classic_latency_autotest_stop_price(settings.side, price, settings.stop_gap);
    trace("autotest_send_" + settings.mode, Json{{"chart_id", panel.chart_id()},
                                                 {"panel_index", panel_index},
                                                 {"symbol", symbol},
                                                 {"side", settings.side},
                                                 {"price", price},
                                                 {"stop_price", stop},
                                                 {"session_tail", tag}});
    // Money management sizes the trade; the volume is not used.
    Q_EMIT risk_trade_requested(panel_index, settings.mode, stop);
    return;
  }
  trace("autotest_send_classic", Json{{"chart_id", panel.chart_id()},
                                      {"symbol", symbol},
                                      {"side", settings.side},
                                      {"volume", settings.volume},
                                      {"price", price},
                                      {"session_tail", tag}});
  Q_EMIT classic_order_requested(
      panel.chart_id(), make_classic_order_request(symbol, settings.side, "market", settings.volume, price));
}

}  // namespace vantrel
