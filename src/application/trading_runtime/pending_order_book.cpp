/*
 * Merges the live pending orders with the stored order states into one sorted list of rows, and
 * turns an edited row back into a state entry. The merge indexes the live rows, lets the state
 * entries claim them by tag, ticket or score, and then adds the live rows left over; the sets of
 * used tickets and tags carry the claims from one pass to the next. A text signature of the
 * finished rows lets two lists be compared cheaply. The edit functions settle price, tag and kind
 * and write an entry in the shape the merge reads. No state is kept between calls.
 */
#include "application/trading_runtime/pending_order_book.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "application/trading_runtime/trade_texts.h"
#include "core/value_rules.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel {
namespace pending_order_book_cpp {

std::string book_text(const Json& row, const char* key) {
  return row.is_object() ? trim(to_text(json_member(row, key))) : std::string();
}

std::string book_symbol(const Json& row) {
  std::string symbol = book_text(row, "symbol");
  if (symbol.empty()) symbol = book_text(row, "instrument");
  return to_upper(symbol);
}

// A "-" counts as no symbol, just like empty text.
bool book_symbol_known(const std::string& symbol) {
  return !symbol.empty() && symbol != "-";
}

std::optional<double> book_level(const Json& value) {
  return _pending_order_norm_level(value);
}

// A missing level becomes an explicit null, so the key is still written and replaces an older
// value.
Json book_level_json(const std::optional<double>& level) {
  return level ? Json(*level) : Json();
}

std::string book_comment_tag(const Json& row) {
  return trim(_extract_pending_client_tag_from_comment(json_member(row, "comment")));
}

bool book_kind_supported(const std::string& kind) {
  return _pending_order_kind_is_supported(Json(kind));
}

}  // namespace pending_order_book_cpp

// The result refers into the row or to a shared static null, so it must not outlive the row. A key
// that holds null is passed over and the next one is tried.
const Json& pending_book_first(const Json& row, std::initializer_list<const char*> keys) {
  static const Json none;
  if (!row.is_object()) return none;
  for (const char* key : keys) {
    const Json& value = json_member(row, key);
    if (!value.is_null()) return value;
  }
  return none;
}

// The ticket, volume and price are repeated under their alternative names so that readers using
// different keys agree. Without a volume or price the fields already in the row stay as they are.
void write_pending_row_identity(Json& row, const PendingRowIdentity& identity) {
  row["client_tag"] = identity.client_tag;
  row["ticket"] = identity.ticket;
  row["order"] = identity.ticket;
  row["order_ticket"] = identity.ticket;
  row["symbol"] = identity.symbol;
  row["type_name"] = identity.kind;
  row["side"] = identity.side;
  if (identity.volume) {
    row["volume"] = *identity.volume;
    row["volume_current"] = *identity.volume;
    row["volume_initial"] = *identity.volume;
  }
  if (identity.price) {
    row["price"] = *identity.price;
    row["price_open"] = *identity.price;
  }
}

long long pending_book_row_ticket(const Json& row) {
  if (!row.is_object()) return 0;
  long long ticket = to_whole_int(json_member(row, "ticket")).value_or(0);
  if (ticket == 0) ticket = to_whole_int(json_member(row, "order")).value_or(0);
  return ticket;
}

// A kind such as buy_limit reads "BUY LIMIT"; an unsupported one reads "-".
std::string pending_book_type_text(const Json& row) {
  std::string kind = _pending_order_supported_kind(row);
  if (kind.empty()) return "-";
  std::replace(kind.begin(), kind.end(), '_', ' ');
  return to_upper(kind);
}

// The first usable key wins; booleans, zero and values that are not finite numbers fall through to
// the next. Anything above 9,999,999,999 is taken as milliseconds, so 1,700,000,000,000 becomes
// 1,700,000,000, while 1,700,000,000 is returned unchanged.
double pending_book_time_seconds(const Json& row) {
  if (!row.is_object()) return 0.0;
  for (const char* key : {"time_setup_msc", "time_setup", "placed_ms", "created_ms", "time"}) {
    const Json& value = json_member(row, key);
    if (value.is_boolean()) continue;
    const std::optional<double> n = to_finite(value);
    if (!n || *n == 0.0) continue;
    return *n > 9'999'999'999.0 ? *n / 1000.0 : *n;
  }
  return 0.0;
}

