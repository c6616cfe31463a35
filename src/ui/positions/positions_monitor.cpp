/*
 * Keeps the selected trade account's positions, pending orders and account figures current, and
 * spreads each accepted answer to the published lists, chart lines, money management, history and
 * tables. A timer tick enters _schedule_live_trades_poll, which picks a source by the session
 * text: a relay worker, a gateway stream read in place, or local pollers with a worker for pending
 * orders. Relay answers and changed gateway streams meet in _apply_ok_result. poll_generation_
 * rejects worker answers from before a stop, and poll_inflight_ holds back a new worker until the
 * current one has answered.
 */
#include "ui/positions/positions_monitor.h"

#include <QString>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <set>

#include "application/trading_runtime/demo_pending_projection.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_rows.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "trading/backends/base.h"
#include "trading/demo_engine.h"
#include "trading/money/mm_position_state.h"
#include "trading/pending/pending_order_model.h"
#include "ui/common/background_threads.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/traces.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/monitor_pending_orders.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/position_closes.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace ui_positions_monitor_cpp {

// The relay fetch and the local pending-order listing launch under this one slot and the same
// thread name.
constexpr const char* WORKER_SLOT = "_live_trades_worker";
// Used when no backend supplies a monitor key of its own: a selection key of "7" becomes
// "trade-account:7".
constexpr const char* MONITOR_KEY_PREFIX = "trade-account:";
constexpr const char* DEMO_SESSION_REFUSED = "Remote account is not connected.";

// Position-step delays of a trade-sync burst, by backend.
const std::vector<int> BURST_LOCAL_META_MS{1200};
// Each number counts from the kick, not from the step before it, so this burst polls 40, 160, 420
// and 900 ms after the kick.
const std::vector<int> BURST_GATEWAY_MS{40, 160, 420, 900};
const std::vector<int> BURST_GATEWAY_GENTLE_MS{180, 480, 1000};
const std::vector<int> BURST_OTHER_MS{250, 1400};
const std::vector<int> BURST_OTHER_GENTLE_MS{450, 1600};

// The set already sorts the tickets, so a limit keeps the highest ones: {3, 5, 9} with last = 2
// gives [5, 9]. A limit of 0 keeps the whole list.
Json ascending(const std::set<long long>& tickets, std::size_t last = 0) {
  Json out = Json::array();
  std::vector<long long> list(tickets.begin(), tickets.end());
  const std::size_t from = last > 0 && list.size() > last ? list.size() - last : 0;
  for (std::size_t i = from; i < list.size(); ++i) out.push_back(list[i]);
  return out;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test that
// does not scan the rest of the text.
bool is_gateway_session(const std::string& session) {
  return session.rfind("broker-gateway:", 0) == 0;
}

bool is_local_meta_session(const std::string& session) {
  return starts_with_ci(session, "darid-izor:");
}

// The account's display name, else "<login> / <server>" with "-" for a missing part.
std::string account_label(const Json& record) {
  std::string label = first_text(record, {"display_name", "name", "label"});
  if (!label.empty()) return label;
  std::string login = first_text(record, {"login", "account_no"});
  std::string server = first_text(record, {"server_name", "server"});
  return (login.empty() ? "-" : login) + " / " + (server.empty() ? "-" : server);
}

// Stands in for a gateway status when a session is still connecting or lacks a part, so connected
// is false whatever the session word says.
Json monitor_status(const char* session) {
  return Json{{"stream_line", "BK"}, {"command_line", "BK"}, {"session", session}, {"connected", false}};
}

}  // namespace ui_positions_monitor_cpp

using namespace ui_positions_monitor_cpp;

// What a relay worker needs, copied on the GUI thread before launch. The worker therefore never
// reads the selection or the connection while the user may be changing them.
struct PositionsMonitor::PollRequest {
  LiveTradesEndpoint endpoint;
  std::string key;
  qint64 generation = 0;
  bool demo = false;
  // Set when a demo session is met under a remote, broker or local-meta selection. The worker then
  // answers with a failure instead of asking the relay, so demo rows are not shown as that
  // account's.
  bool refuse_demo_session = false;
  LiveTradesFetchPlan plan;
  TradeRowsPassInputs rows;
};

// Besides being a worker's answer, this is filled by hand for the gateway stream, which lets both
// sources share _apply_ok_result.
struct PositionsMonitor::PollResult {
  std::string key;
  qint64 generation = 0;
  bool demo = false;
  LiveTradesFetchResult fetch;
};

PositionsMonitor::PositionsMonitor(Dependencies dependencies) : s_(std::move(dependencies)) {
  stream_ = std::make_unique<GatewayStreamReducer>(_gateway_stream_hooks());
  // This object is the parent of the timer and the context of delayed calls and worker deliveries,
  // so deleting it ends them together. It is itself a child of the outside context and may go
  // first, hence the null checks on it and on the timer.
  alive_ = new QObject(s_.context);
  poll_timer_ = new QTimer(alive_);
  // An interval of 0 would make a QTimer fire on every pass of the event loop, so the floor is 1
  // ms. The timer is only prepared here; _start_live_trades_monitor starts it.
  poll_timer_->setInterval(std::max(1, s_.remote_poll_ms));
  guarded_connect(poll_timer_.data(), &QTimer::timeout, alive_.data(),
                  "PositionsMonitor._schedule_live_trades_poll",
                  [this] { _schedule_live_trades_poll(false, false); });
  // Level traces need both the store and the clock. Without either, level_traces_ stays null and
  // its users skip their work.
  if (s_.store && s_.clock) {
    // The time-zone callback captures this local pointer by value, so it does not depend on the
    // monitor object.
    CandleStore* store = s_.store;
    level_traces_ = std::make_unique<TradeLevelTraces>(*store, *s_.clock,
                                                       [store] { return _trade_display_time_zone_id(*store); });
  }
}

PositionsMonitor::~PositionsMonitor() {
  // Deliveries and single shots are children of alive_: none outlives this.
  delete alive_.data();
}

// Does nothing without traces or without a monitor key, since a trace is filed under the account's
// key.
void PositionsMonitor::_record_trade_level_modify_result(long long ticket, const Json& sl, const Json& tp) {
  if (!level_traces_) return;
  const std::optional<std::string> key = _get_trade_monitor_account_key();
  if (!key) return;
  (void)_step("_record_trade_level_modify_result",
              [&] { level_traces_->record_modify_result(*key, ticket, sl, tp, *live_trades_positions()); });
}

std::shared_ptr<const Json> PositionsMonitor::live_trades_positions() const {
  return s_.account->live_trade_lists().positions();
}

std::shared_ptr<const Json> PositionsMonitor::live_pending_orders() const {
  return s_.account->live_trade_lists().pending_orders();
}

bool PositionsMonitor::timer_running() const {
  return poll_timer_ && poll_timer_->isActive();
}

