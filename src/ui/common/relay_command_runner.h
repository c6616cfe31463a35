#pragma once
// The relay command runner: every trade, quote and account command of the
// selected account, routed by its session kind (a Darid-Izor session to its
// engine, a broker-gateway session to the broker-account engine or the
// gateway relay, any other to the relay commands). Blocking and for any
// thread: it keeps no state of its own, reads the selection and the live
// lists only through locked copies and snapshots, and never throws.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/json.h"
#include "core/result.h"
#include "trading/account_selection.h"
#include "trading/engines/base.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

class AccountConnection;
class CandleStore;
class LiveTradeLists;
class LocalMetaTradeEngine;
class TradeGateway;

// The blocking reconnect of a broker account's gateway session, which a
// command asks for once when it fails for want of a fresh session. The
// accounts' session recovery provides it; without one a reconnect fails and
// the first failure stands.
class BrokerGatewayRecovery {
 public:
  virtual ~BrokerGatewayRecovery() = default;
  virtual Result<TradeConnectionContext> reconnect_broker_gateway_blocking(long long account_id,
                                                                           const std::string& symbol,
                                                                           bool update_ui);
};

// What the GUI thread knows of the account beyond the copies a worker reads
// (a Darid-Izor account's exact spellings): its symbols and a positions
// pass's inputs. The trade accounts answer it. GUI thread only.
class RelayCommandSymbols {
 public:
  virtual ~RelayCommandSymbols() = default;
  virtual AccountSymbolSnapshot symbol_snapshot(long long account_id) = 0;
  virtual TradeRowsPassInputs trade_rows_pass_inputs(long long account_id) = 0;
};

// The account's own part in a command: a fresh Darid-Izor engine for the
// account and session (null: none to be had), and whether a remote or
// broker command is refused for want of a live session, the refusal shown.
// The trade accounts answer it. Any thread.
class RelayCommandAccount {
 public:
  virtual ~RelayCommandAccount() = default;
  virtual std::shared_ptr<const TradeEngine> local_meta_trade_engine(long long account_id,
                                                                     const std::string& session) = 0;
  virtual bool refuse_without_session(long long account_id, const std::string& session) = 0;
};

class RelayCommandRunner {
 public:
  using Endpoint = relay::RelayEndpoint;
  struct Dependencies {
    CandleStore& store;                   // Darid-Izor consent, broker logins
    const AccountConnection& connection;  // the selection copy and the installed session
    const LiveTradeLists& live_lists;     // the positions monitor's last lists
    // The engines' gateway: a broker-gateway socket assured before a
    // command, and the gateway the engines built here act through.
    TradeGateway& gateway;
    // The per-account mappings, read under their own lock on workers.
    AccountSymbolMaps& symbol_maps;
    // What the GUI thread knows; null: the copies a worker reads, there too.
    RelayCommandSymbols* gui_symbols = nullptr;
    // Null: the Darid-Izor bridge builds the engines, and nothing is refused.
    RelayCommandAccount* account = nullptr;
  };
  explicit RelayCommandRunner(Dependencies dependencies);
  RelayCommandRunner(const RelayCommandRunner&) = delete;
  RelayCommandRunner& operator=(const RelayCommandRunner&) = delete;

  void set_broker_gateway_recovery(std::shared_ptr<BrokerGatewayRecovery> recovery);

  // The account a command acts for: the given id when it reads as a whole
  // number above 0, else the selection's local id.
  long long _resolve_proxy_mapping_account_id(long long account_id = 0) const;
  std::string _remote_account_not_connected_message() const;

