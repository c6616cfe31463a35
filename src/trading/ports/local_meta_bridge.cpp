/*
 * Keeps the process-wide bridge in a slot and supplies the default one. The default recognises
 * session keys by prefix and hands out an engine whose account, listing, history and order calls
 * all end in the same failure, so callers get an ordinary error result instead of a null engine.
 */
#include "trading/ports/local_meta_bridge.h"

#include "core/value_rules.h"
#include "trading/engines/base.h"
#include "core/installed_port.h"

namespace vantrel {

namespace local_meta_bridge_cpp {

// A function-local static, so the slot exists whenever the first caller arrives, even during
// start-up.
InstalledPort<LocalMetaBridge>& installed() {
  static InstalledPort<LocalMetaBridge> slot;
  return slot;
}

// Stands in for the bridge's engine while no bridge is installed.
class UnavailableLocalMetaTradeEngine final : public TradeEngine {
 public:
  using TradeEngine::TradeEngine;
  std::string_view account_type() const override { return "darid-izor"; }
  std::string_view display_name() const override { return "Darid-Izor Trade Engine"; }

  TradeEngineResult get_account_state(const std::optional<TradeConnectionContext>&) const override {
    return refuse();
  }
  TradeEngineResult list_positions(const std::string&,
                                   const std::optional<TradeConnectionContext>&) const override {
    return refuse();
  }
  TradeEngineResult list_pending_orders(const std::string&,
                                        const std::optional<TradeConnectionContext>&) const override {
    return refuse();
  }
  TradeEngineResult get_history(long long, long long, const std::string&,
                                const std::optional<TradeConnectionContext>&) const override {
    return refuse();
  }
  TradeEngineResult open_market_order(const MarketOrderRequest&) const override { return refuse(); }
  TradeEngineResult modify_position(const PositionModifyRequest&) const override { return refuse(); }
  TradeEngineResult close_position(const PositionCloseRequest&) const override { return refuse(); }

 private:
  // The one place the refusal is made; it returns a failed result and sends nothing to the
  // gateway.
  static TradeEngineResult refuse() { return TradeEngineResult::failure(LOCAL_META_TRADING_UNAVAILABLE); }
};

}  // namespace local_meta_bridge_cpp

LocalMetaBridge::~LocalMetaBridge() = default;

bool LocalMetaBridge::is_local_meta_session(std::string_view session) const {
  // Letter case is ignored here, so " Darid-Izor:7" matches, unlike the broker-gateway test.
  return starts_with_ci(trim(session), LOCAL_META_SESSION_PREFIX);
}

// The caller owns the engine. The gateway is passed on as a raw pointer, and its ownership stays
// where it was.
std::unique_ptr<TradeEngine> LocalMetaBridge::build_trade_engine(const SelectedTradeAccount& selection,
                                                                 TradeGateway* gateway) const {
  return std::make_unique<local_meta_bridge_cpp::UnavailableLocalMetaTradeEngine>(selection, gateway);
}

std::shared_ptr<const LocalMetaBridge> local_meta_bridge() {
  return local_meta_bridge_cpp::installed().get();
}

// A caller still holding the previous bridge keeps it alive through its shared pointer.
std::shared_ptr<const LocalMetaBridge> install_local_meta_bridge(
    std::shared_ptr<const LocalMetaBridge> bridge) {
  return local_meta_bridge_cpp::installed().install(std::move(bridge));
}

}  // namespace vantrel
