#pragma once
// The broker's UTC offset per trade account: the record as it arrives from
// the gateway stream, the relay or the Darid-Izor pollers brought to one
// shape, the memory of the latest record of each account, the gate a broker
// session passes before it trades, and broker-clock times turned to the UTC
// seconds charts and tables use. The memory is shared by the GUI thread, the
// history worker and the order workers: entries go in whole and come out as
// copies under one lock never held across a request. Nothing here throws.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>

#include "core/async.h"
#include "core/json.h"
#include "core/result.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

class Clock;

inline constexpr qint64 BROKER_TIME_DEFAULT_TTL_SEC = 1200;
inline constexpr qint64 BROKER_TIME_MIN_TTL_SEC = 60;
inline constexpr const char* BROKER_TIME_REQUIRED_ERROR =
    "Broker time context is required before this broker session can trade.";
inline constexpr const char* BROKER_TIME_NOT_READY_ERROR =
    "Broker time context is required, but the broker session is not ready.";
inline constexpr const char* BROKER_TIME_INVALID_ERROR =
    "Broker time context is invalid: broker_utc_offset_sec is missing.";
inline constexpr const char* BROKER_TIME_REQUEST_FAILED_ERROR = "Broker time context request failed.";

// What the window knows of the trading selection, copied on the GUI thread
// so a worker can ask with it.
struct BrokerTimeScope {
  bool broker_account = false;      // the selected account is a broker account
  bool local_meta_account = false;  // ... a Darid-Izor account
  std::string session;              // the connected trade session id
  std::string host;
  int port = 0;
  std::string monitor_key;   // "trade-account:<selected key>" when it can trade
  std::string selected_key;  // the selected account's key
  std::string primary_symbol;
  std::string zone_id = "system";  // the trade display zone
};

// A normalised context, or an empty object when the value holds none.
Json coerce_broker_time_context(const Json& value, qint64 now_ms);
bool broker_time_context_has_offset(const Json& value);
bool broker_time_context_is_fresh(const Json& context, qint64 now_ms);

// The memory key: the given key trimmed, else the monitor key, else the
// selected key of a broker or Darid-Izor selection; possibly empty.
std::string broker_time_context_key(const BrokerTimeScope& scope, const std::string& account_key = {});
bool broker_time_context_is_broker(const BrokerTimeScope& scope, const std::string& account_key = {});
bool broker_time_context_is_local_meta(const BrokerTimeScope& scope, const std::string& account_key = {});
bool broker_time_context_uses_broker_time(const BrokerTimeScope& scope, const std::string& account_key = {});

// How one account's closed-trade rows get their times, read once from the
// contexts: a value any thread may apply, and compare with a later reading.
struct TradeHistoryRowTimes {
  bool convert = false;  // the account keeps broker time
  bool shift = false;    // its history times move by the offset
  long long offset = 0;  // broker clock minus UTC, seconds
  std::string zone_id;   // the display zone of the texts
  // The rows with their times on UTC and the broker values beside them.
  Json enrich(const Json& rows) const;
  bool operator==(const TradeHistoryRowTimes& other) const = default;
};

struct BrokerTimeGate {
  bool ok = false;
  Json context = Json::object();
  std::string error;
};

class BrokerTimeContexts {
 public:
  // The gateway stream state of a session for a symbol (with its
  // `broker_time_context`), and the relay's broker-time command.
  using GatewaySnapshot = std::function<Json(const std::string& session, const std::string& symbol)>;
  using BrokerTimeRequest = std::function<Result<Json>(const relay::RelayEndpoint& endpoint, bool force)>;

  // The clock outlives every request the gate starts (the process clock).
  BrokerTimeContexts(const Clock& clock, GatewaySnapshot snapshot, BrokerTimeRequest request,
                     Launcher launch = {});

  // Normalises and stores under the account's key (else the context's own
  // `trading_account` or `account`); answers the normalised context.
  Json remember(const Json& context, const BrokerTimeScope& scope, const std::string& account_key = {});
  Json entry(const std::string& key) const;  // a copy, empty when none
  Json from_gateway_snapshot(const BrokerTimeScope& scope, const std::string& account_key = {});
  // The remembered context with an offset (whatever its age), else the
  // gateway stream's; empty when neither has one.
  Json current(const BrokerTimeScope& scope, const std::string& account_key = {});
  Json fetch(const BrokerTimeScope& scope, const std::string& account_key = {}, bool force = false);
  // Forced on the GUI thread the request runs on a worker (one per key at a
  // time) and the answer is the transient "required" error at once; the
  // reply is remembered when it arrives. Elsewhere a forced gate waits.
  BrokerTimeGate ensure_required(const BrokerTimeScope& scope, const std::string& account_key = {},
                                 bool force = false);
  // Whether a request started by the GUI thread's gate is still out.
  bool request_running(const std::string& key) const;

  long long position_time_for_chart(const Json& value, const BrokerTimeScope& scope,
                                    const std::string& account_key = {});
  long long position_time_msc_for_chart(const Json& value, const BrokerTimeScope& scope,
                                        const std::string& account_key = {});
  long long history_time_for_chart(const Json& value, const BrokerTimeScope& scope,
                                   const std::string& account_key = {});
  // Adds the raw, UTC and user fields for the prefix. A row already
  // carrying `{prefix}_broker_raw` is converted again from its raw values.
  Json enrich_time_fields_for_row(const Json& row, const BrokerTimeScope& scope,
                                  const std::string& account_key = {}, const std::string& prefix = "time",
                                  bool history = false);
  Json enrich_trade_history_rows(const Json& rows, const BrokerTimeScope& scope,
                                 const std::string& account_key = {});
  TradeHistoryRowTimes trade_history_row_times(const BrokerTimeScope& scope, const std::string& account_key = {});
  // `position_time_for_chart` of a raw second for the times of one pass.
  std::function<long long(long long seconds)> position_time_converter(const BrokerTimeScope& scope,
                                                                      const std::string& account_key = {});
  // `enrich_time_fields_for_row` (not history) for the rows of one pass, on
  // the row itself: the scope, the context and its reading are taken once,
  // not per row, and no row is copied.
  std::function<void(Json& row, const std::string& prefix)> position_row_enricher(
      const BrokerTimeScope& scope, const std::string& account_key = {});

 private:
  // How one account's history times move to chart times: by the broker
  // offset where the account keeps broker time, else not at all.
  struct HistoryShift {
    long long offset = 0;
    bool apply = false;
    long long to_chart(long long seconds) const {
      return apply && seconds - offset > 0 ? seconds - offset : seconds;
    }
  };
  HistoryShift history_shift(const BrokerTimeScope& scope, const std::string& account_key);

  struct Shared;
  static Json remember_in(Shared& shared, const Json& context, const BrokerTimeScope& scope,
                          const std::string& account_key);
  const Clock& clock_;
  GatewaySnapshot snapshot_;
  BrokerTimeRequest request_;
  Launcher launch_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vantrel
