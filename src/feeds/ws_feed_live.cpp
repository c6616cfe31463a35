// The market feed's live bar path: open times of received bars, coercion,
// the guards of a chart's live tail, promotion of closed bars, gaps and the
// bars built from raw ticks.
#include <algorithm>
#include <cmath>

#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "feeds/ws_feed_internal.h"
#include "feeds/ws_feed_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace ws_feed_live_cpp {

using Pair = LiveFeed::Pair;

// A key whose value is null counts as present, so it still wins over the alternative keys tried
// after it.
bool present(const Json& m, const char* key) { return m.is_object() && m.contains(key); }

// Returns a reference in every case: into the message when the key exists, otherwise to one shared
// null. It is valid only as long as the message is.
const Json& field(const Json& m, const char* key) {
  static const Json null_value;
  if (!m.is_object()) return null_value;
  const auto it = m.find(key);
  return it == m.end() ? null_value : *it;
}

qint64 seconds_of(const Json& m, const char* key) { return _epoch_number_to_seconds(field(m, key)); }

// How far ahead of the clock a bar may open: two steps, but at least 10 s. A 60 s step allows 120
// s, a 1 s step allows 10 s.
qint64 future_grace(qint64 step) { return std::max<qint64>(10, 2 * step); }

// The stale-bar and tail guards apply to these two sources; history and sync bars pass them
// unchanged.
bool is_live_source(const std::string& source) { return source == "push" || source == "push_batch"; }

// A price short key first; a value that is no number throws, dropping the
// message whole, as a broken message should be.
std::optional<double> price(const Json& m, const char* short_key, const char* long_key, bool strict) {
  const Json* v = nullptr;
  if (present(m, short_key)) {
    v = &field(m, short_key);
  } else if (present(m, long_key)) {
    v = &field(m, long_key);
  }
  // Null counts as not given and does not throw, even in strict mode. Because the short key wins
  // when present, {"o": null, "open": 5} yields nothing.
  if (!v || v->is_null()) return std::nullopt;
  const auto n = to_finite(*v);
  if (!n && strict) throw std::runtime_error(std::string("price is not a number: ") + long_key);
  return n;
}

void copy_offsets(Json& out, const Json& raw) {
  if (present(raw, "utc_offset")) out["utc_offset"] = to_int(field(raw, "utc_offset")).value_or(0);
  if (present(raw, "utc_offset_sec")) {
    // The value in seconds wins. Otherwise utc_offset is taken as minutes, so 120 becomes 7200.
    out["utc_offset_sec"] = to_int(field(raw, "utc_offset_sec")).value_or(0);
  } else if (present(raw, "utc_offset")) {
    out["utc_offset_sec"] = to_int(field(raw, "utc_offset")).value_or(0) * 60;
  }
}

// A failed read and a missing bar look the same to callers: no current bar.
std::optional<CurrentBar> current_bar(CandleStore* store, const Pair& pair) {
  if (!store) return std::nullopt;
  auto r = store->get_current_bar(pair.first, pair.second);
  return r.ok ? r.data : std::nullopt;
}

qint64 last_history_time(CandleStore* store, const Pair& pair) {
  if (!store) return 0;
  auto r = store->get_last_bar_time(pair.first, pair.second);
  return r.ok && r.data ? *r.data : 0;
}

}  // namespace ws_feed_live_cpp

// Finds the open time to measure new bars against, trying the cheap cache first, then stored
// history, then the stored current bar. Zero means none was found.
qint64 LiveFeed::Impl::known_chart_anchor_t(const Pair& pair) {
  using namespace ws_feed_live_cpp;
  const qint64 now = static_cast<qint64>(wall_s());
  const qint64 limit = now + future_grace(live_feed_tf_seconds(pair.second));
  // A time too far ahead of the clock is passed over for the next source; as an anchor it would
  // pull correct bars towards the future.
  const auto usable = [&](qint64 t) { return t > 0 && t <= limit; };
  qint64 cached = 0;
  {
    std::lock_guard guard(lock);
    if (auto it = chart_last_t.find(pair); it != chart_last_t.end()) cached = it->second;
  }
  if (usable(cached)) return cached;
  if (const qint64 t = last_history_time(store, pair); usable(t)) return t;
  if (const auto cur = current_bar(store, pair); cur && usable(cur->time)) return cur->time;
  return 0;
}

