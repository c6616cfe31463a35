/*
 * Keeps the selected trade account's positions, pending orders and account info current by
 * polling, and publishes the lists through the trade-accounts object, where the trade sources read
 * them. A timer tick enters _schedule_live_trades_poll, which routes by session prefix: local
 * pollers, a gateway stream drained on the calling thread, or a relay fetch on a worker thread.
 * The worker's answer returns through _apply_live_trades_result, which drops it if the generation
 * or account key has changed meanwhile. A failed fetch may drop the session and arm a reconnect
 * through single-shot timers. install_positions_monitor wires the window's services and hooks.
 */
#include "ui/main_window_positions_monitor.h"

#include <QString>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <set>

#include "application/trading_runtime/gateway_monitor.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "trading/backends/base.h"
#include "trading/demo_engine.h"
#include "trading/pending/pending_order_model.h"
#include "ui/chart_panel.h"
#include "ui/demo_pending_projection.h"
#include "ui/guarded_connect.h"
#include "ui/main_window.h"
#include "ui/main_window_money_management.h"
#include "ui/main_window_quote_lines.h"
#include "ui/main_window_status.h"
#include "ui/main_window_traces.h"
#include "ui/main_window_trade_accounts.h"
#include "ui/symbol_dock.h"

namespace vantrel {

namespace main_window_positions_monitor_cpp {

constexpr const char* WORKER_SLOT = "_live_trades_worker";
constexpr const char* MONITOR_KEY_PREFIX = "trade-account:";
constexpr const char* DEMO_SESSION_REFUSED = "Remote account is not connected.";

// Returns 0 when the row has no usable ticket. A "ticket" that is zero or negative falls through
// to "position", so {"ticket": 0, "position": 77} gives 77.
long long row_ticket(const Json& row) {
  if (!row.is_object()) return 0;
  long long ticket = _proxy_row_int(row.value("ticket", Json()), 0);
  if (ticket <= 0) ticket = _proxy_row_int(row.value("position", Json()), 0);
  return ticket > 0 ? ticket : 0;
}

// Rows without a ticket are skipped and duplicates collapse. The sorted order of the set is what
// the closed-ticket comparison in _apply_ok_result relies on.
std::set<long long> tickets_of(const Json& rows) {
  std::set<long long> out;
  if (!rows.is_array()) return out;
  for (const Json& row : rows) {
    if (const long long t = row_ticket(row); t > 0) out.insert(t);
  }
  return out;
}

// With last = 0 the whole set is returned; otherwise only the highest tickets are kept. For 60
// tickets and last = 50, from is 10 and the ten lowest are left out.
Json ascending(const std::set<long long>& tickets, std::size_t last = 0) {
  Json out = Json::array();
  std::vector<long long> list(tickets.begin(), tickets.end());
  // The size test comes first because the subtraction is unsigned and would wrap for a list
  // shorter than last.
  const std::size_t from = last > 0 && list.size() > last ? list.size() - last : 0;
  for (std::size_t i = from; i < list.size(); ++i) out.push_back(list[i]);
  return out;
}

// Searching backwards from position 0 can match only at the start, so this is a case-sensitive
// prefix test.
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
  // A record with login 123 and no server text gives "123 / -".
  std::string login = first_text(record, {"login", "account_no"});
  std::string server = first_text(record, {"server_name", "server"});
  return (login.empty() ? "-" : login) + " / " + (server.empty() ? "-" : server);
}

// Builds a not-connected panel record that differs only in its session word. It also serves as the
// starting value in _poll_gateway_status, to be kept if the real status cannot be read.
Json monitor_status(const char* session) {
  return Json{{"stream_line", "BK"}, {"command_line", "BK"}, {"session", session}, {"connected", false}};
}

}  // namespace main_window_positions_monitor_cpp

using namespace main_window_positions_monitor_cpp;

// Snapshot of what one relay fetch needs, filled before the thread starts and copied into it, so
// the worker does not read the selection or session while they may be changing.
struct MainWindowPositionsMonitor::PollRequest {
  LiveTradesEndpoint endpoint;
  std::string key;
  qint64 generation = 0;
  bool demo = false;
  bool refuse_demo_session = false;
  LiveTradesFetchPlan plan;
  TradeRowsPassInputs rows;
};

// Carries the request's key and generation back with the rows, so that the receiver can tell
// whether the answer still belongs to the current account and run.
struct MainWindowPositionsMonitor::PollResult {
  std::string key;
  qint64 generation = 0;
  bool demo = false;
  LiveTradesFetchResult fetch;
};

MainWindowPositionsMonitor::MainWindowPositionsMonitor(PositionsMonitorServices services)
    : s_(std::move(services)) {
  // This object is the context for the timer, the single shots and the worker deliveries, so
  // deleting it cancels callbacks that would otherwise use a destroyed monitor.
  alive_ = new QObject(s_.context);
  poll_timer_ = new QTimer(alive_);
  // The floor of 1 ms matters because a Qt timer with interval 0 fires on each pass of the event
  // loop.
  poll_timer_->setInterval(std::max(1, s_.remote_poll_ms));
  guarded_connect(poll_timer_.data(), &QTimer::timeout, alive_.data(), "MainWindow._schedule_live_trades_poll",
                  [this] { _schedule_live_trades_poll(false, false); });
}

MainWindowPositionsMonitor::~MainWindowPositionsMonitor() {
  // Deliveries and single shots are children of alive_: none outlives this.
  delete alive_.data();
}

