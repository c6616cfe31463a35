#pragma once
// What trading uses of the broker-gateway client: the session-key test and
// whether a session's sockets are live. The client is process-wide, so it is
// installed once at start-up; until then the default knows the key grammar
// but holds no sockets, so no session counts as connected.
#include <memory>
#include <string_view>

namespace vantrel {

inline constexpr std::string_view BROKER_GATEWAY_SESSION_PREFIX = "broker-gateway:";
inline constexpr std::string_view BROKER_GATEWAY_HOST = "broker-gateway";
inline constexpr int BROKER_GATEWAY_DEFAULT_PORT = 443;

class BrokerGatewaySessions {
 public:
  virtual ~BrokerGatewaySessions();
  // The trimmed text starts with "broker-gateway:"; letter case counts.
  virtual bool is_broker_gateway_session(std::string_view session) const;
  // Both WebSockets of the session open, fresh, and the gateway's session live.
  virtual bool broker_gateway_socket_connected(std::string_view session) const;
};

// The installed client, or the default; never null. Safe from any thread.
std::shared_ptr<const BrokerGatewaySessions> broker_gateway_sessions();
// Installs a client (null restores the default) and returns the previous one.
std::shared_ptr<const BrokerGatewaySessions> install_broker_gateway_sessions(
    std::shared_ptr<const BrokerGatewaySessions> sessions);

}  // namespace vantrel
