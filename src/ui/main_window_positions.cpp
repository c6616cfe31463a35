// The window's side of the positions monitor: its build from the window's
// parts (the trade accounts answer for the selected account), and its Live
// Trades and Pendings docks with what they read of the window.
#include <QAbstractButton>
#include <QDialog>
#include <QDockWidget>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <memory>
#include <string>
#include <utility>

#include "application/trading_runtime/trade_risk_texts.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "trading/backends/base.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_connection.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/history/trade_history_feature.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/monitor_dock_sources.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/shell/docks.h"
#include "ui/shell/scaling.h"
#include "ui/shell/shell_dialogs.h"
#include "ui/shell/shell_widgets.h"
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
#include "ui/shell/traces.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trade_tables/trade_dock_frame.h"
#include "ui/trading/pending_orders.h"
#include "ui/trading/trade_latency_trace.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {

namespace main_window_positions_cpp {

// The window as the bottom trade docks see it.
class WindowTradeDockFrame final : public TradeDockFrame {
 public:
  explicit WindowTradeDockFrame(MainWindow& window) : w_(window) {}

  ShellPrompts& prompts() override { return w_.prompts(); }
  std::string theme_mode() const override { return w_.theme_family().mode(); }
  double content_scale() const override { return w_.display_scaling()._dock_content_scale(); }
  void center_dialog(QDialog* dialog) override { w_.docks().center_on_main(dialog); }
  TradeColumns* columns() const override { return w_.trade_columns_if_built(); }
  void watch_widget(QWidget* widget) override {
    if (!w_.property("_vantrel_app_event_filter_installed").toBool()) widget->installEventFilter(&w_);
  }

 private:
  MainWindow& w_;
};

// Hands a dock's table to the columns for its button and dialog (none while
// they are not built); until the window filters the whole application, it
// watches the table and its header for the button's place.
QToolButton* attach_trade_monitor_table(MainWindow& window, const std::string& table_key, QTableView* table) {
  TradeColumns* columns = window.trade_columns_if_built();
  QToolButton* button = columns ? columns->attach_table(table_key, table) : nullptr;
  if (button) button->raise();
  if (!window.property("_vantrel_app_event_filter_installed").toBool()) {
    table->installEventFilter(&window);
    table->horizontalHeader()->installEventFilter(&window);
  }
  return button;
}

// The Pendings dock on the window, the monitor and the window's pending-order states.
std::unique_ptr<PendingOrdersDock> make_pending_orders_dock(MainWindow& window, PositionsMonitor& monitor) {
  PendingOrdersDock::Dependencies d;
  d.window = &window;
  d.connection = &window.trade_accounts().connection();
  d.clock = &window.clock();
  d.store = &window.store();
  d.sources = std::make_shared<MonitorPendingOrdersSources>(monitor);
  MainWindow* w = &window;
  d.prompts = [w]() -> ShellPrompts& { return w->prompts(); };
  d.launch = window.background_threads().launcher("_PendingModifyWorker");
  d.guarded = [w](const std::string& name, const std::function<void()>& step) { return w->_safe_call(name, step); };
  d.content_scale = [w] { return w->display_scaling()._dock_content_scale(); };
  d.light_theme = [w] { return to_lower(trim(w->theme_family().mode())) == "light"; };
  d.placement =
      MainWindowDocks::bottom_dock_placement([w]() -> MainWindowDocks& { return w->docks(); }, "pendings", "live");
  d.center_dialog = [w](QDialog* dialog) { w->docks().center_on_main(dialog); };
  d.attach_columns = [w](QTableView* table) { return attach_trade_monitor_table(*w, "pending_orders", table); };
  d.refresh_columns_layout = [w] {
    if (TradeColumns* columns = w->trade_columns_if_built()) columns->_refresh_pending_orders_layout();
  };
  d.style_columns_button = [w](const QString& border, const QString& header, const QString& text) {
    if (TradeColumns* columns = w->trade_columns_if_built())
      columns->_style_trade_monitor_columns_button("pending_orders", border, header, text);
  };
  return std::make_unique<PendingOrdersDock>(std::move(d));
}

std::unique_ptr<LiveTradesDock> make_live_trades_dock(MainWindow& window, PositionsMonitor& monitor) {
  LiveTradesDock::Dependencies d;
  d.window = &window;
  d.store = &window.store();
  d.sources = std::make_shared<MonitorLiveTradesSources>(monitor);
  MainWindow* w = &window;
  d.theme_mode = [w] { return QString::fromStdString(w->theme_family().mode()); };
  d.placement =
      MainWindowDocks::bottom_dock_placement([w]() -> MainWindowDocks& { return w->docks(); }, "live", "history");
  d.style_dock = [w] {
    // The window restyles the edge tabs, which set the docks' mode, after the families.
    w->docks().set_theme(QString::fromStdString(w->theme_family().mode()));
    w->docks().apply_live_trades_theme();
  };
  d.make_close_cell = [w](long long ticket, const QString& symbol, bool inflight) {
    return w->docks().make_live_trades_close_cell(ticket, symbol, inflight);
  };
  d.attach_columns = [w](QTableView* table) { return attach_trade_monitor_table(*w, "live_trades", table); };
  d.refresh_columns_layout = [w] {
    if (TradeColumns* columns = w->trade_columns_if_built()) columns->_refresh_live_trades_layout();
  };
  return std::make_unique<LiveTradesDock>(std::move(d));
}

}  // namespace main_window_positions_cpp

std::shared_ptr<TradeDockFrame> make_trade_dock_frame(MainWindow& window) {
  return std::make_shared<main_window_positions_cpp::WindowTradeDockFrame>(window);
}

