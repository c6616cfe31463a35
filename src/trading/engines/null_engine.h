#pragma once
// Engines of selections that cannot trade at all.
#include "trading/engines/base.h"

namespace vantrel {

class RuvoPlaceholderTradeEngine final : public TradeEngine {
 public:
  using TradeEngine::TradeEngine;
  std::string_view account_type() const override { return "ruvo-placeholder"; }
  std::string_view display_name() const override { return "Ruvo Placeholder Trade Engine"; }
  bool can_trade() const override { return false; }
};

class VantrelDataTradeEngine final : public TradeEngine {
 public:
  using TradeEngine::TradeEngine;
  std::string_view account_type() const override { return "vantrel-data"; }
  std::string_view display_name() const override { return "Vantrel Data Trade Engine"; }
  bool can_trade() const override { return false; }
};

}  // namespace vantrel
