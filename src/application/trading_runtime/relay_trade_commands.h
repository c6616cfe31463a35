#pragma once
// The relay commands the trade command wrappers send: one blocking call per
// command over the relay head (demo sessions answered by the demo broker,
// the rest by a TCP relay, an HTTP relay or the broker gateway), each reply
// decoded into the shape callers read. Stateless, any thread; none throws.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "trading/relay/relay_commands.h"
#include "trading/relay/relay_transport.h"

namespace vantrel::relay {

inline constexpr const char* ORDER_TICKET_REQUIRED_ERROR = "order ticket is required";
inline constexpr const char* POSITION_CLOSE_COMMENT = "vantrel-kelm-close";

// A result's `retcode` as the trade return-code rule reads it: a failure
// with the result for a whole number other than 10008, 10009 and 10010.
Result<Json> trade_retcode_outcome(Json record);

Result<Json> order_create(const RelayEndpoint& endpoint, const std::string& symbol, const std::string& order_type,
                          double volume, std::optional<double> price = std::nullopt,
                          std::optional<double> sl = std::nullopt, std::optional<double> tp = std::nullopt,
                          const std::string& comment = {});
Result<Json> pending_order_modify(const RelayEndpoint& endpoint, const Json& ticket,
                                  const std::optional<std::string>& symbol, std::optional<double> price,
                                  std::optional<double> sl, std::optional<double> tp);
Result<Json> pending_order_cancel(const RelayEndpoint& endpoint, const Json& ticket,
                                  const std::optional<std::string>& symbol);
Result<Json> positions_list(const RelayEndpoint& endpoint, const std::string& symbol = {});
Result<Json> pending_orders_list(const RelayEndpoint& endpoint, const std::string& symbol = {});
Result<Json> symbol_tick(const RelayEndpoint& endpoint, const std::string& symbol);
Result<Json> symbol_info(const RelayEndpoint& endpoint, const std::string& symbol);
Result<Json> symbol_costs(const RelayEndpoint& endpoint, const std::string& symbol, double lot = 1.0);
// The broker's time context: a demo session's synthetic one (offset 0),
// else the `broker.time` reply's context (`force` asks the relay anew).
Result<Json> broker_time(const RelayEndpoint& endpoint, bool force);
Result<Json> position_modify(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                             std::optional<double> sl, std::optional<double> tp);
Result<Json> position_close(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                            std::optional<double> volume, const std::optional<std::string>& side,
                            std::optional<double> position_volume);

}  // namespace vantrel::relay
