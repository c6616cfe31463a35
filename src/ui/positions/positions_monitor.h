#pragma once
// The positions monitor of the main window: one periodic poll of the
// selected trade account on the GUI thread, a relay or demo fetch on the
// `_LiveTradesWorker` thread, the ordered apply of its answer into the
// window's open positions, pending orders and account figures, and the
// trade-monitor error handling with its toast and reconnect schedule; the
// short holds that keep just-closed, just-opened, partially closed and
// just-cancelled trades steady, the trade-sync bursts of fast polls after a
// trade action, and which charts show a position. It owns the Live Trades
// and Pendings docks, takes what it reads of others in its `Dependencies`
// and tells of its changes through signals.
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "application/trading_runtime/positions_monitor.h"
#include "core/async.h"
#include "core/json.h"
#include "core/result.h"
#include "presentation/shell/bottom_dock.h"
#include "ui/common/darid_izor_lifecycle_parts.h"
#include "ui/money_management/money_management_reads.h"
#include "ui/positions/positions_account.h"
#include "ui/trade_rays/trade_rays_reads.h"

class QComboBox;
class QThread;
class QTimer;

namespace vantrel {

class BackgroundThreads;
class CandleStore;
class ChartPanel;
class Clock;
class DrawingsGlue;
class LiveTradesDock;
class DaridIzorPoller;
class DaridIzorQuotes;
class MoneyManagement;
class MonitorPendingOrders;
class PendingOrdersDock;
class PositionClosesInFlight;
class Scheduler;
class TradeConnection;
class TradeHistoryFeature;
class TradeLevelTraces;
class TradeRays;
struct PollingCadence;

// Hold durations in ms: the default asked for, and the least any hold lasts.
inline constexpr qint64 RECENTLY_CLOSED_HOLD_MS = 7000;
inline constexpr qint64 RECENTLY_CLOSED_HOLD_MIN_MS = 250;
inline constexpr qint64 VISUAL_OPEN_HOLD_MS = 12000;
inline constexpr qint64 VISUAL_OPEN_HOLD_MIN_MS = 1500;
inline constexpr qint64 CANCELED_PENDING_HOLD_MS = 12000;
inline constexpr qint64 CANCELED_PENDING_HOLD_MIN_MS = 1000;
inline constexpr qint64 PARTIAL_CLOSE_HOLD_MS = 5000;
inline constexpr qint64 PARTIAL_CLOSE_HOLD_MIN_MS = 500;
inline constexpr int TRADE_MONITOR_FOLLOWUP_MS = 260;
// The Trade History refreshes a poll asks for: the first of an account, after a close.
inline constexpr int TRADE_HISTORY_BOOTSTRAP_REFRESH_DELAY_MS = 250;
inline constexpr int TRADE_HISTORY_CLOSE_REFRESH_DELAY_MS = 800;
inline constexpr const char* LOCAL_META_POLLERS_UNAVAILABLE =
    "The Darid-Izor positions and quotes pollers are not available in this build.";

// A partial-close hold: the volume a position is expected to keep until
// `until_ms`; `until_ms` 0 is no hold.
struct PartialCloseHold {
  long long ticket = 0;
  std::string account_key;
  double expected_volume = 0.0;
  qint64 until_ms = 0;
  bool active() const { return until_ms > 0; }
};

// What the poll merge hands the apply: the rows to show and the ticket sets
// (ascending), the held ones in the order they were put back.
struct PollMerge {
  Json rows = Json::array();
  std::vector<long long> previous_tickets;
  std::vector<long long> new_tickets;
  std::vector<long long> closed_tickets;  // before the partial-close holds
  std::vector<long long> held_tickets;
  std::vector<long long> effective_closed_tickets;
};

struct PositionsMonitorDependencies {
  CandleStore* store = nullptr;
  const Clock* clock = nullptr;
  // The selected account's session, relay host and port, read-only.
  const TradeConnection* connection = nullptr;
  // What it reads and sets of the selected account, and the connects it
  // starts; required, outlives the monitor.
  PositionsAccount* account = nullptr;
  // Timers, deliveries and the worker live with it (the window).
  QObject* context = nullptr;
  // The poll intervals of the processor tier.
  int remote_poll_ms = 500;
  int broker_poll_ms = 500;
  int local_meta_tick_ms = 1200;
  // Workers the window waits for at close, each in its named slot (null:
  // the jobs run on the pool).
  BackgroundThreads* threads = nullptr;
  // The Trade History: its dock, once built, answers the first-fetch rule
  // for a poll of an account after another, with the tickets before and
  // after; null or no dock: never.
  TradeHistoryFeature* history = nullptr;
  // Where burst steps and follow-ups are armed; null: Qt's single shots.
  Scheduler* scheduler = nullptr;
  // Money management: the positions' states it forgets at a stop, the
  // chart id and risk snapshot it keeps per position uid, the symbol's trade
  // math the streamed quote values positions with, and its steps of a poll;
  // null: none, those steps skipped. Outlives the monitor.
  MoneyManagement* money_management = nullptr;
  // What the chart ids read of the workspace: the panels in slot order and
  // the single-chart selector; the primary chart's symbol is the first
  // panel's, else the selector's text. Null: none.
  const std::vector<ChartPanel*>* chart_panels = nullptr;
  const QComboBox* single_symbol_combo = nullptr;
  // The drawings glue: the last panel the user interacted with (0-based),
  // and the trade-rays manager it holds at each read, which tests swap; a
  // manager of another kind, none or no glue: no lines are drawn.
  DrawingsGlue* drawings = nullptr;
  // The window's own trade rays, whose position snapshots list the charts
  // that draw a position; null: none.
  const TradeRays* chart_rays = nullptr;
};

class PositionsMonitor;

// The monitor's account key; a failure without a monitor or when the
// selected account cannot trade.
Result<std::string> positions_monitor_account_key(PositionsMonitor* monitor);

// Deletes the Darid-Izor pollers the monitor owns where their types are
// known (the Darid-Izor feature defines it).
struct DaridIzorPollerDelete {
  void operator()(DaridIzorPoller* poller) const;
  void operator()(DaridIzorQuotes* quotes) const;
};

class PositionsMonitor : public QObject,
                         public DaridIzorPollers,
                         public MoneyManagementPositions,
                         public TradeRaysMonitor {
  Q_OBJECT

 public:
  using Dependencies = PositionsMonitorDependencies;
  explicit PositionsMonitor(Dependencies dependencies);
  ~PositionsMonitor() override;

  // The selected account it reads and sets.
  PositionsAccount& account() const { return *s_.account; }
  // The symbol's trade math (money management's); empty object: none.
  Json symbol_trade_math(const std::string& symbol) const;
  // The pending orders and position actions, built after the monitor: what
  // its docks read of the order states and closes in flight, and the orders'
  // steps of a poll (their lines, a demo account's projection, the orders
  // that became positions). Null: none, those steps skipped; each is
  // followed while the object behind it lives.
  void set_pending_orders(MonitorPendingOrders* orders);
  MonitorPendingOrders* pending_orders() const;
  void set_position_actions(const PositionClosesInFlight* actions);
  const PositionClosesInFlight* position_actions() const;

  // The positions' stop-loss and take-profit traces; null without a store.
  TradeLevelTraces* level_traces() { return level_traces_.get(); }
  // After the account accepted a modify: a null level is left alone, one
  // not above 0 is a removal.
  void _record_trade_level_modify_result(long long ticket, const Json& sl, const Json& tp);

  // ---- the guarded entries of the window's commands
  void stop_live_trades_polling();
  // After an account was selected.
  void start_live_trades_monitor() override;
  void schedule_live_trades_poll(bool forced);

  // ---- the cycle
  std::optional<std::string> _get_trade_monitor_account_key() override;
  void _start_live_trades_monitor();
  void _stop_live_trades_monitor(bool clear_lines = false);
  void _schedule_live_trades_poll(bool force = false, bool fast_positions_only = false);
  // The Live Trades dock, once it is built; until then no account figures are fetched.
  void note_live_trades_dock_built() { live_trades_dock_built_ = true; }

  // ---- the Live Trades dock (positions/live_trades_dock; the window builds it in main_window_positions.cpp)
  // The bottom docks it opens (Live Trades, Pendings).
  bool offers_dock(BottomDock dock) const;
  void open_dock(BottomDock dock);
  // Rows of the live and pending tables again, e.g. after a symbol mapping changed.
  void refresh_position_tables();
  // An error of the trade connection the Live Trades window shows until the
  // next poll answers or the monitor stops.
  void set_live_trades_last_error(const std::string& error);
  // The tables' theme, layouts and buttons after a theme or display change.
  void apply_theme();
  void set_live_trades(std::unique_ptr<LiveTradesDock> live_trades);
  // Null until installed.
  LiveTradesDock* live_trades() const { return live_trades_.get(); }
  // ---- the Pendings dock (positions/pending_orders_dock; the window builds it in main_window_positions.cpp)
  void set_pending_orders_dock(std::unique_ptr<PendingOrdersDock> dock);
  // Null until installed.
  PendingOrdersDock* pending_orders_dock() const { return pending_dock_.get(); }
  // The Pendings dock brought up to date when it is shown.
  void refresh_pending_orders_table();
  void restyle_tables();
  // A quote patch of the shown positions and account figures, stamped now.
  void store_quote_patch(Json positions, Json account_info);

  // ---- the Darid-Izor positions poller (main_window_local_meta_poller.cpp)
  // The positions and quotes pollers of the account; a failure (also: no
  // poller installed) keeps the account from showing as connected.
  Result<bool> start_local_meta_pollers(long long account_id) override;
  // The quote lines on the panels go too with `clear_quote_panels`.
  void stop_local_meta_pollers(bool clear_quote_panels = true);
  void set_local_meta_poller(std::unique_ptr<DaridIzorPoller> poller);
  // Null until installed.
  DaridIzorPoller* local_meta_poller() const { return local_meta_poller_.get(); }
  // A Darid-Izor snapshot's rows as the shown positions of the key, stamped now, the error cleared.
  void store_local_meta_positions(Json rows, const std::string& account_key);
  // The account figures of a Darid-Izor report, stamped now.
  void store_local_meta_account_info(Json info);
  // ---- the Darid-Izor quotes poller (main_window_local_meta_quotes.cpp)
  void set_local_meta_quotes(std::unique_ptr<DaridIzorQuotes> quotes);
  // Null until installed.
  DaridIzorQuotes* local_meta_quotes() const { return local_meta_quotes_.get(); }
  void start_local_meta_quotes_poller(long long account_id);
  void stop_local_meta_quotes_poller(bool clear_panels);
  void forget_local_meta_quotes_poller(QThread* thread);

  // ---- errors and reconnect
  void _handle_trade_monitor_error(const std::string& error, const std::string& account_key = {});
  void _notify_trade_monitor_event(const std::string& title, const std::string& message, int timeout_ms = 0);
  void _schedule_trade_proxy_reconnect(int delay_ms = TRADE_PROXY_RECONNECT_DELAY_MS);
  // After a successful connect: no attempt pending and the notice memory empty.
  void reset_reconnect_after_connect();
  qint64 trade_proxy_reconnect_next_ms() const { return reconnect_next_ms_; }

  // ---- what the monitor shows; the lists any thread, the rest the GUI thread
  // Published on the trade accounts' lists, which the trade commands read.
  std::shared_ptr<const Json> live_trades_positions() const override;
  std::shared_ptr<const Json> live_pending_orders() const;
  const Json& live_trades_account_info() const { return account_info_; }
  const std::optional<std::string>& live_trades_snapshot_account_key() const { return snapshot_key_; }
  const std::string& live_trades_last_error() const { return last_error_; }
  qint64 live_trades_last_update_ms() const { return last_update_ms_; }
  qint64 live_pending_orders_last_update_ms() const { return pending_orders_last_update_ms_; }
  // When another family wrote the pending rows (the demo projection).
  void note_live_pending_orders_updated(qint64 now_ms) { pending_orders_last_update_ms_ = now_ms; }
  qint64 live_trades_account_info_last_update_ms() const { return account_info_last_update_ms_; }
  bool poll_inflight() const { return poll_inflight_; }
  // Broker-gateway polls that reached the stream.
  int gateway_polls() const { return gateway_polls_; }
  bool timer_running() const;
  int timer_interval_ms() const;
  int workers_started() const { return workers_started_; }

  // ---- holds (deadlines on the clock, dropped when a check finds them passed)
  void _mark_recently_closed_position_hold(long long ticket, qint64 hold_ms = RECENTLY_CLOSED_HOLD_MS);
  bool _position_close_hold_active(long long ticket, std::optional<qint64> now_ms = std::nullopt);
  // The rows whose ticket is not held as closed; non-mappings dropped.
  Json _filter_recently_closed_positions(const Json& rows);
  void _remember_broker_visual_open_hold(const std::string& account_key,
                                         const std::vector<long long>& tickets,
                                         qint64 duration_ms = VISUAL_OPEN_HOLD_MS);
  bool _broker_visual_open_hold_active(const std::string& account_key, long long ticket,
                                       std::optional<qint64> now_ms = std::nullopt);
  // An empty snapshot after a non-empty one while a previous ticket is held as just opened.
  bool _broker_should_hold_empty_position_snapshot(const std::string& account_key, const Json& previous_rows,
                                                   const Json& incoming_rows,
                                                   std::optional<qint64> now_ms = std::nullopt);
  // (kind "ticket", "tag" or "symbol", account key or empty, value)
  using PendingCancelHoldKey = std::tuple<std::string, std::string, std::string>;
  static std::vector<PendingCancelHoldKey> _pending_cancel_hold_keys(const std::string& client_tag,
                                                                     long long order_ticket,
                                                                     const std::string& symbol,
                                                                     const std::string& account_key);
  void _mark_recently_canceled_pending_hold(const std::string& client_tag, long long order_ticket,
                                            const std::string& symbol, const std::string& account_key,
                                            qint64 hold_ms = CANCELED_PENDING_HOLD_MS);
  // Changes whenever a cancel hold is set, so a cached book knows to be built again.
  long long pending_cancel_holds_revision() const { return canceled_pending_holds_revision_; }
  // The first cancel-hold deadline after `after_ms`, when a hold then ends.
  std::optional<qint64> next_pending_cancel_hold_deadline(qint64 after_ms) const;
  bool _pending_cancel_hold_active(const std::string& client_tag, long long order_ticket,
                                   const std::string& symbol, const std::string& account_key,
                                   std::optional<qint64> now_ms = std::nullopt) override;
  bool _pending_order_row_cancel_hold_active(const Json& row, const std::string& account_key,
                                             std::optional<qint64> now_ms = std::nullopt);
  Json _filter_recently_canceled_pending_orders(const Json& rows, const std::string& account_key);

  // ---- partial-close holds and the poll merge
  void _remember_broker_partial_close_hold(const std::string& account_key, long long ticket,
                                           double expected_volume,
                                           qint64 duration_ms = PARTIAL_CLOSE_HOLD_MS);
  // A copy of the active hold; an inactive one when none.
  PartialCloseHold _broker_partial_close_hold_for(const std::string& account_key, long long ticket,
                                                  std::optional<qint64> now_ms = std::nullopt);
  void _clear_broker_partial_close_hold(const std::string& account_key, long long ticket);
  PollMerge _broker_live_positions_with_partial_holds(const std::string& account_key,
                                                      const Json& previous_rows, const Json& incoming_rows);

  // ---- the broker-gateway stream reducer (its states live until a stop)
  GatewayStreamReducer& stream_reducer() { return *stream_; }

  // ---- trade-sync bursts: forced positions-only polls after a trade action
  void _kick_trade_sync_burst(bool gentle = false);
  void _run_trade_sync_burst_step(long long token);
  void _schedule_trade_monitor_followup(int delay_ms = TRADE_MONITOR_FOLLOWUP_MS);
  long long trade_sync_burst_token() const { return burst_token_; }

  // ---- trade visuals (main_window_positions_visuals.cpp)
  // The charts whose trade overlays a reconcile changed; of them, those
  // that got a pending-order line.
  struct TradeVisualsTouched {
    std::set<int> charts;
    std::set<int> pending_charts;
  };
  // Orders first, then positions; `fast` hands the lines to the manager's
  // caches only and restricts without delay.
  TradeVisualsTouched _reconcile_mt5_trade_visuals(const std::string& account_key, const Json& positions,
                                                   const Json& pending_orders, bool fast = false);
  void _broker_gateway_apply_fast_trade_visuals(const std::string& session, const std::string& account_key,
                                                const Json& positions, const Json& pending_orders,
                                                bool orders_ok = false);

  // ---- local position hints (main_window_positions_hints.cpp): a trade
  // command's result in the shown positions before the next poll lists it
  void _apply_local_position_volume_hint(long long ticket, double volume);
  void _apply_local_position_level_hint(long long ticket, std::optional<double> sl, std::optional<double> tp);
  void _apply_local_position_open_hint(const Json& row);
  void _apply_local_position_closed_hint(long long ticket);

  // ---- which charts show a position
  std::vector<int> _candidate_chart_ids_for_symbol(const std::string& symbol) override;
  bool _chart_id_matches_symbol(int chart_id, const std::string& symbol);
  long long _local_meta_account_id_from_key(const std::string& account_key);
  static std::string _local_meta_account_key_canonical(const std::string& account_key);
  static bool _local_meta_account_keys_match(const std::string& a, const std::string& b);
  // Upper case, in the order found.
  std::vector<std::string> _local_meta_symbol_aliases_for_account(const std::string& symbol,
                                                                  const std::string& account_key);
  std::vector<int> _candidate_chart_ids_for_local_meta_position_symbol(
      const std::string& symbol, const std::string& account_key) override;
  bool _local_meta_chart_id_matches_position_symbol(int chart_id, const std::string& symbol,
                                                    const std::string& account_key);
  int _local_meta_owner_chart_id_from_position_row(const Json& row, const std::string& symbol,
                                                   const std::string& account_key);
  // The one chart a position belongs to; 0: none. An empty snapshot reads the trade-rays manager's.
  int _preferred_trade_chart_id_for_position(long long ticket, const std::string& account_key,
                                             const std::string& symbol, const Json& snapshot = Json(),
                                             const std::vector<int>& fallback_chart_ids = {});
  // The same from the trade-rays manager's snapshot alone.
  int preferred_chart_id(long long ticket, const std::string& account_key,
                         const std::string& symbol) override {
    return _preferred_trade_chart_id_for_position(ticket, account_key, symbol);
  }
  // The order ticket of a pending order known by its client tag; 0: none.
  // With `refresh_proxy` the account's list is read on a worker while this waits.
  long long _resolve_pending_order_ticket(const std::string& client_tag, const std::string& symbol = {},
                                          const std::optional<Json>& current_orders = std::nullopt,
                                          bool refresh_proxy = false);
  // What an order's set-up records per ticket for the preferred chart (its
  // latency context and its provisional visual, each with a `chart_id`).
  void note_classic_latency_context(long long ticket, const Json& context);
  void note_classic_provisional_visual(long long ticket, const Json& visual);
  // Moves whenever either record above changes: a position's preferred chart reads them.
  unsigned long long classic_records_revision() const { return classic_records_revision_; }
  const std::map<long long, Json>& classic_latency_by_ticket() const { return classic_latency_by_ticket_; }
  const std::map<long long, Json>& classic_provisional_visuals() const {
    return classic_provisional_visuals_;
  }

  // ---- trade latency traces (trading/trade_latency.cpp); GUI thread
  // One latency event, with the elapsed ms of every ticket it names that has
  // a latency context and the first context's trace id; never fails outward.
  void _trade_latency_trace(const std::string& event, const Json& fields);
  // After every applied positions snapshot: the provisional visuals the rows
  // confirm, or that are over 20 s old, go with their lines.
  void _clear_matching_classic_provisional_visuals(const std::string& account_key, const Json& rows);

 signals:
  // `live_trades_last_error()` changed: the Live Trades dock's status line follows.
  void last_error_changed();
  // The shown positions, account figures or their error changed (a poll, a
  // hint, a stop, a mapping): the Live Trades table redraws.
  void positions_changed();
  // The pending orders or what their rows read changed: the Pendings table
  // redraws; `book_anew`: its book is built again (a symbol mapping changed).
  void pending_orders_changed(bool book_anew);
  // The rows a poll, a hint or a stop shows anew, for the journal recorder
  // (a quote patch and the Darid-Izor poller hand theirs on themselves).
  void positions_shown(const Json& rows);
  // Positions that closed without our command (stops, targets, another
  // terminal), with the rows shown before, for the forced journal prompt.
  void positions_closed_elsewhere(const Json& tickets, const Json& rows_before, const QString& account_key);
  // The Trade History should fetch after the delay, for the reason.
  void history_refresh_wanted(const QString& reason, int delay_ms);
  // The rows a quote patch of Live Trades stored, for the journal recorder
  // and the chart lines' profit badges; its listeners may throw.
  void quote_patched(const Json& positions, const QString& account_key);
  // The real-server quote display has nothing to show (no account needs the relay).
  void stream_quotes_cleared();
  // A streamed quote for the panels of its symbol.
  void stream_quote_received(const QString& symbol, const Json& quote);
  // A trade-monitor notice for the chart toast, shown for the time.
  void toast_wanted(const QString& message, int timeout_ms);

 private:
  struct PollRequest;
  struct PollResult;
  bool _poll_gateway_status(const std::string& session, long long account_id, bool broker_busy);
  void _poll_gateway_stream(const std::string& session, const std::string& key, long long account_id);
  GatewayStreamHooks _gateway_stream_hooks();
  void _start_relay_fetch(const PollRequest& request);
  // A Darid-Izor account's pending orders, listed off the GUI thread when due.
  void _poll_local_meta_pending_orders(const LiveTradesEndpoint& endpoint, const std::string& key,
                                       long long account_id, bool force, bool fast_positions_only);
  void _apply_local_meta_pending_orders(const std::string& key, const Json& orders);
  void _apply_live_trades_result(const PollResult& result);
  void _apply_ok_result(const PollResult& result, const std::string& key, bool visuals_applied = false);
  struct ReconcilePass;
  std::string _pending_order_client_tag(const ReconcilePass& pass, const Json& row, long long ticket);
  void _reconcile_pending_order(ReconcilePass& pass, const Json& row);
  void _reconcile_position(ReconcilePass& pass, const Json& row);
  // The relay and demo poll's lines: closed tickets, reconcile, pending lines, cache and prune.
  void _apply_trade_lines(const std::string& key, const PollMerge& merge, bool orders_ok, bool demo,
                          bool account_changed);
  // The shown positions replaced by a hint, handed to the journal recorder.
  void publish_hinted_positions(Json rows);
  void _run_remembered_request();
  void _run_reconnect_attempt(int delay_ms);
  void _set_connection_states(const std::optional<std::string>& proxy, const std::optional<std::string>& mt);
  // The lists published on the accounts (a new list each time).
  void _publish_positions(Json rows);
  void _publish_pending_orders(Json rows);
  void _set_last_error(std::string error);
  bool _step(const std::string& name, const std::function<void()>& step);
  // The Live Trades table after an apply, a failed poll or a stop.
  void refresh_live_trades_table();
  // A single shot on the scheduler, its body under one guard.
  void _single_shot(int delay_ms, const std::string& name, std::function<void()> body);
  Launcher _tracked_launcher(const char* thread_name, const std::string& slot);
  std::optional<long long> _ticket_in_orders(const Json& orders, const std::string& tag,
                                             const std::string& symbol);
  std::string _session_text() const;
  bool _has_working_connection() const;
  bool _broker_busy();
  std::optional<Json> _selected_account_cached_record(long long account_id, bool broker);

  // The workspace's (chart id, symbol) pairs: read once per reconcile pass.
  using ChartPanelList = std::vector<std::pair<int, std::string>>;
  std::shared_ptr<const ChartPanelList> _chart_panel_list();
  // The single-chart selector's text, and the primary chart's symbol (the
  // first panel's, else the selector's; trimmed, upper case); empty: none.
  std::string _single_chart_symbol() const;
  std::string _primary_chart_symbol() const;
  // The glue's trade-rays manager when it is the window's kind; null: no lines.
  TradeRays* _trade_rays() const;

  Dependencies s_;
  std::shared_ptr<const ChartPanelList> pass_panels_;  // while a reconcile runs
  QPointer<QTimer> poll_timer_;
  QPointer<QObject> alive_;  // deliveries and single shots die with the family
  bool poll_inflight_ = false;
  bool pending_ = false;
  bool pending_force_ = false;
  bool pending_fast_ = false;
  qint64 poll_generation_ = 0;
  int workers_started_ = 0;
  bool live_trades_dock_built_ = false;

  std::optional<std::string> snapshot_key_;
  Json account_info_ = Json::object();
  std::string account_info_last_error_;
  std::string last_error_;
  qint64 last_update_ms_ = 0;
  qint64 pending_orders_last_update_ms_ = 0;
  qint64 account_info_last_update_ms_ = 0;

  std::string last_notice_key_;
  qint64 last_notice_ms_ = 0;
  qint64 reconnect_next_ms_ = 0;
  bool busy_recheck_pending_ = false;
  int gateway_polls_ = 0;

  std::map<long long, qint64> closed_holds_;
  std::map<std::pair<std::string, long long>, qint64> visual_open_holds_;
  std::map<PendingCancelHoldKey, qint64> canceled_pending_holds_;
  long long canceled_pending_holds_revision_ = 0;
  // (0, account key, ticket) and (1, "", ticket) for the bare ticket.
  std::map<std::tuple<int, std::string, long long>, PartialCloseHold> partial_holds_;
  long long burst_token_ = 0;
  std::map<long long, Json> classic_latency_by_ticket_;
  std::map<long long, Json> classic_provisional_visuals_;
  unsigned long long classic_records_revision_ = 0;
  std::unique_ptr<TradeLevelTraces> level_traces_;
  std::unique_ptr<GatewayStreamReducer> stream_;
  std::unique_ptr<LiveTradesDock> live_trades_;
  std::unique_ptr<PendingOrdersDock> pending_dock_;
  MonitorPendingOrders* pending_orders_ = nullptr;
  QPointer<QObject> pending_orders_object_;  // null once the pending orders are gone
  const PositionClosesInFlight* position_actions_ = nullptr;
  QPointer<const QObject> position_actions_object_;  // null once the position actions are gone
  std::unique_ptr<DaridIzorQuotes, DaridIzorPollerDelete> local_meta_quotes_;
  // Last: it goes first, while the docks it refreshes still exist.
  std::unique_ptr<DaridIzorPoller, DaridIzorPollerDelete> local_meta_poller_;
};

}  // namespace vantrel
