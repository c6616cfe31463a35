#pragma once
// What the trade engines use of the main window: its current proxy
// connection, the selected account and symbol resolution (trade accounts
// layer), broker-gateway session recovery, and the blocking relay transports
// for orders, modifies and closes (trade execution layer).
//
// The ports live here, beside their one caller, rather than with the window:
// trading must build and be tested before the window exists, and the window
// implements this interface without trading knowing of widgets. Every
// default answers the way the engines expect of a window that lacks the
// operation: no connection, no account, "not available" failures for the
// transports and lookups, no reconnect. Implementations are called from order
// worker threads as well as the GUI thread and must be safe for both; none
// may throw.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "trading/engines/base.h"

namespace vantrel {

// Arguments of the relay command "order.create".
struct ProxyOrderCreateCall {
  std::string host{};
  long long port = 0;
  std::string session{};
  std::string symbol{};
  std::string order_type{};  // "buy" or "sell" for market orders, else a pending type
  double volume = 0.0;
  std::optional<double> price{};
  std::optional<double> sl{};
  std::optional<double> tp{};
  std::optional<std::string> comment{};
};

// Arguments of the relay command "position.modify"; a level without a value is not sent.
struct ProxyPositionModifyCall {
  std::string host{};
  long long port = 0;
  std::string session{};
  long long ticket = 0;
  std::optional<std::string> symbol{};
  std::optional<double> sl{};
  std::optional<double> tp{};
};

// Arguments of the relay command "position.close"; no volume closes all.
struct ProxyPositionCloseCall {
  std::string host{};
  long long port = 0;
  std::string session{};
  long long ticket = 0;
  std::optional<std::string> symbol{};
  std::optional<double> volume{};
  std::optional<std::string> side{};
  std::optional<double> position_volume{};
};

inline constexpr const char* BROKER_ORDER_TRANSPORT_UNAVAILABLE = "Broker order transport is not available.";
inline constexpr const char* BROKER_MODIFY_TRANSPORT_UNAVAILABLE =
    "Broker position modify transport is not available.";
inline constexpr const char* BROKER_CLOSE_TRANSPORT_UNAVAILABLE =
    "Broker position close transport is not available.";
inline constexpr const char* POSITION_SNAPSHOT_UNAVAILABLE = "position snapshot is not available";

class TradeGateway {
 public:
  virtual ~TradeGateway();

  // The window's installed host, port and session with the local id of the
  // account that owns them (0: none), copied in one read.
  virtual TradeConnectionContext mt5_proxy_connection() const;
  // The local id of a remote, broker or Darid-Izor selection, else 0.
  virtual long long selected_trade_account_local_id() const;
  // The symbol the account trades under.
  virtual Result<std::string> resolve_trade_symbol_for_account(const std::string& symbol,
                                                               long long account_id) const;
  // One open position as the account's positions list delivers it (a map);
  // refresh_proxy asks the relay when the last list has no hit.
  virtual Result<Json> find_open_position_snapshot(long long ticket, const std::optional<std::string>& symbol,
                                                   bool refresh_proxy);
  // Makes sure a broker account's gateway session is connected, reconnecting
  // when needed, and answers the connection to use. Without session recovery
  // the given connection comes back unchanged, which is what the engines do
  // when a window has none.
  virtual Result<TradeConnectionContext> ensure_broker_gateway_socket_connected(
      const std::string& host, long long port, const std::string& session, long long account_id,
      const std::string& symbol, bool update_ui);
  // Whether a reconnect may cure a gateway error.
  virtual bool broker_gateway_error_needs_reconnect(const std::string& error) const;

  // Block until the relay answers: (ok, result map, error text).
  virtual Result<Json> proxy_order_create_blocking(const ProxyOrderCreateCall& call);
  virtual Result<Json> proxy_position_modify_blocking(const ProxyPositionModifyCall& call);
  virtual Result<Json> proxy_position_close_blocking(const ProxyPositionCloseCall& call);
};

}  // namespace vantrel
