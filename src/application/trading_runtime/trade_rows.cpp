/*
 * Brings trade rows, account reports and order results that name the same field in many ways to
 * one set of field names. The row and account normalizers copy the input and let fill() add what
 * is missing, with Keys as a quick test for absent aliases. Order results are handled differently:
 * their nested mappings are first gathered into a list, which is then searched level by level. The
 * pass over an account's rows ties it together: it normalizes a row, settles its symbol, converts
 * its times and last steadies it against the previous row of the same ticket. Unknown fields stay
 * in the output.
 */
#include "application/trading_runtime/trade_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "application/trading_runtime/position_display.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {

namespace trade_rows_cpp {

// A row's keys as a 64-bit filter, so the many aliases a row does not have
// are turned away without walking its keys (an ordered object's look-up is
// a linear scan).
std::uint64_t key_bit(std::string_view key) {
  // front() and back() need at least one character, so the empty key gets a fixed bit.
  if (key.empty()) return 1;
  // Length and the two end characters pick one of 64 bits: "sl" gives 62 + 805 + 108 = 975 and so
  // bit 15, "tp" gives 986 and bit 26. Two keys may share a bit; that costs a walk over the keys,
  // never a wrong answer.
  const auto mix = static_cast<unsigned>(key.size()) * 31u + static_cast<unsigned char>(key.front()) * 7u +
                   static_cast<unsigned char>(key.back());
  return std::uint64_t{1} << (mix % 64u);
}

// The member under the key, or null when the key is absent; lengths are
// compared first, as in json_member.
const Json* member_of(const Json& object, std::string_view key) {
  // The argument must be an object, as get_ref throws on any other type; callers test this first.
  // The pointer leads into the object and may dangle once a member is added.
  for (const auto& [name, value] : object.get_ref<const Json::object_t&>()) {
    if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0) return &value;
  }
  return nullptr;
}

// Holds a reference, so the row must outlive it. The filter is built once: a key written to the
// row afterwards must be passed to add(), or find() may report it absent.
struct Keys {
  const Json& row;
  std::uint64_t bits = 0;
  explicit Keys(const Json& r) : row(r) {
    if (row.is_object())
      for (const auto& item : row.items()) bits |= key_bit(item.key());
  }
  void add(std::string_view key) { bits |= key_bit(key); }
  // The value under the key, or null when the key is absent.
  const Json* find(const char* key) const {
    // A clear bit proves the key absent; a set bit proves nothing, so the members are still
    // walked.
    if (!row.is_object() || !(bits & key_bit(key))) return nullptr;
    return member_of(row, key);
  }
  bool present(const char* key) const {
    const Json* v = find(key);
    return v && !v->is_null();
  }
  // Stricter than present(): an empty string is present but holds no value. Zero and false hold
  // one.
  bool holds_value(const char* key) const {
    const Json* v = find(key);
    return v && !v->is_null() && !(v->is_string() && v->get_ref<const std::string&>().empty());
  }
  // The order of the list decides, not that of the row. Nulls are passed over, but an empty string
  // is taken.
  const Json* first(std::initializer_list<const char*> keys) const {
    for (const char* key : keys)
      if (const Json* v = find(key); v && !v->is_null()) return v;
    return nullptr;
  }
};

bool present(const Json& row, const char* key) {
  if (!row.is_object()) return false;
  const Json* value = member_of(row, key);
  return value && !value->is_null();
}

// Opens one level of wrapping: {"value": 5} gives 5. A null "value" lets "Value" speak, and a
// mapping with neither gives null, which the readers turn into their fallback.
Json unwrap(const Json& value) {
  if (!value.is_object()) return value;
  if (const auto it = value.find("value"); it != value.end() && !it->is_null()) return *it;
  if (const auto it = value.find("Value"); it != value.end()) return *it;
  return Json();
}

enum class Reading { Int, Float, Text };

