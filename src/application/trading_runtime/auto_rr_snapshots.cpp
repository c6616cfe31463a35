/*
 * Ties trade positions to the auto-RR shapes in chart drawing payloads: finds the shape of a
 * position, removes it, or carries its prices into the position's state. A payload is parsed once,
 * with index lists by uid and ticket, so a search visits only likely shapes, and the matcher
 * shared with the removal confirms each. AutoRrSnapshotMemo keeps search results for as long as
 * the held payloads stay the same. Applying a found record works in order, prices and volume
 * before the risk figures computed from them, and reports whether the state changed.
 */
#include "application/trading_runtime/auto_rr_snapshots.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "application/drawings/payloads.h"
#include "core/value_rules.h"
#include "trading/money/mm_trade_math.h"
#include "trading/money/volume_sizing.h"

namespace vantrel {

namespace auto_rr_snapshots_cpp {

std::string text_field(const Json& record, const char* key) {
  const Json& value = record_field(record, key);
  // Null is caught before to_text, so a missing value reads as empty and never as some text for
  // null.
  return value.is_null() ? std::string() : trim(to_text(value));
}

// 0 stands for no ticket; callers therefore test for a value above 0 before they compare.
long long ticket_field(const Json& record, const char* key) {
  return to_whole_int(record_field(record, key)).value_or(0);
}

// Prices, volumes and tick values all go through here, so 0 and negative numbers count as missing
// throughout.
std::optional<double> positive(const Json& value) {
  const std::optional<double> number = to_finite(value);
  if (!number || *number <= 0.0) return std::nullopt;
  return number;
}

// Not above 0, missing or not a number: none.
double positive_or_zero(const Json& value) {
  return positive(value).value_or(0.0);
}

// A missing or non-positive current value always differs. A gap of exactly the tolerance does not.
bool differs(const Json& current, double wanted, double tolerance) {
  const std::optional<double> now = positive(current);
  return !now || std::fabs(*now - wanted) > tolerance;
}

// The state must be a mapping, which the caller checks; writing a key into another kind of value
// would throw.
void set_if_different(Json& state, const char* key, const Json& value) {
  const auto it = state.find(key);
  if (it == state.end() || *it != value) state[key] = value;
}

}  // namespace auto_rr_snapshots_cpp

namespace arr = auto_rr_snapshots_cpp;

AutoRrIdentity auto_rr_identity_of_state(const Json& state) {
  AutoRrIdentity who;
  if (!state.is_object()) return who;
  who.uid = arr::text_field(state, "uid");
  who.ticket = arr::ticket_field(state, "ticket");
  who.account_key = arr::text_field(state, "account_key");
  // Upper case is what the matcher and the search expect of an identity; they fold only the
  // shape's side.
  who.symbol = to_upper(arr::text_field(state, "symbol"));
  return who;
}

Json auto_rr_meta_of(const AutoRrIdentity& who) {
  // Member by member, with room for the side and times a drawing adds: a
  // sync makes one for every position.
  Json meta = Json::object();
  auto& members = meta.get_ref<Json::object_t&>();
  members.reserve(7);
  // emplace_back does not look for an existing key as operator[] does, so the names added must be
  // distinct.
  members.emplace_back("uid", who.uid);
  members.emplace_back("ticket", who.ticket);
  members.emplace_back("account_key", who.account_key);
  members.emplace_back("symbol", who.symbol);
  return meta;
}

// One equal uid or ticket identifies the shape. Account key and symbol can only veto, and only
// when both sides have them: ticket 81 on both sides matches even if the shape has no account key,
// but not if it names another account.
bool _auto_rr_shape_matches_meta(const Json& shape, const AutoRrIdentity& who) {
  if (!is_auto_rr_shape(shape)) return false;
  const Json& style = record_field(shape, "style");
  // The test for an empty uid keeps two missing uids from counting as equal; the ticket is guarded
  // likewise.
  const bool by_uid = !who.uid.empty() && arr::text_field(style, "uid") == who.uid;
  const bool by_ticket = who.ticket > 0 && arr::ticket_field(style, "ticket") == who.ticket;
  if (!by_uid && !by_ticket) return false;
  const std::string key = arr::text_field(style, "account_key");
  if (!who.account_key.empty() && !key.empty() && key != who.account_key) return false;
  const std::string symbol = to_upper(arr::text_field(style, "symbol"));
  return who.symbol.empty() || symbol.empty() || symbol == who.symbol;
}

std::shared_ptr<const ParsedDrawingsPayload> parse_held_drawings_payload(std::string_view text) {
  auto parsed = std::make_shared<ParsedDrawingsPayload>();
  parsed->payload = parse_drawings_payload(text);
  const Json& shapes = record_field(parsed->payload, "shapes");
  // Without a shapes array the payload is still returned, with empty indexes, so a search finds no
  // candidates in it.
  if (!shapes.is_array()) return parsed;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const Json& shape = shapes[i];
    if (!is_auto_rr_shape(shape)) continue;
    const Json& style = record_field(shape, "style");
    const std::string uid = arr::text_field(style, "uid");
    // The lists hold positions in the shapes array, in rising order, and stay right only while
    // that array is unchanged. A shape with both uid and ticket is entered in both maps, and
    // several shapes may share one key.
    if (!uid.empty()) parsed->snapshots_by_uid[uid].push_back(i);
    const long long ticket = arr::ticket_field(style, "ticket");
    if (ticket > 0) parsed->snapshots_by_ticket[ticket].push_back(i);
  }
  return parsed;
}

