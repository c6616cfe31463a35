// The positions monitor's side of its Live Trades and Pendings docks: the
// window builds each dock with what it reads of the monitor, the accounts
// and the other families, and the monitor hands them its calls.
#include <QDialog>
#include <QDockWidget>
#include <QTableView>
#include <QThread>

#include <memory>
#include <string>
#include <utility>

#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_docks.h"
#include "ui/main_window_pending_orders.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/main_window_scaling.h"
#include "ui/main_window_theme.h"
#include "ui/main_window_trade_columns.h"
#include "ui/main_window_trade_sources.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/accounts/trade_connection.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

// True only for a dock that has been handed over: "pendings" answers for the Pendings dock, "live"
// for Live Trades, and any other key gives false. Keys are compared exactly.
bool MainWindowPositionsMonitor::offers_dock(const std::string& key) const {
  if (key == "pendings") return pending_dock_ != nullptr;
  return key == "live" && live_trades_ != nullptr;
}

// A key without its dock does nothing. With "pendings" and no Pendings dock, the first test fails,
// and the second returns because the key is not "live".
void MainWindowPositionsMonitor::open_dock(MainWindow&, const std::string& key) {
  if (key == "pendings" && pending_dock_) {
    _step("_open_pending_orders_window", [this] { pending_dock_->_open_pending_orders_window(); });
    return;
  }
  if (key != "live" || !live_trades_) return;
  _step("_open_live_trades_window", [this] { live_trades_->_open_live_trades_window(); });
}

// The Pendings table is refreshed twice here: once inside refresh_live_trades_table, and again
// after its book is forgotten. The second pass is the one that picks up a changed symbol mapping,
// so the book has to be forgotten before it runs.
void MainWindowPositionsMonitor::refresh_position_tables(MainWindow&) {
  refresh_live_trades_table();
  // The book's symbols follow the account's mapping, which the cache cannot see change.
  if (pending_dock_) {
    pending_dock_->forget_pending_order_book();
    _step("_refresh_pending_orders_window", [this] { pending_dock_->_refresh_pending_orders_window(); });
  }
}

// Stores the text and repaints nothing; a caller that wants the tables to follow has to refresh
// them itself.
void MainWindowPositionsMonitor::set_live_trades_last_error(MainWindow&, const std::string& error) {
  last_error_ = error;
}

// Either dock may be missing, and each is themed in a step of its own.
void MainWindowPositionsMonitor::apply_theme(MainWindow&) {
  if (live_trades_) _step("_apply_live_trades_theme", [this] { live_trades_->apply_theme(); });
  if (pending_dock_)
    _step("_apply_pending_orders_theme", [this] { pending_dock_->_apply_pending_orders_theme(); });
}

// Takes ownership; a dock set earlier is destroyed by the assignment. Passing null is allowed and
// leaves the methods above with nothing to open, theme or refresh.
void MainWindowPositionsMonitor::set_live_trades(std::unique_ptr<LiveTradesDock> live_trades) {
  live_trades_ = std::move(live_trades);
}

// The Pendings refresh stands outside the test, so it runs even when there is no Live Trades dock.
void MainWindowPositionsMonitor::refresh_live_trades_table() {
  if (live_trades_)
    _step("_refresh_live_trades_window", [this] { live_trades_->_refresh_live_trades_window(); });
  // After every poll and stop the Pendings table follows the same lists.
  refresh_pending_orders_table();
}

// Takes positions and account info that were recomputed from quotes and stores them without
// repainting or polling. The positions go to the accounts' shared lists, while the account info
// and the time of the update stay in the monitor.
void MainWindowPositionsMonitor::store_quote_patch(Json positions, Json account_info) {
  s_.accounts->live_trade_lists().publish_positions(std::move(positions));
  // Readers can count on an object: a null, an array or a number passed as account info is stored
  // as {}. The move happens only in the branch where the test has already passed.
  account_info_ = account_info.is_object() ? std::move(account_info) : Json::object();
  last_update_ms_ = s_.clock->wall_ms();
}


// ---- the Pendings dock

void MainWindowPositionsMonitor::set_pending_orders_dock(std::unique_ptr<PendingOrdersDock> dock) {
  // Replaces and destroys any dock set before; null leaves the monitor without a Pendings dock.
  pending_dock_ = std::move(dock);
}

void MainWindowPositionsMonitor::refresh_pending_orders_table() {
  if (pending_dock_)
    _step("_refresh_pending_orders_window", [this] { pending_dock_->_refresh_pending_orders_window(); });
}

// Only the Pendings action buttons are restyled here; the Live Trades dock is not touched.
void MainWindowPositionsMonitor::restyle_tables(MainWindow&) {
  if (pending_dock_)
    _step("_style_pending_action_buttons", [this] { pending_dock_->_style_pending_action_buttons(); });
}


