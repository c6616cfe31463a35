#include "trading/backends/remote_proxy.h"

#include "trading/demo_engine.h"
#include "trading/ports/broker_gateway_sessions.h"

namespace vantrel {

bool RemoteProxyBackend::is_connected(const TradeGateway* window) const {
  const std::string session = window_session(window);
  return !session.empty() && !is_demo_session(session) &&
         !broker_gateway_sessions()->is_broker_gateway_session(session);
}

}  // namespace vantrel
