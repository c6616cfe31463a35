/*
 * Passes the questions and requests of the two docks on to the positions monitor and to the
 * account it works for. The adapters keep no data of their own, so each answer is as fresh as the
 * monitor or account behind it. The position actions and the pending orders may be absent; they
 * are looked up again on each call, and without them the answer is empty or false and a request
 * does nothing. An order modification goes through the account alone, with the endpoint passed in
 * by the caller, so it can run away from the GUI thread.
 */
#include "ui/positions/monitor_dock_sources.h"

#include <utility>

#include "trading/relay/relay_transport.h"
#include "ui/positions/monitor_pending_orders.h"
#include "ui/positions/position_closes.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

// ---- Live Trades

MonitorLiveTradesSources::MonitorLiveTradesSources(PositionsMonitor& monitor)
    : monitor_(monitor), account_(monitor.account()) {}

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
bool MonitorLiveTradesSources::connected() { return account_._selected_trade_account_is_proxy_connected(); }
Json MonitorLiveTradesSources::display_positions(const Json& stored, const std::optional<std::string>& account_key) {
  // Without an account key the account gets a default Json instead of an empty string, so the two
  // cases stay distinguishable.
  return account_._broker_sanitize_live_positions_for_display(stored, account_key ? Json(*account_key) : Json());
}
Json MonitorLiveTradesSources::broker_time(const std::string& account_key) {
  return account_.current_broker_time_context(account_key);
}
Json MonitorLiveTradesSources::symbol_trade_math(const std::string& symbol) {
  return monitor_.symbol_trade_math(symbol);
}
bool MonitorLiveTradesSources::close_inflight(long long ticket) {
  // The actions are handed to the monitor separately and may be null; then no close counts as
  // under way and the button stays in its normal state.
  const PositionClosesInFlight* actions = monitor_.position_actions();
  return actions && actions->position_close_inflight(ticket);
}
void MonitorLiveTradesSources::positions_patched(const Json& positions, const std::string& account_key) {
  // The signal belongs to the monitor and is emitted on its behalf, so directly connected slots
  // have run by the time this returns.
  emit monitor_.quote_patched(positions, QString::fromStdString(account_key));
}

// ---- Pendings

MonitorPendingOrdersSources::MonitorPendingOrdersSources(PositionsMonitor& monitor)
    : monitor_(monitor), account_(monitor.account()) {}

std::shared_ptr<const Json> MonitorPendingOrdersSources::live_pending_orders() const {
  return monitor_.live_pending_orders();
}
std::optional<std::string> MonitorPendingOrdersSources::monitor_account_key() {
  return monitor_._get_trade_monitor_account_key();
}
long long MonitorPendingOrdersSources::cancel_holds_revision() const { return monitor_.pending_cancel_holds_revision(); }
// The caller supplies the time, so that all rows of one book are judged against the same moment.
bool MonitorPendingOrdersSources::cancel_held(const std::string& tag, long long ticket, const std::string& symbol,
                                              const std::string& key, qint64 now_ms) {
  return monitor_._pending_cancel_hold_active(tag, ticket, symbol, key, now_ms);
}
bool MonitorPendingOrdersSources::row_cancel_held(const Json& row, const std::string& key, qint64 now_ms) {
  return monitor_._pending_order_row_cancel_hold_active(row, key, now_ms);
}
// The Pendings dock uses this time as the end of life of its kept book, since a hold that runs out
// changes the rows without any new data arriving.
std::optional<qint64> MonitorPendingOrdersSources::next_cancel_hold_deadline(qint64 after_ms) const {
  return monitor_.next_pending_cancel_hold_deadline(after_ms);
}
std::string MonitorPendingOrdersSources::last_error() const { return monitor_.live_trades_last_error(); }
qint64 MonitorPendingOrdersSources::last_update_ms() const { return monitor_.live_trades_last_update_ms(); }
void MonitorPendingOrdersSources::schedule_poll() { monitor_._schedule_live_trades_poll(true, false); }
void MonitorPendingOrdersSources::kick_trade_sync_burst() { monitor_._kick_trade_sync_burst(); }
// The dock asks this before it reads order states, stores an edited one or requests a cancel.
bool MonitorPendingOrdersSources::has_order_states() const { return monitor_.pending_orders() != nullptr; }
// Taken from the account's lists, while order_states and order_state ask the pending orders
// object. It is handed out as a shared pointer, so reading it on each refresh copies nothing here.
std::shared_ptr<const Json> MonitorPendingOrdersSources::published_order_states() const {
  return account_.live_trade_lists().pending_order_states();
}
// Returns an empty object when there are no pending orders to ask, so callers can search the
// result without a null test.
Json MonitorPendingOrdersSources::order_states() const {
  const MonitorPendingOrders* orders = monitor_.pending_orders();
  return orders ? orders->pending_order_states() : Json::object();
}
Json MonitorPendingOrdersSources::order_state(const std::string& tag) const {
  const MonitorPendingOrders* orders = monitor_.pending_orders();
  return orders ? orders->pending_order_state(tag) : Json::object();
}
// The last two arguments ask for a repaint without delay and for the panel to be refreshed with
// it.
void MonitorPendingOrdersSources::store_modified_order_state(const std::string& tag, const Json& entry) {
  if (MonitorPendingOrders* orders = monitor_.pending_orders())
    orders->_pending_order_repaint_book_meta(tag, entry, 0, true);
}
// The source text "panel" marks the request as coming from the dock; the interface's default is
// "chart".
void MonitorPendingOrdersSources::cancel_order(const std::string& tag, long long ticket, const std::string& symbol) {
  if (MonitorPendingOrders* orders = monitor_.pending_orders())
    orders->_request_pending_order_cancel(tag, ticket, symbol, "panel");
}
relay::RelayEndpoint MonitorPendingOrdersSources::session_endpoint() const {
  // One read of the connection supplies host, port and session, so the three belong together.
  const TradeConnectionContext context = account_.mt5_proxy_connection();
  // Out of range reads as 0, which every relay call refuses.
  return {context.host, relay::relay_port(context.port), context.session};
}
// Reads the connection anew. A caller that needs the id to match an endpoint has to take both
// together, as the edit does once its dialog has closed.
long long MonitorPendingOrdersSources::session_account_id() const {
  return account_.mt5_proxy_connection().account_id;
}
std::string MonitorPendingOrdersSources::symbol_hint(long long ticket, long long account_id) {
  return account_.pending_order_symbol_hint(ticket, account_id);
}
// Called from a worker thread by the Pendings dock, so it must keep to the account and to its
// arguments and leave monitor_ alone. An sl or tp of 0 removes that level.
Result<Json> MonitorPendingOrdersSources::modify_order(const relay::RelayEndpoint& endpoint, long long ticket,
                                                       const std::string& symbol, double price, double sl, double tp,
                                                       long long account_id) {
  return account_.modify_pending_order(endpoint, ticket, symbol, price, sl, tp, account_id);
}

}  // namespace vantrel
