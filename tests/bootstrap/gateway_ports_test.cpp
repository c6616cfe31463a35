/*
 * Checks that start-up swaps the default gateway ports, which are shared by the whole process, for
 * the real client. The test resets both ports and keeps the earlier ones, shows what the default
 * does, installs the client, compares, and puts the earlier ports back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <memory>

#include "bootstrap/gateway_ports.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "storage/ports/broker_gateway_urls.h"
#include "trading/ports/broker_gateway_sessions.h"

namespace vantrel::bootstrap {
namespace gateway_ports_test {

TEST(GatewayPorts, StartUpInstallsTheGatewayClient) {
  const auto urls_before = install_broker_gateway_urls(nullptr);
  const auto sessions_before = install_broker_gateway_sessions(nullptr);
  // The default knows no deployment: an internal gateway address stays.
  const std::string internal = "http://vantrel-broker-gateway:8000";
  EXPECT_NE(broker_gateway_urls()
                ->normalize_broker_gateway_session_open_url(internal, "", false)
                .find("vantrel-broker-gateway"),
            std::string::npos);

  install_broker_gateway_ports();
  const std::string steered =
      broker_gateway_urls()->normalize_broker_gateway_session_open_url(internal, "", false);
  // The free function called directly gives the expected value, so the port must return the same
  // address for the same arguments.
  EXPECT_EQ(steered, normalize_broker_gateway_session_open_url(internal, "", false));
  EXPECT_EQ(steered.find("vantrel-broker-gateway"), std::string::npos) << steered;
  EXPECT_NE(dynamic_cast<const BrokerGatewaySocketSessions*>(broker_gateway_sessions().get()), nullptr);

  (void)install_broker_gateway_urls(urls_before);
  (void)install_broker_gateway_sessions(sessions_before);
}

}  // namespace gateway_ports_test
}  // namespace vantrel::bootstrap