// Text that is not truthy becomes an empty string, so the member keeps one type.
Json read_as(const Json& value, Reading reading) {
  switch (reading) {
    case Reading::Int:
      return _proxy_row_int(value);
    case Reading::Float:
      return _proxy_row_float(value);
    case Reading::Text:
      return truthy(value) ? Json(to_text(value)) : Json("");
  }
  return value;
}

// The fill rule: a key already holding a value stays; else the first present alias, read.
void fill(Json& out, Keys& out_keys, const Keys& source, const char* key,
          std::initializer_list<const char*> aliases, Reading reading) {
  // A value already held is kept as it is and not converted: a ticket stored as the text "123"
  // stays text. A zero counts as held too.
  if (out_keys.holds_value(key)) return;
  const Json* value = source.first(aliases);
  if (!value) return;  // no alias present
  // The value points into the source, which must be another object than out, since adding a member
  // may move out's storage.
  out[key] = read_as(*value, reading);
  out_keys.add(key);
}

std::string lower_text(const Json& value) {
  return value.is_null() ? std::string() : to_lower(trim(to_text(value)));
}

// Any other text leaves the type as it was, so callers may pass an empty side.
void apply_side(Json& out, const std::string& side) {
  if (side == "0" || side == "buy" || side == "long")
    out["type"] = 0;
  else if (side == "1" || side == "sell" || side == "short")
    out["type"] = 1;
}

// Joins a bare kind with its side, "limit" and "buy" to "buy_limit"; a text that already names
// both comes back unchanged.
std::string type_name_for(const std::string& type_text, const std::string& side) {
  if ((type_text == "limit" || type_text == "stop") && (side == "buy" || side == "sell"))
    return side + "_" + type_text;
  return type_text;
}

Json first_or_null(const Keys& keys, std::initializer_list<const char*> aliases) {
  const Json* v = keys.first(aliases);
  return v ? *v : Json();
}

// The type comes from the type field when that is a number or names a limit or stop, else from the
// side. The type name is settled last, as it needs both texts.
void apply_type_rule(Json& out, Keys& out_keys, const Keys& source) {
  const Json raw = first_or_null(source, {"type", "Type", "Action"});
  const std::string side =
      lower_text(first_or_null(source, {"side", "Side", "cmd", "order_type", "orderType"}));
  std::string type_text;
  if (!raw.is_null()) {
    // Booleans are kept out, so that true is not taken for type 1.
    const auto number = raw.is_boolean() ? std::optional<double>() : to_number(raw);
    if (number && std::isfinite(*number)) {
      // A type past the 64-bit range is as good as none: the side decides.
      if (const auto whole = truncated_int(*number))
        out["type"] = *whole;
      else
        apply_side(out, side);
    } else {
      type_text = to_lower(trim(to_text(raw)));
      // "Buy Limit" becomes "buy_limit", the form the type name uses.
      std::replace(type_text.begin(), type_text.end(), ' ', '_');
      if (type_text.find("limit") != std::string::npos || type_text.find("stop") != std::string::npos) {
        out["type"] = type_text;
        if (!out_keys.find("type_name")) {
          out["type_name"] = type_name_for(type_text, side);
          out_keys.add("type_name");
        }
      } else {
        // A text naming neither limit nor stop does not set the type itself; the side does, and
        // without a usable side out keeps what the row had.
        apply_side(out, side);
      }
    }
    // Marked even if nothing was written, which does no harm: the filter only says that a look is
    // needed.
    out_keys.add("type");
  }
  if (!out_keys.present("type")) {
    apply_side(out, side);
    out_keys.add("type");
  }
  // order_type serves twice, as a side above and as a name here: a row with only order_type "SELL"
  // gets type 1 and type_name "sell". A name found here replaces an existing type_name with its
  // trimmed lower-case form.
  const Json name = first_or_null(source, {"type_name", "TypeName", "order_type", "orderType"});
  if (!name.is_null()) {
    out["type_name"] = lower_text(name);
  } else if (type_text.find("limit") != std::string::npos || type_text.find("stop") != std::string::npos) {
    out["type_name"] = type_name_for(type_text, side);
  }
  out_keys.add("type_name");
}