std::shared_ptr<const Json> MainWindowPositionsMonitor::live_trades_positions() const {
  // The rows live in the accounts object's trade lists; the monitor holds no second copy that
  // could drift from them.
  return s_.accounts->live_trade_lists().positions();
}

std::shared_ptr<const Json> MainWindowPositionsMonitor::live_pending_orders() const {
  return s_.accounts->live_trade_lists().pending_orders();
}

bool MainWindowPositionsMonitor::timer_running() const {
  return poll_timer_ && poll_timer_->isActive();
}

int MainWindowPositionsMonitor::timer_interval_ms() const {
  return poll_timer_ ? poll_timer_->interval() : 0;
}

// Runs one named step under the window's guard when there is one, else under capture. The result
// says whether the step went through, which lets callers continue with defaults or choose a
// fallback after a failure.
bool MainWindowPositionsMonitor::_step(const std::string& name, const std::function<void()>& step) {
  if (s_.guarded) return s_.guarded(name, step);
  return static_cast<bool>(capture("MainWindow." + name, step));
}

// A null or non-string session becomes an empty string, which the rest of the code reads as having
// no session.
std::string MainWindowPositionsMonitor::_session_text() const {
  const Json session = s_.accounts->_mt5_proxy_session();
  return session.is_string() ? trim(session.get<std::string>()) : std::string();
}

bool MainWindowPositionsMonitor::_has_working_connection() const {
  const std::string session = _session_text();
  if (session.empty()) return false;
  // A session that is not a gateway one counts as working as soon as its id exists. A gateway
  // session must also have a connected socket, and a failing socket check counts as not connected.
  if (!is_gateway_session(session)) return true;
  auto up = capture("broker_gateway_socket_connected", [&] { return broker_gateway_socket_connected(session); });
  return up.ok && up.data;
}

bool MainWindowPositionsMonitor::_broker_busy() {
  // Gateway connects matter here only while a broker account is selected, and an unset hook counts
  // as not running.
  const bool broker = s_.accounts->_selected_trade_account_ref().is_broker();
  const auto running = [](const std::function<bool()>& hook) { return hook && hook(); };
  return broker && (running(connect_hooks.gateway_connect_inflight) ||
                    running(connect_hooks.gateway_reconnect_inflight));
}

void MainWindowPositionsMonitor::_set_connection_states(const std::optional<std::string>& proxy,
                                                        const std::optional<std::string>& mt) {
  _step("_refresh_connection_status_indicators", [&] { s_.accounts->set_connection_states(proxy, mt); });
}

// ---- key

std::optional<std::string> MainWindowPositionsMonitor::_get_trade_monitor_account_key() {
  auto key = capture("MainWindow._get_trade_monitor_account_key", [&]() -> std::optional<std::string> {
    // An active backend decides the key alone, even if it returns none. Without one, the key is
    // the prefix plus the selection key, so a selection "a1" gives "trade-account:a1"; an account
    // that cannot trade has no key.
    if (const std::shared_ptr<const TradingBackend> backend = s_.accounts->trading_backend())
      return backend->monitor_account_key();
    const SelectedTradeAccount selection = s_.accounts->_selected_trade_account_ref();
    if (!selection.can_trade() || selection.key.empty()) return std::nullopt;
    return std::string(MONITOR_KEY_PREFIX) + selection.key;
  });
  return key.ok ? key.data : std::nullopt;
}

// ---- start and stop

void MainWindowPositionsMonitor::_start_live_trades_monitor() {
  // Starting an already active timer again would restart its current interval, so repeated calls
  // leave it alone. The forced poll below gives the first data without waiting for a tick.
  if (poll_timer_ && !poll_timer_->isActive()) poll_timer_->start();
  _step("_schedule_live_trades_poll", [this] { _schedule_live_trades_poll(true, false); });
}

void MainWindowPositionsMonitor::_stop_live_trades_monitor(bool clear_lines) {
  if (s_.stop_local_meta_pollers) _step("_stop_local_meta_pollers", s_.stop_local_meta_pollers);
  // When a session still exists and the caller did not ask for clearing, the connection indicators
  // keep their last state.
  if (clear_lines || _session_text().empty()) _set_connection_states("disconnected", "disconnected");
  if (poll_timer_) poll_timer_->stop();
  // A worker still running is asked to stop, not waited for; its answer
  // carries an older generation and applies nothing.
  ++poll_generation_;
  if (QThread* worker = s_.context ? s_.context->findChild<QThread*>(QString::fromLatin1(LIVE_TRADES_WORKER_NAME))
                                   : nullptr)
    _step("_stop_live_trades_worker", [worker] { worker->requestInterruption(); });
  // Clearing the mark lets a restart launch a new worker while the old one is still ending. That
  // depends on the generation having been raised above, which keeps the old answer from being
  // applied.
  poll_inflight_ = false;
  pending_ = pending_force_ = pending_fast_ = false;
  // Empty lists are published so that readers do not go on showing rows from the stopped run.
  s_.accounts->live_trade_lists().publish_positions(Json::array());
  s_.accounts->live_trade_lists().publish_pending_orders(Json::array());
  // Without a snapshot key the next result has no baseline, so the emptied list is not mistaken
  // for a set of closed positions.
  snapshot_key_.reset();
  account_info_ = Json::object();
  account_info_last_error_.clear();
  last_error_.clear();
  last_update_ms_ = pending_orders_last_update_ms_ = account_info_last_update_ms_ = 0;
  _step("_reset_broker_gateway_reconnect_state", [this] { s_.accounts->_reset_broker_gateway_reconnect_state(); });
  _step("_clear_broker_gateway_monitor_panels", [this] { s_.accounts->_clear_broker_gateway_monitor_panels(); });
}

