#include "trading/backends/local_meta.h"

#include "trading/ports/local_meta_bridge.h"

namespace vantrel {

bool LocalMetaBackend::is_connected(const TradeGateway* window) const {
  return local_meta_bridge()->is_local_meta_session(window_session(window));
}

}  // namespace vantrel