namespace main_window_positions_docks_cpp {

// The Pendings dock's view of the monitor, the window's pending-order
// states and the selected account's session.
class WindowPendingOrdersSources final : public PendingOrdersSources {
 public:
  // Holds three references and no state of its own, so the window, the monitor and the accounts
  // must all outlive it.
  WindowPendingOrdersSources(MainWindow& window, MainWindowPositionsMonitor& monitor)
      : window_(window), monitor_(monitor), accounts_(window.trade_accounts()) {}

  // The caller gets shared ownership of a read-only list, so the one it holds stays alive even if
  // the monitor moves on to another.
  std::shared_ptr<const Json> live_pending_orders() const override { return monitor_.live_pending_orders(); }
  std::optional<std::string> monitor_account_key() override { return monitor_._get_trade_monitor_account_key(); }
  long long cancel_holds_revision() const override { return monitor_.pending_cancel_holds_revision(); }
  bool cancel_held(const std::string& tag, long long ticket, const std::string& symbol, const std::string& key,
                   qint64 now_ms) override {
    // Asks about a hold by its separate fields; row_cancel_held below puts the question for a
    // whole table row. In both, the caller passes the time, so one repaint can judge all its rows
    // by the same moment.
    return monitor_._pending_cancel_hold_active(tag, ticket, symbol, key, now_ms);
  }
  bool row_cancel_held(const Json& row, const std::string& key, qint64 now_ms) override {
    return monitor_._pending_order_row_cancel_hold_active(row, key, now_ms);
  }
  std::optional<qint64> next_cancel_hold_deadline(qint64 after_ms) const override {
    return monitor_.next_pending_cancel_hold_deadline(after_ms);
  }
  std::string last_error() const override { return monitor_.live_trades_last_error(); }
  qint64 last_update_ms() const override { return monitor_.live_trades_last_update_ms(); }
  // Passes the same two flags as the Live Trades dock's schedule_poll, so a request from either
  // dock asks for the same kind of poll.
  void schedule_poll() override { monitor_._schedule_live_trades_poll(true, false); }
  void kick_trade_sync_burst() override { monitor_._kick_trade_sync_burst(); }

  // Tells "no pending-order part installed" from "installed but without states", which
  // order_states cannot do: it gives an empty object in the first case too.
  bool has_order_states() const override { return installed_pending_orders(window_) != nullptr; }
  // Reads the states published in the accounts' lists, whereas order_states asks the pending-order
  // part itself. This one needs no installed part and hands out a shared read-only value.
  std::shared_ptr<const Json> published_order_states() const override {
    return accounts_.live_trade_lists().pending_order_states();
  }
  Json order_states() const override {
    // Looked up anew on each call and not kept, because the part may be null now and installed
    // later.
    const MainWindowPendingOrders* orders = installed_pending_orders(window_);
    return orders ? orders->pending_order_states() : Json::object();
  }
  Json order_state(const std::string& tag) const override {
    const MainWindowPendingOrders* orders = installed_pending_orders(window_);
    return orders ? orders->pending_order_state(tag) : Json::object();
  }
  void store_modified_order_state(const std::string& tag, const Json& entry) override {
    // Without an installed pending-order part the change is dropped silently; the dock gets no
    // sign of it.
    if (MainWindowPendingOrders* orders = installed_pending_orders(window_))
      orders->_pending_order_repaint_book_meta(tag, entry, 0, true);
  }
  void cancel_order(const std::string& tag, long long ticket, const std::string& symbol) override {
    // Dropped in the same way when nothing is installed, so a caller that needs to know should ask
    // has_order_states first.
    if (MainWindowPendingOrders* orders = installed_pending_orders(window_))
      orders->_request_pending_order_cancel(tag, ticket, symbol, "panel");
  }

  // Host, port and session come from one reading of the connection, so they belong together even
  // if the account changes between two calls. A port such as 70000 does not fit the 16-bit range
  // and becomes 0.
  relay::RelayEndpoint session_endpoint() const override {
    const TradeConnectionContext context = accounts_.mt5_proxy_connection();
    // Out of range reads as 0, which every relay call refuses.
    return {context.host, relay::relay_port(context.port), context.session};
  }
  long long session_account_id() const override { return accounts_.mt5_proxy_connection().account_id; }
  // The hint is looked up for the account the caller names, not for whichever one is selected at
  // the moment.
  std::string symbol_hint(long long ticket, long long account_id) override {
    return accounts_.commands()._pending_order_symbol_hint(ticket, {}, Json(account_id));
  }
  // Uses the blocking form of the command, so the calling thread waits for it. Endpoint and
  // account are arguments and are not read again here, so a change of selection meanwhile does not
  // redirect the order.
  Result<Json> modify_order(const relay::RelayEndpoint& endpoint, long long ticket, const std::string& symbol,
                            double price, double sl, double tp, long long account_id) override {
    return accounts_.commands()._proxy_pending_order_modify_blocking(endpoint, Json(ticket), symbol, price, sl, tp,
                                                          Json(account_id));
  }