int PositionsMonitor::timer_interval_ms() const {
  return poll_timer_ ? poll_timer_->interval() : 0;
}

// Runs one step under capture, with a name for its failure, and turns the outcome into a bool.
// Methods that chain several steps rely on a failing step not stopping the ones after it.
bool PositionsMonitor::_step(const std::string& name, const std::function<void()>& step) {
  return static_cast<bool>(capture("PositionsMonitor." + name, step));
}

void PositionsMonitor::_single_shot(int delay_ms, const std::string& name, std::function<void()> body) {
  // Once the context object is gone nothing is scheduled, so a late call cannot leave a callback
  // that points at a destroyed monitor.
  if (!alive_) return;
  // The body is wrapped in _step here, so a delayed body gets the same guard as one run directly.
  auto run = [this, name, body = std::move(body)] { _step(name, body); };
  Scheduler& scheduler = s_.scheduler ? *s_.scheduler : qt_scheduler();
  if (!scheduler.single_shot(std::max(0, delay_ms), alive_.data(), run)) run();  // no timer: at once
}

// Without a thread tracker this returns an empty launcher, which callers hand on to run_off_thread
// as it is.
Launcher PositionsMonitor::_tracked_launcher(const char* thread_name, const std::string& slot) {
  return s_.threads ? s_.threads->launcher(thread_name, slot) : Launcher();
}

std::string PositionsMonitor::_session_text() const {
  return s_.connection->session();
}

// Outside the gateway a session text is enough to count as working. A gateway session also needs
// its socket connected, because its text can outlive the socket.
bool PositionsMonitor::_has_working_connection() const {
  const std::string session = _session_text();
  if (session.empty()) return false;
  return !is_gateway_session(session) || broker_gateway_socket_connected(session);
}

// Limited to broker selections: a gateway connect in flight says nothing about the polls of
// another kind of account. The poll uses the answer to show a connecting state and to avoid
// starting a second recovery.
bool PositionsMonitor::_broker_busy() {
  PositionsAccount& accounts = *s_.account;
  return accounts._selected_trade_account_ref().is_broker() &&
         (accounts.broker_gateway_connect_inflight() || accounts.broker_gateway_reconnect_inflight());
}

void PositionsMonitor::_set_connection_states(const std::optional<std::string>& proxy,
                                              const std::optional<std::string>& mt) {
  s_.account->set_connection_states(proxy, mt);
}

void PositionsMonitor::_publish_positions(Json rows) {
  s_.account->live_trade_lists().publish_positions(std::move(rows));
}

void PositionsMonitor::_publish_pending_orders(Json rows) {
  s_.account->live_trade_lists().publish_pending_orders(std::move(rows));
}

void PositionsMonitor::_set_last_error(std::string error) {
  // A poll that fails the same way on each tick signals once, and so does a run of successes that
  // clear the error again and again.
  if (error == last_error_) return;
  last_error_ = std::move(error);
  emit last_error_changed();
}

// ---- key

Result<std::string> positions_monitor_account_key(PositionsMonitor* monitor) {
  if (!monitor) return Failure{"the positions monitor is not available"};
  const std::optional<std::string> key = monitor->_get_trade_monitor_account_key();
  if (!key) return Failure{"the selected account cannot trade"};
  return Result<std::string>::success(*key);
}

// The backend's own key wins over the one built from the selection. No value means that the
// selection cannot trade or has no key; several callers turn that into an empty string, so an
// empty key must never be taken for an account.
std::optional<std::string> PositionsMonitor::_get_trade_monitor_account_key() {
  if (const std::shared_ptr<const TradingBackend> backend = s_.account->trading_backend())
    return backend->monitor_account_key();
  const SelectedTradeAccount selection = s_.account->_selected_trade_account_ref();
  if (!selection.can_trade() || selection.key.empty()) return std::nullopt;
  return std::string(MONITOR_KEY_PREFIX) + selection.key;
}

// ---- the window's commands, each one guarded entry

void PositionsMonitor::stop_live_trades_polling() {
  // The window's stop passes true, which also clears the chart lines and the pending-order states.
  _step("_stop_live_trades_monitor", [this] { _stop_live_trades_monitor(true); });
}

void PositionsMonitor::start_live_trades_monitor() {
  _step("_start_live_trades_monitor", [this] { _start_live_trades_monitor(); });
}

void PositionsMonitor::schedule_live_trades_poll(bool forced) {
  _step("_schedule_live_trades_poll", [this, forced] { _schedule_live_trades_poll(forced, false); });
}

// ---- start and stop

void PositionsMonitor::_start_live_trades_monitor() {
  // Starting a QTimer that already runs would restart its interval and push the next tick back, so
  // an active timer is left alone.
  if (poll_timer_ && !poll_timer_->isActive()) poll_timer_->start();
  // The charts show the risk-reward snapshots of the account monitored now.
  if (s_.drawings)
    (void)_step("_follow_monitored_account", [this] { s_.drawings->follow_monitored_account(); });
  // The first poll is asked for at once and forced, instead of waiting a full interval for the
  // first tick.
  _schedule_live_trades_poll(true, false);
}

// Sources are halted before the lists are emptied, so no tick can fill them again in between. With
// clear_lines false, the chart lines and pending-order states stay, and the indicators stay too
// unless the session text is already empty.
void PositionsMonitor::_stop_live_trades_monitor(bool clear_lines) {
  stop_local_meta_pollers(clear_lines);
  if (clear_lines || _session_text().empty()) _set_connection_states("disconnected", "disconnected");
  if (poll_timer_) poll_timer_->stop();
  // A worker still running is asked to stop, not waited for; its answer
  // carries an older generation and applies nothing.
  ++poll_generation_;
  if (QThread* worker = s_.context ? s_.context->findChild<QThread*>(QString::fromLatin1(LIVE_TRADES_WORKER_NAME))
                                   : nullptr)
    worker->requestInterruption();
  // The halted worker's answer is discarded before it could lower this mark. Left set, it would
  // hold back the polls of the next start behind an answer that is never applied.
  poll_inflight_ = false;
  pending_ = pending_force_ = pending_fast_ = false;
  // Read before the publish below empties the list; afterwards there would be no telling whether
  // anybody has to hear of the change.
  const bool had_positions = !live_trades_positions()->empty();
  _publish_positions(Json::array());
  // The recorder stops filming what is no longer monitored.
  if (had_positions) emit positions_shown(Json::array());
  _publish_pending_orders(Json::array());
  // Without a snapshot key the next poll compares against no earlier rows, so positions cleared by
  // this stop are not reported as closed trades.
  snapshot_key_.reset();
  if (s_.money_management) s_.money_management->clear_position_management();
  account_info_ = Json::object();
  account_info_last_error_.clear();
  _set_last_error({});
  // No list keeps the time of an update made before the stop; the due checks of the next poll read
  // two of these values.
  last_update_ms_ = pending_orders_last_update_ms_ = account_info_last_update_ms_ = 0;
  stream_->clear();
  if (clear_lines) {
    if (TradeRays* rays = _trade_rays())
      (void)_step("_clear_trade_lines", [rays] {
        rays->clear_all_trade_lines();
        rays->clear_all_pending_order_lines();
      });
    // The positions' risk-reward snapshots go with their lines.
    if (s_.drawings)
      (void)_step("_follow_monitored_account", [this] { s_.drawings->follow_monitored_account(); });
    s_.account->live_trade_lists().publish_pending_order_states(Json::object());
  }
  s_.account->_reset_broker_gateway_reconnect_state();
  s_.account->_clear_broker_gateway_monitor_panels();
  refresh_live_trades_table();
}

