#pragma once
// Remote accounts trade through the relay command layer of the main window;
// their engine refuses every call.
#include "trading/engines/base.h"

namespace vantrel {

class RemoteAccountTradeEngine final : public TradeEngine {
 public:
  using TradeEngine::TradeEngine;
  std::string_view account_type() const override { return "remote-account"; }
  std::string_view display_name() const override { return "Remote Account Trade Engine"; }
};

}  // namespace vantrel
