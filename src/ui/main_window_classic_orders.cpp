/*
 * Turns a buy or sell click on a chart into a market order and, once that succeeds, into trade
 * lines and money management for the new position. `_on_trade_action_requested` runs the checks
 * and fills one `Click`; `start_send` then gives it to a worker, where
 * `_send_classic_order_blocking` uses either the broker account's engine or the relay command. The
 * answer reaches `_apply`, which shows the outcome and, on success, queues `_finalize_open`. From
 * there `_setup_trade_rays_after_open` decides what can be drawn, and a turn later
 * `_apply_visuals_and_mm` draws it and calls `register_after_open`. The `Click` is const from the
 * send onwards, so the worker and the later steps share it without a lock.
 */
#include "ui/main_window_classic_orders.h"

#include <QObject>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "local_meta/trace.h"
#include "trading/engines/base.h"
#include "trading/money/mm_position_state.h"
#include "trading/order_comments.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_chart_lifecycle.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/main_window_drawings_glue.h"
#include "ui/main_window_money_management.h"
#include "ui/main_window_positions_monitor.h"
#include "ui/main_window_traces.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_execution.h"
#include "ui/main_window_trade_sources.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

namespace main_window_classic_orders_cpp {

constexpr const char* ORDER_WORKER_SLOT = "_order_worker";
constexpr const char* ORDER_WORKER_NAME = "_OrderWorker";

// Traces record which keys a reply had without its values. Anything but an object gives an empty
// array, so a caller can pass whatever came back.
Json sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  if (object.is_object())
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::array();
  for (const std::string& key : keys) out.push_back(key);
  return out;
}

// A missing key and a value that is not an object both give null, so callers can read replies of
// unknown shape without testing them first. The value is returned as a copy.
Json field(const Json& object, const char* key) {
  if (!object.is_object()) return Json();
  const auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

// The first of position, ticket, order and deal that the result names.
Json first_ticket(const Json& result) {
  // The order of this list is the priority. With position null, no ticket and order 77, the answer
  // is 77 even if a deal is also present.
  for (const char* key : {"position", "ticket", "order", "deal"}) {
    const Json value = field(result, key);
    if (!value.is_null() && truthy(value)) return value;
  }
  return Json();
}

// `clientRequestId` wins; `commandRequestId` is read only when the first is blank after trimming.
std::string request_id_of(const Json& result) {
  std::string id = trim(to_text(field(result, "clientRequestId")));
  if (id.empty()) id = trim(to_text(field(result, "commandRequestId")));
  return id;
}

// An absent text becomes null, so the trace field is still written and shows that there was no
// value.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json();
}

// The positive tickets of the live position rows.
std::set<long long> listed_tickets(const Json& rows) {
  std::set<long long> known;
  if (!rows.is_array()) return known;
  for (const Json& live : rows) {
    // Both names are read from each row, since either may hold the ticket. The set drops repeats,
    // so a row with ticket 5 and position 5 adds a single 5; zero, negative and unreadable values
    // are left out.
    for (const char* ticket_key : {"ticket", "position"}) {
      const std::optional<long long> ticket = to_whole_int(field(live, ticket_key));
      if (ticket && *ticket > 0) known.insert(*ticket);
    }
  }
  return known;
}

// On the order worker: the latency contexts are the GUI thread's, and a
// send has no ticket with a context yet.
void worker_trace(const std::string& event, const Json& fields) {
  if (trade_latency_trace_enabled(event)) write_trade_latency_event(event, fields);
}

// A key found in both objects takes its value from `more`, so the caller's own fields win over the
// common ones.
void merge_into(Json& fields, const Json& more) {
  for (auto it = more.begin(); it != more.end(); ++it) fields[it.key()] = it.value();
}

}  // namespace main_window_classic_orders_cpp

namespace mwco = main_window_classic_orders_cpp;

// What a click decided, read once on the GUI thread and carried unchanged to
// its worker, result and post-open step.
struct MainWindowClassicOrders::Click {
  // Ties together the trace events of one click, from the request to the drawn lines.
  std::string trace_id;
  // Taken at the start of the click and used for elapsed times, which a change of the wall clock
  // must not disturb.
  double started_perf = 0.0;  // monotonic seconds
  qint64 started_wall_ms = 0;
  // Zero when the click names no usable chart. The order can still go out; only the panel's price
  // is then out of reach.
  int chart_id = 0;
  ClassicOrderRequest request;
  // Zero means that no price was found, and the send then passes no price at all.
  double expected_price = 0.0;
  RelayCommandRunner::Endpoint endpoint;
  long long account_id = 0;
  // Empty when the key could not be read or was blank; the setup step then asks about the selected
  // account instead.
  std::optional<std::string> account_key;
  std::string comment;
  // Turns on the consent check and the extra local meta trace events.
  bool local_meta = false;
  bool broker_engine = false;
  // May stay null even for a broker account, when reading the engine failed; the send then takes
  // the relay route.
  std::shared_ptr<const TradeEngine> engine;  // the broker account's engine, when broker_engine
  // This pointer and the clock are borrowed from the window and used on the worker, so the window
  // must outlive the send.
  MainWindowTradeAccounts* accounts = nullptr;
  const Clock* clock = nullptr;

