// The broker-gateway stream reducer over passes of drained events and the
// client's mirror, as the positions monitor calls it: the input is a JSON
// array of passes {session, account_id, events, snapshot, advance_ms}, the
// hooks answer as the window's would. Every pass hands back one row per
// ticket, orders as a list and the account and quote as objects.
#include <map>
#include <set>
#include <string>

#include "application/trading_runtime/gateway_position_rows.h"
#include "application/trading_runtime/gateway_stream_reducer.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "fuzz_support.h"

namespace vantrel::fuzz_gateway_stream_cpp {

// Hooks that answer by fixed rules, so an input replays the same way. They keep the clock's
// address and a reference to the contexts map, so both must outlive the reducer built on them.
GatewayStreamHooks hooks(ManualClock& clock, std::map<std::string, Json>& contexts) {
  GatewayStreamHooks out;
  out.clock = &clock;
  // Ticket 9 gets a hold of 0.05 and ticket 10 none, so the input's tickets choose the branch.
  out.partial_hold = [](const std::string&, long long ticket, qint64) -> GatewayPartialHold {
    if (ticket % 3 == 0) return 0.05;
    return std::nullopt;
  };
  out.clear_partial_hold = [](const std::string&, long long) {};
  // A key that was never remembered yields an empty object, not null.
  out.cached_time_context = [&contexts](const std::string& key) {
    const auto it = contexts.find(key);
    return it == contexts.end() ? Json::object() : it->second;
  };
  out.remember_time_context = [&contexts](const Json& context, const std::string& key) {
    contexts[key] = context;
  };
  // Any name but this exact one resolves to empty text.
  out.symbols = [](long long) -> GatewaySymbolResolver {
    return [](std::string_view broker_symbol) {
      return broker_symbol == "EURUSD.m" ? std::string("EURUSD") : std::string();
    };
  };
  out.position_closed = [](long long ticket, const Json& row, const std::string&) {
    fuzz::check(ticket > 0 && row.is_object());
  };
  out.tracing = [] { return true; };
  out.trace = [](std::string_view, const Json& fields) { (void)dump_compact(fields); };
  out.trade_math = [](const std::string& symbol) {
    if (symbol != "EURUSD" && symbol != "XAUUSD") return Json::object();
    return Json{{"point", 0.00001},
                {"point_value_usd", 1.0},
                {"tick_size", 0.00001},
                {"tick_value", 1.0},
                {"contract_size", 100000.0}};
  };
  return out;
}

}  // namespace vantrel::fuzz_gateway_stream_cpp

VANTREL_FUZZ_TARGET(fuzz_gateway_stream) {
  using namespace vantrel;
  const std::optional<Json> passes = parse_json(fuzz::text_of(data, size));
  if (!passes || !passes->is_array()) return 0;
  ManualClock clock;
  std::map<std::string, Json> contexts;
  // Declared after the clock and the map its hooks point into, and kept across passes so that
  // later ones meet earlier state.
  GatewayStreamReducer reducer(fuzz_gateway_stream_cpp::hooks(clock, contexts));
  std::size_t count = 0;
  for (const Json& pass : *passes) {
    if (++count > 16) break;
    // Only eight bytes of the name count: "session-1" and "session-2" both become "session-" and
    // share a session.
    const std::string session = "broker-gateway:" + to_text(json_member(pass, "session")).substr(0, 8);
    const long long account_id = to_int(json_member(pass, "account_id")).value_or(0);
    const GatewayStreamResult result = reducer._broker_gateway_reduce_stream_events(
        session, "trade-account:broker:local:4", account_id, json_member(pass, "events"),
        json_member(pass, "snapshot"));
    fuzz::check(result.positions && result.positions->is_array());
    std::set<long long> tickets;
    for (const Json& row : *result.positions) {
      fuzz::check(row.is_object());
      const long long ticket = _broker_gateway_row_ticket(row);
      // The insert reports false for a ticket already seen in this pass, so a duplicate row fails
      // here.
      fuzz::check(ticket > 0 && tickets.insert(ticket).second);
    }
    fuzz::check(result.orders.is_array() && result.account.is_object() && result.quote.is_object());
    // A quote change alone does not count as changed.
    fuzz::check(result.changed ==
                (result.positions_changed || result.orders_changed || result.account_changed));
    // Without a readable number the clock moves one second. The clamp turns -5 into 0, so time
    // never runs backwards, and caps a step at one day.
    const long long advance = to_int(json_member(pass, "advance_ms")).value_or(1000);
    clock.advance_ms(std::clamp<long long>(advance, 0, 86'400'000));
  }
  // Each pass names one session, so states cannot outnumber passes.
  fuzz::check(reducer.state_count() <= count);
  return 0;
}
