#pragma once
// The relay commands the trade command wrappers send: one blocking call per
// command over the relay head (demo sessions answered by the demo broker,
// the rest by a TCP relay, an HTTP relay or the broker gateway), each reply
// decoded into the shape callers read. Stateless, any thread; none throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "trading/relay/relay_commands.h"
#include "trading/relay/relay_transport.h"

namespace vantrel::relay {

inline constexpr const char* ORDER_TICKET_REQUIRED_ERROR = "order ticket is required";
inline constexpr const char* POSITION_CLOSE_COMMENT = "vantrel-kelm-close";
inline constexpr const char* SIDE_REQUIRED_ERROR = "side is required";
inline constexpr const char* RISK_AMOUNT_REQUIRED_ERROR = "risk amount is required";
inline constexpr const char* STOP_LOSS_REQUIRED_ERROR = "stop loss is required";
inline constexpr const char* MAGIC_POSITION_DEMO_ERROR = "position.create.magic is only available for broker accounts";
// A TCP relay's failed positions list that names no error.
inline constexpr const char* TCP_POSITIONS_ERROR_FALLBACK = "proxy error";
inline constexpr const char* POSITION_CLOSE_SEND_STAGE = "windows.proxy.position_close.send";
inline constexpr const char* POSITION_CLOSE_RESPONSE_STAGE = "windows.proxy.position_close.response";

// A result's `retcode` as the trade return-code rule reads it: a failure
// with the result for a whole number other than 10008, 10009 and 10010.
Result<Json> trade_retcode_outcome(Json record);

// "mt5.connect" to a relay: the session text the relay opened, with
// "::<token>" added when a token was given and the relay's id has none;
// null data on failure. No session is sent and none is split.
struct Mt5ConnectRequest {
  std::string host;  // relay host, relay URL or the broker-gateway pseudo host
  int port = 0;
  std::string login;
  std::string password;
  std::string server;
  std::string token;
};
Result<Json> mt5_connect(const Mt5ConnectRequest& request);

// "symbols.tradeable", else "symbols.list" after any failure of it: the
// symbol texts sorted and distinct.
Result<Json> symbols_list(const RelayEndpoint& endpoint);

Result<Json> order_create(const RelayEndpoint& endpoint, const std::string& symbol, const std::string& order_type,
                          double volume, std::optional<double> price = std::nullopt,
                          std::optional<double> sl = std::nullopt, std::optional<double> tp = std::nullopt,
                          const std::string& comment = {});
// The same order for a caller that chose its backend: this data folder's
// demo broker (the session names the account), or the relay protocol on the
// wire (TCP, an HTTP relay or the broker gateway, as the host names it).
Result<Json> demo_order_create(const RelayEndpoint& endpoint, const std::string& symbol,
                               const std::string& order_type, double volume, std::optional<double> price,
                               std::optional<double> sl, std::optional<double> tp,
                               const std::string& comment);
Result<Json> wire_order_create(const RelayEndpoint& endpoint, const std::string& symbol,
                               const std::string& order_type, double volume, std::optional<double> price,
                               std::optional<double> sl, std::optional<double> tp,
                               const std::string& comment);
// "position.create.magic": a market position the gateway sizes for the
// risk amount and opens with its stop loss. Refused for demo sessions.
struct MagicPositionRequest {
  std::string symbol;
  std::string side;            // "buy" or "sell"
  Json risk_amount = 0;        // what does not read as a number counts as 0
  Json stop_loss = 0;          // sent as both `sl` and `stopLoss`
  bool default_tp_enabled = false;
  double default_tp_r = 0;     // the default take profit in multiples of the stop distance
  double min_lot_loss_cap_pct = 50;
  double lot_002_upgrade_cap_pct = 50;
  double boost_pct = 0;
  std::string source = "magic";
  std::string comment;         // "Vantrel-magic" when blank
  std::optional<std::string> client_tag;
};
Result<Json> position_create_magic(const RelayEndpoint& endpoint, const MagicPositionRequest& request);

// A ticket not above 0 is refused before anything is sent.
Result<Json> pending_order_modify(const RelayEndpoint& endpoint, long long ticket,
                                  const std::optional<std::string>& symbol, std::optional<double> price,
                                  std::optional<double> sl, std::optional<double> tp);
Result<Json> pending_order_cancel(const RelayEndpoint& endpoint, long long ticket,
                                  const std::optional<std::string>& symbol);
Result<Json> positions_list(const RelayEndpoint& endpoint, const std::string& symbol = {});
Result<Json> pending_orders_list(const RelayEndpoint& endpoint, const std::string& symbol = {});
// Raw deal or order rows (no normaliser); `from` and `to` go as numbers
// when they are numbers, else as trimmed text.
Result<Json> history_get(const RelayEndpoint& endpoint, const std::string& mode, const Json& from, const Json& to,
                         const std::string& symbol = {});
Result<Json> symbol_tick(const RelayEndpoint& endpoint, const std::string& symbol);
Result<Json> symbol_costs(const RelayEndpoint& endpoint, const std::string& symbol, double lot = 1.0);
// The account's figures under their canonical keys.
Result<Json> account_info(const RelayEndpoint& endpoint);
// The broker's time context: a demo session's synthetic one (offset 0),
// else the `broker.time` reply's context (`force` asks the relay anew).
Result<Json> broker_time(const RelayEndpoint& endpoint, bool force);
Result<Json> position_modify(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                             std::optional<double> sl, std::optional<double> tp);
// Receives the close's send and response records (stage, fields); the
// caller's trace decides whether they are written.
using PositionCloseTrace = std::function<void(std::string_view stage, const Json& fields)>;
// No volume closes the whole position; the side fields and `fastExecute`
// go only with a known side and position volume.
Result<Json> position_close(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                            std::optional<double> volume, const std::optional<std::string>& side,
                            std::optional<double> position_volume, const PositionCloseTrace& trace = {});

}  // namespace vantrel::relay
