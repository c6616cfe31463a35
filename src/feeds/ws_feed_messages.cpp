// What the market feed does with each message it receives, and what it
// sends and clears when a connection opens or ends.
#include <algorithm>

#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "domain/symbols.h"
#include "feeds/ws_feed_internal.h"
#include "feeds/ws_feed_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace ws_feed_messages_cpp {

using Pair = LiveFeed::Pair;

// A missing key and a null value both read as empty text. The result is trimmed, so a field of
// blanks also counts as absent for callers that test empty().
std::string text_of_key(const Json& m, const char* key) {
  const auto it = m.find(key);
  if (it == m.end() || it->is_null()) return {};
  return trim(to_text(*it));
}

// Keys are tried in the order given, and a key that is present but blank does not end the search:
// {"symbol": "", "s": "X"} gives "X".
std::string first_text(const Json& m, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (std::string v = text_of_key(m, key); !v.empty()) return v;
  }
  return {};
}

// "bars", else "candles", else "data" (an object there gives its own).
std::optional<Json> bars_of(const Json& m, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = m.find(key);
    if (it == m.end()) continue;
    // Just an object under "data" is unwrapped here; an array there is taken as the bars
    // themselves by the general return further down.
    if (std::string_view(key) == "data" && it->is_object()) {
      const Json& data = *it;
      if (data.contains("bars")) return data["bars"].is_array() ? std::optional<Json>(data["bars"]) : std::nullopt;
      if (data.contains("candles"))
        return data["candles"].is_array() ? std::optional<Json>(data["candles"]) : std::nullopt;
      return std::nullopt;
    }
    // The first key found settles the answer, whatever it holds: with "bars" null and "candles" an
    // array, the result is nullopt and "candles" is not looked at.
    return it->is_array() ? std::optional<Json>(*it) : std::nullopt;
  }
  return std::nullopt;
}

// Zero stands for missing as well as unreadable, which is why callers test these fields with > 0
// before using them as times or limits.
qint64 int_field(const Json& m, const char* key) {
  const auto it = m.find(key);
  return it == m.end() ? 0 : to_int(*it).value_or(0);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The sort is stable, so of two bars with the same time the one received later stays last and is
// the one callers take as the newest through back(). A bar without a time sorts as 0, ahead of the
// dated ones.
void sort_by_time(std::vector<Json>& bars) {
  std::stable_sort(bars.begin(), bars.end(), [](const Json& a, const Json& b) {
    return a.value("time", qint64{0}) < b.value("time", qint64{0});
  });
}

}  // namespace ws_feed_messages_cpp

// Asking has a side effect: insert() reports true just for the call that adds the pair, so a
// second call gives false. Call it once per message and keep the answer. on_open does not clear
// the set, so a reconnect alone does not make a pair first again.
bool LiveFeed::Impl::first_data(const Pair& pair) {
  return initialized.insert(pair.first + "|" + pair.second).second;
}

// Stamps copies of the bars with the confirmed flag and source, then writes them in one upsert.
// Results of both writes are discarded, so callers are not told of a failed one. Pass
// update_current as false for older pages, since the last row would otherwise be written as the
// current bar.
void LiveFeed::Impl::persist_server_history(const std::string& full, const std::string& tf, const Json& bars,
                                            bool update_current, bool confirmed, const std::string& source) {
  if (!store || full.empty() || tf.empty() || !bars.is_array() || bars.empty()) return;
  std::string src = trim(source);
  if (src.empty()) src = "history";
  Json rows = Json::array();
  for (const Json& bar : bars) {
    // The stamps go on a copy because the callers still use their own array afterwards,
    // history_before by emitting it.
    Json copy = bar;
    copy["confirmed"] = confirmed;
    copy["source"] = src;
    rows.push_back(std::move(copy));
  }
  (void)capture("live feed history write", [&] { return store->upsert_bars(full, tf, rows); });
  // The last row is the newest only because the callers sort by time before they build the array.
  if (update_current)
    (void)capture("live feed current bar", [&] { return store->upsert_current_bar(full, tf, rows.back()); });
}

