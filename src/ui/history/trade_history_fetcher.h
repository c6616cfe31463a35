#pragma once
// One Trade History fetch: what it reads, taken on the GUI thread before it
// starts, and the blocking call that asks the demo broker, the Darid-Izor
// terminal or the account's relay for the closed trades. The call runs on
// any thread and touches nothing of the GUI.
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "core/json.h"
#include "core/result.h"
#include "trading/engines/base.h"

namespace vantrel {

inline constexpr const char* TRADE_HISTORY_WORKER_NAME = "_TradeHistoryWorker";
inline constexpr const char* TRADE_HISTORY_WORKER_SLOT = "_trade_history_worker";
inline constexpr const char* TRADE_HISTORY_EXPORT_WORKER_NAME = "TradeHistoryExportWorker";
inline constexpr const char* TRADE_HISTORY_NOT_READY = "proxy connection is not ready";
inline constexpr const char* TRADE_HISTORY_WARD_HAVEN_LOCKED_PREFIX = "WARD_HAVEN_LOCKED:";
inline constexpr int TRADE_HISTORY_BOOTSTRAP_MIN_INTERVAL_MS = 12000;
inline constexpr int TRADE_HISTORY_CONNECT_MIN_INTERVAL_MS = 12000;

// (session, relay host, relay port, fetch from, fetch to): equal ones ask for the same data.
using TradeHistorySignature = std::tuple<std::string, std::string, int, long long, long long>;

struct TradeHistoryFetchJob {
  enum class Kind { Demo, DaridIzor, Relay };
  Kind kind = Kind::Relay;
  std::string session;
  std::string host;
  int port = 0;
  long long from_s = 0;  // the visible range, to exclusive
  long long to_s = 0;
  int padding_s = 0;
  std::optional<long long> broker_offset_s;  // Darid-Izor only
  std::shared_ptr<const TradeEngine> engine;
  TradeConnectionContext context;
};

// The query range a Darid-Izor fetch asks the terminal for: the visible
// range on the broker's clock, widened by the padding.
std::pair<long long, long long> trade_history_query_range(const TradeHistoryFetchJob& job);
// Runs one fetch; blocking, any thread. The rows are the closed trades the
// source gives, still on its clock and padded.
Result<Json> fetch_trade_history_rows(const TradeHistoryFetchJob& job);
// The throttle interval of a refresh source (trimmed, lower-cased); 0: none.
int trade_history_source_min_interval_ms(const std::string& source);

}  // namespace vantrel
