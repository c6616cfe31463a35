#pragma once
// The constants the window's families share (stored column keys, broker
// gateway timings) and the poll cadence of a runtime profile.
#include "core/json.h"

namespace vantrel {

inline constexpr const char* STATE_KEY_LIVE_TRADES_COLUMNS = "live_trades.columns.v1";
inline constexpr const char* STATE_KEY_PENDING_ORDERS_COLUMNS = "pending_orders.columns.v1";
inline constexpr const char* STATE_KEY_TRADE_HISTORY_COLUMNS = "trade_history.columns.v1";

inline constexpr int BROKER_GATEWAY_RECOVERY_ATTEMPT_TIMEOUT_MS = 5000;
inline constexpr int BROKER_GATEWAY_FAST_VISUAL_POLL_MS = 500;
inline constexpr int TRADE_HISTORY_CONNECT_REFRESH_DELAY_MS = 350;
inline constexpr const char* SESSIONS_SETTINGS_FILE = "sessions_settings.json";

// Poll intervals in milliseconds for the processor tier of a runtime profile
// (the published one when empty).
struct PollingCadence {
  int remote_trade_ms = 500;
  int broker_trade_ms = BROKER_GATEWAY_FAST_VISUAL_POLL_MS;
  int local_monitor_ms = 1200;
  int local_quotes_ms = 30;
  int local_positions_ms = 50;
  int status_ms = 1000;
};
PollingCadence _runtime_polling_cadence(const Json& profile = Json());

}  // namespace vantrel
