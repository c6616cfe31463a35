// Bar records of the data-proxy feed: one normaliser for every row that
// enters it, the broker offset it reconciles the two clocks with, and the
// known-offset cache.
#include <cmath>
#include <cstdlib>

#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace dp_chart_feed_bars_cpp {

// Longest distance in seconds, either way, that still counts as a clock offset. A larger gap
// between the broker time and UTC is not turned into an offset.
constexpr qint64 kWeek = 604800;
// Ages are measured on the monotonic clock. A found offset, zero included, is reused until it is
// 60 seconds old.
constexpr double kOffsetFreshS = 60.0;
// A failed lookup is remembered for one second, so a burst of rows does not repeat the store reads
// while a newly stored offset is still picked up soon.
constexpr double kMissingFreshS = 1.0;
constexpr std::size_t kOffsetCacheSize = 256;

// Only null and the zero-length string are empty; a string of blanks is not. The is_string test
// must come first, because get_ref throws on another type.
bool is_empty_value(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// The fields of a row the normaliser reads, found in one pass over the row
// instead of one search per key.
enum Field : int {
  // The values index both kFieldNames and RowFields::at, so a new field goes before kFieldCount
  // and its name goes to the same position in kFieldNames.
  kOpenTimeUtc,
  kTime,
  kBrokerOpenTs,
  kBrokerOffsetMinutes,
  kSymbol,
  kTimeframe,
  kSource,
  kOpen,
  kHigh,
  kLow,
  kClose,
  kVolume,
  kCloseTimeUtc,
  kBrokerOpenTime,
  kBrokerOpenTimeText,
  kConfirmed,
  kTickTimeUs,
  kOpenTickUs,
  kCloseTickUs,
  kTickTimeMsc,
  kTimeMsc,
  kUtcTimeMsc,
  kBrokerTimeMsc,
  kTickSeq,
  kOpenTickSeq,
  kCloseTickSeq,
  kUtcTime,
  kReceivedAt,
  kDpReceivedAt,
  kStorageSentAt,
  kProducerId,
  kStatus,
  kFieldCount
};

// Matched to Field by position alone. A name left out at the end would be a null pointer, from
// which FieldTable must not build a string_view.
constexpr const char* kFieldNames[kFieldCount] = {"open_time_utc",
                                                  "time",
                                                  "broker_open_ts",
                                                  "broker_offset_minutes",
                                                  "symbol",
                                                  "timeframe",
                                                  "source",
                                                  "open",
                                                  "high",
                                                  "low",
                                                  "close",
                                                  "volume",
                                                  "close_time_utc",
                                                  "broker_open_time",
                                                  "broker_open_time_text",
                                                  "confirmed",
                                                  "tick_time_us",
                                                  "open_tick_us",
                                                  "close_tick_us",
                                                  "tick_time_msc",
                                                  "time_msc",
                                                  "utc_time_msc",
                                                  "broker_time_msc",
                                                  "tick_seq",
                                                  "open_tick_seq",
                                                  "close_tick_seq",
                                                  "utc_time",
                                                  "received_at",
                                                  "dp_received_at",
                                                  "storage_sent_at",
                                                  "producer_id",
                                                  "status"};

// The field names grouped by length, so a key is compared with few names.
struct FieldTable {
  // The length of a name is its bucket index, so each name must stay shorter than 32 characters.
  // The longest ones now have 21.
  static constexpr std::size_t kMaxLength = 32;
  std::vector<std::pair<std::string_view, Field>> by_length[kMaxLength];
  FieldTable() {
    for (int i = 0; i < kFieldCount; ++i) {
      const std::string_view name(kFieldNames[i]);
      by_length[name.size()].emplace_back(name, static_cast<Field>(i));
    }
  }
  // The length test keeps a long foreign key from indexing past the buckets. The key "open" is
  // compared with the four-letter names "time", "open" and "high" and with no others.
  std::optional<Field> find(std::string_view key) const {
    if (key.size() >= kMaxLength) return std::nullopt;
    for (const auto& [name, field] : by_length[key.size()])
      if (name == key) return field;
    return std::nullopt;
  }
};

// Borrowed pointers into one row, which must outlive this object and stay unmodified. A null
// pointer means that the key is absent; a key holding JSON null has a non-null pointer.
struct RowFields {
  const Json* at[kFieldCount] = {};
  const Json* operator[](Field field) const { return at[field]; }
};

// The row must be an object, since get_ref throws otherwise. The lookup table is built on the
// first call and shared by later ones.
RowFields row_fields(const Json& row) {
  static const FieldTable table;
  RowFields fields;
  for (const auto& [key, value] : row.get_ref<const Json::object_t&>())
    if (const auto field = table.find(key)) fields.at[*field] = &value;
  return fields;
}

// A price or volume: missing or empty is 0.0; anything else must be a finite number.
std::optional<double> number_field(const Json* value) {
  // The two outcomes differ for the caller: 0.0 keeps the row, while an empty optional from
  // to_finite makes the normaliser drop it.
  if (!value || is_empty_value(*value)) return 0.0;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  return to_finite(*value);
}

// Zero, negative and unreadable values all come back as none, so copy_pass_through leaves such a
// key out of the bar.
std::optional<qint64> positive_int(const Json* value) {
  if (!value) return std::nullopt;
  const auto v = to_whole_int(*value);
  if (!v || *v <= 0) return std::nullopt;
  return *v;
}

// Absent and null both become an empty string, which lets callers test empty() to decide on a
// fallback.
std::string text_field(const Json* value) {
  if (!value || value->is_null()) return {};
  return to_text(*value);
}

// Absorbs a few seconds of difference between the clocks: 10799 seconds is 179.98 minutes and
// becomes 180. An exact half goes to the even minute, so 7230 seconds gives 120.
qint64 offset_minutes_rounded(qint64 seconds) {
  return static_cast<qint64>(round_half_even(static_cast<double>(seconds) / 60.0));
}

// Both times are in seconds. In a result of read_times utc is above 0, whereas broker may be 0 or
// negative and has to be tested before use.
struct RowTimes {
  qint64 utc = 0;
  bool from_open_time_utc = false;
  qint64 broker = 0;
};

// Tries open_time_utc, then time, then the broker time, and gives none when no positive time is
// found, which drops the row.
std::optional<RowTimes> read_times(const RowFields& row) {
  RowTimes t;
  if (const Json* v = row[kOpenTimeUtc]) {
    t.utc = utc_seconds_from_value(*v);
    // Set only if this very field gave a usable time, because choose_offset then puts the implied
    // offset ahead of the row's own.
    t.from_open_time_utc = t.utc > 0;
  }
  if (t.utc <= 0) {
    if (const Json* v = row[kTime]) t.utc = utc_seconds_from_value(*v);
  }
  if (const Json* v = row[kBrokerOpenTs]) t.broker = to_whole_int(*v).value_or(0);
  // The broker time stands in for UTC here, so the implied offset becomes 0. If a known offset of
  // 120 is then chosen, the normaliser moves utc back by 7200 seconds.
  if (t.utc <= 0 && t.broker > 0) t.utc = t.broker;
  if (t.utc <= 0) return std::nullopt;
  return t;
}

// The row's own `broker_offset_minutes`: empty counts 0, unreadable counts as none.
std::optional<qint64> row_offset(const RowFields& row) {
  const Json* value = row[kBrokerOffsetMinutes];
  if (!value) return std::nullopt;
  // A present but empty value is thus an own offset of zero, which choose_offset prefers to the
  // implied one, unlike a missing key.
  if (is_empty_value(*value)) return 0;
  const auto v = to_whole_int(*value);
  if (!v) return std::nullopt;
  return *v;
}

// The comparison ignores case and looks at the start of the source only: rfind with position 0
// cannot match further in, so any suffix is accepted.
bool authoritative_file_row(const std::string& raw_source) {
  const std::string source = to_lower(raw_source);
  return source.rfind("storage_v3_bootstrap", 0) == 0 || source.rfind("storage_v3_day", 0) == 0;
}

// The offset a row carries: the one its own two times imply when its UTC
// time is `open_time_utc`; otherwise its own (else the implied one), which a
// known offset fills in, or replaces when 15 minutes or more away unless the
// row comes from an authoritative day file.
struct RowOffsets {
  bool from_open_time_utc = false;
  std::optional<qint64> implied;
  std::optional<qint64> own;
  bool authoritative = false;
};

// known_offset is a callable so that the lookup runs only for rows whose own data does not settle
// the matter. With 180 chosen from the row, a known 120 replaces it, being 60 minutes away, but a
// known 170 does not.
template <class Known>
std::optional<qint64> choose_offset(const RowOffsets& row, bool has_symbol, Known&& known_offset) {
  if (row.from_open_time_utc && row.implied) return row.implied;
  std::optional<qint64> chosen = row.own ? row.own : row.implied;
  // A row without a symbol has no identity to look up, and an authoritative row that carries an
  // offset keeps it without a lookup.
  if (!has_symbol || (chosen && row.authoritative)) return chosen;
  const auto known = known_offset();
  if (!known) return chosen;
  if (!chosen) return known;
  if (!row.authoritative && std::llabs(*known - *chosen) >= 15) return known;
  return chosen;
}

// A key the bar does not hold yet, added at its end without a search.
void append(Json& bar, const char* key, Json value) {
  // The cast reaches the underlying sequence, whose emplace_back does not check for duplicates.
  // Appending a key twice would leave two entries in the object, so the caller has to keep keys
  // distinct.
  static_cast<Json::object_t::Container&>(bar.get_ref<Json::object_t&>()).emplace_back(key, std::move(value));
}

// Optional fields are left out when unusable instead of being written as null or 0, so their
// presence in a bar carries meaning. Each group has its own test for usable.
void copy_pass_through(const RowFields& row, Json& bar) {
  for (const Field field : {kTickTimeUs, kOpenTickUs, kCloseTickUs, kTickTimeMsc, kTimeMsc, kUtcTimeMsc,
                            kBrokerTimeMsc, kTickSeq, kOpenTickSeq, kCloseTickSeq}) {
    if (auto v = positive_int(row[field])) append(bar, kFieldNames[field], *v);
  }
  // Only null counts as absent here; an empty string or a zero is copied as it came.
  if (const Json* v = row[kUtcTime]; v && !v->is_null()) append(bar, kFieldNames[kUtcTime], *v);
  for (const Field field : {kReceivedAt, kDpReceivedAt, kStorageSentAt}) {
    if (const Json* v = row[field]; v && truthy(*v)) append(bar, kFieldNames[field], *v);
  }
  for (const Field field : {kProducerId, kStatus}) {
    std::string text = text_field(row[field]);
    if (!text.empty()) append(bar, kFieldNames[field], std::move(text));
  }
}

// Room for every key a bar can get here, and the two identity stamps a
// publisher may add.
constexpr std::size_t kBarKeys = 36;

}  // namespace dp_chart_feed_bars_cpp

