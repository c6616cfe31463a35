#include "trading/engines/factory.h"

#include "core/result.h"
#include "trading/engines/broker_account.h"
#include "trading/engines/demo_account.h"
#include "trading/engines/null_engine.h"
#include "trading/engines/remote_account.h"
#include "trading/ports/local_meta_bridge.h"

namespace vantrel {

std::unique_ptr<TradeEngine> build_trade_engine(const SelectedTradeAccount& selection,
                                                TradeGateway* gateway) {
  if (selection.is_broker()) return std::make_unique<BrokerAccountTradeEngine>(selection, gateway);
  if (selection.is_local_meta()) {
    Result<std::unique_ptr<TradeEngine>> built = capture(
        "local meta engine", [&] { return local_meta_bridge()->build_trade_engine(selection, gateway); });
    if (built.ok && built.data) return std::move(built.data);
    // A bridge that cannot build still leaves a Darid-Izor engine, one that refuses every call.
    return LocalMetaBridge().build_trade_engine(selection, gateway);
  }
  if (selection.is_remote()) return std::make_unique<RemoteAccountTradeEngine>(selection, gateway);
  if (selection.is_demo()) return std::make_unique<VantrelDemoTradeEngine>(selection, gateway);
  if (selection.is_ruvo()) return std::make_unique<RuvoPlaceholderTradeEngine>(selection, gateway);
  return std::make_unique<VantrelDataTradeEngine>(selection, gateway);
}

}  // namespace vantrel