bool blank_or_null(const Json& v) {
  return v.is_null() || (v.is_string() && v.get<std::string>().empty());
}

// Only a numeric zero counts as zero; the text "0" does not.
bool blank_null_or_zero(const Json& v) {
  if (blank_or_null(v)) return true;
  if (v.is_number()) return v.get<double>() == 0.0;
  return false;
}

// Breadth-first, mappings only, each content once.
std::vector<Json> result_candidates(const Json& result) {
  std::vector<Json> out;
  auto add = [&](const Json& value) {
    if (!value.is_object()) return;
    // Compared by content, so a mapping repeated under several keys is searched once.
    if (std::find(out.begin(), out.end(), value) != out.end()) return;
    out.push_back(value);
  };
  add(result);
  if (result.is_object())
    for (const char* key : {"result", "data", "tarvosk"})
      if (result.contains(key)) add(result[key]);
  // The list is its own queue: the size is read again on each round, so mappings added inside the
  // loop are visited too, outer levels before inner ones.
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A copy, because add() may make the vector grow and move its elements, which would leave a
    // reference dangling.
    const Json candidate = out[i];
    for (const char* key : {"result", "data", "tarvosk", "order", "position", "request"})
      if (candidate.contains(key)) add(candidate[key]);
  }
  return out;
}

Json search(const std::vector<Json>& candidates, std::initializer_list<const char*> keys,
            bool skip_zero = false) {
  // The nearer mapping wins over the better key: for volume then qty, a qty of 1 at the top beats
  // a volume of 2 inside "order".
  for (const Json& candidate : candidates) {
    for (const char* key : keys) {
      const auto it = candidate.find(key);
      if (it == candidate.end()) continue;
      if (skip_zero ? blank_null_or_zero(*it) : blank_or_null(*it)) continue;
      return *it;
    }
  }
  return Json();
}

// Numeric text becomes a number; booleans and whatever does not read as a number pass through
// unchanged.
Json as_number_or_same(const Json& value) {
  const auto number = value.is_boolean() ? std::optional<double>() : to_number(value);
  return number ? Json(*number) : value;
}

// The first key that is present decides, even if it reads as 0; the later keys are then not asked.
long long row_ticket(const Json& row) {
  for (const char* key : {"ticket", "position", "id"}) {
    if (!present(row, key)) continue;
    return _proxy_row_int(row[key]);
  }
  return 0;
}

// The map points into the given rows, so they must outlive it. Here a key that gives no positive
// ticket yields to the next, and of two rows with one ticket the later stays.
std::map<long long, const Json*> previous_by_ticket(const Json& rows) {
  std::map<long long, const Json*> out;
  if (!rows.is_array()) return out;
  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    long long ticket = 0;
    for (const char* key : {"ticket", "position", "id"}) {
      ticket = present(row, key) ? _proxy_row_int(row[key]) : 0;
      if (ticket > 0) break;
    }
    if (ticket > 0) out[ticket] = &row;
  }
  return out;
}

// Whether the row has a time under the prefix that a broker-time conversion
// reads (the time, its milliseconds or the broker time kept by an earlier
// pass); without one the conversion hands the row back as it was.
struct TimePrefix {
  // The order of these members matters: they are initialized as declared, and the other two are
  // built from name.
  std::string name, msc, broker_raw;
  explicit TimePrefix(const char* prefix)
      : name(prefix), msc(name + "_msc"), broker_raw(name + "_broker_raw") {}
};

bool has_time_of(const Json& row, const TimePrefix& prefix) {
  for (const std::string* key : {&prefix.name, &prefix.msc, &prefix.broker_raw})
    if (const auto it = row.find(*key); it != row.end() && !it->is_null()) return true;
  return false;
}

}  // namespace trade_rows_cpp

using namespace trade_rows_cpp;

Json _proxy_row_first(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (present(row, key)) return row[key];
  return Json();
}