// Rows become keyed bars first and are sorted afterwards. A row that cannot be read is skipped
// without failing the batch, and input that is no array gives an empty array. The pair fills in a
// symbol or timeframe that a row lacks; used_known_offset may be null.
Json DpChartFeed::_normalize_dp_bars(const Json& rows, const std::optional<FeedPair>& pair,
                                     bool* used_known_offset) {
  using namespace dp_chart_feed_bars_cpp;
  Json out = Json::array();
  // Cleared before the early return, so the caller gets a defined value for bad input too.
  if (used_known_offset) *used_known_offset = false;
  if (!rows.is_array()) return out;
  // Remembers answers for this call, misses included. Rows of one symbol and timeframe therefore
  // share one offset even if the cache entry expires halfway through.
  std::map<FeedPair, std::optional<qint64>> known_by_identity;
  std::vector<std::pair<qint64, Json>> keyed;
  keyed.reserve(rows.size());
  for (const auto& raw : rows) {
    // Must live for the whole iteration: row_json refers to it, and the pointers in row lead into
    // it. Objects are read directly; an array that expand_compact_bar refuses, such as one with
    // fewer than seven items, is skipped.
    std::optional<Json> expanded;
    if (!raw.is_object()) {
      if (!raw.is_array()) continue;
      expanded = expand_compact_bar(raw);
      if (!expanded) continue;
    }
    const Json& row_json = expanded ? *expanded : raw;
    const RowFields row = row_fields(row_json);
    const auto times = read_times(row);
    if (!times) continue;
    qint64 utc = times->utc;
    const qint64 broker = times->broker;
    const auto own_offset = row_offset(row);

    std::string symbol = to_upper(trim(text_field(row[kSymbol])));
    // The symbol may still be empty after this, which turns off the known-offset lookup for the
    // row. The timeframe cannot, as it ends at M1.
    if (symbol.empty() && pair) symbol = to_upper(pair->first);
    std::string timeframe = to_upper(trim(text_field(row[kTimeframe])));
    if (timeframe.empty() && pair) timeframe = to_upper(pair->second);
    if (timeframe.empty()) timeframe = "M1";

    std::optional<qint64> implied;
    // With broker 7200 seconds ahead of UTC the implied offset is 120 minutes. Beyond a week the
    // two times are taken as unrelated and nothing is implied.
    if (broker > 0 && utc > 0 && std::llabs(broker - utc) <= kWeek)
      implied = offset_minutes_rounded(broker - utc);
    std::string source = text_field(row[kSource]);
    const bool authoritative = authoritative_file_row(source);

    const auto chosen = choose_offset(
        {times->from_open_time_utc, implied, own_offset, authoritative}, !symbol.empty(),
        [&]() -> std::optional<qint64> {
          const FeedPair identity{symbol, timeframe};
          auto it = known_by_identity.find(identity);
          if (it == known_by_identity.end())
            it = known_by_identity.emplace(identity, _known_broker_offset_minutes(symbol, timeframe)).first;
          return it->second;
        });
    // UTC is rebuilt from the broker time when the two disagree with the chosen offset by 15
    // minutes or more. With both times at 1700010800 and an offset of 180, utc becomes 1700000000.
    // An offset implied by the row itself is at most 30 seconds off after rounding, so it never
    // moves utc.
    if (broker > 0 && utc > 0 && chosen && std::llabs(broker - utc - *chosen * 60) >= 900)
      utc = broker - *chosen * 60;

    const auto open = number_field(row[kOpen]);
    const auto high = number_field(row[kHigh]);
    const auto low = number_field(row[kLow]);
    const auto close = number_field(row[kClose]);
    const auto volume = number_field(row[kVolume]);
    // Missing values are already 0.0 at this point, so only a present but unreadable number drops
    // the row.
    if (!open || !high || !low || !close || !volume) continue;

    Json bar = Json::object();
    // At most 31 keys are appended below: 12 fixed ones, 16 passed through and 3 for the offset.
    // Reserving keeps the sequence from growing step by step.
    bar.get_ref<Json::object_t&>().reserve(kBarKeys);
    append(bar, "time", utc);
    append(bar, "broker_open_ts", std::max<qint64>(broker, 0));
    append(bar, "open_time_utc", utc);
    // Copied as it came, with null for a missing one, so the key exists in every bar.
    append(bar, "close_time_utc", row[kCloseTimeUtc] ? *row[kCloseTimeUtc] : Json());
    std::string broker_open_time = text_field(row[kBrokerOpenTime]);
    if (broker_open_time.empty()) broker_open_time = text_field(row[kBrokerOpenTimeText]);
    append(bar, "broker_open_time", std::move(broker_open_time));
    append(bar, "open", *open);
    append(bar, "high", *high);
    append(bar, "low", *low);
    append(bar, "close", *close);
    append(bar, "volume", *volume);
    // A row that does not say otherwise counts as a confirmed bar.
    append(bar, "confirmed", row[kConfirmed] ? truthy(*row[kConfirmed]) : true);
    // The string is moved away here, so the authoritative test has to be made before this line.
    append(bar, "source", source.empty() ? std::string("dp") : std::move(source));
    copy_pass_through(row, bar);
    // Without an offset the three keys are absent, which readers can tell from a real offset of 0.
    if (chosen) {
      append(bar, "broker_offset_minutes", *chosen);
      append(bar, "utc_offset", *chosen);
      append(bar, "utc_offset_sec", *chosen * 60);
    }
    // Same preference as bar_identity_key_for_merge, broker time before UTC, so the sort order
    // here agrees with the merge order later.
    const qint64 key = broker > 0 ? broker : utc;
    keyed.emplace_back(key, std::move(bar));
  }
  // Stability matters for equal keys: duplicates are kept in arrival order, and a later merge by
  // key lets the last one win.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  out.get_ref<Json::array_t&>().reserve(keyed.size());
  for (auto& [key, bar] : keyed) out.push_back(std::move(bar));
  // True as soon as a lookup was made, even if it found no offset.
  if (used_known_offset) *used_known_offset = !known_by_identity.empty();
  return out;
}