// ---- the bottom tables' columns

std::unique_ptr<TradeColumns> make_trade_columns(MainWindow& window) {
  TradeColumns::Dependencies d;
  MainWindow* w = &window;
  d.store = &window.store();
  d.dialog_parent = &window;
  d.prompts = [w]() -> ShellPrompts& { return w->prompts(); };
  d.table = [w](const std::string& key) { return w->docks().trade_table(key); };
  d.register_table = [w](const std::string& key, QTableView* table) { w->docks().set_trade_table(key, table); };
  d.dock = [w](const std::string& key) { return w->docks().dock_by_edge_tab_key(key); };
  d.set_close_button_styler = [w](std::function<void(QAbstractButton*)> styler) {
    w->shell_widgets().style_live_close_button = styler;
    if (!styler) return w->docks().set_live_close_button_styler({});
    w->docks().set_live_close_button_styler([styler](QPushButton* button) { styler(button); });
  };
  d.broker_or_terminal_account = [w] {
    const SelectedTradeAccount selection = w->trade_accounts()._selected_trade_account_ref();
    return selection.is_broker() || selection.is_local_meta();
  };
  d.journal_enabled = [w] { return w->journal()._journal_feature_enabled(); };
  d.light_theme = [w] { return w->theme_family().mode() == "light"; };
  d.content_scale = [w] { return w->display_scaling()._dock_content_scale(); };
  d.apply_display_settings = [](QTableView* table, double scale) {
    MainWindowScaling::_apply_item_view_display_settings(table, scale);
  };
  return std::make_unique<TradeColumns>(std::move(d));
}


// ---- installation

std::shared_ptr<PositionsMonitor> install_positions_monitor(MainWindow& window) {
  PositionsMonitor::Dependencies s;
  s.store = &window.store();
  s.clock = &window.clock();
  s.connection = &window.trade_accounts().connection();
  s.account = &window.trade_accounts();
  s.context = &window;
  const PollingCadence cadence = _runtime_polling_cadence(window.runtime_profile());
  s.remote_poll_ms = cadence.remote_trade_ms;
  s.broker_poll_ms = cadence.broker_trade_ms;
  s.local_meta_tick_ms = cadence.local_monitor_ms;
  s.threads = &window.background_threads();
  s.history = &window.trade_history_feature();
  s.scheduler = window.scheduler();
  s.money_management = &window.money_management();
  s.chart_panels = &window.chart_panels();
  s.single_symbol_combo = window.menus().single_symbol_combo();
  s.drawings = &window.drawings_glue();
  s.chart_rays = &window.trade_rays();
  MainWindow* w = &window;
  auto monitor = std::make_shared<PositionsMonitor>(std::move(s));
  // Direct connections: each runs at the step of the poll that announces it.
  QObject::connect(monitor.get(), &PositionsMonitor::positions_shown, w, [w](const Json& rows) {
    w->_safe_call("_sync_journal_video_recording_positions",
                  [&] { w->journal()._sync_journal_video_recording_positions(rows); });
  });
  QObject::connect(monitor.get(), &PositionsMonitor::positions_closed_elsewhere, w,
                   [w](const Json& tickets, const Json& rows_before, const QString& account_key) {
                     w->_safe_call("_queue_forced_journal_after_close", [&] {
                       w->journal()._queue_forced_journal_after_close(tickets, rows_before,
                                                                      account_key.toStdString());
                     });
                   });
  QObject::connect(monitor.get(), &PositionsMonitor::quote_patched, w,
                   [w](const Json& positions, const QString& account_key) {
                     (void)capture("MainWindow._sync_journal_video_recording_positions",
                                   [&] { w->journal()._sync_journal_video_recording_positions(positions); });
                     (void)capture("MainWindow._trade_rays.update_existing_position_profits", [&] {
                       w->trade_rays().update_existing_position_profits(positions, account_key.toStdString());
                     });
                   });
  QObject::connect(monitor.get(), &PositionsMonitor::stream_quotes_cleared, w,
                   [w] { w->quote_lines()._clear_real_server_quote_panels(); });
  QObject::connect(monitor.get(), &PositionsMonitor::stream_quote_received, w,
                   [w](const QString& symbol, const Json& quote) {
                     w->quote_lines()._apply_real_server_quote_to_panels(symbol.toStdString(), quote);
                   });
  QObject::connect(monitor.get(), &PositionsMonitor::toast_wanted, w, [w](const QString& message, int timeout_ms) {
    (void)w->status().show_chart_panel_toast(message, timeout_ms);
  });
  QObject::connect(monitor.get(), &PositionsMonitor::history_refresh_wanted, w,
                   [w](const QString& reason, int delay_ms) {
                     w->trade_history_feature().schedule_refresh(reason.toStdString(), delay_ms);
                   });
  monitor->set_live_trades(main_window_positions_cpp::make_live_trades_dock(window, *monitor));
  monitor->set_pending_orders_dock(main_window_positions_cpp::make_pending_orders_dock(window, *monitor));
  DaridIzorPollerDependencies darid_izor = darid_izor_poller_dependencies(window);
  monitor->set_local_meta_poller(std::make_unique<MainWindowLocalMetaPoller>(darid_izor, *monitor));
  monitor->set_local_meta_quotes(std::make_unique<MainWindowLocalMetaQuotes>(std::move(darid_izor), *monitor));
  window.set_positions_monitor(monitor);
  return monitor;
}

void trade_latency_trace(const MainWindow& window, const std::string& event, const Json& fields) {
  trade_latency_trace(window.positions_monitor(), event, fields);
}

}  // namespace vantrel