  // Counts from the click, not from the send, and rounds to the nearest millisecond: started at
  // 10.0 s and read at 10.2504 s gives 250. `clock` must be set before this is called.
  long long total_elapsed_ms() const { return std::llround((clock->monotonic_s() - started_perf) * 1000.0); }
};

// `alive_` is the context object given to both the queued steps and the worker's answer. Their
// callbacks capture `this`, so they are tied to an object that goes away together with it.
MainWindowClassicOrders::MainWindowClassicOrders(MainWindow& window)
    : w_(window), alive_(std::make_unique<QObject>()) {}

MainWindowClassicOrders::~MainWindowClassicOrders() = default;

// ---- small steps

void MainWindowClassicOrders::show(const std::string& text, int timeout_ms) const {
  w_.statusBar()->showMessage(QString::fromStdString(text), timeout_ms);
}

// Goes through the window, so it belongs to the GUI thread; the worker uses `worker_trace`
// instead.
void MainWindowClassicOrders::trace(const std::string& event, Json fields) const {
  trade_latency_trace(w_, event, fields);
}

void MainWindowClassicOrders::trace_local_meta(const Click& click, const std::string& event,
                                               Json fields) const {
  // Callers trace without testing the flag, as the call does nothing for other kinds of account.
  if (!click.local_meta) return;
  fields["trace_id"] = click.trace_id;
  local_meta_trace(event, fields);
}

// Queues a step for the next turn of the event loop and runs it under the given name through the
// window's `_safe_call`.
void MainWindowClassicOrders::next_turn(const char* name, std::function<void()> step) {
  MainWindow* w = &w_;
  auto guarded = [w, name = std::string(name), step = std::move(step)] { (void)w->_safe_call(name, step); };
  // When the timer cannot be set, the step runs at once, before this method returns. Callers
  // therefore make `next_turn` their last statement and must not count on the delay.
  if (!qt_scheduler().single_shot(0, alive_.get(), guarded)) guarded();
}

// Zero stands for no price: no chart, no panel with that id, or a value that is not finite. The
// first panel with a matching id decides.
double MainWindowClassicOrders::panel_last_price(int chart_id) const {
  if (chart_id <= 0) return 0.0;
  for (const ChartPanel* panel : w_.chart_panels())
    if (panel && panel->chart_id() == chart_id) {
      // The sign is dropped, so a stored -1.25 is read as 1.25.
      const double price = std::fabs(panel->last_price());
      return std::isfinite(price) ? price : 0.0;
    }
  return 0.0;
}

// Any one of three signs is enough: the selected account's type, the session of the current
// connection, or the form of the account key.
bool selected_trade_context_is_broker(MainWindow& window, const std::string& account_key) {
  MainWindowTradeAccounts& accounts = window.trade_accounts();
  // Stays false when the account cannot be read, which leaves the session and the key to decide.
  bool broker = false;
  (void)capture("MainWindow._selected_trade_context_is_broker",
                [&] { broker = accounts._selected_trade_account_ref().is_broker(); });
  return broker || is_broker_gateway_session(trim(accounts.mt5_proxy_connection().session)) ||
         is_broker_monitor_account_key(account_key);
}

bool MainWindowClassicOrders::_selected_trade_context_is_broker(const std::string& account_key) {
  return selected_trade_context_is_broker(w_, account_key);
}

// ---- the click

void MainWindowClassicOrders::show_refusal(const std::string& name, const std::function<std::string()>& text,
                                           int timeout_ms) const {
  // A failed read and a blank text end the same way, with the not-connected message, so a refusal
  // is never shown as an empty status bar.
  const Result<std::string> read = capture("MainWindow." + name, text);
  show(read.ok && !trim(read.data).empty() ? read.data : CLASSIC_NOT_CONNECTED_MESSAGE, timeout_ms);
}

// Like the other `refuse_` methods, returns true when the click must stop here and false when it
// may go on.
bool MainWindowClassicOrders::refuse_unless_tradable(const Click& click) {
  MainWindowTradeAccounts& accounts = *click.accounts;
  const Result<bool> can_trade = capture("MainWindow._selected_trade_account_can_trade",
                                         [&] { return accounts._selected_trade_account_can_trade(); });
  // Only a clear yes lets the click pass; a check that fails counts as a no.
  if (can_trade.ok && can_trade.data) return false;
  show_refusal(
      "_selected_trade_account_unavailable_message",
      [&] { return accounts._selected_trade_account_unavailable_message(); }, CLASSIC_ACCOUNT_REFUSED_MS);
  return true;
}

