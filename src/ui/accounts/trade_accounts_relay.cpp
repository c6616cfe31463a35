// The trade-accounts family's own relay commands: the account figures and
// the relay connect, and the three transports the broker-account engine
// sends its orders, modifies and closes through. Blocking, for any thread;
// none throws.
#include "application/trading_runtime/relay_trade_commands.h"
#include "core/attempt.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "trading/ports/local_meta_bridge.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_traces.h"

namespace vantrel {

Result<Json> MainWindowTradeAccounts::_proxy_account_info_blocking(const Endpoint& endpoint,
                                                                   const Json& account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string session = trim(endpoint.session);
  if (!local_meta_bridge()->is_local_meta_session(session)) return relay::account_info(endpoint);
  Result<Json> state = attempt([&]() -> Result<Json> {
    const std::shared_ptr<const TradeEngine> engine = local_meta_engine(account_id, session);
    if (!engine) return Failure{LOCAL_META_TRADING_UNAVAILABLE};
    return engine->get_account_state(
        TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session, account_id});
  });
  if (!state.data.is_object()) state.data = Json::object();
  return state;
}

Result<Json> MainWindowTradeAccounts::_proxy_mt5_connect_blocking(const std::string& host, int port,
                                                                  const std::string& login,
                                                                  const std::string& password,
                                                                  const std::string& server,
                                                                  const std::string& token) {
  return relay::mt5_connect({host, port, login, password, server, token});
}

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

}  // namespace vantrel
