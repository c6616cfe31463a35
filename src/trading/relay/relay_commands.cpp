#include "trading/relay/relay_commands.h"

#include "core/value_rules.h"
#include "trading/demo_engine.h"

namespace vantrel::relay {

Result<Json> proxy_symbol_info_blocking(const RelayEndpoint& endpoint, std::string_view symbol,
                                        RelayTimeouts timeouts) {
  const std::string name = to_upper(trim(symbol));
  const RelayDemoCall demo = [&name](const std::string& session) {
    return demo_symbol_info_call(session, name);
  };
  if (name.empty() && !is_demo_session(trim(endpoint.session))) return Failure{SYMBOL_REQUIRED_ERROR};
  Result<Json> reply = relay_command_call(endpoint, "symbol.info", timeouts, demo, [&name](Json envelope) {
    envelope["symbol"] = name;
    return Result<Json>::success(std::move(envelope));
  });
  if (!reply.ok || is_demo_session(trim(endpoint.session))) return reply;
  const Json& data = json_member(reply.data, "data");
  const Json& info = json_member(data, "info");
  return Result<Json>::success(info.is_object() ? info : Json::object());
}

}  // namespace vantrel::relay
