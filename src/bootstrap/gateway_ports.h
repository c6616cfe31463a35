#pragma once
// The broker-gateway client behind the ports that lower layers use: the
// account caches' URL rule and trading's session test.

namespace vantrel::bootstrap {

// Replaces the "not available" defaults; called once, early in the start.
void install_broker_gateway_ports();

}  // namespace vantrel::bootstrap
