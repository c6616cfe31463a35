#pragma once
// The broker-gateway monitor every chart panel shows while a broker account
// is connected, and the reconnect state of the selected broker account: a
// fast phase of counted attempts, then a silent phase; the time of the next
// attempt; the block of automatic reconnects after authentication
// rejections; and the per-account reconnect record kept in the app state,
// whose session token is stored protected.
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

class CandleStore;
class Clock;

inline constexpr int BROKER_GATEWAY_RECOVERY_FAST_ATTEMPTS = 5;
inline constexpr int BROKER_GATEWAY_RECOVERY_FAST_DELAY_MS = 5000;
inline constexpr int BROKER_GATEWAY_RECOVERY_SILENT_DELAY_MS = 60000;
inline constexpr int BROKER_GATEWAY_AUTH_REJECT_FAST_ATTEMPTS = 3;
inline constexpr const char* BROKER_GATEWAY_RECONNECT_STATE_PREFIX = "broker_gateway_reconnect_state:";

// "UTC+03:30"; "missing" without a readable offset.
std::string _broker_offset_text_from_context(const Json& context);
// "HH:MM:SS" (UTC) of the context's <key>_msc or <key>; "-" when there is none.
std::string _broker_clock_text_from_context(const Json& context, std::string_view key);
bool _broker_gateway_status_is_active(const Json& status);
bool _broker_gateway_status_is_trade_ready(const Json& status);
// The named arguments of a panel's set_broker_gateway_monitor_status for one
// status; the fallback context is the positions monitor's broker time.
Json broker_gateway_monitor_values(const Json& status, const Json& fallback_time_context = Json(),
                                   bool visible = true);
// The failure answer of a status read.
Json broker_gateway_status_read_failure(std::string_view error);

// The reconnect and authentication-reject state. Trade workers reach it as
// well as the GUI thread, so every member is read and changed under one
// lock; the hooks run after the lock is released, and the window posts them
// to the GUI thread.
class BrokerGatewayReconnectState {
 public:
  struct Hooks {
    std::function<void(const Json& status)> show_monitor;         // monitor values to every panel
    std::function<void(qint64 delay_ms)> schedule_poll;           // a forced positions poll after the delay
    std::function<double(long long account_id)> last_checked_at;  // the account cache's, seconds
  };
  struct Snapshot {
    int attempt = 0;
    bool exhausted = false;
    qint64 next_ms = 0;
    std::string last_error;
    qint64 token = 0;
    long long auth_reject_account_id = 0;
    int auth_reject_count = 0;
    bool auth_reject_blocked = false;
    double auth_reject_blocked_at = 0.0;
    std::string auth_reject_last_error;
  };

  BrokerGatewayReconnectState(const Clock& clock, Hooks hooks);

  Snapshot snapshot() const;
  Json recovery_monitor_status(const Json& status) const;
  void reset();
  // The next generation of background attempts: the one running goes stale.
  qint64 advance_token();
  // The driver starts fast attempt n.
  void set_attempt(int attempt);
  void reconnect_failed(std::string_view error, int attempt = 0, bool silent_retry = false,
                        const Json& status = Json(), std::optional<qint64> next_delay_ms = std::nullopt);

  void reset_auth_reject(long long account_id = 0);
  void block_auto_reconnect(long long account_id, std::string_view error, const Json& status = Json());
  // True when reconnects of the account are now blocked.
  bool record_auth_rejected(long long account_id, std::string_view error, const Json& status = Json());
  bool auth_reconnect_blocked(long long account_id);

 private:
  Json recovery_status_locked(const Json& status) const;
  Json block_locked(long long account_id, std::string_view error, const Json& status);

  const Clock& clock_;
  Hooks hooks_;
  mutable std::mutex mu_;
  Snapshot state_;
};

// ---- the reconnect record
std::string _broker_gateway_reconnect_state_key(long long account_id);
// The record with its token readable; an empty mapping when there is none.
// A record still holding a plain token is rewritten protected.
Json load_broker_gateway_reconnect_state(CandleStore& store, long long account_id);
// The session's reconnect metadata with the account and the saving time;
// nothing is stored without a token and an epoch, or when the token cannot
// be protected.
bool remember_broker_gateway_reconnect_state(CandleStore& store, long long account_id, const Json& metadata,
                                             qint64 now_ms);
bool clear_broker_gateway_reconnect_state(CandleStore& store, long long account_id);

}  // namespace vantrel
