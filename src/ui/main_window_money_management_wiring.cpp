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

// The accounts and the charts as money management reads them; the broker
// time is asked at each call, since its context is installed later.
class WindowMoneyManagementAccount final : public MoneyManagementAccount {
 public:
  explicit WindowMoneyManagementAccount(MainWindow& window) : w_(window) {}

  bool local_meta_selected() override { return w_.selected_trade_account().is_local_meta(); }
  Json chart_symbol_metadata(const std::string& symbol) override {
    return w_.chart_data().chart_symbol_metadata(symbol);
  }
  bool is_broker_account(const std::string& key) override {
    return selected_trade_context_is_broker(w_.trade_accounts(), key);
  }
  long long position_time_for_chart(const Json& time, const std::string& key) override {
    return w_.trade_accounts().position_time_for_chart(time, key);
  }
  Json broker_time_context(const std::string& key) override {
    const Json current = w_.trade_accounts().current_broker_time_context(key);
    return current.is_null() ? Json::object() : current;
  }

 private:
  MainWindow& w_;
};

// The Darid-Izor trade lines' rows and take profits.
class WindowDaridIzorTradeRows final : public DaridIzorTradeRows {
 public:
  explicit WindowDaridIzorTradeRows(MainWindow& window) : w_(window) {}

  Json local_meta_pl_row(long long ticket) const override {
    return w_.local_meta_trade_lines().local_meta_pl_row(ticket);
  }
  std::string local_meta_pl_account_key() const override {
    return w_.local_meta_trade_lines().local_meta_pl_account_key();
  }
  double materialized_default_tp(const std::string& key, long long ticket) const override {
    return w_.local_meta_trade_lines()._local_meta_materialized_default_tp_for_ticket(key, ticket);
  }

 private:
  MainWindow& w_;
};

void kick_trade_sync_burst(MainWindow& window) {
  if (PositionsMonitor* monitor = window.positions_monitor()) monitor->_kick_trade_sync_burst();
}

}  // namespace main_window_money_management_wiring_cpp

std::shared_ptr<const DaridIzorTradeRows> make_darid_izor_trade_rows(MainWindow& window) {
  return std::make_shared<main_window_money_management_wiring_cpp::WindowDaridIzorTradeRows>(window);
}

std::unique_ptr<MoneyManagement> make_money_management(MainWindow& window) {
  namespace mmw = main_window_money_management_wiring_cpp;
  MainWindow* w = &window;
  MoneyManagement::Dependencies d;
  d.store = &window.store();
  d.clock = &window.clock();
  d.scheduler = window.scheduler();
  d.connection = &window.trade_accounts().connection();
  d.commands = &window.trade_accounts().commands();
  d.threads = &window.background_threads();
  d.chart_panels = &window.chart_panels();
  d.drawings = std::make_shared<mmw::WindowDrawings>(window);
  d.trade_rays = &window.trade_rays();
  d.account = std::make_shared<mmw::WindowMoneyManagementAccount>(window);
  d.local_meta_rows = make_darid_izor_trade_rows(window);
  auto money = std::make_unique<MoneyManagement>(std::move(d));
  QObject::connect(money.get(), &MoneyManagement::status_message, w->statusBar(), &QStatusBar::showMessage);
  QObject::connect(money.get(), &MoneyManagement::trade_sync_burst_requested, w,
                   [w] { main_window_money_management_wiring_cpp::kick_trade_sync_burst(*w); });
  return money;
}

void install_money_management_pass(MainWindow& window) {
  MoneyManagement* money = &window.money_management();
  money->set_positions(window.positions_monitor());
  money->set_level_modify(installed_position_actions(window.trade_execution()));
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
