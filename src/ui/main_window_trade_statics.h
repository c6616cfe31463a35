/*
 * Passes each call straight on to a free function, in the relay namespace or among the gateway
 * error checks, with no logic of its own. A change in behaviour therefore belongs in those
 * functions, while this layer fixes only the names, the parameter types and the default arguments
 * its callers see.
 */
#pragma once
// The window's class-level trade helpers under the names its trade flows
// call them by: the relay envelope and transports, the Tarvosk request and
// the broker-gateway error classes. Each reads no window state, blocks at
// most for its time-out and is safe on any thread.
#include <string>
#include <string_view>
#include <utility>

#include "application/trading_runtime/gateway_errors.h"
#include "core/json.h"
#include "core/result.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

// Holds no data and has only static members, so callers need no instance and no window.
struct MainWindowTradeStatics {
  static relay::SessionAuth _split_proxy_session_auth(std::string_view session) {
    return relay::split_proxy_session_auth(session);
  }
  // Takes the request by value and moves it on: a caller that passes a temporary or moves its own
  // request in saves a copy, and one that passes an lvalue keeps it unchanged.
  static Json _attach_proxy_session_auth(Json request, std::string_view token) {
    return relay::attach_proxy_session_auth(std::move(request), token);
  }
  static bool _is_http_proxy_endpoint(std::string_view host) { return relay::is_http_proxy_endpoint(host); }
  // A caller that names no time-out gets the relay's own default, in seconds.
  static Result<Json> _proxy_http_call_static(std::string_view url, const Json& request,
                                              std::string_view desktop_token,
                                              double timeout_s = relay::RELAY_HTTP_DEFAULT_TIMEOUT_S) {
    return relay::proxy_http_call(url, request, desktop_token, timeout_s);
  }
  // The head every relay command shares, then its transport.
  static Result<Json> relay_command_call(const relay::RelayEndpoint& endpoint, std::string_view cmd,
                                         const relay::RelayTimeouts& timeouts, const relay::RelayDemoCall& demo,
                                         const relay::RelayRequestFields& fields = {}) {
    // The relay:: prefix is needed: the bare name would find this member first, not the function
    // it forwards to.
    return relay::relay_command_call(endpoint, cmd, timeouts, demo, fields);
  }
  static relay::TcpExchange proxy_tcp_exchange(std::string_view host, int port, const Json& request,
                                               const relay::TcpExchangeOptions& options = {}) {
    return relay::proxy_tcp_exchange(host, port, request, options);
  }
  // The reply is optional; left out, the check gets an empty object and has just the error text to
  // go by.
  static bool _proxy_error_is_fx_tarvosk_unsupported(std::string_view error, const Json& reply = Json::object()) {
    return relay::proxy_error_is_fx_tarvosk_unsupported(error, reply);
  }
  static std::string _local_fx_tarvosk_service_token() { return relay::local_fx_tarvosk_service_token(); }
  static std::string _local_fx_tarvosk_base_url() { return relay::local_fx_tarvosk_base_url(); }
  // The default payload is JSON null, which is distinct from an empty object, so a request without
  // a body can be told from one with an empty body.
  static Result<Json> _local_fx_tarvosk_json_request(std::string_view method, std::string_view path,
                                                     const Json& payload = nullptr,
                                                     double timeout_s = relay::TARVOSK_DEFAULT_TIMEOUT_S) {
    return relay::local_fx_tarvosk_json_request(method, path, payload, timeout_s);
  }

  static bool _broker_gateway_error_is_credentials_required(std::string_view error) {
    // Without the vantrel:: prefix the name would resolve to this member and call itself without
    // end. The same holds for the three checks below.
    return vantrel::_broker_gateway_error_is_credentials_required(error);
  }
  static bool _broker_gateway_error_is_auth_rejected(std::string_view error) {
    return vantrel::_broker_gateway_error_is_auth_rejected(error);
  }
  static bool _broker_gateway_error_needs_reconnect(std::string_view error) {
    return vantrel::_broker_gateway_error_needs_reconnect(error);
  }
  static bool _broker_gateway_error_is_account_scope(std::string_view error) {
    return vantrel::_broker_gateway_error_is_account_scope(error);
  }
};

}  // namespace vantrel
