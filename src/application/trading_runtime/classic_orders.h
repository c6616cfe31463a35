#pragma once
// The rules of a classic market order from the chart trade panel and of the
// trade lines every market open draws at once: the click's trace id and
// status texts, the broker-gateway in-flight guard, the
// provisional ticket of an order accepted without a position, and the plan
// of the post-open set-up (fill corrections, broker skip, the Darid-Izor
// wait, ticket, entry). Pure, any thread, except the guard, whose owner
// keeps it on one thread; none throws.
#include <QtGlobal>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "application/trading_runtime/classic_order_request.h"
#include "core/json.h"

namespace vantrel {

inline constexpr const char* CLASSIC_INVALID_LOT_MESSAGE = "Invalid lot size. Please enter a value > 0.";
inline constexpr const char* CLASSIC_PENDING_USE_MAGIC_MESSAGE =
    "Pending orders are now placed only with the Magic tool. Select Limit/Stop and use Magic on the chart.";
inline constexpr const char* CLASSIC_UNSUPPORTED_TYPE_MESSAGE = "Unsupported trade type.";
inline constexpr const char* CLASSIC_NOT_CONNECTED_MESSAGE =
    "Not connected to a Trade Account. Select an account and wait for '-> Connected'.";
inline constexpr const char* CLASSIC_IN_FLIGHT_MESSAGE =
    "Order is already in flight. Waiting for broker confirmation...";
inline constexpr const char* CLASSIC_CONSENT_CHECK_FAILED_PREFIX = "بررسی تأییدیه Darid-Izor انجام نشد: ";
inline constexpr const char* CLASSIC_CONSENT_UNKNOWN_ERROR = "خطای نامشخص";
// Why the consent check failed before the Darid-Izor context was built.
inline constexpr const char* DARID_IZOR_CONTEXT_MISSING = "Darid-Izor trade context is not available.";
inline constexpr const char* CLASSIC_ORDER_FAILED_PREFIX = "Order could not be completed: ";

// Status-bar times in ms.
inline constexpr int CLASSIC_ACCOUNT_REFUSED_MS = 8000;
inline constexpr int CLASSIC_SYMBOL_REFUSED_MS = 9000;
inline constexpr int CLASSIC_INVALID_LOT_MS = 8000;
inline constexpr int CLASSIC_PENDING_REFUSED_MS = 12000;
inline constexpr int CLASSIC_UNSUPPORTED_TYPE_MS = 9000;
inline constexpr int CLASSIC_NOT_CONNECTED_MS = 9000;
inline constexpr int CLASSIC_CONSENT_FAILED_MS = 12000;
inline constexpr int CLASSIC_SENDING_MS = 6000;
inline constexpr int CLASSIC_IN_FLIGHT_MS = 5000;
inline constexpr int CLASSIC_OUTCOME_MS = 12000;

// An identical broker order within this time of the previous one is refused;
// entries older than the keep time go at the next broker order.
inline constexpr qint64 BROKER_CLASSIC_INFLIGHT_MS = 3000;
inline constexpr qint64 BROKER_CLASSIC_INFLIGHT_KEEP_MS = 7000;

// How long the monitor keeps a just-opened position through an empty snapshot.
inline constexpr qint64 OPEN_VISUAL_HOLD_MS = 12000;
inline constexpr long long PROVISIONAL_TICKET_BASE = 900'000'000;
inline constexpr long long PROVISIONAL_TICKET_SPAN = 80'000'000;
inline constexpr int OPEN_MAGIC = 2026;

// "classic_" and the first 10 lower-case hex digits of a fresh random id.
std::string make_classic_trace_id();

// "Sending BUY 0.1 EURUSD @ 1.0845 ..." (no price part without a price).
std::string classic_sending_text(const std::string& side, double volume, const std::string& symbol,
                                 double price);
// "BUY 0.1 EURUSD opened #123" (no ticket part without a ticket).
std::string classic_opened_text(const std::string& side, double volume, const std::string& symbol,
                                const std::string& ticket);
std::string classic_sent_to_darid_izor_text(const std::string& side, double volume,
                                            const std::string& symbol);

// The in-flight memory of broker-gateway classic orders: per (account key,
// session, symbol, side, volume to 8 decimals) the time the last one went.
class BrokerClassicOrderGuard {
 public:
  // Whether the order may go at now_ms; when it may, its time is kept.
  bool admit(const std::string& account_key, const std::string& session, const std::string& symbol,
             const std::string& side, double volume, qint64 now_ms);
  std::size_t size() const { return sent_ms_.size(); }

 private:
  using Key = std::tuple<std::string, std::string, std::string, std::string, double>;
  std::map<Key, qint64> sent_ms_;
};

// 900,000,000 plus the name-based (SHA-1) id of the seed text in the DNS
// namespace modulo 80,000,000: the same seed, the same ticket. A blank seed
// is replaced by a random one.
long long _classic_provisional_ticket(const Json& seed);
// The seed's ticket, seeded again with "#1", "#2", ... appended while it
// equals a listed ticket.
long long classic_provisional_ticket_unlisted(const Json& seed, const std::set<long long>& listed);

// A market open handed to the trade lines.
struct TradeLinesAfterOpen {
  int chart_id = 0;
  std::string symbol;
  std::string side;
  double volume = 0.0;
  Json result = Json::object();  // the order reply (a risk trade's with its latency keys)
  std::optional<std::string> account_key;
  std::optional<std::string> open_trade_kind;  // magic, parallel, classic or none
  int flush_delay_ms = 0;
  // The click's latency trace; empty and 0: the reply's latency keys.
  std::string trace_id;
  double started_perf = 0.0;  // monotonic seconds
};

// What the window answers at the set-up.
struct TradeLinesSetupFacts {
  // The selected account or session is a broker one (asked without a key).
  bool selected_context_is_broker = false;
  double panel_last_price = 0.0;  // of the chart's panel; 0 when none
  qint64 now_ms = 0;              // wall clock
  std::set<long long> listed_tickets;  // the live positions' (a provisional ticket avoids them)
};

struct TradeLinesSetupPlan {
  // "draw", "skip_broker", "wait_local_meta" or "abort" (with `reason`, the
  // abort's trace event).
  std::string action;
  std::string reason;
  std::string trace_id;
  double started_perf = 0.0;
  std::string symbol;  // upper case
  std::string side;    // as the fill says
  double volume = 0.0;
  Json sl;  // a number or null
  Json tp;
  long long ticket = 0;
  bool provisional = false;
  double entry = 0.0;
  std::string kind;               // lower case, empty for none
  std::string request_id;         // of an acknowledged Darid-Izor order
  Json working = Json::object();  // the reply, with the provisional marks
};
TradeLinesSetupPlan plan_trade_lines_after_open(const TradeLinesAfterOpen& open,
                                                const TradeLinesSetupFacts& facts);

// Whether a reply without a position says the order was accepted or queued.
bool classic_reply_accepted_and_queued(const Json& reply);
// A monitor account key of a broker account.
bool is_broker_monitor_account_key(const std::string& account_key);

// The live positions row of a drawn real ticket.
Json classic_open_hint_row(const TradeLinesSetupPlan& plan);

// Post-open money-management delays in ms by kind.
std::vector<int> post_open_mm_delays_ms(const std::string& kind);

}  // namespace vantrel
