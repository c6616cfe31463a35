#pragma once
// Opening a broker-gateway session for one trading account, and resuming
// it with its reconnect token. Both block their caller and never throw.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

struct HttpResponse;

// Holds the reconnect token, a credential: never traced or logged, kept
// beyond the session only in protected storage.
struct BrokerGatewayOpenSessionResult {
  bool ok = false;
  std::string session_id;
  std::string session_uuid;
  std::string session_epoch;
  std::string client_instance_id;
  std::string socket_url;
  std::string socket_ticket;
  std::string stream_url;
  std::string stream_ticket;
  std::string command_url;
  std::string command_ticket;
  std::string reconnect_url;
  std::string reconnect_token;
  Json security_policy = Json::object();
  std::string broker_slug;
  std::string trading_account;
  std::string manager_server;
  std::string account_group;
  std::vector<std::string> permissions;
  std::string error;
  std::string reason_code;
  int status_code = 0;
  std::string response_preview;
};

struct BrokerGatewayOpenRequest {
  std::string client_token;
  std::string broker_slug;
  std::string trading_account;
  std::string client_instance_id;
  std::string broker_email;
  std::string broker_password;
  std::string symbol;
  std::optional<std::vector<std::string>> requested_permissions;
  double timeout_s = 20;
};

struct BrokerGatewayReconnectRequest {
  std::string session_id;
  std::string session_epoch;
  std::string client_instance_id;
  std::string reconnect_token;
  std::string session_open_url;
  double timeout_s = 10;
};

// What a session reply is read against: the URL asked, the ids the request
// sent (the reply may leave them out) and the error when it gives none.
struct BrokerGatewaySessionAsked {
  std::string url;
  std::string client_instance_id;
  std::string broker_slug;
  std::string trading_account;
  std::string fallback_error;
};

// The reader of an open or reconnect reply, whatever its status and body.
BrokerGatewayOpenSessionResult read_broker_gateway_session_reply(const HttpResponse& response,
                                                                 const BrokerGatewaySessionAsked& asked);

BrokerGatewayOpenSessionResult open_broker_gateway_session(const std::string& session_open_url,
                                                           const BrokerGatewayOpenRequest& request);
BrokerGatewayOpenSessionResult reconnect_broker_gateway_session(const std::string& reconnect_url,
                                                                const BrokerGatewayReconnectRequest& request);

}  // namespace vantrel
