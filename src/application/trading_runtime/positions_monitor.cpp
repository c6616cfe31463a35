#include "application/trading_runtime/positions_monitor.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "application/trading_runtime/relay_trade_commands.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/value_rules.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

namespace positions_monitor_cpp {

constexpr std::array<const char*, 15> PROXY_WORDS = {
    "invalid session", "connection refused", "actively refused", "broken pipe",     "empty response",
    "timed out",       "connection reset",   "forcibly closed",  "no route to host", "network is unreachable",
    "refused it",      "winerror 10061",     "winerror 10054",   "connection aborted", "proxy"};
constexpr std::array<const char*, 14> MT5_WORDS = {
    "no connection",   "offline",           "trade server", "terminal is offline", "broker connection",
    "network disconnected", "not connected", "no ipc connection", "mt5_error", "initialize failed",
    "ipc timeout",     "no ipc",            "account_info failed", "terminal initialize"};

template <std::size_t N>
bool holds_any(const std::string& text, const std::array<const char*, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return text.find(word) != std::string::npos; });
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string strip_colons_and_blanks(std::string text) {
  const auto strip = [](char c) { return c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t begin = 0;
  while (begin < text.size() && strip(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && strip(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

relay::RelayEndpoint endpoint_of(const LiveTradesEndpoint& endpoint) {
  return {endpoint.host, endpoint.port, endpoint.session};
}

Json normalized_rows(const Json& items) {
  Json rows = Json::array();
  if (!items.is_array()) return rows;
  for (const Json& item : items) rows.push_back(item.is_object() ? _normalize_proxy_trade_row_fields(item) : item);
  return rows;
}

// The demo broker's rows come as it keeps them; the monitor reads every
// session's under the same keys.
Result<Json> monitor_rows(const Result<Json>& rows) {
  if (!rows.ok) return Result<Json>::failure(rows.error, Json::array());
  return Result<Json>::success(normalized_rows(rows.data));
}

}  // namespace positions_monitor_cpp

using namespace positions_monitor_cpp;

// ---- errors

std::string trade_monitor_error_kind_of_text(std::string_view error) {
  const std::string text = to_lower(trim(error));
  if (text.empty()) return "other";
  if (holds_any(text, PROXY_WORDS)) return "proxy";
  if (holds_any(text, MT5_WORDS)) return "mt5";
  return "other";
}

std::string _trade_monitor_error_kind(const Json& error) {
  return trade_monitor_error_kind_of_text(error.is_string() ? error.get<std::string>() : to_text(error));
}

std::string trade_monitor_notice_key(std::string_view kind, std::string_view error) {
  return std::string(kind) + ":" + left_chars(trim(error), TRADE_MONITOR_NOTICE_KEY_CHARS);
}

std::string trade_monitor_notice_text(std::string_view title_in, std::string_view message_in) {
  std::string title = trim(title_in);
  if (title.empty()) title = "Trade Monitor";
  std::string message(message_in);
  replace_all(message, "\r\n", "\n");
  replace_all(message, "\r", "\n");
  replace_all(message, "\n", " — ");
  return strip_colons_and_blanks(title + ": " + trim(message));
}

TradeMonitorErrorPlan trade_monitor_error_plan(const TradeMonitorErrorInputs& in) {
  TradeMonitorErrorPlan plan;
  const std::string error = trim(in.error);
  if (error.empty()) return plan;
  plan.kind = trade_monitor_error_kind_of_text(error);
  plan.notice_key = trade_monitor_notice_key(plan.kind, error);
  const bool remote = in.requires_proxy && in.local_account_id > 0;
  if (plan.kind == "proxy") {
    plan.proxy_state = "disconnected";
    plan.mt_state = "disconnected";
    if (remote) {
      plan.store_runtime_status = true;
      plan.container_status = "disconnected";
      plan.mt5_status = "unknown";
      plan.runtime_message = REMOTE_CONTAINER_UNREACHABLE_MESSAGE;
    }
    plan.drop_session = true;
  } else if (plan.kind == "mt5") {
    plan.proxy_state = in.has_session ? "connected" : "disconnected";
    plan.mt_state = "disconnected";
    if (remote) {
      plan.store_runtime_status = true;
      plan.container_status = "connected";
      plan.mt5_status = "not_connected";
      plan.runtime_message = REMOTE_MT5_NOT_CONNECTED_MESSAGE;
    }
  }
  plan.notice_due =
      plan.notice_key != in.last_notice_key || in.now_ms - in.last_notice_ms >= TRADE_MONITOR_NOTICE_REPEAT_MS;
  plan.show_toast = plan.notice_due && plan.kind == "proxy";
  return plan;
}

// ---- reconnect

TradeProxyReconnectPlan trade_proxy_reconnect_request_plan(const TradeProxyReconnectRequest& in) {
  if (in.working_connection) return {"none", "connection works", 0, std::nullopt};
  if (!in.requires_proxy) return {"none", "no proxy required", 0, std::nullopt};
  if (in.busy) {
    if (in.busy_recheck_pending || in.target_ms > in.now_ms) return {"none", "busy", 0, std::nullopt};
    const int delay = std::max(TRADE_PROXY_RECONNECT_BUSY_DELAY_MS, in.delay_ms);
    return {"busy_recheck", "busy", delay, in.now_ms + delay};
  }
  if (in.local_account_id <= 0) return {"none", "no account id", 0, std::nullopt};
  const int delay = std::max(TRADE_PROXY_RECONNECT_MIN_DELAY_MS, in.delay_ms);
  const qint64 target = in.now_ms + delay;
  if (in.target_ms > 0 && in.target_ms >= target) return {"drop", "an attempt is pending", 0, std::nullopt};
  return {"schedule", "", delay, target};
}

TradeProxyReconnectAttemptPlan trade_proxy_reconnect_attempt_plan(const TradeProxyReconnectAttempt& in) {
  if (in.working_connection) return {"connected", "connection works", true};
  if (in.connect_busy) return {"rearm", "a connect runs", false};
  if (!in.requires_proxy) return {"stop", "no proxy required", true};
  if (in.local_account_id <= 0) return {"stop", "no account id", true};
  if (in.is_broker && in.auth_blocked) return {"stop", "reconnect blocked", true};
  if (!in.has_cached_record) return {"stop", "no cached account", true};
  return {in.is_broker ? "gateway_recovery" : "relay_connect", "", true};
}

// ---- poll

bool live_trades_pending_orders_due(bool demo_session, bool force, bool fast_positions_only,
                                    qint64 last_update_ms, qint64 now_ms) {
  if (demo_session) return true;
  if (fast_positions_only) return false;
  if (force) return true;
  return last_update_ms <= 0 || now_ms - last_update_ms >= LIVE_TRADES_PENDING_ORDERS_REFRESH_MS;
}

bool live_trades_account_info_due(bool fast_positions_only, bool dock_built, qint64 last_update_ms,
                                  qint64 now_ms) {
  if (fast_positions_only || !dock_built) return false;
  return last_update_ms <= 0 || now_ms - last_update_ms >= LIVE_TRADES_ACCOUNT_INFO_REFRESH_MS;
}

LiveTradesFetchResult fetch_live_trades(const LiveTradesFetchPlan& plan, const LiveTradesFetchCalls& calls) {
  LiveTradesFetchResult result;
  Result<Json> positions = calls.positions ? calls.positions() : Result<Json>::failure("error");
  if (!positions.ok) {
    result.error = positions.error.empty() ? std::string("error") : positions.error;
    return result;
  }
  result.ok = true;
  result.positions = positions.data.is_array() ? positions.data : Json::array();
  if (plan.pending_orders_due && calls.pending_orders) {
    Result<Json> orders = calls.pending_orders();
    if (orders.ok) {
      result.orders = orders.data.is_array() ? orders.data : Json::array();
      result.orders_ok = true;
    } else {
      result.error = orders.error;
    }
  }
  if (plan.account_info_due && calls.account_info) {
    Result<Json> account = calls.account_info();
    if (account.ok) {
      result.account = account.data.is_object() ? account.data : Json::object();
      result.account_ok = true;
    }
  }
  return result;
}

Result<Json> relay_positions_list(const LiveTradesEndpoint& endpoint, std::string_view symbol) {
  return monitor_rows(relay::positions_list(endpoint_of(endpoint), std::string(symbol)));
}

Result<Json> relay_pending_orders_list(const LiveTradesEndpoint& endpoint, std::string_view symbol) {
  return monitor_rows(relay::pending_orders_list(endpoint_of(endpoint), std::string(symbol)));
}

Result<Json> relay_account_info(const LiveTradesEndpoint& endpoint) {
  Result<Json> account = relay::account_info(endpoint_of(endpoint));
  if (!account.ok) return Result<Json>::failure(account.error, Json::object());
  // The demo broker's figures come under the same keys as a relay's.
  return Result<Json>::success(_normalize_proxy_account_info_fields(account.data));
}

// ---- comparison

bool _trade_sync_value_changed(const Json& a, const Json& b, double rel, double abs_tol) {
  const auto norm = [abs_tol](const Json& v) -> std::optional<double> {
    if (v.is_null()) return std::nullopt;
    const std::optional<double> n = to_number(v);
    if (!n) return std::nullopt;
    return std::fabs(*n) <= abs_tol ? 0.0 : *n;
  };
  const std::optional<double> x = norm(a);
  const std::optional<double> y = norm(b);
  if (!x || !y) return x.has_value() != y.has_value();
  const double tol = std::max(abs_tol, rel * std::max({std::fabs(*x), std::fabs(*y), 1.0}));
  return std::fabs(*x - *y) > tol;
}

}  // namespace vantrel