 private:
  MainWindow& window_;
  MainWindowPositionsMonitor& monitor_;
  MainWindowTradeAccounts& accounts_;
};

// The Live Trades dock's view of the monitor, the selected account and
// what follows a quote patch.
class WindowLiveTradesSources final : public LiveTradesSources {
 public:
  WindowLiveTradesSources(MainWindow& window, MainWindowPositionsMonitor& monitor)
      : window_(window), monitor_(monitor), accounts_(window.trade_accounts()) {}

  std::optional<std::string> monitor_account_key() override { return monitor_._get_trade_monitor_account_key(); }
  std::shared_ptr<const Json> positions() const override { return monitor_.live_trades_positions(); }
  std::shared_ptr<const Json> pending_orders() const override { return monitor_.live_pending_orders(); }
  Json account_info() const override { return monitor_.live_trades_account_info(); }
  std::optional<std::string> snapshot_account_key() const override {
    return monitor_.live_trades_snapshot_account_key();
  }
  std::string last_error() const override { return monitor_.live_trades_last_error(); }
  qint64 last_update_ms() const override { return monitor_.live_trades_last_update_ms(); }
  qint64 account_info_last_update_ms() const override { return monitor_.live_trades_account_info_last_update_ms(); }
  // Both values are moved straight through to the monitor, which stores them; the table is not
  // refreshed by this call.
  void store_quote_patch(Json positions, Json account_info) override {
    monitor_.store_quote_patch(std::move(positions), std::move(account_info));
  }
  void schedule_poll() override { monitor_._schedule_live_trades_poll(true, false); }
  // Lets the monitor know that the dock's widgets now exist.
  void dock_built() override { monitor_.note_live_trades_dock_built(); }

  bool connected() override { return accounts_._selected_trade_account_is_proxy_connected(); }
  // A missing account key is passed as a default Json value, not as an empty string, so the two
  // cases stay distinct.
  Json display_positions(const Json& stored, const std::optional<std::string>& account_key) override {
    return accounts_._broker_sanitize_live_positions_for_display(stored, account_key ? Json(*account_key) : Json());
  }
  Json broker_time(const std::string& account_key) override {
    // The callback may be unset; the test keeps an empty one from being called and gives a default
    // Json value in its place.
    const auto& context = accounts_.sources.current_broker_time_context;
    return context ? context(account_key) : Json();
  }
  Json symbol_trade_math(const std::string& symbol) override { return window_.trade_sources().symbol_trade_math(symbol); }
  bool close_inflight(long long ticket) override { return window_.trade_family().position_close_inflight(ticket); }
  // Follows a quote patch made by the dock itself, with the recorder first and the profit badges
  // second. Each runs in a capture of its own, so a failure in the recorder does not keep the
  // badges from being updated.
  void positions_patched(const Json& positions, const std::string& account_key) override {
    (void)capture("MainWindow._sync_journal_video_recording_positions",
                  [&] { window_.journal()._sync_journal_video_recording_positions(positions); });
    (void)capture("MainWindow._trade_rays.update_existing_position_profits",
                  [&] { window_.trade_rays().update_existing_position_profits(positions, account_key); });
  }

 private:
  MainWindow& window_;
  MainWindowPositionsMonitor& monitor_;
  MainWindowTradeAccounts& accounts_;
};

}  // namespace main_window_positions_docks_cpp

