#pragma once
// Broker accounts, reached through the broker gateway's two WebSockets.
#include "trading/backends/base.h"

namespace vantrel {

class BrokerGatewayBackend final : public TradingBackend {
 public:
  using TradingBackend::TradingBackend;
  std::string_view backend_name() const override { return "broker-gateway"; }
  std::string_view display_name() const override { return "Broker Gateway"; }
  // A gateway session key is not enough: its sockets must be live.
  bool is_connected(const TradeGateway* window) const override;
};

}  // namespace vantrel
