#pragma once
// What the trading features and the window read of the positions monitor:
// its account key (one rule, with what each caller does with a blank key)
// and its trade latency traces.
#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel {

class PositionsMonitor;

// What a blank key is: none (the pending orders and the charts' gestures),
// or kept as it is (the position actions and the risk lock's traces).
enum class BlankMonitorKey { none, kept };

// None without a monitor or when the selected account cannot trade.
std::optional<std::string> trade_monitor_key(PositionsMonitor* monitor, BlankMonitorKey blank);

// A trade latency event: the monitor's trace (its fields enriched) on the
// GUI thread; without a monitor written as given when its trace is on. A
// failure is logged and swallowed.
void trade_latency_trace(PositionsMonitor* monitor, const std::string& event, const Json& fields);

}  // namespace vantrel
