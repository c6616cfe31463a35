// The window's side of money management: what it reads of the accounts,
// the positions monitor, the Darid-Izor trade lines, the drawings glue and
// the trade rays, the modify it sends through the trade family, and the
// named workers it waits for at close.
#include <QStatusBar>

#include <memory>
#include <utility>

#include "storage/sqlite_store.h"
#include "ui/accounts/darid_izor/trade_lines.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/trading/pending_orders.h"
#include "ui/positions/positions_monitor.h"
#include "ui/drawings/shadow_drawings.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/trading/position_actions.h"

namespace vantrel {

namespace main_window_money_management_wiring_cpp {

// The drawings glue's lists and the shadow writer, as money management reads and changes them.
class WindowDrawings final : public MoneyManagementDrawings {
 public:
  explicit WindowDrawings(MainWindow& window) : w_(window) {}
  const DrawingsCache& owned_by_panel_symbol() const override {
    return w_.drawings_glue().owned_drawings_by_panel_symbol();
  }
  const DrawingsCache& local_by_panel_symbol() const override {
    return w_.drawings_glue().local_drawings_by_panel_symbol();
  }
  const SymbolDrawingsCache& synced_by_symbol() const override { return w_.drawings_glue().drawings_by_symbol(); }
  std::string load_owned(long long slot, const std::string& symbol) override {
    return w_.drawings_glue().load_owned_drawings(slot, symbol);
  }
  std::string load_local(long long slot, const std::string& symbol) override {
    return w_.drawings_glue().load_local_drawings(slot, symbol);
  }
  void persist_owned(long long slot, const std::string& symbol, const Json& shapes, qint64 ts) override {
    w_.drawings_glue().persist_owned_drawings(slot, symbol, shapes, ts);
  }
  void persist_local(long long slot, const std::string& symbol, const std::string& payload) override {
    w_.drawings_glue().persist_local_drawings(slot, symbol, payload);
  }
  void keep_synced(const std::string& symbol, const std::string& payload, qint64 ts) override {
    w_.drawings_glue().keep_synced_drawings(symbol, payload, ts);
  }
  void flush_pending() override { w_.shadow_drawings()._shadow_flush_drawings_pending(); }
  void broadcast_synced(const std::string& symbol) override {
    (void)w_.drawings_glue().broadcast_synced_drawings(symbol);
  }

 private:
  MainWindow& w_;
};

}  // namespace main_window_money_management_wiring_cpp

std::unique_ptr<MoneyManagement> make_money_management(MainWindow& window) {
  namespace mmw = main_window_money_management_wiring_cpp;
  MainWindow* w = &window;
  MoneyManagement::Dependencies d;
  d.store = &window.store();
  d.clock = &window.clock();
  d.scheduler = window.scheduler();
  d.connection = &window.trade_accounts().connection();
  d.commands = &window.trade_accounts().commands();
  d.launcher = [w](const char* thread_name) -> Launcher { return w->background_threads().launcher(thread_name); };
  d.chart_panels = &window.chart_panels();
  d.drawings = std::make_shared<mmw::WindowDrawings>(window);
  d.trade_rays = &window.trade_rays();
  d.local_meta_selected = [w] { return w->selected_trade_account().is_local_meta(); };
  d.chart_symbol_metadata = [w](const std::string& symbol) { return w->chart_data().chart_symbol_metadata(symbol); };
  d.is_broker_account = [w](const std::string& key) { return selected_trade_context_is_broker(w->trade_accounts(), key); };
  // Looked up at each call: the broker-time context installs them later.
  d.position_time_for_chart = [w](const Json& time, const std::string& key) {
    return w->trade_accounts().position_time_for_chart(time, key);
  };
  d.broker_time_context = [w](const std::string& key) {
    const Json current = w->trade_accounts().current_broker_time_context(key);
    return current.is_null() ? Json::object() : current;
  };
  d.monitor_account_key = [w] { return positions_monitor_account_key(w->positions_monitor()); };
  d.preferred_chart_id = [w](long long ticket, const std::string& key, const std::string& symbol) {
    PositionsMonitor* monitor = w->positions_monitor();
    return monitor ? monitor->_preferred_trade_chart_id_for_position(ticket, key, symbol) : 0;
  };
  d.live_positions = [w]() -> std::shared_ptr<const Json> {
    const PositionsMonitor* monitor = w->positions_monitor();
    return monitor ? monitor->live_trades_positions() : nullptr;
  };
  d.local_meta_terminal_row = [w](long long ticket) { return w->local_meta_trade_lines().local_meta_pl_row(ticket); };
  d.local_meta_terminal_account_key = [w] { return w->local_meta_trade_lines().local_meta_pl_account_key(); };
  d.materialized_default_tp = [w](const std::string& key, long long ticket) {
    return w->local_meta_trade_lines()._local_meta_materialized_default_tp_for_ticket(key, ticket);
  };
  // Looked up at each call: the window may install other families.
  d.modify_position = [w](long long ticket, const std::string& symbol, std::optional<double> sl,
                          std::optional<double> tp, std::function<void(bool)> done) {
    if (!modify_position_via_trade_family(
            w->trade_execution(), MainWindowTradeExecution::ModifyRequest::of(ticket, symbol, sl, tp), done) &&
        done)
      done(false);
  };
  auto money = std::make_unique<MoneyManagement>(std::move(d));
  QObject::connect(money.get(), &MoneyManagement::status_message, w->statusBar(), &QStatusBar::showMessage);
  QObject::connect(money.get(), &MoneyManagement::trade_sync_burst_requested, w, [w] {
    if (PositionsMonitor* monitor = w->positions_monitor()) monitor->_kick_trade_sync_burst();
  });
  return money;
}

void install_money_management_pass(MainWindow& window) {
  MoneyManagement* money = &window.money_management();
  // Opened at once and filled pending orders take the same path.
  if (OpenedTradeLines* lines = window.opened_trade_lines())
    QObject::connect(lines, &OpenedTradeLines::position_opened, money, &MoneyManagement::register_opened_position);
  if (auto* family = window.trade_execution()) {
    if (family->pending_orders)
      QObject::connect(family->pending_orders.get(), &PendingOrders::position_opened, money,
                       &MoneyManagement::register_opened_position);
    QObject::connect(family->actions.get(), &PositionActions::levels_modified, money,
                     &MoneyManagement::_mm_maybe_register_after_position_level_modify);
  }
}

}  // namespace vantrel
