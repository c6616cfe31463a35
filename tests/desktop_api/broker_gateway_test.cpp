#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "core/json.h"
#include "desktop_api/broker_gateway.h"
#include "desktop_api/broker_gateway_urls.h"
#include "support/loopback_http_server.h"

namespace vantrel {
namespace broker_gateway_test {

using test::LoopbackHttpServer;
using test::LoopbackReply;
using test::LoopbackRequest;

const test::LoopbackHeaders kJson = {{"Content-Type", "application/json"}};
constexpr const char* kOpenPath = "/api/v1/sessions/open/";
constexpr const char* kReconnectPath = "/api/v1/sessions/reconnect/";

std::string session_reply() {
  return R"({"ok":true,"session":{"id":" s-1 ","uuid":"u-1","epoch":3,"broker_slug":"acme",)"
         R"("manager_server":"Acme-Live","account_group":"real","permissions":["trade",7]},)"
         R"("socket":{"url":"/ws/session/","ticket":"t0","stream_url":"ws://localhost:8001/ws/stream/?k=1",)"
         R"("stream_ticket":"t1","command_url":"/ws/command/","command_ticket":"t2",)"
         R"("reconnect_url":"/api/v1/sessions/reconnect/","reconnect_token":"rt-1"},)"
         R"("security":{"pinned":true}})";
}

// A loopback gateway over HTTPS named as the public gateway, its own
// certificate pinned as the gateway CA.
class BrokerGatewaySession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gateway.listening());
    ASSERT_TRUE(dir.isValid());
    pin(gateway.certificate_pem());
  }
  void TearDown() override { set_broker_gateway_endpoints({}); }

  void pin(const std::string& pem) {
    const QString path = dir.filePath("ca.pem");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(pem.data(), static_cast<qint64>(pem.size()));
    file.close();
    BrokerGatewayEndpoints endpoints;
    endpoints.public_host = "127.0.0.1";
    endpoints.public_tls_port = gateway.port();
    endpoints.ca_cert_path = path.toStdString();
    set_broker_gateway_endpoints(endpoints);
  }

  BrokerGatewayOpenRequest open_request() const {
    BrokerGatewayOpenRequest request;
    request.client_token = " desk-token ";
    request.broker_slug = " acme ";
    request.trading_account = "1001";
    request.client_instance_id = "win-0123";
    request.broker_email = "me@example.com ";
    request.broker_password = " p@ss ";
    request.symbol = "eurusd";
    return request;
  }

  BrokerGatewayReconnectRequest reconnect_request() const {
    BrokerGatewayReconnectRequest request;
    request.session_id = "s-1";
    request.session_epoch = "3";
    request.client_instance_id = "win-0123";
    request.reconnect_token = "rt-1";
    request.session_open_url = gateway.url(kOpenPath);
    return request;
  }

  LoopbackHttpServer gateway{LoopbackHttpServer::Options{true, 0}};
  QTemporaryDir dir;
};

TEST_F(BrokerGatewaySession, OpenOverPinnedTls) {
  gateway.set_reply(kOpenPath, {200, session_reply(), kJson});
  const BrokerGatewayOpenSessionResult result =
      open_broker_gateway_session(gateway.base_url(), open_request());
  ASSERT_TRUE(result.ok) << result.error;
  const std::string wss = "wss://127.0.0.1:" + std::to_string(gateway.port());
  EXPECT_EQ(result.session_id, "s-1");
  EXPECT_EQ(result.session_uuid, "u-1");
  EXPECT_EQ(result.session_epoch, "3");
  EXPECT_EQ(result.client_instance_id, "win-0123");
  EXPECT_EQ(result.socket_url, wss + "/ws/session/");
  EXPECT_EQ(result.stream_url, wss + "/ws/stream/?k=1");
  EXPECT_EQ(result.command_url, wss + "/ws/command/");
  EXPECT_EQ(result.reconnect_url, gateway.url(kReconnectPath));
  EXPECT_EQ(result.reconnect_token, "rt-1");
  EXPECT_EQ(result.broker_slug, "acme");
  EXPECT_EQ(result.trading_account, "1001");
  EXPECT_EQ(result.manager_server, "Acme-Live");
  EXPECT_EQ(result.account_group, "real");
  EXPECT_EQ(result.permissions, (std::vector<std::string>{"trade", "7"}));
  EXPECT_EQ(result.security_policy, Json::parse(R"({"pinned":true})"));
  EXPECT_EQ(result.status_code, 200);

  const std::vector<LoopbackRequest> seen = gateway.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  EXPECT_EQ(seen[0].body,
            R"({"client_token":"desk-token","client_instance_id":"win-0123","broker_slug":"acme",)"
            R"("trading_account":"1001","broker_email":"me@example.com","broker_password":" p@ss ",)"
            R"("requested_permissions":[],"symbol":"EURUSD"})");
}

