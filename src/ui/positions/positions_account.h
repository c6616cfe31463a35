#pragma once
// What the positions monitor reads and sets of the selected trade account:
// the selection, the session's own context, the published lists, the
// broker-gateway panels and time contexts, and the pending-order listing.
// The accounts family answers it in the program. GUI thread, except
// `list_pending_orders`, which a worker calls.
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
  virtual LiveTradeLists& lists() = 0;
  // The selection in force (the runtime's, where it differs from the stored one).
  virtual SelectedTradeAccount selection() = 0;
  virtual long long selected_local_id() = 0;
  virtual bool requires_proxy() = 0;
  // Null: the selection has no backend of its own.
  virtual std::shared_ptr<const TradingBackend> trading_backend() const = 0;

  // ---- the session
  // Host, port, session text and the session's own account id, read at once.
  virtual TradeConnectionContext session_context() const = 0;
  // The session id goes; host, port and account id stay for the reconnect.
  virtual void drop_session() = 0;
  // Empty: leaves that indicator as it is.
  virtual void set_connection_states(const std::optional<std::string>& proxy,
                                     const std::optional<std::string>& mt) = 0;

  // ---- symbols and rows
  virtual TradeRowsPassInputs trade_rows_pass_inputs(long long account_id) = 0;
  virtual AccountSymbolSnapshot symbol_snapshot(long long account_id) = 0;
  virtual SymbolMap local_meta_symbol_map(long long account_id) = 0;
  // The account's pending orders at the relay (a symbol narrows them); any thread.
  virtual Result<Json> list_pending_orders(const relay::RelayEndpoint& endpoint, const std::string& symbol,
                                           long long account_id) = 0;

  // ---- the broker gateway
  virtual void show_gateway_panels(const Json& status) = 0;
  virtual void clear_gateway_panels() = 0;
  virtual Json gateway_status(std::string_view session) const = 0;
  // The status the panels show while the gateway recovers.
  virtual Json gateway_recovery_status(const Json& status) const = 0;
  virtual void reset_gateway_reconnect() = 0;
  virtual bool gateway_auth_reconnect_blocked(long long account_id) = 0;

  // ---- broker time; an empty answer: none known
  virtual Json broker_time_context() = 0;
  virtual Json broker_time_context_for(const std::string& account_key) = 0;
  virtual void remember_broker_time_context(const Json& context, const std::string& account_key) = 0;
  // Broker clock to UTC for the fields with a prefix, with the context read once; empty: none.
  virtual std::function<void(Json& row, const std::string& prefix)> broker_time_to_utc_for_pass(
      const std::string& account_key) = 0;
};

}  // namespace vantrel
