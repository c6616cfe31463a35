/*
 * Reads times and prices from loosely shaped bar messages and merges two versions of a bar into
 * one. A merge runs in two passes: merge_prices overlays the fields and picks prices by fixed
 * preference, then _apply_ordered_open_close corrects open and close where tick times are known,
 * so it has to come second. Other functions align tick times to bar openings and judge when a
 * chart has been quiet for too long. The functions keep no changing state between calls, and zero
 * or an empty optional stands for a missing or unusable value.
 */
#include "feeds/ws_feed_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/json_object_writer.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "feeds/dp_chart_feed_frames.h"

namespace vantrel {

namespace ws_feed_rules_cpp {

// merge_prices leaves these keys out of its overlay, so a zero or null price in the incoming bar
// cannot overwrite a good one.
constexpr const char* kPriceKeys[] = {"o", "h", "l", "c", "open", "high", "low", "close"};

bool holds(const Json& map, const char* key) {
  if (!map.is_object()) return false;
  const auto it = map.find(key);
  return it != map.end() && !it->is_null();
}

// Returns a reference into the map, or to a shared null when there is nothing to find, so the map
// must outlive the result.
const Json& at_or_null(const Json& map, const char* key) {
  static const Json null_value;
  if (!map.is_object()) return null_value;
  const auto it = map.find(key);
  return it == map.end() ? null_value : *it;
}

// The value under the long key when it holds one, else under the short key.
const Json& price_of(const Json& bar, const char* long_key, const char* short_key) {
  // A zero under the long key still wins over the short one: {"open": 0, "o": 5} gives 0, which
  // positive_price then rejects.
  return holds(bar, long_key) ? at_or_null(bar, long_key) : at_or_null(bar, short_key);
}

std::optional<double> positive_price(const Json& bar, const char* long_key, const char* short_key) {
  return _positive_float_value(price_of(bar, long_key, short_key));
}

qint64 int_or_zero(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return to_int(value).value_or(0);
}

bool is_empty_map(const Json& value) { return !value.is_object() || value.empty(); }

bool confirmed(const Json& bar) {
  return bar.is_object() && bar.contains("confirmed") && truthy(bar["confirmed"]);
}

// Steps shared by both merges: overlay, open, close, high and low. Prices are
// written under the long key and, with aliases, the short one.
Json merge_prices(const Json& existing, const Json& incoming, bool aliases) {
  Json out = existing;
  JsonObjectWriter members(out);
  for (auto it = incoming.begin(); it != incoming.end(); ++it) {
    // The key is a std::string, so the search compares text and not pointers.
    if (std::find(std::begin(kPriceKeys), std::end(kPriceKeys), it.key()) != std::end(kPriceKeys)) continue;
    members[it.key()] = it.value();
  }
  const auto put = [&](const char* long_key, const char* short_key, double value) {
    out[long_key] = value;
    if (aliases) out[short_key] = value;
  };
  const auto e_open = positive_price(existing, "open", "o");
  const auto i_open = positive_price(incoming, "open", "o");
  const auto e_close = positive_price(existing, "close", "c");
  const auto i_close = positive_price(incoming, "close", "c");
  // The existing open wins because it was seen first, while the incoming close wins because it is
  // newer. Existing 10/12/9/11 (open, high, low, close) with incoming 11/11.5/8/8.5 gives
  // 10/12/8/8.5.
  if (const auto open = e_open ? e_open : i_open) put("open", "o", *open);
  if (const auto close = i_close ? i_close : e_close) put("close", "c", *close);
  std::vector<double> candidates;
  // Opens and closes of both bars count toward high and low. Whichever of them
  // _apply_ordered_open_close picks later, it still lies within the range.
  for (const auto& v : {e_open, e_close, i_open, i_close})
    if (v) candidates.push_back(*v);
  std::vector<double> highs = candidates;
  std::vector<double> lows = candidates;
  if (const auto v = positive_price(existing, "high", "h")) highs.push_back(*v);
  if (const auto v = positive_price(incoming, "high", "h")) highs.push_back(*v);
  if (const auto v = positive_price(existing, "low", "l")) lows.push_back(*v);
  if (const auto v = positive_price(incoming, "low", "l")) lows.push_back(*v);
  if (!highs.empty()) put("high", "h", *std::max_element(highs.begin(), highs.end()));
  if (!lows.empty()) put("low", "l", *std::min_element(lows.begin(), lows.end()));
  return out;
}

void write_tick_fields(Json& out, const char* us_key, qint64 us, const char* seq_key, qint64 seq) {
  out[us_key] = us;
  // A sequence of 0 means unknown and is not written.
  if (seq > 0) out[seq_key] = seq;
}

}  // namespace ws_feed_rules_cpp

qint64 _epoch_number_to_microseconds(const Json& value) { return epoch_number_to_microseconds(value); }

qint64 _epoch_number_to_seconds(const Json& value) { return epoch_number_to_seconds(value); }

bool _stream_chart_needs_tick_fallback(bool chart_loaded, const Json& last_chart_recv_ts, const Json& now_ts,
                                       const Json& fallback_after_sec) {
  // Before the chart is loaded there is no fallback. Once it is, a chart with no receive time
  // falls back at once, and otherwise the wait is at least half a second; a delay of zero or an
  // unreadable one uses the default.
  if (!chart_loaded) return false;
  double after = to_finite(fallback_after_sec).value_or(0.0);
  if (after == 0.0) after = _STREAM_TICK_FALLBACK_AFTER_SEC;
  after = std::max(0.5, after);
  const double last = to_finite(last_chart_recv_ts).value_or(0.0);
  if (last <= 0) return true;
  return to_finite(now_ts).value_or(0.0) - last >= after;
}

double _stream_chart_sync_stale_threshold_sec(std::string_view tf, bool recent_symbol_tick) {
  std::string timeframe = to_upper(trim(tf));
  if (timeframe.empty()) timeframe = "M1";
  // Three bar lengths, but at least 15 seconds: M1 gives 180. Recent ticks for the symbol prove it
  // is trading, so the limit is then cut to the tick window if that is shorter.
  const double base = std::max(15.0, 3.0 * static_cast<double>(timeframe_seconds(timeframe, 60)));
  return recent_symbol_tick ? std::min(base, _RECENT_SYMBOL_TICK_WINDOW_SEC) : base;
}

qint64 _positive_int_value(const Json& value) {
  // Booleans are refused so that true is not taken for the number 1.
  if (value.is_boolean()) return 0;
  const auto n = to_int(value);
  return n && *n > 0 ? *n : 0;
}

qint64 _bar_meta_int_value(const Json& bar, std::initializer_list<const char*> keys) {
  if (!bar.is_object()) return 0;
  for (const char* key : keys) {
    // A key holding zero does not stop the search, so the order of keys is a preference among
    // usable values.
    if (const qint64 v = _positive_int_value(ws_feed_rules_cpp::at_or_null(bar, key)); v > 0) return v;
  }
  return 0;
}

std::optional<double> _positive_float_value(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  const auto n = to_finite(value);
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

std::optional<double> _internal_ohlc_value(const Json& raw, const char* primary, const char* alias) {
  if (!raw.is_object()) return std::nullopt;
  return _positive_float_value(ws_feed_rules_cpp::price_of(raw, primary, alias));
}

// Tells whether a precedes b. An unknown time for a gives false and for b alone gives true. Equal
// times are split by sequence, 3 before 4; without both sequences the answer is false, which keeps
// the existing open on a tie.
bool _ordered_before_value(qint64 us_a, qint64 seq_a, qint64 us_b, qint64 seq_b) {
  if (us_a <= 0) return false;
  if (us_b <= 0) return true;
  if (us_a != us_b) return us_a < us_b;
  if (seq_a > 0 && seq_b > 0) return seq_a < seq_b;
  return false;
}

// Not the opposite of _ordered_before_value: an unknown a gives false in both. Full ties give true
// here, so an incoming close with the same time and sequence replaces the existing one.
bool _ordered_after_value(qint64 us_a, qint64 seq_a, qint64 us_b, qint64 seq_b) {
  if (us_a <= 0) return false;
  if (us_b <= 0) return true;
  if (us_a != us_b) return us_a > us_b;
  if (seq_a > 0 && seq_b > 0) return seq_a >= seq_b;
  return true;
}

qint64 _payload_utc_offset_sec(const Json& raw) {
  using namespace ws_feed_rules_cpp;
  if (!raw.is_object()) return 0;
  const Json& value = holds(raw, "utc_offset_sec") ? at_or_null(raw, "utc_offset_sec") : at_or_null(raw, "utc_offset");
  const qint64 offset = int_or_zero(value);
  // Sizes up to 1440 are read as minutes and larger ones as seconds: 120 becomes 7200, while 10800
  // stays as it is. The sign is kept.
  return std::llabs(offset) <= 1440 ? offset * 60 : offset;
}

qint64 _payload_bar_time_utc(const Json& raw) {
  using namespace ws_feed_rules_cpp;
  if (!raw.is_object()) return 0;
  if (holds(raw, "bar_time_utc_sec")) {
    const Json& explicit_time = at_or_null(raw, "bar_time_utc_sec");
    // Once this key holds a value it decides alone: a zero gives 0 and the other time keys are not
    // tried.
    return truthy(explicit_time) ? _epoch_number_to_seconds(explicit_time) : 0;
  }
  for (const char* key : {"time", "open_time", "t"}) {
    if (holds(raw, key)) return _epoch_number_to_seconds(at_or_null(raw, key));
  }
  return 0;
}

Json _aggregate_ohlc_payload_bar(const Json& existing, const Json& incoming) {
  using namespace ws_feed_rules_cpp;
  if (is_empty_map(existing)) return incoming.is_object() ? incoming : Json::object();
  if (is_empty_map(incoming)) return existing;
  const qint64 e_time = _payload_bar_time_utc(existing);
  const qint64 i_time = _payload_bar_time_utc(incoming);
  // Two known, different times mean different bars, so the incoming one replaces the old. If
  // either time is unknown, the two are merged as one bar.
  if (e_time > 0 && i_time > 0 && e_time != i_time) return incoming;
  Json out = merge_prices(existing, incoming, true);
  return _apply_ordered_open_close(out, existing, incoming, true);
}

Json _aggregate_chart_update_message(const Json& existing, const Json& incoming) {
  if (!incoming.is_object()) return existing.is_object() ? existing : Json::object();
  if (!existing.is_object()) return incoming;
  Json out = existing;
  JsonObjectWriter members(out);
  // The "bar" entry is held back from the overlay and merged below; copying it would lose the
  // existing high and low.
  for (auto it = incoming.begin(); it != incoming.end(); ++it)
    if (it.key() != "bar") members[it.key()] = it.value();
  const auto bar_of = [](const Json& m) {
    const auto it = m.find("bar");
    return it != m.end() && it->is_object() ? *it : Json::object();
  };
  out["bar"] = _aggregate_ohlc_payload_bar(bar_of(existing), bar_of(incoming));
  return out;
}

// Changes out in place and returns the same object. Where no tick time settles a price, the value
// merge_prices chose stays.
Json& _apply_ordered_open_close(Json& out, const Json& existing, const Json& incoming, bool include_aliases) {
  using namespace ws_feed_rules_cpp;
  const bool incoming_final = confirmed(incoming);
  const auto write_price = [&](const char* long_key, const char* short_key, const Json& from) {
    if (const auto v = positive_price(from, long_key, short_key)) {
      out[long_key] = *v;
      if (include_aliases) out[short_key] = *v;
    }
  };

  // Open: the earliest known tick.
  const qint64 e_open_us = _bar_meta_int_value(existing, {"open_tick_us"});
  const qint64 e_open_seq = _bar_meta_int_value(existing, {"open_tick_seq"});
  const qint64 i_open_us = _bar_meta_int_value(incoming, {"open_tick_us"});
  const qint64 i_open_seq = _bar_meta_int_value(incoming, {"open_tick_seq", "tick_seq"});
  // With both times known, the earlier tick supplies the open, and its time is stored with it so
  // that the next merge can compare again.
  if (e_open_us > 0 && i_open_us > 0) {
    const bool from_incoming = _ordered_before_value(i_open_us, i_open_seq, e_open_us, e_open_seq);
    const Json& chosen = from_incoming ? incoming : existing;
    write_price("open", "o", chosen);
    write_tick_fields(out, "open_tick_us", from_incoming ? i_open_us : e_open_us, "open_tick_seq",
                      from_incoming ? i_open_seq : e_open_seq);
  } else if (e_open_us > 0 && !incoming_final) {
    write_price("open", "o", existing);
    write_tick_fields(out, "open_tick_us", e_open_us, "open_tick_seq", e_open_seq);
  }

  // Close: the latest known tick.
  const qint64 e_close_us = _bar_meta_int_value(existing, {"close_tick_us", "tick_time_us"});
  const qint64 e_close_seq = _bar_meta_int_value(existing, {"close_tick_seq", "tick_seq"});
  const qint64 i_close_us = _bar_meta_int_value(incoming, {"close_tick_us", "tick_time_us"});
  const qint64 i_close_seq = _bar_meta_int_value(incoming, {"close_tick_seq", "tick_seq"});
  // The later tick supplies the close: existing time 200 and incoming 150 keep the existing close,
  // although merge_prices had put in the incoming one.
  if (e_close_us > 0 && i_close_us > 0) {
    const bool from_incoming = _ordered_after_value(i_close_us, i_close_seq, e_close_us, e_close_seq);
    write_price("close", "c", from_incoming ? incoming : existing);
    write_tick_fields(out, "close_tick_us", from_incoming ? i_close_us : e_close_us, "close_tick_seq",
                      from_incoming ? i_close_seq : e_close_seq);
  } else if (e_close_us > 0 && !incoming_final) {
    write_price("close", "c", existing);
    write_tick_fields(out, "close_tick_us", e_close_us, "close_tick_seq", e_close_seq);
  } else if (i_close_us > 0) {
    write_price("close", "c", incoming);
    write_tick_fields(out, "close_tick_us", i_close_us, "close_tick_seq", i_close_seq);
  }
  return out;
}

// Does not compare the bars' times, so the caller must know that both are the same bar, as
// _canonical_live_bar0_update does. Prices are written under the long keys only.
Json _aggregate_internal_ohlc_bar(const Json& existing, const Json& incoming) {
  using namespace ws_feed_rules_cpp;
  if (is_empty_map(existing)) return incoming.is_object() ? incoming : Json::object();
  if (is_empty_map(incoming)) return existing;
  Json out = merge_prices(existing, incoming, false);
  return _apply_ordered_open_close(out, existing, incoming, false);
}

std::optional<Json> _canonical_live_bar0_update(const Json& existing, const Json& incoming) {
  if (ws_feed_rules_cpp::is_empty_map(incoming)) return std::nullopt;
  const qint64 i_time = _payload_bar_time_utc(incoming);
  if (i_time <= 0) return std::nullopt;
  const qint64 e_time = existing.is_object() ? _payload_bar_time_utc(existing) : 0;
  // An older bar must not replace the live one and gives nullopt. Equal times merge, and a newer
  // bar, or the first one, is returned unchanged.
  if (e_time > i_time) return std::nullopt;
  if (e_time == i_time) return _aggregate_internal_ohlc_bar(existing, incoming);
  return incoming;
}

namespace ws_feed_rules_cpp {

// The % operator takes the sign of its left operand, so negative results are shifted up:
// floor_mod(-70, 60) is 50. The divisor must be positive, which callers check first.
qint64 floor_mod(qint64 a, qint64 b) {
  const qint64 m = a % b;
  return m < 0 ? m + b : m;
}

}  // namespace ws_feed_rules_cpp

qint64 _align_bucket_to_anchor(const Json& ts_sec, const Json& span_sec, const Json& anchor_t) {
  using namespace ws_feed_rules_cpp;
  const qint64 ts = int_or_zero(ts_sec);
  const qint64 span = int_or_zero(span_sec);
  const qint64 anchor = int_or_zero(anchor_t);
  if (ts <= 0 || span <= 0) return 0;
  if (anchor <= 0) return ts - floor_mod(ts, span);
  // The anchor is a known bar opening, and its remainder shifts the whole grid. With span 3600 and
  // anchor 1800, time 10000 falls in the bar opening at 9000; without an anchor it would be 7200.
  const qint64 phase = floor_mod(anchor, span);
  return ts - floor_mod(ts - phase, span);
}

qint64 _resolve_tick_bucket_open_time(const Json& tick_ts_sec, const Json& span_sec, const Json& anchor_t,
                                      const Json& broker_offset_sec) {
  using namespace ws_feed_rules_cpp;
  const qint64 ts = int_or_zero(tick_ts_sec);
  const qint64 span = int_or_zero(span_sec);
  if (ts <= 0 || span <= 0) return 0;
  const qint64 anchor = int_or_zero(anchor_t);
  // A known anchor already carries the grid's shift, so the broker offset is not used with it.
  if (anchor > 0) return _align_bucket_to_anchor(ts, span, anchor);
  const qint64 offset = int_or_zero(broker_offset_sec);
  const qint64 broker = ts + offset;
  // The epoch's weekly grid falls on Thursdays; weeks open on Monday.
  constexpr qint64 kWeek = 604800;
  constexpr qint64 kMondayPhase = 4 * 86400;  // 1970-01-05 was a Monday
  // The opening is found on the broker's clock and then shifted back. Time 10000 with span 14400
  // and offset 7200 is 17200 there, opens at 14400 and returns 7200. For weeks, broker time
  // 604800, a Thursday, goes back 259200 seconds to Monday at 345600.
  const qint64 open = span == kWeek ? broker - floor_mod(broker - kMondayPhase, kWeek) : broker - floor_mod(broker, span);
  return open - offset;
}

}  // namespace vantrel