// Must run after the endpoint and the account id are filled in, since consent is asked for that
// account and session.
bool MainWindowClassicOrders::refuse_without_local_meta_consent(const Click& click) {
  trace_local_meta(click, "classic_request_enter",
                   Json{{"account_id", click.account_id},
                        {"account_key", mwco::optional_text(click.account_key)},
                        {"symbol", click.request.symbol},
                        {"side", click.request.side},
                        {"trade_type", click.request.trade_type},
                        {"volume", click.request.volume},
                        {"expected_price", click.expected_price}});
  MainWindowDaridIzorContext* context = w_.darid_izor_context_if_built();
  const Result<bool> consent = capture("MainWindow._ensure_local_meta_trade_consent", [&]() -> Result<bool> {
    // A missing context is reported as a failure and not as a plain no, because a plain no returns
    // without showing any text here.
    if (!context) return Failure{"Darid-Izor trade context is not available."};
    return Result<bool>::success(
        context->_ensure_local_meta_trade_consent(click.account_id, click.endpoint.session));
  });
  if (consent.ok) return !consent.data;  // a refusal shows its own texts
  // A blank error is replaced, so the message never ends right after its prefix.
  const std::string why =
      trim(consent.error).empty() ? std::string(CLASSIC_CONSENT_UNKNOWN_ERROR) : consent.error;
  show(CLASSIC_CONSENT_CHECK_FAILED_PREFIX + why, CLASSIC_CONSENT_FAILED_MS);
  return true;
}

// An unanswered check refuses with the account's text rather than sending blind.
bool MainWindowClassicOrders::refuse_remote_without_terminal(const Click& click) {
  MainWindowTradeAccounts& accounts = *click.accounts;
  const Result<bool> refused = capture("MainWindow._reject_remote_trade_without_mt5", [&] {
    return accounts._reject_remote_trade_without_mt5(Json(click.account_id));
  });
  // Here true means refused, the opposite sense to the tradable check, so the answer is returned
  // as it stands.
  if (refused.ok) return refused.data;
  show_refusal(
      "_selected_trade_account_unavailable_message",
      [&] { return accounts._selected_trade_account_unavailable_message(); }, CLASSIC_ACCOUNT_REFUSED_MS);
  return true;
}

// Holds back a repeat of a broker order that is still under way. Orders without a broker account
// or a broker gateway session are not checked.
bool MainWindowClassicOrders::broker_order_in_flight(const Click& click) {
  if (!click.broker_engine || !is_broker_gateway_session(click.endpoint.session)) return false;
  const ClassicOrderRequest& r = click.request;
  const Result<bool> admitted = capture("MainWindow._broker_classic_order_inflight", [&] {
    // A repeat is judged by account key, session, symbol, side and volume, together with the
    // current wall time. A missing account key is passed as an empty text.
    return broker_inflight_.admit(click.account_key.value_or(""), click.endpoint.session, r.symbol, r.side,
                                  r.volume, w_.clock().wall_ms());
  });
  // A guard that breaks lets the order through unguarded.
  if (!admitted.ok || admitted.data) return false;
  show(CLASSIC_IN_FLIGHT_MESSAGE, CLASSIC_IN_FLIGHT_MS);
  return true;
}