// Opens a wrapped value first. Null and whatever does not read as an integer give the fallback.
long long _proxy_row_int(const Json& value, long long fallback) {
  const Json v = unwrap(value);
  if (v.is_null()) return fallback;
  if (auto whole = to_whole_int(v)) return *whole;
  if (v.is_boolean()) return fallback;
  if (auto number = to_int(v)) return *number;
  return fallback;
}

double _proxy_row_float(const Json& value, double fallback) {
  const Json v = unwrap(value);
  // Unlike the integer reader, this one gives a boolean true as 1.0.
  if (v.is_null() || v.is_boolean()) return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : fallback;
  const auto number = to_number(v);
  return number ? *number : fallback;
}

double _proxy_row_volume_lots(const Json& row) {
  // Lower-case names hold lots and end the search once one is present, even at 0; the capitalized
  // ones below hold finer units and need dividing.
  const Json lots = _proxy_row_first(row, {"volume", "qty", "lots"});
  if (!lots.is_null()) return _proxy_row_float(lots);
  const Json ext = _proxy_row_first(row, {"VolumeExt", "volume_ext"});
  if (!ext.is_null()) {
    const long long v = _proxy_row_int(ext);
    // One lot is 100,000,000 units here and 10,000 units below: a VolumeExt of 25000000 and a
    // Volume of 2500 both give 0.25. A count not above 0 passes to the next source.
    if (v > 0) return round_half_even(static_cast<double>(v) / 100000000.0, 8);
  }
  const Json raw = _proxy_row_first(row, {"Volume", "VolumeInitial", "VolumeCurrent"});
  if (!raw.is_null()) {
    const long long v = _proxy_row_int(raw);
    if (v > 0) return round_half_even(static_cast<double>(v) / 10000.0, 8);
  }
  return 0.0;
}

// A ticket that is missing or not above 0 gives way to position; 0 means the row has neither.
long long position_row_ticket(const Json& row) {
  if (!row.is_object()) return 0;
  for (const char* key : {"ticket", "position"}) {
    const auto at = row.find(key);
    if (at == row.end()) continue;
    if (const long long ticket = _proxy_row_int(*at, 0); ticket > 0) return ticket;
  }
  return 0;
}

Json position_row_reported_open_time(const Json& row) {
  if (!row.is_object()) return Json();
  // The time kept from before a conversion comes ahead of the converted one. The value goes back
  // as the row holds it, without word of which key it came from, and null means none was above 0.
  for (const char* key : {"time_broker_raw", "time", "time_msc_broker_raw", "time_msc"}) {
    const auto at = row.find(key);
    if (at != row.end() && _proxy_row_int(*at, 0) > 0) return *at;
  }
  return Json();
}

std::set<long long> position_row_tickets(const Json& rows, PositionRowTickets which) {
  std::set<long long> out;
  if (!rows.is_array()) return out;
  for (const Json& row : rows) {
    // For a row with ticket 11 and position 22 this way gives 11 alone, the other gives both.
    if (which == PositionRowTickets::first) {
      if (const long long ticket = position_row_ticket(row)) out.insert(ticket);
      continue;
    }
    if (!row.is_object()) continue;
    for (const char* key : {"ticket", "position"})
      if (const auto at = row.find(key); at != row.end())
        if (const long long ticket = _proxy_row_int(*at, 0); ticket > 0) out.insert(ticket);
  }
  return out;
}

