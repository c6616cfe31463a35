#pragma once
// The window's trade family: it holds the position actions, the charts'
// gestures and trade-sync suspension, the risk trades, the pending orders
// and the classic-order latency autotest. The window installs it; until
// then the lookups below answer none.
#include <QtGlobal>

#include <memory>
#include <string>

#include "core/json.h"
#include "ui/trading/position_actions.h"

namespace vantrel {

class MainWindow;
class LatencyAutotest;
class RiskLock;
class PendingOrders;
class RiskTrades;
class TradeToolModes;

class MainWindowTradeExecution {
 public:
  // The actions act through the context, which the family keeps for them.
  MainWindowTradeExecution(std::shared_ptr<PositionActionsContext> context,
                           std::unique_ptr<PositionActions> position_actions);
  ~MainWindowTradeExecution();
  MainWindowTradeExecution(const MainWindowTradeExecution&) = delete;
  MainWindowTradeExecution& operator=(const MainWindowTradeExecution&) = delete;

  using ModifyRequest = PositionActions::ModifyRequest;
  using ModifyDone = PositionActions::ModifyDone;
  const std::shared_ptr<PositionActionsContext> actions_context;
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

// The tool modes of the window's trade family; null until it is installed.
TradeToolModes* installed_trade_tool_modes(const MainWindow& window);

// The position actions of the window's trade family; null until it is installed.
PositionActions* installed_position_actions(const MainWindow& window);

// The window's position modify through its trade family; false, with
// `done` not called, before it is installed.
bool modify_position_via_trade_family(MainWindow& window,
                                      const MainWindowTradeExecution::ModifyRequest& request,
                                      MainWindowTradeExecution::ModifyDone done);

// The selected account or session of the window is a broker one, or the key
// is a broker account's; an unreadable selection counts as none.
bool selected_trade_context_is_broker(MainWindow& window, const std::string& account_key = {});

// Builds the family from the window's collaborators and installs it as the
// window's trade family; the chart's line actions and gestures go to it.
std::shared_ptr<MainWindowTradeExecution> install_trade_execution(MainWindow& window);
// Builds the risk trades on the window's trade family and connects them to
// the charts' requests; nothing before it is installed.
std::shared_ptr<RiskTrades> install_risk_trades(MainWindow& window);
// Builds the latency autotest on the trade family and, when
// VANTREL_CLASSIC_LATENCY_AUTOTEST is on, schedules its first step 3.5 s
// later; null before it is installed.
std::shared_ptr<LatencyAutotest> install_classic_latency_autotest(MainWindow& window);
// The review-only mode of a risk-locked account on the window, its texts,
// title, journal snapshot and indicators connected to the window's.
std::unique_ptr<RiskLock> make_risk_lock(MainWindow& window);

// Builds the pending orders over the window and hands them to the trade
// family, the trade-tool modes (the drawings reader) and the positions
// monitor (the lines sync and the drag hold), with the chart's pending-order
// requests and the status texts connected; nothing before the family is
// installed.
std::shared_ptr<PendingOrders> install_pending_orders(MainWindow& window);
// The installed pending orders; null when none.
PendingOrders* installed_pending_orders(const MainWindow& window);

}  // namespace vantrel
