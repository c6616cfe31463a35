#pragma once
// The window's trade family: it holds the position actions, the charts'
// gestures and trade-sync suspension, the risk trades, the pending orders
// and the classic-order latency autotest. The window installs it (its
// builders are the window's); until then the lookups below, handed the
// window's `trade_execution()`, answer none.
#include <QtGlobal>

#include <memory>
#include <string>

#include "core/json.h"
#include "ui/trading/position_actions.h"

namespace vantrel {

class LatencyAutotest;
class TradeAccounts;
class PendingOrders;
class RiskTrades;
class TradeToolModes;

class MainWindowTradeExecution {
 public:
  explicit MainWindowTradeExecution(std::unique_ptr<PositionActions> position_actions);
  ~MainWindowTradeExecution();
  MainWindowTradeExecution(const MainWindowTradeExecution&) = delete;
  MainWindowTradeExecution& operator=(const MainWindowTradeExecution&) = delete;

  using ModifyRequest = PositionActions::ModifyRequest;
  using ModifyDone = PositionActions::ModifyDone;
  const std::unique_ptr<PositionActions> actions;
  // The charts' gestures and trade-sync suspension (trading/tool_modes.cpp).
  std::shared_ptr<TradeToolModes> tool_modes;
  // The chart's Magic and Parallel risk trades (trading/risk_trades.cpp).
  std::shared_ptr<RiskTrades> risk_trades;
  // The pending orders: lines sync, drags, queued modify, cancel and the
  // demo projection (trading/pending_orders.h; built in main_window_trading.cpp).
  std::shared_ptr<PendingOrders> pending_orders;
  // The classic-order latency autotest (trading/latency_autotest.cpp).
  std::shared_ptr<LatencyAutotest> latency_autotest;
};

// The family's tool modes; null without a family.
TradeToolModes* installed_trade_tool_modes(const MainWindowTradeExecution* family);

// The family's position actions; null without a family.
PositionActions* installed_position_actions(const MainWindowTradeExecution* family);

// A position modify through the family's actions; false, with `done` not
// called, without a family.
bool modify_position_via_trade_family(MainWindowTradeExecution* family,
                                      const MainWindowTradeExecution::ModifyRequest& request,
                                      MainWindowTradeExecution::ModifyDone done);

// The family's pending orders; null when none.
PendingOrders* installed_pending_orders(const MainWindowTradeExecution* family);

}  // namespace vantrel