Json _normalize_proxy_trade_row_fields(const Json& row) {
  if (!row.is_object()) return Json::object();
  Json out = row;
  // src reads the row as it came and dst watches the copy being filled, so a field written by one
  // step is not taken for an alias by a later one.
  const Keys src(row);
  Keys dst(out);
  fill(out, dst, src, "ticket",
       {"ticket", "position", "id", "position_id", "orderId", "order_id", "OrderID", "Position", "Ticket",
        "Order", "Deal", "PositionID"},
       Reading::Int);
  // Must follow the ticket's fill, as it mirrors the result: a row with only orderId 77 gets
  // ticket and position 77.
  if (!dst.holds_value("position") && dst.present("ticket")) {
    out["position"] = _proxy_row_int(out["ticket"]);
    dst.add("position");
  }
  fill(out, dst, src, "order", {"order", "Order", "orderId", "order_id", "OrderID", "id"}, Reading::Int);
  fill(out, dst, src, "deal", {"deal", "Deal"}, Reading::Int);

  if (const Json* symbol = src.first({"symbol", "Symbol", "instrument", "Instrument"})) {
    const std::string text = to_upper(trim(to_text(*symbol)));
    // A lone "-" counts as no symbol, and the row's own fields then stay as they were.
    if (!text.empty() && text != "-") {
      out["symbol"] = text;
      // The symbol is replaced by its upper-case form, but an instrument the row already has is
      // left alone.
      if (!dst.find("instrument")) out["instrument"] = text;
      dst.add("symbol");
      dst.add("instrument");
    }
  }
  apply_type_rule(out, dst, src);

  const double lots = _proxy_row_volume_lots(row);
  // Replaces even an existing volume, as the lots were worked out from the same row; at 0 lots the
  // field is not touched.
  if (lots > 0) {
    out["volume"] = lots;
    dst.add("volume");
  }
  const std::pair<const char*, const char*> raw_volumes[] = {{"volume_raw", "Volume"},
                                                             {"volume_ext", "VolumeExt"},
                                                             {"volume_initial_raw", "VolumeInitial"},
                                                             {"volume_initial_ext", "VolumeInitialExt"},
                                                             {"volume_current_raw", "VolumeCurrent"},
                                                             {"volume_current_ext", "VolumeCurrentExt"}};
  // Keeps the undivided counts next to the lots, without overwriting a target that already has a
  // value.
  for (const auto& [target, source] : raw_volumes) {
    const Json* value = src.find(source);
    if (value && !dst.present(target)) {
      out[target] = _proxy_row_int(*value);
      dst.add(target);
    }
  }

  // price_open and price share most aliases, so a row with only entry 1.25 gets 1.25 in both.
  fill(out, dst, src, "price_open",
       {"price_open", "avgPrice", "entry", "entryPrice", "limitPrice", "stopPrice", "orderPrice", "PriceOpen",
        "PriceOrder", "price", "Price"},
       Reading::Float);
  fill(out, dst, src, "price_current", {"price_current", "last", "currentPrice", "PriceCurrent"},
       Reading::Float);
  fill(out, dst, src, "price",
       {"price", "avgPrice", "entry", "entryPrice", "limitPrice", "stopPrice", "orderPrice", "PriceOrder",
        "PriceOpen", "Price"},
       Reading::Float);
  fill(out, dst, src, "sl", {"sl", "stopLoss", "PriceSL"}, Reading::Float);
  fill(out, dst, src, "tp", {"tp", "takeProfit", "PriceTP"}, Reading::Float);
  fill(out, dst, src, "swap", {"swap", "Storage", "Swap"}, Reading::Float);
  fill(out, dst, src, "profit", {"profit", "pl", "pnl", "Profit"}, Reading::Float);
  fill(out, dst, src, "commission", {"commission", "Commission"}, Reading::Float);
  fill(out, dst, src, "time", {"time", "TimeCreate", "Time"}, Reading::Int);
  fill(out, dst, src, "time_msc", {"time_msc", "TimeCreateMsc", "TimeMsc"}, Reading::Int);
  fill(out, dst, src, "time_update", {"time_update", "lastModified", "updatedAt", "TimeUpdate"},
       Reading::Int);
  fill(out, dst, src, "time_update_msc", {"time_update_msc", "TimeUpdateMsc"}, Reading::Int);
  fill(out, dst, src, "magic", {"magic", "Magic", "ExpertID"}, Reading::Int);
  // Does not use fill(), which would keep a comment that is not text; this way an existing one is
  // rewritten as text too.
  if (const Json* comment = src.first({"comment", "Comment"})) {
    out["comment"] = read_as(*comment, Reading::Text);
    dst.add("comment");
  }
  fill(out, dst, src, "login", {"login", "Login"}, Reading::Int);
  return out;
}

