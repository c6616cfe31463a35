/*
 * Turns compact feed messages into JSON with long key names, reads times of several formats as UTC
 * microseconds, and merges lists of bars. A socket frame is inflated if it carries the compressed
 * prefix, parsed, and then expanded key by key when it holds the version marker. History replies
 * take another path, where each row is expanded by position or by its own set of letters. The
 * merges identify a bar by its broker open time, or by its UTC time when that is missing, and the
 * live variant also uses the time helpers to refuse older updates. No mutable state is shared
 * between calls.
 */
#include "feeds/dp_chart_feed_frames.h"

#include <QDateTime>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "core/zlib_inflate.h"
#include "domain/symbols.h"
#include "domain/timeframes.h"

namespace vantrel {

namespace dp_chart_feed_frames_cpp {

// The short key must be plain ASCII, because KeyTable uses it as an index into 128 slots.
struct KeyRow {
  char short_key;
  std::string_view long_name;
};

// Case matters, so 'a' and 'A' are different keys. These letters are not those of compact bar rows
// in expand_compact_bar: 'c' is open_time_utc here but the close price there.
constexpr KeyRow kKeyMap[] = {
    {'a', "broker_open_time"},
    {'b', "broker_open_ts"},
    {'c', "open_time_utc"},
    {'d', "timeframe"},
    {'e', "symbol"},
    {'f', "volume"},
    {'g', "close_time_utc"},
    {'h', "close"},
    {'i', "open"},
    {'j', "high"},
    {'k', "confirmed"},
    {'l', "broker_offset_minutes"},
    {'m', "latest_open_time_utc"},
    {'n', "low"},
    {'o', "status"},
    {'p', "source"},
    {'q', "broker_time_msc"},
    {'r', "current_pack"},
    {'s', "received_at"},
    {'t', "producer_id"},
    {'u', "broker_time"},
    {'v', "utc_time"},
    {'w', "bars"},
    {'x', "tick"},
    {'y', "last"},
    {'z', "bar"},
    {'A', "bid"},
    {'B', "ask"},
    {'C', "expected_pairs"},
    {'D', "emitted_pairs"},
    {'E', "snapshot_id"},
    {'F', "empty_pairs"},
    {'G', "error_pairs"},
    {'H', "duration_ms"},
    {'I', "started_at"},
    {'J', "has_error"},
    {'K', "snapshot"},
    {'L', "latest_broker_open_ts"},
    {'M', "latest_broker_open_time"},
    {'N', "dp_updated_at"},
    {'O', "dp_received_at"},
    {'P', "lane"},
    {'Q', "metadata"},
    {'R', "error"},
    {'S', "type"},
    {'T', "connected_at"},
    {'U', "client_id"},
    {'V', "session_id"},
    {'W', "client_ip"},
    {'X', "mode"},
    {'Y', "symbols"},
    {'Z', "count"},
    {'0', "subscribed_symbols"},
    {'1', "last_seen"},
    {'2', "storage_sent_at"},
    {'3', "dropped_count"},
    {'4', "payload"},
    {'5', "message"},
};
// Catches a row added or lost by accident. It does not notice a repeated letter, for which the
// later row would win in KeyTable.
static_assert(std::size(kKeyMap) == 58);

struct KeyTable {
  // An empty name marks a character without a mapping, which compact_long_key relies on.
  std::array<std::string_view, 128> names{};
  constexpr KeyTable() {
    for (const auto& row : kKeyMap) names[static_cast<unsigned char>(row.short_key)] = row.long_name;
  }
};
constexpr KeyTable kKeyTable;

// The marker must be a string with exactly the expected version. With another version or type the
// payload is passed on unexpanded.
bool is_compacted(const Json& object) {
  if (!object.is_object()) return false;
  const auto it = object.find(std::string(COMPACT_VERSION_KEY));
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == COMPACT_VERSION_VALUE;
}

bool json_is_integer(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

// Magnitude ranges of an epoch number: nanoseconds, microseconds,
// milliseconds, else seconds.
constexpr double kNs = 1e18, kUs = 1e15, kMs = 1e10;

// The unit is judged by size alone: 1700000000 is read as seconds and 1700000000000 as
// milliseconds, and both give 1700000000000000. Zero and negative input give 0, the value for no
// time.
qint64 micros_from_integer(long double value) {
  if (!(value > 0)) return 0;
  long double us;
  if (value >= kNs) {
    us = std::floor(value / 1000);
  } else if (value >= kUs) {
    us = value;
  } else if (value >= kMs) {
    us = value * 1000;
  } else {
    us = value * 1000000;
  }
  // Converting a floating value outside the range of qint64 is undefined, so such a value becomes
  // 0 first.
  if (!(us < static_cast<long double>(std::numeric_limits<qint64>::max()))) return 0;
  return static_cast<qint64>(us);
}

// Same unit ranges as for integers, but fractions count: 1700000000.5 seconds gives
// 1700000000500000. Cutting to whole microseconds comes last, so the fraction survives the
// scaling.
qint64 micros_from_real(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  double us;
  if (value >= kNs) {
    us = value / 1000;
  } else if (value >= kUs) {
    us = value;
  } else if (value >= kMs) {
    us = value * 1000;
  } else {
    us = value * 1000000;
  }
  us = std::trunc(us);
  // The limit lies just below the largest qint64. An input of 1e22 would be 1e19 microseconds and
  // gives 0.
  if (!(us < 9.2e18)) return 0;
  return static_cast<qint64>(us);
}

qint64 micros_from_text(std::string_view raw) {
  const std::string text = trim(raw);
  if (text.empty()) return 0;
  // Digits alone are parsed as an integer, which avoids the rounding a double would bring to long
  // values. Text with a sign, point or exponent goes through to_number instead.
  const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
  if (digits) {
    unsigned long long v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
      // Nanoseconds are divided as integers, since long double is no wider than double on some
      // platforms and could lose the last digits.
      if (v >= 1'000'000'000'000'000'000ull) return static_cast<qint64>(v / 1000);
      return micros_from_integer(static_cast<long double>(v));
    }
    // Longer than 64 bits: nanoseconds beyond any usable date.
    return 0;
  }
  const auto number = to_number(std::string_view(text));
  if (!number) return 0;
  return micros_from_real(*number);
}

// ISO 8601 date-time with "Z" or an offset; without one it is UTC.
qint64 micros_from_iso_text(std::string text) {
  // The step of six passes over the "+00:00" just inserted.
  for (std::size_t pos = text.find('Z'); pos != std::string::npos; pos = text.find('Z', pos + 6))
    text.replace(pos, 1, "+00:00");
  // Qt keeps milliseconds only; the rest of a longer fraction is added here.
  qint64 extra_us = 0;
  const std::size_t t_pos = text.find_first_of("T ");
  // Searched from the date-time separator on, so a point before it is not taken for the start of
  // the fraction.
  const std::size_t dot = text.find('.', t_pos == std::string::npos ? 0 : t_pos);
  if (t_pos != std::string::npos && dot != std::string::npos) {
    std::size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::string fraction = text.substr(dot + 1, end - dot - 1);
    // One to nine digits are accepted; anything else makes the whole text invalid.
    if (fraction.empty() || fraction.size() > 9) return 0;
    // Pads or cuts to microseconds: "5" becomes "500000" and "123456789" becomes "123456". Of the
    // latter, Qt receives ".123" and the remaining 456 microseconds go to extra_us.
    fraction.resize(6, '0');
    extra_us = (fraction[3] - '0') * 100 + (fraction[4] - '0') * 10 + (fraction[5] - '0');
    text = text.substr(0, dot) + "." + fraction.substr(0, 3) + text.substr(end);
  }
  if (t_pos != std::string::npos && text[t_pos] == ' ') text[t_pos] = 'T';
  QDateTime dt = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
  if (!dt.isValid()) return 0;
  // Qt reads a text without a zone as local time. Setting the zone keeps the clock reading and
  // declares it UTC, whereas a conversion would shift it by the machine's own offset.
  if (dt.timeSpec() == Qt::LocalTime) dt.setTimeZone(QTimeZone::utc());
  return dt.toMSecsSinceEpoch() * 1000 + extra_us;
}

}  // namespace dp_chart_feed_frames_cpp

// The result views either a string literal or the caller's own characters, so it must not outlive
// short_key.
std::string_view compact_long_key(std::string_view short_key) {
  if (short_key.size() == 1) {
    // Where char is signed, a byte above 127 would be a negative index; the cast and the range
    // test prevent that.
    const auto c = static_cast<unsigned char>(short_key[0]);
    if (c < 128 && !dp_chart_feed_frames_cpp::kKeyTable.names[c].empty())
      return dp_chart_feed_frames_cpp::kKeyTable.names[c];
  }
  return short_key;
}

// Works at every depth and drops the version marker wherever it occurs. Unmapped keys keep their
// names; if a short key and its long form stand side by side, the later one in iteration order
// wins.
Json expand_compact_json_value(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == COMPACT_VERSION_KEY) continue;
      out[std::string(compact_long_key(it.key()))] = expand_compact_json_value(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(expand_compact_json_value(item));
    return out;
  }
  return value;
}

