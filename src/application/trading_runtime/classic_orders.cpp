/*
 * Works out, without sending or drawing anything, what a market order shows and sets up: status
 * texts, an in-flight check and a plan read from the order reply. The plan goes in a fixed order:
 * it corrects the request by the fill, leaves early for broker accounts and acknowledged local
 * orders, settles a ticket, then an entry price. A queued reply without a position gets a
 * provisional ticket hashed from its own ids. The hint row is built from a finished plan. Only the
 * guard keeps state between calls.
 */
#include "application/trading_runtime/classic_orders.h"

#include <QByteArray>
#include <QUuid>

#include <cmath>
#include <initializer_list>

#include "core/value_rules.h"

namespace vantrel {

namespace classic_orders_cpp {

std::string text_of(const Json& payload, const char* key) {
  if (!payload.is_object()) return {};
  return trim(to_text(payload.value(key, Json())));
}

double finite_or_zero(const Json& value) {
  const std::optional<double> number = to_finite(value);
  return number ? *number : 0.0;
}

// A value that JSON holds and that is a finite number (numeric text too).
std::optional<double> numeric(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return to_finite(*it);
}

Json mapping(const Json& object, const char* key) {
  if (!object.is_object()) return Json::object();
  const auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : Json::object();
}

bool flag(const Json& object, const char* key) {
  return object.is_object() && truthy(object.value(key, Json()));
}

// The first non-null numeric value of the keys, in the reply, then its
// data, then the data's request.
Json first_level(const Json& reply, std::initializer_list<const char*> keys) {
  // All keys are tried on one level before the next, so a stop_loss in the reply wins over an sl
  // in its data.
  const Json data = mapping(reply, "data");
  for (const Json* where : {&reply, &data}) {
    for (const char* key : keys)
      if (const std::optional<double> value = numeric(*where, key)) return Json(*value);
  }
  const Json request = mapping(data, "request");
  for (const char* key : keys)
    if (const std::optional<double> value = numeric(request, key)) return Json(*value);
  return Json();
}

std::string upper_side(const std::string& side) {
  return to_upper(side);
}

TradeLinesSetupPlan aborted(TradeLinesSetupPlan plan, const char* reason) {
  plan.action = "abort";
  plan.reason = reason;
  return plan;
}

// The seed as text; a blank one is replaced by a fresh random id.
std::string seed_text(const Json& seed) {
  std::string text = trim(to_text(seed));
  if (text.empty()) text = QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
  return text;
}

// 900,000,000 plus the name-based id of the text modulo the span.
long long provisional_ticket_of(const std::string& text) {
  // The DNS namespace of RFC 4122.
  static const QUuid dns(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
  const QByteArray name = QByteArray("vantrel-classic-provisional:") + QByteArray::fromStdString(text);
  const QByteArray bytes = QUuid::createUuidV5(dns, name).toRfc4122();
  // The 128-bit big-endian value modulo the span, a byte at a time.
  unsigned long long value = 0;
  // Reducing at each byte gives the same remainder as the whole number would and keeps the value
  // below 80,000,000, so value * 256 + 255 stays under 20,480,000,000 and fits 64 bits.
  for (const char byte : bytes)
    value = (value * 256 + static_cast<unsigned char>(byte)) %
            static_cast<unsigned long long>(PROVISIONAL_TICKET_SPAN);
  return PROVISIONAL_TICKET_BASE + static_cast<long long>(value);
}

}  // namespace classic_orders_cpp

namespace coc = classic_orders_cpp;

std::string make_classic_trace_id() {
  const QString hex = QUuid::createUuid().toString(QUuid::Id128).toLower();
  return "classic_" + hex.left(10).toStdString();
}

std::string classic_sending_text(const std::string& side, double volume, const std::string& symbol,
                                 double price) {
  const std::string at = price > 0 ? " @ " + format_g(price) : std::string();
  return "Sending " + coc::upper_side(side) + " " + format_g(volume) + " " + symbol + at + " ...";
}

std::string classic_opened_text(const std::string& side, double volume, const std::string& symbol,
                                const std::string& ticket) {
  const std::string number = ticket.empty() ? std::string() : " #" + ticket;
  return coc::upper_side(side) + " " + format_g(volume) + " " + symbol + " opened" + number;
}

std::string classic_sent_to_darid_izor_text(const std::string& side, double volume,
                                            const std::string& symbol) {
  return coc::upper_side(side) + " " + format_g(volume) + " " + symbol +
         " sent to Darid-Izor. Waiting for MT5 confirmation...";
}

bool BrokerClassicOrderGuard::admit(const std::string& account_key, const std::string& session,
                                    const std::string& symbol, const std::string& side, double volume,
                                    qint64 now_ms) {
  for (auto it = sent_ms_.begin(); it != sent_ms_.end();)
    it = now_ms - it->second > BROKER_CLASSIC_INFLIGHT_KEEP_MS ? sent_ms_.erase(it) : std::next(it);
  // Rounding makes volumes that differ by floating-point noise, such as 0.1 + 0.2 and 0.3, the
  // same key.
  const Key key{account_key, session, symbol, side, round_half_even(volume, 8)};
  const auto it = sent_ms_.find(key);
  // A refused order leaves the kept time as it was, so repeated clicks do not lengthen the wait:
  // sent at 10000, refused at 12000, let through at 13000.
  if (it != sent_ms_.end() && it->second > 0 && now_ms - it->second < BROKER_CLASSIC_INFLIGHT_MS)
    return false;
  sent_ms_[key] = now_ms;
  return true;
}

long long _classic_provisional_ticket(const Json& seed) {
  return coc::provisional_ticket_of(coc::seed_text(seed));
}

long long classic_provisional_ticket_unlisted(const Json& seed, const std::set<long long>& listed) {
  const std::string text = coc::seed_text(seed);
  long long ticket = coc::provisional_ticket_of(text);
  // A seed's ticket that is already a position's would take over its lines.
  for (int round = 1; listed.count(ticket) && round <= 1000; ++round)
    ticket = coc::provisional_ticket_of(text + "#" + std::to_string(round));
  return ticket;
}

// Signs are looked for in turn, and one is enough: flags in the reply, its status word, flags in
// its data, then the mere presence of a batch waiter id or a client request id.
bool classic_reply_accepted_and_queued(const Json& reply) {
  if (!reply.is_object()) return false;
  if (coc::flag(reply, "queued") || coc::flag(reply, "batched") || coc::flag(reply, "accepted")) return true;
  const std::string status = to_lower(coc::text_of(reply, "commandRequestStatus"));
  if (status == "queued" || status == "accepted") return true;
  const Json data = coc::mapping(reply, "data");
  if (coc::flag(data, "queued") || coc::flag(data, "batched") || coc::flag(data, "accepted")) return true;
  if (!coc::text_of(data, "batch_waiter_id").empty()) return true;
  return !coc::text_of(coc::mapping(data, "request"), "clientRequestId").empty();
}

bool is_broker_monitor_account_key(const std::string& account_key) {
  const std::string key = to_lower(trim(account_key));
  if (key.empty()) return false;
  return key.find(":broker:") != std::string::npos || key.rfind("broker:", 0) == 0 ||
         key.rfind("trade-account:broker", 0) == 0;
}

TradeLinesSetupPlan plan_trade_lines_after_open(const TradeLinesAfterOpen& open,
                                                const TradeLinesSetupFacts& facts) {
  TradeLinesSetupPlan plan;
  const Json reply = open.result.is_object() ? open.result : Json::object();
  // The provisional marks go into this copy; the price search further down reads the reply as it
  // was received.
  plan.working = reply;
  plan.trace_id = trim(open.trace_id);
  if (plan.trace_id.empty()) plan.trace_id = coc::text_of(reply, "_classic_latency_trace_id");
  if (plan.trace_id.empty()) plan.trace_id = coc::text_of(reply, "client_tag");
  plan.started_perf = open.started_perf > 0
                          ? open.started_perf
                          : coc::finite_or_zero(reply.value("_classic_latency_started_perf", Json()));
  plan.symbol = to_upper(trim(open.symbol));
  plan.side = to_lower(trim(open.side));
  plan.volume = open.volume;
  plan.kind = to_lower(trim(open.open_trade_kind.value_or("")));

  // These checks run on the request before the fill is read, so a side other than buy or sell
  // aborts even when the reply's type would name one.
  if (open.chart_id <= 0) return coc::aborted(std::move(plan), "setup_abort_no_chart");
  if (plan.symbol.empty()) return coc::aborted(std::move(plan), "setup_abort_no_symbol");
  if (plan.side != "buy" && plan.side != "sell") return coc::aborted(std::move(plan), "setup_abort_bad_side");

  // The fill's own side, volume and levels win over the request's.
  if (const std::optional<long long> type = to_whole_int(reply.value("type", Json()))) {
    if (*type == 0) plan.side = "buy";
    if (*type == 1) plan.side = "sell";
  }
  // A volume of 0 is passed over, and a signed one counts by its size: -0.2 gives 0.2.
  if (const std::optional<double> volume = coc::numeric(reply, "volume"); volume && std::fabs(*volume) > 0)
    plan.volume = std::fabs(*volume);
  // A level of 0 is stored as 0, not left null, and so also stops the wider search for levels
  // further down.
  if (const std::optional<double> sl = coc::numeric(reply, "sl")) plan.sl = *sl;
  if (const std::optional<double> tp = coc::numeric(reply, "tp")) plan.tp = *tp;

  const std::string key = trim(open.account_key.value_or(""));
  // A given key decides alone; the window's selection counts just when the key is blank. This
  // comes before the ticket checks, so a broker order without a position is skipped, not aborted.
  if (is_broker_monitor_account_key(key) || (key.empty() && facts.selected_context_is_broker)) {
    plan.action = "skip_broker";
    return plan;
  }
  // Leaves before a ticket or an entry price is settled; the plan carries the request id to wait
  // by instead.
  if (coc::flag(reply, "local_meta_async_ack")) {
    plan.request_id = coc::text_of(reply, "clientRequestId");
    if (plan.request_id.empty()) plan.request_id = coc::text_of(reply, "commandRequestId");
    plan.action = "wait_local_meta";
    return plan;
  }

  if (const std::optional<long long> position = to_whole_int(reply.value("position", Json()));
      position && *position > 0)
    plan.ticket = *position;
  if (plan.ticket <= 0) {
    // Without a positive position a ticket is made up only for the known open kinds and a reply
    // that says the order was taken; otherwise lines would be drawn for an order that may not
    // exist.
    const bool known_kind = plan.kind == "magic" || plan.kind == "classic" || plan.kind == "parallel";
    if (!known_kind || !classic_reply_accepted_and_queued(reply))
      return coc::aborted(std::move(plan), "setup_abort_no_ticket");
    if (plan.sl.is_null()) plan.sl = coc::first_level(reply, {"sl", "stopLoss", "stop_loss"});
    if (plan.tp.is_null()) plan.tp = coc::first_level(reply, {"tp", "takeProfit", "take_profit"});
    const Json data = coc::mapping(reply, "data");
    // The first non-empty id wins. As the reply's own ids come first, planning the same reply
    // twice gives the same ticket while the listed tickets stay the same.
    std::string seed = coc::text_of(data, "batch_waiter_id");
    for (const std::string& next :
         {coc::text_of(coc::mapping(data, "request"), "clientRequestId"),
          coc::text_of(reply, "clientRequestId"), coc::text_of(reply, "commandRequestId"),
          coc::text_of(reply, "_classic_latency_trace_id"), plan.trace_id})
      if (seed.empty()) seed = next;
    // With no id at all, the clock keeps two orders of the same symbol and side apart.
    if (seed.empty())
      seed = plan.symbol + ":" + plan.side + ":" +
             dump_compact(Json(static_cast<double>(facts.now_ms) / 1000.0));
    plan.ticket = classic_provisional_ticket_unlisted(Json(seed), facts.listed_tickets);
    plan.provisional = true;
    // The same number under all three names lets a reader of the working reply find it by
    // whichever one it asks for.
    plan.working["position"] = plan.ticket;
    plan.working["ticket"] = plan.ticket;
    plan.working["order"] = plan.ticket;
    plan.working["provisional_visual"] = true;
    plan.working["post_trade_lookup_skipped"] = true;
    plan.working["confirmation_source"] = "client_queued_provisional";
  }

  // Only the first price key present counts, even when it says 0.
  for (const char* price_key : {"price_open", "price", "price_current", "price_exec", "price_fill"}) {
    const auto it = reply.find(price_key);
    if (it == reply.end() || it->is_null()) continue;
    // With price_open 0 and price 1.0845 the entry is 0 here, and the panel's price is used next.
    plan.entry = coc::finite_or_zero(*it);
    break;
  }
  // The chart's last price stands in for a missing fill price; without either there is nothing to
  // place the lines at.
  if (!(plan.entry > 0)) plan.entry = facts.panel_last_price > 0 ? facts.panel_last_price : 0.0;
  if (!(plan.entry > 0)) return coc::aborted(std::move(plan), "setup_abort_no_entry");
  plan.action = "draw";
  return plan;
}

// Takes ticket, side, volume and entry from the plan, where the fill has corrected the request,
// and the rest from the working reply. The current price starts equal to the entry.
Json classic_open_hint_row(const TradeLinesSetupPlan& plan) {
  const Json& reply = plan.working;
  const auto level = [](const Json& value) { return value.is_number() ? value : Json(0.0); };
  Json row{{"ticket", plan.ticket},       {"position", plan.ticket},
           {"symbol", plan.symbol},       {"type", plan.side == "sell" ? 1 : 0},
           {"volume", plan.volume},       {"price_open", plan.entry},
           {"price_current", plan.entry}, {"sl", level(plan.sl)},
           {"tp", level(plan.tp)}};
  // Keys the reply lacks stay out of the row instead of reading 0, so unknown can be told from
  // zero.
  for (const char* key : {"swap", "profit", "time", "time_msc", "time_update", "time_update_msc"}) {
    const auto it = reply.find(key);
    if (it != reply.end() && !it->is_null()) row[key] = *it;
  }
  row["comment"] = coc::text_of(reply, "comment");
  const auto magic = reply.find("magic");
  row["magic"] = magic != reply.end() && !magic->is_null() ? *magic : Json(OPEN_MAGIC);
  return row;
}

std::vector<int> post_open_mm_delays_ms(const std::string& kind) {
  const std::string k = to_lower(trim(kind));
  // Other kinds, a blank one included, get the shorter delays.
  if (k == "magic" || k == "parallel") return {1100, 2600, 4600};
  return {650, 1800, 3400};
}

}  // namespace vantrel