Json _normalize_proxy_account_info_fields(const Json& info) {
  Json out = info.is_object() ? info : Json::object();
  // Each key reads the record filled so far, so free_margin finds margin_free.
  auto fill_own = [&](const char* key, std::initializer_list<const char*> aliases, Reading reading) {
    // The copy is needed: fill() writes to out while its alias pointers still lead into the
    // source.
    const Json source = out;
    const Keys src(source);
    Keys dst(out);
    fill(out, dst, src, key, aliases, reading);
  };
  fill_own("login", {"login", "Login"}, Reading::Int);
  fill_own("balance", {"balance", "Balance"}, Reading::Float);
  fill_own("equity", {"equity", "Equity"}, Reading::Float);
  fill_own("profit", {"profit", "Profit", "Floating"}, Reading::Float);
  fill_own("floating", {"floating", "Floating", "Profit"}, Reading::Float);
  fill_own("margin", {"margin", "Margin"}, Reading::Float);
  // Each of the two names is an alias of the other, so whichever the report has fills both.
  fill_own("margin_free", {"margin_free", "MarginFree", "free_margin"}, Reading::Float);
  fill_own("free_margin", {"free_margin", "MarginFree", "margin_free"}, Reading::Float);
  fill_own("margin_level", {"margin_level", "MarginLevel"}, Reading::Float);
  fill_own("credit", {"credit", "Credit"}, Reading::Float);
  fill_own("currency_digits", {"currency_digits", "CurrencyDigits"}, Reading::Int);
  fill_own("leverage", {"leverage", "MarginLeverage", "Leverage"}, Reading::Int);
  fill_own("group", {"group", "Group"}, Reading::Text);
  return out;
}

Json _normalize_proxy_order_result_fields(const Json& result) {
  Json out = result.is_object() ? result : Json::object();
  // Gathered before out is changed, so the searches below see the result as it arrived.
  const std::vector<Json> candidates = result_candidates(out);
  for (const char* key :
       {"retcode",       "order",       "orderId",     "order_id",       "ticket", "position",
        "positionId",    "position_id", "id",          "deal",           "price",  "price_open",
        "price_current", "price_exec",  "price_fill",  "volume",         "sl",     "tp",
        "symbol",        "type",        "side",        "comment",        "magic",  "money_management",
        "time",          "time_msc",    "time_update", "time_update_msc"}) {
    const Json current = out.value(key, Json());
    // Zeros count as filled in this pass; those that mean "not given" are dealt with by
    // search_nonzero below.
    if (!blank_or_null(current)) continue;
    const Json found = search(candidates, {key});
    if (!found.is_null()) out[key] = found;
  }
  // Position names are looked for on all levels before any order name, so a nested position beats
  // an order id at the top.
  Json ident = search(candidates, {"position", "positionId", "position_id", "ticket"});
  if (ident.is_null()) ident = search(candidates, {"orderId", "order_id", "OrderID", "order", "id"});
  if (!ident.is_null() && !ident.is_boolean()) {
    // Read exactly when whole (tickets pass 2^53), else through a double.
    const std::optional<long long> id = to_int(ident);
    if (id && *id > 0) {
      // Only absent keys are written. With {"data": {"orderId": 77}}, position, ticket and order
      // all become 77.
      for (const char* key : {"position", "ticket", "order"})
        if (!out.contains(key)) out[key] = *id;
    }
  }
  auto search_nonzero = [&](const char* key, std::initializer_list<const char*> keys) {
    // A zero counts as missing here: a result with volume 0 and 0.1 under "request" ends with 0.1.
    if (!blank_null_or_zero(out.value(key, Json()))) return;
    const Json found = search(candidates, keys, true);
    if (!found.is_null()) out[key] = as_number_or_same(found);
  };
  search_nonzero("volume", {"volume", "qty", "amount", "lots"});
  search_nonzero("price_open", {"price_open", "price", "price_exec", "price_fill", "avgPrice", "limitPrice",
                                "stopPrice", "orderPrice"});
  const Json open = out.value("price_open", Json());
  // Has to follow the search for price_open, whose result stands in for the other two prices.
  if (!blank_or_null(open)) {
    if (blank_null_or_zero(out.value("price", Json()))) out["price"] = open;
    if (blank_null_or_zero(out.value("price_current", Json()))) out["price_current"] = open;
  }
  if (blank_or_null(out.value("symbol", Json()))) {
    const Json found = search(candidates, {"symbol", "instrument"});
    if (!found.is_null()) out["symbol"] = to_upper(trim(to_text(found)));
  }
  search_nonzero("sl", {"sl", "stopLoss", "stop_loss"});
  search_nonzero("tp", {"tp", "takeProfit", "take_profit"});
  // Only a text that names a side sets the type; anything else leaves it blank.
  if (blank_or_null(out.value("type", Json()))) {
    const std::string side = lower_text(search(candidates, {"side", "order_type", "type"}));
    apply_side(out, side);
  }
  return out;
}

