// What the market feed asks for and when: polled and streamed pairs, plain
// requests, chart syncs under a cooldown with pending records and retries,
// and the state loop that heals quiet streams.
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/ws_feed_internal.h"
#include "feeds/ws_feed_rules.h"

namespace vantrel {

namespace ws_feed_targets_cpp {

using Pair = LiveFeed::Pair;

// Upper bound for the bar counts that clamp_count passes on; request_chart_sync applies the same
// 60000 to its limit.
constexpr int kMaxCount = 60000;

// The clamp runs on the 64-bit value before the cast, so a huge count cannot wrap when it is
// narrowed to int: 0 becomes 1 and 70000 becomes 60000.
int clamp_count(long long n) { return static_cast<int>(std::clamp<long long>(n, 1, kMaxCount)); }

// Messages carry the display symbol, while the sets and maps in this code are keyed by the pair
// that live_feed_pair returns. Convert only when building a message, never for a lookup.
std::string wire(const std::string& full_symbol) { return display_symbol_from_full(full_symbol); }

// A failed settings read or a value of zero or less falls through to the caller's fallback, and a
// fallback that is not positive becomes 1500, so the result is at least 1.
int initial_count(int fallback) {
  auto n = capture("live feed initial count", [] { return general_settings::get_initial_chart_load_candles(); });
  return n.ok && n.data > 0 ? n.data : (fallback > 0 ? fallback : 1500);
}

// Pairs that live_feed_pair rejects are dropped without an error, and spellings that it maps to
// the same pair collapse into one entry.
std::set<Pair> normalized(const std::set<Pair>& targets) {
  std::set<Pair> out;
  for (const auto& [symbol, tf] : targets)
    if (auto pair = live_feed_pair(symbol, tf)) out.insert(*pair);
  return out;
}

}  // namespace ws_feed_targets_cpp

// ---- poll targets

void LiveFeed::set_poll_targets(const std::set<Pair>& targets, const Json& count, const Json& interval_ms) {
  // Parsing is done before the lock is taken, so the loops wait only for the assignments. An
  // unreadable count becomes 100. An unreadable interval becomes 0.1 s, and a readable one is held
  // to at least 0.05 s, so 20 ms is stored as 0.05.
  const auto wanted = ws_feed_targets_cpp::normalized(targets);
  const int n = static_cast<int>(std::max<long long>(1, to_int(count).value_or(100)));
  const auto ms = to_finite(interval_ms);
  const double interval = ms ? std::max(0.05, *ms / 1000.0) : 0.1;
  {
    std::lock_guard guard(d_->lock);
    d_->poll_targets = wanted;
    d_->poll_count = n;
    d_->poll_interval = interval;
    // Timing marks of dropped pairs go too. Otherwise a pair that is removed and soon added again
    // would wait on its old marks instead of being due at once.
    std::erase_if(d_->poll_last, [&](const auto& e) { return !wanted.count(e.first); });
    std::erase_if(d_->poll_inflight, [&](const auto& e) { return !wanted.count(e.first); });
  }
  // The poll loop may be in a long or unbounded wait, so it has to be woken to see the new
  // targets.
  d_->wake_poll();
}

// Picks the pairs to poll now, stamps them under the same lock, and works out how long the loop
// may sleep. A pair is due one interval after its last poll, but not before the timeout while its
// in-flight mark stands. With an interval of 0.1 s the timeout is 0.5 s: a pair polled at 10.0 and
// still marked at 10.2 is held until 10.5, giving a delay of 0.3 s.
LiveFeed::Impl::DuePolls LiveFeed::Impl::_collect_due_poll_targets(double now) {
  DuePolls out;
  std::lock_guard guard(lock);
  out.count = poll_count;
  const double timeout = std::max(0.5, 3.0 * poll_interval);
  std::optional<double> earliest;
  for (const Pair& target : poll_targets) {  // a std::set: sorted
    double due_at = now;
    // A pair with no stamp keeps due_at equal to now and is therefore polled on the first pass.
    if (auto last = poll_last.find(target); last != poll_last.end()) due_at = last->second + poll_interval;
    if (auto flight = poll_inflight.find(target); flight != poll_inflight.end() && now - flight->second < timeout)
      due_at = std::max(due_at, flight->second + timeout);
    if (due_at <= now) {
      poll_last[target] = now;
      poll_inflight[target] = now;
      out.due.push_back(target);
      // The pair has just been stamped, so it next matters when its request times out. Leaving
      // due_at in the past would cut the sleep to the 0.01 s minimum.
      due_at = now + timeout;
    }
    if (!earliest || due_at < *earliest) earliest = due_at;
  }
  out.delay_s = std::max(0.01, earliest ? *earliest - now : 0.01);
  return out;
}

// Explicit poll targets take precedence: the subscribed pairs are handed back only when no poll
// target is set. The count is returned in both cases.
std::pair<std::vector<LiveFeed::Pair>, int> LiveFeed::Impl::_legacy_connect_poll_prime() {
  std::lock_guard guard(lock);
  if (!poll_targets.empty()) return {{}, poll_count};
  return {std::vector<Pair>(subs.begin(), subs.end()), poll_count};
}

// Runs until stop is set: sleeps without a limit while there is nothing to poll, otherwise sends
// the due requests and sleeps until the next one. The feed lock is not held during a send.
void LiveFeed::Impl::poll_loop() {
  while (!stop.load()) {
    {
      std::lock_guard guard(wake_mu);
      // The flag is cleared before the state is read. A wake that arrives after this point sets it
      // again and ends the wait below at once; clearing it later could lose that wake.
      wake_flag = false;
    }
    bool idle = false;
    {
      std::lock_guard guard(lock);
      idle = !connected || !ws || poll_targets.empty();
    }
    if (idle) {
      std::unique_lock guard(wake_mu);
      wake_cv.wait(guard, [&] { return wake_flag || stop.load(); });
      continue;
    }
    const DuePolls due = _collect_due_poll_targets(mono_s());
    for (const Pair& pair : due.due) {
      bool skip = false;
      {
        std::lock_guard guard(lock);
        // The lock was free since the pairs were collected, so the connection may have dropped or
        // the target been removed. Clearing the in-flight mark keeps an unsent request from
        // blocking the pair for a whole timeout.
        skip = stop.load() || !connected || !poll_targets.count(pair);
        if (skip) poll_inflight.erase(pair);
      }
      if (skip) continue;
      // An exception from the request is captured here instead of ending the loop. The in-flight
      // mark is then removed, so the next try waits one poll interval from the last stamp rather
      // than the longer timeout.
      auto sent = capture("live feed poll", [&] { q->request_bars(pair.first, pair.second, due.count, "poll"); });
      if (!sent) {
        std::lock_guard guard(lock);
        poll_inflight.erase(pair);
        wake_poll();
      }
    }
    std::unique_lock guard(wake_mu);
    wake_cv.wait_for(guard, std::chrono::duration<double>(due.delay_s), [&] { return wake_flag || stop.load(); });
  }
}

// ---- stream targets and readiness

void LiveFeed::set_stream_targets(const std::set<Pair>& targets, const Json& count) {
  namespace t = ws_feed_targets_cpp;
  // Pairs present in both the old and new sets keep their loaded and subscribed marks. Added pairs
  // start with neither, so mark_stream_ready has to run for them before load_complete is sent.
  const auto wanted = t::normalized(targets);
  long long n = to_int(count).value_or(0);
  if (n <= 0) n = t::initial_count(1500);
  std::vector<Pair> removed;
  {
    std::lock_guard guard(d_->lock);
    for (const auto& pair : d_->stream_targets)
      if (!wanted.count(pair)) removed.push_back(pair);
    for (const auto& pair : wanted) {
      if (d_->stream_targets.count(pair)) continue;
      // A loaded mark can exist already, because mark_stream_ready records it even for a pair that
      // is not a target.
      d_->stream_loaded.erase(pair);
      d_->stream_subscribed.erase(pair);
    }
    for (const auto& pair : removed) {
      d_->stream_loaded.erase(pair);
      d_->stream_subscribed.erase(pair);
    }
    d_->stream_targets = wanted;
    d_->stream_count = t::clamp_count(n);
  }
  // Unsubscribe messages go out after the lock is released, from the list gathered while the old
  // target set was still in place.
  for (const auto& [symbol, tf] : removed)
    d_->send(Json{{"type", "chart_unsubscribe"}, {"symbol", t::wire(symbol)}, {"timeframe", tf}});
}

// Asks for a chart afresh and drops the pair's sync bookkeeping, so no old retry continues and the
// next chart sync is not held back by the cooldown. The count used also becomes the shared
// stream_count, which later handshakes for other pairs fall back on.
void LiveFeed::send_chart_handshake(const std::string& full_symbol, const std::string& timeframe, const Json& count) {
  namespace t = ws_feed_targets_cpp;
  const auto pair = live_feed_pair(full_symbol, timeframe);
  if (!pair) return;
  int n = 0;
  {
    std::lock_guard guard(d_->lock);
    // A null count means the configured initial count, with stream_count as fallback. A count that
    // is given but unreadable uses stream_count directly, and zero or a negative number is clamped
    // to 1.
    if (count.is_null()) {
      n = t::initial_count(d_->stream_count);
    } else {
      n = static_cast<int>(to_int(count).value_or(d_->stream_count));
    }
    n = t::clamp_count(n);
    d_->stream_count = n;
    d_->post_snapshot_done.erase(*pair);
    d_->sync_pending.erase(*pair);
    d_->chart_last_sync_req.erase(*pair);
  }
  d_->send(Json{{"type", "chart_handshake"}, {"symbol", t::wire(pair->first)}, {"timeframe", pair->second}, {"count", n}});
}

// Records that the chart is loaded and sends load_complete once for a target: the subscribed mark
// is set under the lock before the send, so a repeated or concurrent call returns early while the
// mark stands.
void LiveFeed::mark_stream_ready(const std::string& full_symbol, const std::string& timeframe) {
  const auto pair = live_feed_pair(full_symbol, timeframe);
  if (!pair) return;
  {
    std::lock_guard guard(d_->lock);
    d_->stream_loaded.insert(*pair);
    if (d_->stream_subscribed.count(*pair) || !d_->stream_targets.count(*pair)) return;
    d_->stream_subscribed.insert(*pair);
  }
  d_->send(Json{{"type", "load_complete"}, {"symbol", ws_feed_targets_cpp::wire(pair->first)},
                {"timeframe", pair->second}});
}

// Gives the pair a newest bar time and cached bar, from which forced syncs and healing derive
// their start. The time never moves back: with 600 known, a bar at 540 is ignored, while another
// bar at 600 replaces the cached one.
void LiveFeed::seed_chart_anchor(const std::string& full_symbol, const std::string& timeframe, const Json& last_bar) {
  const auto pair = live_feed_pair(full_symbol, timeframe);
  if (!pair || !last_bar.is_object()) return;
  const qint64 t = to_int(last_bar.contains("time") ? last_bar["time"] : Json()).value_or(0);
  if (t <= 0) return;
  std::lock_guard guard(d_->lock);
  // An unknown pair is inserted here with time 0, which any accepted bar exceeds.
  qint64& known = d_->chart_last_t[*pair];
  if (t < known) return;
  known = t;
  d_->chart_last_bar_cache[*pair] = last_bar;
}

// ---- requests

void LiveFeed::request_bars(const std::string& symbol, const std::string& timeframe, const Json& count,
                            const std::string& tag) {
  const auto pair = live_feed_pair(symbol, timeframe);
  if (!pair) return;
  // An unreadable count becomes 100, and zero or less becomes 1.
  const long long n = std::max<long long>(1, to_int(count).value_or(100));
  d_->send(Json{{"type", "get"},
                {"symbol", ws_feed_targets_cpp::wire(pair->first)},
                {"timeframe", pair->second},
                {"count", n},
                {"tag", tag}});
}

void LiveFeed::request_history_before(const std::string& full_symbol, const std::string& timeframe,
                                      const Json& before_t, const Json& count, const std::string& req_id,
                                      const std::string& tag) {
  const auto pair = live_feed_pair(full_symbol, timeframe);
  // A missing, unreadable or non-positive before_t sends nothing, since there is no point in time
  // to page back from.
  const qint64 before = to_int(before_t).value_or(0);
  if (!pair || before <= 0) return;
  long long n = to_int(count).value_or(0);
  // Zero and unreadable counts both mean 2000, whereas a negative count reaches the max below and
  // becomes 1.
  if (n == 0) n = 2000;
  d_->send(Json{{"type", "history_before"},
                {"symbol", ws_feed_targets_cpp::wire(pair->first)},
                {"timeframe", pair->second},
                {"before_t", before},
                {"count", std::max<long long>(1, n)},
                {"tag", tag},
                {"req_id", trim(req_id)}});
}

void LiveFeed::subscribe(const std::string& symbol, const std::string& timeframe, const Json& days) {
  const auto pair = live_feed_pair(symbol, timeframe);
  if (!pair) return;
  {
    std::lock_guard guard(d_->lock);
    // The pair is remembered before the send, so _legacy_connect_poll_prime can return it later.
    d_->subs.insert(*pair);
  }
  d_->send(Json{{"type", "subscribe"},
                {"symbol", ws_feed_targets_cpp::wire(pair->first)},
                {"timeframe", pair->second},
                {"days", to_int(days).value_or(3)}});
}

void LiveFeed::request_sync(const std::string& symbol, const std::string& timeframe, const Json& from_open_time) {
  const auto pair = live_feed_pair(symbol, timeframe);
  if (!pair) return;
  d_->send(Json{{"type", "sync"},
                {"symbol", ws_feed_targets_cpp::wire(pair->first)},
                {"timeframe", pair->second},
                {"from_open_time", to_int(from_open_time).value_or(0)}});
}

// Sends one chart sync unless the pair was synced within the cooldown, which force skips. With
// track_pending it also keeps a record that the state loop retries. The lock is released around
// the send and taken again to write the stamp and the record.
void LiveFeed::request_chart_sync(const std::string& symbol, const std::string& timeframe, const Json& from_t,
                                  const ChartSync& options) {
  const std::string full = live_feed_full_symbol(symbol);
  const auto pair = live_feed_pair(full, timeframe);
  if (!pair) return;
  const double now = d_->wall_s();
  {
    std::lock_guard guard(d_->lock);
    if (!options.force) {
      auto last = d_->chart_last_sync_req.find(*pair);
      if (last != d_->chart_last_sync_req.end() && now - last->second < d_->sync_cooldown) return;
    }
  }
  const qint64 from = to_int(from_t).value_or(0);
  long long limit = to_int(options.limit).value_or(0);
  // Zero or unreadable means 600 bars; a negative limit is clamped to 1.
  if (limit == 0) limit = 600;
  limit = std::clamp<long long>(limit, 1, 60000);
  Json message{{"type", "chart_sync"},
               {"symbol", ws_feed_targets_cpp::wire(pair->first)},
               {"timeframe", pair->second},
               {"from_t", from},
               {"limit", limit},
               {"tag", options.tag},
               {"resubscribe", options.resubscribe}};
  if (options.sync_id) message["sync_id"] = *options.sync_id;
  d_->send(message);
  std::lock_guard guard(d_->lock);
  d_->chart_last_sync_req[*pair] = now;
  if (!options.track_pending) return;
  const double delay = std::clamp(d_->sync_retry_delay, 0.5, 10.0);
  const int retries = std::clamp(d_->sync_max_retries, 1, 20);
  Json record = Json::object();
  if (auto it = d_->sync_pending.find(*pair); it != d_->sync_pending.end()) record = it->second;
  const auto stored = [&](const char* key) { return record.contains(key) ? to_int(record[key]).value_or(0) : 0; };
  // Repeating the same from_t and limit keeps the stored attempt number and maximum, so repeated
  // calls cannot restart the retries without end. After three attempts on from_t 6000 and limit
  // 600, the same request stays at 3, while from_t 6060 starts again at 0. A from_t of 0 starts a
  // new record each time.
  if (stored("from_t") != from || stored("limit") != limit || stored("from_t") == 0 || stored("limit") == 0)
    record = Json{{"attempt", 0}};
  record["from_t"] = from;
  record["limit"] = limit;
  record["tag"] = options.tag;
  record["resubscribe"] = options.resubscribe;
  if (!record.contains("attempt")) record["attempt"] = 0;
  if (!record.contains("max")) record["max"] = retries;
  record["last_sent_ts"] = now;
  record["next_ts"] = now + delay;
  // Null leaves the value of a kept record as it was; it does not clear it.
  if (!options.min_bars.is_null()) record["min_bars"] = to_int(options.min_bars).value_or(0);
  if (!options.baseline_t.is_null()) record["baseline_t"] = to_int(options.baseline_t).value_or(0);
  d_->sync_pending[*pair] = record;
}

// Works on copies because request_chart_sync takes the lock itself. Each sync starts two bars
// before the newest known one, so with 60-second bars and a newest time of 6000 it asks from 5880.
// Pairs without a known bar are skipped.
void LiveFeed::Impl::_force_sync_all(const std::string& tag, int limit) {
  std::set<Pair> targets;
  std::map<Pair, qint64> newest;
  {
    std::lock_guard guard(lock);
    targets = stream_targets;
    newest = chart_last_t;
  }
  for (const Pair& pair : targets) {
    const auto it = newest.find(pair);
    if (it == newest.end() || it->second <= 0) continue;
    LiveFeed::ChartSync sync;
    sync.limit = limit;
    sync.tag = tag;
    sync.force = true;
    q->request_chart_sync(pair.first, pair.second,
                          std::max<qint64>(0, it->second - 2 * live_feed_tf_seconds(pair.second)), sync);
  }
}

// Covers the targets plus pairs still marked subscribed, and asks for the largest of the three
// counts: 1500 stored, 3000 as minimum and 2000 configured gives 3000. Each handshake stores that
// number as the new stream_count.
void LiveFeed::Impl::_reload_all_stream_targets(const std::string& /*tag*/, int min_count) {
  std::set<Pair> pairs;
  int count = 0;
  {
    std::lock_guard guard(lock);
    pairs = stream_targets;
    pairs.insert(stream_subscribed.begin(), stream_subscribed.end());
    count = stream_count;
  }
  const int n = ws_feed_targets_cpp::clamp_count(
      std::max({count, min_count, ws_feed_targets_cpp::initial_count(count)}));
  for (const Pair& pair : pairs) q->send_chart_handshake(pair.first, pair.second, n);
}

// ---- the state loop

void LiveFeed::Impl::state_loop() {
  // Empty until the provider state is first known. An empty optional does not equal false, so a
  // first report of online does not count as a return.
  std::optional<bool> observed_online;
  double last_query = -1.0;
  while (!stop.load()) {
    bool is_connected = false;
    std::optional<bool> online;
    double query_every = 2.0;
    double cooldown = 8.0;
    std::set<Pair> targets;
    std::map<Pair, double> recv;
    std::map<Pair, qint64> newest;
    std::map<std::string, double> ticks;
    std::map<Pair, double> synced;
    {
      // One pass works on a single snapshot, which lets the requests below take the lock
      // themselves.
      std::lock_guard guard(lock);
      is_connected = connected && ws;
      online = provider_online;
      query_every = provider_poll_interval;
      cooldown = sync_cooldown;
      targets = stream_targets;
      recv = chart_last_recv;
      newest = chart_last_t;
      ticks = symbol_last_tick_recv;
      synced = chart_last_sync_req;
    }
    // Wall time, the same clock request_chart_sync uses for its stamps; the poll loop's monotonic
    // time must not be mixed in here.
    const double now = wall_s();
    if (is_connected && (last_query < 0 || now - last_query >= query_every)) {
      send(Json{{"type", "provider_state"}});
      last_query = now;
    }
    const auto recent_sync = [&](const Pair& p) {
      const auto it = synced.find(p);
      return it != synced.end() && now - it->second < cooldown;
    };
    const auto heal = [&](const Pair& p, const char* tag) {
      const auto it = newest.find(p);
      if (it == newest.end() || it->second <= 0 || recent_sync(p)) return;
      LiveFeed::ChartSync sync;
      sync.limit = 600;
      sync.tag = tag;
      q->request_chart_sync(p.first, p.second, std::max<qint64>(0, it->second - 2 * live_feed_tf_seconds(p.second)),
                            sync);
      // The local copy is stamped too, so the stale check later in this pass does not heal the
      // same pair again.
      synced[p] = now;
      std::lock_guard guard(lock);
      chart_last_sync_req[p] = now;
    };
    if (is_connected && observed_online == false && online == true) {
      for (const Pair& p : targets) heal(p, "provider_back");
    }
    if (is_connected && online == true) {
      for (const Pair& p : targets) {
        const auto r = recv.find(p);
        if (r == recv.end() || r->second <= 0) continue;
        const auto t = ticks.find(p.first);
        // Whether the symbol ticked within the last five seconds is passed to the staleness rule
        // together with the timeframe, so a silent chart can be judged differently in a quiet
        // market.
        const bool ticking = t != ticks.end() && now - t->second <= _RECENT_SYMBOL_TICK_WINDOW_SEC;
        if (now - r->second >= _stream_chart_sync_stale_threshold_sec(p.second, ticking)) heal(p, "stale");
      }
    }
    if (is_connected) {
      std::map<Pair, Json> pending;
      int count = 1500;
      double delay = 2.0;
      int retries = 6;
      {
        std::lock_guard guard(lock);
        pending = sync_pending;
        count = stream_count;
        delay = std::clamp(sync_retry_delay, 0.5, 10.0);
        retries = std::clamp(sync_max_retries, 1, 20);
      }
      for (const auto& [pair, record] : pending) {
        if (!targets.count(pair)) continue;
        if (to_finite(record.value("next_ts", Json(0.0))).value_or(0.0) > now) continue;
        const qint64 attempt = to_int(record.value("attempt", Json(0))).value_or(0);
        const qint64 max = to_int(record.value("max", Json(retries))).value_or(retries);
        // When the attempts are used up, a full handshake replaces the partial sync and the record
        // is dropped.
        if (attempt >= max) {
          q->send_chart_handshake(pair.first, pair.second, count);
          std::lock_guard guard(lock);
          sync_pending.erase(pair);
          continue;
        }
        std::string tag = record.contains("tag") ? to_text(record["tag"]) : std::string();
        if (tag.empty()) tag = "sync";
        LiveFeed::ChartSync sync;
        sync.limit = record.contains("limit") ? record["limit"] : Json(600);
        // The suffix is added to the stored tag, which retries leave unchanged, so names run
        // sync_retry1, sync_retry2 and do not pile up.
        sync.tag = tag + "_retry" + std::to_string(attempt + 1);
        sync.resubscribe = !record.contains("resubscribe") || truthy(record["resubscribe"]);
        // This loop advances the attempt itself, so the request must not rewrite the record. Force
        // is needed because the earlier send may still be inside the cooldown.
        sync.track_pending = false;
        sync.force = true;
        q->request_chart_sync(pair.first, pair.second, record.value("from_t", Json(0)), sync);
        std::lock_guard guard(lock);
        auto it = sync_pending.find(pair);
        // The record may have been removed while the lock was free for the send; it must not be
        // created again.
        if (it == sync_pending.end()) continue;
        it->second["attempt"] = attempt + 1;
        // The wait doubles with each attempt and stays between 1 and 15 s: a 2 s delay gives 2, 4,
        // 8 and then 15 instead of 16.
        it->second["next_ts"] = now + std::clamp(delay * std::pow(2.0, static_cast<double>(attempt)), 1.0, 15.0);
        it->second["last_sent_ts"] = now;
        chart_last_sync_req[pair] = now;
      }
    }
    // An unknown state leaves the last known one in place, so offline, unknown, online is still
    // seen as a return.
    if (online) observed_online = online;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace vantrel
