#pragma once
// The rules of the trade latency trace, of the provisional classic-order
// visuals and of the classic-order latency autotest: which tickets an event
// names and the elapsed times added for them, which provisional visuals a
// positions snapshot confirms or outlives, and the autotest's settings as
// the environment gives them. Pure, any thread; none throws.
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

// The switches of the general latency gate (the autotest's counts only with
// the master switch) and of the trade-rays gate.
inline constexpr const char* MAGIC_TRADE_TRACE_ENV = "VANTREL_MAGIC_TRADE_TRACE";
inline constexpr const char* CLASSIC_LATENCY_TRACE_ENV = "VANTREL_CLASSIC_LATENCY_TRACE";
inline constexpr const char* TRADE_OVERLAY_TRACE_ENV = "VANTREL_TRADE_OVERLAY_TRACE";
inline constexpr const char* TRADE_LATENCY_EVENT_PREFIX = "classic_latency_";
inline constexpr const char* TRADE_RAYS_EVENT_PREFIX = "trade_rays_";

// A provisional visual outlives its first snapshot after this age.
inline constexpr qint64 PROVISIONAL_VISUAL_MAX_AGE_MS = 20'000;

// The positive tickets of "ticket", "position", "order", then of every
// element of a "position_tickets" list, each once, in that order.
std::vector<long long> trade_latency_tickets(const Json& fields);

// The fields with "elapsed_by_ticket_ms" (ticket text to whole ms since its
// context's "started_perf", monotonic seconds) and, when the fields carry no
// trace id, the first context's "trace_id". Fields that are not a mapping
// are treated as none.
Json enrich_trade_latency_fields(const Json& fields, const std::map<long long, Json>& contexts,
                                 double now_perf_s);

// "buy", "sell" or "" for a position row.
std::string _classic_provisional_side_from_row(const Json& row);

// One provisional visual a snapshot lets go: with its lines, or without
// them when a row carries the provisional ticket itself (the lines are then
// the real position's).
struct ProvisionalVisualDrop {
  long long ticket = 0;
  bool remove_lines = true;
  std::string lines_account_key;  // empty: the active account
};
// In ascending ticket order. `account_key` trimmed; empty: none.
std::vector<ProvisionalVisualDrop> plan_provisional_visual_drops(const std::map<long long, Json>& visuals,
                                                                 const std::string& account_key,
                                                                 const Json& rows, qint64 now_ms);

// The autotest's variables as the program reads them.
inline constexpr const char* CLASSIC_LATENCY_AUTOTEST_ENV = "VANTREL_CLASSIC_LATENCY_AUTOTEST";
inline constexpr int CLASSIC_LATENCY_AUTOTEST_FIRST_DELAY_MS = 3500;
inline constexpr int CLASSIC_LATENCY_AUTOTEST_RETRY_MS = 1000;

struct ClassicLatencyAutotestSettings {
  int max_attempts = 90;
  std::string symbol;  // upper case; empty: any chart
  std::string side = "buy";
  double volume = 0.01;
  double price = 0.0;  // 0: the chart's last price
  std::string mode = "classic";
  double stop_gap = 2.0;
  // The raw texts, empty when unset.
  std::string env_symbol, env_side, env_volume;
};
ClassicLatencyAutotestSettings read_classic_latency_autotest_settings();
bool classic_latency_autotest_enabled();

// The stop of a magic or parallel autotest trade: above a sell, below a buy (never under 0).
double classic_latency_autotest_stop_price(const std::string& side, double price, double gap);

// The first 8 hex digits of the session's SHA-256; empty for no session. A
// trace names the session without carrying any part of it.
std::string classic_latency_session_tag(std::string_view session);

}  // namespace vantrel
