#pragma once
// One engine for the selected account, rebuilt whenever the selection changes.
#include <memory>

namespace vantrel {

struct SelectedTradeAccount;
class TradeEngine;
class TradeGateway;

// Broker, Darid-Izor (from the installed bridge), remote, demo, Ruvo
// placeholder, else data only; each built with the selection and gateway.
std::unique_ptr<TradeEngine> build_trade_engine(const SelectedTradeAccount& selection,
                                                TradeGateway* gateway = nullptr);

}  // namespace vantrel