// ---- the poll

void PositionsMonitor::_schedule_live_trades_poll(bool force, bool fast_positions_only) {
  // The checks run from cheap to costly, and an early exit sets the panels or indicators to fit
  // what was found. The order is: account without a proxy, incomplete connection, local pollers,
  // gateway stream, relay worker.
  PositionsAccount& accounts = *s_.account;
  const auto clear_quotes = [this] {
    emit stream_quotes_cleared();
  };
  if (!accounts._selected_trade_account_requires_proxy()) {
    clear_quotes();
    accounts._clear_broker_gateway_monitor_panels();
    return;
  }
  const std::string session = _session_text();
  const std::string host = s_.connection->host();
  const int port = s_.connection->port();
  const bool gateway = is_gateway_session(session);
  const bool local_meta = is_local_meta_session(session);
  if (!gateway && !local_meta) {
    clear_quotes();
    accounts._clear_broker_gateway_monitor_panels();
  }
  // The session may change its kind while the timer runs, so the pace is chosen on each pass. The
  // interval is set only when it differs, because setting it restarts a running QTimer; a pace of
  // 0 or less leaves the current one.
  const int interval = gateway ? s_.broker_poll_ms : local_meta ? s_.local_meta_tick_ms : s_.remote_poll_ms;
  if (poll_timer_ && interval > 0 && poll_timer_->interval() != interval) poll_timer_->setInterval(interval);

  const std::optional<std::string> key = _get_trade_monitor_account_key();
  const long long account_id = accounts._selected_trade_account_local_id();
  const bool broker_busy = _broker_busy();
  // A poll needs a session, host, port and a non-empty monitor key. The key test comes before the
  // dereference, so a selection that cannot trade ends as incomplete.
  const bool complete = !session.empty() && !host.empty() && key && !key->empty() && port > 0;
  // During a gateway connect missing parts are expected, so the panel says so and the indicators
  // are not turned to disconnected.
  if (broker_busy && !complete) {
    accounts._set_broker_gateway_monitor_panels(monitor_status("Connecting"), true);
    return;
  }
  if (!complete) {
    clear_quotes();
    // A missing key alone does not touch the indicators: the connection itself may be up while the
    // selection cannot trade.
    if (session.empty() || host.empty() || port <= 0) _set_connection_states("disconnected", "disconnected");
    if (gateway) {
      accounts._set_broker_gateway_monitor_panels(monitor_status("Disconnected"), true);
    } else {
      accounts._clear_broker_gateway_monitor_panels();
    }
    return;
  }
  if (local_meta) {
    // The indicators turn to connected only if the pollers started, yet the pending orders are
    // asked for either way, as they travel by a separate worker.
    const bool started = start_local_meta_pollers(account_id).ok;
    if (started) _set_connection_states("connected", "connected");
    _poll_local_meta_pending_orders({host, port, session}, *key, account_id, force, fast_positions_only);
    return;
  }
  // The gateway status is read before the in-flight test, so the panels keep following it even
  // while a worker is out.
  if (gateway && !_poll_gateway_status(session, account_id, broker_busy)) return;
  if (poll_inflight_) {
    // One worker at a time: forced and positions-only asks wait for it, plain ticks are dropped.
    if (force || fast_positions_only) {
      pending_ = true;
      // Flags add up over several asks: a forced one followed by a positions-only one leaves a
      // single remembered request with both set.
      pending_force_ = pending_force_ || force;
      pending_fast_ = pending_fast_ || fast_positions_only;
    }
    return;
  }
  if (gateway) {
    _poll_gateway_stream(session, *key, account_id);
    return;
  }

  PollRequest request;
  request.endpoint = {host, port, session};
  request.key = *key;
  // The generation is noted at launch and compared on delivery; a stop in between raises the
  // counter, and the answer no longer matches.
  request.generation = poll_generation_;
  request.demo = is_demo_session(session);
  const SelectedTradeAccount selection = accounts._selected_trade_account_ref();
  request.refuse_demo_session =
      request.demo && (selection.is_remote() || selection.is_broker() || selection.is_local_meta());
  const qint64 now = s_.clock->wall_ms();
  // What is due is decided here, where the last update times live. The worker gets plain yes or no
  // answers and needs no access to the monitor.
  request.plan.pending_orders_due = live_trades_pending_orders_due(request.demo, force, fast_positions_only,
                                                                   pending_orders_last_update_ms_, now);
  // Account figures also depend on whether the Live Trades dock has been built.
  request.plan.account_info_due = live_trades_account_info_due(fast_positions_only, live_trades_dock_built_,
                                                               account_info_last_update_ms_, now);
  // These inputs are read from the account now because that call belongs to the GUI thread, while
  // the rows are normalised later on the worker.
  request.rows = accounts.trade_rows_pass_inputs(account_id);
  _start_relay_fetch(request);
}

// True means that the stream may be drained. A gateway that is not connected or has an unknown
// session word leads to recovery, one that is warming up counts as connected but is not drained,
// and a live or ready one goes on.
bool PositionsMonitor::_poll_gateway_status(const std::string& session, long long account_id,
                                                      bool broker_busy) {
  PositionsAccount& accounts = *s_.account;
  Json status = accounts._broker_gateway_current_status(session);
  // Trimming and lower-casing make " Live " and "live" the same word; a missing session field
  // becomes an empty word and counts as inactive.
  const std::string word = to_lower(trim(to_text(status.value("session", Json("")))));
  const bool connected = truthy(status.value("connected", Json(false)));
  const bool active = word == "live" || word == "ready" || word == "warming up";
  const auto show = [&](const Json& shown) { accounts._set_broker_gateway_monitor_panels(shown, true); };
  if (!connected || !active) {
    show(accounts._broker_gateway_recovery_monitor_status(status));
    // With a connect or reconnect already in flight the panels still show the recovery status, but
    // the indicators stay and no second attempt starts.
    if (broker_busy) return false;
    _set_connection_states("disconnected", "disconnected");
    std::string symbol = _primary_chart_symbol();
    if (symbol.empty()) symbol = BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL;
    accounts._maybe_start_broker_gateway_reconnect(account_id, symbol);
    return false;
  }
  if (word == "warming up") {
    show(status);
    _set_connection_states("connected", "connected");
    return false;
  }
  // Reached only by a live or ready gateway, so an earlier run of failed attempts does not weigh
  // on the next loss.
  accounts._reset_broker_gateway_reconnect_state();
  Json context;
  context = accounts.broker_time_context();
  // A context without a "valid" field counts as valid; only an explicit false, or a missing
  // offset, sends it to the branch that waits for broker time.
  if (context.is_object() && context.contains("broker_utc_offset_sec") &&
      context.value("valid", Json(true)) != Json(false)) {
    status["broker_time_context"] = context;
  } else {
    // No offset yet is the transient case: the stream still applies.
    if (trim(to_text(status.value("session_note", Json("")))).empty()) status["session_note"] = "Syncing broker time";
    // The danger mark and error text are wiped so that waiting for the offset does not show as a
    // failure. A session note already present is kept.
    status["session_danger"] = false;
    status["error_message"] = "";
    _set_connection_states("connected", "connected");
  }
  show(status);
  return true;
}

