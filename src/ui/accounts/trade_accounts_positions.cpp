// The trade-accounts family's answers to the positions monitor that its own
// methods do not give as they are: the session dropped for a reconnect, the
// questions asked with a local account id, the pending-order listing, hint
// and modify, and the broker time of the contexts installed on it (none:
// none known), which the Darid-Izor family and the window read too.
#include "trading/relay/relay_transport.h"
#include "ui/accounts/broker_time.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/relay_command_runner.h"

namespace vantrel {

void TradeAccounts::drop_session() {
  const TradeConnectionContext connection = mt5_proxy_connection();
  set_session(Json(), connection.host, relay::relay_port(connection.port), connection.account_id);
}

// ---- asked with a local account id

Result<Json> TradeAccounts::list_pending_orders(const relay::RelayEndpoint& endpoint,
                                                const std::string& symbol, long long account_id) {
  return commands_->_proxy_pending_orders_list_blocking(endpoint, symbol, account_id);
}

std::string TradeAccounts::pending_order_symbol_hint(long long ticket, long long account_id) {
  return commands_->_pending_order_symbol_hint(ticket, {}, account_id);
}

Result<Json> TradeAccounts::modify_pending_order(const relay::RelayEndpoint& endpoint, long long ticket,
                                                 const std::string& symbol, double price, double sl,
                                                 double tp, long long account_id) {
  return commands_->_proxy_pending_order_modify_blocking(endpoint, ticket, symbol, price, sl, tp,
                                                         account_id);
}

// ---- broker time

Json TradeAccounts::broker_time_context() {
  return broker_time_ ? broker_time_->current() : Json();
}

Json TradeAccounts::broker_time_context_for(const std::string& account_key) {
  return broker_time_ ? broker_time_->remembered(account_key) : Json::object();
}

void TradeAccounts::remember_broker_time_context(const Json& context, const std::string& account_key) {
  if (broker_time_) broker_time_->remember(context, account_key);
}

Json TradeAccounts::current_broker_time_context(const std::string& account_key) {
  return broker_time_ ? broker_time_->current(account_key) : Json();
}

std::function<void(Json& row, const std::string& prefix)> TradeAccounts::broker_time_to_utc_for_pass(
    const std::string& account_key) {
  return broker_time_ ? broker_time_->to_utc_for_pass(account_key) : nullptr;
}

Json TradeAccounts::broker_time_to_utc(const Json& row, const std::string& account_key,
                                       const std::string& prefix) {
  return broker_time_ ? broker_time_->to_utc(row, account_key, prefix) : row;
}

long long TradeAccounts::position_time_for_chart(const Json& time, const std::string& account_key) {
  return broker_time_ ? broker_time_->position_time_for_chart(time, account_key) : 0;
}

std::function<long long(long long seconds)> TradeAccounts::position_time_for_chart_pass(
    const std::string& account_key) {
  return broker_time_ ? broker_time_->position_time_for_chart_pass(account_key) : nullptr;
}

std::optional<TradeHistoryRowTimes> TradeAccounts::trade_history_row_times(const std::string& account_key) {
  if (!broker_time_) return std::nullopt;
  return broker_time_->trade_history_row_times(account_key);
}

}  // namespace vantrel
