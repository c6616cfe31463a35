// Broker-gateway and trade failures as they come back: the one-line error
// payload of a failed session open, and errors and results of any shape
// (text, JSON text, nested mappings and lists) read for the user's texts.
#include "application/trading_runtime/gateway_errors.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_gateway_errors) {
  using namespace vantrel;
  const std::string_view text = fuzz::text_of(data, size);
  const GatewayErrorParts parts = _broker_gateway_error_parts(text);
  // A payload written from the parts reads back to them: the message is the
  // last field, so a pipe in it survives; the code's pipes do not.
  if (parts.code.find('|') == std::string::npos) {
    const GatewayErrorParts again = _broker_gateway_error_parts(
        _broker_gateway_error_payload(parts.prefix, parts.status, parts.code, parts.message));
    fuzz::check(again.status == parts.status && again.code == parts.code);
  }
  (void)_broker_gateway_error_is_auth_rejected(text);
  (void)_broker_gateway_error_is_credentials_required(text);
  fuzz::check(!_broker_gateway_user_auth_reject_message(text).empty());
  const std::optional<Json> parsed = parse_json(text);
  for (const Json& value : {parsed.value_or(Json()), Json(std::string(text))}) {
    (void)_broker_gateway_open_session_credentials_required(value);
    (void)_broker_gateway_open_session_auth_rejected(value);
    (void)_broker_gateway_open_session_error(value);
    (void)_broker_time_error_is_transient(value);
    fuzz::check(!_trade_user_error_message(value).empty());
    (void)_trade_result_ticket_text(value);
  }
  return 0;
}
