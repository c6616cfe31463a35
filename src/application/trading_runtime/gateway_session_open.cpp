/*
 * Gets a usable gateway session by the least costly way that works: the previous session if a
 * probe finds it alive, else the stored one resumed, else a fresh one. A resumed or fresh session
 * counts only once its sockets are connected, and some connect errors lead to another round with a
 * fresh session. Failures of the gateway calls are caught and end up in the outcome. Cancellation
 * is asked between the steps, so a call already running is not cut short by it.
 */
#include "application/trading_runtime/gateway_session_open.h"

#include <algorithm>
#include <array>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "core/attempt.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway.h"
#include "desktop_api/broker_gateway_socket.h"

namespace vantrel {
namespace gateway_session_open_cpp {

// Values that are not strings are written out as JSON, so an account stored as the number 1001 can
// still be compared with the login text "1001".
std::string metadata_text(const Json& metadata, const char* field) {
  if (!metadata.is_object()) return {};
  const auto it = metadata.find(field);
  if (it == metadata.end() || it->is_null()) return {};
  return trim(it->is_string() ? it->get<std::string>() : it->dump());
}

Json open_error_fields(const BrokerGatewayOpenSessionResult& result) {
  return Json{{"reason_code", result.reason_code}, {"error", result.error}, {"status_code", result.status_code}};
}

// A plan without the hook cannot be cancelled.
bool cancelled(const BrokerGatewaySessionPlan& plan) { return plan.cancelled && plan.cancelled(); }

// The stored session resumed; not ok when there is nothing to resume or
// the gateway refused it (the refusal's code is kept).
BrokerGatewayOpenSessionResult try_resume(const BrokerGatewaySessionPlan& plan, std::string& refusal) {
  BrokerGatewayOpenSessionResult none;
  const Json& state = plan.reconnect_metadata;
  const std::string trading_account = metadata_text(state, "trading_account");
  const std::string token = metadata_text(state, "reconnect_token");
  // A token stored for another account is not sent: metadata for 1001 is ignored when the login is
  // 2002. Metadata that names no account is accepted.
  if (token.empty() || (!trading_account.empty() && trading_account != trim(plan.login))) return none;
  BrokerGatewayReconnectRequest request;
  request.session_id = metadata_text(state, "session_id");
  request.session_epoch = metadata_text(state, "session_epoch");
  request.client_instance_id =
      plan.client_instance_id.empty() ? metadata_text(state, "client_instance_id") : plan.client_instance_id;
  request.reconnect_token = token;
  request.session_open_url = plan.session_open_url;
  request.timeout_s = plan.reconnect_timeout_s;
  const auto resumed =
      attempt([&] { return reconnect_broker_gateway_session(metadata_text(state, "reconnect_url"), request); });
  // A call that failed outright leaves the refusal empty; only an answer from the gateway sets a
  // code, so the caller can tell the two apart.
  if (!resumed.ok) return none;
  if (!resumed.data.ok) refusal = to_upper(trim(resumed.data.reason_code));
  return resumed.data;
}

BrokerGatewayOpenSessionResult open_fresh(const BrokerGatewaySessionPlan& plan) {
  BrokerGatewayOpenRequest request;
  request.client_token = plan.client_token;
  request.broker_slug = plan.broker_slug;
  request.trading_account = plan.login;
  request.client_instance_id = plan.client_instance_id;
  request.broker_email = plan.broker_email;
  request.broker_password = plan.broker_password;
  request.symbol = plan.symbol;
  request.timeout_s = plan.open_timeout_s;
  const auto opened = attempt([&] { return open_broker_gateway_session(plan.session_open_url, request); });
  if (opened.ok) return opened.data;
  // A call that failed becomes an ordinary result with just the error text, so the caller has one
  // failure path.
  BrokerGatewayOpenSessionResult failed;
  failed.error = opened.error;
  return failed;
}

// The expected identity is the one the open or resume answer gave, while the symbol and the
// waiting times come from the plan.
Result<std::string> connect_sockets(const BrokerGatewaySessionPlan& plan, const BrokerGatewayOpenSessionResult& s) {
  BrokerGatewayConnectRequest request;
  request.socket_url = s.socket_url;
  request.timeout_s = plan.connect_timeout_s;
  request.stream_url = s.stream_url;
  request.command_url = s.command_url;
  request.reconnect_url = s.reconnect_url;
  request.reconnect_token = s.reconnect_token;
  request.symbol = plan.symbol;
  request.expected_session_id = s.session_id;
  request.expected_session_uuid = s.session_uuid;
  request.expected_session_epoch = s.session_epoch;
  request.expected_client_instance_id = s.client_instance_id;
  request.expected_broker_slug = s.broker_slug;
  request.expected_trading_account = s.trading_account;
  request.wait_ready_s = plan.ready_wait_s;
  return attempt([&] { return connect_broker_gateway_socket(request); });
}

}  // namespace gateway_session_open_cpp

// The code is compared without regard to case or outer blanks. An empty one, as left when no
// resume was refused, is not final.
bool broker_gateway_reconnect_refusal_is_final(std::string_view reason_code) {
  static constexpr std::array<std::string_view, 5> FINAL = {"SESSION_NOT_FOUND", "SESSION_NOT_ACTIVE",
                                                            "SESSION_EPOCH_MISMATCH", "SESSION_DEVICE_MISMATCH",
                                                            "SESSION_RECONNECT_TOKEN_INVALID"};
  const std::string code = to_upper(trim(reason_code));
  for (std::string_view known : FINAL)
    if (code == known) return true;
  return false;
}

BrokerGatewaySessionOutcome open_or_resume_broker_gateway_session(const BrokerGatewaySessionPlan& plan) {
  using namespace gateway_session_open_cpp;
  BrokerGatewaySessionOutcome out;
  if (cancelled(plan)) {
    out.error = plan.cancelled_error;
    return out;
  }
  std::string probe_error;
  // A probe timeout of 0 or less skips this check. An active status is not enough, since the
  // socket must be connected too before the old key is returned and nothing is opened.
  if (is_broker_gateway_session(plan.previous_session) && plan.probe_timeout_s > 0) {
    const auto probed =
        attempt([&] { return broker_gateway_probe_status(plan.previous_session, plan.probe_timeout_s); });
    if (probed.ok && _broker_gateway_status_is_active(probed.data) &&
        broker_gateway_socket_connected(plan.previous_session)) {
      out.ok = true;
      out.previous_live = true;
      out.session_key = plan.previous_session;
      return out;
    }
    // Kept for a later connect failure that brings no text of its own.
    probe_error = probed.error;
  }
  // At least one round runs, even when the plan asks for 0.
  const int attempts = std::max(1, plan.attempts);
  for (int number = 1; number <= attempts; ++number) {
    if (cancelled(plan)) {
      out.error = plan.cancelled_error;
      return out;
    }
    BrokerGatewayOpenSessionResult session;
    // Only the first round resumes. If the sockets of a resumed session fail, the next round opens
    // a fresh one instead of trying the same token again. The refusal stays in the outcome even
    // when the fresh open succeeds.
    if (number == 1) session = try_resume(plan, out.reconnect_refusal);
    if (!session.ok) session = open_fresh(plan);
    // A failed open ends the whole run at once; further rounds are for socket failures only.
    // open_failed tells the caller which of the two it was.
    if (!session.ok) {
      out.open_failed = true;
      out.error = _broker_gateway_open_session_error(open_error_fields(session));
      return out;
    }
    // Set before the sockets are tried, so both are reported even when the connection fails.
    out.manager_server = trim(session.manager_server);
    out.account_group = trim(session.account_group);
    if (cancelled(plan)) {
      out.error = plan.cancelled_error;
      return out;
    }
    const Result<std::string> key = connect_sockets(plan, session);
    // A blank key counts as a failure although the call itself went through.
    out.ok = key.ok && !trim(key.data).empty();
    out.session_key = out.ok ? trim(key.data) : std::string();
    out.error = out.ok ? std::string() : (key.error.empty() ? probe_error : key.error);
    // With 3 attempts, a connect error that calls for a reconnect leads to rounds 2 and 3; any
    // other error returns after the first.
    if (out.ok || number == attempts || !_broker_gateway_error_needs_reconnect(out.error)) return out;
  }
  return out;
}

}  // namespace vantrel