// Takes bars through coercion, sorting, stale filtering and canonicalizing, then caches the
// newest, stores, advances the live state and emits. The source text steers it: "push" is a live
// bar, "poll" is a poll reply, and other values are treated as history. A step that leaves no bars
// ends the call, so back() is not taken from an empty list.
void LiveFeed::Impl::handle_snapshot(const std::string& full, const std::string& tf, const Json& bars,
                                     const std::string& source, bool force_bulk) {
  using namespace ws_feed_messages_cpp;
  const auto pair = live_feed_pair(full, tf);
  if (!pair || !bars.is_array() || bars.empty()) return;
  std::vector<Json> parsed;
  for (const Json& raw : bars) {
    auto bar = coerce_bar(raw, pair->first, pair->second, source);
    // A pushed bar that the full parse rejects gets a second try as a partial bar; bars from other
    // sources are dropped at that point.
    if (!bar && source == "push") bar = coerce_bar_partial(raw, pair->first, pair->second);
    if (bar) parsed.push_back(std::move(*bar));
  }
  if (parsed.empty()) return;
  sort_by_time(parsed);
  parsed = filter_stale_live_bars(*pair, std::move(parsed), source);
  if (parsed.empty()) return;
  parsed = canonicalize_live_bar0_bars(*pair, std::move(parsed), source);
  if (parsed.empty()) return;
  const Json& newest = parsed.back();
  const qint64 newest_t = newest.value("time", qint64{0});
  {
    // The lock covers just the cache write. Store calls and emits come after its release, so a
    // slot that Qt runs directly inside emit is not entered with this guard held.
    std::lock_guard guard(lock);
    chart_last_bar_cache[*pair] = newest;
  }
  Json all = Json::array();
  for (const auto& b : parsed) all.push_back(b);
  if (source == "push") {
    // This runs while the store still has the earlier current bar. The upsert below may replace
    // that bar, so the two must stay in this order.
    promote_closed_current_bar(*pair, newest_t);
    if (store)
      (void)capture("live feed current bar", [&] { return store->upsert_current_bar(pair->first, pair->second, newest); });
  } else if (source != "poll") {
    persist_server_history(pair->first, pair->second, all, true, true, source);
  }
  // The returned earlier time is what gap_rule compares with the new one, so the state has to be
  // advanced first and the result kept.
  const qint64 previous = apply_live_state(*pair, newest_t, nullptr);
  if (source == "push") gap_rule(*pair, previous, newest_t);

  const QString s = qs(pair->first);
  const QString t = qs(pair->second);
  // Evaluated before the branches, so whichever source delivers first, a push or poll included,
  // uses up the pair's first time.
  const bool first = first_data(*pair);
  // The pair leaves poll_inflight and the poller is woken before the signals go out, so slow slots
  // do not hold up the next poll.
  if (source == "poll") {
    {
      std::lock_guard guard(lock);
      poll_inflight.erase(*pair);
    }
    wake_poll();
    emit q->bars_snapshot(s, t, all);
    if (first) emit q->history_synced(s, t);
    emit q->last_bar(s, t, newest);
  } else if (force_bulk || first) {
    if (first) emit q->history_synced(s, t);
    if (source != "push") emit q->bars_snapshot(s, t, all);
    emit q->last_bar(s, t, newest);
  } else {
    emit q->last_bar(s, t, newest);
  }
}