// Scores every matching shape in all held payloads and returns the best as a flat record, or an
// empty mapping when none fits.
Json find_auto_rr_snapshot(const std::vector<HeldDrawingsPayload>& held, const AutoRrIdentity& who,
                           std::optional<int> preferred_chart_id) {
  // Stricter than the matcher, which accepts a blank symbol: a search needs a symbol and at least
  // a uid or a ticket.
  if (who.symbol.empty() || (who.uid.empty() && who.ticket <= 0)) return Json::object();
  const Json* best = nullptr;
  int best_score = -1;
  std::optional<int> best_chart;
  std::vector<std::size_t> candidates;
  for (const HeldDrawingsPayload& entry : held) {
    if (!entry.parsed) continue;
    const ParsedDrawingsPayload& parsed = *entry.parsed;
    candidates.clear();
    if (!who.uid.empty())
      if (const auto it = parsed.snapshots_by_uid.find(who.uid); it != parsed.snapshots_by_uid.end())
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    if (who.ticket > 0)
      if (const auto it = parsed.snapshots_by_ticket.find(who.ticket); it != parsed.snapshots_by_ticket.end())
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
    if (candidates.empty()) continue;
    // The payload's own order decides between equal scores.
    std::sort(candidates.begin(), candidates.end());
    // A shape found by uid and by ticket is listed twice. unique drops only neighbours, so it
    // depends on the sort before it.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const Json& shapes = record_field(parsed.payload, "shapes");
    for (const std::size_t index : candidates) {
      const Json& shape = shapes[index];
      // The index proves only the uid or the ticket; account key and symbol may still rule the
      // shape out.
      if (!_auto_rr_shape_matches_meta(shape, who)) continue;
      const Json& style = record_field(shape, "style");
      // A uid match starts at 16, a ticket match at 8; account key adds 4, symbol 2, the preferred
      // chart 6 or 3. The uid is strong but not final: a ticket match with all the extras reaches
      // 20 and beats a bare uid match at 16.
      int score = !who.uid.empty() && arr::text_field(style, "uid") == who.uid ? 16 : 8;
      // Both prices must be positive, or the shape could win the search and then be refused when
      // applied.
      if (!arr::positive(record_field(shape, "p1")) || !arr::positive(record_field(shape, "p2"))) continue;
      std::optional<int> chart;
      const long long src = to_int(record_field(shape, "src")).value_or(0);
      // src counts from 0 and chart ids from 1, so src 2 means chart 3. A negative src leaves the
      // chart to the payload's own id.
      if (src + 1 > 0) {
        chart = static_cast<int>(src + 1);
      } else {
        chart = entry.chart_id;
      }
      if (!who.account_key.empty() && arr::text_field(style, "account_key") == who.account_key) score += 4;
      if (to_upper(arr::text_field(style, "symbol")) == who.symbol) score += 2;
      if (preferred_chart_id) {
        // The shape's own chart counts more than the chart whose payload holds it, and only one of
        // the two bonuses is given.
        if (chart && *chart == *preferred_chart_id) {
          score += 6;
        } else if (entry.chart_id && *entry.chart_id == *preferred_chart_id) {
          score += 3;
        }
      }
      // Strictly greater, so on equal scores the earlier payload, and within it the earlier shape,
      // stays.
      if (score > best_score) {
        best_score = score;
        // Points into the parsed payload, not at a copy, so the held entries must outlive the
        // building of the result below.
        best = &shape;
        best_chart = chart;
      }
    }
  }
  if (!best) return Json::object();
  const Json& shape = *best;
  const Json& style = record_field(shape, "style");
  // The shape's own value wins and the asked one fills a blank, so a shape found by ticket can
  // supply a uid the caller did not know.
  const auto or_asked = [&style](const char* key, const std::string& asked) {
    const std::string own = arr::text_field(style, key);
    return own.empty() ? asked : own;
  };
  const long long own_ticket = arr::ticket_field(style, "ticket");
  const long long candles = to_int(record_field(style, "candles")).value_or(0);
  const std::optional<long long> start = to_int(record_field(shape, "t1"));
  Json found = Json::object();
  found["uid"] = or_asked("uid", who.uid);
  found["ticket"] = own_ticket > 0 ? own_ticket : who.ticket;
  found["account_key"] = or_asked("account_key", who.account_key);
  found["symbol"] = to_upper(or_asked("symbol", who.symbol));
  found["entry"] = arr::positive_or_zero(record_field(shape, "p1"));
  found["initial_sl"] = arr::positive_or_zero(record_field(shape, "p2"));
  // An unknown chart is null, while unknown candles are 0, which the config check below reads as
  // no match.
  found["chart_id"] = best_chart && *best_chart > 0 ? Json(*best_chart) : Json();
  found["shape_id"] = arr::text_field(shape, "id");
  found["candles"] = candles > 0 ? candles : 0;
  found["open_time"] = start && *start > 0 ? Json(*start) : Json();
  return found;
}