// ---- the poll

void MainWindowPositionsMonitor::_schedule_live_trades_poll(bool force, bool fast_positions_only) {
  MainWindowTradeAccounts& accounts = *s_.accounts;
  const auto clear_quotes = [this] {
    if (s_.clear_quote_panels) _step("_clear_real_server_quote_panels", s_.clear_quote_panels);
  };
  const auto clear_monitor = [&] {
    _step("_clear_broker_gateway_monitor_panels", [&] { accounts._clear_broker_gateway_monitor_panels(); });
  };
  // Stays false if the lookup fails, so a failed lookup and an account that needs no proxy both
  // end here with the quote and monitor panels cleared.
  bool requires_proxy = false;
  if (!_step("_selected_trade_account_requires_proxy",
             [&] { requires_proxy = accounts._selected_trade_account_requires_proxy(); }) ||
      !requires_proxy) {
    clear_quotes();
    clear_monitor();
    return;
  }
  const std::string session = _session_text();
  std::string host;
  int port = 0;
  // If this step fails, the host stays empty or the port stays 0, and the completeness check below
  // stops the poll.
  _step("_mt5_proxy_host", [&] {
    host = trim(accounts._mt5_proxy_host());
    port = accounts._mt5_proxy_port();
  });
  const bool gateway = is_gateway_session(session);
  const bool local_meta = is_local_meta_session(session);
  if (!gateway && !local_meta) {
    clear_quotes();
    clear_monitor();
  }
  // The tick rate follows the kind of session. The interval is set only when it differs, because
  // setting it on a running Qt timer restarts the countdown; a cadence of zero or less keeps the
  // present interval.
  const int interval = gateway ? s_.broker_poll_ms : local_meta ? s_.local_meta_tick_ms : s_.remote_poll_ms;
  if (poll_timer_ && interval > 0 && poll_timer_->interval() != interval) poll_timer_->setInterval(interval);

  const std::optional<std::string> key = _get_trade_monitor_account_key();
  const long long account_id = accounts._selected_trade_account_local_id();
  const bool broker_busy = _broker_busy();
  // Session, host, account key and a positive port must all be present before anything is polled.
  const bool complete = !session.empty() && !host.empty() && key && !key->empty() && port > 0;
  // While a broker connect is running, missing parts are expected, so the panel says "Connecting"
  // and the connection states are not touched.
  if (broker_busy && !complete) {
    _step("_set_broker_gateway_monitor_panels",
          [&] { accounts._set_broker_gateway_monitor_panels(monitor_status("Connecting"), true); });
    return;
  }
  if (!complete) {
    clear_quotes();
    // A missing account key alone does not mark the connection as lost; a missing session, host or
    // port does.
    if (session.empty() || host.empty() || port <= 0) _set_connection_states("disconnected", "disconnected");
    if (gateway) {
      _step("_set_broker_gateway_monitor_panels",
            [&] { accounts._set_broker_gateway_monitor_panels(monitor_status("Disconnected"), true); });
    } else {
      clear_monitor();
    }
    return;
  }
  // This kind of session is served by its own pollers, so the tick only starts them and reports
  // the connection. With no start hook set, started keeps its initial true.
  if (local_meta) {
    bool started = true;
    if (s_.start_local_meta_pollers)
      _step("_start_local_meta_pollers", [&] { started = s_.start_local_meta_pollers(account_id); });
    if (started) _set_connection_states("connected", "connected");
    return;
  }
  // The status check runs before the in-flight test so that the gateway panels are refreshed on
  // ticks that fetch nothing.
  if (gateway && !_poll_gateway_status(session, account_id, broker_busy)) return;
  if (poll_inflight_) {
    // One worker at a time: forced and positions-only asks wait for it, plain ticks are dropped.
    if (force || fast_positions_only) {
      pending_ = true;
      // Waiting asks are merged, not queued: a forced one followed by a positions-only one leaves
      // both flags set and leads to a single later poll.
      pending_force_ = pending_force_ || force;
      pending_fast_ = pending_fast_ || fast_positions_only;
    }
    return;
  }
  // The stream is drained right here on the calling thread, so this path neither starts a worker
  // nor sets the in-flight mark.
  if (gateway) {
    _poll_gateway_stream(session);
    return;
  }

  PollRequest request;
  request.endpoint = {host, port, session};
  request.key = *key;
  request.generation = poll_generation_;
  request.demo = is_demo_session(session);
  const SelectedTradeAccount selection = accounts._selected_trade_account_ref();
  // A demo session combined with a selected remote, broker or local account is a mismatch. The
  // worker then answers with an error instead of showing demo rows under that account.
  request.refuse_demo_session =
      request.demo && (selection.is_remote() || selection.is_broker() || selection.is_local_meta());
  const qint64 now = s_.clock->wall_ms();
  // The two slower fetches are decided from the times of their last success. Force is an input for
  // the pending orders only, while account info depends on whether the dock has been built.
  request.plan.pending_orders_due = live_trades_pending_orders_due(request.demo, force, fast_positions_only,
                                                                   pending_orders_last_update_ms_, now);
  request.plan.account_info_due = live_trades_account_info_due(fast_positions_only, live_trades_dock_built_,
                                                               account_info_last_update_ms_, now);
  // Collected here because the worker uses these inputs to normalize the rows and should not reach
  // into the accounts object from its own thread.
  _step("trade_rows_pass_inputs", [&] { request.rows = accounts.trade_rows_pass_inputs(Json(account_id)); });
  _start_relay_fetch(request);
}

