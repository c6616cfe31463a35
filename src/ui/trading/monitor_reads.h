#pragma once
// What the trading features and the window read of the positions monitor:
// its account key (one rule, with what each caller does with a blank key).
#include <optional>
#include <string>

namespace vantrel {

class PositionsMonitor;

// What a blank key is: none (the pending orders and the charts' gestures),
// or kept as it is (the position actions and the risk lock's traces).
enum class BlankMonitorKey { none, kept };

// None without a monitor or when the selected account cannot trade.
std::optional<std::string> trade_monitor_key(PositionsMonitor* monitor, BlankMonitorKey blank);

}  // namespace vantrel