// Follows the same steps as handle_snapshot, but hands bars out one at a time instead of as a bulk
// snapshot, and has no partial parse for rejected bars. An empty or fully filtered list ends the
// call without a signal.
void LiveFeed::Impl::handle_delta(const std::string& full, const std::string& tf, const Json& bars,
                                  const std::string& source) {
  using namespace ws_feed_messages_cpp;
  const auto pair = live_feed_pair(full, tf);
  if (!pair || !bars.is_array() || bars.empty()) return;
  std::vector<Json> parsed;
  for (const Json& raw : bars) {
    if (auto bar = coerce_bar(raw, pair->first, pair->second, source)) parsed.push_back(std::move(*bar));
  }
  if (parsed.empty()) return;
  sort_by_time(parsed);
  parsed = filter_stale_live_bars(*pair, std::move(parsed), source);
  if (parsed.empty()) return;
  parsed = canonicalize_live_bar0_bars(*pair, std::move(parsed), source);
  if (parsed.empty()) return;
  const qint64 newest_t = parsed.back().value("time", qint64{0});
  {
    std::lock_guard guard(lock);
    chart_last_bar_cache[*pair] = parsed.back();
  }
  Json all = Json::array();
  for (const auto& b : parsed) all.push_back(b);
  // The batch's last bar is also written as the current bar. Bars from "push_batch" are stored
  // unconfirmed, while sync replies are stored as confirmed.
  persist_server_history(pair->first, pair->second, all, true, source != "push_batch", source);
  const qint64 previous = apply_live_state(*pair, newest_t, nullptr);
  // This is a prefix test, true for "push" and "push_batch" alike. chart_delta passes the
  // message's own tag as source, so a tag starting with "push" would run the gap rule too.
  if (source.rfind("push", 0) == 0) gap_rule(*pair, previous, newest_t);
  const QString s = qs(pair->first);
  const QString t = qs(pair->second);
  if (first_data(*pair)) emit q->history_synced(s, t);
  // Bars go out oldest first, so a listener that keeps the latest last_bar ends on the newest one.
  for (const auto& bar : parsed) emit q->last_bar(s, t, bar);
}

// Decides whether a chart_delta reply ends the pending sync for the pair or schedules another try.
// The received count is the raw number of bars in the message, before any were rejected or
// filtered as stale.
void LiveFeed::Impl::settle_pending_sync(const Pair& pair, const Json& message, std::size_t received) {
  using namespace ws_feed_messages_cpp;
  const qint64 step = live_feed_tf_seconds(pair.second);
  const qint64 server_last = int_field(message, "server_last_t");
  const qint64 from = int_field(message, "from_t");
  Json record;
  {
    std::lock_guard guard(lock);
    if (auto it = sync_pending.find(pair); it != sync_pending.end()) record = it->second;
  }
  const qint64 min_bars = record.is_object() ? int_field(record, "min_bars") : 0;
  const qint64 baseline = record.is_object() ? int_field(record, "baseline_t") : 0;
  const auto n = static_cast<qint64>(received);
  // With baseline 6000 and step 60, a server_last_t of 6060 is satisfied by a single bar, since
  // the server has at most one newer step to give. With server_last_t 6300 and min_bars 5, three
  // bars are not enough and lead to a retry. Without min_bars, any bar will do.
  const bool satisfied = n > 0 && ((baseline > 0 && server_last > 0 && server_last <= baseline + step) ||
                                   (min_bars > 0 && n >= min_bars) || min_bars <= 0);
  // An empty reply is retried when the server names no last time, or when that time lies more than
  // one step after from_t. For from_t 6000 and step 60, server_last_t 6060 ends the sync and 6120
  // retries it.
  const bool retry = !satisfied && ((n == 0 && server_last <= 0) ||
                                    (n == 0 && from > 0 && server_last > from + step) || (n > 0 && n < min_bars));
  std::lock_guard guard(lock);
  if (!retry) {
    sync_pending.erase(pair);
    return;
  }
  Json pending = record;
  // The lock was released after the first read, so the entry is looked up again and a version
  // written in between is kept rather than overwritten by the old copy.
  if (auto it = sync_pending.find(pair); it != sync_pending.end()) pending = it->second;
  // With no record to go by, a retry is built from the reply itself. This is reached for empty
  // replies, because without a min_bars a single bar already satisfies the sync.
  if (!pending.is_object()) {
    const qint64 limit = int_field(message, "limit");
    const std::string tag = text_of_key(message, "tag");
    pending = Json{{"from_t", from},  {"limit", limit > 0 ? limit : 600}, {"tag", tag.empty() ? "sync" : tag},
                   {"resubscribe", true}, {"attempt", 0},                      {"max", 6}};
  }
  if (!pending.contains("min_bars")) pending["min_bars"] = min_bars;
  if (!pending.contains("baseline_t")) pending["baseline_t"] = baseline;
  // Sets the time from which the next try is due. The attempt count is left as it stands here.
  pending["next_ts"] = wall_s() + sync_retry_delay;
  sync_pending[pair] = pending;
}

