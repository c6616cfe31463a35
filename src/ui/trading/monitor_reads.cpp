#include "ui/trading/monitor_reads.h"

#include "core/result.h"
#include "core/value_rules.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/traces.h"

namespace vantrel {

std::optional<std::string> trade_monitor_key(PositionsMonitor* monitor, BlankMonitorKey blank) {
  if (!monitor) return std::nullopt;
  std::optional<std::string> key = monitor->_get_trade_monitor_account_key();
  if (key && blank == BlankMonitorKey::none && trim(*key).empty()) return std::nullopt;
  return key;
}

void trade_latency_trace(PositionsMonitor* monitor, const std::string& event, const Json& fields) {
  (void)capture("MainWindow._trade_latency_trace", [&] {
    if (monitor) {
      monitor->_trade_latency_trace(event, fields);
      return;
    }
    if (trade_latency_trace_enabled(event)) write_trade_latency_event(event, fields);
  });
}

}  // namespace vantrel