Json AutoRrSnapshotMemo::find(const std::vector<HeldDrawingsPayload>& held, const AutoRrIdentity& who,
                              std::optional<int> preferred_chart_id) {
  // A day's closed positions would pile up: start again past a bound.
  constexpr std::size_t MAX_ENTRIES = 2000;
  // The separators keep neighbouring fields apart: uid "a1" with ticket 2 and uid "a" with ticket
  // 12 would otherwise both start "a12". The closing dash tells no preferred chart from chart 0.
  const std::string key = who.uid + '\x1f' + std::to_string(who.ticket) + '\x1f' + who.account_key + '\x1f' +
                          who.symbol + '\x1f' + std::to_string(preferred_chart_id.value_or(0)) +
                          (preferred_chart_id ? "" : "-");
  // Same length, same order, same chart ids and the same parsed objects. The payload contents are
  // not compared, so a payload parsed anew counts as changed even if its text is equal.
  const auto same = [&held](const std::vector<HeldDrawingsPayload>& earlier) {
    return earlier.size() == held.size() &&
           std::equal(earlier.begin(), earlier.end(), held.begin(), [](const auto& a, const auto& b) {
             return a.chart_id == b.chart_id && a.parsed == b.parsed;
           });
  };
  if (const auto it = entries_.find(key); it != entries_.end() && same(it->second.held)) return it->second.found;
  Json found = find_auto_rr_snapshot(held, who, preferred_chart_id);
  // Replacing an outdated entry does not make the map grow, so only a new key can trigger the
  // clearing.
  if (entries_.size() >= MAX_ENTRIES && !entries_.count(key)) entries_.clear();
  // Keeps the list the answer came from for the next comparison. An empty result is stored too, so
  // a position without a shape is not searched again while the payloads stay.
  entries_[key] = Entry{held, found};
  return found;
}

AutoRrRemoval remove_auto_rr_from_payload(const Json& payload, const AutoRrIdentity& who, qint64 now_ms) {
  AutoRrRemoval out;
  // Works on a copy, so the caller's payload stays as it was. Anything but a mapping starts as an
  // empty one.
  out.payload = payload.is_object() ? payload : Json::object();
  // Refers into out.payload, which is why the kept shapes are gathered apart and put back only
  // after the loop.
  const Json& shapes = record_field(out.payload, "shapes");
  Json kept = Json::array();
  bool dropped = false;
  if (shapes.is_array()) {
    for (const Json& shape : shapes) {
      if (!shape.is_object()) {
        // Entries that are not mappings are cleared out on the way, without counting as a removal.
        dropped = true;
        continue;
      }
      if (!_auto_rr_shape_matches_meta(shape, who)) {
        kept.push_back(shape);
        continue;
      }
      out.removed = true;
      const std::string id = arr::text_field(shape, "id");
      // A removed shape without an id is not listed, so removed_ids can be empty although removed
      // is true.
      if (!id.empty()) out.removed_ids.push_back(id);
    }
  }
  if (out.removed || dropped || !shapes.is_array()) out.payload["shapes"] = std::move(kept);
  // The time stamp moves only when a shape of this position went; clearing out stray entries alone
  // leaves it.
  if (out.removed) out.payload["ts"] = now_ms;
  return out;
}

