/*
 * Checks how a trade account key becomes a backend and how that backend answers. Tables drive both
 * the answers that depend on the key and the connection check, and one helper builds a new backend
 * for each row. The connection check reads the session text of a fake window; for the broker
 * family it also depends on which gateway sessions are registered while the test runs.
 */
#include <gtest/gtest.h>

#include "support/fake_trade_gateway.h"
#include "trading/backends/base.h"
#include "trading/backends/factory.h"

namespace vantrel {
namespace backends_test {

using testing_support::FakeTradeGateway;
using testing_support::ScopedBrokerGatewaySessions;

// Runs parsing and building together, so a wrong result can come from either step. Text that is no
// key still yields a backend: "not a key" must give the same answers as "vantrel:data-only".
std::unique_ptr<TradingBackend> backend_for(const char* key) {
  return build_trading_backend(parse_selected_trade_account_state(key));
}

TEST(TradingBackends, FactoryAndAnswersPerFamily) {
  struct Case {
    const char* key;
    const char* name;
    const char* display;
    bool can_trade;
    bool requires_proxy;
    // An empty optional means the backend offers no key at all, which in this table goes with
    // can_trade being false.
    std::optional<std::string> monitor_key;
  } cases[] = {
      {"broker:local:5", "broker-gateway", "Broker Gateway", true, true, "trade-account:broker:local:5"},
      {"darid-izor:local:3", "darid-izor", "Darid-Izor", true, true, "trade-account:darid-izor:local:3"},
      {"vantrel:remote:2", "vantrel-remote", "Vantrel Remote Proxy", true, true,
       "trade-account:vantrel:remote:2"},
      // The demo selection needs no proxy, but its backend waits for a demo session.
      {"vantrel:demo:A1", "vantrel-demo", "Vantrel Demo Local", true, true, "trade-account:vantrel:demo:A1"},
      {"ruvo:not-implemented", "ruvo-placeholder", "Ruvo Broker Gateway", false, false, std::nullopt},
      {"vantrel:data-only", "vantrel-data", "Vantrel Data Only", false, false, std::nullopt},
      {"not a key", "vantrel-data", "Vantrel Data Only", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto backend = backend_for(c.key);
    EXPECT_EQ(backend->backend_name(), c.name);
    EXPECT_EQ(backend->display_name(), c.display);
    EXPECT_EQ(backend->can_trade(), c.can_trade);
    EXPECT_EQ(backend->requires_proxy_connection(), c.requires_proxy);
    EXPECT_EQ(backend->monitor_account_key(), c.monitor_key);
  }
  // Positions of two demo accounts never share a monitor key.
  EXPECT_NE(backend_for("vantrel:demo:1")->monitor_account_key(),
            backend_for("vantrel:demo:2")->monitor_account_key());
}

TEST(TradingBackends, ConnectedJudgedFromTheWindowSession) {
  // Registers one live gateway session for this test. Without it the broker rows that expect true
  // would fail, since a matching session text alone does not count as connected.
  const ScopedBrokerGatewaySessions gateway({"broker-gateway:live"});
  struct Case {
    const char* key;
    const char* session;
    bool connected;
  } cases[] = {
      {"vantrel:demo:A1", "DEMO:A1", true},
      {"vantrel:demo:A1", " demo:A1 ", true},
      {"vantrel:demo:A1", "", false},
      {"vantrel:demo:A1", "relay-9", false},
      {"broker:local:5", "broker-gateway:live", true},
      {"broker:local:5", "  broker-gateway:live  ", true},
      {"broker:local:5", "broker-gateway:closed", false},  // sockets closed or silent
      {"broker:local:5", "BROKER-GATEWAY:live", false},    // the prefix is case-sensitive
      {"broker:local:5", "", false},
      {"vantrel:remote:2", "relay-9::token", true},
      {"vantrel:remote:2", "darid-izor:3", true},
      {"vantrel:remote:2", "demo:1", false},
      {"vantrel:remote:2", "broker-gateway:live", false},
      {"vantrel:remote:2", "  ", false},
      {"darid-izor:local:3", "Darid-Izor:3", true},
      {"darid-izor:local:3", "relay-9", false},
      {"vantrel:data-only", "relay-9", false},
      {"ruvo:not-implemented", "broker-gateway:live", false},
  };
  FakeTradeGateway window;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / '" + c.session + "'");
    // One window serves all rows, so each answer must come from the text set just before the call.
    window.connection.session = c.session;
    EXPECT_EQ(backend_for(c.key)->is_connected(&window), c.connected);
  }
  // A null window must read as not connected for these families, with no session to look at.
  for (const char* key : {"vantrel:demo:A1", "broker:local:5", "vantrel:remote:2", "darid-izor:local:3"}) {
    EXPECT_FALSE(backend_for(key)->is_connected(nullptr)) << key;
  }
}

TEST(TradingBackends, BrokerNeverConnectedWithoutAGatewayClient) {
  FakeTradeGateway window;
  // The same text counts as connected in the test above; here no gateway session is registered, so
  // the answer must be false.
  window.connection.session = "broker-gateway:live";
  EXPECT_FALSE(backend_for("broker:local:5")->is_connected(&window));
}

}  // namespace backends_test
}  // namespace vantrel
