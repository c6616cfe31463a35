// The trade-rays manager as the window builds it: the window's store,
// clock and panels, the window's own theme, and the relay lookups on
// named worker threads the window waits for at close; the other features it
// reads, and the position actions that take a dragged line's modify, handed
// over once the window has built them.
#include <QStatusBar>
#include <QThread>

#include "ui/accounts/trade_accounts.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/theme.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/tool_modes.h"

namespace vantrel {

namespace main_window_trade_rays_cpp {

// The window's own answer: its theme.
class WindowTradeRaysSources final : public TradeRaysSources {
 public:
  explicit WindowTradeRaysSources(MainWindow& window) : w_(window) {}

  std::string theme() const override { return w_.theme_family().mode(); }

 private:
  MainWindow& w_;
};

}  // namespace main_window_trade_rays_cpp

std::shared_ptr<TradeRays> make_window_trade_rays(MainWindow& window) {
  MainWindow* w = &window;
  TradeRaysDeps deps{window.store(),
                     window.clock(),
                     [w] { return w->chart_panels(); },
                     std::make_shared<main_window_trade_rays_cpp::WindowTradeRaysSources>(window),
                     {}};
  deps.scheduler = window.scheduler();
  // A lookup thread stops at its interruption request, so the close never waits out a silent relay.
  deps.launcher = window.background_threads().launcher("vantrel-trade-rays-symbol-info");
  auto rays = std::make_shared<TradeRays>(std::move(deps));
  QObject::connect(rays.get(), &TradeRays::trade_latency_traced, &window,
                   [w](const std::string& event, const Json& fields) { trade_latency_trace(*w, event, fields); });
  QObject::connect(rays.get(), &TradeRays::status_wanted, &window, [w](const std::string& text, int timeout_ms) {
    w->statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
  });
  return rays;
}

void bind_window_trade_rays(MainWindow& window) {
  PositionsMonitor* monitor = window.positions_monitor();
  TradeRays& rays = window.trade_rays();
  rays.bind({
      .positions_monitor = monitor,
      .pending_orders_dock = monitor ? monitor->pending_orders_dock() : nullptr,
      .connection = &window.trade_accounts().connection(),
      .live_lists = &window.trade_accounts().live_trade_lists(),
      .chart_data = &window.chart_data(),
      .money_management = &window.money_management(),
      .tool_modes = installed_trade_tool_modes(window.trade_execution()),
      .position_actions = installed_position_actions(window.trade_execution()),
      .local_meta_rows = make_darid_izor_trade_rows(window),
  });
  if (monitor)
    QObject::connect(&rays, &TradeRays::trade_sync_burst_wanted, monitor,
                     [monitor] { monitor->_kick_trade_sync_burst(); });
}

}  // namespace vantrel