TEST_F(BrokerGatewaySession, OpenWithoutSymbolSendsNoSymbol) {
  gateway.set_reply(kOpenPath, {200, session_reply(), kJson});
  BrokerGatewayOpenRequest request = open_request();
  request.symbol = "  ";
  request.requested_permissions = std::vector<std::string>{"read"};
  ASSERT_TRUE(open_broker_gateway_session(gateway.url(kOpenPath), request).ok);
  const Json body = Json::parse(gateway.requests().at(0).body);
  EXPECT_FALSE(body.contains("symbol"));
  EXPECT_EQ(body["requested_permissions"], Json::array({"read"}));
}

TEST_F(BrokerGatewaySession, ReconnectOverPinnedTls) {
  gateway.set_reply(
      kReconnectPath,
      {200, R"({"ok":true,"session":{"id":"s-1","session_epoch":"4"},"socket":{"command_url":"/ws/c/"}})",
       kJson});
  const BrokerGatewayOpenSessionResult result = reconnect_broker_gateway_session("", reconnect_request());
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.session_epoch, "4");
  EXPECT_EQ(result.client_instance_id, "win-0123");
  EXPECT_EQ(result.broker_slug, "");
  EXPECT_EQ(result.command_url, "wss://127.0.0.1:" + std::to_string(gateway.port()) + "/ws/c/");
  EXPECT_EQ(result.reconnect_url, gateway.url(kReconnectPath));
  EXPECT_EQ(
      gateway.requests().at(0).body,
      R"({"session_id":"s-1","session_epoch":"3","client_instance_id":"win-0123","reconnect_token":"rt-1"})");
}

TEST_F(BrokerGatewaySession, CertificateOfAnotherCaIsRefused) {
  LoopbackHttpServer stranger{LoopbackHttpServer::Options{true, 0}};
  pin(stranger.certificate_pem());
  gateway.set_reply(kOpenPath, {200, session_reply(), kJson});
  const BrokerGatewayOpenSessionResult result =
      open_broker_gateway_session(gateway.url(kOpenPath), open_request());
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(result.status_code, 0);
  EXPECT_TRUE(result.session_id.empty());
  // Refused in the handshake: no request reached the gateway.
  EXPECT_EQ(gateway.requests().size(), 0u);
}

TEST_F(BrokerGatewaySession, MissingCaFile) {
  BrokerGatewayEndpoints endpoints = broker_gateway_endpoints();
  endpoints.ca_cert_path = dir.filePath("absent.pem").toStdString();
  set_broker_gateway_endpoints(endpoints);
  const BrokerGatewayOpenSessionResult result =
      open_broker_gateway_session(gateway.url(kOpenPath), open_request());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Vantrel broker gateway CA certificate is missing: " + endpoints.ca_cert_path);
  EXPECT_EQ(gateway.requests().size(), 0u);
}

TEST_F(BrokerGatewaySession, RefusalsCarryCodeMessageAndStatus) {
  struct Case {
    const char* name;
    LoopbackReply reply;
    std::string error;
    std::string reason_code;
    int status;
  };
  const std::vector<Case> cases = {
      {"error object",
       {401, R"({"error":{"code":"AUTH_REJECTED","message":"bad login"}})", kJson},
       "bad login",
       "AUTH_REJECTED",
       401},
      {"error object reason_code and detail",
       {403, R"({"error":{"reason_code":"X","detail":"no"}})", kJson},
       "no",
       "X",
       403},
      {"plain error",
       {409, R"({"code":"SESSION_NOT_FOUND","error":"gone"})", kJson},
       "gone",
       "SESSION_NOT_FOUND",
       409},
      {"not JSON", {502, "<html>bad gateway</html>"}, "HTTP 502", "", 502},
      {"ok false",
       {200, R"({"ok":false,"reason_code":"SESSION_EPOCH_MISMATCH"})", kJson},
       "broker gateway open-session failed",
       "SESSION_EPOCH_MISMATCH",
       200},
      {"ok missing", {200, R"({"session":{}})", kJson}, "broker gateway open-session failed", "", 200},
      {"array", {200, "[1]", kJson}, "invalid broker gateway response", "", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gateway.set_reply(kOpenPath, c.reply);
    const BrokerGatewayOpenSessionResult result =
        open_broker_gateway_session(gateway.url(kOpenPath), open_request());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.reason_code, c.reason_code);
    EXPECT_EQ(result.status_code, c.status);
  }
  gateway.set_reply(kOpenPath, {200, "{broken", kJson});
  const BrokerGatewayOpenSessionResult broken =
      open_broker_gateway_session(gateway.url(kOpenPath), open_request());
  EXPECT_EQ(broken.error.rfind("invalid JSON response: ", 0), 0u) << broken.error;
  EXPECT_EQ(broken.response_preview, "{broken");
}

