#include "trading/backends/demo_local.h"

#include "trading/demo_engine.h"

namespace vantrel {

bool DemoLocalBackend::is_connected(const TradeGateway* window) const {
  return is_demo_session(window_session(window));
}

}  // namespace vantrel