Json pending_order_book_rows(const PendingBookSources& sources) {
  using namespace pending_order_book_cpp;
  const Json empty_array = Json::array();
  const Json empty_object = Json::object();
  // Absent or wrongly shaped sources become empty containers, so a book with only live orders or
  // only states still gets its rows.
  const Json& live_in = sources.live_orders && sources.live_orders->is_array() ? *sources.live_orders : empty_array;
  const Json& states = sources.states && sources.states->is_object() ? *sources.states : empty_object;
  const std::string account = trim(sources.account_key.value_or(std::string()));
  const auto held = [&](const std::string& tag, long long ticket, const std::string& symbol,
                        const std::string& key) {
    return sources.cancel_held && sources.cancel_held(tag, ticket, symbol, key);
  };

  // 2. the live orders of a pending kind that no cancel hides
  Json live = Json::array();
  for (const Json& row : live_in) {
    if (!row.is_object()) continue;
    if (sources.row_cancel_held && sources.row_cancel_held(row, account)) continue;
    if (_pending_order_supported_kind(row).empty()) continue;
    live.push_back(row);
  }
  // 3. by ticket and by comment tag; a later row wins
  std::map<long long, std::size_t> by_ticket;
  std::map<std::string, std::size_t> by_tag;
  for (std::size_t i = 0; i < live.size(); ++i) {
    // The maps hold positions in live, and the state pass takes pointers to its elements, so live
    // must not change after this loop.
    if (const long long ticket = _pending_order_row_ticket(live[i]); ticket > 0) by_ticket[ticket] = i;
    if (const std::string tag = book_comment_tag(live[i]); !tag.empty()) by_tag[tag] = i;
  }
  // Built on the first entry that neither tag nor ticket can place, then reused for later ones.
  std::optional<PendingOrderRows> matcher;

  Json rows = Json::array();
  std::set<long long> used_tickets;
  std::set<std::string> used_tags;
  // 4. the state entries, in insertion order
  for (const auto& item : states.items()) {
    // Plain references: a lambda below may not capture a structured binding before clang 16.
    const std::string& key = item.key();
    const Json& entry = item.value();
    if (!entry.is_object()) continue;
    std::string tag = book_text(entry, "client_tag");
    // An entry without its own client_tag goes by its key in the states; with neither it cannot be
    // matched and is skipped.
    if (tag.empty()) tag = trim(key);
    if (tag.empty()) continue;
    const std::string state = to_lower(book_text(entry, "state"));
    if (state == "draft") continue;
    const std::string own_account = book_text(entry, "account_key");
    const std::string entry_account = own_account.empty() ? account : own_account;
    // An entry that names no account is taken as belonging to the selected one. When no account is
    // selected, entries of different accounts pass together.
    if (!account.empty() && !entry_account.empty() && account != entry_account) continue;
    const long long entry_ticket = to_whole_int(json_member(entry, "order_ticket")).value_or(0);
    if (held(tag, entry_ticket, book_symbol(entry), entry_account)) continue;

    const Json* match = nullptr;
    // Owns the row the scored search returns. It must stay outside the branch because match points
    // into it until the end of the iteration.
    std::optional<Json> scored;
    // The comment tag decides first, then the stored ticket; the scored search runs only when both
    // miss.
    if (const auto at = by_tag.find(tag); at != by_tag.end()) {
      match = &live[at->second];
    } else if (const auto at_ticket = entry_ticket > 0 ? by_ticket.find(entry_ticket) : by_ticket.end();
               at_ticket != by_ticket.end()) {
      match = &live[at_ticket->second];
    } else if (!live.empty()) {
      if (!matcher) matcher.emplace(live);
      Json meta = entry;
      // The tag may have come from the key, so the copy handed to the search has to carry it.
      meta["client_tag"] = tag;
      scored = _find_pending_order_for_meta(meta, *matcher);
      if (scored) match = &*scored;
    }
    if (match && _pending_order_row_is_explicit_market(*match)) continue;

    const long long live_ticket = match ? _pending_order_row_ticket(*match) : 0;
    // The live ticket outranks the stored one. If an entry stored with 500 matches live order 812,
    // it counts as 812, and a later entry that also resolves to 812 is dropped. Entries without a
    // ticket are not compared this way.
    const long long ticket = live_ticket > 0 ? live_ticket : entry_ticket;
    if (ticket > 0 && used_tickets.count(ticket)) continue;
    if (ticket > 0) used_tickets.insert(ticket);
    used_tags.insert(tag);

    const Json& live_row = match ? *match : empty_object;
    std::string symbol = book_symbol(entry);
    if (symbol.empty()) symbol = book_symbol(live_row);
    // The hint is the last resort and is asked with the stored ticket, not the live one.
    if (!book_symbol_known(symbol) && sources.symbol_hint) symbol = to_upper(trim(sources.symbol_hint(entry_ticket)));
    if (!book_symbol_known(symbol)) continue;
    std::string kind = to_lower(book_text(entry, "order_kind"));
    if (kind.empty()) kind = to_lower(_pending_order_supported_kind(live_row));
    if (!book_kind_supported(kind)) continue;

    // A usable stored price wins over the live order's, whose fields are tried in turn only when
    // the entry has none.
    std::optional<double> price = book_level(json_member(entry, "price"));
    for (const char* field : {"price_open", "price_current", "price"}) {
      if (price) break;
      price = book_level(json_member(live_row, field));
    }
    // Unlike the price, the mere presence of the key decides here. An entry whose sl is null shows
    // no stop even if the live order has one; only an absent key falls back to the live row.
    const auto level = [&](const char* name) {
      return entry.contains(name) ? book_level(entry[name]) : book_level(json_member(live_row, name));
    };
    double volume = to_finite(json_member(entry, "volume")).value_or(0.0);
    if (!(volume > 0.0)) volume = match ? _pending_order_row_volume(live_row) : 0.0;

    // Starting from the live row keeps its other fields, among them the setup time used for
    // sorting. An entry with no match starts empty and so sorts with the undated rows.
    Json row = live_row;
    std::string side = to_lower(book_text(entry, "side"));
    if (side.empty()) side = to_lower(book_text(live_row, "side"));
    write_pending_row_identity(row, {tag, ticket, symbol, kind, side,
                                     volume > 0.0 ? std::optional<double>(volume) : std::nullopt, price});
    row["sl"] = book_level_json(level("sl"));
    row["tp"] = book_level_json(level("tp"));
    row["state"] = state.empty() ? "placed" : state;
    row["account_key"] = entry_account.empty() ? Json() : Json(entry_account);
    // The chart lines keep the order on the chart that placed it.
    if (const Json& chart = json_member(entry, "chart_id"); !chart.is_null()) row["chart_id"] = chart;
    // Tells rows backed by a state entry from those that exist only as live orders, which get
    // false below.
    row["_book_row"] = true;
    rows.push_back(std::move(row));
  }

  // 5. the live orders no entry claimed
  for (const Json& row : live) {
    const long long ticket = _pending_order_row_ticket(row);
    const std::string tag = book_comment_tag(row);
    std::string own = book_text(row, "account_key");
    // An entry skipped for a held cancel claimed nothing, so its live order can still arrive here
    // and needs the same check.
    if (held(tag, ticket, book_symbol(row), account.empty() ? own : account)) continue;
    if (ticket > 0 && used_tickets.count(ticket)) continue;
    if (!tag.empty() && used_tags.count(tag)) continue;
    const std::string symbol = book_symbol(row);
    if (!book_symbol_known(symbol)) continue;
    Json out = row;
    out["symbol"] = symbol;
    if (!tag.empty()) {
      out["client_tag"] = tag;
    } else if (ticket > 0) {
      // pending_edit_client_tag builds the same prefix and ticket, so an edit of an untagged order
      // arrives at the same tag.
      out["client_tag"] = PENDING_BOOK_UNTAGGED_PREFIX + std::to_string(ticket);
    }
    out["_book_row"] = false;
    rows.push_back(std::move(out));
  }

  // 6. newest first; equal keys keep their order
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(pending_book_time_seconds(rows[i]), i);
  // Positions are sorted instead of rows, and each position occurs once, so every row can be moved
  // out exactly once below.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Json sorted = Json::array();
  for (const auto& [time, index] : order) sorted.push_back(std::move(rows[index]));
  return sorted;
}

