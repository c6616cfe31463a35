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
class MainWindowPendingOrders;
class MainWindowRiskTrades;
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
  void on_trade_line_action(MainWindow&, int slot, qint64 ticket, const std::string& symbol,
                            const std::string& action) override {
    actions->_on_trade_line_action(slot, ticket, symbol, action);
  }
  void on_chart_trade_tool_mode_changed(MainWindow&, int slot, const std::string& tool, bool active) override;
  void on_pending_order_set_requested(MainWindow&, int slot, const std::string& client_tag,
                                      double price) override;
  // The chart's pending-order cancel and line actions, to the pending
  // orders' cancel (main_window_pending_cancel.cpp); failures are swallowed.
  void on_pending_order_cancel_requested(MainWindow&, int slot, const std::string& client_tag, qint64 ticket,
                                         const std::string& symbol) override;
  void on_pending_order_line_action(MainWindow&, int slot, const std::string& client_tag, qint64 ticket,
                                    const std::string& symbol, const std::string& action) override;
  // The chart's Magic and Parallel risk trades (main_window_risk_trades.cpp).
  std::shared_ptr<MainWindowRiskTrades> risk_trades;
  void on_magic_trade_requested(MainWindow& window, int slot, double entry, double stop,
                                const std::string& order_type) override;
  void on_parallel_trade_requested(MainWindow& window, int slot, double stop) override;
  // The pending orders' lines sync, drags and queued modify (main_window_pending_orders.cpp).
  std::shared_ptr<MainWindowPendingOrders> pending_orders;
  // The classic-order latency autotest (main_window_latency_autotest.cpp).
  std::shared_ptr<MainWindowLatencyAutotest> latency_autotest;
};

// The position actions of the window's trade family; null when another family is.
PositionActions* installed_position_actions(const MainWindow& window);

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

}  // namespace vantrel