TEST_F(BrokerGatewaySession, BodyIsCappedAtOneMebibyte) {
  const std::string pad(2 * 1048576, 'x');
  gateway.set_reply(kOpenPath, {200, R"({"ok":true,"pad":")" + pad + R"("})", kJson});
  const BrokerGatewayOpenSessionResult result =
      open_broker_gateway_session(gateway.url(kOpenPath), open_request());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error.rfind("invalid JSON response: ", 0), 0u) << result.error;
  EXPECT_EQ(result.status_code, 200);
  EXPECT_EQ(result.response_preview.size(), 503u);
}

TEST_F(BrokerGatewaySession, SilentGatewayTimesOut) {
  gateway.set_reply(kOpenPath, LoopbackReply::never());
  BrokerGatewayOpenRequest request = open_request();
  request.timeout_s = 1;  // raised to the 5 s floor
  const BrokerGatewayOpenSessionResult result = open_broker_gateway_session(gateway.url(kOpenPath), request);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("timed out after 5"), std::string::npos) << result.error;
  EXPECT_EQ(result.status_code, 0);
}

TEST(BrokerGatewayArguments, CheckedBeforeAnyRequest) {
  LoopbackHttpServer gateway;
  BrokerGatewayOpenRequest open;
  open.broker_slug = "acme";
  open.trading_account = "1";
  EXPECT_EQ(open_broker_gateway_session("", open).error, "broker gateway open-session URL is not configured");
  open.broker_slug = " ";
  EXPECT_EQ(open_broker_gateway_session(gateway.url(kOpenPath), open).error, "broker slug is missing");
  open.broker_slug = "acme";
  open.trading_account = "";
  EXPECT_EQ(open_broker_gateway_session(gateway.url(kOpenPath), open).error, "trading account is missing");

  struct Case {
    BrokerGatewayReconnectRequest request;
    const char* error;
    const char* code;
  };
  const std::vector<Case> cases = {
      {{"", "3", "i", "t", "", 10}, "broker gateway session id is missing", "SESSION_ID_REQUIRED"},
      {{"s", " ", "i", "t", "", 10}, "broker gateway session epoch is missing", "SESSION_EPOCH_REQUIRED"},
      {{"s", "3", "", "t", "", 10},
       "broker gateway client instance id is missing",
       "CLIENT_INSTANCE_ID_REQUIRED"},
      {{"s", "3", "i", "", "", 10},
       "broker gateway reconnect token is missing",
       "SESSION_RECONNECT_TOKEN_REQUIRED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const BrokerGatewayOpenSessionResult result =
        reconnect_broker_gateway_session(gateway.url(kReconnectPath), c.request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.reason_code, c.code);
    EXPECT_EQ(result.status_code, 0);
  }
  EXPECT_EQ(gateway.requests().size(), 0u);
}

TEST(BrokerGatewayArguments, CredentialsNeverOverPlainHttp) {
  // A plain-http gateway that is not one of the internal addresses (those
  // are steered to the public TLS endpoint).
  const std::string base = "http://127.0.0.2:9";
  BrokerGatewayOpenRequest open;
  open.broker_slug = "acme";
  open.trading_account = "1";
  open.broker_password = "secret";
  const std::string expected = "broker gateway credentials are not sent over plain http";
  EXPECT_EQ(open_broker_gateway_session(base + kOpenPath, open).error, expected);
  const BrokerGatewayReconnectRequest reconnect{"s", "3", "i", "t", "", 10};
  EXPECT_EQ(reconnect_broker_gateway_session(base + kReconnectPath, reconnect).error, expected);
}

}  // namespace broker_gateway_test
}  // namespace vantrel