// Picks a handler by type, falling back to the "event" key. Specific types must come before the
// test for "bars" or "candles" near the end: a history_before page has "bars" too and would
// otherwise be handled as a snapshot. A message that matches no branch has no effect.
void LiveFeed::Impl::process_msg(const Json& message) {
  using namespace ws_feed_messages_cpp;
  if (!message.is_object()) return;
  std::string type = text_of_key(message, "type");
  if (type.empty()) type = text_of_key(message, "event");
  const std::string full = live_feed_full_symbol(first_text(message, {"symbol", "sym", "s"}));
  std::string tf = to_upper(first_text(message, {"timeframe", "tf"}));
  if (tf.empty()) tf = "M1";

  if (type == "provider_state") {
    // Only a JSON true counts as online; the number 1 or the text "true" reads as offline.
    const bool online = message.contains("online") && message["online"] == true;
    const qint64 last_seen = int_field(message, "last_seen_ms");
    const qint64 preload = int_field(message, "preload_completed_at_ms");
    std::optional<bool> previous_online;
    qint64 previous_preload = 0;
    bool force = false;
    {
      std::lock_guard guard(lock);
      previous_online = provider_online;
      previous_preload = provider_preload_completed_ms;
      provider_online = online;
      provider_last_seen_ms = last_seen;
      provider_preload_completed_ms = preload;
      const double now = wall_s();
      // A forced sync follows a reconnect or a change from offline to online, at most once a
      // second. An unset previous_online does not equal false, so the first state on a first
      // connection forces nothing. If the one-second limit blocks it, the await flag stays set for
      // a later message.
      if (online && (await_provider_back_sync || previous_online == false) && now - provider_back_force_ts >= 1.0) {
        await_provider_back_sync = false;
        provider_back_force_ts = now;
        force = true;
      }
    }
    // The decision is made under the lock but carried out here, after its release.
    if (force) _force_sync_all("provider_back", 600);
    // Repeated state messages with the same preload time emit nothing; listeners hear of it when
    // the time moves forward.
    if (online && preload > 0 && preload > previous_preload) {
      emit q->provider_state_changed(Json{{"type", "provider_state"},
                                          {"online", true},
                                          {"last_seen_ms", last_seen},
                                          {"preload_completed_at_ms", preload},
                                          {"preload_advanced", true}});
    }
    return;
  }
  if (type == "preload_done") {
    qint64 completed = 0;
    for (const char* key : {"preload_completed_at_ms", "completed_at_ms", "completed_ms"}) {
      // The first key with a truthy value is used, so a zero or null falls through to the next. If
      // no usable time results, the local clock in milliseconds stands in.
      if (message.contains(key) && truthy(message[key])) {
        completed = int_field(message, key);
        break;
      }
    }
    if (completed <= 0) completed = static_cast<qint64>(wall_s() * 1000);
    const qint64 processed = int_field(message, "processed_bars");
    const qint64 session = int_field(message, "session_id");
    bool advanced = false;
    bool online = true;
    qint64 last_seen = 0;
    qint64 newest = 0;
    {
      std::lock_guard guard(lock);
      // The stored time moves forward only. A late message with an older time still emits, but
      // with the stored time and preload_advanced false. Before any provider_state has arrived,
      // online is reported as true.
      advanced = completed > provider_preload_completed_ms;
      if (advanced) provider_preload_completed_ms = completed;
      newest = provider_preload_completed_ms;
      online = provider_online.value_or(true);
      last_seen = provider_last_seen_ms;
    }
    emit q->provider_state_changed(Json{{"type", "preload_done"},
                                        {"online", online},
                                        {"last_seen_ms", last_seen},
                                        {"preload_completed_at_ms", newest},
                                        {"processed_bars", processed},
                                        {"session_id", session},
                                        {"preload_advanced", advanced}});
    return;
  }
  if (type == "bar_batch") {
    if (const auto bars = bars_of(message, {"bars"})) {
      const std::string tag = text_of_key(message, "tag");
      // The tag becomes the source and so picks the path in handle_snapshot: a tag of "poll"
      // clears the in-flight entry and skips the store.
      handle_snapshot(full, tf, *bars, tag.empty() ? "history" : tag, true);
    }
    return;
  }
  if (type == "chart_update") {
    const auto it = message.find("bar");
    if (it != message.end() && it->is_object()) handle_snapshot(full, tf, Json::array({*it}), "push", false);
    return;
  }
  if (type == "chart_update_batch") {
    if (const auto bars = bars_of(message, {"bars"})) handle_delta(full, tf, *bars, "push_batch");
    return;
  }
  // An older page requested by scrolling back bypasses the cache, the live state and the stale
  // filter, so it cannot move the newest bar. The signal is emitted even when no bar survives, so
  // the request with this req_id still gets an answer.
  if (type == "history_before") {
    const auto pair = live_feed_pair(full, tf);
    const auto it = message.find("bars");
    if (!pair || it == message.end() || !it->is_array()) return;
    std::vector<Json> parsed;
    for (const Json& raw : *it) {
      if (auto bar = coerce_bar(raw, pair->first, pair->second, "history_before")) parsed.push_back(std::move(*bar));
    }
    sort_by_time(parsed);
    Json all = Json::array();
    for (auto& b : parsed) all.push_back(std::move(b));
    persist_server_history(pair->first, pair->second, all, false, true, "history_before");
    // A missing has_more counts as true; paging ends only on a value that is present and falsy.
    const bool has_more = !message.contains("has_more") || truthy(message["has_more"]);
    emit q->history_before(qs(pair->first), qs(pair->second),
                           Json{{"bars", all},
                                {"req_id", text_of_key(message, "req_id")},
                                {"before_t", int_field(message, "before_t")},
                                {"has_more", has_more}});
    return;
  }
  if (type == "chart_snapshot") {
    const auto bars = bars_of(message, {"bars", "candles", "data"});
    if (!bars) return;
    handle_snapshot(full, tf, *bars, "handshake", true);
    const auto pair = live_feed_pair(full, tf);
    if (!pair) return;
    {
      std::lock_guard guard(lock);
      // One follow-up sync is sent per pair and connection; on_open clears the set.
      if (post_snapshot_done.count(*pair)) return;
    }
    qint64 newest = 0;
    // Only the last ten raw bars are searched, so the newest must lie near the end, though their
    // order within those ten does not matter. For 300 bars the search starts at index 290.
    const std::size_t from = bars->size() > 10 ? bars->size() - 10 : 0;
    for (std::size_t i = from; i < bars->size(); ++i) newest = std::max(newest, _payload_bar_time_utc((*bars)[i]));
    if (newest <= 0) return;
    {
      std::lock_guard guard(lock);
      // Marked only after a usable time was found, so a snapshot without one leaves the follow-up
      // to a later snapshot.
      post_snapshot_done.insert(*pair);
    }
    LiveFeed::ChartSync sync;
    sync.limit = 10;
    sync.tag = "post_snapshot";
    // Starts two steps before the newest bar so recent bars are fetched again: newest 6000 with
    // step 60 asks from 5880.
    q->request_chart_sync(pair->first, pair->second,
                          std::max<qint64>(0, newest - 2 * live_feed_tf_seconds(pair->second)), sync);
    return;
  }
  if (type == "chart_delta") {
    const auto bars = bars_of(message, {"bars", "delta_bars", "delta"});
    if (!bars) return;
    const std::string tag = text_of_key(message, "tag");
    handle_delta(full, tf, *bars, tag.empty() ? "sync" : tag);
    // Runs even if handle_delta kept no bars, since an empty array is also an answer that must be
    // judged for a retry. A message with no bar array returns earlier and leaves the pending
    // record untouched.
    if (const auto pair = live_feed_pair(full, tf)) settle_pending_sync(*pair, message, bars->size());
    return;
  }
  const bool history_type = type == "history" || type == "candles" || type == "snapshot" || type == "init";
  if (history_type || message.contains("bars") || message.contains("candles")) {
    if (const auto bars = bars_of(message, {"bars", "candles", "data"})) {
      const std::string tag = text_of_key(message, "tag");
      handle_snapshot(full, tf, *bars, tag.empty() ? "history" : tag, true);
    }
    return;
  }
  // Recognizes a bar sent without a type by its short open and close keys and a time.
  const bool bare_bar =
      message.contains("o") && message.contains("c") && (message.contains("open_time") || message.contains("time"));
  if (type == "bar" || type == "tick" || type == "update" || bare_bar) {
    // The type "bar" is not treated as a tick even if it has bid or ask; an "update" or untyped
    // bar with either one is.
    const bool tick = type != "bar" && (type == "tick" || message.contains("bid") || message.contains("ask"));
    if (tick) {
      handle_tick(message);
    } else {
      handle_live_bar(message, full, tf);
    }
  }
}

