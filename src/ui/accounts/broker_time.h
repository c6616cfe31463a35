#pragma once
// The window's broker time contexts: the per-account memory, the trading
// selection it is asked with, and the hooks through which the trade-accounts
// family reads a context and converts broker-clock rows. The selection is read fresh on the GUI thread; a worker asks with
// the copy the GUI thread last read, and the live session fields.
#include <memory>
#include <mutex>

#include "application/trading_runtime/broker_time_context.h"

namespace vantrel {

class MainWindow;

class MainWindowBrokerTime {
 public:
  explicit MainWindowBrokerTime(MainWindow& window);
  BrokerTimeScope scope();
  BrokerTimeContexts& contexts() { return contexts_; }

 private:
  MainWindow& window_;
  BrokerTimeContexts contexts_;
  std::mutex scope_mutex_;
  BrokerTimeScope last_scope_;
};

// Builds the memory and installs `broker_time_context`, `broker_time_to_utc`
// and the trading gate `require_broker_time_context` on the trade-accounts
// family; answers the family so its gate can be asked with the window's
// selection.
std::shared_ptr<MainWindowBrokerTime> install_broker_time_context(MainWindow& window);

}  // namespace vantrel
