#pragma once
// Reading broker-gateway and trade failures: the one-line error payload that
// session-open failures travel in, whether a failure means rejected or
// missing credentials or an unsynchronised broker clock, and the short texts
// the user sees for a failed trade and a trade's ticket. Pure, any thread.
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

struct BrokerGatewayOpenSessionResult;

inline constexpr const char* BROKER_GATEWAY_AUTH_REJECT_PREFIX = "BROKER_GATEWAY_AUTH_REJECTED";
inline constexpr const char* BROKER_GATEWAY_CREDENTIALS_REQUIRED_PREFIX =
    "BROKER_GATEWAY_CREDENTIALS_REQUIRED";
inline constexpr const char* BROKER_GATEWAY_AUTH_REJECT_USER_MESSAGE =
    "The broker-gateway backend rejected the broker authentication. Check this broker account and run "
    "Test/Add again.";
inline constexpr const char* BROKER_GATEWAY_CREDENTIALS_REQUIRED_USER_MESSAGE =
    "Broker account metadata is incomplete. Please run Test/Add again before reconnecting.";
inline constexpr const char* TRADE_ERROR_DEFAULT_MESSAGE = "Trade request could not be completed.";

struct GatewayErrorParts {
  std::string prefix;
  long long status = 0;
  std::string code;
  std::string message;
};

// prefix|status|code|message; an empty prefix is the authentication-rejected one.
std::string _broker_gateway_error_payload(std::string_view prefix, const Json& status = 0,
                                          std::string_view code = {}, std::string_view message = {});
GatewayErrorParts _broker_gateway_error_parts(std::string_view error);

// Over a session-open result {reason_code, error, status_code}.
bool _broker_gateway_open_session_credentials_required(const Json& result);
bool _broker_gateway_open_session_auth_rejected(const Json& result);
std::string _broker_gateway_open_session_error(const Json& result);

// Whether the account trades through the broker gateway (any record shape
// the account tabs hold).
bool _is_broker_gateway_account(const Json& account);
// The failure of an open-session request as the account tabs show it: the
// reason code and the message when both are set and differ, else the one set.
std::string _broker_gateway_open_error_text(const BrokerGatewayOpenSessionResult& result);

bool _broker_gateway_error_is_auth_rejected(std::string_view error);
bool _broker_gateway_error_is_credentials_required(std::string_view error);
std::string _broker_gateway_user_auth_reject_message(std::string_view error);
// Whether the error calls for a new broker-gateway session: a dead or
// unusable session, or rejected or missing credentials; never a security
// mismatch, which a new session would only repeat.
bool _broker_gateway_error_needs_reconnect(std::string_view error);
// Whether the session serves another account than the command's.
bool _broker_gateway_error_is_account_scope(std::string_view error);

// Any shape: text, JSON text, mappings and lists nested.
bool _broker_time_error_is_transient(const Json& error);
std::string _trade_user_error_message(const Json& error,
                                      std::string_view fallback = TRADE_ERROR_DEFAULT_MESSAGE);
std::string _trade_result_ticket_text(const Json& result);

}  // namespace vantrel
