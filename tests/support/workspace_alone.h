#pragma once
// What the window's other families answer to the workspace's parts, for a
// test that builds those parts without the window: each answer as the
// family gives it when nothing is selected, or as the test sets it.
#include <string>

#include "core/result.h"
#include "ui/drawings/drawings_glue.h"

namespace vantrel::test {

// No positions monitor, or one whose account cannot trade.
struct NoMonitoredAccount final : MonitoredTradeAccount {
  Result<std::string> monitor_account_key() override {
    return Failure{"the positions monitor is not available"};
  }
};

}  // namespace vantrel::test
