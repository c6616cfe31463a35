#include "bootstrap/gateway_ports.h"

#include <memory>

#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"

namespace vantrel::bootstrap {

void install_broker_gateway_ports() {
  (void)install_broker_gateway_urls(std::make_shared<BrokerGatewayUrlRules>());
  (void)install_broker_gateway_sessions(std::make_shared<BrokerGatewaySocketSessions>());
}

}  // namespace vantrel::bootstrap
