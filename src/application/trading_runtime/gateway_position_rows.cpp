/*
 * Turns raw gateway rows into checked position rows, comparable signatures and corrected open
 * times. In a slice, the partial step maps a row's symbol and settles its ticket, the validating
 * step then demands symbol, side, volume and entry, and the survivors are collected by ticket. The
 * signatures read their fields through the same helpers and round the numbers, so that tiny noise
 * in a value need not read as a change. The time functions take one row and return a corrected
 * copy. The only state carried from one call to the next is the row memo, which the caller owns
 * and hands in.
 */
#include "application/trading_runtime/gateway_position_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "application/trading_runtime/position_display.h"
#include "application/trading_runtime/trade_rows.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/attempt.h"
#include "core/json_identical.h"
#include "core/value_rules.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel {

namespace gateway_position_rows_cpp {

// The largest value read as seconds; anything above it counts as milliseconds. So 1,700,000,000 is
// seconds and 1,700,000,000,000 is milliseconds.
constexpr long long SECONDS_CEILING = 9'999'999'999LL;
// Ten minutes: the furthest a provisional row's time may lie from the UTC now and still be taken
// for a UTC time.
constexpr long long PROVISIONAL_WINDOW_MS = 600'000;

// A member that is present but null counts as missing, which lets the readers move on to the next
// name.
bool gateway_row_holds(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && !it->is_null();
}

// Static, so that the readers below can return a reference for a missing member without it
// dangling.
const Json& gateway_no_value() {
  static const Json none;
  return none;
}

// The reference points into the row or at the shared null, so it must not outlive the row.
const Json& gateway_row_member(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it == row.end() ? gateway_no_value() : *it;
}

// The first member that holds a value, else null.
const Json& gateway_row_first(const Json& row, std::initializer_list<const char*> keys) {
  // The check has to precede the indexing, since a const lookup must not meet an absent key. Null
  // is passed over but 0 is not: a first name holding 0 still wins over a later one.
  for (const char* key : keys)
    if (gateway_row_holds(row, key)) return row[key];
  return gateway_no_value();
}

// Set and not 0: a time field that counts.
bool gateway_time_set(const Json& row, const char* key) {
  if (!gateway_row_holds(row, key)) return false;
  const Json& value = row[key];
  // A number counts unless it is 0; other text counts once it is not empty.
  if (const std::optional<double> n = to_finite(value)) return *n != 0.0;
  return !to_text(value).empty();
}

// Booleans are refused so that true or false cannot pass for a side. "Buy Limit" becomes
// "buy_limit", which gateway_side_of_word accepts by its prefix.
std::string gateway_side_word(const Json& value) {
  if (value.is_null() || value.is_boolean()) return {};
  std::string text = to_lower(trim(to_text(value)));
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

// 0 or 1 for a buy or sell word, -1 otherwise; digits count only where allowed.
int gateway_side_of_word(const std::string& word, bool digits) {
  if (word.empty()) return -1;
  if (digits && word == "0") return 0;
  if (digits && word == "1") return 1;
  if (word == "buy" || word == "long" || word == "op_buy" || word == "buy_market" || word == "market_buy" ||
      word.rfind("buy_", 0) == 0)
    return 0;
  if (word == "sell" || word == "short" || word == "op_sell" || word == "market_sell" || word == "sell_market" ||
      word.rfind("sell_", 0) == 0)
    return 1;
  return -1;
}

// Booleans are kept out before the conversion, and 0 and negatives give nothing either, so callers
// need no range check of their own.
std::optional<double> gateway_positive(const Json& value) {
  const std::optional<double> n = value.is_boolean() ? std::nullopt : to_finite(value);
  if (n && *n > 0) return n;
  return std::nullopt;
}

std::string gateway_upper_symbol(const Json& row) {
  return to_upper(trim(to_text(gateway_row_member(row, "symbol"))));
}

// The time field's raw value as a number (0 when it does not parse).
long long gateway_raw_time(const Json& row) {
  // A set time_msc wins, so the result may be in milliseconds or in seconds; the caller has to
  // tell them apart by size.
  const char* key = gateway_time_set(row, "time_msc") ? "time_msc" : "time";
  const std::optional<double> n = to_finite(gateway_row_member(row, key));
  return n ? truncated_int(*n).value_or(0) : 0;
}

}  // namespace gateway_position_rows_cpp

using namespace gateway_position_rows_cpp;

// A name holding 0 or a negative number is passed over like a missing one: ticket 0 with position
// 812 gives 812.
long long _broker_gateway_row_ticket(const Json& row) {
  if (!row.is_object()) return 0;
  for (const char* key : {"ticket", "position", "id"}) {
    if (!gateway_row_holds(row, key)) continue;
    const long long ticket = _proxy_row_int(row[key], 0);
    if (ticket > 0) return ticket;
  }
  return 0;
}

// The named side fields are asked first and the first recognised word wins, so side "sell" beside
// type 0 gives 1. Unrecognised words are passed over rather than ending the search.
int _broker_gateway_position_side_type(const Json& row) {
  if (!row.is_object()) return -1;
  for (const char* key : {"side", "Side", "position_side", "positionSide", "type_name", "TypeName", "cmd", "Action"}) {
    const int side = gateway_side_of_word(gateway_side_word(gateway_row_member(row, key)), true);
    if (side >= 0) return side;
  }
  const Json& type = row.contains("type") ? row["type"] : gateway_row_member(row, "Type");
  if (const int side = gateway_side_of_word(gateway_side_word(type), false); side >= 0) return side;
  // As a number, type counts only when it is exactly 0 or 1; a 2 leaves the side unknown, and
  // validation then drops the row.
  if (const std::optional<double> n = type.is_boolean() ? std::nullopt : to_finite(type)) {
    if (*n == 0.0) return 0;
    if (*n == 1.0) return 1;
  }
  return -1;
}

SigValue _broker_gateway_sig_float(const Json& value, int digits) {
  const std::optional<double> n = value.is_boolean() ? std::nullopt : to_finite(value);
  return n ? _broker_gateway_sig_number(*n, digits) : std::nullopt;
}

SigValue _broker_gateway_sig_number(double value, int digits) {
  if (!std::isfinite(value)) return std::nullopt;
  static constexpr double kTiny[] = {1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,
                                     1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16};
  // The table holds 10^-(digits+1) for 0 to 15 digits, which covers the 2, 8 and 10 used here;
  // other counts go through pow. With 2 digits the limit is 0.001, so 0.0004 becomes 0.0 without
  // being rounded.
  const double tiny = digits >= 0 && digits < 16 ? kTiny[digits] : std::pow(10.0, -(digits + 1));
  if (std::fabs(value) < tiny) return 0.0;
  return round_half_even(value, digits) + 0.0;  // no negative zero
}

GatewayPositionSignature _broker_gateway_position_signature(const Json& row) {
  GatewayPositionSignature sig;
  if (!row.is_object()) return sig;
  sig.ticket = _broker_gateway_row_ticket(row);
  sig.symbol = gateway_upper_symbol(row);
  sig.side = _broker_gateway_position_side_type(row);
  sig.volume = _broker_gateway_sig_float(gateway_row_member(row, "volume"), 8);
  sig.entry = _broker_gateway_sig_float(gateway_row_first(row, {"price_open", "price"}), 10);
  sig.sl = _broker_gateway_sig_float(gateway_row_member(row, "sl"), 10);
  sig.tp = _broker_gateway_sig_float(gateway_row_member(row, "tp"), 10);
  return sig;
}

// The map yields its rows in ticket order, so equal sets give equal lists without a sort. The key
// is not compared itself; the ticket is read from the row again.
GatewayPositionsSignature _broker_gateway_positions_signature(const std::map<long long, Json>& rows) {
  GatewayPositionsSignature out;
  out.reserve(rows.size());
  for (const auto& [ticket, row] : rows) out.push_back(_broker_gateway_position_signature(row));
  return out;
}

GatewayOrdersSignature _broker_gateway_orders_signature(const Json& orders) {
  GatewayOrdersSignature out;
  if (!orders.is_array()) return out;
  for (const Json& row : orders) {
    if (!row.is_object()) continue;
    GatewayOrderSignature sig;
    sig.ticket = _pending_order_row_ticket(row);
    sig.symbol = gateway_upper_symbol(row);
    sig.type = to_lower(to_text(gateway_row_first(row, {"type_name", "type"})));
    sig.volume = _broker_gateway_sig_float(gateway_row_first(row, {"volume", "volume_current"}), 8);
    sig.entry = _broker_gateway_sig_float(gateway_row_first(row, {"price_open", "price"}), 10);
    sig.sl = _broker_gateway_sig_float(gateway_row_member(row, "sl"), 10);
    sig.tp = _broker_gateway_sig_float(gateway_row_member(row, "tp"), 10);
    out.push_back(std::move(sig));
  }
  // Sorting makes the signature independent of the order in which the gateway lists its orders.
  // The comparison runs member by member from the ticket on. Non-finite input leaves a component
  // absent, so no NaN from a row can upset the ordering that std::sort requires.
  std::sort(out.begin(), out.end(), [](const GatewayOrderSignature& a, const GatewayOrderSignature& b) {
    return std::is_lt(a <=> b);
  });
  return out;
}

GatewayAccountSignature _broker_gateway_account_signature(const Json& account) {
  GatewayAccountSignature sig;
  if (!account.is_object()) return sig;
  sig.balance = _broker_gateway_sig_float(gateway_row_member(account, "balance"), 2);
  sig.margin = _broker_gateway_sig_float(gateway_row_member(account, "margin"), 2);
  const Json& leverage = gateway_row_member(account, "leverage");
  if (leverage.is_number_integer()) {
    sig.leverage = leverage.get<long long>();
  } else if (leverage.is_number_float()) {
    const double v = leverage.get<double>();
    // The bound comes before the cast because converting a double outside the range of long long
    // is undefined. A fractional leverage such as 33.3 stays 0.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e18) sig.leverage = static_cast<long long>(v);
  } else if (leverage.is_string()) {
    const std::string text = trim(leverage.get<std::string>());
    char* end = nullptr;
    const long long v = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    // The whole text must be digits: "100" gives 100, while "100x" stays 0. Empty text never
    // reaches strtoll, so end is null and the default stands.
    if (end && *end == '\0') sig.leverage = v;
  }
  return sig;
}

// The symbol comes from the argument and not from the quote, so even a quote that is no object
// gives a signature that names its symbol.
GatewayQuoteSignature _broker_gateway_quote_signature(const Json& quote, std::string_view symbol) {
  GatewayQuoteSignature sig;
  sig.symbol = to_upper(trim(symbol));
  if (!quote.is_object()) return sig;
  // The one-character names are the gateway's compact protocol, for a quote that came unexpanded.
  sig.bid = _broker_gateway_sig_float(gateway_row_first(quote, {"bid", "Bid", "]"}), 10);
  sig.ask = _broker_gateway_sig_float(gateway_row_first(quote, {"ask", "Ask", "{"}), 10);
  sig.last = _broker_gateway_sig_float(gateway_row_first(quote, {"last", "Last", "}"}), 10);
  sig.price = _broker_gateway_sig_float(gateway_row_first(quote, {"price", "Price"}), 10);
  return sig;
}

namespace gateway_position_rows_cpp {

// What the resolver maps a broker symbol to, upper-cased; empty: no mapping.
std::string gateway_mapped_symbol(const GatewaySymbolResolver& resolve, const std::string& broker_symbol) {
  // A missing resolver and a failing one both mean no mapping, so a lookup error does not cost the
  // row.
  if (!resolve) return {};
  Result<std::string> mapped = attempt([&] { return resolve(broker_symbol); });
  return mapped.ok ? to_upper(trim(mapped.data)) : std::string();
}

// The partial row, with the broker symbol it named and what that mapped to.
std::optional<Json> gateway_normalize_partial(const Json& row, const GatewaySymbolResolver& resolve,
                                              std::string& broker_symbol, std::string& mapped) {
  if (!row.is_object()) return std::nullopt;
  Result<Json> normalised = attempt([&] { return _normalize_proxy_trade_row_fields(row); });
  // When the field normaliser fails or returns no object, the raw row goes on, and the ticket
  // check below still decides its fate.
  Json out = normalised.ok && normalised.data.is_object() ? std::move(normalised.data) : row;
  broker_symbol = trim(to_text(gateway_row_member(out, "symbol")));
  if (!broker_symbol.empty()) {
    mapped = gateway_mapped_symbol(resolve, broker_symbol);
    // Without a mapping the broker's own name is kept in upper case. A row that names no symbol is
    // let through, since a partial row may lack one; only full validation insists on it.
    out["symbol"] = mapped.empty() ? to_upper(broker_symbol) : mapped;
  }
  const long long ticket = _broker_gateway_row_ticket(out);
  if (ticket <= 0) return std::nullopt;
  // The ticket is written under all three names, whichever one supplied it; id holds it as text,
  // the other two as numbers.
  out["ticket"] = ticket;
  out["position"] = ticket;
  out["id"] = std::to_string(ticket);
  return out;
}

// A slice's raw row as a full position row, or nothing; reused from the
// memo when the row at that place is the same and its symbol maps the same.
std::optional<Json> gateway_snapshot_row(const Json& raw, const GatewaySymbolResolver& resolve,
                                         GatewayPositionRowMemo::Entry* known,
                                         std::vector<GatewayPositionRowMemo::Entry>* remembered) {
  // The resolver is asked again even for an identical row, because a changed mapping would
  // otherwise leave the old symbol in place. An entry without a broker symbol had nothing to map
  // and skips that question.
  if (known && json_identical_deep(known->raw, raw) &&
      (known->broker_symbol.empty() ||
       gateway_mapped_symbol(resolve, known->broker_symbol) == known->mapped)) {
    // The row is copied before the entry is moved on, as the move empties it. A known entry is
    // passed only together with a remembered list, so that pointer needs no check here.
    std::optional<Json> row = known->row;
    remembered->push_back(std::move(*known));
    return row;
  }
  GatewayPositionRowMemo::Entry entry;
  std::optional<Json> row = gateway_normalize_partial(raw, resolve, entry.broker_symbol, entry.mapped);
  // No previous row is passed, so the remembered outcome does not hinge on earlier levels of the
  // position.
  if (row) row = _broker_gateway_validate_position_row(*row);
  if (remembered) {
    entry.raw = raw;
    // A dropped row is remembered as well, so the same bad row is not worked through again with
    // the next slice.
    entry.row = row;
    remembered->push_back(std::move(entry));
  }
  return row;
}

}  // namespace gateway_position_rows_cpp

std::optional<Json> _broker_gateway_normalize_position_partial(const Json& row,
                                                               const GatewaySymbolResolver& resolve) {
  std::string broker_symbol, mapped;
  return gateway_normalize_partial(row, resolve, broker_symbol, mapped);
}

std::optional<Json> _broker_gateway_validate_position_row(const Json& row, const Json& previous) {
  if (!row.is_object()) return std::nullopt;
  const long long ticket = _broker_gateway_row_ticket(row);
  if (ticket <= 0) return std::nullopt;
  const std::string symbol = gateway_upper_symbol(row);
  if (symbol.empty()) return std::nullopt;
  const int side = _broker_gateway_position_side_type(row);
  if (side != 0 && side != 1) return std::nullopt;
  // The first non-null name decides: a volume of 0 rejects the row even when qty holds a number
  // above 0.
  const std::optional<double> volume = gateway_positive(gateway_row_first(row, {"volume", "qty"}));
  if (!volume) return std::nullopt;
  const std::optional<double> entry = gateway_positive(gateway_row_first(row, {"price_open", "price", "avgPrice"}));
  if (!entry) return std::nullopt;
  const std::optional<double> current = gateway_positive(gateway_row_first(row, {"price_current", "last"}));
  // The copy keeps the members not named below and sets each pair of aliases together, so readers
  // of volume or qty, price_open or price, see the same number.
  Json out = row;
  out["ticket"] = ticket;
  out["position"] = ticket;
  out["id"] = std::to_string(ticket);
  out["symbol"] = symbol;
  out["type"] = side;
  out["side"] = side == 0 ? "buy" : "sell";
  out["volume"] = *volume;
  out["qty"] = *volume;
  out["price_open"] = *entry;
  out["price"] = *entry;
  // Without a usable current price the entry stands in: an entry of 1.25 alone gives a
  // price_current of 1.25.
  out["price_current"] = current.value_or(*entry);
  return _broker_display_sanitize_position_levels(out, previous);
}

GatewayPositionSnapshot _broker_gateway_normalize_position_snapshot(const Json& rows,
                                                                    const GatewaySymbolResolver& resolve,
                                                                    GatewayPositionRowMemo* memo) {
  GatewayPositionSnapshot out;
  Json list;
  if (rows.is_object()) {
    // An object with a ticket is one row; otherwise its object values are the rows, and values of
    // other kinds are skipped without counting as dropped. The ticket must be tested first, or a
    // single row would be searched for nested rows.
    if (_broker_gateway_row_ticket(rows) > 0) {
      list = Json::array({rows});
    } else {
      list = Json::array();
      for (const auto& [key, value] : rows.items())
        if (value.is_object()) list.push_back(value);
    }
  }
  const Json& source = rows.is_array() ? rows : list;
  // Input that is neither object nor array leaves the list null and ends here, invalid and with
  // the memo untouched.
  if (!source.is_array()) return out;
  std::map<long long, std::size_t> place;
  std::vector<GatewayPositionRowMemo::Entry> remembered;
  if (memo) remembered.reserve(source.size());
  for (std::size_t at = 0; at < source.size(); ++at) {
    GatewayPositionRowMemo::Entry* known = memo && at < memo->entries.size() ? &memo->entries[at] : nullptr;
    // With a memo, each raw row adds exactly one entry, dropped or not, which keeps the entries
    // aligned with the places in the slice. A row inserted at the front therefore shifts the rest
    // away from their entries.
    std::optional<Json> row = gateway_snapshot_row(source[at], resolve, known, memo ? &remembered : nullptr);
    if (!row) {
      ++out.dropped;
      continue;
    }
    const long long ticket = _broker_gateway_row_ticket(*row);
    const auto [it, fresh] = place.emplace(ticket, out.rows.size());
    // The index is taken before the row is appended, so it is the row's future place. Tickets 7,
    // 9, 7 give two rows: the second 7 in first place, then 9.
    if (fresh) {
      out.rows.emplace_back(ticket, std::move(*row));
    } else {
      out.rows[it->second].second = std::move(*row);
    }
  }
  // An empty slice is a valid answer of no positions; one whose rows all failed is not, and the
  // flag lets the caller tell them apart.
  out.valid = source.empty() || !out.rows.empty();
  if (memo) memo->entries = std::move(remembered);
  return out;
}

Json _preserve_existing_position_open_time(const Json& row, const Json& previous) {
  if (!row.is_object() || !previous.is_object()) return row;
  const long long previous_raw = gateway_raw_time(previous);
  const long long previous_s = _coerce_trade_timestamp_seconds(Json(previous_raw));
  // Without a usable previous time there is nothing to hold on to, and the new row keeps its own.
  if (previous_s <= 0) return row;
  Json out = row;
  const long long new_raw = gateway_raw_time(row);
  const long long new_s = _coerce_trade_timestamp_seconds(Json(new_raw));
  // A gap of one second still counts as the same open time. With a previous time of 1,700,000,000
  // and a new one of 1,700,000,090, time stays as it was, time_update becomes 1,700,000,090 and
  // time_update_msc 1,700,000,090,000. Update times the row already has are left alone.
  if (new_s > 0 && std::llabs(new_s - previous_s) > 1) {
    if (!gateway_time_set(out, "time_update")) out["time_update"] = new_s;
    if (!gateway_time_set(out, "time_update_msc"))
      out["time_update_msc"] = new_raw > SECONDS_CEILING ? new_raw : new_raw * 1000;
  }
  out["time"] = gateway_time_set(previous, "time") ? previous["time"] : Json(previous_s);
  if (gateway_time_set(previous, "time_msc")) out["time_msc"] = previous["time_msc"];
  return out;
}

long long _broker_gateway_epoch_milliseconds(const Json& value) {
  const std::optional<double> n = value.is_boolean() ? std::nullopt : to_finite(value);
  // The negated test also turns NaN away, and the upper bound keeps the cast within long long.
  if (!n || !(*n > 0) || *n > 9e18) return 0;
  const long long whole = static_cast<long long>(*n);
  // The fraction is cut before scaling, so 1,700,000,000.9 seconds gives 1,700,000,000,000.
  return whole <= SECONDS_CEILING ? whole * 1000 : whole;
}

bool _broker_gateway_position_event_is_provisional(const Json& row) {
  if (!row.is_object()) return false;
  const std::string source = to_lower(trim(to_text(gateway_row_member(row, "confirmation_source"))));
  if (source == "dealer_send" || source == "deal_perform") return true;
  for (const char* key : {"post_trade_lookup_skipped", "position_lookup_skipped"})
    if (gateway_row_member(row, key) == Json(true)) return true;
  // Failing the explicit marks, the kind read from the order comment decides.
  const std::string kind = _extract_open_trade_kind_from_comment(gateway_row_member(row, "comment"));
  return kind == "magic" || kind == "parallel";
}

Json _broker_gateway_rebase_provisional_position_time(const Json& row, const Json& context, const Json& update_time,
                                                      long long wall_ms) {
  if (!_broker_gateway_position_event_is_provisional(row) || !context.is_object()) return row;
  const std::optional<double> offset_value = to_finite(gateway_row_member(context, "broker_utc_offset_sec"));
  const long long offset = offset_value ? truncated_int(*offset_value).value_or(0) : 0;
  // With no offset, broker time and UTC coincide or the offset is unknown; either way there is
  // nothing to move.
  if (offset == 0) return row;
  long long row_ms = _broker_gateway_epoch_milliseconds(gateway_row_member(row, "time_msc"));
  if (row_ms == 0) row_ms = _broker_gateway_epoch_milliseconds(gateway_row_member(row, "time"));
  // The sources of the UTC now are tried in order: the slice or event time, the two context times,
  // then the wall clock.
  long long utc_now = _broker_gateway_epoch_milliseconds(update_time);
  if (utc_now == 0) utc_now = _broker_gateway_epoch_milliseconds(gateway_row_member(context, "utc_time_msc"));
  if (utc_now == 0) utc_now = _broker_gateway_epoch_milliseconds(gateway_row_member(context, "generated_at_utc_msc"));
  if (utc_now == 0) utc_now = wall_ms > 0 ? wall_ms : 0;
  const long long broker_now = utc_now > 0 ? utc_now + offset * 1000 : 0;
  Json out = row;
  const auto stamp = [&out](long long ms) {
    out["time_msc"] = ms;
    // Negative times round down as well: -1 ms gives second -1, where plain division would give 0.
    out["time"] = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  };
  // A row without a time gets the broker's now, or stays as it is when no now is known.
  if (row_ms == 0) {
    if (broker_now != 0) stamp(broker_now);
    return out;
  }
  // A row far from the UTC now is not taken for UTC. At an offset of 10,800 s, a time already on
  // the broker clock lies 10,800,000 ms away and is left alone.
  if (std::llabs(row_ms - utc_now) > PROVISIONAL_WINDOW_MS) return row;
  const long long converted = row_ms + offset * 1000;
  // Small offsets fit inside the window, so the shift must also bring the time nearer to the
  // broker's now. At 300 s, a row already at broker time would move from 0 to 300,000 ms away and
  // is kept; a row at UTC now moves from 300,000 to 0 and is stamped.
  if (broker_now != 0 && !(std::llabs(converted - broker_now) < std::llabs(row_ms - broker_now))) return row;
  stamp(converted);
  return out;
}

}  // namespace vantrel