// Settles a bar's open time in UTC seconds when the sender may have used local time. Explicit UTC
// marks are followed first; otherwise the possible readings are compared with the chart's known
// tail. A result of zero or less means no usable time.
qint64 LiveFeed::Impl::coerce_payload_bar_time_utc(const Json& bar, const std::string& full, const std::string& tf,
                                                   const std::string& source) {
  using namespace ws_feed_live_cpp;
  if (!bar.is_object()) return 0;
  const qint64 explicit_t = present(bar, "bar_time_utc_sec") ? seconds_of(bar, "bar_time_utc_sec") : 0;
  // Only a JSON true counts. Such a bar is taken as UTC already, so no offset is applied, and the
  // first key present decides even if its value is unusable.
  if (present(bar, "is_canonical_utc") && field(bar, "is_canonical_utc") == true) {
    if (explicit_t > 0) return explicit_t;
    for (const char* key : {"time", "open_time", "t", "raw_open_time"})
      if (present(bar, key)) return seconds_of(bar, key);
    return 0;
  }
  // For live sources the explicit time becomes one candidate among several and still has to fit
  // the chart's tail.
  if (explicit_t > 0 && !is_live_source(source)) return explicit_t;
  // A bar that has "time" as its only open-time key is read as UTC, without offset correction.
  if (present(bar, "time") && !present(bar, "open_time") && !present(bar, "t")) return seconds_of(bar, "time");
  qint64 raw = 0;
  for (const char* key : {"open_time", "t", "time"}) {
    if (present(bar, key)) {
      raw = seconds_of(bar, key);
      break;
    }
  }
  raw = std::max<qint64>(0, raw);
  const qint64 raw_open = present(bar, "raw_open_time") ? seconds_of(bar, "raw_open_time") : 0;
  qint64 offset = _payload_utc_offset_sec(bar);
  // The stored offset is only a fallback for a payload that gives none, or gives zero.
  if (offset == 0 && !full.empty() && store) {
    auto stored = capture("live feed offset", [&] { return store->get_utc_offset(full, tf); });
    if (stored.ok) offset = stored.data;
  }
  std::vector<qint64> candidates;
  const auto add = [&](qint64 c) {
    if (c > 0 && std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
  };
  std::vector<qint64> bases;
  for (const qint64 b : {explicit_t, raw, raw_open})
    if (b > 0) bases.push_back(b);
  for (const qint64 b : bases) add(b);
  // Both directions are tried, and the anchor picks the one that fits. With anchor 36000, raw time
  // 43260 and offset 7200, the candidates are 43260, 36060 and 50460; 36060 lies only 60 s from
  // the anchor and wins.
  if (offset != 0) {
    for (const qint64 b : bases) {
      add(b - offset);
      add(b + offset);
    }
  }
  const qint64 anchor = is_live_source(source) && !full.empty() ? known_chart_anchor_t({full, tf}) : 0;
  if (anchor > 0 && !candidates.empty()) {
    const qint64 step = live_feed_tf_seconds(tf);
    using Score = std::tuple<qint64, qint64, qint64>;
    // Tuples compare from left to right: nearest to the anchor first, then nearest to the raw
    // time, then the earlier time, so a tie has one fixed outcome.
    std::optional<Score> best;
    const auto consider = [&](qint64 c) {
      const Score score{std::llabs(c - anchor), std::llabs(c - raw), c};
      if (!best || score < *best) best = score;
    };
    for (const qint64 c : candidates) {
      consider(c);
      const qint64 aligned = _align_bucket_to_anchor(c, step, anchor);
      // The aligned time is considered only if it is not a candidate already, since those get
      // their own turn.
      if (aligned > 0 && std::find(candidates.begin(), candidates.end(), aligned) == candidates.end())
        consider(aligned);
    }
    // Safe to dereference, as the candidate list is not empty and its first entry sets best.
    const qint64 chosen = std::get<2>(*best);
    // A single push that falls inside the anchor's bar is an update of it. With a 60 s step and
    // anchor 36000, a chosen time of 36042 returns 36000. Batches are left out because their bars
    // carry times of their own.
    if (source == "push" && chosen >= anchor && chosen < anchor + step) return anchor;
    return chosen;
  }
  if (explicit_t > 0) return explicit_t;
  // With no anchor to decide the direction, the offset is subtracted: 43200 with offset 7200 gives
  // 36000.
  if (offset != 0 && raw > 0) return raw - offset;
  return raw;
}

// Needs a complete bar. A missing or null price gives no result, whereas a price that is no number
// throws and ends the handling of the whole message.
std::optional<Json> LiveFeed::Impl::coerce_bar(const Json& bar, const std::string& full, const std::string& tf,
                                               const std::string& source) {
  using namespace ws_feed_live_cpp;
  if (!bar.is_object()) return std::nullopt;
  const auto o = price(bar, "o", "open", true);
  const auto h = price(bar, "h", "high", true);
  const auto l = price(bar, "l", "low", true);
  const auto c = price(bar, "c", "close", true);
  const qint64 t = coerce_payload_bar_time_utc(bar, full, tf, source);
  if (t <= 0 || !o || !h || !l || !c) return std::nullopt;
  const Json& v = present(bar, "v") ? field(bar, "v") : field(bar, "volume");
  Json out{{"time", t}, {"open", *o}, {"high", *h}, {"low", *l}, {"close", *c}, {"volume", to_number_or(v, 0.0)}};
  copy_offsets(out, bar);
  return out;
}

// Builds a full bar from an update that may lack prices, filling the gaps from the pair's previous
// bar. If that was at 60 with close 1.10 and the update at 120 has only close 1.12, the result
// opens at 1.10, with high 1.12 and low 1.10.
std::optional<Json> LiveFeed::Impl::coerce_bar_partial(const Json& bar, const std::string& full,
                                                       const std::string& tf) {
  using namespace ws_feed_live_cpp;
  const qint64 t = coerce_payload_bar_time_utc(bar, full, tf, "push");
  if (t <= 0) return std::nullopt;
  // Not strict: a price that can't be read counts as not given and is filled in below.
  const auto given = [&](const char* s, const char* l) { return price(bar, s, l, false); };
  auto o = given("o", "open");
  auto h = given("h", "high");
  auto l = given("l", "low");
  auto c = given("c", "close");
  const Pair pair{full, tf};
  Json previous;
  {
    std::lock_guard guard(lock);
    if (auto it = chart_last_bar_cache.find(pair); it != chart_last_bar_cache.end()) previous = it->second;
  }
  // The store is asked only when the cache has no bar for the pair, for example before the first
  // live update.
  if (!previous.is_object()) {
    if (const auto cur = current_bar(store, pair)) previous = current_bar_to_json(*cur);
  }
  const qint64 prev_t = previous.is_object() ? to_int(field(previous, "time")).value_or(0) : 0;
  const auto prev_price = [&](const char* key) { return to_finite(field(previous, key)); };
  // The old close may stand in only within the same bar; for a new bar it would invent a price, so
  // the update is dropped.
  if (!c && prev_t == t) c = prev_price("close");
  if (!c) return std::nullopt;
  if (!o) o = prev_t < t && prev_price("close") ? prev_price("close") : c;
  // Open and close always take part, so the high can't end up below them nor the low above them,
  // whatever the payload says.
  std::vector<double> highs{*o, *c};
  std::vector<double> lows{*o, *c};
  if (h) highs.push_back(*h);
  if (l) lows.push_back(*l);
  // Within one bar the range can only widen, so the earlier extremes are kept.
  if (prev_t == t) {
    if (const auto ph = prev_price("high")) highs.push_back(*ph);
    if (const auto pl = prev_price("low")) lows.push_back(*pl);
  }
  const Json& v = present(bar, "v") ? field(bar, "v") : field(bar, "volume");
  Json out{{"time", t},
           {"open", *o},
           {"high", *std::max_element(highs.begin(), highs.end())},
           {"low", *std::min_element(lows.begin(), lows.end())},
           {"close", *c},
           {"volume", to_number_or(v, 0.0)}};
  copy_offsets(out, bar);
  // A payload without an offset gets the stored one, so the result still says which offset
  // applies.
  if (!present(bar, "utc_offset") && !present(bar, "utc_offset_sec") && store) {
    auto stored = capture("live feed offset", [&] { return store->get_utc_offset(full, tf); });
    if (stored.ok) out["utc_offset_sec"] = stored.data;
  }
  return out;
}

// Drops live bars that lie too far from the chart's known tail, so that a late or misdated push
// can't disturb it. Without any known tail every bar passes.
std::vector<Json> LiveFeed::Impl::filter_stale_live_bars(const Pair& pair, std::vector<Json> bars,
                                                         const std::string& source) {
  using namespace ws_feed_live_cpp;
  if (!is_live_source(source) || bars.empty()) return bars;
  const qint64 step = live_feed_tf_seconds(pair.second);
  const qint64 now = static_cast<qint64>(wall_s());
  const qint64 grace_limit = now + future_grace(step);
  qint64 anchor = 0;
  {
    std::lock_guard guard(lock);
    if (auto it = chart_last_t.find(pair); it != chart_last_t.end()) anchor = it->second;
  }
  if (anchor <= 0) anchor = last_history_time(store, pair);
  // A remembered time beyond the grace limit would make all current bars look stale, so it is
  // discarded and the current bar is tried instead.
  if (anchor > grace_limit) anchor = 0;
  if (anchor <= 0) {
    if (const auto cur = current_bar(store, pair)) anchor = cur->time;
    if (anchor > grace_limit) anchor = 0;
  }
  if (anchor <= 0) return bars;
  const qint64 lo = std::max<qint64>(0, anchor - 2 * step);
  const qint64 hi = anchor + 2 * step;
  const qint64 live_floor = std::max<qint64>(0, now - 4 * step);
  std::vector<Json> kept;
  for (auto& bar : bars) {
    const qint64 t = to_int(field(bar, "time")).value_or(0);
    if (t <= 0 || t < lo) continue;
    // A bar beyond the window still passes if it is close to the clock, so a chart can catch up
    // after a break. With a 60 s step, anchor 36000 and clock 36600, the window ends at 36120: a
    // bar at 36540 is kept, as it lies between 36360 and 36720, but one at 36300 is dropped.
    if (t > hi && !(t >= live_floor && t <= grace_limit)) continue;
    kept.push_back(std::move(bar));
  }
  return kept;
}

// Reconciles live bars with the cached last bar and updates the cache as it goes. An empty result
// tells the caller to ignore the message.
std::vector<Json> LiveFeed::Impl::canonicalize_live_bar0_bars(const Pair& pair, std::vector<Json> bars,
                                                              const std::string& source) {
  if (!ws_feed_live_cpp::is_live_source(source) || bars.empty()) return bars;
  // Takes the lock on each call, so it must not be used where the lock is already held.
  const auto cached = [&] {
    std::lock_guard guard(lock);
    auto it = chart_last_bar_cache.find(pair);
    return it == chart_last_bar_cache.end() ? Json() : it->second;
  };
  const qint64 cached_t = _payload_bar_time_utc(cached());
  std::vector<Json> out;
  for (auto& bar : bars) {
    if (!bar.is_object()) continue;
    const qint64 t = _payload_bar_time_utc(bar);
    if (t <= 0) continue;
    // A single push older than the cached bar is late and is dropped. A batch may rightly contain
    // earlier bars next to the newest one.
    if (source == "push" && t < cached_t) continue;
    auto first = _canonical_live_bar0_update(cached(), bar);
    if (!first) {
      out.push_back(std::move(bar));
      continue;
    }
    // The cache may have changed since the first comparison, so it is read again and written under
    // one lock; otherwise a newer bar could be overwritten.
    std::lock_guard guard(lock);
    auto it = chart_last_bar_cache.find(pair);
    const Json now_cached = it == chart_last_bar_cache.end() ? Json() : it->second;
    auto second = _canonical_live_bar0_update(now_cached, *first);
    if (!second) {
      // If the second comparison gives nothing, a batch keeps its bar as received, while a single
      // push is dropped.
      if (source == "push_batch") out.push_back(std::move(bar));
      continue;
    }
    // Written inside the loop, so the next bar of a batch is compared with this one.
    chart_last_bar_cache[pair] = *second;
    out.push_back(std::move(*second));
  }
  if (cached_t > 0) {
    qint64 newest = 0;
    for (const auto& b : out) newest = std::max(newest, _payload_bar_time_utc(b));
    // A batch that ends before the cached bar has nothing new for the tail and is discarded as a
    // whole.
    if (newest < cached_t) return {};
  }
  return out;
}

// When a later bar arrives, the stored current bar is closed and is copied into history before it
// gets overwritten. It is marked as unconfirmed, since it was put together from live data. The
// capture keeps a store error from blocking the new bar.
void LiveFeed::Impl::promote_closed_current_bar(const Pair& pair, qint64 incoming_t) {
  if (incoming_t <= 0 || !store) return;
  (void)capture("live feed promotion", [&] {
    const auto cur = ws_feed_live_cpp::current_bar(store, pair);
    // Equal times mean another update of the same bar, which is still open.
    if (!cur || cur->time <= 0 || incoming_t <= cur->time) return;
    Json copy = current_bar_to_json(*cur);
    copy["confirmed"] = false;
    copy["source"] = "live_promoted";
    (void)store->upsert_bars(pair.first, pair.second, Json::array({copy}));
  });
}

qint64 LiveFeed::Impl::apply_live_state(const Pair& pair, qint64 newest_t, const Json* cache_bar) {
  std::lock_guard guard(lock);
  qint64& last = chart_last_t[pair];
  // Copied before the update, because last refers to the map entry itself. For a new pair it is 0,
  // which gap_rule takes as "nothing to compare".
  const qint64 previous = last;
  chart_last_recv[pair] = wall_s();
  last = std::max(last, newest_t);
  if (cache_bar) chart_last_bar_cache[pair] = *cache_bar;
  return previous;
}

// Requests a catch-up when bars are missing between two live ones. With a 60 s step, 36000
// followed by 36240 means 3 missing bars; the request starts at 35880 and asks for at least 5.
void LiveFeed::Impl::gap_rule(const Pair& pair, qint64 previous_t, qint64 newest_t) {
  if (previous_t <= 0 || newest_t <= 0) return;
  const qint64 step = live_feed_tf_seconds(pair.second);
  // The tenth of a step in tolerance lets slightly irregular open times pass as neighbours.
  if (static_cast<double>(newest_t - previous_t) <= 1.1 * static_cast<double>(step)) return;
  const qint64 missing = (newest_t - previous_t) / step - 1;
  if (missing < 1) return;
  LiveFeed::ChartSync sync;
  sync.limit = 600;
  sync.tag = "gap";
  sync.force = true;
  // Two more than the missing count, for the bars on either side, but never below 3 or above 25:
  // one missing bar asks for 3, forty ask for 25.
  sync.min_bars = std::min<qint64>(25, std::max<qint64>(3, missing + 2));
  sync.baseline_t = previous_t;
  // Starts two bars before the last known one, so the reply overlaps what the chart already has.
  q->request_chart_sync(pair.first, pair.second, std::max<qint64>(0, previous_t - 2 * step), sync);
}

// Builds or extends a candle from a raw tick for each subscribed timeframe of its symbol. Charts
// fed by server bars are skipped unless those bars have stopped coming.
void LiveFeed::Impl::handle_tick(const Json& message) {
  using namespace ws_feed_live_cpp;
  std::string symbol;
  for (const char* key : {"symbol", "sym", "s"}) {
    if (present(message, key) && !to_text(field(message, key)).empty()) {
      symbol = to_text(field(message, key));
      break;
    }
  }
  const std::string full = live_feed_full_symbol(symbol);
  if (full.empty()) return;
  const double now = wall_s();
  qint64 tick_us = 0;
  for (const char* key : {"tick_time", "time", "t", "open_time"}) {
    if (present(message, key)) {
      tick_us = _epoch_number_to_microseconds(field(message, key));
      break;
    }
  }
  const qint64 tick_s = tick_us > 0 ? tick_us / 1'000'000 : 0;
  qint64 seq = 0;
  std::set<Pair> subscribed;
  std::set<Pair> guarded;
  std::set<Pair> loaded;
  std::map<Pair, double> receipts;
  {
    std::lock_guard guard(lock);
    symbol_last_tick_recv[full] = now;
    if (tick_us > 0) seq = ++live_tick_seq;
    // The sets are copied so that the loop below runs without the lock, which the methods it calls
    // take themselves.
    subscribed = subs;
    guarded = stream_targets;
    guarded.insert(stream_subscribed.begin(), stream_subscribed.end());
    loaded = stream_loaded;
    receipts = chart_last_recv;
  }
  qint64 offset = 0;
  for (const char* key : {"utc_offset_sec", "utc_offset", "u"}) {
    if (present(message, key) && truthy(field(message, key))) {
      offset = to_int(field(message, key)).value_or(0);
      break;
    }
  }
  // Values up to 720 either way are read as minutes, which covers twelve hours: 120 becomes 7200,
  // while 7200 stays as it is.
  if (std::llabs(offset) <= 720) offset *= 60;
  if (offset == 0 && store) {
    auto stored = capture("live feed offset", [&] { return store->get_utc_offset(full, "M1"); });
    if (stored.ok) offset = stored.data;
  }
  const double bid = to_finite(field(message, "bid")).value_or(0.0);
  const double ask = to_finite(field(message, "ask")).value_or(0.0);
  // A "c" field wins when present, even if unreadable, which then gives 0 and ends the tick below.
  // Otherwise the bid is used, and the ask if the bid is missing or zero.
  const double px = present(message, "c") ? to_finite(field(message, "c")).value_or(0.0) : (bid != 0 ? bid : ask);
  // A tick without a price moves no candle.
  if (!(px > 0)) return;

  for (const Pair& sub : subscribed) {
    if (sub.first != full) continue;
    // The timeframe is upper-cased so that the lookups in guarded, loaded and receipts match their
    // keys.
    const Pair pair{sub.first, to_upper(sub.second)};
    if (guarded.count(pair)) {
      const auto r = receipts.find(pair);
      if (!_stream_chart_needs_tick_fallback(loaded.count(pair) > 0, r == receipts.end() ? 0.0 : r->second, now))
        continue;
    }
    const auto cur = current_bar(store, pair);
    // Bucket times are counted from the bar the chart already has, so ticks join its grid.
    const qint64 anchor = cur && cur->time > 0 ? cur->time : last_history_time(store, pair);
    const qint64 open_t = _resolve_tick_bucket_open_time(tick_s, live_feed_tf_seconds(pair.second), anchor, offset);
    if (open_t <= 0) continue;
    double open = px;
    double high = px;
    double low = px;
    const bool same = cur && cur->time == open_t;
    // A tick within the stored bar keeps its open and widens its range; any other tick starts a
    // bar with all four prices equal. A stored low of 0 counts as unset, since taking the minimum
    // would keep it at 0.
    if (same) {
      open = cur->open;
      high = std::max(cur->high, px);
      low = cur->low > 0 ? std::min(cur->low, px) : px;
    }
    Json bar{{"time", open_t}, {"open", open}, {"high", high}, {"low", low}, {"close", px},
             {"volume", to_number_or(field(message, "v"), 0.0)}, {"bid", bid}, {"ask", ask}};
    if (tick_us > 0) {
      bar["tick_time_us"] = tick_us;
      bar["close_tick_us"] = tick_us;
      // The opening stamp is set only when the bar starts; later ticks move just the closing one.
      if (!same) bar["open_tick_us"] = tick_us;
    }
    if (seq > 0) {
      bar["tick_seq"] = seq;
      bar["close_tick_seq"] = seq;
      if (!same) bar["open_tick_seq"] = seq;
    }
    // From here on the order is the same as in handle_live_bar, so ticks and pushed bars obey the
    // same rules.
    auto kept = filter_stale_live_bars(pair, {bar}, "push");
    if (kept.empty()) continue;
    kept = canonicalize_live_bar0_bars(pair, std::move(kept), "push");
    if (kept.empty()) continue;
    const Json final_bar = kept.back();
    const qint64 t = final_bar.value("time", qint64{0});
    promote_closed_current_bar(pair, t);
    const qint64 previous = apply_live_state(pair, t, &final_bar);
    if (store) (void)store->upsert_current_bar(pair.first, pair.second, final_bar);
    gap_rule(pair, previous, t);
    emit q->last_bar(QString::fromStdString(pair.first), QString::fromStdString(pair.second), final_bar);
  }
}

// Takes one pushed bar through coercion and both guards, then updates state, store and listeners.
// A price that is no number throws out of here to the capture around process_msg, before anything
// has been changed.
void LiveFeed::Impl::handle_live_bar(const Json& message, const std::string& full, const std::string& tf) {
  const auto pair = live_feed_pair(full, tf);
  if (!pair) return;
  auto bar = coerce_bar(message, pair->first, pair->second, "push");
  if (!bar) return;
  auto kept = filter_stale_live_bars(*pair, {*bar}, "push");
  if (kept.empty()) return;
  kept = canonicalize_live_bar0_bars(*pair, std::move(kept), "push");
  if (kept.empty()) return;
  const Json final_bar = kept.back();
  const qint64 t = final_bar.value("time", qint64{0});
  // The order matters: the old bar is saved before it is replaced, and the previous time is
  // fetched before the gap check uses it.
  promote_closed_current_bar(*pair, t);
  const qint64 previous = apply_live_state(*pair, t, &final_bar);
  if (store) (void)store->upsert_current_bar(pair->first, pair->second, final_bar);
  gap_rule(*pair, previous, t);
  // Emitted last, so a slot that reads the store or asks the feed finds this bar already applied.
  emit q->last_bar(QString::fromStdString(pair->first), QString::fromStdString(pair->second), final_bar);
}

}  // namespace vantrel
