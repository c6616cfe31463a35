#pragma once
// The window's broker time contexts: the per-account memory, the trading
// selection it is asked with, and the hooks through which the trade-accounts
// family reads a context and converts broker-clock rows. The selection is read fresh on the GUI thread; a worker asks with
// the copy the GUI thread last read, and the live session fields.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "application/trading_runtime/broker_time_context.h"

namespace vantrel {

class CandleStore;
class MainWindowTradeAccounts;

class MainWindowBrokerTime {
 public:
  // What a scope reads: the selection and session, the display time zone,
  // the primary chart's symbol.
  struct Dependencies {
    MainWindowTradeAccounts& accounts;
    CandleStore& store;
    std::function<std::string()> primary_chart_symbol;
  };
  explicit MainWindowBrokerTime(Dependencies deps);
  BrokerTimeScope scope();
  BrokerTimeContexts& contexts() { return contexts_; }

 private:
  Dependencies d_;
  BrokerTimeContexts contexts_;
  std::mutex scope_mutex_;
  BrokerTimeScope last_scope_;
};

// Builds the memory and installs `broker_time_context`, `broker_time_to_utc`
// and the trading gate `require_broker_time_context` on the trade-accounts
// family; answers the family so its gate can be asked with the window's
// selection.
std::shared_ptr<MainWindowBrokerTime> install_broker_time_context(MainWindowBrokerTime::Dependencies deps);

}  // namespace vantrel