// Looks for the marker at the top level only. Without it the object is returned unchanged, so
// one-letter keys of a plain message are not renamed.
Json expand_compact_json_payload(const Json& value) {
  if (!value.is_object()) return Json::object();
  if (!dp_chart_feed_frames_cpp::is_compacted(value)) return value;
  return expand_compact_json_value(value);
}

// A frame that fails at any step returns with its payload untouched. over_limit is set only from
// the inflater's report, which separates an oversized frame from a broken one.
DecodedFrame decode_ws_frame(std::string_view data, bool binary) {
  DecodedFrame frame;
  std::optional<Json> parsed;
  if (binary) {
    std::string text;
    if (data.substr(0, COMPACT_COMPRESSED_PREFIX.size()) == COMPACT_COMPRESSED_PREFIX) {
      // The prefix is cut off because the inflater expects bare deflate data without a zlib
      // header. The byte limit bounds what a small frame can expand to.
      InflateResult inflated = inflate_limited(data.substr(COMPACT_COMPRESSED_PREFIX.size()),
                                               DeflateWrapper::raw, DP_FRAME_MAX_INFLATED_BYTES);
      if (!inflated.ok) {
        frame.over_limit = inflated.over_limit;
        return frame;
      }
      // Invalid UTF-8 is dropped from binary frames only; a text frame goes to the parser as it
      // came.
      text = utf8_drop_invalid(inflated.data);
    } else {
      text = utf8_drop_invalid(data);
    }
    parsed = parse_json(text);
  } else {
    if (data.empty()) return frame;
    parsed = parse_json(data);
  }
  // A valid array or scalar at the top level is treated like text that does not parse.
  if (!parsed || !parsed->is_object()) return frame;
  frame.payload = expand_compact_json_payload(*parsed);
  return frame;
}