// Null and 0 take the fallback, as does an unreadable value, except that a fallback of 0 then
// becomes 3. The result is at least 1: with fallback 5, null gives 5, 0 gives 5 and -4 gives 1.
long long _mm_auto_rr_candles_from(const Json& value, long long fallback) {
  long long candles = fallback;
  if (!value.is_null()) {
    const std::optional<long long> read = to_int(value);
    if (!read) {
      candles = fallback == 0 ? 3 : fallback;
    } else if (*read != 0) {
      candles = *read;
    }
  }
  return std::max<long long>(1, candles);
}

bool _mm_snapshot_matches_auto_rr_config(const Json& found, const Json& config) {
  const long long candles = to_int(record_field(found, "candles")).value_or(0);
  // A shape that does not record its candles can never match, whatever the config says.
  if (candles <= 0) return false;
  // The config is read with the same default as in refresh_auto_rr_config, so a shape of 3 candles
  // matches a config without the field.
  return candles == _mm_auto_rr_candles_from(record_field(config, "auto_rr_candles"), 3);
}

Json refresh_auto_rr_config(Json& state, const Json& settings) {
  if (!state.is_object()) return Json::object();
  // Starts from a copy of the existing mapping, so its other keys survive the refresh.
  Json mm = record_field(state, "mm").is_object() ? state["mm"] : Json::object();
  const Json& enabled = record_field(settings, "auto_rr_enabled");
  // A missing setting means enabled; only a value that is present and false turns it off.
  mm["auto_rr_enabled"] = enabled.is_null() ? true : truthy(enabled);
  mm["auto_rr_candles"] = _mm_auto_rr_candles_from(record_field(settings, "auto_rr_candles"), 3);
  arr::set_if_different(state, "mm", mm);
  return mm;
}

