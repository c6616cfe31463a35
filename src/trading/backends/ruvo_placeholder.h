#pragma once
// The placeholder of the Ruvo broker edition: nothing to trade on yet.
#include "trading/backends/base.h"

namespace vantrel {

class RuvoPlaceholderBackend final : public TradingBackend {
 public:
  using TradingBackend::TradingBackend;
  std::string_view backend_name() const override { return "ruvo-placeholder"; }
  std::string_view display_name() const override { return "Ruvo Broker Gateway"; }
};

}  // namespace vantrel
