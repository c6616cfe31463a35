#include "trading/backends/broker_gateway.h"

#include "trading/ports/broker_gateway_sessions.h"

namespace vantrel {

bool BrokerGatewayBackend::is_connected(const TradeGateway* window) const {
  const std::string session = window_session(window);
  const auto gateway = broker_gateway_sessions();
  return gateway->is_broker_gateway_session(session) && gateway->broker_gateway_socket_connected(session);
}

}  // namespace vantrel