// The checks run from cheap to costly, and each one that fails ends the click. Apart from a
// malformed request, which stops silently, the user gets a status text.
void MainWindowClassicOrders::_on_trade_action_requested(const Json& chart_id, const Json& payload) {
  if (!payload.is_object()) return;
  auto click = std::make_shared<Click>();
  Click& c = *click;
  const std::optional<long long> id = to_whole_int(chart_id);
  // Ids outside 1 to 2^30 - 1 become 0, so the narrowing to int cannot overflow: 7 stays 7, while
  // -1 and 2^30 both give 0.
  c.chart_id = id && *id > 0 && *id < (1LL << 30) ? static_cast<int>(*id) : 0;
  c.clock = &w_.clock();
  // Both clocks are read before any check, so the elapsed times also cover the time spent on the
  // checks.
  c.started_perf = c.clock->monotonic_s();
  c.started_wall_ms = c.clock->wall_ms();
  c.trace_id = make_classic_trace_id();
  c.accounts = &w_.trade_accounts();
  MainWindowTradeAccounts& accounts = *c.accounts;
  if (refuse_unless_tradable(c)) return;

  c.request = read_classic_order_request(payload);
  const ClassicOrderRequest& r = c.request;
  c.expected_price = r.price;
  // The price is sought in three places: the request, the chart's panel, then the last price seen
  // for price alerts. With 0 in the request and no panel price, an alert price of 1.1 is used.
  // Writing the test as `!(x > 0)` also sends a NaN on to the next source.
  if (!(c.expected_price > 0)) c.expected_price = panel_last_price(c.chart_id);
  if (!(c.expected_price > 0)) {
    const double seen = w_.chart_lifecycle().price_alert_seen_price(r.symbol);
    c.expected_price = std::isfinite(seen) && seen > 0 ? seen : 0.0;
  }
  trace("action_requested", Json{{"trace_id", c.trace_id},
                                 {"chart_id", c.chart_id},
                                 {"symbol", r.symbol},
                                 {"side", r.side},
                                 {"trade_type", r.trade_type},
                                 {"volume", r.volume},
                                 {"expected_price", c.expected_price}});
  // Stops after the trace, so an unusable click still leaves a record. The side must be exactly
  // "buy" or "sell"; everything below relies on that.
  if (r.symbol.empty() || (r.side != "buy" && r.side != "sell")) return;

  const Result<bool> symbol_ok = capture("MainWindow._selected_trade_account_can_trade_symbol", [&] {
    return accounts._selected_trade_account_can_trade_symbol(r.symbol);
  });
  // An unanswered symbol check refuses the order, just as a no does.
  if (!symbol_ok.ok || !symbol_ok.data) {
    show_refusal(
        "_selected_trade_account_symbol_unavailable_message",
        [&] { return accounts._selected_trade_account_symbol_unavailable_message(r.symbol); },
        CLASSIC_SYMBOL_REFUSED_MS);
    return;
  }
  // Catches zero, negative and NaN volumes alike, since no comparison with NaN is true.
  if (!(r.volume > 0)) return show(CLASSIC_INVALID_LOT_MESSAGE, CLASSIC_INVALID_LOT_MS);
  // Pending types get their own text, which tells them apart from types that are not known at all.
  if (r.trade_type == "limit" || r.trade_type == "stop")
    return show(CLASSIC_PENDING_USE_MAGIC_MESSAGE, CLASSIC_PENDING_REFUSED_MS);
  if (r.trade_type != "market") return show(CLASSIC_UNSUPPORTED_TYPE_MESSAGE, CLASSIC_UNSUPPORTED_TYPE_MS);

  const TradeConnectionContext connection = accounts.mt5_proxy_connection();
  // Trimming comes first, so a host or session made of spaces counts as empty in the test below.
  c.endpoint = {trim(connection.host), relay::relay_port(connection.port), trim(connection.session)};
  if (c.endpoint.session.empty() || c.endpoint.host.empty() || c.endpoint.port <= 0)
    return show(CLASSIC_NOT_CONNECTED_MESSAGE, CLASSIC_NOT_CONNECTED_MS);
  c.account_id = accounts.commands()._resolve_proxy_mapping_account_id(Json(connection.account_id));
  const Result<std::string> key = w_.trade_sources().trade_monitor_account_key();
  // The key is stored trimmed and only when it has content, so later code can treat a present key
  // as a real one.
  if (key.ok && !trim(key.data).empty()) c.account_key = trim(key.data);

  MainWindowDaridIzorContext* context = w_.darid_izor_context_if_built();
  // With no context built, the session's prefix decides. Such an order is then stopped by the
  // consent check, which needs the context.
  c.local_meta = context ? context->_is_local_meta_trade_context(c.endpoint.session)
                         : starts_with_ci(c.endpoint.session, "darid-izor:");
  if (c.local_meta && refuse_without_local_meta_consent(c)) return;
  if (refuse_remote_without_terminal(c)) return;

  c.comment = _trade_open_comment("classic");
  // Shown before the account type and engine are read and before the in-flight check, whose own
  // text replaces this one if the order is held back.
  show(classic_sending_text(r.side, r.volume, r.symbol, c.expected_price), CLASSIC_SENDING_MS);
  (void)capture("MainWindow._selected_trade_account_ref",
                [&] { c.broker_engine = accounts._selected_trade_account_ref().is_broker(); });
  // The engine is read here: building one is the GUI thread's business.
  if (c.broker_engine)
    (void)capture("MainWindow._selected_trade_engine", [&] { c.engine = accounts._selected_trade_engine(); });
  // This is the last check before the send, so a click refused for another reason never reaches
  // the guard and cannot block a later order.
  if (broker_order_in_flight(c)) return;
  start_send(click);
}

// ---- the send

void MainWindowClassicOrders::start_send(const std::shared_ptr<const Click>& click) {
  // The launcher captures the window pointer and not `this`, as it needs only the window's thread
  // bookkeeping.
  MainWindow* w = &w_;
  // One named worker per order, held in the window's `_order_worker` slot
  // and waited for at close; with no worker to be had it runs here.
  const Launcher launch = [w](std::function<void()> job) {
    // Once the window has shut its threads down, the job runs in place and the caller waits for
    // the order's answer.
    if (w->background_threads_shut_down()) return job();
    QThread* thread = QThread::create(std::move(job));
    thread->setObjectName(QString::fromLatin1(mwco::ORDER_WORKER_NAME));
    thread->setParent(w);
    // Tracked before it is started, so the window knows of the thread before the job can run or
    // finish.
    w->track_background_thread(thread, {}, mwco::ORDER_WORKER_SLOT);
    thread->start();
  };
  // The job holds the shared `Click` and not `this`, so the sending itself does not depend on this
  // object. Only the answer callback uses `this`.
  run_off_thread(
      alive_.get(), "MainWindow._OrderWorker.run", [click] { return _send_classic_order_blocking(*click); },
      [this, click](const Result<Sent>& answer) {
        // A job that failed as a whole becomes a failed `Sent` with an empty result, which leaves
        // `_apply` a single form to deal with.
        const Sent sent = answer.ok ? answer.data : Sent{false, Json::object(), answer.error};
        (void)capture("MainWindow._on_trade_action_requested._apply", [&] { _apply(click, sent); });
      },
      launch);
}