Json _normalize_proxy_trade_rows_for_account(const Json& rows, const TradeRowsPassInputs& inputs,
                                             bool stabilize_positions) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  const std::map<long long, const Json*> previous = previous_by_ticket(inputs.previous_positions);
  // Built once for the whole pass, since the same symbols serve all rows.
  const SystemSymbolIndex system_symbols(inputs.symbols);
  for (const Json& source : rows) {
    // An entry that is no mapping goes through unchanged, so the output has as many entries as the
    // input, in the same order.
    if (!source.is_object()) {
      out.push_back(source);
      continue;
    }
    // Taken from the source because the normalizer turns the symbol to upper case: "XAUUSD.m"
    // would be "XAUUSD.M" by then, and the exact spelling lost.
    const Json source_symbol_value =
        _proxy_row_first(source, {"symbol", "Symbol", "instrument", "Instrument"});
    const std::string source_symbol =
        source_symbol_value.is_null() ? std::string() : trim(to_text(source_symbol_value));
    Json row = _normalize_proxy_trade_row_fields(source);
    if (inputs.local_meta_symbols && !source_symbol.empty()) {
      std::string exact = local_meta_exact_symbol(source_symbol, inputs.symbols.local_meta);
      // With no exact match the trimmed source text stands, its letter case unchanged.
      if (exact.empty()) exact = source_symbol;
      row["symbol"] = exact;
      row["instrument"] = exact;
    } else if (inputs.account_id > 0) {
      const std::string symbol =
          row.value("symbol", Json()).is_string() ? row["symbol"].get<std::string>() : "";
      if (!symbol.empty()) row["symbol"] = system_symbols.resolve(symbol);
    }
    if (inputs.local_meta_context && inputs.broker_time_to_utc) {
      static const TimePrefix prefixes[] = {TimePrefix("time"), TimePrefix("time_update"),
                                            TimePrefix("time_setup"), TimePrefix("time_done_setup")};
      // The prefixes go in order, and a failed conversion ends the loop: later times stay
      // unconverted, but the row is still delivered.
      for (const TimePrefix& prefix : prefixes) {
        if (!has_time_of(row, prefix)) continue;
        if (!capture("broker time", [&] { inputs.broker_time_to_utc(row, prefix.name); })) break;
      }
    }
    const long long ticket = row_ticket(row);
    // Comes last, so that the previous row is set against one whose symbol and times are already
    // settled. A row without a ticket cannot be matched and skips this.
    if (ticket > 0 && stabilize_positions) {
      const auto it = previous.find(ticket);
      static const Json none;
      // A ticket seen for the first time is passed with a null previous row.
      row = _stabilize_broker_position_display_row(row, it == previous.end() ? none : *it->second,
                                                   inputs.broker_gateway_session);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace vantrel
