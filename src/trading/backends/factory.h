#pragma once
// One backend per selection, built beside its trade engine.
#include <memory>

namespace vantrel {

struct SelectedTradeAccount;
class TradingBackend;

// Broker, Darid-Izor, remote, demo, Ruvo placeholder, else data only.
std::unique_ptr<TradingBackend> build_trading_backend(const SelectedTradeAccount& selection);

}  // namespace vantrel
