#pragma once
// A broker-gateway session on the loopback gateway that has seen every
// warm-up item, so the gateway takes trade commands: session "s-1" of
// trading account 1001, position 11 and an EURUSD quote streamed.
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "core/result.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"

namespace vantrel::test {

struct ReadyGatewaySession {
  // warm false: connected, with no warm-up item streamed yet (`warm_up` streams them).
  explicit ReadyGatewaySession(bool warm = true) {
    if (!pin_loopback_gateway(gateway, dir)) return;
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
    key = connect_broker_gateway_socket(request);
    if (!key.ok || !gateway.wait_for_frames(GatewayRole::stream, 1, 5000)) return;
    connected = true;
    if (warm) warm_up();
  }
  // Streams the position and the quote with its broker time; true once the
  // socket reports the warm-up done.
  bool warm_up() {
    if (!connected) return false;
    gateway.send(GatewayRole::stream,
                 Json{{"type", "position.upsert"}, {"position", {{"ticket", 11}, {"symbol", "EURUSD"}}}});
    gateway.send(GatewayRole::stream, Json{{"type", "quote.tick"},
                                           {"subscription_key", "common:EURUSD"},
                                           {"quote", {{"bid", 1.1}}},
                                           {"broker_time_context", {{"offset_s", 7200}}}});
    ready = QTest::qWaitFor(
        [&] { return broker_gateway_connection_status(key.data).value("warmup_ready", false); }, 5000);
    return ready;
  }
  ~ReadyGatewaySession() {
    if (key.ok) close_broker_gateway_socket(key.data);
    set_broker_gateway_endpoints({});
  }
  LoopbackGatewayPeer gateway;
  QTemporaryDir dir;
  Result<std::string> key = Result<std::string>::failure("not connected");
  bool connected = false;
  bool ready = false;
};

// The gateway answers the command with a done trade result, or with the error.
inline void answer_gateway_command(LoopbackGatewayPeer& gateway, const std::string& cmd,
                                   Json error = Json()) {
  gateway.set_on_message(GatewayRole::command, [cmd, error](const Json& frame) -> std::vector<GatewayReply> {
    if (frame.value("cmd", "") != cmd) return {};
    const std::string id = frame.value("id", "");
    Json reply{{"type", "command.result"}, {"id", id}};
    if (error.is_null()) {
      reply["ok"] = true;
      reply["data"] = Json{{"result", {{"retcode", 10009}, {"comment", "done"}}}};
    } else {
      reply["ok"] = false;
      reply["error"] = error;
    }
    return {{Json{{"type", "command.accepted"}, {"id", id}}, 0}, {reply, 20}};
  });
}

// The command frames of that command the gateway received, in order.
inline std::vector<Json> gateway_command_frames(LoopbackGatewayPeer& gateway, const std::string& cmd) {
  std::vector<Json> out;
  for (const Json& frame : gateway.frames(GatewayRole::command))
    if (frame.is_object() && frame.value("cmd", "") == cmd) out.push_back(frame);
  return out;
}

}  // namespace vantrel::test
