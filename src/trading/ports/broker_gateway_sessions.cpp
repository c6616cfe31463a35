/*
 * Holds the process's one gateway client in a slot that can be swapped while running, and supplies
 * the default behaviour an installed client overrides.
 */
#include "trading/ports/broker_gateway_sessions.h"

#include "core/value_rules.h"
#include "core/installed_port.h"

namespace vantrel {

namespace broker_gateway_sessions_cpp {

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed slot.
InstalledPort<BrokerGatewaySessions>& installed() {
  static InstalledPort<BrokerGatewaySessions> slot;
  return slot;
}

}  // namespace broker_gateway_sessions_cpp

BrokerGatewaySessions::~BrokerGatewaySessions() = default;

bool BrokerGatewaySessions::is_broker_gateway_session(std::string_view session) const {
  return trim(session).starts_with(BROKER_GATEWAY_SESSION_PREFIX);
}

bool BrokerGatewaySessions::broker_gateway_socket_connected(std::string_view) const {
  return false;
}

std::shared_ptr<const BrokerGatewaySessions> broker_gateway_sessions() {
  return broker_gateway_sessions_cpp::installed().get();
}

std::shared_ptr<const BrokerGatewaySessions> install_broker_gateway_sessions(
    std::shared_ptr<const BrokerGatewaySessions> sessions) {
  return broker_gateway_sessions_cpp::installed().install(std::move(sessions));
}

}  // namespace vantrel
