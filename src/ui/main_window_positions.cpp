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

#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "trading/backends/base.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/shell_widgets.h"
#include "ui/common/traces.h"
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
#include "ui/shell/status.h"
#include "ui/shell/theme.h"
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
  // The frame holds a bare reference and no copy of the window's state, so it must not outlive the
  // window, and a change of theme or scale shows in the next call without a rebuild.
  explicit WindowTradeDockFrame(MainWindow& window) : w_(window) {}

  ShellPrompts& prompts() override { return w_.prompts(); }
  std::string theme_mode() const override { return w_.theme_family().mode(); }
  double content_scale() const override { return w_.display_scaling()._dock_content_scale(); }
  void center_dialog(QDialog* dialog) override { w_.docks().center_on_main(dialog); }
  // The pointer may be null while the columns are not built, so a caller has to test it before
  // use.
  TradeColumns* columns() const override { return w_.trade_columns_if_built(); }
  void watch_widget(QWidget* widget) override {
    // A property that was never set reads as false, so by default the widget gets the window as
    // its own event filter. Once the window filters the whole application it already sees the
    // widget's events, and a second filter here would bring it each of them twice.
    if (!w_.property("_vantrel_app_event_filter_installed").toBool()) widget->installEventFilter(&w_);
  }

 private:
  MainWindow& w_;
};

// The window's docks as Live Trades styles itself and makes its close cells.
class WindowLiveTradesLook final : public LiveTradesDockLook {
 public:
  explicit WindowLiveTradesLook(MainWindow& window) : w_(window) {}

  void style_dock() override {
    // The window restyles the edge tabs, which set the docks' mode, after the families.
    w_.docks().set_theme(QString::fromStdString(w_.theme_family().mode()));
    // Comes second, so that the Live Trades styling follows the mode just passed to set_theme.
    w_.docks().apply_live_trades_theme();
  }
  QWidget* make_close_cell(long long ticket, const QString& symbol, bool inflight) override {
    return w_.docks().make_live_trades_close_cell(ticket, symbol, inflight);
  }

 private:
  MainWindow& w_;
};

// The window as the columns read it: the docks' registry, the close
// buttons' styler, the account, the journal and the look.
class WindowTradeColumnsHost final : public TradeColumnsHost {
 public:
  explicit WindowTradeColumnsHost(MainWindow& window) : w_(window) {}

  ShellPrompts& prompts() override { return w_.prompts(); }
  QWidget* table(const std::string& key) override { return w_.docks().trade_table(key); }
  void register_table(const std::string& key, QTableView* table) override {
    w_.docks().set_trade_table(key, table);
  }
  QDockWidget* dock(BottomDock which) override {
    // The enum becomes the registry's string key here, so the columns need not know the key texts.
    return w_.docks().dock_by_edge_tab_key(bottom_dock_key(which));
  }
  // Two places keep a styler, the shell widgets and the docks, and both have to be set or cleared
  // together. The callbacks hold the bare `columns` pointer, so this must be called with null
  // before the columns are destroyed, or a later styling of a button would reach a dead object.
  void set_close_button_styler(TradeColumns* columns) override {
    if (!columns) {
      // Null empties both holders, so neither keeps a callback with the old pointer in it.
      w_.shell_widgets().style_live_close_button = {};
      return w_.docks().set_live_close_button_styler({});
    }
    w_.shell_widgets().style_live_close_button = [columns](QAbstractButton* button) {
      columns->_style_live_close_button(button);
    };
    // The same method as above behind another signature: the docks pass a QPushButton, which
    // converts to its QAbstractButton base.
    w_.docks().set_live_close_button_styler(
        [columns](QPushButton* button) { columns->_style_live_close_button(button); });
  }
  bool broker_or_terminal_account() override {
    // The selection is read once, so both tests judge the same account; an account of neither kind
    // gives false.
    const SelectedTradeAccount selection = w_.trade_accounts()._selected_trade_account_ref();
    return selection.is_broker() || selection.is_local_meta();
  }
  bool journal_enabled() override { return w_.journal()._journal_feature_enabled(); }
  // An exact match: any mode text other than "light" counts as not light.
  bool light_theme() override { return w_.theme_family().mode() == "light"; }
  std::optional<double> content_scale() override { return w_.display_scaling()._dock_content_scale(); }
  void apply_display_settings(QTableView* table, double scale) override {
    WindowScaling::_apply_item_view_display_settings(table, scale);
  }

