#include "application/trading_runtime/order_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace order_backend_test {

// The session picks the backend; the selected broker account's own engine
// goes first, and the session's letter case and blanks do not matter where
// its kind is read without them.
TEST(OrderBackend, TheSessionKindPicksTheBackendAndTheBrokerEngineGoesFirst) {
  struct Case {
    std::string session;
    bool broker_engine;
    OrderBackend expected;
  };
  const std::vector<Case> cases{
      {"demo:1001", false, OrderBackend::DemoBroker},
      {"  DEMO:1001 ", false, OrderBackend::DemoBroker},
      {"darid-izor:12", false, OrderBackend::DaridIzor},
      {"Darid-Izor:12", false, OrderBackend::DaridIzor},
      {"broker-gateway:abc", false, OrderBackend::BrokerGateway},
      {"relay-s1", false, OrderBackend::Relay},
      {"relay-s1::token", false, OrderBackend::Relay},
      {"broker-gateway:abc", true, OrderBackend::BrokerAccountEngine},
      {"demo:1001", true, OrderBackend::BrokerAccountEngine},
  };
  for (const Case& c : cases)
    EXPECT_EQ(order_backend_for(c.session, c.broker_engine), c.expected)
        << c.session << " broker engine " << c.broker_engine;
  EXPECT_STREQ(order_backend_name(OrderBackend::DemoBroker), "demo");
  EXPECT_STREQ(order_backend_name(OrderBackend::Relay), "relay");
}

}  // namespace order_backend_test
}  // namespace vantrel
