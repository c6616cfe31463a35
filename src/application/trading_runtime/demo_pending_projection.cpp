/*
 * Rebuilds one account's pending orders from the states kept so far and the broker's current order
 * rows. The old states are first split into drafts, which pass through as they are, and an index
 * by ticket. Each usable broker row then finds its earlier state by ticket and takes from it what
 * the row lacks, such as the tag, chart, trade type or creation time. A placed state whose ticket
 * has no usable row is not carried over, so its tag is not kept on its account. The live rows are
 * sorted last, once all of them are known.
 */
#include "application/trading_runtime/demo_pending_projection.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "application/trading_runtime/pending_order_book.h"
#include "core/attempt.h"
#include "core/failure_count.h"
#include "core/value_rules.h"
#include "domain/order_types.h"

namespace vantrel {

namespace demo_pending_projection_cpp {

// Gives a reference into `record` or to one shared null, so callers need no presence test. The
// result lives only as long as the record, so do not pass a temporary.
const Json& member(const Json& record, const char* key) {
  static const Json null_value;
  if (!record.is_object()) return null_value;
  const auto it = record.find(key);
  return it == record.end() ? null_value : *it;
}

// The first field that is present and not false (absent, null, empty, zero).
const Json& first_given(const Json& record, std::initializer_list<const char*> keys) {
  static const Json null_value;
  for (const char* key : keys)
    if (const Json& v = member(record, key); truthy(v)) return v;
  return null_value;
}

// A falsy value gives 0 even when `fallback` is something else; the fallback is for a value that
// is given but cannot be read. Fractions are cut toward zero, so 12.9 gives 12.
long long as_int(const Json& value, long long fallback = 0) {
  if (!truthy(value)) return 0;
  if (value.is_boolean()) return 1;
  if (value.is_number()) {
    const double v = value.get<double>();
    // The bound lies just under the long long limit, because casting a larger double is undefined.
    return std::isfinite(v) && std::fabs(v) < 9.2e18 ? static_cast<long long>(std::trunc(v)) : fallback;
  }
  return to_whole_int(value).value_or(fallback);
}

double as_float(const Json& value, double fallback = 0.0) {
  if (!truthy(value)) return 0.0;
  const auto v = to_finite(value);
  return v ? *v : fallback;
}

std::string norm_symbol(const Json& value) {
  return value.is_null() ? std::string() : to_upper(trim(to_text(value)));
}

// The named fields win over the numeric `type`, and a blank name moves on to the next key. An
// empty result makes the projection skip the row.
std::string norm_kind(const Json& row) {
  for (const char* key : {"type_name", "order_kind", "order_type"}) {
    const Json& v = member(row, key);
    if (v.is_null()) continue;
    if (std::string text = to_lower(trim(to_text(v))); !text.empty()) return text;
  }
  const Json& type = member(row, "type");
  if (type.is_null()) return {};
  const auto number = to_whole_int(type);
  if (!number) return {};
  return pending_order_kind_from_type(*number);
}

// A stated side wins; otherwise the start of the kind decides, so "buy_limit" gives "buy". An
// empty side does not drop the row.
std::string side_from_kind(const Json& row, const std::string& kind) {
  const std::string side = to_lower(trim(to_text(member(row, "side"))));
  if (side == "buy" || side == "sell") return side;
  if (kind.rfind("buy", 0) == 0) return "buy";
  if (kind.rfind("sell", 0) == 0) return "sell";
  return {};
}

// Zero counts as not given, so {"order_ticket": 0, "ticket": 55} gives 55.
long long ticket_of(const Json& record) {
  return as_int(first_given(record, {"order_ticket", "ticket", "order"}));
}

std::string text_or_empty(const Json& value) {
  return truthy(value) ? trim(to_text(value)) : std::string();
}

struct Indexed {
  std::vector<std::pair<std::string, Json>> drafts;
  std::map<long long, std::pair<std::string, Json>> by_ticket;
};

// Sorts the old states into drafts and placed orders. A state that names another account is left
// out, and one that is neither a draft nor has a positive ticket is dropped. If two states share a
// ticket, the later one in iteration order wins.
Indexed index_states(const Json& states, const std::optional<std::string>& account) {
  Indexed out;
  if (!states.is_object()) return out;
  for (const auto& item : states.items()) {
    const Json& state = item.value();
    if (!state.is_object()) continue;
    // A state without its own account is taken to belong to the requested one, so it passes the
    // test below.
    std::optional<std::string> own = account;
    if (std::string key = text_or_empty(member(state, "account_key")); !key.empty()) own = key;
    if (account && own && *account != *own) continue;
    std::string tag = text_or_empty(member(state, "client_tag"));
    // The mapping key stands in for a missing tag; the copy then carries the tag it is filed
    // under.
    if (tag.empty()) tag = trim(item.key());
    if (tag.empty()) continue;
    Json copy = state;
    copy["client_tag"] = tag;
    // Drafts are taken out before the ticket test, so they need no ticket to survive.
    if (to_lower(trim(to_text(member(state, "state")))) == "draft") {
      out.drafts.emplace_back(tag, std::move(copy));
      continue;
    }
    if (const long long ticket = ticket_of(state); ticket > 0) out.by_ticket[ticket] = {tag, std::move(copy)};
  }
  return out;
}

// The earlier state's chart wins, so an order stays on the chart it already had. Next comes the
// row's own chart, then the first positive id from the look-up; 0 means no chart.
long long chart_for(const Json& previous, const Json& row, const std::string& symbol,
                    const DemoPendingProjectionInput& input) {
  long long chart = as_int(first_given(previous, {"chart_id"}));
  if (chart <= 0) chart = as_int(first_given(row, {"chart_id"}));
  if (chart > 0 || !input.chart_ids_for_symbol) return chart > 0 ? chart : 0;
  // A failing look-up counts as no charts.
  auto ids = attempt([&] { return input.chart_ids_for_symbol(symbol); });
  if (!ids) count_failure("demo_pending_projection.chart_for", ids.error);
  for (long long id : ids.data)
    if (id > 0) return id;
  return 0;
}

Json level_or_null(const Json& value) {
  const double level = value.is_null() ? 0.0 : as_float(value, 0.0);
  return level > 0 ? Json(level) : Json();
}

}  // namespace demo_pending_projection_cpp

using namespace demo_pending_projection_cpp;

DemoPendingProjection build_demo_pending_projection(const DemoPendingProjectionInput& input) {
  DemoPendingProjection out;
  std::optional<std::string> account;
  if (input.account_key) {
    if (std::string key = trim(*input.account_key); !key.empty()) account = key;
  }
  const Indexed indexed = index_states(input.existing_states, account);
  for (const auto& [tag, draft] : indexed.drafts) {
    out.states[tag] = draft;
    out.keep_tags.insert(tag);
  }
  // The drafts are already in the result, so a null order list still returns them.
  if (!input.pending_orders.is_array()) return out;

  std::vector<std::tuple<std::string, long long, std::string, Json>> live;
  for (const Json& source : input.pending_orders) {
    if (!source.is_object()) continue;
    const long long ticket = ticket_of(source);
    const std::string symbol = norm_symbol(first_given(source, {"symbol", "instrument"}));
    const std::string kind = norm_kind(source);
    if (ticket <= 0 || symbol.empty() || kind.empty()) continue;
    const auto found = indexed.by_ticket.find(ticket);
    // With no earlier state this is null, and each field read from it below comes back null too,
    // so new orders need no separate branch.
    const Json previous = found == indexed.by_ticket.end() ? Json() : found->second.second;
    const std::string previous_tag = found == indexed.by_ticket.end() ? std::string() : found->second.first;

    const long long chart = chart_for(previous, source, symbol, input);
    double price = as_float(first_given(source, {"price", "price_open", "price_current"}));
    if (price == 0.0) price = as_float(member(previous, "price"));
    double volume = as_float(first_given(source, {"volume_current", "volume", "volume_initial"}));
    if (volume == 0.0) volume = as_float(member(previous, "volume"));
    // Taken before the override below. With 0.10 from the broker and 0.25 in a
    // `book_authoritative` state, `volume` becomes 0.25 and `broker_volume` stays 0.10.
    const double broker_volume = volume;
    // A volume the program gave the order itself (a stop-loss re-sizing)
    // stays shown; the broker's is kept beside it.
    if (truthy(member(previous, "book_authoritative")) && as_float(member(previous, "volume")) > 0)
      volume = as_float(member(previous, "volume"));
    // The levels come from the broker's row alone, so one removed at the broker turns null instead
    // of being revived from the earlier state.
    const Json sl = level_or_null(member(source, "sl"));
    const Json tp = level_or_null(member(source, "tp"));

    std::string tag = text_or_empty(member(source, "client_tag"));
    if (tag.empty()) tag = text_or_empty(member(previous, "client_tag"));
    if (tag.empty()) tag = trim(previous_tag);
    // Built from the ticket, so the same order gets the same tag on the next run: ticket 981 gives
    // "demo-order-981".
    if (tag.empty()) tag = "demo-order-" + std::to_string(ticket);
    if (tag.empty()) continue;

    long long setup_ms = as_int(member(source, "time_setup_msc"));
    // `time_setup` is scaled from seconds to milliseconds: 1700000000 becomes 1700000000000.
    if (setup_ms <= 0) setup_ms = as_int(member(source, "time_setup")) * 1000;
    long long placed_ms = setup_ms > 0 ? setup_ms : as_int(member(previous, "placed_ms"));
    if (placed_ms <= 0) placed_ms = as_int(member(previous, "created_ms"));
    if (placed_ms <= 0) placed_ms = input.now_ms;
    // The first creation time is carried from run to run; only an order without one takes the
    // placed time.
    long long created_ms = as_int(member(previous, "created_ms"));
    if (created_ms <= 0) created_ms = placed_ms;
    const long long last_seen = input.now_ms > 0 ? input.now_ms : placed_ms;
    const std::string side = side_from_kind(source, kind);
    std::string comment = text_or_empty(member(source, "comment"));
    if (comment.empty()) comment = text_or_empty(member(previous, "comment"));

    Json state = Json::object();
    state["client_tag"] = tag;
    state["chart_id"] = chart;
    state["symbol"] = symbol;
    state["side"] = side;
    state["volume"] = volume;
    state["trade_type"] = to_lower(text_or_empty(member(previous, "trade_type")));
    state["order_kind"] = kind;
    state["price"] = price;
    state["sl"] = sl;
    state["tp"] = tp;
    state["account_key"] = account ? Json(*account) : Json();
    state["comment"] = comment;
    state["state"] = "placed";
    state["order_ticket"] = ticket;
    state["broker_volume"] = broker_volume;
    state["book_authoritative"] = true;
    state["created_ms"] = created_ms;
    state["placed_ms"] = placed_ms;
    state["last_seen_ms"] = last_seen > 0 ? last_seen : 0;
    state["missing_since_ms"] = 0;
    // Drafts were stored first, so a live order with the same tag replaces its draft here.
    out.states[tag] = std::move(state);
    out.keep_tags.insert(tag);

    // The table row keeps the broker's other fields and is given the broker's volume, not the
    // shown one.
    Json row = source;
    write_pending_row_identity(row, {tag, ticket, symbol, kind, side, broker_volume, price});
    row["account_key"] = account ? Json(*account) : Json();
    live.emplace_back(symbol, ticket, tag, std::move(row));
  }
  // Tickets compare as numbers, so 9 comes before 10 within a symbol. The JSON row itself takes no
  // part in the comparison.
  std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  for (auto& entry : live) out.live_orders.push_back(std::move(std::get<3>(entry)));
  return out;
}

}  // namespace vantrel
