#pragma once
// What the trade history asks of the queue that holds the refreshes asked
// while a fetch runs: the reports implement it, and a fetch that starts or
// ends answers what was waiting.
namespace vantrel {

class TradeHistoryRefreshQueue {
 public:
  virtual ~TradeHistoryRefreshQueue() = default;
  virtual void _queue_trade_history_refresh(bool force = false) = 0;
  virtual void _drain_trade_history_refresh_queue() = 0;
  virtual void clear_trade_history_refresh_queue() = 0;
};

}  // namespace vantrel
