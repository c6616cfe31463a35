#pragma once
// Darid-Izor accounts: the MetaTrader 5 terminal on this machine.
#include "trading/backends/base.h"

namespace vantrel {

class LocalMetaBackend final : public TradingBackend {
 public:
  using TradingBackend::TradingBackend;
  std::string_view backend_name() const override { return "darid-izor"; }
  std::string_view display_name() const override { return "Darid-Izor"; }
  bool can_trade() const override { return true; }
  bool requires_proxy_connection() const override { return true; }
  bool is_connected(const TradeGateway* window) const override;
};

}  // namespace vantrel
