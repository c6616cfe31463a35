// The trade-accounts family's side of the relay commands: the three
// transports the broker-account engine sends its orders, modifies and closes
// through, and the commands of the relay command runner handed on unchanged
// for the window's callers. Blocking, for any thread; none throws.
#include "application/trading_runtime/relay_trade_commands.h"
#include "core/result.h"
#include "ui/accounts/relay_command_runner.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_traces.h"

namespace vantrel {

// ---- the engines' transports: the relay commands themselves

Result<Json> MainWindowTradeAccounts::proxy_order_create_blocking(const ProxyOrderCreateCall& call) {
  return relay::order_create({call.host, relay::relay_port(call.port), call.session}, call.symbol, call.order_type,
                             call.volume, call.price, call.sl, call.tp, call.comment.value_or(""));
}

Result<Json> MainWindowTradeAccounts::proxy_position_modify_blocking(const ProxyPositionModifyCall& call) {
  return relay::position_modify({call.host, relay::relay_port(call.port), call.session}, call.ticket, call.symbol,
                                call.sl, call.tp);
}

Result<Json> MainWindowTradeAccounts::proxy_position_close_blocking(const ProxyPositionCloseCall& call) {
  return relay::position_close({call.host, relay::relay_port(call.port), call.session}, call.ticket, call.symbol,
                               call.volume, call.side, call.position_volume, _broker_partial_trace);
}

// ---- the runner's commands

void MainWindowTradeAccounts::set_broker_gateway_recovery(std::shared_ptr<BrokerGatewayRecovery> recovery) {
  commands_->set_broker_gateway_recovery(std::move(recovery));
}

long long MainWindowTradeAccounts::_resolve_proxy_mapping_account_id(const Json& account_id) const {
  return commands_->_resolve_proxy_mapping_account_id(account_id);
}

std::string MainWindowTradeAccounts::_remote_account_not_connected_message() const {
  return commands_->_remote_account_not_connected_message();
}

Result<Json> MainWindowTradeAccounts::find_open_position_snapshot(long long ticket,
                                                                  const std::optional<std::string>& symbol,
                                                                  bool refresh_proxy) {
  auto [row, error] = commands_->_find_open_position_snapshot(Json(ticket), symbol, refresh_proxy);
  if (row.is_null()) return Failure{error};
  return Result<Json>::success(std::move(row));
}

Result<Json> MainWindowTradeAccounts::_proxy_order_create_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                   const std::string& order_type, double volume,
                                                                   std::optional<double> price, std::optional<double> sl,
                                                                   std::optional<double> tp, const std::string& comment,
                                                                   const Json& account_id) {
  return commands_->_proxy_order_create_blocking(endpoint, symbol, order_type, volume, price, sl, tp, comment,
                                                 account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_positions_list_blocking(const Endpoint& endpoint,
                                                                     const std::string& symbol,
                                                                     const Json& account_id) {
  return commands_->_proxy_positions_list_blocking(endpoint, symbol, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_pending_orders_list_blocking(const Endpoint& endpoint,
                                                                          const std::string& symbol,
                                                                          const Json& account_id) {
  return commands_->_proxy_pending_orders_list_blocking(endpoint, symbol, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_symbol_tick_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                  const Json& account_id) {
  return commands_->_proxy_symbol_tick_blocking(endpoint, symbol, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_symbol_info_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                  const Json& account_id) {
  return commands_->_proxy_symbol_info_blocking(endpoint, symbol, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_symbol_costs_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                   double lot, const Json& account_id) {
  return commands_->_proxy_symbol_costs_blocking(endpoint, symbol, lot, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_position_modify_blocking(const Endpoint& endpoint, long long ticket,
                                                                      const std::optional<std::string>& symbol,
                                                                      std::optional<double> sl,
                                                                      std::optional<double> tp,
                                                                      const Json& account_id) {
  return commands_->_proxy_position_modify_blocking(endpoint, ticket, symbol, sl, tp, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_position_close_blocking(const Endpoint& endpoint, long long ticket,
                                                                     const std::optional<std::string>& symbol,
                                                                     std::optional<double> volume,
                                                                     const std::optional<std::string>& side,
                                                                     std::optional<double> position_volume,
                                                                     const Json& account_id) {
  return commands_->_proxy_position_close_blocking(endpoint, ticket, symbol, volume, side, position_volume,
                                                   account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_pending_order_modify_blocking(const Endpoint& endpoint, const Json& ticket,
                                                                           const std::optional<std::string>& symbol,
                                                                           std::optional<double> price,
                                                                           std::optional<double> sl,
                                                                           std::optional<double> tp,
                                                                           const Json& account_id) {
  return commands_->_proxy_pending_order_modify_blocking(endpoint, ticket, symbol, price, sl, tp, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_pending_order_cancel_blocking(const Endpoint& endpoint, const Json& ticket,
                                                                           const std::optional<std::string>& symbol,
                                                                           const Json& account_id) {
  return commands_->_proxy_pending_order_cancel_blocking(endpoint, ticket, symbol, account_id);
}

Result<Json> MainWindowTradeAccounts::_proxy_account_info_blocking(const Endpoint& endpoint, const Json& account_id) {
  return commands_->_proxy_account_info_blocking(endpoint, account_id);
}

std::pair<Json, std::string> MainWindowTradeAccounts::_find_open_position_snapshot(
    const Json& ticket, const std::optional<std::string>& symbol, bool refresh_proxy) {
  return commands_->_find_open_position_snapshot(ticket, symbol, refresh_proxy);
}

std::optional<double> MainWindowTradeAccounts::_resolve_position_close_volume_hint(
    long long ticket, const std::optional<std::string>& symbol, std::optional<double> volume, bool refresh_proxy) {
  return commands_->_resolve_position_close_volume_hint(ticket, symbol, volume, refresh_proxy);
}

std::string MainWindowTradeAccounts::_pending_order_symbol_hint(long long ticket, const std::string& fallback_symbol,
                                                                const Json& account_id) {
  return commands_->_pending_order_symbol_hint(ticket, fallback_symbol, account_id);
}

Result<Json> MainWindowTradeAccounts::_open_market_position_and_apply_sl(
    const Endpoint& endpoint, const std::string& symbol, const std::string& side, double volume,
    const std::string& comment, const Json& account_id, std::optional<double> expected_price,
    std::optional<double> expected_sl, std::optional<double> expected_tp) {
  return commands_->_open_market_position_and_apply_sl(endpoint, symbol, side, volume, comment, account_id,
                                                       expected_price, expected_sl, expected_tp);
}

}  // namespace vantrel
