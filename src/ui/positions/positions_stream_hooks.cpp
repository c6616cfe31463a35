// The positions monitor's stream reducer, over the window's holds, clock,
// journal and broker time.
#include <memory>
#include <string>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "ui/common/traces.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

// Gives the reducer access to this window through callbacks. They capture the monitor or its
// account object by pointer, so the hooks must not be called after either is gone.
GatewayStreamHooks PositionsMonitor::_gateway_stream_hooks() {
  GatewayStreamHooks hooks;
  hooks.clock = s_.clock;
  hooks.partial_hold = [this](const std::string& account_key, long long ticket,
                              qint64 at_ms) -> GatewayPartialHold {
    // Uses the reducer's own time instead of the clock. An empty result means no hold, while an
    // active one gives the volume expected to remain. Looking up a passed hold also removes it.
    const PartialCloseHold hold = _broker_partial_close_hold_for(account_key, ticket, at_ms);
    if (!hold.active()) return std::nullopt;
    return hold.expected_volume;
  };
  hooks.clear_partial_hold = [this](const std::string& account_key, long long ticket) {
    _clear_broker_partial_close_hold(account_key, ticket);
  };
  PositionsAccount* accounts = s_.account;
  hooks.cached_time_context = [accounts](const std::string& account_key) {
    return accounts->broker_time_context_for(account_key);
  };
  hooks.remember_time_context = [accounts](const Json& context, const std::string& account_key) {
    accounts->remember_broker_time_context(context, account_key);
  };
  hooks.symbols = [accounts](long long account_id) -> GatewaySymbolResolver {
    // The index is built once per request for a resolver and shared with the returned lambda,
    // which keeps it alive; resolving a symbol does not build it again.
    auto index = std::make_shared<const SystemSymbolIndex>(accounts->symbol_snapshot(account_id));
    return [index](std::string_view broker_symbol) { return index->resolve(broker_symbol); };
  };
  hooks.position_closed = [this](long long ticket, const Json& last_row, const std::string& account_key) {
    // The signal carries lists, so a single close goes out as two arrays of one element, ticket 12
    // as [12] beside its last row.
    emit positions_closed_elsewhere(Json::array({ticket}), Json::array({last_row}),
                                    QString::fromStdString(account_key));
  };
  hooks.trade_math = [this](const std::string& symbol) { return symbol_trade_math(symbol); };
  hooks.tracing = [] { return _broker_partial_trace_enabled(); };
  hooks.trace = [](std::string_view stage, const Json& fields) { _broker_partial_trace(stage, fields); };
  return hooks;
}

}  // namespace vantrel
