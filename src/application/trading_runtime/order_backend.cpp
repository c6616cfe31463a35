/*
 * Tests the account-engine flag first and then the trimmed session text against each known kind of
 * session, so the first match wins and whatever is left over goes to the relay.
 */
#include "application/trading_runtime/order_backend.h"

#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "local_meta/session.h"
#include "trading/demo_engine.h"

namespace vantrel {

OrderBackend order_backend_for(const std::string& session_in, bool broker_account_engine) {
  const std::string session = trim(session_in);
  // The selected broker account's own engine first: it reaches the gateway itself.
  if (broker_account_engine) return OrderBackend::BrokerAccountEngine;
  if (is_local_meta_session(session)) return OrderBackend::DaridIzor;
  if (is_demo_session(session)) return OrderBackend::DemoBroker;
  if (is_broker_gateway_session(session)) return OrderBackend::BrokerGateway;
  return OrderBackend::Relay;
}

const char* order_backend_name(OrderBackend backend) {
  switch (backend) {
    case OrderBackend::DaridIzor:
      return "darid-izor";
    case OrderBackend::BrokerAccountEngine:
      return "broker-account";
    case OrderBackend::DemoBroker:
      return "demo";
    case OrderBackend::BrokerGateway:
      return "broker-gateway";
    case OrderBackend::Relay:
      // Relay leaves the switch to share the return below, which also answers for a value outside
      // the enum, so the function never returns null.
      break;
  }
  return "relay";
}

}  // namespace vantrel
