#pragma once
// The broker-gateway socket client as the rest of the program sees it:
// sessions named by their key ("broker-gateway:<session id>", a bare id is
// accepted too), with every failure reported in the result. Safe from any
// thread; nothing here throws.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "trading/ports/broker_gateway_sessions.h"

namespace vantrel {

// The pseudo host of a broker-gateway trading endpoint, any letter case.
bool is_broker_gateway_host(std::string_view host);
bool is_broker_gateway_session(std::string_view session);

// What resuming the session needs, including its reconnect token (a
// credential: kept only in protected storage, never traced); an empty
// mapping when the session has no bundle.
Json broker_gateway_session_reconnect_metadata(std::string_view session);

// A bundle is registered and not stopped, both sockets are open, neither
// line has been silent for longer than the stale limit and the gateway's
// session is live.
bool broker_gateway_socket_connected(std::string_view session);
// How connected and how warm the session is, with its timing channels and
// error; for a session without a bundle, the record remembered when it
// ended, else a fixed "not connected" record. Takes no lock but the
// registry's.
Json broker_gateway_connection_status(std::string_view session);

// The two sockets of an opened session and who they must speak for; an
// empty expected value is not checked.
struct BrokerGatewayConnectRequest {
  std::string socket_url;
  double timeout_s = 20;  // per socket: handshake and first message
  std::string stream_url;
  std::string command_url;
  std::string reconnect_url;
  std::string reconnect_token;  // a credential
  std::string symbol = "EURUSD";
  std::string expected_session_id;
  std::string expected_session_uuid;
  std::string expected_session_epoch;
  std::string expected_client_instance_id;
  std::string expected_broker_slug;
  std::string expected_trading_account;
  double wait_ready_s = 0;  // above 0: wait that long for trade readiness
};

// Connects the command socket, then the stream socket, checks both speak
// for the same session and registers them; answers the session key.
Result<std::string> connect_broker_gateway_socket(const BrokerGatewayConnectRequest& request);
// Unregisters and closes the session's bundle; nothing is remembered.
void close_broker_gateway_socket(std::string_view session);

// A status command on the command socket; answers the connection status.
// A failure tries a light reconnect, else drops the bundle.
Result<Json> broker_gateway_probe_status(std::string_view session, double timeout_s = 5.0);

// One command, with the warm-up gate and the duplicate window for trade
// commands; `session` and `token` members are never sent.
Result<Json> broker_gateway_proxy_call(std::string_view session, const Json& request, double timeout_s = 45);
// The plain command exchange, without the gates.
Result<Json> broker_gateway_command_call(std::string_view session, const Json& request,
                                         double timeout_s = 45);

// Up to `limit` queued stream events, oldest first (0: 1,000; negative: 1);
// a symbol other than the subscribed one re-subscribes first.
Json broker_gateway_drain_stream_events(std::string_view session, std::string_view symbol = {},
                                        long long limit = 1000);
// A copy of the stream's mirror of the account.
Json broker_gateway_stream_snapshot(std::string_view session, std::string_view symbol = {});
bool subscribe_broker_gateway_stream(std::string_view session, std::string_view symbol);

// The client as trading reaches it, for installing at start-up.
class BrokerGatewaySocketSessions : public BrokerGatewaySessions {
 public:
  bool is_broker_gateway_session(std::string_view session) const override;
  bool broker_gateway_socket_connected(std::string_view session) const override;
};

}  // namespace vantrel