  // ---- the commands; the account id reads as above
  Result<Json> _proxy_order_create_blocking(const Endpoint& endpoint, const std::string& symbol,
                                            const std::string& order_type, double volume,
                                            std::optional<double> price = std::nullopt,
                                            std::optional<double> sl = std::nullopt,
                                            std::optional<double> tp = std::nullopt,
                                            const std::string& comment = {}, long long account_id = 0);
  // The doors of one backend each (see `order_backend_for`): the Darid-Izor
  // engine after the consent gate, the demo broker, and the relay protocol
  // on the wire (a TCP or HTTP relay or the broker gateway, as the assured
  // endpoint's host names it). `relay_order_create` is the relay commands,
  // which pick the demo broker or the wire by the session.
  struct NewOrder {
    std::string symbol;
    std::string order_type;
    double volume = 0.0;
    std::optional<double> price, sl, tp;
    std::string comment;
    long long account_id = 0;  // resolved as above
  };
  Result<Json> darid_izor_order_create(const Endpoint& endpoint, const NewOrder& order);
  Result<Json> demo_order_create(const Endpoint& endpoint, const NewOrder& order);
  Result<Json> wire_order_create(const Endpoint& endpoint, const NewOrder& order);
  Result<Json> relay_order_create(const Endpoint& endpoint, const NewOrder& order);
  Result<Json> _proxy_positions_list_blocking(const Endpoint& endpoint, const std::string& symbol = {},
                                              long long account_id = 0);
  Result<Json> _proxy_pending_orders_list_blocking(const Endpoint& endpoint, const std::string& symbol = {},
                                                   long long account_id = 0);
  Result<Json> _proxy_symbol_tick_blocking(const Endpoint& endpoint, const std::string& symbol,
                                           long long account_id = 0);
  Result<Json> _proxy_symbol_info_blocking(const Endpoint& endpoint, const std::string& symbol,
                                           long long account_id = 0);
  Result<Json> _proxy_symbol_costs_blocking(const Endpoint& endpoint, const std::string& symbol,
                                            double lot = 1.0, long long account_id = 0);
  Result<Json> _proxy_position_modify_blocking(const Endpoint& endpoint, long long ticket,
                                               const std::optional<std::string>& symbol,
                                               std::optional<double> sl, std::optional<double> tp,
                                               long long account_id = 0);
  Result<Json> _proxy_position_close_blocking(const Endpoint& endpoint, long long ticket,
                                              const std::optional<std::string>& symbol,
                                              std::optional<double> volume,
                                              const std::optional<std::string>& side = std::nullopt,
                                              std::optional<double> position_volume = std::nullopt,
                                              long long account_id = 0);
  Result<Json> _proxy_pending_order_modify_blocking(const Endpoint& endpoint, long long ticket,
                                                    const std::optional<std::string>& symbol,
                                                    std::optional<double> price, std::optional<double> sl,
                                                    std::optional<double> tp, long long account_id = 0);
  Result<Json> _proxy_pending_order_cancel_blocking(const Endpoint& endpoint, long long ticket,
                                                    const std::optional<std::string>& symbol = std::nullopt,
                                                    long long account_id = 0);
  // A Darid-Izor session's figures from the terminal, any other session's
  // through the relay command; (ok, account mapping, error).
  Result<Json> _proxy_account_info_blocking(const Endpoint& endpoint, long long account_id = 0);
  // The relay's mt5.connect: (ok, session text, error).
  Result<Json> _proxy_mt5_connect_blocking(const std::string& host, int port, const std::string& login,
                                           const std::string& password, const std::string& server,
                                           const std::string& token = {});
  // The market order with its levels, then the position it opened:
  // Darid-Izor sessions through the commands above with a short lookup, the
  // others through the relay commands.
  Result<Json> _open_market_position_and_apply_sl(const Endpoint& endpoint, const std::string& symbol,
                                                  const std::string& side, double volume,
                                                  const std::string& comment, long long account_id = 0,
                                                  std::optional<double> expected_price = std::nullopt,
                                                  std::optional<double> expected_sl = std::nullopt,
                                                  std::optional<double> expected_tp = std::nullopt);

  // ---- the position and order lookups every action starts from
  // (row, "") or (null, why).
  std::pair<Json, std::string> _find_open_position_snapshot(long long ticket,
                                                            const std::optional<std::string>& symbol,
                                                            bool refresh_proxy = true);
  std::optional<double> _resolve_position_close_volume_hint(long long ticket,
                                                            const std::optional<std::string>& symbol,
                                                            std::optional<double> volume,
                                                            bool refresh_proxy = false);
  std::string _pending_order_symbol_hint(long long ticket, const std::string& fallback_symbol = {},
                                         long long account_id = 0);
  bool _broker_pending_order_ticket_supported(long long ticket, const std::string& symbol = {});
  std::string _broker_account_login_for_fx_tarvosk(long long account_id);
  Result<Json> _fx_tarvosk_pending_order_modify_direct(long long account_id, long long ticket,
                                                       const std::optional<std::string>& symbol,
                                                       std::optional<double> price, std::optional<double> sl,
                                                       std::optional<double> tp);
  Result<Json> _fx_tarvosk_pending_order_cancel_direct(long long account_id, long long ticket,
                                                       const std::optional<std::string>& symbol);

 private:
  SelectedTradeAccount selection_copy() const;
  AccountSymbolSnapshot command_symbols(long long account_id);
  std::string mapped_symbol(const std::string& symbol, long long account_id);
  TradeRowsPassInputs command_pass_inputs(long long account_id, const std::string& session);
  std::shared_ptr<const TradeEngine> local_meta_engine(long long account_id, const std::string& session = {});
  std::shared_ptr<const TradeEngine> broker_account_engine(const SelectedTradeAccount& selection);
  bool demo_session_refused(const std::string& session);
  bool refused_without_session(long long account_id, const std::string& session);
  // What every order door does first: the refusal without a live session,
  // the symbol as the account spells it and the gateway socket assured.
  struct OrderRoute {
    Endpoint endpoint;
    std::string symbol;
  };
  Result<OrderRoute> order_route(const Endpoint& endpoint, const NewOrder& order);
  using SymbolEngineCall = std::function<Result<Json>(const LocalMetaTradeEngine&, const std::string& mapped,
                                                      const TradeConnectionContext&)>;
  using SymbolRelayCall = std::function<Result<Json>(const Endpoint&, const std::string& mapped)>;
  // The route the three symbol reads share: a Darid-Izor session's engine,
  // else the relay command with one gateway reconnect.
  Result<Json> symbol_read_command(const Endpoint& endpoint, const std::string& symbol, long long account_id,
                                   const SymbolEngineCall& engine_call, const SymbolRelayCall& relay_call);
  // The positions or the pending orders of the account, normalised for it:
  // a Darid-Izor session's engine, else the relay.
  Result<Json> trade_rows_list(const Endpoint& endpoint, const std::string& symbol, long long account_id,
                               bool positions);
  Result<Json> with_reconnect_retry(const Endpoint& endpoint, long long account_id, const std::string& symbol,
                                    const std::function<Result<Json>(const Endpoint&)>& command);

  Dependencies deps_;
  mutable std::mutex recovery_mu_;
  std::shared_ptr<BrokerGatewayRecovery> recovery_;
};

}  // namespace vantrel