bool MainWindowPositionsMonitor::_poll_gateway_status(const std::string& session, long long account_id,
                                                      bool broker_busy) {
  MainWindowTradeAccounts& accounts = *s_.accounts;
  // If reading the status fails, this "Dead" record remains and takes the recovery path below.
  // True is returned only for a live or ready session, which tells the caller to go on with the
  // stream.
  Json status = monitor_status("Dead");
  _step("_broker_gateway_current_status", [&] { status = accounts._broker_gateway_current_status(session); });
  const std::string word = to_lower(trim(to_text(status.value("session", Json("")))));
  const bool connected = truthy(status.value("connected", Json(false)));
  // The connected flag and the session word must agree: a connected status with a word outside
  // these three still goes to recovery. The word is trimmed and lowercased first, so " LIVE "
  // counts as live.
  const bool active = word == "live" || word == "ready" || word == "warming up";
  const auto show = [&](const Json& shown) {
    _step("_set_broker_gateway_monitor_panels", [&] { accounts._set_broker_gateway_monitor_panels(shown, true); });
  };
  if (!connected || !active) {
    Json shown = status;
    _step("_broker_gateway_recovery_monitor_status",
          [&] { shown = accounts._broker_gateway_recovery_monitor_status(status); });
    show(shown);
    // A connect or reconnect is already running, so the states are left alone and no second
    // recovery is started.
    if (broker_busy) return false;
    _set_connection_states("disconnected", "disconnected");
    std::string symbol = s_.primary_chart_symbol ? to_upper(trim(s_.primary_chart_symbol())) : std::string();
    // Recovery needs a stream symbol, so a fallback is used when no chart supplies one.
    if (symbol.empty()) symbol = BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL;
    if (connect_hooks.start_gateway_recovery)
      _step("_maybe_start_broker_gateway_reconnect",
            [&] { connect_hooks.start_gateway_recovery(account_id, symbol); });
    return false;
  }
  // Warming up counts as connected, but the stream is not drained yet and the reconnect state is
  // not reset until the session is live or ready.
  if (word == "warming up") {
    show(status);
    _set_connection_states("connected", "connected");
    return false;
  }
  _step("_reset_broker_gateway_reconnect_state", [&] { accounts._reset_broker_gateway_reconnect_state(); });
  Json context;
  if (accounts.sources.broker_time_context)
    _step("broker_time_context", [&] { context = accounts.sources.broker_time_context(); });
  // The offset must be present. A context without a "valid" entry is accepted, and only an
  // explicit false rejects it.
  if (context.is_object() && context.contains("broker_utc_offset_sec") &&
      context.value("valid", Json(true)) != Json(false)) {
    status["broker_time_context"] = context;
  } else {
    // No offset yet is the transient case: the stream still applies.
    if (trim(to_text(status.value("session_note", Json("")))).empty()) status["session_note"] = "Syncing broker time";
    // Waiting for the broker time is not shown as an error, so the danger mark and the message are
    // cleared. A note already in the status is kept in place of the syncing text.
    status["session_danger"] = false;
    status["error_message"] = "";
    _set_connection_states("connected", "connected");
  }
  show(status);
  return true;
}

void MainWindowPositionsMonitor::_poll_gateway_stream(const std::string& session) {
  // Until the stream reducer lands the events are only taken off the queue,
  // so it cannot grow; a drained event shows the session as connected.
  std::string symbol = s_.primary_chart_symbol ? to_upper(trim(s_.primary_chart_symbol())) : std::string();
  if (symbol.empty()) symbol = BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL;
  Json events = Json::array();
  // The limit bounds the work of one tick. If the drain fails, the events stay empty and the
  // connection states do not change.
  _step("broker_gateway_drain_stream_events", [&] {
    events = broker_gateway_drain_stream_events(session, symbol, BROKER_GATEWAY_STREAM_DRAIN_LIMIT);
  });
  if (events.is_array() && !events.empty()) _set_connection_states("connected", "connected");
}

