#pragma once
// The broker-gateway client pointed at the loopback gateway, and a session
// on it: both sockets connected for session "s-1" of account "1001",
// closed, and the endpoints put back, with the object. A warmed-up session
// has seen every warm-up item, so its status is "Ready".
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <utility>

#include "core/async.h"
#include "core/result.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_http_server.h"

namespace vantrel::test {

// Points the broker-gateway client at the loopback gateway, its certificate
// written into `dir` and pinned as the gateway CA; false when that fails.
inline bool pin_loopback_gateway(LoopbackGatewayPeer& gateway, const QTemporaryDir& dir) {
  if (!gateway.listening() || !dir.isValid()) return false;
  const QString ca = dir.filePath("ca.pem");
  QFile file(ca);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string pem = gateway.certificate_pem();
  file.write(pem.data(), static_cast<qint64>(pem.size()));
  file.close();
  BrokerGatewayEndpoints endpoints;
  endpoints.public_host = "127.0.0.1";
  endpoints.public_tls_port = gateway.http().port();
  endpoints.ca_cert_path = ca.toStdString();
  set_broker_gateway_endpoints(endpoints);
  return true;
}

struct LoopbackGatewaySession {
  // `broker_time` is the context the warm-up tick carries.
  explicit LoopbackGatewaySession(const std::string& reconnect_token = {}, bool warmed_up = false,
                                  Json broker_time = Json{{"offset_s", 7200}})
      : broker_time_(std::move(broker_time)) {
    if (!pin_loopback_gateway(gateway, dir)) return;
    if (warmed_up)
      gateway.set_first_message(GatewayRole::command, Json{{"ok", true},
                                                           {"connection_type", "COMMAND"},
                                                           {"session_id", "s-1"},
                                                           {"trading_account", "1001"},
                                                           {"status", {{"line", "BRG"}, {"session", "live"}}}});
    BrokerGatewayConnectRequest request;
    request.command_url = gateway.command_url();
    request.stream_url = gateway.stream_url();
    request.timeout_s = 5;
    request.expected_session_id = "s-1";
    request.expected_trading_account = "1001";
    request.reconnect_url = gateway.command_url();
    request.reconnect_token = reconnect_token;
    key = connect_broker_gateway_socket(request);
    if (warmed_up && key.ok) warm_up();
  }
  ~LoopbackGatewaySession() {
    if (key.ok) close_broker_gateway_socket(key.data);
    set_broker_gateway_endpoints({});
  }
  LoopbackGatewaySession(const LoopbackGatewaySession&) = delete;
  // A state event and a common tick with the broker time: the rest of the warm-up.
  void warm_up() {
    if (!gateway.wait_for_frames(GatewayRole::stream, 1, 5000)) return;
    gateway.send(GatewayRole::stream,
                 Json{{"type", "position.upsert"}, {"position", {{"ticket", 11}, {"symbol", "EURUSD"}}}});
    gateway.send(GatewayRole::stream, Json{{"type", "quote.tick"},
                                           {"subscription_key", "common:EURUSD"},
                                           {"quote", {{"bid", 1.1}}},
                                           {"broker_time_context", broker_time_}});
    wait_until([this] { return ready(); }, 5000);
  }
  LoopbackGatewaySession& operator=(const LoopbackGatewaySession&) = delete;

  bool ready() const {
    return key.ok && broker_gateway_connection_status(key.data).value("warmup_ready", false);
  }

  Json broker_time_;
  LoopbackGatewayPeer gateway;
  QTemporaryDir dir;
  Result<std::string> key = Result<std::string>::failure("not connected");
};

}  // namespace vantrel::test
