#include "trading/engines/base.h"

#include "core/value_rules.h"

namespace vantrel {

bool TradeConnectionContext::is_ready() const {
  return !trim(host).empty() && port > 0 && !trim(session).empty();
}

TradeEngine::TradeEngine(SelectedTradeAccount selection, TradeGateway* gateway)
    : _selection(std::move(selection)), _gateway(gateway) {}

TradeEngine::~TradeEngine() = default;

bool TradeEngine::can_trade() const {
  return _selection.can_trade();
}

bool TradeEngine::is_active_for(const std::optional<SelectedTradeAccount>& selection) const {
  return selection.has_value() && selection->key == _selection.key;
}

TradeEngineResult TradeEngine::_unsupported(std::string_view command) const {
  const std::string name = command.empty() ? std::string("this command") : std::string(command);
  return TradeEngineResult::failure(std::string(display_name()) + " does not support " + name + ".");
}

TradeEngineResult TradeEngine::get_account_state(const std::optional<TradeConnectionContext>&) const {
  return _unsupported("account.info");
}

TradeEngineResult TradeEngine::list_positions(const std::string&,
                                              const std::optional<TradeConnectionContext>&) const {
  return _unsupported("positions.list");
}

TradeEngineResult TradeEngine::list_pending_orders(const std::string&,
                                                   const std::optional<TradeConnectionContext>&) const {
  return _unsupported("orders.list");
}

TradeEngineResult TradeEngine::get_history(long long, long long, const std::string&,
                                           const std::optional<TradeConnectionContext>&) const {
  return _unsupported("history.get");
}

TradeEngineResult TradeEngine::open_market_order(const MarketOrderRequest&) const {
  return _unsupported("order.create");
}

TradeEngineResult TradeEngine::modify_position(const PositionModifyRequest&) const {
  return _unsupported("position.modify");
}

TradeEngineResult TradeEngine::close_position(const PositionCloseRequest&) const {
  return _unsupported("position.close");
}

TradeEngineResult TradeEngine::partial_close_position(const PositionCloseRequest& request) const {
  return close_position(request);
}

}  // namespace vantrel