// Runs on the worker, except after the thread shutdown, and takes its data from the `Click` alone.
// It must not touch widgets or the status bar; all reporting to the user waits for `_apply`.
MainWindowClassicOrders::Sent MainWindowClassicOrders::_send_classic_order_blocking(const Click& click) {
  const ClassicOrderRequest& r = click.request;
  // An unknown price is sent as absent and traced as null, so the receiver never takes 0 for a
  // real quote.
  const std::optional<double> price =
      click.expected_price > 0 ? std::optional<double>(click.expected_price) : std::nullopt;
  mwco::worker_trace("send_enter", Json{{"trace_id", click.trace_id},
                                        {"chart_id", click.chart_id},
                                        {"symbol", r.symbol},
                                        {"side", r.side},
                                        {"volume", r.volume},
                                        {"price", price ? Json(*price) : Json()},
                                        {"broker_engine", click.broker_engine}});
  if (click.local_meta)
    local_meta_trace("classic_worker_send_enter",
                     Json{{"trace_id", click.trace_id},
                          {"account_id", click.account_id},
                          {"account_key", mwco::optional_text(click.account_key)},
                          {"symbol", r.symbol},
                          {"side", r.side},
                          {"volume", r.volume},
                          {"price", price ? Json(*price) : Json()}});
  // Measures the send alone. `total_elapsed_ms` counts from the click, so the difference is the
  // time spent on checks and on starting the worker.
  const qint64 started = click.clock->monotonic_ms();
  const Result<Json> answer = capture("MainWindow._send_classic_order_blocking", [&]() -> Result<Json> {
    // The engine route needs the broker flag, an engine and the matching account type. If one of
    // them is missing, the order goes by the relay command below.
    if (click.broker_engine && click.engine && click.engine->account_type() == "broker-account") {
      MarketOrderRequest order;
      // The engine gets the symbol in upper case and the side in lower case; the relay command
      // gets both as the request had them.
      order.symbol = to_upper(r.symbol);
      order.side = to_lower(r.side);
      order.volume = r.volume;
      order.price = price;
      order.comment = click.comment;
      order.connection = TradeConnectionContext{click.endpoint.host, click.endpoint.port,
                                                click.endpoint.session, click.account_id};
      return click.engine->open_market_order(order);
    }
    return click.accounts->commands()._proxy_order_create_blocking(click.endpoint, r.symbol, r.side, r.volume, price,
                                                        std::nullopt, std::nullopt, click.comment,
                                                        Json(click.account_id));
  });
  // A reply that is not an object is replaced by an empty one, because the latency keys below are
  // added by name and need an object.
  Sent sent{answer.ok, answer.data.is_object() ? answer.data : Json::object(), answer.error};
  const long long elapsed = click.clock->monotonic_ms() - started;
  // These keys travel inside the result because the setup step after the open receives the result
  // but not the `Click`. They are added after failed sends too.
  sent.result["_classic_latency_trace_id"] = click.trace_id;
  sent.result["_classic_latency_started_perf"] = click.started_perf;
  sent.result["_classic_latency_started_wall_ms"] = click.started_wall_ms;
  sent.result["_classic_latency_send_elapsed_ms"] = elapsed;
  // Written after the latency keys are in, so `result_keys` lists them along with the reply's own
  // keys.
  mwco::worker_trace("send_result", Json{{"trace_id", click.trace_id},
                                         {"ok", sent.ok},
                                         {"err", sent.error},
                                         {"elapsed_ms", elapsed},
                                         {"total_elapsed_ms", click.total_elapsed_ms()},
                                         {"result_keys", mwco::sorted_keys(sent.result)},
                                         {"ticket", mwco::first_ticket(sent.result)},
                                         {"retcode", mwco::field(sent.result, "retcode")},
                                         {"timing", mwco::field(sent.result, "timing")}});
  if (click.local_meta)
    local_meta_trace("classic_worker_send_done", Json{{"trace_id", click.trace_id},
                                                      {"account_id", click.account_id},
                                                      {"account_key", mwco::optional_text(click.account_key)},
                                                      {"symbol", r.symbol},
                                                      {"side", r.side},
                                                      {"ok", sent.ok},
                                                      {"err", sent.error},
                                                      {"elapsed_ms", elapsed},
                                                      {"request_id", mwco::request_id_of(sent.result)}});
  return sent;
}

// Takes over when the send is answered: it traces, tells the user, and queues the follow-up only
// for an order that went through.
void MainWindowClassicOrders::_apply(const std::shared_ptr<const Click>& click, const Sent& sent) {
  const Click& c = *click;
  const ClassicOrderRequest& r = c.request;
  const Json& result = sent.result;
  std::string trace_id = trim(to_text(mwco::field(result, "_classic_latency_trace_id")));
  // The result lacks the id when the job failed before it could add its latency keys; the click's
  // own id then keeps the trace joined up.
  if (trace_id.empty()) trace_id = c.trace_id;
  trace("apply_result", Json{{"trace_id", trace_id},
                             {"ok", sent.ok},
                             {"err", sent.error},
                             {"total_elapsed_ms", c.total_elapsed_ms()},
                             {"ticket", mwco::first_ticket(result)},
                             {"result_keys", mwco::sorted_keys(result)}});
  // Set when the order has only been acknowledged. No position is confirmed yet, so the text says
  // sent, not opened.
  const bool acknowledged = truthy(mwco::field(result, "local_meta_async_ack"));
  trace_local_meta(c, "classic_result_ui",
                   Json{{"account_id", c.account_id},
                        {"account_key", mwco::optional_text(c.account_key)},
                        {"symbol", r.symbol},
                        {"ok", sent.ok},
                        {"err", sent.error},
                        {"request_id", mwco::request_id_of(result)},
                        {"local_meta_async_ack", acknowledged}});
  // Nothing after the open runs for a failed order: no lines, no polling and no registration.
  if (!sent.ok) {
    show(CLASSIC_ORDER_FAILED_PREFIX + _trade_user_error_message(Json(sent.error)), CLASSIC_OUTCOME_MS);
    return;
  }
  const Result<std::string> text = capture("MainWindow._on_trade_action_requested.text", [&] {
    return acknowledged ? classic_sent_to_darid_izor_text(r.side, r.volume, r.symbol)
                        : classic_opened_text(r.side, r.volume, r.symbol, _trade_result_ticket_text(result));
  });
  // If building the text fails, a short fixed one is shown, because the order has already gone
  // through and the user must be told.
  show(text.ok ? text.data : std::string(acknowledged ? "Order sent." : "Order opened."), CLASSIC_OUTCOME_MS);
  // The result is copied into the step, since `sent` is a reference that may be gone by the next
  // turn.
  next_turn("_finalize_open", [this, click, result] { _finalize_open(click, result); });
}