void MainWindowPositionsMonitor::_start_relay_fetch(const PollRequest& request) {
  // Set before the thread is launched, so a tick arriving in between cannot start a second fetch.
  // A matching answer or a stop clears it again.
  poll_inflight_ = true;
  ++workers_started_;
  // The request is a local of the caller and is gone before the worker finishes, so the closure
  // takes its own copy.
  const PollRequest job = request;
  const auto work = [job]() {
    PollResult result;
    result.key = job.key;
    result.generation = job.generation;
    result.demo = job.demo;
    LiveTradesFetchCalls calls;
    if (job.refuse_demo_session) {
      // Only the positions call is set, and it fails at once with the fixed text, so no relay
      // request is made for a refused session.
      calls.positions = [] { return Result<Json>::failure(DEMO_SESSION_REFUSED, Json::array()); };
    } else {
      // The calls refer to the copy inside the work closure. They are used only during
      // fetch_live_trades, while that closure is still running.
      calls.positions = [&job]() -> Result<Json> {
        Result<Json> rows = relay_positions_list(job.endpoint);
        // Rows are normalized on the worker for the account captured in the request. The last
        // argument tells positions (true) from pending orders (false), and a failed result passes
        // through unchanged.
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
    // A failed run has no usable result, so one is rebuilt from the captured key and generation.
    // It then passes the same stale-answer checks as a normal one.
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
  QPointer<QObject> context(s_.context);
  const Launcher launch = [this, context](std::function<void()> body) {
    auto* thread = QThread::create(std::move(body));
    // _stop_live_trades_monitor looks for the worker by this name among the children of the
    // context, so the name and the parent set below are both needed for the interrupt to reach it.
    thread->setObjectName(QString::fromLatin1(LIVE_TRADES_WORKER_NAME));
    if (context && s_.track_thread) {
      // Owned by the window, which forgets and deletes it once it ends.
      thread->setParent(context);
      s_.track_thread(thread, WORKER_SLOT);
    } else {
      // Without an owner to track it, the thread object deletes itself after it finishes.
      QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
    thread->start();
  };
  run_off_thread(alive_.data(), "MainWindow._LiveTradesWorker.run", work, deliver, launch);
}

// ---- apply

void MainWindowPositionsMonitor::_apply_live_trades_result(const PollResult& result) {
  // A worker left by a stop answers for an older generation: it changes
  // nothing, not even the in-flight mark of the worker that replaced it.
  if (result.generation != poll_generation_) return;
  poll_inflight_ = false;
  const std::optional<std::string> key = _get_trade_monitor_account_key();
  // The selected account changed during the fetch, so these rows or this error belong to another
  // account and are not applied.
  if (key.value_or(std::string()) != result.key) return;
  if (result.fetch.ok) {
    _step("_apply_live_trades_ok", [&] { _apply_ok_result(result, result.key); });
  } else {
    // Kept from being empty, because an empty last_error_ is what a successful poll leaves behind.
    last_error_ = result.fetch.error.empty() ? std::string("error") : result.fetch.error;
    _step("_handle_trade_monitor_error", [&] { _handle_trade_monitor_error(last_error_, result.key); });
  }
  _run_remembered_request();
}

void MainWindowPositionsMonitor::_apply_ok_result(const PollResult& result, const std::string& key) {
  const LiveTradesFetchResult& fetch = result.fetch;
  const Json incoming = fetch.positions.is_array() ? fetch.positions : Json::array();
  std::set<long long> previous;
  // The old tickets are a baseline only if they came from the same account. Otherwise an account
  // switch would report the former account's positions as closed. They must be read before the new
  // rows are published below.
  if (snapshot_key_ && *snapshot_key_ == key) previous = tickets_of(*live_trades_positions());
  const std::optional<std::string> previous_key = snapshot_key_;
  _set_connection_states("connected", "connected");
  const std::set<long long> fresh = tickets_of(incoming);
  std::set<long long> closed;
  // Tickets that were present before and are now missing count as closed: {5, 7, 9} followed by
  // {7, 9, 11} gives {5}. Both ranges must be sorted, which the sets provide.
  std::set_difference(previous.begin(), previous.end(), fresh.begin(), fresh.end(),
                      std::inserter(closed, closed.end()));
  s_.accounts->live_trade_lists().publish_positions(incoming);
  snapshot_key_ = key.empty() ? std::nullopt : std::optional<std::string>(key);
  if (!closed.empty()) {
    // The trace lists all closed tickets but at most the 50 highest of the previous and new ones,
    // which bounds its size for large accounts.
    _step("_broker_partial_trace", [&] {
      _broker_partial_trace("windows.live_apply.closed_tickets",
                            {{"account_key", key},
                             {"previous_account_key", previous_key ? Json(*previous_key) : Json()},
                             {"closed_tickets", ascending(closed)},
                             {"held_closed_tickets", Json::array()},
                             {"effective_closed_tickets", ascending(closed)},
                             {"previous_tickets", ascending(previous, 50)},
                             {"new_tickets", ascending(fresh, 50)},
                             {"positions_count", incoming.size()}});
    });
  }
  const qint64 now = s_.clock->wall_ms();
  // Without a good orders answer the earlier list and its time both stay, so the next due check
  // still counts from the last success.
  if (fetch.orders_ok) {
    _step("_live_pending_orders", [&] {
      Json kept = Json::array();
      // Demo orders go through the projection, which also takes the charts of a symbol and the
      // time. Other rows are kept when their order kind is a supported one.
      if (result.demo) {
        DemoPendingProjectionInput input;
        input.pending_orders = fetch.orders;
        input.account_key = key;
        input.chart_ids_for_symbol = s_.chart_ids_for_symbol;
        input.now_ms = now;
        kept = build_demo_pending_projection(input).live_orders;
      } else {
        for (const Json& row : fetch.orders) {
          if (row.is_object() && !_pending_order_supported_kind(row).empty()) kept.push_back(row);
        }
      }
      s_.accounts->live_trade_lists().publish_pending_orders(std::move(kept));
      pending_orders_last_update_ms_ = now;
    });
  }
  // Account info follows the same rule: the old values and time survive a poll that did not
  // deliver it.
  if (fetch.account_ok) {
    account_info_ = fetch.account.is_object() ? fetch.account : Json::object();
    account_info_last_update_ms_ = now;
    account_info_last_error_.clear();
  }
  last_error_.clear();
  last_update_ms_ = now;
  // A closed position should appear in the trade history, so a delayed refresh is requested. The
  // first snapshot of an account has no baseline and does not trigger it.
  if (!closed.empty() && s_.schedule_history_refresh)
    _step("_schedule_trade_history_auto_refresh",
          [this] { s_.schedule_history_refresh("position.closed", TRADE_HISTORY_CLOSE_REFRESH_DELAY_MS); });
}

void MainWindowPositionsMonitor::_run_remembered_request() {
  // The flags are copied and cleared before the timer is set, so new asks are recorded afresh and
  // do not inherit these.
  const bool pending = pending_;
  const bool force = pending_force_;
  const bool fast = pending_fast_;
  pending_ = pending_force_ = pending_fast_ = false;
  if (!pending || !alive_) return;
  QTimer::singleShot(LIVE_TRADES_REMEMBERED_POLL_DELAY_MS, alive_.data(), [this, force, fast] {
    _step("_schedule_live_trades_poll", [&] { _schedule_live_trades_poll(force, fast); });
  });
}

// ---- errors

void MainWindowPositionsMonitor::_handle_trade_monitor_error(const std::string& error,
                                                             const std::string& account_key) {
  (void)account_key;
  MainWindowTradeAccounts& accounts = *s_.accounts;
  // The decision is made by trade_monitor_error_plan from plain values; this method gathers them
  // and carries out the plan in order. A failed lookup leaves the defaults, and an empty kind
  // means there is nothing to do.
  TradeMonitorErrorInputs in;
  in.error = error;
  const std::string session = _session_text();
  in.has_session = !session.empty();
  _step("_selected_trade_account_requires_proxy", [&] {
    in.requires_proxy = accounts._selected_trade_account_requires_proxy();
    in.local_account_id = accounts._selected_trade_account_local_id();
  });
  in.last_notice_key = last_notice_key_;
  in.last_notice_ms = last_notice_ms_;
  in.now_ms = s_.clock->wall_ms();
  const TradeMonitorErrorPlan plan = trade_monitor_error_plan(in);
  if (plan.kind.empty()) return;
  _set_connection_states(plan.proxy_state, plan.mt_state);
  if (plan.store_runtime_status && s_.update_account_runtime_status) {
    _step("_update_remote_account_runtime_status", [&] {
      s_.update_account_runtime_status(in.local_account_id, plan.container_status, plan.mt5_status,
                                       plan.runtime_message);
    });
  }
  // Key and time are stored even when no toast is shown. They are inputs to the next plan, so it
  // can tell a repeated notice from a new one.
  if (plan.notice_due) {
    if (plan.show_toast)
      _step("_notify_trade_monitor_event", [&] {
        _notify_trade_monitor_event(TRADE_MONITOR_PROXY_TOAST_TITLE, TRADE_MONITOR_PROXY_TOAST_MESSAGE,
                                    TRADE_MONITOR_PROXY_TOAST_MS);
      });
    last_notice_key_ = plan.notice_key;
    last_notice_ms_ = in.now_ms;
  }
  if (!plan.drop_session) return;
  // The sockets go before the session id, so no poll finds a half-closed session.
  if (is_gateway_session(session))
    _step("close_broker_gateway_socket", [&] { close_broker_gateway_socket(session); });
  // Clears the session id but passes the current host, port and account id back in, so the
  // connection details survive the drop.
  _step("_clear_mt5_proxy_session", [&] {
    const TradeConnectionContext connection = accounts.mt5_proxy_connection();
    accounts.set_session(Json(), connection.host, static_cast<int>(connection.port), connection.account_id);
  });
  // Has to follow the clearing, because _has_working_connection takes any session id that is not a
  // gateway one as a working connection.
  _step("_schedule_trade_proxy_reconnect", [this] { _schedule_trade_proxy_reconnect(TRADE_PROXY_RECONNECT_DELAY_MS); });
}

void MainWindowPositionsMonitor::_notify_trade_monitor_event(const std::string& title, const std::string& message,
                                                             int timeout_ms) {
  const std::string text = trade_monitor_notice_text(title, message);
  // A blank notice or a missing toast hook ends quietly, and a timeout of zero or less is replaced
  // by the default.
  if (text.empty() || !s_.show_toast) return;
  s_.show_toast(text, timeout_ms > 0 ? timeout_ms : TRADE_MONITOR_TOAST_DEFAULT_MS);
}

// ---- reconnect

void MainWindowPositionsMonitor::reset_reconnect_after_connect() {
  // After a successful connect the old reconnect target no longer applies. Forgetting the last
  // notice lets a later failure be judged as a new one.
  reconnect_next_ms_ = 0;
  last_notice_key_.clear();
  last_notice_ms_ = 0;
}

void MainWindowPositionsMonitor::_schedule_trade_proxy_reconnect(int delay_ms) {
  MainWindowTradeAccounts& accounts = *s_.accounts;
  TradeProxyReconnectRequest in;
  // The request is judged against the present state by trade_proxy_reconnect_request_plan; actions
  // other than the two handled below arm no timer.
  in.working_connection = _has_working_connection();
  _step("_selected_trade_account_requires_proxy", [&] {
    in.requires_proxy = accounts._selected_trade_account_requires_proxy();
    in.local_account_id = accounts._selected_trade_account_local_id();
  });
  const auto running = [](const std::function<bool()>& hook) { return hook && hook(); };
  in.busy = running(connect_hooks.gateway_connect_inflight) || running(connect_hooks.gateway_reconnect_inflight);
  in.busy_recheck_pending = busy_recheck_pending_;
  in.now_ms = s_.clock->wall_ms();
  in.target_ms = reconnect_next_ms_;
  in.delay_ms = delay_ms;
  const TradeProxyReconnectPlan plan = trade_proxy_reconnect_request_plan(in);
  if (plan.action != "busy_recheck" && plan.action != "schedule") return;
  // A plan without a target leaves the stored one in place; later requests pass it in again as
  // target_ms.
  reconnect_next_ms_ = plan.target_ms.value_or(reconnect_next_ms_);
  const int delay = plan.delay_ms;
  const bool recheck = plan.action == "busy_recheck";
  // Recorded before the timer is armed, so further requests see that a recheck is already waiting.
  if (recheck) busy_recheck_pending_ = true;
  const auto fire = [this, recheck, delay] {
    // A recheck goes back through the scheduler, which looks at the busy state again, while a
    // scheduled run goes straight to the attempt. The flag is cleared first so that the new
    // request can arm another recheck.
    if (recheck) {
      busy_recheck_pending_ = false;
      _step("_schedule_trade_proxy_reconnect", [&] { _schedule_trade_proxy_reconnect(delay); });
    } else {
      _step("_trade_proxy_reconnect_attempt", [&] { _run_reconnect_attempt(delay); });
    }
  };
  if (!alive_ || !_step("_schedule_trade_proxy_reconnect_timer",
                        [&] { QTimer::singleShot(delay, alive_.data(), fire); }))
    fire();  // no timer: the attempt runs at once
}

std::optional<Json> MainWindowPositionsMonitor::_selected_account_cached_record(long long account_id, bool broker) {
  // Stays empty both when the account has no cached record and when the read fails; the caller
  // stops in either case. Broker accounts have a cache of their own.
  std::optional<Json> record;
  _step(broker ? "get_broker_account_cache" : "get_remote_account_cache", [&] {
    record = broker ? s_.store->get_broker_account_cache(Json(account_id))
                    : s_.store->get_remote_account_cache(Json(account_id));
  });
  return record;
}

void MainWindowPositionsMonitor::_run_reconnect_attempt(int delay_ms) {
  MainWindowTradeAccounts& accounts = *s_.accounts;
  const auto running = [](const std::function<bool()>& hook) { return hook && hook(); };
  TradeProxyReconnectAttempt in;
  // The state is gathered again because the account, session or running connects may have changed
  // while the timer was waiting.
  in.working_connection = _has_working_connection();
  in.connect_busy = running(connect_hooks.relay_connect_running) ||
                    running(connect_hooks.gateway_connect_inflight) ||
                    running(connect_hooks.gateway_reconnect_inflight);
  _step("_selected_trade_account_requires_proxy", [&] {
    in.requires_proxy = accounts._selected_trade_account_requires_proxy();
    in.local_account_id = accounts._selected_trade_account_local_id();
    in.is_broker = accounts._selected_trade_account_ref().is_broker();
  });
  // The block applies to broker accounts with a valid local id; for others the field keeps its
  // default.
  if (in.is_broker && in.local_account_id > 0)
    _step("_broker_gateway_auth_reconnect_blocked",
          [&] { in.auth_blocked = accounts._broker_gateway_auth_reconnect_blocked(Json(in.local_account_id)); });
  // Assuming a record lets the plan be made without touching the store. The lookup follows only
  // for the two actions that connect, and a missing record turns the plan into a stop.
  in.has_cached_record = true;  // read below, only when it is needed
  TradeProxyReconnectAttemptPlan plan = trade_proxy_reconnect_attempt_plan(in);
  std::optional<Json> record;
  if (plan.action == "gateway_recovery" || plan.action == "relay_connect") {
    record = _selected_account_cached_record(in.local_account_id, in.is_broker);
    if (!record) plan = {"stop", "no cached account", true};
  }
  // Comes before the rearm, since _schedule_trade_proxy_reconnect reads this target when it plans
  // the next run.
  if (plan.clear_target) reconnect_next_ms_ = 0;
  if (plan.action == "rearm") {
    _schedule_trade_proxy_reconnect(delay_ms);
  } else if (plan.action == "gateway_recovery") {
    std::string symbol = s_.primary_chart_symbol ? to_upper(trim(s_.primary_chart_symbol())) : std::string();
    if (symbol.empty()) symbol = BROKER_GATEWAY_FALLBACK_STREAM_SYMBOL;
    if (connect_hooks.start_gateway_recovery)
      _step("_maybe_start_broker_gateway_reconnect",
            [&] { connect_hooks.start_gateway_recovery(in.local_account_id, symbol); });
  } else if (plan.action == "relay_connect") {
    // This text remains if building the label fails, so the connect still gets a name to show.
    std::string label = "Trade Account";
    _step("_format_trade_account_label", [&] { label = account_label(*record); });
    if (connect_hooks.connect_via_proxy)
      _step("_connect_selected_trade_account_via_proxy", [&] { connect_hooks.connect_via_proxy(*record, label); });
  }
}

// ---- trade sources

Result<std::string> PositionsMonitorTradeSources::trade_monitor_account_key() const {
  // The weak pointer keeps these sources from extending the monitor's life. Once it is gone, the
  // base class supplies the key.
  const std::shared_ptr<MainWindowPositionsMonitor> monitor = monitor_.lock();
  if (!monitor) return ShellTradeSources::trade_monitor_account_key();
  const std::optional<std::string> key = monitor->_get_trade_monitor_account_key();
  // A missing key is reported as a failure and not as an empty string, so it cannot be taken for a
  // real account key.
  if (!key) return Failure{"the selected account cannot trade"};
  return Result<std::string>::success(*key);
}

Json PositionsMonitorTradeSources::live_trades_positions() const {
  const std::shared_ptr<MainWindowPositionsMonitor> monitor = monitor_.lock();
  // Returns a copy of the published rows, or an empty array once the monitor is gone, so callers
  // always get a value.
  return monitor ? *monitor->live_trades_positions() : Json::array();
}

Json PositionsMonitorTradeSources::live_pending_orders() const {
  const std::shared_ptr<MainWindowPositionsMonitor> monitor = monitor_.lock();
  return monitor ? *monitor->live_pending_orders() : Json::array();
}

// ---- installation


std::shared_ptr<MainWindowPositionsMonitor> install_positions_monitor(MainWindow& window) {
  PositionsMonitorServices s;
  s.store = &window.store();
  s.clock = &window.clock();
  s.accounts = &window.trade_accounts();
  s.status = &window.status();
  s.context = &window;
  const PollingCadence cadence = _runtime_polling_cadence(window.runtime_profile());
  s.remote_poll_ms = cadence.remote_trade_ms;
  s.broker_poll_ms = cadence.broker_trade_ms;
  s.local_meta_tick_ms = cadence.local_monitor_ms;
  // The service closures keep this raw pointer, so the window must outlive the monitor.
  MainWindow* w = &window;
  s.track_thread = [w](QThread* thread, const std::string& slot) { w->track_background_thread(thread, {}, slot); };
  s.guarded = [w](const std::string& name, const std::function<void()>& step) { return w->_safe_call(name, step); };
  s.clear_quote_panels = [w] { w->quote_lines()._clear_real_server_quote_panels(); };
  s.primary_chart_symbol = [w] { return window_primary_chart_symbol(*w); };
  s.show_toast = [w](const std::string& message, int timeout_ms) {
    (void)w->status().show_chart_panel_toast(QString::fromStdString(message), timeout_ms);
  };
  s.update_account_runtime_status = [w](long long account_id, const std::string& container, const std::string& mt5,
                                        const std::string& message) {
    w->trade_accounts()._update_remote_account_runtime_status(account_id, container, mt5, message);
  };
  // The family is looked up when the hook runs, so it does not matter that it is installed only
  // further down.
  s.start_local_meta_pollers = [w](long long account_id) {
    return w->positions_family().start_local_meta_pollers(*w, account_id).ok;
  };
  s.schedule_history_refresh = [w](const std::string& reason, int delay_ms) {
    w->trade_sources().schedule_trade_history_auto_refresh(*w, reason, delay_ms);
  };
  // The panel's symbol is uppercased but the argument is not, so callers must pass it in upper
  // case: a panel "eurusd" matches "EURUSD" and not "eurusd".
  s.chart_ids_for_symbol = [w](const std::string& symbol) {
    std::vector<long long> ids;
    for (ChartPanel* panel : w->chart_panels()) {
      if (panel && to_upper(panel->symbol().toStdString()) == symbol) ids.push_back(panel->chart_id());
    }
    return ids;
  };
  auto monitor = std::make_shared<MainWindowPositionsMonitor>(std::move(s));
  // The callbacks stored on the accounts object hold the monitor weakly, so they do not keep it
  // alive and do nothing once it is gone.
  std::weak_ptr<MainWindowPositionsMonitor> weak = monitor;
  // The connects and the gateway recovery are the trade-accounts family's.
  MainWindowTradeAccounts& accounts = window.trade_accounts();
  PositionsMonitorConnectHooks& hooks = monitor->connect_hooks;
  // Taken by reference, so the trade-accounts object must stay alive as long as the hooks can be
  // called.
  hooks.relay_connect_running = [&accounts] { return accounts.relay_connect_running(); };
  hooks.gateway_connect_inflight = [&accounts] { return accounts.broker_gateway_connect_inflight(); };
  hooks.gateway_reconnect_inflight = [&accounts] { return accounts.broker_gateway_reconnect_inflight(); };
  hooks.start_gateway_recovery = [&accounts](long long account_id, const std::string& symbol) {
    accounts._maybe_start_broker_gateway_reconnect(account_id, symbol);
  };
  hooks.connect_via_proxy = [&accounts](const Json& record, const std::string& label) {
    accounts._connect_selected_trade_account_via_proxy(record, label);
  };
  // These two callbacks are the way back from the accounts object: one asks for a reconnect after
  // a delay, the other reports a successful connect and clears the pending target.
  accounts.sources.schedule_trade_proxy_reconnect = [weak](int delay_ms) {
    if (const auto m = weak.lock()) m->_schedule_trade_proxy_reconnect(delay_ms);
  };
  accounts.sources.trade_proxy_connected = [weak] {
    if (const auto m = weak.lock()) m->reset_reconnect_after_connect();
  };
  window.set_positions_family(monitor);
  // The sources read through the same weak pointer and take symbol metadata from the window's
  // money management at the time of the call.
  window.set_trade_sources(std::make_shared<PositionsMonitorTradeSources>(
      weak, [w](const std::string& symbol) { return w->money_management()._mm_symbol_metadata_trade_math(symbol); }));
  return monitor;
}

}  // namespace vantrel
