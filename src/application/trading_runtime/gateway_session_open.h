#pragma once
// The one routine every broker-gateway session of the window is opened
// through (the user's connect and both recoveries): the previous session
// probed, a stored session resumed, else a new one opened, then its two
// sockets connected. Blocking; the caller holds the window's gateway lock.
// Never throws; the password and the reconnect token are never traced.
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "trading/ports/broker_gateway_sessions.h"

namespace vantrel {

inline constexpr const char* BROKER_GATEWAY_DEFAULT_STREAM_SYMBOL = "EURUSD";

struct BrokerGatewaySessionPlan {
  std::string session_open_url;
  std::string client_token;
  std::string broker_slug;
  std::string login;
  std::string client_instance_id;
  std::string broker_email;
  std::string broker_password;
  std::string symbol = BROKER_GATEWAY_DEFAULT_STREAM_SYMBOL;
  // Probed first when it is a gateway session; a live one is answered as is.
  std::string previous_session;
  // Resumed first when it holds a reconnect token for this login.
  Json reconnect_metadata = Json::object();
  double probe_timeout_s = 5;
  double reconnect_timeout_s = 5;
  double open_timeout_s = 5;
  double connect_timeout_s = 5;
  double ready_wait_s = 3.0;
  // A second attempt opens afresh after a socket failure that calls for a
  // new session.
  int attempts = 1;
  std::function<bool()> cancelled;  // empty: never
  std::string cancelled_error = "broker gateway reconnect cancelled";
};

struct BrokerGatewaySessionOutcome {
  bool ok = false;
  std::string session_key;
  std::string error;
  bool previous_live = false;  // the key is the previous session, found live
  bool open_failed = false;    // the error is the open-session error form
  // As the opened session reported them; empty when it did not.
  std::string manager_server;
  std::string account_group;
  // The reason code of a refused resume (upper case); empty when none was refused.
  std::string reconnect_refusal;
};

BrokerGatewaySessionOutcome open_or_resume_broker_gateway_session(const BrokerGatewaySessionPlan& plan);

// A refused resume after which the stored record can never serve again.
bool broker_gateway_reconnect_refusal_is_final(std::string_view reason_code);

}  // namespace vantrel