// Copies a found shape into the position's state and returns true if a value changed. Prices come
// first, then identity, flags and volume, and the risk figures last. trade_math may be empty; the
// trade values then stay as the state has them.
bool _mm_apply_auto_rr_snapshot_to_state(Json& state, const Json& found,
                                         std::optional<double> fallback_volume, bool preserve_price_anchor,
                                         const AutoRrTradeMath& trade_math) {
  if (!state.is_object() || !found.is_object()) return false;
  const std::optional<double> found_entry = arr::positive(record_field(found, "entry"));
  const std::optional<double> found_sl = arr::positive(record_field(found, "initial_sl"));
  // Both prices are checked before the first write, so a refused record leaves the state
  // untouched.
  if (!found_entry || !found_sl) return false;
  // Each key is written at most once, so a write that differs is a change;
  // no copy of the whole state, which each poll would make per position.
  bool changed = false;
  // An equal value is never reported as a change. Without keep_equal it is still written, which
  // can replace a whole number by the equal real.
  const auto put = [&](const char* key, Json value, bool keep_equal = false) {
    const auto it = state.find(key);
    const bool equal = it != state.end() && *it == value;
    changed = changed || !equal;
    if (!(equal && keep_equal)) state[key] = std::move(value);
  };
  const double point = arr::positive_or_zero(record_field(state, "point"));
  const std::optional<double> point_of = point > 0.0 ? std::optional<double>(point) : std::nullopt;

  const auto anchor = [&](const char* key, double found_price) {
    const std::optional<double> own = arr::positive(record_field(state, key));
    // With preserve_price_anchor a price the state already has stays, however far the shape has
    // moved; only a missing one is filled.
    if (preserve_price_anchor && own) return;
    // Differences within the tolerance are ignored, so rounding in the drawing does not look like
    // a moved price.
    if (arr::differs(record_field(state, key), found_price,
                     _price_tolerance_from_point(found_price, point_of)))
      put(key, found_price);
  };
  anchor("entry", *found_entry);
  anchor("initial_sl", *found_sl);

  const long long chart = to_int(record_field(found, "chart_id")).value_or(0);
  if (chart > 0) put("chart_id", Json(chart), true);
  const std::string symbol = to_upper(arr::text_field(found, "symbol"));
  if (!symbol.empty()) put("symbol", Json(symbol), true);
  for (const char* key : {"uid", "account_key"}) {
    const std::string own = arr::text_field(state, key);
    const std::string theirs = arr::text_field(found, key);
    // Only fills a blank: unlike chart and symbol above, uid and account key are never overwritten
    // by the shape.
    if (own.empty() && !theirs.empty()) put(key, theirs);
  }
  put("auto_rr_created", Json(true), true);
  put("auto_rr_pending", Json(false), true);
  put("auto_rr_snapshot_verified", Json(true), true);
  const long long candles = to_int(record_field(found, "candles")).value_or(0);
  if (candles > 0) put("auto_rr_candles_applied", Json(candles), true);

  // The initial volume is set once and then left alone. With none stored and no usable fallback, a
  // current volume of 0.3 becomes the initial one.
  if (arr::positive_or_zero(record_field(state, "initial_volume")) <= 0.0) {
    const double current = arr::positive_or_zero(record_field(state, "current_volume"));
    const double volume = fallback_volume && *fallback_volume > 0.0 ? *fallback_volume : current;
    if (volume > 0.0) put("initial_volume", volume);
  }

  static const std::initializer_list<const char*> MATH_KEYS = {
      "digits",      "point",      "tick_size", "tick_value", "trade_contract_size", "commission_per_lot",
      "volume_step", "volume_min", "volume_max"};
  Json math = Json::object();
  for (const char* key : MATH_KEYS) math[key] = record_field(state, key);
  const std::string state_symbol = to_upper(arr::text_field(state, "symbol"));
  const bool tick_missing =
      arr::positive_or_zero(math["tick_size"]) <= 0.0 || arr::positive_or_zero(math["tick_value"]) <= 0.0;
  const bool contract_missing = arr::positive_or_zero(math["trade_contract_size"]) <= 0.0;
  // The look-up is made only when the tick pair is incomplete and the contract size is missing
  // too; either one alone is enough to skip it.
  if (!state_symbol.empty() && tick_missing && contract_missing && trade_math) {
    const Json full = trade_math(state_symbol);
    if (full.is_object()) {
      for (const char* key : MATH_KEYS)
        if (const Json& value = record_field(full, key); !value.is_null()) math[key] = value;
      // _mm_fill_positive_fields writes to the state without going through put, so the old values
      // are kept here to detect its changes.
      Json had = Json::object();
      for (const char* key : MATH_KEYS)
        if (const auto it = state.find(key); it != state.end()) had[key] = *it;
      _mm_fill_positive_fields(state, full, MATH_KEYS);
      for (const char* key : MATH_KEYS) {
        const auto now = state.find(key);
        const auto was = had.find(key);
        // A key that appeared or vanished is tested first; the values are compared only when both
        // iterators point at something.
        if ((now == state.end()) != (was == had.end()) || (now != state.end() && *now != *was)) changed = true;
      }
    }
  }
  // These refer into the state, and adding a key may move its members, so they must not be read
  // after the puts below.
  const Json& entry = record_field(state, "entry");
  const Json& sl = record_field(state, "initial_sl");
  const Json& volume = record_field(state, "initial_volume");
  if (arr::positive(entry) && arr::positive(sl) && arr::positive(volume)) {
    const auto [money, distance] = _mm_compute_risk_money(entry, sl, volume, math);
    const double own_distance = arr::positive_or_zero(record_field(state, "risk_distance"));
    // A stored distance is replaced only beyond a tiny tolerance, otherwise rounding noise would
    // report a change at each call. A missing or non-positive one is always written.
    if (own_distance <= 0.0 || std::fabs(own_distance - distance) > std::max(1e-9, distance * 1e-9))
      put("risk_distance", distance);
    const double own_money = arr::positive_or_zero(record_field(state, "risk_money"));
    // Money is compared to 0.01: a stored 100.00 stays when the new result is 100.004 and is
    // replaced at 100.02.
    if (own_money <= 0.0 || std::fabs(own_money - money) > std::max(0.01, std::fabs(money) * 1e-9))
      put("risk_money", money);
  }
  return changed;
}

}  // namespace vantrel