void MainWindowClassicOrders::_finalize_open(const std::shared_ptr<const Click>& click, const Json& result) {
  const Click& c = *click;
  // The terminal confirms an acknowledged order later: its position arrives by the poll.
  if (truthy(mwco::field(result, "local_meta_async_ack")))
    (void)w_._safe_call("_start_local_meta_positions_poller",
                        [&] { (void)w_.positions_family().start_local_meta_pollers(w_, c.account_id); });
  trace("finalize_open_enter",
        Json{{"trace_id", c.trace_id}, {"chart_id", c.chart_id}, {"total_elapsed_ms", c.total_elapsed_ms()}});
  (void)w_._safe_call("_setup_trade_rays_after_open", [&] {
    // Only the fields known from the click are set; the others, such as the flush delay, keep
    // their defaults.
    TradeLinesAfterOpen open;
    open.chart_id = c.chart_id;
    open.symbol = c.request.symbol;
    open.side = c.request.side;
    open.volume = c.request.volume;
    open.result = result;
    open.account_key = c.account_key;
    open.open_trade_kind = "classic";
    _setup_trade_rays_after_open(open);
  });
  (void)w_._safe_call("_kick_trade_sync_burst", [&] {
    if (MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_))
      monitor->_kick_trade_sync_burst();
  });
}

// ---- trade lines after a market open

