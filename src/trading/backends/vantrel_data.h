#pragma once
// Chart data from the data servers and no trading.
#include "trading/backends/base.h"

namespace vantrel {

class VantrelDataBackend final : public TradingBackend {
 public:
  using TradingBackend::TradingBackend;
  std::string_view backend_name() const override { return "vantrel-data"; }
  std::string_view display_name() const override { return "Vantrel Data Only"; }
};

}  // namespace vantrel
