#include "ui/positions/monitor_dock_sources.h"

#include <utility>

#include "ui/positions/positions_monitor.h"

namespace vantrel {

// ---- Live Trades

std::optional<std::string> MonitorLiveTradesSources::monitor_account_key() {
  return monitor_._get_trade_monitor_account_key();
}
std::shared_ptr<const Json> MonitorLiveTradesSources::positions() const { return monitor_.live_trades_positions(); }
std::shared_ptr<const Json> MonitorLiveTradesSources::pending_orders() const { return monitor_.live_pending_orders(); }
Json MonitorLiveTradesSources::account_info() const { return monitor_.live_trades_account_info(); }
std::optional<std::string> MonitorLiveTradesSources::snapshot_account_key() const {
  return monitor_.live_trades_snapshot_account_key();
}
std::string MonitorLiveTradesSources::last_error() const { return monitor_.live_trades_last_error(); }
qint64 MonitorLiveTradesSources::last_update_ms() const { return monitor_.live_trades_last_update_ms(); }
qint64 MonitorLiveTradesSources::account_info_last_update_ms() const {
  return monitor_.live_trades_account_info_last_update_ms();
}
void MonitorLiveTradesSources::store_quote_patch(Json positions, Json account_info) {
  monitor_.store_quote_patch(std::move(positions), std::move(account_info));
}
void MonitorLiveTradesSources::schedule_poll() { monitor_._schedule_live_trades_poll(true, false); }
void MonitorLiveTradesSources::dock_built() { monitor_.note_live_trades_dock_built(); }

// ---- Pendings

std::shared_ptr<const Json> MonitorPendingOrdersSources::live_pending_orders() const {
  return monitor_.live_pending_orders();
}
std::optional<std::string> MonitorPendingOrdersSources::monitor_account_key() {
  return monitor_._get_trade_monitor_account_key();
}
long long MonitorPendingOrdersSources::cancel_holds_revision() const { return monitor_.pending_cancel_holds_revision(); }
bool MonitorPendingOrdersSources::cancel_held(const std::string& tag, long long ticket, const std::string& symbol,
                                              const std::string& key, qint64 now_ms) {
  return monitor_._pending_cancel_hold_active(tag, ticket, symbol, key, now_ms);
}
bool MonitorPendingOrdersSources::row_cancel_held(const Json& row, const std::string& key, qint64 now_ms) {
  return monitor_._pending_order_row_cancel_hold_active(row, key, now_ms);
}
std::optional<qint64> MonitorPendingOrdersSources::next_cancel_hold_deadline(qint64 after_ms) const {
  return monitor_.next_pending_cancel_hold_deadline(after_ms);
}
std::string MonitorPendingOrdersSources::last_error() const { return monitor_.live_trades_last_error(); }
qint64 MonitorPendingOrdersSources::last_update_ms() const { return monitor_.live_trades_last_update_ms(); }
void MonitorPendingOrdersSources::schedule_poll() { monitor_._schedule_live_trades_poll(true, false); }
void MonitorPendingOrdersSources::kick_trade_sync_burst() { monitor_._kick_trade_sync_burst(); }

}  // namespace vantrel
