/*
 * Turns one trade-panel click into at most one market order. place fills a single shared Click
 * step by step and returns at the first check that refuses. A click that passes goes to
 * start_send, which runs send_blocking on a worker and brings its Sent back to apply. The steps
 * share that Click, read-only once the worker has it, so the worker never touches the object's own
 * members. Failures inside capture come back as results, and each caller decides whether one
 * refuses the click or leaves a default in place.
 */
#include "ui/trading/monitor_reads.h"
#include "ui/trading/classic_orders.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/trade_connection.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "local_meta/session.h"
#include "local_meta/trace.h"
#include "trading/engines/base.h"
#include "trading/order_comments.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_account_checks.h"
#include "ui/chart_panel/chart_shown_price.h"
#include "ui/common/relay_command_runner.h"
#include "ui/common/traces.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/reply_fields_internal.h"
#include "ui/trading/trade_latency_trace.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace classic_orders_cpp {

using trading_replies::field;
using trading_replies::optional_text;
using trading_replies::sorted_keys;

// The first of position, ticket, order and deal that the result names.
Json first_ticket(const Json& result) {
  // The order of the keys is the priority. A reply of {"position": null, "order": 55, "deal": 9}
  // gives 55, because the null position is passed over and order is tried before deal.
  for (const char* key : {"position", "ticket", "order", "deal"}) {
    const Json value = field(result, key);
    if (!value.is_null() && truthy(value)) return value;
  }
  // A null here lands in the traces as a null ticket, so a reply without identifiers still yields
  // a complete trace entry.
  return Json();
}

// clientRequestId wins whenever it holds more than blanks, and commandRequestId is read only when
// it doesn't. The result is empty when both are blank.
std::string request_id_of(const Json& result) {
  std::string id = trim(to_text(field(result, "clientRequestId")));
  if (id.empty()) id = trim(to_text(field(result, "commandRequestId")));
  return id;
}

// On the order worker: the latency contexts are the GUI thread's, and a
// send has no ticket with a context yet.
void worker_trace(const std::string& event, const Json& fields) {
  if (trade_latency_trace_enabled(event)) write_trade_latency_event(event, fields);
}

}  // namespace classic_orders_cpp

namespace coc = classic_orders_cpp;

// What a click decided, read once on the GUI thread and carried unchanged to
// its worker, result and post-open step.
struct ClassicOrders::Click {
  std::string trace_id;
  double started_perf = 0.0;  // monotonic seconds
  // Zero stands for a chart id outside the range that place accepts.
  int chart_id = 0;
  ClassicOrderRequest request;
  // Zero means that no price was found, and send_blocking then passes the order on without one.
  double expected_price = 0.0;
  RelayCommandRunner::Endpoint endpoint;
  long long account_id = 0;
  // Empty when the key could not be read or was blank. The in-flight guard then gets an empty
  // string in its place.
  std::optional<std::string> account_key;
  std::string comment;
  bool local_meta = false;
  // Says that the selected account is a broker one, which is not yet the choice of backend. It
  // opens the in-flight guard and the engine lookup, while backend decides which call sends the
  // order.
  bool broker_engine = false;
  OrderBackend backend = OrderBackend::Relay;
  // Shared ownership keeps the engine alive while the worker uses it, even if the account
  // selection changes meanwhile.
  std::shared_ptr<const TradeEngine> engine;  // when the backend is the broker-account engine
  // This pointer and the clock below are borrowed from the dependencies and used on the worker, so
  // both objects must outlive any send still running.
  RelayCommandRunner* commands = nullptr;
  const Clock* clock = nullptr;

  // Measured from the click rather than from the start of the send, and rounded to the nearest
  // millisecond: a click at 12.0 s read at 12.3456 s gives 346.
  long long total_elapsed_ms() const { return std::llround((clock->monotonic_s() - started_perf) * 1000.0); }
};