void PositionsMonitor::_poll_gateway_stream(const std::string& session, const std::string& key,
                                                      long long account_id) {
  ++gateway_polls_;
  std::string symbol = _primary_chart_symbol();
  if (symbol.empty()) symbol = BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL;
  // The drain limit bounds the events asked for in one pass, as this runs on the calling thread.
  // An answer that is not an array becomes an empty one, so the reducer and the check at the end
  // can rely on its type.
  Json events = broker_gateway_drain_stream_events(session, symbol, BROKER_GATEWAY_STREAM_DRAIN_LIMIT);
  if (!events.is_array()) events = Json::array();
  Json mirror = broker_gateway_stream_snapshot(session, symbol);
  if (!mirror.is_object()) mirror = Json::object();
  const GatewayStreamResult reduced =
      stream_->_broker_gateway_reduce_stream_events(session, key, account_id, events, mirror);
  if (!reduced.quote.empty())
    emit stream_quote_received(QString::fromStdString(reduced.quote_symbol.empty() ? symbol : reduced.quote_symbol),
                               reduced.quote);
  // Changed lists first update the chart quickly and then take the common apply path. The flag
  // passed there as true says that the lines are drawn already, so _apply_trade_lines is skipped.
  if (reduced.changed) {
    (void)_step("_broker_gateway_apply_fast_trade_visuals", [&] {
      _broker_gateway_apply_fast_trade_visuals(session, key, *reduced.positions, reduced.orders,
                                               reduced.orders_ok);
    });
    // The demo mark keeps its default of false, so the orders go through the recently-canceled and
    // supported-kind filters rather than the demo projection.
    PollResult result;
    result.key = key;
    result.generation = poll_generation_;
    result.fetch.ok = true;
    result.fetch.positions = *reduced.positions;
    result.fetch.orders = reduced.orders;
    result.fetch.account = reduced.account;
    result.fetch.orders_ok = reduced.orders_ok;
    result.fetch.account_ok = reduced.account_ok;
    _apply_ok_result(result, key, true);
    return;
  }
  // When only prices moved the profit, the dock patches its figures and the full apply with its
  // merge, history and trace steps is avoided. Without a dock there is nothing to patch.
  if (reduced.quote_pl_changed && live_trades_)
    (void)_step("_apply_broker_gateway_quote_pl_update", [&] {
      (void)live_trades_->_apply_broker_gateway_quote_pl_update(key, *reduced.positions, reduced.account);
    });
  // Reached when the lists did not change. Events prove that the stream is alive; a silent pass
  // leaves the indicators as they were.
  if (!events.empty()) _set_connection_states("connected", "connected");
}

void PositionsMonitor::_poll_local_meta_pending_orders(const LiveTradesEndpoint& endpoint,
                                                                 const std::string& key, long long account_id,
                                                                 bool force, bool fast_positions_only) {
  // The positions come from the poller thread; the terminal's pending orders
  // are listed here, on a worker, at the relay's pace.
  if (poll_inflight_) {
    // Only a forced ask is remembered: this worker lists pending orders, so a positions-only ask
    // has nothing to wait for here.
    if (force) pending_ = pending_force_ = true;
    return;
  }
  // The first argument is false because these sessions are not demo ones. When no listing is due,
  // no worker starts and the in-flight mark stays down.
  if (!live_trades_pending_orders_due(false, force, fast_positions_only, pending_orders_last_update_ms_,
                                      s_.clock->wall_ms()))
    return;
  poll_inflight_ = true;
  ++workers_started_;
  // The worker captures the account pointer and not the monitor. list_pending_orders is one of the
  // account calls that may run on a worker.
  PositionsAccount* accounts = s_.account;
  const relay::RelayEndpoint at{endpoint.host, endpoint.port, endpoint.session};
  const auto work = [accounts, at, account_id] {
    return accounts->list_pending_orders(at, std::string(), account_id);
  };
  const qint64 generation = poll_generation_;
  const auto deliver = [this, key, generation](Result<Json> answer) {
    if (generation != poll_generation_) return;
    poll_inflight_ = false;
    // A failed listing keeps the orders published last, and an answer for an account no longer
    // selected is dropped. The remembered request below runs in both cases, so neither one
    // swallows an ask that was waiting.
    if (_get_trade_monitor_account_key().value_or(std::string()) == key && answer.ok)
      _step("_apply_local_meta_pending_orders", [&] { _apply_local_meta_pending_orders(key, answer.data); });
    _run_remembered_request();
  };
  run_off_thread(alive_.data(), "PositionsMonitor._proxy_pending_orders_list_blocking", work, deliver,
                 _tracked_launcher(LIVE_TRADES_WORKER_NAME, WORKER_SLOT));
}

// An answer that is not an array counts as an empty list and clears the shown orders. Of the rows,
// those canceled a moment ago and those of an unsupported kind are left out, so a canceled order
// does not flash back while the terminal still lists it.
void PositionsMonitor::_apply_local_meta_pending_orders(const std::string& key, const Json& orders) {
  Json kept = Json::array();
  for (const Json& row : _filter_recently_canceled_pending_orders(orders.is_array() ? orders : Json::array(), key))
    if (!_pending_order_supported_kind(row).empty()) kept.push_back(row);
  // The worker cannot read the account's time context: the terminal's setup
  // times go from the broker's clock to UTC here.
  (void)_step("_broker_time_to_utc.pending_orders", [&] {
    const auto to_utc = s_.account->broker_time_to_utc_for_pass(key);
    // An empty converter means that no time context is known; the times then stay on the broker's
    // clock.
    if (!to_utc) return;
    // Either form of a time is enough to convert it: a row with only "time_setup_msc" is still
    // handed over under the prefix "time_setup".
    for (Json& row : kept)
      for (const std::string prefix : {"time_setup", "time_done_setup"})
        if (row.contains(prefix) || row.contains(prefix + "_msc")) to_utc(row, prefix);
  });
  _publish_pending_orders(kept);
  pending_orders_last_update_ms_ = s_.clock->wall_ms();
  // When drawings exist but trade rays do not, the line sync is left out; the list is published
  // and the table refreshed all the same.
  if (MonitorPendingOrders* pending = pending_orders(); pending && (!s_.drawings || _trade_rays()))
    (void)_step("_sync_pending_order_lines", [&] {
      pending->_sync_pending_order_lines(key, *live_trades_positions(), kept);
    });
  refresh_pending_orders_table();
}

