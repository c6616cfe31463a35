/*
 * Sends the symbol query through the shared relay call and unwraps its reply in two steps, first
 * `data`, then `info`. Demo sessions get their answer from the demo engine through the same call.
 */
#include "trading/relay/relay_commands.h"

#include "core/value_rules.h"
#include "trading/demo_engine.h"

namespace vantrel::relay {

std::string invalid_reply_error(std::string_view field, std::string_view kind) {
  return "invalid reply: " + std::string(field) + " is not " + std::string(kind);
}

Result<Json> reply_data_object(const Json& reply) {
  const Json& data = json_member(reply, "data");
  if (data.is_null()) return Result<Json>::success(Json::object());
  if (!data.is_object()) return Failure{invalid_reply_error("data")};
  return Result<Json>::success(data);
}

Result<Json> proxy_symbol_info_blocking(const RelayEndpoint& endpoint, std::string_view symbol,
                                        RelayTimeouts timeouts) {
  const std::string name = to_upper(trim(symbol));
  // Both lambdas hold the name by reference, so it must outlive the relay call.
  const RelayDemoCall demo = [&name](const std::string& session) {
    return demo_symbol_info_call(session, name);
  };
  Result<Json> reply = relay_command_call(endpoint, "symbol.info", timeouts, demo, [&name](Json envelope) {
    if (name.empty()) return Result<Json>(Failure{SYMBOL_REQUIRED_ERROR});
    envelope["symbol"] = name;
    return Result<Json>::success(std::move(envelope));
  });
  // A demo reply is returned as it came, before the unwrapping below.
  if (is_demo_session(trim(endpoint.session))) return reply;
  // Failures carry an empty object, so code that reads the data regardless still finds a mapping.
  if (!reply.ok) return Result<Json>::failure(reply.error, Json::object());
  const Result<Json> data = reply_data_object(reply.data);
  if (!data.ok) return Result<Json>::failure(data.error, Json::object());
  const Json& info = json_member(data.data, "info");
  return Result<Json>::success(info.is_object() ? info : Json::object());
}

}  // namespace vantrel::relay
