#pragma once
// Demo accounts of the built-in demo broker, addressed by a "demo:" session.
#include "trading/backends/base.h"

namespace vantrel {

class DemoLocalBackend final : public TradingBackend {
 public:
  using TradingBackend::TradingBackend;
  std::string_view backend_name() const override { return "vantrel-demo"; }
  std::string_view display_name() const override { return "Vantrel Demo Local"; }
  bool can_trade() const override { return true; }
  // The window holds a demo session for it, although the selection needs no proxy.
  bool requires_proxy_connection() const override { return true; }
  bool is_connected(const TradeGateway* window) const override;
};

}  // namespace vantrel
