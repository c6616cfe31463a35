#pragma once
// What of the relay commands needs nothing above trading: the rule for a
// reply's `data` and "symbol.info", which the trade lines ask with time-outs
// of their own. The other commands decode their replies with the trade-row
// vocabulary and live beside it (application/trading_runtime/
// relay_trade_commands.h). Safe on any thread; never throws.
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "trading/relay/relay_transport.h"

namespace vantrel::relay {

inline constexpr const char* SYMBOL_REQUIRED_ERROR = "symbol is required";
inline constexpr double SYMBOL_INFO_TCP_TIMEOUT_S = 15;
inline constexpr double SYMBOL_INFO_HTTP_TIMEOUT_S = 45;

// "invalid reply: <field> is not an object"
std::string invalid_reply_error(std::string_view field, std::string_view kind = "an object");
// The reply's `data` as the commands read it: absent or null is an empty
// object; any other kind than an object fails the command.
Result<Json> reply_data_object(const Json& reply);

// "symbol.info" for the trimmed, upper-case symbol: the reply's
// `data.info` mapping (empty when the relay sent none).
Result<Json> proxy_symbol_info_blocking(const RelayEndpoint& endpoint, std::string_view symbol,
                                        RelayTimeouts timeouts = {SYMBOL_INFO_TCP_TIMEOUT_S,
                                                                  SYMBOL_INFO_HTTP_TIMEOUT_S});

}  // namespace vantrel::relay