void PositionsMonitor::_start_relay_fetch(const PollRequest& request) {
  // The mark goes up before the launch, so an ask arriving while the worker is being started is
  // already held back.
  poll_inflight_ = true;
  ++workers_started_;
  // One copy of the request, handed on to the worker without another.
  auto work = [job = request]() {
    PollResult result;
    result.key = job.key;
    result.generation = job.generation;
    result.demo = job.demo;
    LiveTradesFetchCalls calls;
    // For a refused session only the positions call is set, and it fails without touching the
    // network. The failure then takes the same error path as a relay that does not answer.
    if (job.refuse_demo_session) {
      calls.positions = [] { return Result<Json>::failure(DEMO_SESSION_REFUSED, Json::array()); };
    } else {
      // Capturing job by reference holds because these calls are used inside this one run of the
      // worker, while job still exists.
      calls.positions = [&job]() -> Result<Json> {
        Result<Json> rows = relay_positions_list(job.endpoint);
        // Rows are normalised on the worker to spare the GUI thread. The last argument differs
        // between the two lists: true for positions, false for pending orders.
        if (rows.ok) rows.data = _normalize_proxy_trade_rows_for_account(rows.data, job.rows, true);
        return rows;
      };
      calls.pending_orders = [&job]() -> Result<Json> {
        Result<Json> rows = relay_pending_orders_list(job.endpoint);
        if (rows.ok) rows.data = _normalize_proxy_trade_rows_for_account(rows.data, job.rows, false);
        return rows;
      };
      calls.account_info = [&job] { return relay_account_info(job.endpoint); };
    }
    result.fetch = fetch_live_trades(job.plan, calls);
    return result;
  };
  const std::string key = request.key;
  const qint64 generation = request.generation;
  const bool demo = request.demo;
  const auto deliver = [this, key, generation, demo](Result<PollResult> answer) {
    PollResult result = answer.ok ? std::move(answer.data) : PollResult{};
    if (!answer.ok) {
      // A throwing fetch is a failed one with the exception's text.
      result.key = key;
      result.generation = generation;
      result.demo = demo;
      result.fetch.error = answer.error.empty() ? std::string("error") : answer.error;
    }
    _step("_apply_live_trades_result", [&] { _apply_live_trades_result(result); });
  };
  run_off_thread(alive_.data(), "PositionsMonitor._LiveTradesWorker.run", std::move(work), deliver,
                 _tracked_launcher(LIVE_TRADES_WORKER_NAME, WORKER_SLOT));
}

// ---- apply

void PositionsMonitor::_apply_live_trades_result(const PollResult& result) {
  // A worker left by a stop answers for an older generation: it changes
  // nothing, not even the in-flight mark of the worker that replaced it.
  if (result.generation != poll_generation_) return;
  poll_inflight_ = false;
  const std::optional<std::string> key = _get_trade_monitor_account_key();
  // The selection may have changed while the worker ran; rows of the former account must not
  // appear under the new one.
  if (key.value_or(std::string()) != result.key) return;
  if (result.fetch.ok) {
    _apply_ok_result(result, result.key);
  } else {
    // The error text is stored first because the handler reads it from last_error_. The handler
    // may drop the session and plan a reconnect, and the table refresh comes after that, whatever
    // was decided.
    _set_last_error(result.fetch.error.empty() ? std::string("error") : result.fetch.error);
    _handle_trade_monitor_error(last_error_, result.key);
    refresh_live_trades_table();
  }
  _run_remembered_request();
}