// An empty field still writes its separator, so a lone sl cannot read the same as a lone tp. Only
// the fields added here affect the result; a further field whose change should be noticed must be
// added too.
std::string pending_book_signature(const Json& rows, bool connected, const std::string& last_error) {
  std::string out = connected ? "1" : "0";
  out += '\x1e';
  out += last_error;
  if (!rows.is_array()) return out;
  const auto add = [&out](const Json& value) {
    out += '\x1f';
    out += value.is_null() ? std::string() : to_text(value);
  };
  for (const Json& row : rows) {
    out += '\x1e';
    add(json_member(row, "ticket"));
    add(json_member(row, "client_tag"));
    add(pending_book_first(row, {"symbol", "instrument"}));
    add(Json(_pending_order_supported_kind(row)));
    add(pending_book_first(row, {"volume_current", "volume_initial", "volume"}));
    add(pending_book_first(row, {"price_open", "price_current", "price"}));
    add(json_member(row, "sl"));
    add(json_member(row, "tp"));
    add(pending_book_first(row, {"time_setup_msc", "time_setup", "time"}));
  }
  return out;
}

// ---- the edit

PendingEditField parse_pending_edit_price(std::string_view text, bool required) {
  const std::string value = trim(text);
  // Blank text is an error only for a required field; an optional one then yields no value and no
  // error.
  if (value.empty()) return {required, std::nullopt};
  const std::optional<TypedNumber> n = typed_number(value);
  // Zero, negative and unreadable input is refused even when the field is optional.
  if (!n || !(n->value > 0.0)) return {true, std::nullopt};
  return {false, n->value};
}

