#pragma once
// The broker gateway's two WebSockets on 127.0.0.1 over TLS with a
// throwaway certificate, which a client pins as its gateway CA:
//
//   LoopbackGatewayPeer gateway;
//   gateway.identity.session_id = "s-1";
//   ... connect to gateway.command_url() ...
//   gateway.send(GatewayRole::stream, {{"type", "snapshot"}, ...});
//   EXPECT_TRUE(gateway.wait_for_frames(GatewayRole::command, 1, 2000));
//
// Each socket gets a first message in the compact envelope: ok true, the
// role word and the identity below, unless a test sets its own. Every frame
// a client sends is recorded expanded (text that is not an envelope is kept
// as a JSON string); `on_message` may answer it on the server's thread. By
// default the command socket answers every "status" probe with ok and a
// live status on the BRG line, and every "broker.time" command with a
// context.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel::test {

class LoopbackHttpServer;

enum class GatewayRole { command, stream };

// An answer to a client frame, sent after `delay_ms`.
struct GatewayReply {
  Json message;
  int delay_ms = 0;
};
using GatewayAnswer = std::function<std::vector<GatewayReply>(const Json& frame)>;

struct GatewayPeerIdentity {
  std::string session_id = "s-1";
  std::string session_uuid = "u-1";
  std::string session_epoch = "3";
  std::string client_instance_id = "win-0123";
  std::string broker_slug = "acme";
  std::string trading_account = "1001";
};

class LoopbackGatewayPeer {
 public:
  LoopbackGatewayPeer();
  ~LoopbackGatewayPeer();
  LoopbackGatewayPeer(const LoopbackGatewayPeer&) = delete;
  LoopbackGatewayPeer& operator=(const LoopbackGatewayPeer&) = delete;

  bool listening() const;
  std::string certificate_pem() const;
  std::string command_url() const;  // wss://127.0.0.1:<port>/ws/command/
  std::string stream_url() const;   // wss://127.0.0.1:<port>/ws/stream/
  LoopbackHttpServer& http();

  // Read when a socket connects; set them before.
  GatewayPeerIdentity identity;
  // Replaces the generated first message of that role (a JSON string is
  // sent as the raw frame text, without the envelope).
  void set_first_message(GatewayRole role, std::optional<Json> message);
  // Called on the server's thread for every decoded frame; answers are sent
  // back on the same socket.
  void set_on_message(GatewayRole role, GatewayAnswer on_message);
  // Like a real gateway, the command socket answers every "broker.time"
  // command itself with this context (offset 7200 s unless set), whatever
  // `on_message` does; nullopt hands the command to `on_message`, which
  // leaves it unanswered unless the test answers it.
  static Json default_broker_time_context();
  void set_broker_time_context(std::optional<Json> context);

  // The message, in the envelope, to every open socket of the role.
  void send(GatewayRole role, const Json& message);
  void send_raw(GatewayRole role, const std::string& text);
  void close_all(GatewayRole role);

  int connection_count(GatewayRole role) const;
  // Sockets of the role whose client has gone (closed or dropped).
  int disconnection_count(GatewayRole role) const;
  std::vector<Json> frames(GatewayRole role) const;
  bool wait_for_frames(GatewayRole role, std::size_t count, int timeout_ms) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::test
