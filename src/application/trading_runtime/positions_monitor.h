#pragma once
// The rules of the positions monitor that take plain values: the error kind
// of a failed poll and what follows from it, the trade-monitor toast text,
// the reconnect request and attempt plans, when pending orders and account
// figures are due, the relay and demo fetch of one poll, and the tolerant
// number comparison the trade visuals use. Pure unless noted; any thread.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

inline constexpr int LIVE_TRADES_PENDING_ORDERS_REFRESH_MS = 2500;
inline constexpr int LIVE_TRADES_ACCOUNT_INFO_REFRESH_MS = 900;
inline constexpr int LIVE_TRADES_REMEMBERED_POLL_DELAY_MS = 35;
inline constexpr int BROKER_GATEWAY_STREAM_DRAIN_LIMIT = 1000;
inline constexpr const char* BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL = "EURUSD";
inline constexpr const char* LIVE_TRADES_WORKER_NAME = "_LiveTradesWorker";

inline constexpr int TRADE_MONITOR_NOTICE_REPEAT_MS = 12000;
inline constexpr int TRADE_MONITOR_NOTICE_KEY_CHARS = 160;
inline constexpr int TRADE_MONITOR_TOAST_DEFAULT_MS = 8000;
inline constexpr int TRADE_MONITOR_PROXY_TOAST_MS = 9000;
inline constexpr const char* TRADE_MONITOR_PROXY_TOAST_TITLE = "Proxy disconnected";
inline constexpr const char* TRADE_MONITOR_PROXY_TOAST_MESSAGE = "Trying to reconnect to Proxy / MetaTrader…";
inline constexpr const char* REMOTE_CONTAINER_UNREACHABLE_MESSAGE = "The remote container is not reachable right now.";
inline constexpr const char* REMOTE_MT5_NOT_CONNECTED_MESSAGE =
    "MetaTrader is not connected for this remote account. Open the Remote Accounts page on the website.";

inline constexpr int TRADE_PROXY_RECONNECT_DELAY_MS = 2500;
inline constexpr int TRADE_PROXY_RECONNECT_MIN_DELAY_MS = 900;
inline constexpr int TRADE_PROXY_RECONNECT_BUSY_DELAY_MS = 1200;

// ---- errors

// "proxy", "mt5" or "other" by the keywords in the error's trimmed,
// lower-cased text; the proxy words are tried first.
std::string _trade_monitor_error_kind(const Json& error);
std::string trade_monitor_error_kind_of_text(std::string_view error);

// The notice memory's key: the kind, a colon and the error's first 160 characters.
std::string trade_monitor_notice_key(std::string_view kind, std::string_view error);
// The toast line "<title>: <message>" ("Trade Monitor" for an empty title,
// line breaks as " — ", colons and blanks stripped at both ends); empty:
// nothing to show.
std::string trade_monitor_notice_text(std::string_view title, std::string_view message);

// What one poll error changes. States are "connected" / "disconnected";
// none leaves the indicator as it is.
struct TradeMonitorErrorPlan {
  std::string kind;  // empty: the error was empty and is ignored
  std::optional<std::string> proxy_state;
  std::optional<std::string> mt_state;
  // The account's runtime status, when one is stored.
  bool store_runtime_status = false;
  std::string container_status;
  std::string mt5_status;
  std::string runtime_message;
  bool notice_due = false;  // the memory takes the key and the time
  bool show_toast = false;
  std::string notice_key;
  // Proxy errors: close a gateway session's sockets, drop the session, reconnect.
  bool drop_session = false;
};

struct TradeMonitorErrorInputs {
  std::string error;
  bool has_session = false;
  bool requires_proxy = false;
  long long local_account_id = 0;
  std::string last_notice_key;
  qint64 last_notice_ms = 0;
  qint64 now_ms = 0;
};

TradeMonitorErrorPlan trade_monitor_error_plan(const TradeMonitorErrorInputs& in);

// ---- reconnect

