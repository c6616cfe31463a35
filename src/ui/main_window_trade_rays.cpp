// The trade-rays manager as the window builds it: the window's store,
// clock and panels, the other features it reads (looked up as it reads
// them, since they are built after it), the window's own answers, and the
// relay lookups on named worker threads the window waits for at close.
#include <QStatusBar>
#include <QThread>

#include "ui/main_window.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/theme.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_execution.h"
#include "ui/trading/tool_modes.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace window_trade_rays_cpp {

// The window's own answers: its theme, latency trace and status bar, and
// the asynchronous modify of its trade family.
class WindowTradeRaysSources final : public TradeRaysSources {
 public:
  explicit WindowTradeRaysSources(MainWindow& window) : w_(window) {}

  std::string theme() const override { return w_.theme_family().mode(); }
  void trace_latency(const std::string& event, const Json& fields) override {
    trade_latency_trace(w_, event, fields);
  }
  void modify_position(long long ticket, const std::string& symbol, std::optional<double> sl,
                       std::optional<double> tp, std::function<void(bool)> done) override {
    if (!modify_position_via_trade_family(
            w_.trade_execution(), MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp), done))
      TradeRaysSources::modify_position(ticket, symbol, sl, tp, std::move(done));
  }
  void show_status(const std::string& text, int timeout_ms) override {
    w_.statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
  }

 private:
  MainWindow& w_;
};

}  // namespace window_trade_rays_cpp

std::shared_ptr<TradeRays> make_window_trade_rays(MainWindow& window) {
  MainWindow* w = &window;
  TradeRaysDeps deps{window.store(),
                     window.clock(),
                     [w] { return w->chart_panels(); },
                     std::make_shared<window_trade_rays_cpp::WindowTradeRaysSources>(window),
                     {}};
  deps.scheduler = window.scheduler();
  // A lookup thread stops at its interruption request, so the close never waits out a silent relay.
  deps.launcher = window.background_threads().launcher("vantrel-trade-rays-symbol-info");
  deps.monitor_account_key = [w]() -> std::optional<std::string> {
    PositionsMonitor* monitor = w->positions_monitor();
    return monitor ? monitor->_get_trade_monitor_account_key() : std::nullopt;
  };
  deps.connection = [w]() -> const TradeConnection* { return &w->trade_accounts().connection(); };
  deps.live_lists = [w]() -> const LiveTradeLists* { return &w->trade_accounts().live_trade_lists(); };
  deps.chart_data = [w]() -> const ChartData* { return &w->chart_data(); };
  deps.positions_monitor = [w] { return w->positions_monitor(); };
  deps.pending_orders_dock = [w]() -> PendingOrdersDock* {
    PositionsMonitor* monitor = w->positions_monitor();
    return monitor ? monitor->pending_orders_dock() : nullptr;
  };
  deps.money_management = [w]() -> const MoneyManagement* { return &w->money_management(); };
  deps.tool_modes = [w] { return installed_trade_tool_modes(w->trade_execution()); };
  deps.materialized_default_tp = [w](const std::string& account_key, long long ticket) {
    return w->local_meta_trade_lines()._local_meta_materialized_default_tp_for_ticket(account_key, ticket);
  };
  auto rays = std::make_shared<TradeRays>(std::move(deps));
  QObject::connect(rays.get(), &TradeRays::trade_sync_burst_wanted, &window, [w] {
    if (PositionsMonitor* monitor = w->positions_monitor()) monitor->_kick_trade_sync_burst();
  });
  return rays;
}

}  // namespace vantrel
