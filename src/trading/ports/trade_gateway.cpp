/*
 * Gives each gateway operation a default, so an implementation overrides just what it supports.
 * Lookups and transports answer with a failure result that carries a fixed text, while the
 * connection and account queries answer with empty values.
 */
#include "trading/ports/trade_gateway.h"

namespace vantrel {

TradeGateway::~TradeGateway() = default;

TradeConnectionContext TradeGateway::mt5_proxy_connection() const {
  return {};
}

long long TradeGateway::selected_trade_account_local_id() const {
  return 0;
}

Result<std::string> TradeGateway::resolve_trade_symbol_for_account(const std::string&, long long) const {
  return Result<std::string>::failure("Trade symbol resolution is not available.");
}

Result<Json> TradeGateway::find_open_position_snapshot(long long, const std::optional<std::string>&, bool) {
  return Failure{POSITION_SNAPSHOT_UNAVAILABLE};
}

// Succeeds rather than fails, so an engine can go on with the connection it had. The braces fill
// the context by position: host, port, session, account id. Symbol and UI flag play no part.
Result<TradeConnectionContext> TradeGateway::ensure_broker_gateway_socket_connected(
    const std::string& host, long long port, const std::string& session, long long account_id,
    const std::string&, bool) {
  return Result<TradeConnectionContext>::success(TradeConnectionContext{host, port, session, account_id});
}

bool TradeGateway::broker_gateway_error_needs_reconnect(const std::string&) const {
  return false;
}

Result<Json> TradeGateway::proxy_order_create_blocking(const ProxyOrderCreateCall&) {
  return Failure{BROKER_ORDER_TRANSPORT_UNAVAILABLE};
}

Result<Json> TradeGateway::proxy_position_modify_blocking(const ProxyPositionModifyCall&) {
  return Failure{BROKER_MODIFY_TRANSPORT_UNAVAILABLE};
}

Result<Json> TradeGateway::proxy_position_close_blocking(const ProxyPositionCloseCall&) {
  return Failure{BROKER_CLOSE_TRANSPORT_UNAVAILABLE};
}

}  // namespace vantrel