struct TradeProxyReconnectRequest {
  bool working_connection = false;  // a relay session, or a gateway session whose sockets are up
  bool requires_proxy = false;
  bool busy = false;                // a gateway connect or recovery runs
  bool busy_recheck_pending = false;
  long long local_account_id = 0;
  qint64 now_ms = 0;
  qint64 target_ms = 0;  // the pending attempt's time; 0: none
  int delay_ms = TRADE_PROXY_RECONNECT_DELAY_MS;
};

// action: "none" (reason says why), "busy_recheck" (set target_ms, re-ask
// after delay_ms), "schedule" (set target_ms, attempt after delay_ms) or
// "drop" (a pending attempt at or after the new time stands).
struct TradeProxyReconnectPlan {
  std::string action;
  std::string reason;
  int delay_ms = 0;
  std::optional<qint64> target_ms;  // the target to record; none: leave it
};

TradeProxyReconnectPlan trade_proxy_reconnect_request_plan(const TradeProxyReconnectRequest& in);

struct TradeProxyReconnectAttempt {
  bool working_connection = false;
  bool connect_busy = false;  // the relay connect worker, or a gateway connect or recovery
  bool requires_proxy = false;
  long long local_account_id = 0;
  bool is_broker = false;
  bool auth_blocked = false;
  bool has_cached_record = false;
};

// action: "connected" (target 0, stop), "rearm" (a new request with this
// attempt's delay), "stop" (target 0, nothing to do), "gateway_recovery" or
// "relay_connect" (target 0 first). A record is read only for the last two,
// so has_cached_record matters only once the earlier steps pass.
struct TradeProxyReconnectAttemptPlan {
  std::string action;
  std::string reason;
  bool clear_target = false;
};

TradeProxyReconnectAttemptPlan trade_proxy_reconnect_attempt_plan(const TradeProxyReconnectAttempt& in);

// ---- poll

// Demo sessions always (positions-only polls too); never on other
// positions-only polls; always when forced; else when never listed or at
// least 2,500 ms ago.
bool live_trades_pending_orders_due(bool demo_session, bool force, bool fast_positions_only,
                                    qint64 last_update_ms, qint64 now_ms);
// Not on positions-only polls; only once the Live Trades dock is built, and
// when never fetched or at least 900 ms ago.
bool live_trades_account_info_due(bool fast_positions_only, bool dock_built, qint64 last_update_ms,
                                  qint64 now_ms);

// What one relay or demo fetch was asked to do, copied when the poll starts.
struct LiveTradesFetchPlan {
  bool pending_orders_due = false;
  bool account_info_due = false;
};

// The three calls of one fetch; each answers rows (a list) or figures (a
// mapping), or a failure with its text.
struct LiveTradesFetchCalls {
  std::function<Result<Json>()> positions;
  std::function<Result<Json>()> pending_orders;
  std::function<Result<Json>()> account_info;
};

// The seven values of one fetch's answer.
struct LiveTradesFetchResult {
  bool ok = false;
  Json positions = Json::array();
  Json orders = Json::array();
  Json account = Json::object();
  std::string error;
  bool orders_ok = false;
  bool account_ok = false;
};

// Runs on the poll's worker: positions, then the due orders and figures.
LiveTradesFetchResult fetch_live_trades(const LiveTradesFetchPlan& plan, const LiveTradesFetchCalls& calls);

// The relay commands a poll sends ("positions.list", "orders.pending",
// "account.info"; TCP 15 s, HTTP 45 s), demo sessions answered by the demo
// broker; rows and figures come back normalised. Blocking, any thread.
struct LiveTradesEndpoint {
  std::string host;
  int port = 0;
  std::string session;
};
Result<Json> relay_positions_list(const LiveTradesEndpoint& endpoint, std::string_view symbol = {});
Result<Json> relay_pending_orders_list(const LiveTradesEndpoint& endpoint, std::string_view symbol = {});
Result<Json> relay_account_info(const LiveTradesEndpoint& endpoint);

// ---- comparison

// Whether two price or volume values differ beyond max(abs_tol, rel x
// max(|a|, |b|, 1)); a value that is not a number counts as absent, one
// within abs_tol of 0 as 0; absent against present differs.
bool _trade_sync_value_changed(const Json& a, const Json& b, double rel = 1e-8, double abs_tol = 1e-9);

}  // namespace vantrel