 private:
  MainWindow& w_;
};

// The Pendings dock on the window, the monitor and the window's pending-order states.
std::unique_ptr<PendingOrdersDock> make_pending_orders_dock(MainWindow& window, PositionsMonitor& monitor) {
  // The placement callback is kept by the dock after this function returns, so it captures this
  // pointer by value. It asks the window for its docks when it runs, not while the dock is being
  // built.
  MainWindow* w = &window;
  PendingOrdersDock::Dependencies d;
  d.window = w;
  d.connection = &window.trade_accounts().connection();
  d.clock = &window.clock();
  d.store = &window.store();
  d.frame = make_trade_dock_frame(window);
  d.sources = std::make_shared<MonitorPendingOrdersSources>(monitor);
  // The dock keeps the monitor's bare address. That holds because install_positions_monitor hands
  // the finished dock to this same monitor, which then owns it.
  d.monitor = &monitor;
  d.launch = window.background_threads().launcher("_PendingModifyWorker");
  d.placement = WindowDocks::bottom_dock_placement([w]() -> WindowDocks& { return w->docks(); },
                                                   BottomDock::Pendings, BottomDock::LiveTrades);
  return std::make_unique<PendingOrdersDock>(std::move(d));
}

// Built like the Pendings dock, but with no clock, connection or launcher; in their place it gets
// a look object, through which it styles itself and makes its close cells. Its placement names
// Trade History as the other dock, where that of Pendings names Live Trades.
std::unique_ptr<LiveTradesDock> make_live_trades_dock(MainWindow& window, PositionsMonitor& monitor) {
  MainWindow* w = &window;
  LiveTradesDock::Dependencies d;
  d.window = w;
  d.store = &window.store();
  d.sources = std::make_shared<MonitorLiveTradesSources>(monitor);
  d.monitor = &monitor;
  d.frame = make_trade_dock_frame(window);
  d.look = std::make_shared<WindowLiveTradesLook>(window);
  d.placement = WindowDocks::bottom_dock_placement([w]() -> WindowDocks& { return w->docks(); },
                                                   BottomDock::LiveTrades, BottomDock::TradeHistory);
  return std::make_unique<LiveTradesDock>(std::move(d));
}

}  // namespace main_window_positions_cpp

std::shared_ptr<TradeDockFrame> make_trade_dock_frame(MainWindow& window) {
  // Each call makes a new frame. The frames hold nothing but the window reference, so the docks
  // can each have their own without getting out of step.
  return std::make_shared<main_window_positions_cpp::WindowTradeDockFrame>(window);
}

// ---- the bottom tables' columns

std::unique_ptr<TradeColumns> make_trade_columns(MainWindow& window) {
  TradeColumns::Dependencies d;
  d.store = &window.store();
  d.dialog_parent = &window;
  d.host = std::make_shared<main_window_positions_cpp::WindowTradeColumnsHost>(window);
  return std::make_unique<TradeColumns>(std::move(d));
}

// ---- installation