// Wires the dock to the window through callbacks. They capture the pointer `w` by value and look
// up docks, theme and columns when called, so the dock sees the current ones; the window must
// outlive the dock.
std::unique_ptr<PendingOrdersDock> make_pending_orders_dock(MainWindow& window, MainWindowPositionsMonitor& monitor) {
  PendingOrdersDock::Dependencies d;
  d.window = &window;
  d.connection = &window.trade_accounts().connection();
  d.clock = &window.clock();
  d.store = &window.store();
  d.sources = std::make_shared<main_window_positions_docks_cpp::WindowPendingOrdersSources>(window, monitor);
  MainWindow* w = &window;
  d.prompts = [w]() -> ShellPrompts& { return w->prompts(); };
  d.launch = [w](std::function<void()> job) {
    // The job is dropped without running or reporting anything, so the dock cannot count on each
    // launch ending in a result.
    if (w->background_threads_shut_down()) return;  // nobody would wait for it
    QThread* thread = QThread::create(std::move(job));
    thread->setObjectName(QStringLiteral("_PendingModifyWorker"));
    // Makes the window the owner of the thread object. Qt requires parent and child to live in the
    // same thread, so the launcher must be called on the GUI thread.
    thread->setParent(w);
    // Tracked before start, so there is no moment when the thread runs and the window does not
    // know of it. Destroying a QThread that is still running ends the process.
    w->track_background_thread(thread);
    thread->start();
  };
  d.guarded = [w](const std::string& name, const std::function<void()>& step) { return w->_safe_call(name, step); };
  d.content_scale = [w] { return w->display_scaling()._dock_content_scale(); };
  // Trimmed and lowercased before the comparison, so " Light " counts as light; "dark" or an empty
  // mode does not.
  d.light_theme = [w] { return to_lower(trim(w->theme_family().mode())) == "light"; };
  d.register_dock = [w](QDockWidget* dock) {
    // The docks know this one as "pendings", while the columns below know its table as
    // "pending_orders"; the two sets of keys must not be mixed.
    w->docks().set_dock("pendings", dock);
    w->docks().configure_dock_widget(dock, Qt::BottomDockWidgetArea);
  };
  d.place_first_open = [w](QDockWidget* dock) {
    // Puts Pendings as a tab on top of Live Trades. If that dock is not registered, or the lookup
    // returns this very dock, nothing is tabbed and the dock stays where it was.
    if (QDockWidget* live = w->docks().dock_by_edge_tab_key("live"); live && live != dock)
      w->tabifyDockWidget(live, dock);
  };
  d.show_dock = [w](QDockWidget* dock) { w->docks().show_dock(dock); };
  d.center_dialog = [w](QDialog* dialog) { w->docks().center_on_main(dialog); };
  d.attach_columns = [w](QTableView* table) { return attach_trade_monitor_table(*w, "pending_orders", table); };
  d.refresh_columns_layout = [w] {
    // The columns may not be built yet when the dock asks for a new layout; the request is then
    // skipped.
    if (MainWindowTradeColumns* columns = w->trade_columns_if_built()) columns->_refresh_pending_orders_layout();
  };
  d.style_columns_button = [w](const QString& border, const QString& header, const QString& text) {
    if (MainWindowTradeColumns* columns = w->trade_columns_if_built())
      columns->_style_trade_monitor_columns_button("pending_orders", border, header, text);
  };
  return std::make_unique<PendingOrdersDock>(std::move(d));
}

// Wired in the same way as Pendings, but it needs no clock, connection or worker, and it takes the
// theme as the mode text, not as a light or dark flag.
std::unique_ptr<LiveTradesDock> make_live_trades_dock(MainWindow& window, MainWindowPositionsMonitor& monitor) {
  LiveTradesDock::Dependencies d;
  d.window = &window;
  d.store = &window.store();
  d.sources = std::make_shared<main_window_positions_docks_cpp::WindowLiveTradesSources>(window, monitor);
  MainWindow* w = &window;
  d.theme_mode = [w] { return QString::fromStdString(w->theme_family().mode()); };
  d.register_dock = [w](QDockWidget* dock) {
    w->docks().set_dock("live", dock);
    w->docks().configure_dock_widget(dock, Qt::BottomDockWidgetArea);
  };
  d.place_first_open = [w](QDockWidget* dock) {
    // Tabs Live Trades onto the history dock, as Pendings is tabbed onto Live Trades, so with all
    // three registered they can share one group of tabs.
    if (QDockWidget* history = w->docks().dock_by_edge_tab_key("history"); history && history != dock)
      w->tabifyDockWidget(history, dock);
  };
  d.show_dock = [w](QDockWidget* dock) { w->docks().show_dock(dock); };
  d.style_dock = [w] {
    // The window restyles the edge tabs, which set the docks' mode, after the families.
    w->docks().set_theme(QString::fromStdString(w->theme_family().mode()));
    // Must follow set_theme, so that the Live Trades styling is applied under the current mode.
    w->docks().apply_live_trades_theme();
  };
  // The dock decides whether a close is in flight and passes it in; the window's docks build the
  // cell from that.
  d.make_close_cell = [w](long long ticket, const QString& symbol, bool inflight) {
    return w->docks().make_live_trades_close_cell(ticket, symbol, inflight);
  };
  d.attach_columns = [w](QTableView* table) { return attach_trade_monitor_table(*w, "live_trades", table); };
  d.refresh_columns_layout = [w] {
    if (MainWindowTradeColumns* columns = w->trade_columns_if_built()) columns->_refresh_live_trades_layout();
  };
  return std::make_unique<LiveTradesDock>(std::move(d));
}

}  // namespace vantrel
