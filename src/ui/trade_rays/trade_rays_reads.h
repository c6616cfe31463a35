#pragma once
// What the trade rays read of the positions monitor (the monitored account,
// further charts of a symbol, the pending cancel holds) and of the Pendings
// dock (its book of the monitored account), and whether a chart's trade
// sync is suspended. The monitor, the dock and the trade tool modes answer
// them in the program. GUI thread.

#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

class TradeRaysMonitor {
 public:
  virtual ~TradeRaysMonitor() = default;
  virtual std::optional<std::string> _get_trade_monitor_account_key() = 0;
  virtual std::vector<int> _candidate_chart_ids_for_symbol(const std::string& symbol) = 0;
  virtual std::vector<int> _candidate_chart_ids_for_local_meta_position_symbol(
      const std::string& symbol, const std::string& account_key) = 0;
  virtual bool _pending_cancel_hold_active(const std::string& client_tag, long long order_ticket,
                                           const std::string& symbol, const std::string& account_key,
                                           std::optional<qint64> now_ms = std::nullopt) = 0;
};

// Whether a chart's trade sync is suspended (a line or bracket drag runs
// there or has just ended); the trade tool modes answer it.
class TradeChartSync {
 public:
  virtual ~TradeChartSync() = default;
  virtual bool trade_chart_sync_is_suspended(int chart_id) = 0;
};

class PendingOrderBook {
 public:
  virtual ~PendingOrderBook() = default;
  // The book's rows; none before the dock has a book.
  virtual std::optional<Json> _pending_order_book_rows() = 0;
};

}  // namespace vantrel
