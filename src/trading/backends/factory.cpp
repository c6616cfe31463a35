#include "trading/backends/factory.h"

#include "trading/backends/broker_gateway.h"
#include "trading/backends/demo_local.h"
#include "trading/backends/local_meta.h"
#include "trading/backends/remote_proxy.h"
#include "trading/backends/ruvo_placeholder.h"
#include "trading/backends/vantrel_data.h"

namespace vantrel {

std::unique_ptr<TradingBackend> build_trading_backend(const SelectedTradeAccount& selection) {
  if (selection.is_broker()) return std::make_unique<BrokerGatewayBackend>(selection);
  if (selection.is_local_meta()) return std::make_unique<LocalMetaBackend>(selection);
  if (selection.is_remote()) return std::make_unique<RemoteProxyBackend>(selection);
  if (selection.is_demo()) return std::make_unique<DemoLocalBackend>(selection);
  if (selection.is_ruvo()) return std::make_unique<RuvoPlaceholderBackend>(selection);
  return std::make_unique<VantrelDataBackend>(selection);
}

}  // namespace vantrel
