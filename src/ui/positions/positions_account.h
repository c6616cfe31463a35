#pragma once
// What the positions monitor reads and sets of the selected trade account:
// the selection, the session's own context, the published lists, the
// broker-gateway panels and time contexts, the pending-order listing, and
// the connects and gateway recovery it starts or waits for, and what its
// Live Trades and Pendings docks ask of the account. The trade accounts
// answer it in the program, with their own names. GUI thread, except
// `list_pending_orders` and `modify_pending_order`, which workers call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/json.h"
#include "core/result.h"
#include "trading/account_selection.h"
#include "trading/engines/base.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

class TradingBackend;

class PositionsAccount {
 public:
  virtual ~PositionsAccount() = default;

  // ---- the selection
  // The shown positions, pending orders and pending-order states, which the trade commands read.
  virtual LiveTradeLists& live_trade_lists() = 0;
  // The selection in force (the runtime's, where it differs from the stored one).
  virtual SelectedTradeAccount _selected_trade_account_ref() = 0;
  virtual long long _selected_trade_account_local_id() = 0;
  virtual bool _selected_trade_account_requires_proxy() = 0;
  // Null: the selection has no backend of its own.
  virtual std::shared_ptr<const TradingBackend> trading_backend() const = 0;

  // ---- the session
  // Host, port, session text and the session's own account id, read at once.
  virtual TradeConnectionContext mt5_proxy_connection() const = 0;
  // The session id goes; host, port and account id stay for the reconnect.
  virtual void drop_session() = 0;
  virtual bool _selected_trade_account_is_proxy_connected() = 0;
  // Empty: leaves that indicator as it is.
  virtual void set_connection_states(const std::optional<std::string>& proxy,
                                     const std::optional<std::string>& mt) = 0;

  // ---- symbols and rows
  virtual TradeRowsPassInputs trade_rows_pass_inputs(long long account_id) = 0;
  virtual AccountSymbolSnapshot symbol_snapshot(long long account_id) = 0;
  virtual SymbolMap _get_local_meta_account_symbol_map(long long account_id) = 0;
  // The account's pending orders at the relay (a symbol narrows them); any thread.
  virtual Result<Json> list_pending_orders(const relay::RelayEndpoint& endpoint, const std::string& symbol,
                                           long long account_id) = 0;
  // A pending order's symbol as the account last listed it; empty: unknown.
  virtual std::string pending_order_symbol_hint(long long ticket, long long account_id) = 0;
  // The modify of a pending order at the account; 0 removes a level. Any thread.
  virtual Result<Json> modify_pending_order(const relay::RelayEndpoint& endpoint, long long ticket,
                                            const std::string& symbol, double price, double sl, double tp,
                                            long long account_id) = 0;
  // The stored positions as Live Trades shows them (the broker's display
  // rules); the key may be null. May throw.
  virtual Json _broker_sanitize_live_positions_for_display(const Json& rows, const Json& account_key) = 0;

  // ---- the broker gateway
  virtual void _set_broker_gateway_monitor_panels(const Json& status, bool visible) = 0;
  virtual void _clear_broker_gateway_monitor_panels() = 0;
  virtual Json _broker_gateway_current_status(std::string_view session_key) const = 0;
  // The status the panels show while the gateway recovers.
  virtual Json _broker_gateway_recovery_monitor_status(const Json& status) const = 0;
  virtual void _reset_broker_gateway_reconnect_state() = 0;
  virtual bool _broker_gateway_auth_reconnect_blocked(long long account_id) = 0;
  // The selected remote or broker account's container and MetaTrader status
  // with its message; an empty family: the account's own.
  virtual void _update_remote_account_runtime_status(long long account_id, const std::string& container,
                                                     const std::string& mt5, const std::string& message,
                                                     std::string_view family) = 0;

  // ---- broker time; an empty answer: none known
  virtual Json broker_time_context() = 0;
  virtual Json broker_time_context_for(const std::string& account_key) = 0;
  virtual void remember_broker_time_context(const Json& context, const std::string& account_key) = 0;
  // Remembered with an offset, else the gateway stream's.
  virtual Json current_broker_time_context(const std::string& account_key) = 0;
  // Broker clock to UTC for the fields with a prefix, with the context read once; empty: none.
  virtual std::function<void(Json& row, const std::string& prefix)> broker_time_to_utc_for_pass(
      const std::string& account_key) = 0;

  // ---- connects and gateway recovery
  // The relay connect worker runs.
  virtual bool relay_connect_running() const = 0;
  virtual bool broker_gateway_connect_inflight() const = 0;
  virtual bool broker_gateway_reconnect_inflight() const = 0;
  // One gateway recovery attempt for the account and stream symbol.
  virtual void _maybe_start_broker_gateway_reconnect(long long account_id, const std::string& symbol) = 0;
  // The relay connect of the selected account's cached record, with its label.
  virtual void _connect_selected_trade_account_via_proxy(const Json& record, const std::string& label) = 0;
};

// The selected account or session is a broker one, or the key is a broker
// account's; an unreadable selection counts as none.
bool selected_trade_context_is_broker(PositionsAccount& accounts, const std::string& account_key = {});

}  // namespace vantrel
