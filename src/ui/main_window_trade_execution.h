#pragma once
// The window's trade family: the position actions, the charts' gestures
// and trade-sync suspension, the risk trades, the pending orders and the
// classic-order latency autotest, and the routes of the chart's and the
// docks' trade requests to them. The window installs it as its trade family.
#include <QtGlobal>

#include <memory>
#include <string>

#include "core/json.h"
#include "ui/main_window_families.h"
#include "ui/trading/position_actions.h"

namespace vantrel {

class MainWindow;
class MainWindowLatencyAutotest;
class MainWindowRiskTrades;
class PendingOrders;
class MainWindowTradeToolModes;

class MainWindowTradeExecution : public ShellTradeFamily {
 public:
  // The actions act through the context, which the family keeps for them.
  MainWindowTradeExecution(std::shared_ptr<PositionActionsContext> context,
                           std::unique_ptr<PositionActions> position_actions);
  ~MainWindowTradeExecution() override;
  MainWindowTradeExecution(const MainWindowTradeExecution&) = delete;
  MainWindowTradeExecution& operator=(const MainWindowTradeExecution&) = delete;

  using ModifyRequest = PositionActions::ModifyRequest;
  using ModifyDone = PositionActions::ModifyDone;
  const std::shared_ptr<PositionActionsContext> actions_context;
  const std::unique_ptr<PositionActions> actions;
  // The charts' gestures and trade-sync suspension (main_window_trade_tool_modes.cpp).
  std::shared_ptr<MainWindowTradeToolModes> tool_modes;

  // ---- the family's entry points
  void request_position_close(MainWindow&, long long ticket, const std::string& symbol,
                              const std::string& source) override {
    actions->_request_position_close(ticket, symbol, source);
  }
  void on_trade_line_action(MainWindow&, int slot, qint64 ticket, const std::string& symbol,
                            const std::string& action) override {
    actions->_on_trade_line_action(slot, ticket, symbol, action);
  }
  bool position_close_inflight(long long ticket) const override {
    return actions->position_close_inflight(ticket);
  }
  void on_chart_trade_tool_mode_changed(MainWindow&, int slot, const std::string& tool, bool active) override;
  // The chart's Magic and Parallel risk trades (main_window_risk_trades.cpp).
  std::shared_ptr<MainWindowRiskTrades> risk_trades;
  void on_magic_trade_requested(MainWindow& window, int slot, double entry, double stop,
                                const std::string& order_type) override;
  void on_parallel_trade_requested(MainWindow& window, int slot, double stop) override;
  // The pending orders: lines sync, drags, queued modify, cancel and the
  // demo projection (trading/pending_orders.h; built in main_window_trading.cpp).
  std::shared_ptr<PendingOrders> pending_orders;
  // The classic-order latency autotest (main_window_latency_autotest.cpp).
  std::shared_ptr<MainWindowLatencyAutotest> latency_autotest;
};

// The window's position modify through its trade family; false, with
// `done` not called, when another family is installed.
bool modify_position_via_trade_family(MainWindow& window,
                                      const MainWindowTradeExecution::ModifyRequest& request,
                                      MainWindowTradeExecution::ModifyDone done);

// The selected account or session of the window is a broker one, or the key
// is a broker account's; an unreadable selection counts as none.
bool selected_trade_context_is_broker(MainWindow& window, const std::string& account_key = {});

// Builds the family from the window's collaborators and installs it as the
// window's trade family.
std::shared_ptr<MainWindowTradeExecution> install_trade_execution(MainWindow& window);

// Builds the pending orders over the window and hands them to the trade
// family, the trade-tool modes (the drawings reader) and the positions
// monitor (the lines sync and the drag hold), with the chart's pending-order
// requests and the status texts connected; nothing when another trade
// family is installed.
std::shared_ptr<PendingOrders> install_pending_orders(MainWindow& window);
// The installed pending orders; null when none.
PendingOrders* installed_pending_orders(const MainWindow& window);

}  // namespace vantrel
