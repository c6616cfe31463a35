/*
 * Turns an opened order into chart lines and, outside broker context, a money management
 * registration. set_up() gathers facts, has a plan made from them and acts on it: it stops with a
 * trace, leaves the lines to a later positions poll, or goes on. In the last case
 * apply_visuals_and_mm() runs a turn later and hints the position, draws the lines and hands over
 * to register_after_open(). Other parts are reached by signals, and many steps run under capture()
 * so that one failing does not stop those after it.
 */
#include "ui/trading/opened_trade_lines.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "application/trading_runtime/live_trade_lists.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_rows.h"
#include "local_meta/trace.h"
#include "trading/money/mm_position_state.h"
#include "ui/chart_panel/chart_shown_price.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/positions/positions_account.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/classic_orders.h"
#include "ui/trading/trade_latency_trace.h"
#include "ui/trading/reply_fields_internal.h"

namespace vantrel {

namespace opened_trade_lines_cpp {

using trading_replies::field;
using trading_replies::optional_text;
using trading_replies::sorted_keys;

// Entries of the second object win over equal keys already in the first.
void merge_into(Json& fields, const Json& more) {
  for (auto it = more.begin(); it != more.end(); ++it) fields[it.key()] = it.value();
}

}  // namespace opened_trade_lines_cpp

namespace mwco = opened_trade_lines_cpp;

OpenedTradeLines::OpenedTradeLines(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(dependencies) {}

// Null without drawings, or when the rays object is of another type. Callers ask again at each use
// and do not keep the pointer across turns.
TradeRays* OpenedTradeLines::trade_rays() const {
  return d_.drawings ? dynamic_cast<TradeRays*>(d_.drawings->trade_rays()) : nullptr;
}

void OpenedTradeLines::trace_latency(const std::string& event, const Json& fields) {
  trade_latency_trace(d_.monitor, event, fields);
}

OpenedTradeLines::~OpenedTradeLines() = default;

// The step is handed to the scheduler as a copy, so it is still here to run when the scheduler
// does not take it. In that case it runs at once, inside the caller, so callers must have finished
// whatever has to come before it.
void OpenedTradeLines::next_turn(const char* name, std::function<void()> step) {
  auto guarded = [name = std::string(name), step = std::move(step)] { (void)capture(name, step); };
  if (!qt_scheduler().single_shot(0, this, guarded)) guarded();
}

void OpenedTradeLines::after_classic_open(const ClassicOrderOpened& opened) {
  // The terminal confirms an acknowledged order later: its position arrives by the poll.
  if (opened.acknowledged)
    (void)capture("_start_local_meta_positions_poller", [&] { emit darid_izor_pollers_wanted(opened.account_id); });
  // Both times are seconds on the monotonic clock: a start at 12.50 read at 12.84 gives 340 ms. A
  // wall-clock start would make the figure meaningless.
  const long long total_ms = std::llround((d_.clock.monotonic_s() - opened.started_perf) * 1000.0);
  trace_latency(
      "finalize_open_enter",
      Json{{"trace_id", opened.trace_id}, {"chart_id", opened.chart_id}, {"total_elapsed_ms", total_ms}});
  (void)capture("_setup_trade_rays_after_open", [&] {
    // The account key is passed on as it came and may be blank; set_up() then asks about the
    // selected account instead.
    TradeLinesAfterOpen open;
    open.chart_id = opened.chart_id;
    open.symbol = opened.request.symbol;
    open.side = opened.request.side;
    open.volume = opened.request.volume;
    open.result = opened.result;
    open.account_key = opened.account_key;
    open.open_trade_kind = "classic";
    open.trace_id = opened.trace_id;
    open.started_perf = opened.started_perf;
    set_up(open);
  });
  (void)capture("_kick_trade_sync_burst", [&] { emit trade_sync_burst_wanted(); });
}

// Collects the facts first, so that the plan rests on one reading of clock, price and listed
// tickets. The traces and signals below then follow the plan's action, and an action that none of
// the branches names goes on to drawing.
void OpenedTradeLines::set_up(const TradeLinesAfterOpen& open) {
  TradeLinesSetupFacts facts;
  facts.now_ms = d_.clock.wall_ms();
  facts.panel_last_price = chart_shown_price(d_.panels, open.chart_id);
  facts.listed_tickets = position_row_tickets(*d_.lists.positions(), PositionRowTickets::every);
  const bool keyless = trim(open.account_key.value_or("")).empty();
  // Asked only when the order names no account. If the check throws, the fact keeps its default
  // and planning goes on.
  if (keyless)
    (void)capture("_selected_trade_context_is_broker", [&] {
      facts.selected_context_is_broker = selected_trade_context_is_broker(d_.account, {});
    });
  const TradeLinesSetupPlan plan = plan_trade_lines_after_open(open, facts);
  const Json& reply = plan.working;
  // Puts the trace id and chart id into each setup trace, so that the entries of one order can be
  // matched; a field passed in under the same name would replace them.
  const auto row = [&](Json more) {
    Json fields{{"trace_id", plan.trace_id}, {"chart_id", open.chart_id}};
    mwco::merge_into(fields, more);
    return fields;
  };
  const Json kind = mwco::optional_text(open.open_trade_kind);
  const Json key = mwco::optional_text(open.account_key);
  trace_latency("setup_enter", row({{"symbol", open.symbol},
                                    {"side", open.side},
                                    {"volume", open.volume},
                                    {"open_trade_kind", kind},
                                    {"result_keys", mwco::sorted_keys(open.result)}}));
  // Traced ahead of the abort branch, so a provisional ticket shows in the trace even if the plan
  // ends there.
  if (plan.provisional)
    trace_latency("setup_provisional_ticket", row({{"symbol", plan.symbol},
                                                   {"ticket", plan.ticket},
                                                   {"side", plan.side},
                                                   {"volume", plan.volume},
                                                   {"data", mwco::field(reply, "data")}}));
  // The reason doubles as the event name. Each known reason adds the fields that explain it, and
  // one not listed here is still traced, with the two ids alone.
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
    trace_latency(plan.reason, row(more));
    return;
  }
  // No lines, hold or registration follow from here for such an order.
  if (plan.action == "skip_broker") {
    trace_latency("setup_skip_broker_trade_rays", row({{"symbol", plan.symbol},
                                                       {"side", plan.side},
                                                       {"volume", plan.volume},
                                                       {"account_key", key},
                                                       {"open_trade_kind", kind},
                                                       {"result_position", mwco::field(reply, "position")},
                                                       {"result_order", mwco::field(reply, "order")},
                                                       {"result_deal", mwco::field(reply, "deal")}}));
    return;
  }
  // The reply gives no position to draw yet, so the watch gets the request id along with symbol,
  // side, volume and kind, and this call ends without lines.
  if (plan.action == "wait_local_meta") {
    // Its lines come with the Darid-Izor positions poll; a later refusal is told.
    emit darid_izor_order_watch_wanted(plan.request_id, plan.symbol, plan.side, plan.volume, plan.kind);
    local_meta_trace("trade_ray_setup_waiting_for_pl", Json{{"trace_id", plan.trace_id},
                                                            {"account_key", key},
                                                            {"symbol", plan.symbol},
                                                            {"side", plan.side},
                                                            {"volume", plan.volume},
                                                            {"request_id", plan.request_id},
                                                            {"open_trade_kind", kind}});
    trace_latency("setup_local_meta_async_ack_wait_for_pl", row({{"symbol", plan.symbol},
                                                                 {"side", plan.side},
                                                                 {"volume", plan.volume},
                                                                 {"account_key", key},
                                                                 {"open_trade_kind", kind},
                                                                 {"client_request_id", plan.request_id}}));
    return;
  }

  // Sends the tickets that were listed when the facts were taken, the same set the plan saw.
  // Reading the list again here could already include the new position and blur which tickets were
  // there before.
  if (plan.provisional) {
    const std::set<long long>& known = facts.listed_tickets;
    emit provisional_visual_noted(
        plan.ticket, Json{{"trace_id", plan.trace_id},
                          {"chart_id", open.chart_id},
                          {"account_key", key},
                          {"symbol", plan.symbol},
                          {"side", plan.side},
                          {"volume", plan.volume},
                          {"created_ms", facts.now_ms},
                          {"known_live_tickets", Json(std::vector<long long>(known.begin(), known.end()))}});
  }
  // Checked before the latency context and the hold, so that neither is asked for when there is
  // nothing to draw with.
  TradeRays* rays = trade_rays();
  if (!rays) {
    trace_latency("setup_abort_no_trade_rays", row({{"ticket", plan.ticket}}));
    return;
  }
  // Needs both a trace id and a real ticket, as the ticket is what the context is filed under.
  // Without a start time the present moment is used, so latencies then count from here and not
  // from the order.
  if (!plan.trace_id.empty() && plan.ticket > 0)
    emit latency_context_noted(
        plan.ticket,
        Json{{"trace_id", plan.trace_id},
             {"started_perf", plan.started_perf > 0 ? plan.started_perf : d_.clock.monotonic_s()},
             {"chart_id", open.chart_id},
             {"symbol", plan.symbol},
             {"side", plan.side}});
  // Asked for before the drawing step is queued, so the request is out ahead of the lines it
  // concerns.
  emit open_visual_hold_wanted(open.account_key.value_or(""), plan.ticket, OPEN_VISUAL_HOLD_MS);
  // A turn later, so the order's own status text shows first.
  next_turn("_apply_visuals_and_mm", [this, plan, open] { apply_visuals_and_mm(plan, open); });
}

// Works on copies of plan and request, because the locals of set_up() are gone by the time this
// runs. The hint, the drawing, the broker check and the registration are captured one by one: if
// drawing throws, the position can still be registered.
void OpenedTradeLines::apply_visuals_and_mm(const TradeLinesSetupPlan& plan, const TradeLinesAfterOpen& open) {
  const std::string key = trim(open.account_key.value_or(""));
  // A provisional ticket gets its lines but sends no position hint.
  if (!plan.provisional)
    (void)capture("_apply_local_position_open_hint",
                  [&] { emit position_open_hinted(classic_open_hint_row(plan)); });
  (void)capture("_trade_rays.create_lines_for_position", [&] {
    trace_latency("create_lines_call", Json{{"trace_id", plan.trace_id},
                                            {"chart_id", open.chart_id},
                                            {"symbol", plan.symbol},
                                            {"ticket", plan.ticket},
                                            {"entry", plan.entry},
                                            {"side", plan.side},
                                            {"volume", plan.volume}});
    // Looked up anew, since the check in set_up() was made a turn earlier.
    TradeRays* rays = trade_rays();
    if (!rays) return;
    PositionLinesRequest lines;
    lines.chart_id = open.chart_id;
    lines.symbol = plan.symbol;
    lines.ticket = plan.ticket;
    lines.entry = plan.entry;
    // Stop and target go to the lines as the plan holds them, without the finite and positive test
    // that registration applies.
    lines.sl = plan.sl;
    lines.tp = plan.tp;
    lines.side = plan.side;
    lines.volume = plan.volume;
    lines.account_key = key;
    // A negative delay is raised to zero: -50 becomes 0, while 120 stays 120.
    lines.flush_delay_ms = std::max(0, open.flush_delay_ms);
    rays->create_lines_for_position(lines);
  });
  // Starts as true so that a check that throws counts as broker context: the position is then left
  // unregistered, not registered on a guess.
  bool broker = true;
  (void)capture("_selected_trade_context_is_broker",
                [&] { broker = selected_trade_context_is_broker(d_.account, key); });
  if (broker) return;  // the broker-gateway stream registers its positions
  (void)capture("_mm_register_position", [&] { register_after_open(plan, open); });
}

// Copies the plan into a registration, setting optional fields only when they hold something, so
// that the receiver can tell "not given" from a value.
void OpenedTradeLines::register_after_open(const TradeLinesSetupPlan& plan, const TradeLinesAfterOpen& open) {
  // A stop that is missing, not a finite number, zero or negative ends the registration here; the
  // lines drawn before it stay.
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
  // An unusable target does not block registration: with a stop of 1.0950 and a target of 0, the
  // position goes out with its stop and no target.
  if (const std::optional<double> tp = to_finite(plan.tp); tp && *tp > 0) position.tp = *tp;
  if (!key.empty()) position.account_key = key;
  if (!plan.kind.empty()) position.open_trade_kind = plan.kind;
  const std::string comment = trim(to_text(mwco::field(plan.working, "comment")));
  if (!comment.empty()) position.comment = comment;
  // A reply without a readable time gives 0, which stands for unknown and not for a moment.
  position.open_time = to_int(mwco::field(plan.working, "time")).value_or(0);
  // The risk snapshot is taken from the same working reply as comment and time, and the delays
  // depend on the plan's kind, not on the kind named in the request.
  emit position_opened(position, _trade_row_mm_risk_snapshot(plan.working), post_open_mm_delays_ms(plan.kind));
}

}  // namespace vantrel
