// The window's side of trading: it builds the classic orders, the opened
// trade lines and the pending orders over what the window's families
// answer, and connects them: a fill's post-open step goes to the trade
// lines, the chart's pending-order requests to the pending orders, the
// features' monitor steps to the monitor, the status texts to the status bar.
#include <QStatusBar>
#include <QThread>

#include <memory>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/trade_latency.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/relay_command_runner.h"
#include "ui/common/traces.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/status.h"
#include "ui/symbols/symbol_metadata.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/classic_orders.h"
#include "ui/trading/latency_autotest.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/trading/pending_orders.h"
#include "ui/trading/risk_lock.h"
#include "ui/trading/risk_trades.h"
#include "ui/trading/tool_modes.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/workspace_activation.h"

namespace vantrel {

namespace main_window_trading_cpp {

// Given to the launcher as its second argument, beside the worker name, for classic orders. The
// position workers' launcher is made from a name alone, so those workers have no slot here.
constexpr const char* ORDER_WORKER_SLOT = "_order_worker";
constexpr const char* ORDER_WORKER_NAME = "_OrderWorker";
constexpr const char* POSITION_WORKER_NAME = "_PositionActionWorker";

// What the trade features ask of the window's parts that may not be built
// yet (the status bar's toast, the Darid-Izor context, the orders); each a
// no-op until its part is there.
void show_chart_toast(MainWindow& window, const QString& text, int ms, ChartPanel* panel) {
  // The status part is looked up on each call and not kept, so a toast wanted before it is built
  // is dropped, and the first one after that is shown without reconnecting anything.
  if (WindowStatus* status = window.status_if_built()) status->show_chart_panel_toast(text, ms, panel);
}

// Registers a sent order with the context so that its later result can be matched by request id.
// An order reported while there is no context is not queued: nothing will watch it afterwards.
void watch_darid_izor_order(MainWindow& window, const std::string& request_id, const std::string& symbol,
                            const std::string& side, double volume, const std::string& kind) {
  if (DaridIzorContext* context = window.darid_izor_context_if_built())
    context->_watch_local_meta_async_order_result(request_id,
                                                  LocalMetaOrderWatch{symbol, side, volume, kind, 0});
}

void draw_pending_order_line(MainWindow& window, const PendingOrderLineRequest& line) {
  // create_pending_order_line is reached through TradeRays itself, while the glue hands out a
  // pointer of another type. The cast gives null both for a null pointer and for any other
  // implementation, and then no line is drawn.
  if (auto* rays = dynamic_cast<TradeRays*>(window.drawings_glue().trade_rays()))
    rays->create_pending_order_line(line);
}

// The route by which a risk trade's opened position gets its lines. Classic orders do not come
// through here: their order_opened signal is connected straight to after_classic_open.
void set_up_opened_trade_lines(MainWindow& window, const TradeLinesAfterOpen& open) {
  if (OpenedTradeLines* lines = window.opened_trade_lines()) lines->set_up(open);
}

// Ends in the same ClassicOrders::place that a panel's Buy and Sell signal is connected to, so an
// order of the autotest takes the ordinary path and its timings cover that path.
void place_classic_order(MainWindow& window, int chart_id, const ClassicOrderRequest& request) {
  if (ClassicOrders* orders = window.classic_orders()) orders->place(chart_id, request);
}

// The autotest's market trade, once the risk trades are installed.
void place_autotest_risk_trade(const MainWindowTradeExecution& family, int panel_index,
                               const std::string& source, double stop) {
  // risk_trades is empty until install_risk_trades has stored it, so a request before that does
  // nothing. The stop goes over as a JSON number and the argument after it as JSON null.
  if (family.risk_trades)
    family.risk_trades->_execute_risk_trade_from_chart(panel_index, source, Json(stop), Json(), "market");
}

// The monitor's steps the actions start, run within each emit.
void connect_position_actions_to_monitor(PositionActions& actions, PositionsMonitor& monitor) {
  // Direct connections run the monitor's step on the emitting thread before the emit returns, so
  // the action's next statement already sees the monitor updated. It follows that these signals
  // must be emitted on the thread the monitor's data belongs to; a worker has to hand its result
  // over first.
  constexpr auto direct = Qt::DirectConnection;
  PositionsMonitor* m = &monitor;
  // The monitor gets a plain pointer, and ownership stays with the trade family. The link thus
  // runs both ways: signals from the actions to the monitor, and calls from the monitor to the
  // actions.
  monitor.set_position_actions(&actions);
  QObject::connect(&actions, &PositionActions::live_trades_refresh_wanted, m,
                   &PositionsMonitor::refresh_position_tables, direct);
  // The burst step is called both with and without an argument in this code. The lambda picks the
  // form without one, which a plain member pointer could not do for a signal that carries no
  // value.
  QObject::connect(&actions, &PositionActions::trade_sync_burst_wanted, m, [m] { m->_kick_trade_sync_burst(); },
                   direct);
  // The actions ask for the poll with both arguments true, while the risk trades and the pending
  // orders below pass only the first. Keep that difference when merging these connections.
  QObject::connect(&actions, &PositionActions::positions_poll_wanted, m,
                   [m] { m->_schedule_live_trades_poll(true, true); }, direct);
  QObject::connect(&actions, &PositionActions::trade_monitor_followup_wanted, m,
                   &PositionsMonitor::_schedule_trade_monitor_followup, direct);
  QObject::connect(&actions, &PositionActions::position_levels_hinted, m,
                   &PositionsMonitor::_apply_local_position_level_hint, direct);
  QObject::connect(&actions, &PositionActions::position_volume_hinted, m,
                   &PositionsMonitor::_apply_local_position_volume_hint, direct);
  // The three hints for levels, volume and closing let the monitor change its local picture of a
  // position within the action's own call, without waiting for the next poll to report it.
  QObject::connect(&actions, &PositionActions::position_closed_hinted, m,
                   &PositionsMonitor::_apply_local_position_closed_hint, direct);
  QObject::connect(&actions, &PositionActions::recently_closed_hold_wanted, m,
                   &PositionsMonitor::_mark_recently_closed_position_hold, direct);
  QObject::connect(&actions, &PositionActions::partial_close_hold_wanted, m,
                   [m](const std::string& key, long long ticket, double volume) {
                     m->_remember_broker_partial_close_hold(key, ticket, volume);
                   },
                   direct);
  // The counterpart of the hold just above: one signal has the monitor remember a partial close,
  // the other has it forget it. Connecting only one of them would leave holds that are never
  // cleared through this route, or never made.
  QObject::connect(&actions, &PositionActions::partial_close_hold_cleared, m,
                   &PositionsMonitor::_clear_broker_partial_close_hold, direct);
  QObject::connect(&actions, &PositionActions::level_modify_recorded, m,
                   &PositionsMonitor::_record_trade_level_modify_result, direct);
}

// The monitor's steps after an open, run within each emit.
void connect_opened_trade_lines_to_monitor(OpenedTradeLines& lines, PositionsMonitor& monitor) {
  // Same rule as for the actions: each step is finished when the emit returns, on the emitting
  // thread. Code in the trade lines that follows an emit may therefore rely on the monitor having
  // taken the note.
  constexpr auto direct = Qt::DirectConnection;
  PositionsMonitor* m = &monitor;
  // The starter's return value is dropped on purpose, since a signal has nobody to give it to.
  // Whether pollers were started cannot be learned from this emit.
  QObject::connect(&lines, &OpenedTradeLines::darid_izor_pollers_wanted, m,
                   [m](long long account_id) { (void)m->start_local_meta_pollers(account_id); }, direct);
  QObject::connect(&lines, &OpenedTradeLines::trade_sync_burst_wanted, m, [m] { m->_kick_trade_sync_burst(); },
                   direct);
  QObject::connect(&lines, &OpenedTradeLines::provisional_visual_noted, m,
                   &PositionsMonitor::note_classic_provisional_visual, direct);
  QObject::connect(&lines, &OpenedTradeLines::latency_context_noted, m,
                   &PositionsMonitor::note_classic_latency_context, direct);
  // The signal names one ticket and the monitor's hold takes a list, so the lambda wraps it:
  // ticket 71 goes over as {71}, with the hold time in milliseconds unchanged.
  QObject::connect(&lines, &OpenedTradeLines::open_visual_hold_wanted, m,
                   [m](const std::string& account_key, long long ticket, qint64 hold_ms) {
                     m->_remember_broker_visual_open_hold(account_key, {ticket}, hold_ms);
                   },
                   direct);
  QObject::connect(&lines, &OpenedTradeLines::position_open_hinted, m,
                   &PositionsMonitor::_apply_local_position_open_hint, direct);
}

// The monitor's steps after a risk trade, run within each emit.
void connect_risk_trades_to_monitor(RiskTrades& trades, PositionsMonitor& monitor) {
  // As in the two functions above, the steps run inside the emit and on its thread, so a risk
  // trade continues with the monitor already told.
  constexpr auto direct = Qt::DirectConnection;
  PositionsMonitor* m = &monitor;
  QObject::connect(&trades, &RiskTrades::darid_izor_pollers_wanted, m,
                   [m](long long account_id) { (void)m->start_local_meta_pollers(account_id); }, direct);
  // Here the burst signal carries a flag, and it must reach the monitor. The lambdas for the other
  // features call the same step without an argument, so copying one of them here would lose the
  // flag silently.
  QObject::connect(&trades, &RiskTrades::trade_sync_burst_wanted, m,
                   [m](bool magic) { m->_kick_trade_sync_burst(magic); }, direct);
  QObject::connect(&trades, &RiskTrades::positions_poll_wanted, m, [m] { m->_schedule_live_trades_poll(true); },
                   direct);
  QObject::connect(&trades, &RiskTrades::pending_orders_window_refresh_wanted, m,
                   &PositionsMonitor::refresh_pending_orders_table, direct);
}

// The monitor's steps the pending orders start, run within each emit.
void connect_pending_orders_to_monitor(PendingOrders& orders, PositionsMonitor& monitor) {
  // Direct again, so that a canceled order's hold is noted before the pending orders go on, for
  // example to ask for a table refresh that would otherwise run without the hold.
  constexpr auto direct = Qt::DirectConnection;
  PositionsMonitor* m = &monitor;
  QObject::connect(&orders, &PendingOrders::recently_canceled_hold_wanted, m,
                   [m](const std::string& tag, long long ticket, const std::string& symbol, const std::string& key) {
                     m->_mark_recently_canceled_pending_hold(tag, ticket, symbol, key);
                   },
                   direct);
  QObject::connect(&orders, &PendingOrders::pending_orders_updated, m,
                   &PositionsMonitor::note_live_pending_orders_updated, direct);
  QObject::connect(&orders, &PendingOrders::trade_sync_burst_wanted, m, [m] { m->_kick_trade_sync_burst(); },
                   direct);
  QObject::connect(&orders, &PendingOrders::positions_poll_wanted, m, [m] { m->_schedule_live_trades_poll(true); },
                   direct);
  QObject::connect(&orders, &PendingOrders::pending_orders_window_refresh_wanted, m,
                   &PositionsMonitor::refresh_pending_orders_table, direct);
}

}  // namespace main_window_trading_cpp

namespace mwt = main_window_trading_cpp;

// Only the actions are required from the start. The tool modes, pending orders, risk trades and
// autotest are set afterwards by the install functions, so code that uses those members must allow
// for null, while the actions are used without a check.
MainWindowTradeExecution::MainWindowTradeExecution(std::unique_ptr<PositionActions> position_actions)
    : actions(std::move(position_actions)) {}

// Defaulted here and not in the class, because a unique_ptr can delete only a complete type.
// PositionActions is complete in this source, as it is constructed here.
MainWindowTradeExecution::~MainWindowTradeExecution() = default;

// Gives a borrowed pointer that is valid only as long as the family lives. Null in, null out, so a
// caller may pass whatever the window currently has without testing it first.
PositionActions* installed_position_actions(const MainWindowTradeExecution* family) {
  return family ? family->actions.get() : nullptr;
}

TradeToolModes* installed_trade_tool_modes(const MainWindowTradeExecution* family) {
  return family ? family->tool_modes.get() : nullptr;
}

// Null has two causes: there is no family, or the family exists and install_pending_orders has not
// run for it yet. The bare pointer does not share ownership, so do not keep it beyond the family.
PendingOrders* installed_pending_orders(const MainWindowTradeExecution* family) {
  return family ? family->pending_orders.get() : nullptr;
}

// The result tells only whether the request was handed on, not whether the position was modified;
// that is left to `done`. With no family the answer is false and `done` is destroyed without being
// called, so the caller must finish the request itself.
bool modify_position_via_trade_family(MainWindowTradeExecution* family,
                                      const MainWindowTradeExecution::ModifyRequest& request,
                                      MainWindowTradeExecution::ModifyDone done) {
  if (!family) return false;
  family->actions->_proxy_position_modify(request, std::move(done));
  return true;
}


// Runs before the installs of pending orders, risk trades and autotest: each of those starts from
// window.trade_execution() and gives up with null when there is no family. The steps inside are
// ordered too: actions and tool modes exist and the monitor is connected before the window gets
// the family, and the chart's signals are connected last.
std::shared_ptr<MainWindowTradeExecution> install_trade_execution(MainWindow& window) {
  MainWindow* w = &window;
  // One named worker per command, which the window waits for at close.
  Launcher launch = window.background_threads().launcher(mwt::POSITION_WORKER_NAME);
  auto actions = std::make_unique<PositionActions>(PositionActions::Dependencies{
      window.trade_accounts().connection(), window.trade_accounts().commands(), window.chart_panels(),
      std::move(launch), window.money_management(), window.positions_monitor(), &window.drawings_glue()});
  // No connection type is given, so Qt decides at each emit: a message emitted on the window's
  // thread is shown at once, one from another thread is queued to the status bar's thread.
  QObject::connect(actions.get(), &PositionActions::status_message, w->statusBar(), &QStatusBar::showMessage);
  // The window is the context object, so Qt drops the connection when the window goes, and the
  // captured pointer is not used after that.
  QObject::connect(
      actions.get(), &PositionActions::toast_wanted, w,
      [w](const QString& text, int ms, ChartPanel* panel) { mwt::show_chart_toast(*w, text, ms, panel); });
  // Moving the unique_ptr changes the owner but not the address of the actions, so the two
  // connections made above stay valid. From here on, reach them through the family, as `actions`
  // is now null.
  auto family = std::make_shared<MainWindowTradeExecution>(std::move(actions));
  family->tool_modes = std::make_shared<TradeToolModes>(TradeToolModes::Dependencies{
      &window.clock(), window.chart_panels(), &window.drawings_glue(), window.positions_monitor()});
  JournalFeature* journal = &window.journal();
  // The journal step takes a list of tickets, so the single closed ticket is wrapped in an array,
  // and a JSON null fills the argument between it and the account key. Being direct, the request
  // is queued before the closing code continues.
  QObject::connect(
      family->actions.get(), &PositionActions::journal_after_close_wanted, journal,
      [journal](long long ticket, const std::string& account_key) {
        journal->_queue_forced_journal_after_close(Json::array({ticket}), Json(), account_key);
      },
      Qt::DirectConnection);
  // The monitor is optional. Without one the actions still work and emit, but no monitor step
  // follows.
  if (PositionsMonitor* monitor = window.positions_monitor())
    mwt::connect_position_actions_to_monitor(*family->actions, *monitor);
  window.set_trade_family(family);
  // The chart's line buttons and gestures, to the family's parts: a click during teardown finds none.
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  // The actions are the receiver, so this connection ends with them. The same holds for the tool
  // modes in the next one, and neither needs an explicit disconnect.
  QObject::connect(&lifecycle, &ChartLifecycle::trade_line_action_requested, family->actions.get(),
                   &PositionActions::_on_trade_line_action);
  QObject::connect(&lifecycle, &ChartLifecycle::trade_tool_mode_changed, family->tool_modes.get(),
                   &TradeToolModes::on_chart_trade_tool_mode_changed);
  return family;
}


// Builds both parts as a pair whose ownership goes to the caller. The opened trade lines come
// first because the classic orders' order_opened signal is connected to them. Moving the returned
// pair is harmless for the connections, since the objects themselves stay where they are.
WindowChartOrders make_window_chart_orders(MainWindow& window) {
  MainWindow* w = &window;
  WindowChartOrders orders;
  orders.opened_trade_lines = std::make_unique<OpenedTradeLines>(OpenedTradeLines::Dependencies{
      window.clock(), window.trade_accounts().live_trade_lists(), window.chart_panels(),
      window.trade_accounts(), window.positions_monitor(), &window.drawings_glue()});
  if (PositionsMonitor* monitor = window.positions_monitor())
    mwt::connect_opened_trade_lines_to_monitor(*orders.opened_trade_lines, *monitor);
  // Direct, so the watch is registered before the emit returns and the code after the emit cannot
  // run ahead of it. The context is looked up at that moment, not now.
  QObject::connect(
      orders.opened_trade_lines.get(), &OpenedTradeLines::darid_izor_order_watch_wanted, w,
      [w](const std::string& request_id, const std::string& symbol, const std::string& side, double volume,
          const std::string& kind) {
        mwt::watch_darid_izor_order(*w, request_id, symbol, side, volume, kind);
      },
      Qt::DirectConnection);
  // One named worker per order, held in the `_order_worker` slot and waited
  // for at close; with no worker to be had it runs here.
  Launcher launch = window.background_threads().launcher(mwt::ORDER_WORKER_NAME, mwt::ORDER_WORKER_SLOT,
                                                         BackgroundThreads::AfterShutdown::run_here);
  // The context is read once, here, and is null if it has not been built yet. To have the classic
  // orders receive it, build it before calling this function; the watch above, in contrast, asks
  // the window on each emit.
  orders.classic_orders = std::make_unique<ClassicOrders>(ClassicOrders::Dependencies{
      window.trade_accounts().connection(), window.clock(), window.chart_panels(), window.trade_accounts(),
      window.trade_accounts().commands(), std::move(launch), window.positions_monitor(),
      window.darid_izor_context_if_built(), &window.chart_lifecycle()});
  QObject::connect(orders.classic_orders.get(), &ClassicOrders::status_message, w->statusBar(), &QStatusBar::showMessage);
  // A filled order goes on to its trade lines by signal, so ClassicOrders needs no pointer to
  // them. If either object is destroyed, Qt removes the link.
  QObject::connect(orders.classic_orders.get(), &ClassicOrders::order_opened, orders.opened_trade_lines.get(),
                   &OpenedTradeLines::after_classic_open);
  // A panel's Buy and Sell, within the panel's emit.
  QObject::connect(&window.workspace_activation(), &WorkspaceActivation::trade_requested,
                   orders.classic_orders.get(), &ClassicOrders::place, Qt::DirectConnection);
  return orders;
}

// Call it after install_pending_orders: the family's pending orders are read once below and passed
// on as a plain pointer, which stays null if they are installed later. Without a family nothing is
// built and the result is null.
std::shared_ptr<RiskTrades> install_risk_trades(MainWindow& window) {
  auto* family = window.trade_execution();
  if (!family) return nullptr;
  MainWindow* w = &window;
  // A worker the shutdown waits for; with none to be had the job runs here.
  RiskTrades::NamedLauncher launch = [w](const std::string& name, std::function<void()> job) {
    (void)w->background_threads().start(name, std::move(job), {}, BackgroundThreads::AfterShutdown::run_here);
  };
  TradeAccounts& accounts = window.trade_accounts();
  // The commission sources are gathered from the window once and shared as a const object, so the
  // trades can hold on to them without anyone changing them meanwhile. The launcher is moved in
  // and must not be used afterwards.
  auto trades = std::make_shared<RiskTrades>(RiskTrades::Dependencies{
      accounts.connection(), window.clock(), window.chart_panels(), accounts,
      accounts.commands(), accounts, std::move(launch), window.money_management(), family->pending_orders.get(),
      window.positions_monitor(), window.darid_izor_context_if_built(),
      std::make_shared<const LocalMetaCommissionSources>(local_meta_commission_sources(window))});
  if (PositionsMonitor* monitor = window.positions_monitor()) mwt::connect_risk_trades_to_monitor(*trades, *monitor);
  // The plan is passed to the positions part that the window answers at the time of the emit, so
  // nothing about that part is captured here.
  QObject::connect(trades.get(), &RiskTrades::darid_izor_order_planned, w, [w](const Json& plan) {
    w->local_meta_positions()._remember_local_meta_pending_mm_plan(plan);
  });
  QObject::connect(trades.get(), &RiskTrades::status_message, w->statusBar(), &QStatusBar::showMessage);
  // Direct, unlike the opened-position connection after it: the line has been handed to the trade
  // rays when the emit returns.
  QObject::connect(
      trades.get(), &RiskTrades::pending_order_line_wanted, w,
      [w](const PendingOrderLineRequest& line) { mwt::draw_pending_order_line(*w, line); },
      Qt::DirectConnection);
  // The opened trade lines are looked up through the window on each emit. If the window has none
  // at that moment, the position is opened all the same and only its lines are left out.
  QObject::connect(trades.get(), &RiskTrades::position_opened, w,
                   [w](const TradeLinesAfterOpen& open) { mwt::set_up_opened_trade_lines(*w, open); });
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  QObject::connect(&lifecycle, &ChartLifecycle::magic_trade_requested, trades.get(),
                   &RiskTrades::on_magic_trade_requested);
  QObject::connect(&lifecycle, &ChartLifecycle::parallel_trade_requested, trades.get(),
                   &RiskTrades::on_parallel_trade_requested);
  // The family now shares ownership, which keeps the trades alive if the caller drops the result.
  // It is also what makes the autotest's risk trades possible, since they go through this member.
  family->risk_trades = trades;
  return trades;
}

std::shared_ptr<LatencyAutotest> install_classic_latency_autotest(MainWindow& window) {
  auto* family = window.trade_execution();
  if (!family) return nullptr;
  MainWindow* w = &window;
  // Only objects the window already has are passed in. The trades and orders under test are not
  // among them: the autotest emits requests, and the two connections below carry them out.
  auto autotest = std::make_shared<LatencyAutotest>(LatencyAutotest::Dependencies{
      window.trade_accounts().connection(), window.trade_accounts(), window.chart_panels(), window.positions_monitor(),
      window.scheduler()});
  // The family holds the autotest: no request outlives it.
  QObject::connect(autotest.get(), &LatencyAutotest::risk_trade_requested, w,
                   [family](int panel_index, const std::string& source, double stop) {
                     mwt::place_autotest_risk_trade(*family, panel_index, source, stop);
                   });
  // The classic orders are looked up for each request, so the autotest may be installed before
  // they exist; a request in that state simply places nothing.
  QObject::connect(autotest.get(), &LatencyAutotest::classic_order_requested, w,
                   [w](int chart_id, const ClassicOrderRequest& request) {
                     mwt::place_classic_order(*w, chart_id, request);
                   });
  family->latency_autotest = autotest;
  // The connections above are made in any case, and only the first run depends on the switch. With
  // it off the autotest exists but is idle until something else schedules it.
  if (classic_latency_autotest_enabled()) autotest->schedule(0, CLASSIC_LATENCY_AUTOTEST_FIRST_DELAY_MS);
  return autotest;
}

// The caller owns the result and has to keep it: the connections have the lock as their sender, so
// they end when it is destroyed.
std::unique_ptr<RiskLock> make_risk_lock(MainWindow& window) {
  MainWindow* w = &window;
  // This launcher has a worker name and a slot but no run-here choice, unlike those for the
  // classic orders and the risk trades, so its behaviour after shutdown is the launcher's default.
  auto lock = std::make_unique<RiskLock>(RiskLock::Dependencies{
      window.store(), window.clock(),
      window.background_threads().launcher("_WardHavenHistoryReadWorker", "_ward_haven_history_worker")});
  QObject::connect(lock.get(), &RiskLock::status_message, w->statusBar(), &QStatusBar::showMessage);
  QObject::connect(lock.get(), &RiskLock::window_title_changed, w, [w](const QString& title) { w->setWindowTitle(title); });
  // The journal and, in the next connection, the status part are asked for when the signal
  // arrives. Neither has to exist in its final form while the lock is being made.
  QObject::connect(lock.get(), &RiskLock::review_snapshot_taken, w,
                   [w](const Json& snapshot) { w->journal().ingest_review_snapshot(snapshot); });
  QObject::connect(lock.get(), &RiskLock::connection_status_changed, w,
                   [w] { w->status().refresh_connection_status_indicators(); });
  return lock;
}

// ---- the pending orders

std::shared_ptr<PendingOrders> install_pending_orders(MainWindow& window) {
  // Needs the family from install_trade_execution and takes its tool modes, so it cannot run
  // first. It should itself run before install_risk_trades, which reads the family's pending
  // orders.
  auto* family = window.trade_execution();
  if (!family) return nullptr;
  MainWindow* w = &window;
  // A named worker the window waits for at close; none after its shut-down.
  PendingOrders::Workers workers = [w](const char* name, std::function<void()> job) {
    // The answer is true only if a worker was started. When start gives null the job has not run
    // here either, unlike the risk trades' launcher, and the false result is how the pending
    // orders learn of it.
    return w->background_threads().start(name, std::move(job)) != nullptr;
  };
  TradeAccounts& accounts = window.trade_accounts();
  // The window's own scheduler is used if it has one, otherwise the Qt scheduler, so the pending
  // orders receive a reference that is always bound.
  auto orders = std::make_shared<PendingOrders>(PendingOrders::Dependencies{
      accounts.connection(), window.clock(), window.scheduler() ? *window.scheduler() : qt_scheduler(),
      accounts.live_trade_lists(), accounts.commands(), window.chart_panels(), std::move(workers),
      family->tool_modes.get(), &window.money_management(), window.positions_monitor(),
      &window.drawings_glue()});
  family->pending_orders = orders;
  // The lambdas below capture this plain pointer and not the shared one. A shared pointer in the
  // chart's connections would keep the orders alive as long as the chart lifecycle. The plain one
  // cannot dangle there, because the orders are also the receiver and Qt drops the connections
  // with them.
  PendingOrders* raw = orders.get();
  if (PositionsMonitor* monitor = window.positions_monitor()) {
    mwt::connect_pending_orders_to_monitor(*raw, *monitor);
    monitor->set_pending_orders(raw);
  }
  // Drawings reported by the tool modes are processed within the report, so the tool modes
  // continue with the pending orders already brought up to date.
  if (family->tool_modes)
    QObject::connect(family->tool_modes.get(), &TradeToolModes::pending_order_drawings_reported, raw,
                     &PendingOrders::_process_pending_order_drawings_payload, Qt::DirectConnection);
  QObject::connect(raw, &PendingOrders::status_message, w->statusBar(), &QStatusBar::showMessage);
  // The chart's requests, typed at the panel's edge; a failure is logged and swallowed.
  ChartLifecycle* lifecycle = &window.chart_lifecycle();
  QObject::connect(lifecycle, &ChartLifecycle::pending_order_set_requested, raw,
                   [raw](int slot, const std::string& tag, double price) {
                     // The tag is trimmed only for this request, so " tp " is set as "tp". Cancel
                     // and line action below pass the tag exactly as the chart sent it.
                     raw->request_set(PendingOrderSetRequest{slot, trim(tag), price});
                   });
  // The text names this handler for the guard. The chart's slot, the first argument, is ignored,
  // as an order to cancel is identified by tag, ticket and symbol.
  guarded_connect(lifecycle, &ChartLifecycle::pending_order_cancel_requested, raw,
                  "MainWindow._on_pending_order_cancel_requested",
                  [raw](int, const std::string& tag, qint64 ticket, const std::string& symbol) {
                    raw->request_cancel(PendingOrderCancelRequest{tag, ticket, symbol});
                  });
  guarded_connect(lifecycle, &ChartLifecycle::pending_order_line_action_requested, raw,
                  "MainWindow._on_pending_order_line_action",
                  [raw](int, const std::string& tag, qint64 ticket, const std::string& symbol,
                        const std::string& action) {
                    raw->request_line_action(PendingOrderLineAction{tag, ticket, symbol, action});
                  });
  return orders;
}

}  // namespace vantrel
