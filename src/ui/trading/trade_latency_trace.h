#pragma once
// A trade latency event of the GUI thread: the positions monitor's, which
// adds what it knows of the order's ticket, else written as it is when its
// diagnostics are on (no monitor, or asked off the monitor's thread).
#include <string>

#include "core/json.h"

namespace vantrel {

class PositionsMonitor;

void trade_latency_trace(PositionsMonitor* monitor, const std::string& event, const Json& fields);

}  // namespace vantrel
