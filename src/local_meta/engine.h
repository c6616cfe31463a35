#pragma once
// The trade engine of Darid-Izor accounts: every request goes to the local
// terminal through a fresh client bound to the activity epoch the engine was
// built in. New orders need a current risk-statement consent; market orders
// return an acknowledgement and finish on a thread of their own.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "local_meta/client.h"
#include "trading/engines/base.h"
#include "trading/ports/local_meta_bridge.h"

namespace vantrel {

class CandleStore;

// The stored Darid-Izor account record of an id, or nothing.
using LocalMetaAccountLookup = std::function<std::optional<Json>(qint64 account_id)>;

class LocalMetaTradeEngine final : public TradeEngine {
 public:
  LocalMetaTradeEngine(SelectedTradeAccount selection, TradeGateway* gateway, LocalMetaAccountLookup accounts,
                       std::shared_ptr<const Mt5TerminalLibrary> mt5 = nullptr);

  std::string_view account_type() const override { return "darid-izor"; }
  std::string_view display_name() const override { return "Darid-Izor Trade Engine"; }
  qint64 runtime_epoch() const { return runtime_epoch_; }

  TradeEngineResult get_account_state(const std::optional<TradeConnectionContext>& connection) const override;
  TradeEngineResult list_positions(const std::string& symbol,
                                   const std::optional<TradeConnectionContext>& connection) const override;
  TradeEngineResult list_pending_orders(
      const std::string& symbol, const std::optional<TradeConnectionContext>& connection) const override;
  TradeEngineResult get_history(long long from_utc, long long to_utc, const std::string& symbol,
                                const std::optional<TradeConnectionContext>& connection) const override;
  TradeEngineResult open_market_order(const MarketOrderRequest& request) const override;
  TradeEngineResult modify_position(const PositionModifyRequest& request) const override;
  TradeEngineResult close_position(const PositionCloseRequest& request) const override;
  TradeEngineResult partial_close_position(const PositionCloseRequest& request) const override;

  TradeEngineResult symbol_info(const std::string& symbol,
                                const std::optional<TradeConnectionContext>& connection) const;
  TradeEngineResult symbol_tick(const std::string& symbol,
                                const std::optional<TradeConnectionContext>& connection) const;
  TradeEngineResult symbol_costs(const std::string& symbol, const Json& lot,
                                 const std::optional<TradeConnectionContext>& connection) const;
  TradeEngineResult list_symbols(const std::optional<TradeConnectionContext>& connection) const;
  TradeEngineResult symbols_metadata(const std::optional<std::vector<std::string>>& symbols,
                                     const std::optional<TradeConnectionContext>& connection,
                                     bool cache_result = true) const;
  // "buy" or "sell" go the asynchronous way; other types are pending orders.
  TradeEngineResult create_order(const std::string& symbol, const std::string& order_type, const Json& volume,
                                 const LocalMetaOrderOptions& options,
                                 const std::optional<TradeConnectionContext>& connection) const;
  TradeEngineResult modify_pending_order(long long ticket, const std::string& symbol,
                                         const LocalMetaOrderOptions& levels,
                                         const std::optional<TradeConnectionContext>& connection) const;
  TradeEngineResult cancel_pending_order(long long ticket, const std::string& symbol,
                                         const std::optional<TradeConnectionContext>& connection) const;

  qint64 _resolve_account_id(const std::optional<TradeConnectionContext>& connection, qint64 given = 0) const;

 private:
  using ClientCall = std::function<LocalMetaResult(LocalMetaTerminalClient&)>;
  Json _account_config(qint64 account_id) const;
  Result<std::shared_ptr<LocalMetaTerminalClient>> _client(qint64 account_id) const;
  Result<std::shared_ptr<LocalMetaTerminalClient>> client_for(qint64 account_id, const Json& config) const;
  TradeEngineResult _call(const std::optional<TradeConnectionContext>& connection,
                          const ClientCall& call) const;
  std::string _new_order_consent_error(qint64 account_id) const;
  TradeEngineResult _submit_market_order_async(const MarketOrderRequest& request) const;

  LocalMetaAccountLookup accounts_;
  std::shared_ptr<const Mt5TerminalLibrary> mt5_;
  qint64 runtime_epoch_;
};

// Trading's port to the bridge: builds the engine above over the store's
// Darid-Izor accounts.
class LocalMetaTradeBridge final : public LocalMetaBridge {
 public:
  explicit LocalMetaTradeBridge(LocalMetaAccountLookup accounts) : accounts_(std::move(accounts)) {}
  std::unique_ptr<TradeEngine> build_trade_engine(const SelectedTradeAccount& selection,
                                                  TradeGateway* gateway) const override;

 private:
  LocalMetaAccountLookup accounts_;
};

// Installs the bridge over the store; the store must outlive the program's trading.
void install_local_meta_trade_bridge(CandleStore& store);

}  // namespace vantrel
