#pragma once
// What the Live Trades and Pendings docks read of the positions monitor,
// answered by the monitor's own lists, times, holds and polls. The window
// derives from these for what the docks read of the account and of its
// other parts.
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/pending_orders_dock.h"

namespace vantrel {

class PositionsMonitor;

class MonitorLiveTradesSources : public LiveTradesSources {
 public:
  explicit MonitorLiveTradesSources(PositionsMonitor& monitor) : monitor_(monitor) {}

  std::optional<std::string> monitor_account_key() override;
  std::shared_ptr<const Json> positions() const override;
  std::shared_ptr<const Json> pending_orders() const override;
  Json account_info() const override;
  std::optional<std::string> snapshot_account_key() const override;
  std::string last_error() const override;
  qint64 last_update_ms() const override;
  qint64 account_info_last_update_ms() const override;
  void store_quote_patch(Json positions, Json account_info) override;
  void schedule_poll() override;
  void dock_built() override;

 protected:
  PositionsMonitor& monitor_;
};

class MonitorPendingOrdersSources : public PendingOrdersSources {
 public:
  explicit MonitorPendingOrdersSources(PositionsMonitor& monitor) : monitor_(monitor) {}

  std::shared_ptr<const Json> live_pending_orders() const override;
  std::optional<std::string> monitor_account_key() override;
  long long cancel_holds_revision() const override;
  bool cancel_held(const std::string& tag, long long ticket, const std::string& symbol, const std::string& key,
                   qint64 now_ms) override;
  bool row_cancel_held(const Json& row, const std::string& key, qint64 now_ms) override;
  std::optional<qint64> next_cancel_hold_deadline(qint64 after_ms) const override;
  std::string last_error() const override;
  qint64 last_update_ms() const override;
  void schedule_poll() override;
  void kick_trade_sync_burst() override;

 protected:
  PositionsMonitor& monitor_;
};

}  // namespace vantrel