// Loses over_limit, so a caller that has to recognise an oversized frame should use
// decode_ws_frame.
Json decode_ws_json_payload(std::string_view data, bool binary) {
  return decode_ws_frame(data, binary).payload;
}

// Accepts three shapes: an object with full names, an object with letters, or an array in fixed
// order. Anything else, including an array of fewer than seven items, gives none. The arguments
// supply what a compact row does not say.
std::optional<Json> expand_compact_bar(const Json& row, std::string_view symbol, std::string_view timeframe,
                                       std::string_view source) {
  const std::string src = source.empty() ? std::string("dp-history-api") : std::string(source);
  if (row.is_object()) {
    bool has_letter = false;
    for (auto key : BAR_ARRAY_FIELDS) has_letter = has_letter || row.contains(std::string(key));
    bool has_full = false;
    for (const char* key : {"open", "high", "low", "close", "volume"}) has_full = has_full || row.contains(key);
    // A single full price or volume name is enough for the row to count as expanded already, and
    // it is then returned as it is.
    if (!has_letter || has_full) return row;
    // The row's own value wins over the argument, but only if it is truthy; an empty name in the
    // row falls through to the next choice.
    const auto first_of = [&](const char* a, const char* b, std::string_view given) -> Json {
      if (row.contains(a) && truthy(row[a])) return row[a];
      if (row.contains(b) && truthy(row[b])) return row[b];
      return std::string(given);
    };
    // The keys are distinct: appended in place instead of looked up one by one.
    Json bar = Json::object();
    auto& fields = bar.get_ref<Json::object_t&>();
    fields.reserve(11);
    fields.emplace_back("symbol", first_of("symbol", "s", symbol));
    fields.emplace_back("timeframe", first_of("timeframe", "t", timeframe));
    static constexpr std::array<std::pair<const char*, const char*>, 7> kFields = {{{"b", "broker_open_ts"},
                                                                                    {"u", "open_time_utc"},
                                                                                    {"o", "open"},
                                                                                    {"h", "high"},
                                                                                    {"l", "low"},
                                                                                    {"c", "close"},
                                                                                    {"v", "volume"}}};
    for (const auto& [letter, name] : kFields) {
      auto it = row.find(letter);
      // A missing letter becomes null instead of being left out. The bar normaliser later reads a
      // null price or volume as 0.0.
      fields.emplace_back(name, it != row.end() ? *it : Json());
    }
    fields.emplace_back("confirmed", true);
    fields.emplace_back("source", src);
    return bar;
  }
  // Items beyond the seventh are ignored. The first two are the broker and UTC open times,
  // followed by open, high, low, close and volume.
  if (row.is_array() && row.size() >= 7) {
    Json bar = Json::object();
    auto& fields = bar.get_ref<Json::object_t&>();
    fields.reserve(11);
    fields.emplace_back("symbol", std::string(symbol));
    fields.emplace_back("timeframe", std::string(timeframe));
    static constexpr std::array<const char*, 7> kNames = {"broker_open_ts", "open_time_utc", "open", "high",
                                                          "low",            "close",         "volume"};
    for (std::size_t i = 0; i < kNames.size(); ++i) fields.emplace_back(kNames[i], row[i]);
    fields.emplace_back("confirmed", true);
    fields.emplace_back("source", src);
    return bar;
  }
  return std::nullopt;
}