// Reads the cache under the lock, searches the store without it, then takes the lock again to save
// the answer. Two threads may search for the same key at once; the later write stays.
std::optional<qint64> DpChartFeed::_known_broker_offset_minutes(std::string_view raw_symbol,
                                                                std::string_view raw_timeframe) {
  using namespace dp_chart_feed_bars_cpp;
  const FeedPair key = feed_pair(raw_symbol, raw_timeframe);
  const double now = clock_->monotonic_s();
  // Copied while the lock is held, so the slow store reads below need neither the lock nor the
  // live containers.
  std::vector<FeedPair> active;
  {
    std::lock_guard lock(lock_);
    auto it = broker_offset_cache_.find(key);
    if (it != broker_offset_cache_.end()) {
      const double age = now - it->second.looked_up_monotonic;
      if (age < (it->second.offset_minutes ? kOffsetFreshS : kMissingFreshS))
        return it->second.offset_minutes;
    }
    for (const auto& [id, pair] : chart_targets_by_id_) active.push_back(pair);
    active.insert(active.end(), ready_pairs_.begin(), ready_pairs_.end());
  }

  // Converts a stored offset from seconds to minutes and treats one beyond a week as not found, so
  // the search goes on.
  const auto found_minutes = [&](std::string_view symbol,
                                 std::string_view timeframe) -> std::optional<qint64> {
    const auto [found, seconds] = _read_known_utc_offset_sec(symbol, timeframe);
    if (!found || std::llabs(seconds) > kWeek) return std::nullopt;
    return offset_minutes_rounded(seconds);
  };

  std::optional<qint64> result;
  if (!key.first.empty()) {
    const std::string display = display_symbol_from_full(key.first);
    std::vector<std::string> symbols;
    // The symbol is tried as given, in display form and as display form after a colon. Repeats are
    // skipped to save store reads, as is the bare colon left by an empty display name.
    for (const std::string& candidate : {key.first, display, ":" + display}) {
      if (candidate.empty() || candidate == ":") continue;
      if (std::find(symbols.begin(), symbols.end(), candidate) == symbols.end()) symbols.push_back(candidate);
    }
    std::vector<std::string> timeframes = {key.second};
    if (key.second != "M1") timeframes.push_back("M1");
    for (const auto& symbol : symbols) {
      for (const auto& timeframe : timeframes) {
        // The assignment inside the condition is intended. The optional is tested for presence, so
        // a found offset of 0 ends the search as well.
        if ((result = found_minutes(symbol, timeframe))) break;
      }
      if (result) break;
    }
  }
  // As a last resort the first active pair with a known offset lends it to this key, and it is
  // cached under this key like an answer of its own.
  if (!result) {
    for (const auto& pair : active) {
      if (pair.first.empty()) continue;
      if ((result = found_minutes(pair.first, pair.second))) break;
      if (pair.second != "M1" && (result = found_minutes(pair.first, "M1"))) break;
    }
  }

  std::lock_guard lock(lock_);
  // Refreshing a key that is already cached evicts nothing. A new key in a full cache pushes out
  // the entry with the oldest lookup time.
  if (!broker_offset_cache_.count(key) && broker_offset_cache_.size() >= kOffsetCacheSize) {
    auto oldest = std::min_element(broker_offset_cache_.begin(), broker_offset_cache_.end(),
                                   [](const auto& a, const auto& b) {
                                     return a.second.looked_up_monotonic < b.second.looked_up_monotonic;
                                   });
    broker_offset_cache_.erase(oldest);
  }
  // Misses are stored too. The time is the one taken before the search, so a slow search uses up
  // part of the entry's lifetime.
  broker_offset_cache_[key] = OffsetCacheEntry{now, result};
  return result;
}

