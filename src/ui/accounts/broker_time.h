#pragma once
// The window's broker time contexts: the per-account memory, the trading
// selection it is asked with, and what the trade accounts answer with it (a
// context, broker-clock rows on UTC, position times on the chart's axis,
// the trading gate). The selection is read fresh on the GUI thread; a worker
// asks with the copy the GUI thread last read, and the live session fields.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "application/trading_runtime/broker_time_context.h"
#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class CandleStore;
class TradeAccounts;

class BrokerTime {
 public:
  // What a scope reads: the selection and session and the primary chart's
  // symbol of the accounts, the display time zone of the store.
  struct Dependencies {
    TradeAccounts& accounts;
    CandleStore& store;
  };
  explicit BrokerTime(Dependencies deps);
  BrokerTimeScope scope();
  BrokerTimeContexts& contexts() { return contexts_; }

  // ---- any thread, with the scope of the selection in force
  // The remembered context with an offset, else the gateway stream's; empty: none.
  Json current(const std::string& account_key = {});
  // The context remembered for an account key, when it has an offset; empty: none.
  Json remembered(const std::string& account_key) const;
  void remember(const Json& context, const std::string& account_key);
  // A position's open time on the chart's axis in seconds (0: unknown), and
  // the same for the times of one pass with the context read once.
  long long position_time_for_chart(const Json& time, const std::string& account_key);
  std::function<long long(long long seconds)> position_time_for_chart_pass(const std::string& account_key);
  // Broker clock to UTC for the fields with a prefix, and the same for the
  // rows of one pass with the context read once.
  Json to_utc(const Json& row, const std::string& account_key, const std::string& prefix);
  std::function<void(Json& row, const std::string& prefix)> to_utc_for_pass(const std::string& account_key);
  // How an account's closed-trade rows get their times, read once.
  TradeHistoryRowTimes trade_history_row_times(const std::string& account_key);
  // The trading gate of the selection (force: fetched anew); a failure's text says why.
  Result<bool> require(bool force);

 private:
  Dependencies d_;
  BrokerTimeContexts contexts_;
  std::mutex scope_mutex_;
  BrokerTimeScope last_scope_;
};

// Builds the memory, reads its first scope and hands it to the trade
// accounts, which answer their broker-time questions with it; answers it.
std::shared_ptr<BrokerTime> install_broker_time_context(BrokerTime::Dependencies deps);

}  // namespace vantrel
