#pragma once
// The trading runtime of a selection: the selection with its trading backend
// and trade engine, built whenever the selection changes. The main window
// keeps the two objects as its current backend and engine.
#include <functional>
#include <memory>
#include <string>

#include "trading/account_selection.h"

namespace vantrel {

class TradeEngine;
class TradeGateway;
class TradingBackend;

struct SelectedTradingRuntime {
  SelectedTradeAccount selection;
  std::string persisted_key;
  bool should_persist = false;
  std::shared_ptr<const TradingBackend> backend;
  std::shared_ptr<const TradeEngine> engine;
};

using TradingBackendBuilder = std::function<std::unique_ptr<TradingBackend>(const SelectedTradeAccount&)>;
using TradeEngineBuilder =
    std::function<std::unique_ptr<TradeEngine>(const SelectedTradeAccount&, TradeGateway*)>;

// Empty builders mean the factories. A builder that fails (throws or builds
// nothing) is asked again for the data-only selection, and when that fails
// too the factory builds data only, so the runtime always holds both objects.
// The selection and persisted key stay those asked for.
SelectedTradingRuntime build_selected_trading_runtime(const SelectedTradeAccount& selection,
                                                      TradeGateway* gateway = nullptr,
                                                      const TradingBackendBuilder& backend_builder = {},
                                                      const TradeEngineBuilder& engine_builder = {});

}  // namespace vantrel