void MainWindowClassicOrders::_setup_trade_rays_after_open(const TradeLinesAfterOpen& open) {
  // Collects the facts, lets `plan_trade_lines_after_open` choose, and then carries out the chosen
  // action. Abort, skip_broker and wait_local_meta each trace and return; other plans go on to the
  // drawing.
  TradeLinesSetupFacts facts;
  facts.now_ms = w_.clock().wall_ms();
  facts.panel_last_price = panel_last_price(open.chart_id);
  // One snapshot serves both the plan and the provisional note further down, so both see the same
  // set of tickets.
  facts.listed_tickets = mwco::listed_tickets(*w_.trade_accounts().live_trade_lists().positions());
  // The selected account is asked only when there is no key. The user may have switched accounts
  // since the click, so a known key is the better guide.
  const bool keyless = trim(open.account_key.value_or("")).empty();
  if (keyless)
    (void)capture("MainWindow._selected_trade_context_is_broker",
                  [&] { facts.selected_context_is_broker = _selected_trade_context_is_broker(); });
  const TradeLinesSetupPlan plan = plan_trade_lines_after_open(open, facts);
  const Json& reply = plan.working;
  // Puts the trace id and chart id in front of each event's own fields, so the setup events can be
  // matched to each other.
  const auto row = [&](Json more) {
    Json fields{{"trace_id", plan.trace_id}, {"chart_id", open.chart_id}};
    mwco::merge_into(fields, more);
    return fields;
  };
  const Json kind = mwco::optional_text(open.open_trade_kind);
  const Json key = mwco::optional_text(open.account_key);
  trace("setup_enter", row({{"symbol", open.symbol},
                            {"side", open.side},
                            {"volume", open.volume},
                            {"open_trade_kind", kind},
                            {"result_keys", mwco::sorted_keys(open.result)}}));
  if (plan.provisional)
    trace("setup_provisional_ticket", row({{"symbol", plan.symbol},
                                           {"ticket", plan.ticket},
                                           {"side", plan.side},
                                           {"volume", plan.volume},
                                           {"data", mwco::field(reply, "data")}}));
  // The reason is used as the name of the trace event. Three reasons add the values that explain
  // them; others are traced with the common fields alone. The user sees no text, as the order
  // itself has succeeded.
  if (plan.action == "abort") {
    Json more = Json::object();
    if (plan.reason == "setup_abort_bad_side") more = {{"side", plan.side}};
    if (plan.reason == "setup_abort_no_ticket")
      more = {{"symbol", plan.symbol},
              {"open_trade_kind", kind},
              {"order", mwco::field(reply, "order")},
              {"deal", mwco::field(reply, "deal")},
              {"result_id", mwco::field(reply, "id")},
              {"data", mwco::field(reply, "data")}};
    if (plan.reason == "setup_abort_no_entry")
      more = {{"symbol", plan.symbol},
              {"ticket", plan.ticket},
              {"price", mwco::field(reply, "price")},
              {"price_open", mwco::field(reply, "price_open")}};
    trace(plan.reason, row(more));
    return;
  }
  // Ends before the open hold, the lines and the registration, so for this plan nothing is drawn
  // from the order's reply.
  if (plan.action == "skip_broker") {
    trace("setup_skip_broker_trade_rays", row({{"symbol", plan.symbol},
                                               {"side", plan.side},
                                               {"volume", plan.volume},
                                               {"account_key", key},
                                               {"open_trade_kind", kind},
                                               {"result_position", mwco::field(reply, "position")},
                                               {"result_order", mwco::field(reply, "order")},
                                               {"result_deal", mwco::field(reply, "deal")}}));
    return;
  }
  if (plan.action == "wait_local_meta") {
    // Its lines come with the Darid-Izor positions poll; a later refusal is told.
    if (MainWindowDaridIzorContext* context = w_.darid_izor_context_if_built())
      context->_watch_local_meta_async_order_result(
          plan.request_id, LocalMetaOrderWatch{plan.symbol, plan.side, plan.volume, plan.kind, 0});
    local_meta_trace("trade_ray_setup_waiting_for_pl", Json{{"trace_id", plan.trace_id},
                                                            {"account_key", key},
                                                            {"symbol", plan.symbol},
                                                            {"side", plan.side},
                                                            {"volume", plan.volume},
                                                            {"request_id", plan.request_id},
                                                            {"open_trade_kind", kind}});
    trace("setup_local_meta_async_ack_wait_for_pl", row({{"symbol", plan.symbol},
                                                         {"side", plan.side},
                                                         {"volume", plan.volume},
                                                         {"account_key", key},
                                                         {"open_trade_kind", kind},
                                                         {"client_request_id", plan.request_id}}));
    return;
  }

  MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_);
  // Noted ahead of the trade rays test, so the provisional ticket is known to the monitor even
  // when no lines can be drawn. The live tickets go along as they stood at setup time, in
  // ascending order.
  if (plan.provisional && monitor) {
    const std::set<long long>& known = facts.listed_tickets;
    monitor->note_classic_provisional_visual(
        plan.ticket, Json{{"trace_id", plan.trace_id},
                          {"chart_id", open.chart_id},
                          {"account_key", key},
                          {"symbol", plan.symbol},
                          {"side", plan.side},
                          {"volume", plan.volume},
                          {"created_ms", facts.now_ms},
                          {"known_live_tickets", Json(std::vector<long long>(known.begin(), known.end()))}});
  }
  // Without trade rays all that follows is skipped: the latency context, the open hold, the local
  // hint and also the money management registration.
  if (!dynamic_cast<TradeRays*>(w_.drawings_glue().trade_rays())) {
    trace("setup_abort_no_trade_rays", row({{"ticket", plan.ticket}}));
    return;
  }
  // Needs both a trace id and a positive ticket, because the context is filed under the ticket. If
  // the plan has no start time, the current time is used, and elapsed times then count from here.
  if (monitor && !plan.trace_id.empty() && plan.ticket > 0)
    monitor->note_classic_latency_context(
        plan.ticket,
        Json{{"trace_id", plan.trace_id},
             {"started_perf", plan.started_perf > 0 ? plan.started_perf : w_.clock().monotonic_s()},
             {"chart_id", open.chart_id},
             {"symbol", plan.symbol},
             {"side", plan.side}});
  // Set before the drawing is queued, so the hold is already in place when the lines are made. An
  // absent account key is passed as an empty text.
  if (monitor)
    monitor->_remember_broker_visual_open_hold(open.account_key.value_or(""), {plan.ticket},
                                               OPEN_VISUAL_HOLD_MS);
  // A turn later, so the order's own status text shows first.
  next_turn("_apply_visuals_and_mm", [this, plan, open] { _apply_visuals_and_mm(plan, open); });
}

// Works on copies of the plan and the request, as it runs after the setup step has returned. The
// hint comes first, then the lines, then the registration.
void MainWindowClassicOrders::_apply_visuals_and_mm(const TradeLinesSetupPlan& plan,
                                                    const TradeLinesAfterOpen& open) {
  const std::string key = trim(open.account_key.value_or(""));
  // A provisional ticket gets lines but no local position row, since its number may not be that of
  // the final position.
  if (!plan.provisional)
    (void)w_._safe_call("_apply_local_position_open_hint",
                        [&] { _apply_local_position_open_hint(classic_open_hint_row(plan)); });
  (void)w_._safe_call("_trade_rays.create_lines_for_position", [&] {
    // Traced before the lookup below, so this event shows that drawing was attempted, not that it
    // succeeded.
    trace("create_lines_call", Json{{"trace_id", plan.trace_id},
                                    {"chart_id", open.chart_id},
                                    {"symbol", plan.symbol},
                                    {"ticket", plan.ticket},
                                    {"entry", plan.entry},
                                    {"side", plan.side},
                                    {"volume", plan.volume}});
    // Looked up again because a turn has passed since the setup step tested it.
    auto* rays = dynamic_cast<TradeRays*>(w_.drawings_glue().trade_rays());
    if (!rays) return;
    PositionLinesRequest lines;
    lines.chart_id = open.chart_id;
    lines.symbol = plan.symbol;
    lines.ticket = plan.ticket;
    lines.entry = plan.entry;
    lines.sl = plan.sl;
    lines.tp = plan.tp;
    lines.side = plan.side;
    lines.volume = plan.volume;
    lines.account_key = key;
    // A negative delay is raised to 0: -5 becomes 0, while 250 stays as it is.
    lines.flush_delay_ms = std::max(0, open.flush_delay_ms);
    rays->create_lines_for_position(lines);
  });
  // Starts as true, so if the account kind cannot be read, the position is left unregistered and
  // not registered on a guess.
  bool broker = true;
  (void)capture("MainWindow._selected_trade_context_is_broker",
                [&] { broker = _selected_trade_context_is_broker(key); });
  if (broker) return;  // the broker-gateway stream registers its positions
  (void)w_._safe_call("_mm_register_position", [&] { register_after_open(plan, open); });
}