std::string pending_edit_client_tag(const Json& row, long long ticket, const std::string& symbol,
                                    const Json& states) {
  using namespace pending_order_book_cpp;
  if (std::string tag = book_text(row, "client_tag"); !tag.empty()) return tag;
  if (states.is_object()) {
    for (const auto& [key, entry] : states.items()) {
      if (!entry.is_object()) continue;
      const long long own = to_whole_int(json_member(entry, "order_ticket")).value_or(0);
      // The first entry that holds this ticket, or holds none and has the same symbol, gives its
      // key. The comparison is exact and book_symbol returns upper case, so symbol must be passed
      // in upper case.
      if (own == ticket || (own <= 0 && book_symbol(entry) == symbol)) return key;
    }
  }
  return PENDING_BOOK_UNTAGGED_PREFIX + std::to_string(ticket);
}

// The stored kind wins over the live one. Support is not checked here, so the result can be empty.
std::string pending_edit_kind(const Json& row, const Json& entry) {
  using namespace pending_order_book_cpp;
  std::string kind = to_lower(book_text(entry, "order_kind"));
  if (kind.empty()) kind = to_lower(_pending_order_supported_kind(row));
  return kind;
}

Json pending_edit_state_entry(const PendingEditInputs& in) {
  using namespace pending_order_book_cpp;
  // Copying the old entry first keeps keys that the edit does not set.
  Json out = in.entry.is_object() ? in.entry : Json::object();
  const std::string kind = pending_edit_kind(in.row, in.entry);
  std::string side = to_lower(book_text(in.entry, "side"));
  if (side != "buy" && side != "sell") {
    // The side is derived from the start of the kind: buy_limit gives buy, sell_stop gives sell,
    // anything else gives empty text.
    side = kind.rfind("buy", 0) == 0 ? "buy" : kind.rfind("sell", 0) == 0 ? "sell" : "";
  }
  double volume = to_finite(json_member(in.entry, "volume")).value_or(0.0);
  if (!(volume > 0.0)) volume = _pending_order_row_volume(in.row);
  // Infinity would pass the greater-than-zero tests below, so it is reduced to the unknown volume
  // 0 here.
  if (!std::isfinite(volume)) volume = 0.0;

  out["client_tag"] = in.client_tag;
  out["chart_id"] = to_whole_int(json_member(in.entry, "chart_id")).value_or(0);
  out["symbol"] = to_upper(in.symbol);
  out["side"] = side;
  if (volume > 0.0) out["volume"] = volume;
  // A broker volume already recorded survives the edit; only a missing or null one is filled in.
  if (json_member(in.entry, "broker_volume").is_null()) out["broker_volume"] = volume > 0.0 ? Json(volume) : Json();
  out["trade_type"] = to_lower(book_text(in.entry, "trade_type"));
  out["order_kind"] = kind;
  out["price"] = in.price;
  // A cleared level is stored as null, which makes the merged row show none instead of falling
  // back to the live order's level.
  out["sl"] = book_level_json(in.sl);
  out["tp"] = book_level_json(in.tp);
  // The entry's own account comes first, then the row's, then the monitor's; null is stored when
  // all three are empty.
  std::string account = book_text(in.entry, "account_key");
  if (account.empty()) account = book_text(in.row, "account_key");
  if (account.empty()) account = trim(in.monitor_account_key.value_or(std::string()));
  out["account_key"] = account.empty() ? Json() : Json(account);
  std::string comment = book_text(in.entry, "comment");
  if (comment.empty()) comment = book_text(in.row, "comment");
  out["comment"] = comment.empty() ? std::string(PENDING_BOOK_CLASSIC_COMMENT) : comment;
  out["state"] = "placed";
  out["order_ticket"] = in.ticket;
  out["book_authoritative"] = true;
  // The edit counts as a fresh sighting: the time is set to now and any earlier missing mark is
  // cleared.
  out["last_seen_ms"] = in.now_ms;
  out["missing_since_ms"] = 0;
  return out;
}

}  // namespace vantrel
