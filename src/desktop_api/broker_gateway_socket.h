#pragma once
// The broker-gateway socket client as the rest of the program sees it:
// sessions named by their key ("broker-gateway:<session id>", a bare id is
// accepted too), with every failure reported in the result. Safe from any
// thread; nothing here throws.
#include <string_view>

#include "core/json.h"
#include "trading/ports/broker_gateway_sessions.h"

namespace vantrel {

// The pseudo host of a broker-gateway trading endpoint, any letter case.
bool is_broker_gateway_host(std::string_view host);
bool is_broker_gateway_session(std::string_view session);

// What resuming the session needs, including its reconnect token (a
// credential: kept only in protected storage, never traced); an empty
// mapping when the session has no bundle.
Json broker_gateway_session_reconnect_metadata(std::string_view session);

// A bundle is registered and not stopped, both sockets are open, neither
// line has been silent for longer than the stale limit and the gateway's
// session is live.
bool broker_gateway_socket_connected(std::string_view session);

// The client as trading reaches it, for installing at start-up.
class BrokerGatewaySocketSessions : public BrokerGatewaySessions {
 public:
  bool is_broker_gateway_session(std::string_view session) const override;
  bool broker_gateway_socket_connected(std::string_view session) const override;
};

}  // namespace vantrel