void MainWindowClassicOrders::register_after_open(const TradeLinesSetupPlan& plan,
                                                  const TradeLinesAfterOpen& open) {
  // A stop that is missing, not a number or not finite gives no value here and ends the
  // registration, as does a stop of zero or below.
  const std::optional<double> sl = to_finite(plan.sl);
  if (!sl || *sl <= 0) return;  // money management manages positions with a stop only
  const std::string key = trim(open.account_key.value_or(""));
  PositionRegistration position;
  position.chart_id = open.chart_id;
  position.symbol = plan.symbol;
  position.side = plan.side;
  position.volume = plan.volume;
  position.ticket = plan.ticket;
  position.entry = plan.entry;
  position.sl = *sl;
  // Unlike the stop, the target is optional: with a stop of 1.08 and a target of 0, the position
  // is registered without a target.
  if (const std::optional<double> tp = to_finite(plan.tp); tp && *tp > 0) position.tp = *tp;
  if (!key.empty()) position.account_key = key;
  if (!plan.kind.empty()) position.open_trade_kind = plan.kind;
  const std::string comment = trim(to_text(mwco::field(plan.working, "comment")));
  if (!comment.empty()) position.comment = comment;
  // An open time that is missing or unreadable is registered as 0.
  position.open_time = to_int(mwco::field(plan.working, "time")).value_or(0);
  // Must come before the state is read below, so that a state created by the registration can be
  // found.
  if (hooks.mm_register_position) hooks.mm_register_position(position);

  MainWindowMoneyManagement& money = w_.money_management();
  // Built from the account key and the ticket, with null for a missing key. The same id is used to
  // read the state, to store it and to schedule the later actions.
  const std::string uid = _mm_position_uid(key.empty() ? Json() : Json(key), Json(plan.ticket));
  Json state = money.position_state(uid);
  // With no state under this id there is nothing to add to, so neither of the follow-up hooks is
  // called.
  if (!state.is_object() || state.empty()) return;
  // A sized order's risk snapshot stays with its position (and so with its rows).
  if (const Json snapshot = _trade_row_mm_risk_snapshot(plan.working);
      !snapshot.empty() && _trade_row_mm_risk_snapshot(state).empty())
    for (const char* name : {"money_management", "moneyManagement", "risk_sizing"}) state[name] = snapshot;
  // Stored before the hooks run, so a hook that looks the position up by its id finds the risk
  // snapshot too.
  money.set_position_state(uid, state);
  if (hooks.mm_apply_auto_rr_for_state) hooks.mm_apply_auto_rr_for_state(state);
  // The delays depend on the kind of trade, and the hook gets the id and not the state, which may
  // have changed by the time an action is due.
  if (hooks.mm_schedule_post_open_actions)
    hooks.mm_schedule_post_open_actions(uid, post_open_mm_delays_ms(plan.kind));
}

void MainWindowClassicOrders::_apply_local_position_open_hint(const Json& row) {
  // With no monitor installed, the hint is dropped.
  if (MainWindowPositionsMonitor* monitor = installed_positions_monitor(w_))
    monitor->_apply_local_position_open_hint(row);
}

// ---- the trade family's door and the installation

void MainWindowTradeExecution::on_trade_action_requested(MainWindow& window, int slot, const Json& request) {
  // Clicks are ignored until `install_classic_orders` has run for this window.
  if (!classic_orders) return;
  const std::vector<ChartPanel*>& panels = window.chart_panels();
  // `slot` is a position in the panel list and not a chart id. With three panels, slot 2 gives the
  // third panel, while -1 and 3 give none; the click is then passed on with chart id 0 and not
  // dropped.
  const ChartPanel* panel =
      slot >= 0 && slot < static_cast<int>(panels.size()) ? panels[static_cast<std::size_t>(slot)] : nullptr;
  classic_orders->_on_trade_action_requested(Json(panel ? panel->chart_id() : 0), request);
}

// The trade family and the caller share ownership of the result. It keeps a reference to the
// window, so neither may use it after the window is gone. Installing again replaces the earlier
// object in the family.
std::shared_ptr<MainWindowClassicOrders> install_classic_orders(MainWindow& window) {
  auto* family = dynamic_cast<MainWindowTradeExecution*>(&window.trade_family());
  // Null tells the caller that this window's trade family is of another type and that nothing was
  // installed.
  if (!family) return nullptr;
  auto orders = std::make_shared<MainWindowClassicOrders>(window);
  family->classic_orders = orders;
  return orders;
}

}  // namespace vantrel
