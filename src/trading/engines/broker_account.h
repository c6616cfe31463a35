#pragma once
// The trade engine of broker accounts, whose orders travel through the broker
// gateway. It owns no socket and no session: connection, reconnect, position
// lookups and the wire transports are the gateway's (the main window's). What
// it adds is the decision logic around them: readiness, the account id and
// broker symbol, the close volume and side, the levels a modify keeps, and at
// most one re-send of a market order after a reconnect.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "trading/engines/base.h"

namespace vantrel {

class BrokerAccountTradeEngine final : public TradeEngine {
 public:
  using TradeEngine::TradeEngine;
  std::string_view account_type() const override { return "broker-account"; }
  std::string_view display_name() const override { return "Broker Account Trade Engine"; }

  TradeEngineResult open_market_order(const MarketOrderRequest& request) const override;
  // No reconnect and no retry.
  TradeEngineResult modify_position(const PositionModifyRequest& request) const override;
  TradeEngineResult close_position(const PositionCloseRequest& request) const override;
  TradeEngineResult partial_close_position(const PositionCloseRequest& request) const override;
};

// A position snapshot is one map of the account's positions list; its keys
// vary by producer, so each value is read from the first usable key.

// "0", "buy", "long" (or the number 0) is buy; "1", "sell", "short" (or 1) is sell.
std::optional<std::string> read_position_side(const Json& value);
std::optional<std::string> position_snapshot_side(const Json& snapshot);
// Open volume in lots, from lot keys, then 1/10,000-lot keys, then 1/100,000,000-lot keys.
std::optional<double> position_snapshot_volume(const Json& snapshot);
// Current levels; 0 or less reads as 0.0 (no level set).
std::optional<double> position_snapshot_stop_loss(const Json& snapshot);
std::optional<double> position_snapshot_take_profit(const Json& snapshot);

// True only when the error shows the order never reached the gateway (no
// session, no socket, runtime not ready). An empty response or a connection
// that broke mid-call may have carried the order, so it never qualifies:
// re-sending then could open a second position.
bool broker_order_never_reached_gateway(std::string_view error);

}  // namespace vantrel
