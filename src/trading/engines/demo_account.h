#pragma once
// Demo accounts trade through the relay command layer, which hands demo
// sessions to the demo broker; their engine refuses every call.
#include "trading/engines/base.h"

namespace vantrel {

class VantrelDemoTradeEngine final : public TradeEngine {
 public:
  using TradeEngine::TradeEngine;
  std::string_view account_type() const override { return "vantrel-demo"; }
  std::string_view display_name() const override { return "Vantrel Demo Trade Engine"; }
};

}  // namespace vantrel