// The dependencies hold references and raw pointers, so their owner must keep those objects alive
// for as long as this one.
ClassicOrders::ClassicOrders(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

ClassicOrders::~ClassicOrders() = default;

// ---- small steps

void ClassicOrders::show(const std::string& text, int timeout_ms) {
  Q_EMIT status_message(QString::fromStdString(text), timeout_ms);
}

// Does nothing unless place has already marked the click as local_meta. The fields come by value
// so that the trace id can be added without changing the caller's object.
void ClassicOrders::trace_local_meta(const Click& click, const std::string& event, Json fields) const {
  if (!click.local_meta) return;
  fields["trace_id"] = click.trace_id;
  local_meta_trace(event, fields);
}

// ---- the click

void ClassicOrders::show_refusal(const std::string& name, const std::function<std::string()>& text,
                                 int timeout_ms) {
  // Reading the text may itself fail or give only blanks, and both cases fall back to the
  // not-connected message, so a refusal never shows an empty status. The name only labels the
  // capture.
  const Result<std::string> read = capture("ClassicOrders." + name, text);
  show(read.ok && !trim(read.data).empty() ? read.data : CLASSIC_NOT_CONNECTED_MESSAGE, timeout_ms);
}

// Returns true to stop the click, like the other refuse methods. It reads nothing from the click,
// which is why place can call it before the request is copied in.
bool ClassicOrders::refuse_unless_tradable(const Click&) {
  TradeAccountChecks& account = d_.account;
  const Result<bool> can_trade = capture("ClassicOrders._selected_trade_account_can_trade",
                                         [&] { return account._selected_trade_account_can_trade(); });
  // Only a definite yes lets the click on. A no and a check that failed both go to the refusal
  // text.
  if (can_trade.ok && can_trade.data) return false;
  show_refusal(
      "_selected_trade_account_unavailable_message",
      [&] { return account._selected_trade_account_unavailable_message(); }, CLASSIC_ACCOUNT_REFUSED_MS);
  return true;
}

// Needs the account id, account key and endpoint already set, since the trace and the consent call
// use them. The trace is written before the answer is known, so a refused click leaves one too.
bool ClassicOrders::refuse_without_local_meta_consent(const Click& click) {
  trace_local_meta(click, "classic_request_enter",
                   Json{{"account_id", click.account_id},
                        {"account_key", coc::optional_text(click.account_key)},
                        {"symbol", click.request.symbol},
                        {"side", click.request.side},
                        {"trade_type", click.request.trade_type},
                        {"volume", click.request.volume},
                        {"expected_price", click.expected_price}});
  const Result<bool> consent = capture("ClassicOrders._ensure_local_meta_trade_consent", [&] {
    // Thrown inside the capture on purpose: a missing context becomes a failed check with this
    // text and takes the same refusing path below as an error from the check itself.
    if (!d_.darid_izor) throw std::runtime_error(DARID_IZOR_CONTEXT_MISSING);
    return d_.darid_izor->_ensure_local_meta_trade_consent(click.account_id, click.endpoint.session);
  });
  if (consent.ok) return !consent.data;  // a refusal shows its own texts
  // An error with a blank text would leave the prefix standing alone, so a fixed text takes its
  // place.
  const std::string why =
      trim(consent.error).empty() ? std::string(CLASSIC_CONSENT_UNKNOWN_ERROR) : consent.error;
  show(CLASSIC_CONSENT_CHECK_FAILED_PREFIX + why, CLASSIC_CONSENT_FAILED_MS);
  return true;
}

// An unanswered check refuses with the account's text rather than sending blind.
bool ClassicOrders::refuse_remote_without_terminal(const Click& click) {
  TradeAccountChecks& account = d_.account;
  const Result<bool> refused = capture("ClassicOrders._reject_remote_trade_without_mt5", [&] {
    return account._reject_remote_trade_without_mt5(click.account_id);
  });
  // The answer has the opposite sense to can_trade above: true means refused. It is returned as it
  // is, with no status text added here.
  if (refused.ok) return refused.data;
  show_refusal(
      "_selected_trade_account_unavailable_message",
      [&] { return account._selected_trade_account_unavailable_message(); }, CLASSIC_ACCOUNT_REFUSED_MS);
  return true;
}

// Only a broker account on a broker gateway session is checked for a repeated order; every other
// click passes without asking the guard.
bool ClassicOrders::broker_order_in_flight(const Click& click) {
  if (!click.broker_engine || !is_broker_gateway_session(click.endpoint.session)) return false;
  const ClassicOrderRequest& r = click.request;
  // admit returning true lets the order through. It is given the account key, session, symbol,
  // side, volume and the current wall time.
  if (broker_inflight_.admit(click.account_key.value_or(""), click.endpoint.session, r.symbol, r.side, r.volume,
                             d_.clock.wall_ms()))
    return false;
  show(CLASSIC_IN_FLIGHT_MESSAGE, CLASSIC_IN_FLIGHT_MS);
  return true;
}

// Runs the checks in a fixed order, where later ones rely on values set by earlier ones. Each
// early return drops the Click, so nothing is sent and order_opened is not emitted.
void ClassicOrders::place(int chart_id, const ClassicOrderRequest& request) {
  auto click = std::make_shared<Click>();
  Click& c = *click;
  // Ids from 1 to 1073741823 are kept and others become 0, so -5 is carried as 0.
  c.chart_id = chart_id > 0 && chart_id < (1 << 30) ? chart_id : 0;
  // The clock must be set before started_perf is read through it, and total_elapsed_ms depends on
  // both.
  c.clock = &d_.clock;
  c.commands = &d_.commands;
  c.started_perf = c.clock->monotonic_s();
  c.trace_id = make_classic_trace_id();
  if (refuse_unless_tradable(c)) return;

  c.request = request;
  const ClassicOrderRequest& r = c.request;
  c.expected_price = r.price;
  // The expected price comes from the request, then the chart, then the price alerts. Writing the
  // test as not above zero also sends a NaN on to the next source. With a request price of 0, no
  // chart price and 1.25 seen by the alerts, the result is 1.25.
  if (!(c.expected_price > 0)) c.expected_price = chart_shown_price(d_.panels, c.chart_id);
  if (!(c.expected_price > 0) && d_.lifecycle) {
    const double seen = d_.lifecycle->price_alert_seen_price(r.symbol);
    c.expected_price = std::isfinite(seen) && seen > 0 ? seen : 0.0;
  }
  trade_latency_trace(d_.monitor, "action_requested", Json{{"trace_id", c.trace_id},
                                                           {"chart_id", c.chart_id},
                                                           {"symbol", r.symbol},
                                                           {"side", r.side},
                                                           {"trade_type", r.trade_type},
                                                           {"volume", r.volume},
                                                           {"expected_price", c.expected_price}});
  // These requests end without a status text; only the trace above records them. The side must
  // match exactly, so "Buy" is dropped as well.
  if (r.symbol.empty() || (r.side != "buy" && r.side != "sell")) return;

  TradeAccountChecks& account = d_.account;
  const Result<bool> symbol_ok = capture("ClassicOrders._selected_trade_account_can_trade_symbol", [&] {
    return account._selected_trade_account_can_trade_symbol(r.symbol);
  });
  // A check that failed counts as a no, and the text then names the reason for this symbol rather
  // than for the account as a whole.
  if (!symbol_ok.ok || !symbol_ok.data) {
    show_refusal(
        "_selected_trade_account_symbol_unavailable_message",
        [&] { return account._selected_trade_account_symbol_unavailable_message(r.symbol); },
        CLASSIC_SYMBOL_REFUSED_MS);
    return;
  }
  // The negated comparison refuses a NaN volume along with zero and negative ones.
  if (!(r.volume > 0)) return show(CLASSIC_INVALID_LOT_MESSAGE, CLASSIC_INVALID_LOT_MS);
  if (r.trade_type == "limit" || r.trade_type == "stop")
    return show(CLASSIC_PENDING_USE_MAGIC_MESSAGE, CLASSIC_PENDING_REFUSED_MS);
  if (r.trade_type != "market") return show(CLASSIC_UNSUPPORTED_TYPE_MESSAGE, CLASSIC_UNSUPPORTED_TYPE_MS);

  const TradeConnection& connection = d_.connection;
  // The endpoint is copied by value here, so the worker keeps using this host, port and session
  // after the connection object changes.
  c.endpoint = {trim(connection.host()), relay::relay_port(connection.port()), trim(connection.session())};
  if (c.endpoint.session.empty() || c.endpoint.host.empty() || c.endpoint.port <= 0)
    return show(CLASSIC_NOT_CONNECTED_MESSAGE, CLASSIC_NOT_CONNECTED_MS);
  c.account_id = d_.commands._resolve_proxy_mapping_account_id(connection.account_id());
  const Result<std::string> key = capture("trade_monitor_account_key", [&] {
    return trade_monitor_key(d_.monitor, BlankMonitorKey::kept).value_or(std::string());
  });
  // A failed or blank read does not stop the order; the key just stays empty.
  if (key.ok && !trim(key.data).empty()) c.account_key = trim(key.data);

  // Must be set before the consent step, because trace_local_meta stays silent without it.
  c.local_meta = is_local_meta_session(c.endpoint.session);
  if (c.local_meta && refuse_without_local_meta_consent(c)) return;
  if (refuse_remote_without_terminal(c)) return;

  c.comment = _trade_open_comment("classic");
  // Shown before the in-flight guard is asked, so a click that the guard stops gets its own text
  // right after this one.
  show(classic_sending_text(r.side, r.volume, r.symbol, c.expected_price), CLASSIC_SENDING_MS);
  (void)capture("ClassicOrders._selected_trade_account_ref",
                [&] { c.broker_engine = account._selected_trade_account_ref().is_broker(); });
  // The engine is read here: building one is the GUI thread's business.
  if (c.broker_engine)
    (void)capture("ClassicOrders._selected_trade_engine",
                  [&] { c.engine = account._selected_trade_engine(); });
  // If reading the account or its engine failed, the defaults of false and null remain, this is
  // false, and the backend is chosen on that basis.
  const bool broker_account_engine =
      c.broker_engine && c.engine && c.engine->account_type() == "broker-account";
  c.backend = order_backend_for(c.endpoint.session, broker_account_engine);
  // Keeps the engine only for the one backend that calls it. send_blocking uses it there without a
  // null check, so order_backend_for must pick that backend only when the flag above is true.
  if (c.backend != OrderBackend::BrokerAccountEngine) c.engine = nullptr;
  // Asked last, so a click refused by an earlier check never reaches the guard.
  if (broker_order_in_flight(c)) return;
  start_send(click);
}

// ---- the send

void ClassicOrders::start_send(const std::shared_ptr<const Click>& click) {
  // The worker's function captures only the click, not this object, and the shared pointer keeps
  // the click alive until the result has been handled.
  run_off_thread(
      this, "ClassicOrders._OrderWorker.run", [click] { return send_blocking(*click); },
      [this, click](const Result<Sent>& answer) {
        // When the worker itself failed there is no Sent to read, so one is built with an empty
        // reply and the error. apply then handles it like an order the backend refused.
        const Sent sent = answer.ok ? answer.data : Sent{false, Json::object(), answer.error};
        (void)capture("ClassicOrders._on_trade_action_requested._apply", [&] { apply(click, sent); });
      },
      d_.launch);
}

// Static, so it cannot reach the account, monitor or connection. That is also why it calls
// local_meta_trace directly and tests local_meta itself.
ClassicOrders::Sent ClassicOrders::send_blocking(const Click& click) {
  const ClassicOrderRequest& r = click.request;
  const std::optional<double> price =
      click.expected_price > 0 ? std::optional<double>(click.expected_price) : std::nullopt;
  coc::worker_trace("send_enter", Json{{"trace_id", click.trace_id},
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
                          {"account_key", coc::optional_text(click.account_key)},
                          {"symbol", r.symbol},
                          {"side", r.side},
                          {"volume", r.volume},
                          {"price", price ? Json(*price) : Json()}});
  // Times the backend call alone, while total_elapsed_ms counts from the click. A click at 10.00 s
  // whose send runs from 10.05 s to 10.35 s gives 300 and 350.
  const qint64 started = click.clock->monotonic_ms();
  // An exception from a backend and a failed result it returns both end up in the same answer, so
  // the code below has one failure to look at.
  const Result<Json> answer = capture("ClassicOrders._send_classic_order_blocking", [&]() -> Result<Json> {
    const RelayCommandRunner::NewOrder order{r.symbol,    r.side,        r.volume,        price,
                                             std::nullopt, std::nullopt, click.comment, click.account_id};
    switch (click.backend) {
      case OrderBackend::BrokerAccountEngine: {
        MarketOrderRequest market;
        // Only the engine gets the symbol in upper case, so "eurusd" goes out as "EURUSD" here,
        // while the other backends receive it as the request spelled it.
        market.symbol = to_upper(r.symbol);
        market.side = to_lower(r.side);
        market.volume = r.volume;
        market.price = price;
        market.comment = click.comment;
        market.connection = TradeConnectionContext{click.endpoint.host, click.endpoint.port,
                                                   click.endpoint.session, click.account_id};
        return click.engine->open_market_order(market);
      }
      case OrderBackend::DaridIzor:
        return click.commands->darid_izor_order_create(click.endpoint, order);
      case OrderBackend::DemoBroker:
        return click.commands->demo_order_create(click.endpoint, order);
      case OrderBackend::BrokerGateway:
      case OrderBackend::Relay:
        break;
    }
    // The broker gateway speaks the relay protocol; its endpoint's host names its channel.
    return click.commands->wire_order_create(click.endpoint, order);
  });
  // A reply that is not an object becomes an empty one, so the field lookups here and in apply
  // work on an object either way.
  Sent sent{answer.ok, answer.data.is_object() ? answer.data : Json::object(), answer.error};
  const long long elapsed = click.clock->monotonic_ms() - started;
  coc::worker_trace("send_result", Json{{"trace_id", click.trace_id},
                                        {"ok", sent.ok},
                                        {"err", sent.error},
                                        {"elapsed_ms", elapsed},
                                        {"total_elapsed_ms", click.total_elapsed_ms()},
                                        {"result_keys", coc::sorted_keys(sent.result)},
                                        {"ticket", coc::first_ticket(sent.result)},
                                        {"retcode", coc::field(sent.result, "retcode")},
                                        {"timing", coc::field(sent.result, "timing")}});
  if (click.local_meta)
    local_meta_trace("classic_worker_send_done", Json{{"trace_id", click.trace_id},
                                                      {"account_id", click.account_id},
                                                      {"account_key", coc::optional_text(click.account_key)},
                                                      {"symbol", r.symbol},
                                                      {"side", r.side},
                                                      {"ok", sent.ok},
                                                      {"err", sent.error},
                                                      {"elapsed_ms", elapsed},
                                                      {"request_id", coc::request_id_of(sent.result)}});
  return sent;
}

void ClassicOrders::apply(const std::shared_ptr<const Click>& click, const Sent& sent) {
  const Click& c = *click;
  const ClassicOrderRequest& r = c.request;
  const Json& result = sent.result;
  trade_latency_trace(d_.monitor, "apply_result",
                      Json{{"trace_id", c.trace_id},
                           {"ok", sent.ok},
                           {"err", sent.error},
                           {"total_elapsed_ms", c.total_elapsed_ms()},
                           {"ticket", coc::first_ticket(result)},
                           {"result_keys", coc::sorted_keys(result)}});
  // Tells an order that was only handed over from one that was filled. It selects the status text
  // and travels on in the opened event.
  const bool acknowledged = truthy(coc::field(result, "local_meta_async_ack"));
  trace_local_meta(c, "classic_result_ui",
                   Json{{"account_id", c.account_id},
                        {"account_key", coc::optional_text(c.account_key)},
                        {"symbol", r.symbol},
                        {"ok", sent.ok},
                        {"err", sent.error},
                        {"request_id", coc::request_id_of(result)},
                        {"local_meta_async_ack", acknowledged}});
  // A failed order ends here, so order_opened is emitted only for a successful send.
  if (!sent.ok) {
    show(CLASSIC_ORDER_FAILED_PREFIX + _trade_user_error_message(Json(sent.error)), CLASSIC_OUTCOME_MS);
    return;
  }
  show(acknowledged ? classic_sent_to_darid_izor_text(r.side, r.volume, r.symbol)
                    : classic_opened_text(r.side, r.volume, r.symbol, _trade_result_ticket_text(result)),
       CLASSIC_OUTCOME_MS);
  // Filled from the click rather than from the current selection, so the event names the account
  // the order was sent for even if another is selected by now.
  ClassicOrderOpened opened;
  opened.chart_id = c.chart_id;
  opened.request = r;
  opened.result = result;
  opened.account_key = c.account_key;
  opened.account_id = c.account_id;
  opened.acknowledged = acknowledged;
  opened.backend = c.backend;
  opened.trace_id = c.trace_id;
  opened.started_perf = c.started_perf;
  // A turn later, bound to this feature, so the status text shows first.
  const auto tell = [this, opened = std::move(opened)] { Q_EMIT order_opened(opened); };
  // If the scheduler does not take the call, the event is emitted at once instead of being lost.
  // The status text above has already been emitted in both cases.
  if (!qt_scheduler().single_shot(0, this, tell)) tell();
}

}  // namespace vantrel
