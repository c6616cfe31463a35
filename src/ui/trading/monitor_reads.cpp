/*
 * Reads the monitor's account key; a failed read gives none, and trimming serves the blank test
 * only: the key returns untrimmed.
 */
#include "ui/trading/monitor_reads.h"

#include "core/result.h"
#include "core/value_rules.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

std::optional<std::string> trade_monitor_key(PositionsMonitor* monitor, BlankMonitorKey blank) {
  const Result<std::string> key = positions_monitor_account_key(monitor);
  if (!key.ok || (blank == BlankMonitorKey::none && trim(key.data).empty())) return std::nullopt;
  return key.data;
}

}  // namespace vantrel