std::shared_ptr<PositionsMonitor> install_positions_monitor(MainWindow& window) {
  // Services go in as addresses or references, so they must exist before this call and outlive the
  // monitor. The order is: build the monitor, connect its signals, give it the docks and pollers
  // that need a reference to it, and install it on the window last.
  PositionsMonitor::Dependencies s;
  s.store = &window.store();
  s.clock = &window.clock();
  s.connection = &window.trade_accounts().connection();
  s.account = &window.trade_accounts();
  s.context = &window;
  // The three poll intervals come from one reading of the runtime profile; a later change of
  // profile does not reach the values copied here.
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
  // `s` is moved from here and must not be read afterwards; the connections below use the window
  // or pointers taken from it.
  auto monitor = std::make_shared<PositionsMonitor>(std::move(s));
  // Direct connections: each runs at the step of the poll that announces it.
  JournalFeature* journal = &window.journal();
  TradeRays* rays = &window.trade_rays();
  // The recorder is fed from two signals with the same handler: this one for shown positions and
  // quote_patched below for quote changes between them.
  guarded_connect(monitor.get(), &PositionsMonitor::positions_shown, journal,
                  "MainWindow._sync_journal_video_recording_positions",
                  [journal](const Json& rows) { journal->_sync_journal_video_recording_positions(rows); });
  guarded_connect(monitor.get(), &PositionsMonitor::positions_closed_elsewhere, journal,
                  "MainWindow._queue_forced_journal_after_close",
                  [journal](const Json& tickets, const Json& rows_before, const QString& account_key) {
                    journal->_queue_forced_journal_after_close(tickets, rows_before,
                                                               account_key.toStdString());
                  });
  // The recorder first, then the profit badges; a throw in one leaves the other.
  guarded_connect(monitor.get(), &PositionsMonitor::quote_patched, journal,
                  "MainWindow._sync_journal_video_recording_positions", [journal](const Json& positions) {
                    journal->_sync_journal_video_recording_positions(positions);
                  });
  // Qt calls the slots of one signal in the order they were connected, so this connect has to stay
  // below the journal's to keep the recorder first.
  guarded_connect(monitor.get(), &PositionsMonitor::quote_patched, rays,
                  "MainWindow._trade_rays.update_existing_position_profits",
                  [rays](const Json& positions, const QString& account_key) {
                    rays->update_existing_position_profits(positions, account_key.toStdString());
                  });
  // The window is the context object of this and the next three connections, so Qt drops them when
  // the window is destroyed and the captured pointer is not used after that.
  QObject::connect(monitor.get(), &PositionsMonitor::stream_quotes_cleared, w,
                   [w] { w->quote_lines()._clear_real_server_quote_panels(); });
  QObject::connect(monitor.get(), &PositionsMonitor::stream_quote_received, w,
                   [w](const QString& symbol, const Json& quote) {
                     w->quote_lines()._apply_real_server_quote_to_panels(symbol.toStdString(), quote);
                   });
  // The toast's result is dropped on purpose with the cast; the monitor's signal has no way to
  // take an answer.
  QObject::connect(monitor.get(), &PositionsMonitor::toast_wanted, w,
                   [w](const QString& message, int timeout_ms) {
                     (void)w->status().show_chart_panel_toast(message, timeout_ms);
                   });
  QObject::connect(monitor.get(), &PositionsMonitor::history_refresh_wanted, w,
                   [w](const QString& reason, int delay_ms) {
                     w->trade_history_feature().schedule_refresh(reason.toStdString(), delay_ms);
                   });
  // The docks take the monitor by reference, so they can be made only once it exists; from here on
  // it owns them.
  monitor->set_live_trades(main_window_positions_cpp::make_live_trades_dock(window, *monitor));
  monitor->set_pending_orders_dock(main_window_positions_cpp::make_pending_orders_dock(window, *monitor));
  // One set of dependencies serves both objects: the poller is given it first and the quotes take
  // it by move. Swapping the two lines without moving the std::move would hand the poller an
  // emptied set.
  DaridIzorPollerDependencies darid_izor = darid_izor_poller_dependencies(window);
  monitor->set_local_meta_poller(std::make_unique<DaridIzorPoller>(darid_izor, *monitor));
  monitor->set_local_meta_quotes(std::make_unique<DaridIzorQuotes>(std::move(darid_izor), *monitor));
  // Done last, so whoever gets the monitor from the window finds its docks and pollers in place.
  // The window and the caller share ownership of the same object.
  window.set_positions_monitor(monitor);
  return monitor;
}

// Picks the window's monitor and passes on to the overload that takes a monitor as its first
// argument; the differing argument type keeps this from calling itself.
void trade_latency_trace(const MainWindow& window, const std::string& event, const Json& fields) {
  trade_latency_trace(window.positions_monitor(), event, fields);
}

}  // namespace vantrel