void LiveFeed::Impl::on_open() {
  bool reconnect = false;
  std::set<Pair> targets;
  int count = 1500;
  {
    std::lock_guard guard(lock);
    connected = true;
    // Read before the flag is set, so the first connection gives false and later ones true.
    reconnect = has_connected_once;
    has_connected_once = true;
    await_provider_back_sync = reconnect;
    provider_back_force_ts = 0.0;
    // Subscriptions and follow-up marks belong to one connection and must be empty before the loop
    // below requests the charts again.
    stream_subscribed.clear();
    post_snapshot_done.clear();
    // Copied so the loop can query the store and send requests without holding the lock.
    targets = stream_targets;
    count = stream_count;
  }
  const auto [prime, poll_n] = _legacy_connect_poll_prime();
  wake_poll();
  const double now = wall_s();
  for (const Pair& target : targets) {
    const std::string tf = to_upper(target.second);
    const qint64 step = live_feed_tf_seconds(tf);
    bool loaded = false;
    {
      std::lock_guard guard(lock);
      loaded = stream_loaded.count(target) > 0;
    }
    qint64 newest = 0;
    if (store) {
      auto last = capture("live feed newest bar", [&] { return store->get_last_bar_time(target.first, tf); });
      if (last.ok && last.data) newest = std::max(newest, *last.data);
      auto current = capture("live feed current bar", [&] { return store->get_current_bar(target.first, tf); });
      // The later of the stored history and the current bar is the baseline. It stays 0 if neither
      // can be read, which leads to a full handshake.
      if (current.ok && current.data) newest = std::max(newest, current.data->time);
    }
    // Catching up needs a chart that was loaded before and a known newest bar; otherwise the chart
    // is requested in full.
    if (reconnect && loaded && newest > 0) {
      qint64 min_bars = 5;
      if (step > 0) {
        // A gap of 600 seconds at step 60 gives 10 - 1 = 9 missing bars and asks for at least 12.
        // A gap of 1800 gives 32, which is capped at 25.
        const qint64 missing = std::max<qint64>(0, static_cast<qint64>(now - newest) / step - 1);
        min_bars = std::min<qint64>(25, std::max<qint64>(2, missing + 3));
      }
      LiveFeed::ChartSync sync;
      sync.limit = 600;
      sync.tag = "reconnect";
      sync.force = true;
      sync.min_bars = min_bars;
      sync.baseline_t = newest;
      q->request_chart_sync(target.first, tf, std::max<qint64>(0, newest - 2 * step), sync);
      std::lock_guard guard(lock);
      stream_subscribed.insert({target.first, tf});
    } else {
      q->send_chart_handshake(target.first, tf, count);
    }
  }
  // The priming polls are sent only when no stream target exists to bring in bars by itself.
  if (targets.empty()) {
    for (const Pair& pair : prime) q->request_bars(pair.first, pair.second, poll_n, "poll");
  }
  send(Json{{"type", "provider_state"}});
}

// Replies to polls sent on the closed connection will not arrive on it, so their in-flight entries
// are dropped; left in place, they would still mark those pairs as busy after a reconnect. The
// poller is woken after the lock is released.
void LiveFeed::Impl::on_close() {
  {
    std::lock_guard guard(lock);
    connected = false;
    ws = nullptr;
    poll_inflight.clear();
  }
  wake_poll();
}

}  // namespace vantrel