// Returns whether an offset was found, and its seconds. The remembered value is asked first, then
// the key-value text, then get_utc_offset.
std::pair<bool, qint64> DpChartFeed::_read_known_utc_offset_sec(std::string_view raw_symbol,
                                                                std::string_view raw_timeframe) {
  const FeedPair pair = feed_pair(raw_symbol, raw_timeframe);
  if (pair.first.empty() || !store_) return {false, 0};
  const std::string kv_key = "utc_offset_sec:" + pair.first + ":" + pair.second;
  const auto from_kv = [&]() -> std::optional<qint64> {
    const auto text = store_->get_kv(kv_key);
    if (!text) return std::nullopt;
    const auto number = to_number(std::string_view(*text));
    // The bound is far inside the range of qint64, so the cast below is defined. Fractions are cut
    // towards zero: 7200.9 gives 7200.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 9e15) return std::nullopt;
    return static_cast<qint64>(std::trunc(*number));
  };
  // A zero from the store's memory or from get_utc_offset does not count as an answer; a zero
  // offset is reported as found only through the key-value text.
  if (const auto memory = store_->remembered_utc_offset(pair.first, pair.second); memory && *memory != 0)
    return {true, *memory};
  if (const auto kv = from_kv()) return {true, *kv};
  if (const qint64 derived = store_->get_utc_offset(pair.first, pair.second); derived != 0)
    return {true, derived};
  // Read a second time so that a value which appeared while get_utc_offset ran is still used.
  if (const auto kv = from_kv()) return {true, *kv};
  return {false, 0};
}

// Prefers the broker time of a stored bar with exactly this UTC time and otherwise computes it:
// 1700000000 with an offset of 120 gives 1700007200. A return of 0 means unknown.
qint64 DpChartFeed::_exact_broker_open_ts(std::string_view raw_symbol, std::string_view raw_timeframe,
                                          qint64 utc_time) {
  if (trim(raw_symbol).empty() || trim(raw_timeframe).empty() || utc_time <= 0) return 0;
  const FeedPair pair = feed_pair(raw_symbol, raw_timeframe);
  if (store_) {
    const auto bars = store_->get_bars_range(pair.first, pair.second, utc_time, utc_time + 1);
    if (bars.ok) {
      for (const auto& bar : bars.data) {
        if (bar.time == utc_time && bar.broker_open_ts > 0) return bar.broker_open_ts;
      }
    }
  }
  if (const auto offset = _known_broker_offset_minutes(pair.first, pair.second))
    return utc_time + *offset * 60;
  return 0;
}

// Delegates so that sorting and merging share one notion of a bar's identity; 0 means that the bar
// has none.
qint64 DpChartFeed::_bar_sort_key_for_target(const Json& bar) {
  return bar_identity_key_for_merge(bar);
}

}  // namespace vantrel
