#pragma once
// Remote accounts, reached through a relay (HTTP JSON or JSON lines over TCP).
#include "trading/backends/base.h"

namespace vantrel {

class RemoteProxyBackend final : public TradingBackend {
 public:
  using TradingBackend::TradingBackend;
  std::string_view backend_name() const override { return "vantrel-remote"; }
  std::string_view display_name() const override { return "Vantrel Remote Proxy"; }
  // Any relay session counts; demo and broker-gateway sessions belong to other backends.
  bool is_connected(const TradeGateway* window) const override;
};

}  // namespace vantrel