// The earlier rows are taken before the new ones are published, since opened and closed tickets
// come from comparing the two. After the merge, its rows and not the raw answer feed the lists,
// chart, traces and money management, so positions on hold look the same everywhere.
void PositionsMonitor::_apply_ok_result(const PollResult& result, const std::string& key,
                                                  bool visuals_applied) {
  const LiveTradesFetchResult& fetch = result.fetch;
  // The rows are copied only when the filter drops one: mostly none is held.
  const qint64 filtered_at = s_.clock->wall_ms();
  const bool keeps_all =
      fetch.positions.is_array() && std::all_of(fetch.positions.begin(), fetch.positions.end(), [&](const Json& row) {
        // A row that is not an object makes the test fail, so the list goes through the filter and
        // not straight to the merge.
        if (!row.is_object()) return false;
        const long long ticket = position_row_ticket(row);
        return ticket <= 0 || !_position_close_hold_active(ticket, filtered_at);
      });
  // When nothing is held this stays null and the reference below points at the fetched rows, which
  // avoids a copy on the usual path.
  const Json filtered = keeps_all ? Json() : _filter_recently_closed_positions(fetch.positions);
  const Json& incoming = keeps_all ? fetch.positions : filtered;
  // The published rows stay alive while held, however the poll republishes.
  static const Json no_rows = Json::array();
  std::shared_ptr<const Json> previous_held;
  // Rows are compared only within one account. Otherwise, after a switch from account A to B, A's
  // positions would be missing from the new list and read as closed.
  if (snapshot_key_ && *snapshot_key_ == key) previous_held = live_trades_positions();
  const Json& previous_rows = previous_held ? *previous_held : no_rows;
  const std::set<long long> previous = position_row_tickets(previous_rows);
  const std::optional<std::string> previous_key = snapshot_key_;
  _set_connection_states("connected", "connected");
  // The merge weighs the new rows against the earlier ones and the active holds. Later steps act
  // on its effective closed tickets, because a ticket under hold can be missing from one answer
  // without its trade being over.
  PollMerge merge = _broker_live_positions_with_partial_holds(key, previous_rows, incoming);
  (void)_step("_attach_position_risk_snapshots", [&] {
    // Rows know nothing of the sizing: money management keeps it by position,
    // and a filled order's comes from the order until money management has it.
    MoneyManagement* money = s_.money_management;
    const MonitorPendingOrders* pending = pending_orders();
    for (Json& row : merge.rows) {
      const long long ticket = position_row_ticket(row);
      // A row that already carries a risk snapshot keeps it, and a row without a ticket cannot be
      // looked up by position.
      if (ticket <= 0 || !row.is_object() || !_trade_row_mm_risk_snapshot(row).empty()) continue;
      Json snapshot = money ? money->position_risk_snapshot(_mm_position_uid(key, ticket)) : Json::object();
      if ((!snapshot.is_object() || snapshot.empty()) && pending)
        snapshot = pending->risk_snapshot_for_position(key, row);
      if (!snapshot.is_object() || snapshot.empty()) continue;
      // The same snapshot is written under three names, so a reader of any one of them finds it.
      for (const char* name : {"money_management", "moneyManagement", "risk_sizing"}) row[name] = snapshot;
    }
  });
  // Opened tickets come from the incoming rows and not the merged ones: with 1 and 2 shown before
  // and 2 and 3 incoming, only 3 gets the opening hold.
  std::vector<long long> opened;
  for (const long long ticket : position_row_tickets(incoming))
    if (!previous.count(ticket)) opened.push_back(ticket);
  if (!opened.empty()) _remember_broker_visual_open_hold(key, opened, VISUAL_OPEN_HOLD_MS);
  _publish_positions(merge.rows);
  // Closes the user did not click (stops, targets, demo triggers) end their recordings here.
  emit positions_shown(merge.rows);
  (void)_step("_clear_matching_classic_provisional_visuals",
              [&] { _clear_matching_classic_provisional_visuals(key, merge.rows); });
  // An empty key is stored as no value, so the next pass does not take these rows as the history
  // of a real account.
  snapshot_key_ = key.empty() ? std::nullopt : std::optional<std::string>(key);
  bool history_bootstrap = false;
  if (s_.history)
    (void)_step("_trade_history_bootstrap_needed", [&] {
      // The merge's own list of earlier tickets is preferred; the tickets of the compared rows
      // fill in when it is empty.
      const std::vector<long long> before =
          merge.previous_tickets.empty() ? std::vector<long long>(previous.begin(), previous.end())
                                         : merge.previous_tickets;
      TradeHistoryDock* dock = s_.history->dock();
      // Asked here, with the account key of the last snapshot, but acted on near the end, where a
      // close in the same pass takes precedence.
      history_bootstrap = dock && dock->_trade_history_bootstrap_needed(key, previous_key.value_or(std::string()),
                                                                         before, merge.new_tickets, result.demo);
    });
  const auto as_set = [](const std::vector<long long>& tickets) {
    return std::set<long long>(tickets.begin(), tickets.end());
  };
  if (!merge.closed_tickets.empty()) {
    // Traced only when tickets went missing. The earlier and new ticket lists are cut to the 50
    // highest, so an account with many positions does not flood the trace.
    _broker_partial_trace("windows.live_apply.closed_tickets",
                          {{"account_key", key},
                           {"previous_account_key", previous_key ? Json(*previous_key) : Json()},
                           {"closed_tickets", ascending(as_set(merge.closed_tickets))},
                           {"held_closed_tickets", merge.held_tickets},
                           {"effective_closed_tickets", ascending(as_set(merge.effective_closed_tickets))},
                           {"previous_tickets", ascending(as_set(merge.previous_tickets), 50)},
                           {"new_tickets", ascending(as_set(merge.new_tickets), 50)},
                           {"positions_count", merge.rows.size()}});
  }
  const qint64 now = s_.clock->wall_ms();
  bool projected = false;
  // A demo snapshot is offered to the pending-order side first. If that reports the sync as done,
  // only the update time is noted below and the list is not published a second time from here.
  if (MonitorPendingOrders* pending = pending_orders(); fetch.orders_ok && result.demo && pending)
    (void)_step("_sync_demo_pending_projection_from_snapshot",
                [&] { projected = pending->_sync_demo_pending_projection_from_snapshot(key, fetch.orders); });
  if (projected) {
    pending_orders_last_update_ms_ = now;
  } else if (fetch.orders_ok) {
    // A demo list is rebuilt by the projection, which also needs the charts showing each symbol.
    // Other lists lose the rows canceled a moment ago and those of unsupported kinds.
    Json kept = Json::array();
    if (result.demo) {
      DemoPendingProjectionInput input;
      input.pending_orders = fetch.orders;
      input.account_key = key;
      input.chart_ids_for_symbol = [this](const std::string& symbol) {
        const std::vector<int> ids = _candidate_chart_ids_for_symbol(symbol);
        return std::vector<long long>(ids.begin(), ids.end());
      };
      input.now_ms = now;
      kept = build_demo_pending_projection(input).live_orders;
    } else {
      for (const Json& row : _filter_recently_canceled_pending_orders(fetch.orders, key)) {
        if (!_pending_order_supported_kind(row).empty()) kept.push_back(row);
      }
    }
    _publish_pending_orders(std::move(kept));
    pending_orders_last_update_ms_ = now;
  }
  // A pass that did not fetch the account figures leaves the last ones in place; one that did, but
  // got something other than an object, empties them.
  if (fetch.account_ok) {
    account_info_ = fetch.account.is_object() ? fetch.account : Json::object();
    account_info_last_update_ms_ = now;
    account_info_last_error_.clear();
  }
  _set_last_error({});
  last_update_ms_ = now;
  if (level_traces_) {
    // Traces never break a positions update.
    (void)_step("_track_trade_level_histories_from_positions",
                [&] { (void)level_traces_->track_from_positions(key, merge.rows); });
    if (!merge.effective_closed_tickets.empty())
      (void)_step("_mark_trade_level_histories_closed",
                  [&] { (void)level_traces_->mark_closed(key, Json(merge.effective_closed_tickets)); });
  }
  // Receivers get the earlier rows, because the closed positions are no longer in the published
  // list. The held pointer keeps those rows alive even though the list was replaced above.
  if (!merge.effective_closed_tickets.empty())
    emit positions_closed_elsewhere(Json(merge.effective_closed_tickets), previous_rows,
                                    QString::fromStdString(key));
  // The last argument tells the line drawing whether the account differs from that of the previous
  // snapshot; a first snapshot counts as a different one.
  if (!visuals_applied)
    _apply_trade_lines(key, merge, fetch.orders_ok, result.demo, previous_key.value_or(std::string()) != key);
  if (MonitorPendingOrders* pending = pending_orders())
    (void)_step("_drop_converted_pending_projection_for_positions",
                [&] { pending->_drop_converted_pending_projection_for_positions(key, merge.rows); });
  if (MoneyManagement* money = s_.money_management)
    (void)_step("_process_money_management_positions",
                [&] { money->_process_money_management_positions(merge.rows); });
  // A first snapshot, or a demo account's changed tickets, asks for the history unless a close already does.
  if (history_bootstrap && merge.effective_closed_tickets.empty())
    emit history_refresh_wanted(QStringLiteral("bootstrap"), TRADE_HISTORY_BOOTSTRAP_REFRESH_DELAY_MS);

  if (!merge.effective_closed_tickets.empty())
    emit history_refresh_wanted(QStringLiteral("position.closed"), TRADE_HISTORY_CLOSE_REFRESH_DELAY_MS);
  refresh_live_trades_table();
}