// The temporary copy selects the rvalue overload below, so this is not a recursion and the
// caller's body stays intact.
Json expand_history_payload(const Json& body) { return expand_history_payload(Json(body)); }

Json expand_history_payload(Json&& body) {
  if (!body.is_object()) return Json::object();
  const Json* rows = nullptr;
  // The first of these keys that holds an array is used, even if that array is empty.
  for (const char* key : {"a", "b", "bars"}) {
    auto it = body.find(key);
    if (it != body.end() && it->is_array()) {
      rows = &*it;
      break;
    }
  }
  const auto text_of_first = [&](const char* a, const char* b, const char* fallback) {
    for (const char* key : {a, b}) {
      auto it = body.find(key);
      if (it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    }
    return std::string(fallback);
  };
  const std::string symbol = text_of_first("symbol", "s", "");
  const std::string timeframe = text_of_first("timeframe", "t", "");
  const std::string source = text_of_first("source", "source", "dp-history-api");
  Json bars = Json::array();
  if (rows) {
    bars.get_ref<Json::array_t&>().reserve(rows->size());
    for (const auto& row : *rows) {
      if (auto bar = expand_compact_bar(row, symbol, timeframe, source)) bars.push_back(std::move(*bar));
    }
  }
  // Moving the body invalidates rows, so the bars must be complete by now.
  Json out = std::move(body);
  // Replaces any earlier "bars"; the other keys of the body, "a" and "b" among them, remain.
  out["bars"] = std::move(bars);
  return out;
}

qint64 epoch_number_to_microseconds(const Json& value) {
  using namespace dp_chart_feed_frames_cpp;
  if (value.is_string()) return micros_from_text(value.get_ref<const std::string&>());
  // Must precede the signed test, because is_number_integer is true for unsigned values as well
  // and a large one would not fit qint64.
  if (value.is_number_unsigned()) return micros_from_integer(static_cast<long double>(value.get<quint64>()));
  if (value.is_number_integer()) return micros_from_integer(static_cast<long double>(value.get<qint64>()));
  if (value.is_number_float()) return micros_from_real(value.get<double>());
  return 0;
}

// Whole seconds, with the fraction dropped; 0 stands for no usable time.
qint64 epoch_number_to_seconds(const Json& value) {
  const qint64 us = epoch_number_to_microseconds(value);
  return us > 0 ? us / 1'000'000 : 0;
}

qint64 utc_microseconds_from_value(const Json& value) {
  using namespace dp_chart_feed_frames_cpp;
  if (value.is_number()) return epoch_number_to_microseconds(value);
  if (value.is_null() || value.is_boolean() || value.is_object() || value.is_array()) return 0;
  const std::string text = trim(value.get_ref<const std::string&>());
  if (text.empty()) return 0;
  // Numbers are tried before dates, so a text of digits alone is an epoch number even where it
  // could be a date without separators.
  if (const qint64 us = micros_from_text(text); us > 0) return us;
  return micros_from_iso_text(text);
}

qint64 utc_seconds_from_value(const Json& value) {
  const qint64 us = utc_microseconds_from_value(value);
  return us > 0 ? us / 1'000'000 : 0;
}

std::string to_server_symbol(std::string_view full_symbol) {
  return display_symbol_from_full(to_upper(trim(full_symbol)));
}

qint64 dp_tf_seconds(std::string_view timeframe) { return timeframe_seconds(timeframe, 60); }

// Rounds a broker time down to the open of its bar. With a step of 300 seconds, 1700000123 becomes
// 1700000100.
qint64 broker_bucket_open_ts(qint64 broker_open_ts, std::string_view timeframe) {
  if (broker_open_ts <= 0) return 0;
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  // Weeks need their own rule, since plain division would start them on a Thursday. For day 10
  // since the epoch, (10 + 3) % 7 is 6, so the week opens six days earlier on day 4, a Monday.
  if (tf == "W1") {
    const qint64 day_start = broker_open_ts - broker_open_ts % 86400;
    // 1970-01-01 was a Thursday (Monday counts 0).
    const qint64 weekday = (day_start / 86400 + 3) % 7;
    return day_start - weekday * 86400;
  }
  // A step of at least 1 keeps the remainder below from dividing by zero.
  const qint64 step = std::max<qint64>(1, dp_tf_seconds(tf));
  return broker_open_ts - broker_open_ts % step;
}

// A difference of exactly a week is still accepted. None means that the values imply no offset,
// which is different from an offset of 0.
std::optional<qint64> broker_offset_minutes_from_values(qint64 broker_open_ts, qint64 utc_open_ts) {
  if (broker_open_ts <= 0 || utc_open_ts <= 0) return std::nullopt;
  const qint64 diff = broker_open_ts - utc_open_ts;
  if (diff > 604800 || diff < -604800) return std::nullopt;
  return static_cast<qint64>(round_half_even(static_cast<double>(diff) / 60.0));
}

// The broker time comes first and "time" is used when it is missing, unreadable or not positive. A
// result of 0 means no identity, and merges skip such a bar.
qint64 bar_identity_key_for_merge(const Json& bar) {
  if (!bar.is_object()) return 0;
  for (const char* key : {"broker_open_ts", "time"}) {
    auto it = bar.find(key);
    if (it == bar.end()) continue;
    // Fast path: the feed's own records hold integers.
    if (dp_chart_feed_frames_cpp::json_is_integer(*it)) {
      // An unsigned value too large for qint64 is clamped to the maximum, so it cannot turn
      // negative.
      const qint64 v = it->is_number_unsigned() ? static_cast<qint64>(std::min<quint64>(
                                                      it->get<quint64>(), std::numeric_limits<qint64>::max()))
                                                : it->get<qint64>();
      if (v > 0) return v;
      continue;
    }
    const auto v = to_whole_int(*it);
    if (v && *v > 0) return *v;
  }
  return 0;
}

namespace dp_chart_feed_frames_cpp {

int effective_limit(int limit) { return limit <= 0 ? DEFAULT_TAIL_LIMIT : limit; }

// The map holds one bar per key in ascending order, so the output is sorted and free of duplicates
// whatever the order of the input.
Json merge_into(const Json& current, const Json& incoming, int limit, bool skip_stale) {
  std::map<qint64, Json> by_key;
  const auto take = [&](const Json& list) {
    if (!list.is_array()) return;
    for (const auto& bar : list) {
      if (!bar.is_object()) continue;
      const qint64 key = bar_identity_key_for_merge(bar);
      if (key <= 0) continue;
      auto it = by_key.find(key);
      if (it == by_key.end()) {
        by_key.emplace(key, bar);
      } else if (!skip_stale || !is_stale_live_bar_update(it->second, bar)) {
        it->second = bar;
      }
    }
  };
  // The held list goes first so that incoming bars are the ones that replace; swapped, the old
  // bars would win.
  take(current);
  take(incoming);
  const std::size_t keep = static_cast<std::size_t>(effective_limit(limit));
  auto first = by_key.begin();
  // Drops the oldest bars: with five bars and a limit of three, the first two are passed over.
  if (by_key.size() > keep) std::advance(first, by_key.size() - keep);
  Json out = Json::array();
  for (auto it = first; it != by_key.end(); ++it) out.push_back(std::move(it->second));
  return out;
}

}  // namespace dp_chart_feed_frames_cpp

// An incoming bar replaces the held one with the same key regardless of the order stamps of
// either.
Json merge_bars_by_time(const Json& current, const Json& incoming, int limit) {
  return dp_chart_feed_frames_cpp::merge_into(current, incoming, limit, false);
}

qint64 live_order_microseconds(const Json& bar, std::string_view field) {
  if (!bar.is_object()) return 0;
  auto it = bar.find(std::string(field));
  if (it == bar.end() || it->is_null()) return 0;
  // The suffix fixes the unit as milliseconds, where judging by size could go wrong: 5000 would
  // pass for seconds. The upper bound keeps the multiplication from overflowing.
  if (field.size() > 4 && field.substr(field.size() - 4) == "_msc") {
    const auto ms = to_whole_int(*it);
    if (!ms || *ms <= 0 || *ms > std::numeric_limits<qint64>::max() / 1000) return 0;
    return *ms * 1000;
  }
  return utc_microseconds_from_value(*it);
}

// The first field in LIVE_ORDER_FIELDS for which both bars hold a usable time decides, so the
// order of that list is a ranking and different fields are never compared with each other.
bool is_stale_live_bar_update(const Json& held, const Json& incoming) {
  if (!held.is_object() || !incoming.is_object()) return false;
  const qint64 key = bar_identity_key_for_merge(held);
  if (key <= 0 || key != bar_identity_key_for_merge(incoming)) return false;
  for (auto field : LIVE_ORDER_FIELDS) {
    const qint64 a = live_order_microseconds(held, field);
    if (a <= 0) continue;
    const qint64 b = live_order_microseconds(incoming, field);
    if (b <= 0) continue;
    // Equal stamps are not stale, so a repeated update with the same time still replaces the held
    // bar.
    return b < a;
  }
  // Without a common stamp the order cannot be told, and the incoming bar is let through.
  return false;
}

// Unlike merge_bars_by_time, a late update with an older stamp leaves the held bar in place.
Json merge_live_bars_by_time(const Json& current, const Json& incoming, int limit) {
  return dp_chart_feed_frames_cpp::merge_into(current, incoming, limit, true);
}

}  // namespace vantrel
