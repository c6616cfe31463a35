#include "ui/trading/monitor_reads.h"

#include "core/value_rules.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

std::optional<std::string> trade_monitor_key(PositionsMonitor* monitor, BlankMonitorKey blank) {
  if (!monitor) return std::nullopt;
  std::optional<std::string> key = monitor->_get_trade_monitor_account_key();
  if (key && blank == BlankMonitorKey::none && trim(*key).empty()) return std::nullopt;
  return key;
}

}  // namespace vantrel