// The flags are copied and cleared before the delayed poll is planned, so an ask that comes during
// the delay starts a fresh set and is not lost.
void PositionsMonitor::_run_remembered_request() {
  const bool pending = pending_;
  const bool force = pending_force_;
  const bool fast = pending_fast_;
  pending_ = pending_force_ = pending_fast_ = false;
  if (!pending) return;
  _single_shot(LIVE_TRADES_REMEMBERED_POLL_DELAY_MS, "_schedule_live_trades_poll",
               [this, force, fast] { _schedule_live_trades_poll(force, fast); });
}

// ---- trade-sync bursts

void PositionsMonitor::_kick_trade_sync_burst(bool gentle) {
  // A new kick outdates the steps that remain of the one before: if the first burst holds token 7
  // and the second 8, the late steps of 7 return without polling.
  const long long token = ++burst_token_;
  const std::string session = _session_text();
  // The selection is tested as well as the session, so a local-meta account gets its single step
  // even before its session text is set. The gentle flag changes nothing for it.
  const bool local_meta =
      s_.account->_selected_trade_account_ref().is_local_meta() || is_local_meta_session(session);
  const std::vector<int>& delays = local_meta                   ? BURST_LOCAL_META_MS
                                   : is_gateway_session(session) ? (gentle ? BURST_GATEWAY_GENTLE_MS : BURST_GATEWAY_MS)
                                                                 : (gentle ? BURST_OTHER_GENTLE_MS : BURST_OTHER_MS);
  for (const int delay : delays)
    _single_shot(delay, "_run_trade_sync_burst_step", [this, token] { _run_trade_sync_burst_step(token); });
}

void PositionsMonitor::_run_trade_sync_burst_step(long long token) {
  if (token != burst_token_) return;  // a newer burst took over
  // Forced, so that an ask made while a worker is out is remembered; positions-only, so that a
  // burst need not fetch the slower lists each time.
  _schedule_live_trades_poll(true, true);
}

void PositionsMonitor::_schedule_trade_monitor_followup(int delay_ms) {
  const int delay = std::max(0, delay_ms);
  // A delay of 0 or less polls within this call, so the caller may already see its effects on
  // return; a positive one goes through the timer.
  if (delay == 0) {
    _schedule_live_trades_poll(true, true);
    return;
  }
  _single_shot(delay, "_schedule_trade_monitor_followup", [this] { _schedule_live_trades_poll(true, true); });
}

// ---- errors

void PositionsMonitor::_handle_trade_monitor_error(const std::string& error,
                                                             const std::string& account_key) {
  (void)account_key;
  // The decision is made by a plan computed from plain inputs, and this method only carries it
  // out: indicators, stored status, notice, and last the session. An empty kind leaves everything
  // as it is.
  PositionsAccount& accounts = *s_.account;
  TradeMonitorErrorInputs in;
  in.error = error;
  const std::string session = _session_text();
  in.has_session = !session.empty();
  in.requires_proxy = accounts._selected_trade_account_requires_proxy();
  in.local_account_id = accounts._selected_trade_account_local_id();
  in.last_notice_key = last_notice_key_;
  in.last_notice_ms = last_notice_ms_;
  in.now_ms = s_.clock->wall_ms();
  const TradeMonitorErrorPlan plan = trade_monitor_error_plan(in);
  if (plan.kind.empty()) return;
  _set_connection_states(plan.proxy_state, plan.mt_state);
  if (plan.store_runtime_status)
    accounts._update_remote_account_runtime_status(in.local_account_id, plan.container_status, plan.mt5_status,
                                                   plan.runtime_message, {});
  // The notice key and time are kept even when no toast is shown, because the next plan reads them
  // to decide whether a notice is due again.
  if (plan.notice_due) {
    if (plan.show_toast)
      _notify_trade_monitor_event(TRADE_MONITOR_PROXY_TOAST_TITLE, TRADE_MONITOR_PROXY_TOAST_MESSAGE,
                                  TRADE_MONITOR_PROXY_TOAST_MS);
    last_notice_key_ = plan.notice_key;
    last_notice_ms_ = in.now_ms;
  }
  if (!plan.drop_session) return;
  // The sockets go before the session id, so no poll finds a half-closed session.
  if (is_gateway_session(session)) close_broker_gateway_socket(session);
  accounts.drop_session();
  // Asked after the session is dropped, so the reconnect request no longer counts a working
  // connection.
  _schedule_trade_proxy_reconnect(TRADE_PROXY_RECONNECT_DELAY_MS);
}

void PositionsMonitor::_notify_trade_monitor_event(const std::string& title, const std::string& message,
                                                             int timeout_ms) {
  // Nothing is shown when the title and message yield no text, and a timeout of 0 or less falls
  // back to the default.
  const std::string text = trade_monitor_notice_text(title, message);
  if (text.empty()) return;
  emit toast_wanted(QString::fromStdString(text), timeout_ms > 0 ? timeout_ms : TRADE_MONITOR_TOAST_DEFAULT_MS);
}

// ---- reconnect

void PositionsMonitor::reset_reconnect_after_connect() {
  // Besides the planned attempt this clears the last notice, so a loss after a good connect is
  // judged as new and not as a repeat.
  reconnect_next_ms_ = 0;
  last_notice_key_.clear();
  last_notice_ms_ = 0;
}

void PositionsMonitor::_schedule_trade_proxy_reconnect(int delay_ms) {
  PositionsAccount& accounts = *s_.account;
  TradeProxyReconnectRequest in;
  // The plan sees whether a connection already works, whether a connect is under way and when an
  // attempt is already planned. An answer other than a recheck or a schedule starts no timer.
  in.working_connection = _has_working_connection();
  in.requires_proxy = accounts._selected_trade_account_requires_proxy();
  in.local_account_id = accounts._selected_trade_account_local_id();
  in.busy = accounts.broker_gateway_connect_inflight() || accounts.broker_gateway_reconnect_inflight();
  in.busy_recheck_pending = busy_recheck_pending_;
  in.now_ms = s_.clock->wall_ms();
  in.target_ms = reconnect_next_ms_;
  in.delay_ms = delay_ms;
  const TradeProxyReconnectPlan plan = trade_proxy_reconnect_request_plan(in);
  if (plan.action != "busy_recheck" && plan.action != "schedule") return;
  reconnect_next_ms_ = plan.target_ms.value_or(reconnect_next_ms_);
  const int delay = plan.delay_ms;
  if (plan.action == "busy_recheck") {
    // The mark stays up until the delayed call runs and is passed to the plan, which can thus tell
    // that a recheck is already waiting. It is lowered before asking again, or the recheck would
    // block itself.
    busy_recheck_pending_ = true;
    _single_shot(delay, "_schedule_trade_proxy_reconnect", [this, delay] {
      busy_recheck_pending_ = false;
      _schedule_trade_proxy_reconnect(delay);
    });
  } else {
    // The delay travels along because an attempt that finds a connect in progress may have to ask
    // again with the same wait.
    _single_shot(delay, "_trade_proxy_reconnect_attempt", [this, delay] { _run_reconnect_attempt(delay); });
  }
}

