#pragma once
// The window's side of the positions monitor (positions/positions_monitor):
// it builds the monitor, its docks and pollers from the window's parts,
// offers it as the window's positions family and its lists as the trade
// sources, and answers what its docks read of the window.
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "ui/main_window_families.h"
#include "ui/main_window_trade_sources.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

class LiveTradesDock;
class MainWindow;
class PendingOrdersDock;

// The window's positions family: the monitor's commands behind the
// family's doors, which the window and tests' families share.
class WindowPositionsFamily final : public ShellPositionsFamily {
 public:
  explicit WindowPositionsFamily(std::shared_ptr<PositionsMonitor> monitor) : monitor_(std::move(monitor)) {}
  PositionsMonitor& monitor() const { return *monitor_; }

  void stop_live_trades_polling(MainWindow&) override { monitor_->stop_live_trades_polling(); }
  bool offers_dock(const std::string& key) const override { return monitor_->offers_dock(key); }
  void open_dock(MainWindow&, const std::string& key) override { monitor_->open_dock(key); }
  void start_live_trades_monitor(MainWindow&) override { monitor_->start_live_trades_monitor(); }
  void schedule_live_trades_poll(MainWindow&, bool forced) override { monitor_->schedule_live_trades_poll(forced); }
  Result<bool> start_local_meta_pollers(MainWindow& window, long long account_id) override;
  void stop_local_meta_pollers(MainWindow&, bool clear_quote_panels = true) override {
    monitor_->stop_local_meta_pollers(clear_quote_panels);
  }

 private:
  std::shared_ptr<PositionsMonitor> monitor_;
};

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

// The Pendings dock on the window, the monitor and the window's pending-order states.
std::unique_ptr<PendingOrdersDock> make_pending_orders_dock(MainWindow& window, PositionsMonitor& monitor);
std::unique_ptr<LiveTradesDock> make_live_trades_dock(MainWindow& window, PositionsMonitor& monitor);

// Builds the monitor from the window's services and installs it as the
// window's positions family and trade sources.
std::shared_ptr<PositionsMonitor> install_positions_monitor(MainWindow& window);
// The monitor installed as the window's positions family; null when another family is.
PositionsMonitor* installed_positions_monitor(const MainWindow& window);
// A trade latency event of any family: through the installed monitor on the
// GUI thread, else gated and written without the per-ticket enrichment,
// whose contexts live on the GUI thread.
void trade_latency_trace(const MainWindow& window, const std::string& event, const Json& fields);

}  // namespace vantrel
