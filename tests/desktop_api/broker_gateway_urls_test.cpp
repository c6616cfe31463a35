#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_api/broker_gateway_tls.h"
#include "desktop_api/broker_gateway_urls.h"

namespace vantrel {
namespace broker_gateway_urls_test {

const std::string kPublic = "https://gateway.vantrel.app:18443";
const std::string kOpen = kPublic + "/api/v1/sessions/open/";

class BrokerGatewayUrlsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_broker_gateway_endpoints({}); }
  void TearDown() override { set_broker_gateway_endpoints({}); }
};

TEST_F(BrokerGatewayUrlsTest, HttpBase) {
  struct Case {
    const char* value;
    bool default_to_server_b;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", true, kPublic},
      {"  ", false, ""},
      {"http://localhost:8001", false, kPublic},
      {"broker-gateway", false, kPublic},
      {"http://broker-gateway:9000/x", false, kPublic},
      {"http://vantrel-broker-gateway:8001", false, kPublic},
      {"10.20.0.12", false, kPublic},
      {"http://10.20.0.12:80", false, kPublic},
      {"http://10.20.0.12:8001", false, kPublic},
      {"http://10.20.0.12:9000", false, "http://10.20.0.12:9000"},
      {"http://gateway.vantrel.app:80", false, kPublic},
      {"http://gateway.vantrel.app:18080", false, kPublic},
      {"gateway.vantrel.app", false, kPublic},
      {"https://gateway.vantrel.app:9443/", false, "https://gateway.vantrel.app:9443"},
      {"gw.example.com:7000/api/v1/sessions/open/?x=1", false, "https://gw.example.com:7000"},
      {"https://gw.example.com/base/api/v1/sessions/open//", false, "https://gw.example.com/base"},
      {"https://gw.example.com/base/#frag", false, "https://gw.example.com/base"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(normalize_broker_gateway_http_base(c.value, c.default_to_server_b), c.expected);
  }
}

TEST_F(BrokerGatewayUrlsTest, SessionOpenUrl) {
  struct Case {
    const char* direct;
    const char* base;
    bool default_to_server_b;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "", false, ""},
      {"", "", true, kOpen},
      {"", "https://gw.example.com/base/", false, "https://gw.example.com/base/api/v1/sessions/open/"},
      {"", "gw.example.com:7000", false, "https://gw.example.com:7000/api/v1/sessions/open/"},
      {"https://gw.example.com/custom/open", "", false, "https://gw.example.com/custom/open"},
      {"https://gw.example.com/", "", false, "https://gw.example.com/api/v1/sessions/open/"},
      {"gw.example.com?k=v", "", false, "https://gw.example.com/api/v1/sessions/open/?k=v"},
      {"http://127.0.0.1:8001/api/v1/sessions/open/", "", false, kOpen},
      {"http://broker-gateway:8001/other/?a=b", "", false, kPublic + "/other/?a=b"},
      {"", "http://localhost:8001", false, kOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direct) + " | " + c.base);
    EXPECT_EQ(normalize_broker_gateway_session_open_url(c.direct, c.base, c.default_to_server_b), c.expected);
  }
  const BrokerGatewayUrlRules rules;
  EXPECT_EQ(rules.normalize_broker_gateway_session_open_url("", "", true), kOpen);
}

TEST_F(BrokerGatewayUrlsTest, ReconnectUrl) {
  struct Case {
    const char* reconnect;
    const char* open;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "", kPublic + "/api/v1/sessions/reconnect/"},
      {"", "https://gw.example.com:9000/x/", "https://gw.example.com:9000/api/v1/sessions/reconnect/"},
      {"/api/v1/sessions/reconnect/?t=1", "https://gw.example.com/",
       "https://gw.example.com/api/v1/sessions/reconnect/?t=1"},
      {"http://broker-gateway:8001", "", kPublic + "/api/v1/sessions/reconnect/"},
      {"http://localhost:8001/r/?q=1", "", kPublic + "/r/?q=1"},
      {"gw.other.com/r/", "", "https://gw.other.com/r/"},
      {"https://gw.other.com:444/r/", "", "https://gw.other.com:444/r/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reconnect) + " | " + c.open);
    EXPECT_EQ(normalize_broker_gateway_session_reconnect_url(c.reconnect, c.open), c.expected);
  }
}

TEST_F(BrokerGatewayUrlsTest, SocketUrl) {
  struct Case {
    const char* socket;
    const char* open;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", kOpen.c_str(), ""},
      {"/ws/cmd/?t=1", "https://gw.example.com:9000/api/v1/sessions/open/",
       "wss://gw.example.com:9000/ws/cmd/?t=1"},
      {"/ws/cmd/", "http://gw.example.com:9000/", "ws://gw.example.com:9000/ws/cmd/"},
      {"ws://gw.example.com:8001/ws/s/?k=v", "https://gw.example.com:9000/",
       "wss://gw.example.com:9000/ws/s/?k=v"},
      {"ws://broker-gateway:8001/ws/s/", kOpen.c_str(), "wss://gateway.vantrel.app:18443/ws/s/"},
      {"ws://localhost:8001/ws/s/", "https://gw.example.com/", "wss://gw.example.com/ws/s/"},
      {"wss://other.example.org/ws/", kOpen.c_str(), "wss://other.example.org/ws/"},
      {"other.example.org/ws/", "https://gw.example.com/", "wss://other.example.org/ws/"},
      {"/ws/", "", "wss://gateway.vantrel.app:18443/ws/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.socket) + " | " + c.open);
    EXPECT_EQ(normalize_broker_gateway_socket_url(c.socket, c.open), c.expected);
  }
}

TEST_F(BrokerGatewayUrlsTest, SecureEndpoint) {
  struct Case {
    const char* url;
    bool secure;
  };
  const std::vector<Case> cases = {
      {"https://gateway.vantrel.app:18443/api/v1/sessions/open/", true},
      {"wss://GATEWAY.vantrel.app:18443/ws/", true},
      {"https://gateway.vantrel.app/api/", false},
      {"http://gateway.vantrel.app:18443/", false},
      {"https://gw.example.com:18443/", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_secure_broker_gateway_endpoint(c.url), c.secure);
  }
}

TEST_F(BrokerGatewayUrlsTest, MissingCaFailsOnlyTheSecureEndpoint) {
  BrokerGatewayEndpoints endpoints;
  endpoints.ca_cert_path = "/nonexistent/vantrel_broker_ca.pem";
  set_broker_gateway_endpoints(endpoints);
  const Result<std::string> other = ssl_context_for_url("https://gw.example.com/");
  EXPECT_TRUE(other.ok);
  EXPECT_TRUE(other.data.empty());
  const Result<Json> other_ws = websocket_ssl_options_for_url("wss://gw.example.com/");
  EXPECT_TRUE(other_ws.ok);
  EXPECT_TRUE(other_ws.data.empty());
  const std::string missing =
      "Vantrel broker gateway CA certificate is missing: /nonexistent/vantrel_broker_ca.pem";
  const Result<std::string> secure = ssl_context_for_url(kOpen);
  EXPECT_FALSE(secure.ok);
  EXPECT_EQ(secure.error, missing);
  EXPECT_EQ(websocket_ssl_options_for_url("wss://gateway.vantrel.app:18443/ws/").error, missing);
}

}  // namespace broker_gateway_urls_test
}  // namespace vantrel
