// The trade-accounts family's side of the relay commands: the three
// transports the broker-account engine sends its orders, modifies and closes
// through, and the position lookup they ask the relay command runner for.
// Blocking, for any thread; none throws.
#include "application/trading_runtime/relay_trade_commands.h"
#include "core/result.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/relay_command_runner.h"
#include "ui/common/traces.h"

namespace vantrel {

// ---- the engines' transports: the relay commands themselves

Result<Json> TradeAccounts::proxy_order_create_blocking(const ProxyOrderCreateCall& call) {
  return relay::order_create({call.host, relay::relay_port(call.port), call.session}, call.symbol, call.order_type,
                             call.volume, call.price, call.sl, call.tp, call.comment.value_or(""));
}

Result<Json> TradeAccounts::proxy_position_modify_blocking(const ProxyPositionModifyCall& call) {
  return relay::position_modify({call.host, relay::relay_port(call.port), call.session}, call.ticket, call.symbol,
                                call.sl, call.tp);
}

Result<Json> TradeAccounts::proxy_position_close_blocking(const ProxyPositionCloseCall& call) {
  return relay::position_close({call.host, relay::relay_port(call.port), call.session}, call.ticket, call.symbol,
                               call.volume, call.side, call.position_volume, _broker_partial_trace);
}

// ---- the engines' position lookup

Result<Json> TradeAccounts::find_open_position_snapshot(long long ticket,
                                                        const std::optional<std::string>& symbol,
                                                        bool refresh_proxy) {
  auto [row, error] = commands_->_find_open_position_snapshot(ticket, symbol, refresh_proxy);
  if (row.is_null()) return Failure{error};
  return Result<Json>::success(std::move(row));
}

}  // namespace vantrel
