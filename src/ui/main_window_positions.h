#pragma once
// The window's side of the positions monitor (positions/positions_monitor):
// it builds the monitor, its docks and pollers from the window's parts,
// installs it on the window, offers its lists as the trade sources, and
// answers what its docks read of the window.
#include <functional>
#include <memory>
#include <string>

class QTableView;
class QToolButton;

#include "core/json.h"
#include "core/result.h"
#include "ui/main_window_trade_sources.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

class LiveTradesDock;
class MainWindow;
class PendingOrdersDock;
class TradeColumns;

// The window's trade sources with the monitor's key and lists; the rest as
// the base answers.
class PositionsMonitorTradeSources : public ShellTradeSources {
 public:
  // `trade_math` answers the symbol trade math (empty: the base's answer).
  explicit PositionsMonitorTradeSources(std::weak_ptr<PositionsMonitor> monitor,
                                        std::function<Json(const std::string&)> trade_math = {})
      : monitor_(std::move(monitor)), trade_math_(std::move(trade_math)) {}
  Result<std::string> trade_monitor_account_key() const override;
  Json live_trades_positions() const override;
  Json live_pending_orders() const override;
  Json symbol_trade_math(const std::string& symbol) const override {
    return trade_math_ ? trade_math_(symbol) : ShellTradeSources::symbol_trade_math(symbol);
  }
  // A repaint from the Darid-Izor quotes kept (main_window_local_meta_quotes.cpp).
  void reapply_local_meta_quotes(MainWindow& window) override;
  // To the trade family's pending-order hand-off (trading/tool_modes.cpp).
  void handle_pending_order_drawings_changed(MainWindow& window, int chart_id, const std::string& symbol,
                                             const std::string& payload) override;

 private:
  std::weak_ptr<PositionsMonitor> monitor_;
  std::function<Json(const std::string&)> trade_math_;
};

// The bottom tables' columns on the window's docks, account, theme and scale.
std::unique_ptr<TradeColumns> make_trade_columns(MainWindow& window);
// Hands a dock's table to the columns for its button and dialog (none while
// they are not built); until the window filters the whole application, it
// watches the table and its header for the button's place.
QToolButton* attach_trade_monitor_table(MainWindow& window, const std::string& table_key, QTableView* table);

// The Pendings dock on the window, the monitor and the window's pending-order states.
std::unique_ptr<PendingOrdersDock> make_pending_orders_dock(MainWindow& window, PositionsMonitor& monitor);
std::unique_ptr<LiveTradesDock> make_live_trades_dock(MainWindow& window, PositionsMonitor& monitor);

// Builds the monitor from the window's services and installs it on the
// window, with its lists as the trade sources.
std::shared_ptr<PositionsMonitor> install_positions_monitor(MainWindow& window);
// The window's monitor; null until it is built.
PositionsMonitor* installed_positions_monitor(const MainWindow& window);
// A trade latency event of any family: through the installed monitor on the
// GUI thread, else gated and written without the per-ticket enrichment,
// whose contexts live on the GUI thread.
void trade_latency_trace(const MainWindow& window, const std::string& event, const Json& fields);

}  // namespace vantrel