// Broker and remote accounts have separate caches, so the flag must match the kind of the id; no
// value means that no record is cached.
std::optional<Json> PositionsMonitor::_selected_account_cached_record(long long account_id, bool broker) {
  return broker ? s_.store->get_broker_account_cache(account_id)
                : s_.store->get_remote_account_cache(account_id);
}

// Conditions are read again instead of being carried over from the scheduling, since the user may
// have switched accounts or connected by hand during the delay.
void PositionsMonitor::_run_reconnect_attempt(int delay_ms) {
  PositionsAccount& accounts = *s_.account;
  TradeProxyReconnectAttempt in;
  in.working_connection = _has_working_connection();
  in.connect_busy = accounts.relay_connect_running() || accounts.broker_gateway_connect_inflight() ||
                    accounts.broker_gateway_reconnect_inflight();
  in.requires_proxy = accounts._selected_trade_account_requires_proxy();
  in.local_account_id = accounts._selected_trade_account_local_id();
  in.is_broker = accounts._selected_trade_account_ref().is_broker();
  if (in.is_broker && in.local_account_id > 0)
    in.auth_blocked = accounts._broker_gateway_auth_reconnect_blocked(in.local_account_id);
  in.has_cached_record = true;  // read below, only when it is needed
  TradeProxyReconnectAttemptPlan plan = trade_proxy_reconnect_attempt_plan(in);
  std::optional<Json> record;
  if (plan.action == "gateway_recovery" || plan.action == "relay_connect") {
    record = _selected_account_cached_record(in.local_account_id, in.is_broker);
    // Without a record the plan turns into a stop that also clears the planned time, so the line
    // below resets it and neither connect branch runs.
    if (!record) plan = {"stop", "no cached account", true};
  }
  if (plan.clear_target) reconnect_next_ms_ = 0;
  // Re-arming comes after the target was possibly cleared, so the new request is planned against
  // the current value.
  if (plan.action == "rearm") {
    _schedule_trade_proxy_reconnect(delay_ms);
  } else if (plan.action == "gateway_recovery") {
    std::string symbol = _primary_chart_symbol();
    if (symbol.empty()) symbol = BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL;
    accounts._maybe_start_broker_gateway_reconnect(in.local_account_id, symbol);
  } else if (plan.action == "relay_connect") {
    accounts._connect_selected_trade_account_via_proxy(*record, account_label(*record));
  }
}

// ---- the Live Trades and Pendings docks

bool PositionsMonitor::offers_dock(BottomDock dock) const {
  // A dock is offered once it has been handed over, so a window asking earlier gets false and
  // open_dock does nothing.
  if (dock == BottomDock::Pendings) return pending_dock_ != nullptr;
  return dock == BottomDock::LiveTrades && live_trades_ != nullptr;
}

void PositionsMonitor::open_dock(BottomDock dock) {
  if (dock == BottomDock::Pendings && pending_dock_) {
    _step("_open_pending_orders_window", [this] { pending_dock_->_open_pending_orders_window(); });
    return;
  }
  if (dock != BottomDock::LiveTrades || !live_trades_) return;
  _step("_open_live_trades_window", [this] { live_trades_->_open_live_trades_window(); });
}

void PositionsMonitor::refresh_position_tables() {
  emit positions_changed();
  // The book's symbols follow the account's mapping, which the cache cannot see change.
  emit pending_orders_changed(true);
}

void PositionsMonitor::set_live_trades_last_error(const std::string& error) {
  _set_last_error(error);
}

void PositionsMonitor::apply_theme() {
  if (live_trades_) _step("_apply_live_trades_theme", [this] { live_trades_->apply_theme(); });
  if (pending_dock_)
    _step("_apply_pending_orders_theme", [this] { pending_dock_->_apply_pending_orders_theme(); });
}

void PositionsMonitor::set_live_trades(std::unique_ptr<LiveTradesDock> live_trades) {
  // The monitor owns the dock; setting another one destroys the one before, so pointers to it must
  // not be kept.
  live_trades_ = std::move(live_trades);
}

void PositionsMonitor::refresh_live_trades_table() {
  emit positions_changed();
  // After every poll and stop the Pendings table follows the same lists.
  refresh_pending_orders_table();
}

void PositionsMonitor::store_quote_patch(Json positions, Json account_info) {
  // Replaces the positions and account figures between polls and moves the update time. No table
  // signal is sent from here, so the caller must update the cells it changed.
  _publish_positions(std::move(positions));
  account_info_ = account_info.is_object() ? std::move(account_info) : Json::object();
  last_update_ms_ = s_.clock->wall_ms();
}


Json PositionsMonitor::symbol_trade_math(const std::string& symbol) const {
  // Without money management the answer is an empty object, not null, so callers can look up
  // fields in it.
  return s_.money_management ? s_.money_management->_mm_symbol_metadata_trade_math(symbol) : Json::object();
}

void PositionsMonitor::set_position_actions(const PositionClosesInFlight* actions) {
  position_actions_ = actions;
  // The QObject side of the same object is kept for the test in position_actions(). An
  // implementation that is not a QObject gives null here, and the getter then answers null
  // although the raw pointer is set.
  position_actions_object_ = dynamic_cast<const QObject*>(actions);
}
const PositionClosesInFlight* PositionsMonitor::position_actions() const {
  return position_actions_object_ ? position_actions_ : nullptr;
}

// ---- the Pendings dock

void PositionsMonitor::set_pending_orders(MonitorPendingOrders* orders) {
  pending_orders_ = orders;
  // As with the position actions, the interface pointer is handed out only while its QObject side
  // is non-null, so users must ask pending_orders() each time and check the answer.
  pending_orders_object_ = dynamic_cast<QObject*>(orders);
}
MonitorPendingOrders* PositionsMonitor::pending_orders() const {
  return pending_orders_object_ ? pending_orders_ : nullptr;
}

void PositionsMonitor::set_pending_orders_dock(std::unique_ptr<PendingOrdersDock> dock) {
  // Ownership passes to the monitor. Opening, theming and restyling test this pointer first, so
  // they may be called before a dock is set.
  pending_dock_ = std::move(dock);
}

void PositionsMonitor::refresh_pending_orders_table() {
  // False marks an ordinary refresh after new lists; refresh_position_tables sends true when
  // cached rows must not be reused.
  emit pending_orders_changed(false);
}

void PositionsMonitor::restyle_tables() {
  if (pending_dock_)
    _step("_style_pending_action_buttons", [this] { pending_dock_->_style_pending_action_buttons(); });
}

}  // namespace vantrel
