// The live side of the data-proxy feed: current packs of the one-minute
// lane turned into tails of every chart timeframe, the mailbox that
// coalesces them on their way to the GUI thread, and the history socket's
// handlers.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_history_executor.h"

namespace vantrel {

namespace dp_chart_feed_live_cpp {

// Elements that are not objects are dropped, and input that is not an array gives an empty array,
// so callers can merge the result without checking its shape again.
Json object_copies(const Json& bars) {
  Json out = Json::array();
  if (!bars.is_array()) return out;
  for (const auto& bar : bars) {
    if (bar.is_object()) out.push_back(bar);
  }
  return out;
}

// Reads the last element, so it gives the newest key when bars are in ascending order. Missing or
// empty input gives 0, which sorts below every real, positive key.
qint64 last_key(const Json& bars) {
  return bars.is_array() && !bars.empty() ? bar_identity_key_for_merge(bars.back()) : 0;
}

// A live value that counts as missing: nothing, empty text or 0.
bool empty_live_value(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_number()) return v.get<double>() == 0.0;
  return false;
}

// Gives no value when the key is absent, when to_finite rejects the content, or when the number is
// exactly 0. The sign is not tested. Callers use it to tell a price that is already set from one
// that still has to be filled in.
std::optional<double> positive_or_none(const Json& bar, const char* key) {
  auto it = bar.find(key);
  if (it == bar.end()) return std::nullopt;
  const auto v = to_finite(*it);
  if (!v || *v == 0.0) return std::nullopt;
  return v;
}

// Walks back from the end and collects up to two distinct positive keys. Repeats fall out through
// the set: keys 100, 160, 160, 220 give {160, 220}. The pairs stored this way mark which bars the
// live packs own.
std::set<qint64> last_two_keys(const Json& bars) {
  std::set<qint64> keys;
  for (auto it = bars.rbegin(); it != bars.rend() && keys.size() < 2; ++it) {
    const qint64 key = bar_identity_key_for_merge(*it);
    if (key > 0) keys.insert(key);
  }
  return keys;
}

// Clock fields a derived bar takes over from its newest minute row, so its timing reflects the
// last minute that fed it and not the first.
constexpr std::array<const char*, 9> kCopiedClockKeys = {
    "broker_time_msc", "utc_time_msc",          "utc_time",   "received_at",   "dp_received_at",
    "storage_sent_at", "broker_offset_minutes", "utc_offset", "utc_offset_sec"};

}  // namespace dp_chart_feed_live_cpp

// ---- mailbox

void DpChartFeed::_queue_live_tail_emit(const FeedPair& raw, const Json& bars, bool urgent) {
  if (stop_) return;
  const FeedPair pair = feed_pair(raw.first, raw.second);
  // Copied before the lock is taken, which keeps the locked section down to the merge itself.
  const Json incoming = dp_chart_feed_live_cpp::object_copies(bars);
  {
    std::lock_guard lock(lock_);
    // Checked again under the lock, because a stop may have come in while the bars were being
    // copied.
    if (stop_) return;
    auto it = pending_live_tail_.find(pair);
    // Counts bars that land on a tail still waiting to be sent. Such bars are merged into that
    // entry, so several packs arriving between two flushes reach the receivers as one batch.
    if (it != pending_live_tail_.end()) ++adaptive_coalesced_;
    ++adaptive_produced_;
    LiveTail& entry = pending_live_tail_[pair];
    entry = live_tail_from_records(merge_live_bars_by_time(entry.records, incoming, DEFAULT_TAIL_LIMIT));
  }
  // Runs after the locked scope has ended, since it takes lock_ itself and can go straight on to
  // emitting signals.
  _request_adaptive_flush(urgent);
}

// Decides how a flush comes about. Without an application object it runs inline, or is left to an
// explicit flush when a coalescing interval is set. With one, it runs inline only when no event
// loop is turning on this object's thread, and otherwise goes out as a signal.
void DpChartFeed::_request_adaptive_flush(bool urgent) {
  if (stop_) return;
  const bool has_app = QCoreApplication::instance() != nullptr;
  int interval = 0;
  {
    std::lock_guard lock(lock_);
    // No timer can be relied on without an application, so the bars stay in the mailbox until
    // something flushes it directly. The scheduled flag is cleared so that a later request is not
    // mistaken for one already covered.
    if (!has_app && push_coalesce_ms_ > 0) {
      if (urgent) adaptive_flush_urgent_ = true;
      adaptive_flush_scheduled_ = false;
      return;
    }
    if (urgent) adaptive_flush_urgent_ = true;
    // A normal request rides on the flush already scheduled. An urgent one raises the generation,
    // which turns the waiting timer into a no-op when it fires and lets a new, immediate one take
    // its place.
    if (adaptive_flush_scheduled_) {
      if (!urgent) return;
      ++adaptive_schedule_generation_;
    } else {
      adaptive_flush_scheduled_ = true;
      ++adaptive_schedule_generation_;
    }
    interval = push_coalesce_ms_;
  }
  if (!has_app) {
    _flush_adaptive_mailbox();
    return;
  }
  // With no interval and no event loop running on this thread, a zero-delay timer would have
  // nothing to fire it, so the flush runs right here.
  if (interval == 0 && QThread::currentThread() == thread() && thread()->loopLevel() == 0) {
    _flush_adaptive_mailbox();
    return;
  }
  emit _adaptive_flush_requested(QPrivateSignal());
}

// Takes the generation and the urgent flag in one locked step, so the timer it starts belongs to
// exactly the request state it read. The flag is consumed here; an urgent request arriving later
// sets it again.
void DpChartFeed::_schedule_adaptive_flush() {
  qint64 generation = 0;
  bool urgent = false;
  int interval = 0;
  double last_flush = 0.0;
  {
    std::lock_guard lock(lock_);
    generation = adaptive_schedule_generation_;
    urgent = adaptive_flush_urgent_;
    adaptive_flush_urgent_ = false;
    interval = push_coalesce_ms_;
    last_flush = adaptive_last_flush_monotonic_;
  }
  int delay = 0;
  if (!urgent && interval > 0) {
    // Time already passed since the last flush counts towards the interval. With an interval of
    // 100 ms and a flush 30 ms ago the delay is 70 ms; after 250 ms it is 0. With no earlier flush
    // on record, elapsed is 0 and the full interval applies.
    const double elapsed_ms = last_flush > 0.0 ? (clock_->monotonic_s() - last_flush) * 1000.0 : 0.0;
    delay = std::max(0, static_cast<int>(std::lround(interval - elapsed_ms)));
  }
  // Passing this as the context makes Qt run the callback on this object's thread and drop it if
  // the object is destroyed first. The captured generation lets the flush recognise a timer that
  // has since been superseded.
  QTimer::singleShot(delay, this, [this, generation] { _flush_adaptive_mailbox(generation); });
}

// Works in three steps: take the mailbox under lock_, emit with lock_ released, then lock again to
// put back what did not fit. A call without a generation flushes unconditionally; a timer passes
// the one it was started with.
void DpChartFeed::_flush_adaptive_mailbox(std::optional<qint64> expected_generation) {
  std::map<FeedPair, LiveTail> taken;
  std::vector<FeedPair> selected, deferred;
  {
    std::lock_guard lock(lock_);
    if (stop_) {
      _discard_adaptive_mailbox_locked();
      return;
    }
    // A timer whose generation is out of date leaves without touching the mailbox, because a newer
    // request or a direct flush has taken over its work.
    if (expected_generation &&
        (!adaptive_flush_scheduled_ || *expected_generation != adaptive_schedule_generation_))
      return;
    // Swapping empties the mailbox in one step, so producers can queue new bars while the taken
    // ones are being emitted.
    taken.swap(pending_live_tail_);
    pending_last_bar_.clear();
    adaptive_flush_scheduled_ = false;
    adaptive_flush_urgent_ = false;
    // Invalidates timers still in flight: they carry the earlier number and will return early.
    ++adaptive_schedule_generation_;
    std::set<FeedPair> pairs;
    for (const auto& [pair, bars] : taken) pairs.insert(pair);
    const std::vector<FeedPair> order = _ordered_adaptive_pairs(pairs);
    // At least one pair goes out per flush. With a limit of 0 or below, nothing would be selected
    // and the deferred pairs would request flush after flush without progress.
    const std::size_t take = static_cast<std::size_t>(std::max(1, adaptive_max_pairs_per_flush_));
    for (std::size_t i = 0; i < order.size(); ++i) (i < take ? selected : deferred).push_back(order[i]);
  }

  qint64 emitted = 0;
  for (const auto& pair : selected) {
    if (stop_) break;
    const LiveTail& tail = taken[pair];
    if (tail.records.empty()) continue;
    // Held for one pair at a time, apart from lock_, so emissions from different threads do not
    // overlap while the mailbox stays open to producers. The stop flag is read again after the
    // wait, since it may have been set meanwhile.
    std::lock_guard emit_lock(adaptive_emit_lock_);
    if (stop_) break;
    _emit_live_tail_now(pair, tail);
    ++emitted;
  }

  bool has_more = false;
  {
    std::lock_guard lock(lock_);
    if (stop_) {
      _discard_adaptive_mailbox_locked();
      return;
    }
    // Pairs over the limit go back into the mailbox, so a busy flush delays them but does not lose
    // them.
    for (const auto& pair : deferred) {
      auto it = pending_live_tail_.find(pair);
      // Bars queued meanwhile are newer; the deferred ones stay under them.
      if (it == pending_live_tail_.end())
        pending_live_tail_[pair] = std::move(taken[pair]);
      else
        it->second = live_tail_from_records(
            merge_live_bars_by_time(taken[pair].records, it->second.records, DEFAULT_TAIL_LIMIT));
    }
    // Remembers where this round ended, so the next one begins with the pair after it and deferred
    // pairs get their turn.
    if (!selected.empty()) adaptive_pair_cursor_ = selected.back();
    if (emitted > 0) {
      adaptive_consumed_ += emitted;
      ++adaptive_flush_count_;
      adaptive_last_flush_wall_ts_ = clock_->wall_s();
      adaptive_last_flush_monotonic_ = clock_->monotonic_s();
    }
    has_more = !pending_live_tail_.empty();
  }
  // Requested as urgent so the leftovers do not wait out another interval. Without an application
  // and with no interval, this calls back into the flush, and each round removes at least one pair
  // until the mailbox is empty.
  if (has_more) _request_adaptive_flush(true);
}

void DpChartFeed::_flush_coalesced_pushes() {
  _flush_adaptive_mailbox();
}

// Round-robin order over the sorted pairs. With pairs A, B, C, D and the cursor on B the result is
// C, D, A, B. If the cursor is unset, gone from the set or on the last pair, the sorted order
// stands. It reads the cursor without locking, so lock_ must already be held.
std::vector<FeedPair> DpChartFeed::_ordered_adaptive_pairs(const std::set<FeedPair>& pairs) const {
  std::set<FeedPair> normalized;
  for (const auto& pair : pairs) normalized.insert(feed_pair(pair.first, pair.second));
  std::vector<FeedPair> order(normalized.begin(), normalized.end());
  if (order.size() <= 1 || !adaptive_pair_cursor_) return order;
  auto it = std::find(order.begin(), order.end(), *adaptive_pair_cursor_);
  if (it == order.end() || it + 1 == order.end()) return order;
  std::rotate(order.begin(), it + 1, order.end());
  return order;
}

void DpChartFeed::_emit_live_tail_now(const FeedPair& pair, const LiveTail& tail) {
  emit live_tail_batch(QString::fromStdString(pair.first), QString::fromStdString(pair.second), tail);
}

// The caller must hold lock_. Raising the generation disarms a timer that is still running, and
// zeroing the last flush time means the next non-urgent flush waits a full interval.
void DpChartFeed::_discard_adaptive_mailbox_locked() {
  pending_live_tail_.clear();
  pending_last_bar_.clear();
  adaptive_flush_scheduled_ = false;
  adaptive_flush_urgent_ = false;
  ++adaptive_schedule_generation_;
  adaptive_last_flush_monotonic_ = 0.0;
  adaptive_pair_cursor_.reset();
}

void DpChartFeed::_discard_adaptive_mailbox() {
  std::lock_guard lock(lock_);
  _discard_adaptive_mailbox_locked();
}

// The caller must hold lock_. Drops waiting bars, pack ownership and the cursor for pairs no
// longer wanted, and cancels the current schedule. The returned flags say whether bars are left
// and whether the cancelled flush was urgent; the caller needs them to request a new flush, or the
// remaining bars would sit until the next request.
std::pair<bool, bool> DpChartFeed::_prune_adaptive_mailbox_locked(const std::set<FeedPair>& desired_pairs) {
  std::set<FeedPair> allowed;
  for (const auto& pair : desired_pairs) {
    FeedPair p = feed_pair(pair.first, pair.second);
    if (!p.first.empty()) allowed.insert(std::move(p));
  }
  const auto not_allowed = [&](const auto& entry) { return !allowed.count(entry.first); };
  std::erase_if(pending_live_tail_, not_allowed);
  std::erase_if(pending_last_bar_, not_allowed);
  std::erase_if(current_pack_tail_owner_times_, not_allowed);
  if (adaptive_pair_cursor_ && !allowed.count(*adaptive_pair_cursor_)) adaptive_pair_cursor_.reset();
  const bool reschedule = !pending_live_tail_.empty();
  const bool was_urgent = adaptive_flush_urgent_;
  adaptive_flush_scheduled_ = false;
  adaptive_flush_urgent_ = false;
  ++adaptive_schedule_generation_;
  return {reschedule, was_urgent};
}

// Installs a history result as the remembered tail of a pair. It replaces the earlier tail instead
// of merging with it, so it suits fresh blocks reaching up to the present and not older pages.
void DpChartFeed::_seed_pair_tail(const FeedPair& raw, const Json& bars, int limit) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  if (pair.first.empty() || !bars.is_array()) return;
  std::vector<Json> kept;
  for (const auto& bar : bars) {
    if (!bar.is_object()) continue;
    auto it = bar.find("time");
    const auto t = it == bar.end() ? std::nullopt : to_whole_int(*it);
    if (t && *t > 0) kept.push_back(bar);
  }
  if (kept.empty()) return;
  // History may arrive in any order, while the newest bar is later read from the end of the array,
  // so sorting has to come before the merge and before back().
  std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) {
    return bar_identity_key_for_merge(a) < bar_identity_key_for_merge(b);
  });
  const Json sorted(kept);
  // The aggregation store gets the whole sorted list, before the cut to the tail limit below,
  // because deriving a long timeframe needs more minutes than a chart tail holds. The call locks
  // lock_ itself and therefore comes before the lock here.
  if (pair.second == LIVE_SOURCE_TIMEFRAME) _remember_m1_aggregation_tail(pair, sorted);
  const Json tail = merge_bars_by_time(Json::array(), sorted, limit <= 0 ? DEFAULT_TAIL_LIMIT : limit);
  if (tail.empty()) return;
  std::lock_guard lock(lock_);
  pair_recent_tail_[pair] = tail;
  pair_recent_live_[pair] = tail.back();
}

// Like last_two_keys but independent of the input order: the set sorts the keys and the smallest
// are erased until two remain, so 180, 60, 120 gives {120, 180}.
std::set<qint64> DpChartFeed::_tail_owner_times_from_current_pack(const Json& bars) {
  std::set<qint64> keys;
  if (!bars.is_array()) return keys;
  for (const auto& bar : bars) {
    const qint64 key = bar_identity_key_for_merge(bar);
    if (key > 0) keys.insert(key);
  }
  while (keys.size() > 2) keys.erase(keys.begin());
  return keys;
}

// The older of the two bars the live packs own, or 0 when no pack has been applied for this pair.
// History tail bars at or above this key are dropped.
qint64 DpChartFeed::_current_pack_tail_owner_floor(const FeedPair& raw) const {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::lock_guard lock(lock_);
  auto it = current_pack_tail_owner_times_.find(pair);
  if (it == current_pack_tail_owner_times_.end() || it->second.empty()) return 0;
  return *it->second.begin();
}

// Forgets what is waiting and which bars the packs own. The remembered tail and newest bar stay,
// so the pair can still be merged onto later.
void DpChartFeed::_clear_pending_pair(const FeedPair& raw) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::lock_guard lock(lock_);
  pending_live_tail_.erase(pair);
  pending_last_bar_.erase(pair);
  current_pack_tail_owner_times_.erase(pair);
}

// ---- one-minute aggregation

void DpChartFeed::_handle_live_tick(std::string_view symbol, std::string_view timeframe,
                                    const Json& message) {
  if (!message.is_object()) return;
  auto payload_it = message.find("payload");
  if (payload_it == message.end() || !payload_it->is_object()) return;
  const Json& payload = *payload_it;
  const FeedPair pair = feed_pair(symbol, timeframe);
  // A lone bar field is not enough to pass: the payload needs a truthy current_pack or an array
  // under bars or packs. Anything else is ignored.
  const bool has_pack = truthy(payload.value("current_pack", Json())) ||
                        payload.value("bars", Json()).is_array() || payload.value("packs", Json()).is_array();
  if (!has_pack) return;

  const std::vector<FeedPair> targets = _target_pairs_for_live_symbol(pair.first);
  // The newest key of each target is saved before the pack is applied. Applying it can overwrite
  // pair_recent_live_ for the minute pair, and comparing afterwards would make a newly opened bar
  // look like one already known.
  std::map<FeedPair, qint64> previous_keys;
  {
    std::lock_guard lock(lock_);
    for (const auto& target : targets) {
      auto it = pair_recent_live_.find(target);
      previous_keys[target] = it == pair_recent_live_.end() ? 0 : bar_identity_key_for_merge(it->second);
    }
  }
  const Json rows = _current_pack_rows_from_live_payload(pair, payload);
  auto [latest, tail] = _apply_current_pack_state(pair, rows);
  if (!latest.is_object()) return;
  _mark_live_data_seen("current_pack");
  _dispatch_m1_current_pack_to_chart_targets(pair, tail, previous_keys);
}

Json DpChartFeed::_current_pack_rows_from_live_payload(const FeedPair& raw, const Json& payload) {
  using namespace dp_chart_feed_live_cpp;
  const FeedPair pair = feed_pair(raw.first, raw.second);
  Json rows = Json::array();
  for (const char* key : {"bars", "packs"}) {
    auto it = payload.find(key);
    if (it == payload.end() || !it->is_array()) continue;
    for (const auto& row : *it) {
      if (row.is_object()) rows.push_back(row);
    }
  }
  // The single bar is a fallback, used when neither array held an object, so it is not added a
  // second time next to the rows.
  if (rows.empty()) {
    auto it = payload.find("bar");
    if (it != payload.end() && it->is_object()) rows.push_back(*it);
  }
  if (rows.empty()) return Json::array();

  const std::string display = display_symbol_from_full(pair.first);
  const Json* tick = nullptr;
  if (auto it = payload.find("tick"); it != payload.end() && it->is_object() && !it->empty()) tick = &*it;
  Json accepted = Json::array();
  // Iterates by value because each row is completed before it is accepted. A row naming another
  // symbol or timeframe is skipped, while a blank name counts as belonging to this pair.
  for (Json row : rows) {
    std::string row_symbol = to_upper(trim(to_text(row.value("symbol", Json()))));
    if (!row_symbol.empty() && row_symbol != pair.first && row_symbol != display) continue;
    std::string row_tf = to_upper(trim(to_text(row.value("timeframe", Json()))));
    if (row_tf.empty()) row_tf = pair.second;
    if (row_tf != pair.second) continue;
    row["source"] = "dp-current-pack";
    // Fills gaps from the payload, then from the tick. A value already in the row wins, but null,
    // empty text and 0 count as gaps. A source value that is itself empty is not copied.
    for (const char* key : {"received_at", "dp_received_at", "storage_sent_at", "producer_id"}) {
      auto from = payload.find(key);
      if (empty_live_value(row.value(key, Json())) && from != payload.end() && !empty_live_value(*from))
        row[key] = *from;
    }
    if (tick) {
      for (const char* key : {"utc_time", "utc_time_msc", "broker_time_msc", "broker_offset_minutes",
                              "utc_offset", "utc_offset_sec"}) {
        auto from = tick->find(key);
        if (empty_live_value(row.value(key, Json())) && from != tick->end() && !empty_live_value(*from))
          row[key] = *from;
      }
    }
    if (!row.contains("confirmed"))
      row["confirmed"] = to_lower(trim(to_text(row.value("status", Json())))) == "closed";
    row["symbol"] = !row_symbol.empty() ? row_symbol : (!display.empty() ? display : pair.first);
    row["timeframe"] = row_tf;
    accepted.push_back(std::move(row));
  }
  return _normalize_dp_bars(accepted, pair);
}

// Merges the pack into the remembered tail and updates newest bar and ownership under one lock, so
// readers do not see one without the other. With nothing to show after the merge it returns a null
// latest bar, which ends the tick handling.
std::pair<Json, Json> DpChartFeed::_apply_current_pack_state(const FeedPair& raw, const Json& bars) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  Json latest;
  Json merged;
  {
    std::lock_guard lock(lock_);
    auto it = pair_recent_tail_.find(pair);
    merged = merge_live_bars_by_time(it == pair_recent_tail_.end() ? Json::array() : it->second, bars,
                                     DEFAULT_TAIL_LIMIT);
    if (!merged.empty()) {
      pair_recent_tail_[pair] = merged;
      latest = merged.back();
      pair_recent_live_[pair] = latest;
      current_pack_tail_owner_times_[pair] = dp_chart_feed_live_cpp::last_two_keys(merged);
    }
    // What was waiting for this pair is older than the merged state. The dispatch step queues the
    // complete new tail for the charts that want it.
    pending_live_tail_.erase(pair);
    pending_last_bar_.erase(pair);
  }
  // Placed after the locked scope because the callee takes lock_ as well.
  if (pair.second == LIVE_SOURCE_TIMEFRAME) _remember_m1_aggregation_tail(pair, merged);
  return {latest, merged};
}

// A chart matches on the full symbol or on the display form, so differently prefixed names can
// share one feed. Charts showing the same pair collapse into one target through the set.
std::vector<FeedPair> DpChartFeed::_target_pairs_for_live_symbol(std::string_view raw_symbol) const {
  const std::string symbol = to_upper(trim(raw_symbol));
  const std::string display = display_symbol_from_full(symbol);
  std::set<FeedPair> pairs;
  std::lock_guard lock(lock_);
  for (const auto& [id, pair] : chart_targets_by_id_) {
    if (pair.first == symbol || display_symbol_from_full(pair.first) == display) pairs.insert(pair);
  }
  return {pairs.begin(), pairs.end()};
}

// Strips the part up to the first colon so all spellings share one minute store: FX:EURUSD and
// EURUSD both give EURUSD. With nothing after the colon, as in FX:, the symbol is kept as it
// stands. An empty symbol has no key.
std::optional<FeedPair> DpChartFeed::_m1_aggregation_keys_for_symbol(std::string_view raw_symbol) {
  const std::string symbol = to_upper(trim(raw_symbol));
  if (symbol.empty()) return std::nullopt;
  std::string canonical;
  if (const auto colon = symbol.find(':'); colon != std::string::npos)
    canonical = trim(symbol.substr(colon + 1));
  if (canonical.empty()) {
    const auto first = symbol.find_first_not_of(':');
    canonical = first == std::string::npos ? std::string() : symbol.substr(first);
  }
  if (canonical.empty()) canonical = symbol;
  return FeedPair{canonical, std::string(LIVE_SOURCE_TIMEFRAME)};
}

// Keeps a longer run of minute bars than the chart tail, under the prefix-free symbol. Pairs of
// other timeframes are ignored, and an empty merge leaves the stored run alone.
void DpChartFeed::_remember_m1_aggregation_tail(const FeedPair& raw, const Json& bars) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  if (pair.second != LIVE_SOURCE_TIMEFRAME) return;
  const auto key = _m1_aggregation_keys_for_symbol(pair.first);
  if (!key) return;
  const Json incoming = dp_chart_feed_live_cpp::object_copies(bars);
  std::lock_guard lock(lock_);
  auto it = m1_aggregation_tail_.find(*key);
  Json merged = merge_live_bars_by_time(it == m1_aggregation_tail_.end() ? Json::array() : it->second,
                                        incoming, LIVE_AGGREGATION_M1_TAIL_LIMIT);
  if (!merged.empty()) m1_aggregation_tail_[*key] = std::move(merged);
}

Json DpChartFeed::_m1_aggregation_rows_for_target(const FeedPair& target, const Json& m1_tail) const {
  const auto key = _m1_aggregation_keys_for_symbol(target.first);
  Json aggregation = Json::array();
  if (key) {
    std::lock_guard lock(lock_);
    auto it = m1_aggregation_tail_.find(*key);
    if (it != m1_aggregation_tail_.end()) aggregation = it->second;
  }
  using dp_chart_feed_live_cpp::last_key;
  // The store already covers the pack when its newest key is at least as late, which is the usual
  // case because applying the pack feeds the store first. Otherwise the two are merged for this
  // call without being written back.
  if (!aggregation.empty() && last_key(m1_tail) <= last_key(aggregation)) return aggregation;
  return merge_live_bars_by_time(aggregation, m1_tail, LIVE_AGGREGATION_M1_TAIL_LIMIT);
}

// Turns a bucket start in broker time into UTC. An existing bar's time wins. Otherwise the offset
// comes from the minute bar: with broker open 36060 and time 28860 it is 7200, so bucket 36000
// becomes 28800. With neither, the broker value is returned unchanged.
qint64 DpChartFeed::_utc_for_broker_bucket(qint64 bucket_broker_ts, const Json& m1_bar,
                                           const Json& existing) {
  if (existing.is_object()) {
    const qint64 t = to_whole_int(existing.value("time", Json())).value_or(0);
    if (t > 0) return t;
  }
  if (m1_bar.is_object()) {
    const qint64 broker = to_whole_int(m1_bar.value("broker_open_ts", Json())).value_or(0);
    const qint64 t = to_whole_int(m1_bar.value("time", Json())).value_or(0);
    if (broker > 0 && t > 0) return bucket_broker_ts - (broker - t);
  }
  return bucket_broker_ts;
}

// A status text takes precedence over the confirmed flag, which is consulted only when the text is
// blank.
std::string DpChartFeed::_status_from_m1_bar(const Json& bar) {
  const std::string status = to_lower(trim(to_text(bar.value("status", Json()))));
  if (!status.empty()) return status;
  return truthy(bar.value("confirmed", Json())) ? "closed" : "current";
}

std::optional<Json> DpChartFeed::_derive_target_bar_from_m1_bucket(
    const FeedPair& target, qint64 bucket, const Json& bucket_rows,
    const std::map<qint64, Json>& existing_by_broker, const std::map<qint64, Json>& existing_by_time,
    bool later_bucket_present) {
  using namespace dp_chart_feed_live_cpp;
  if (!bucket_rows.is_array() || bucket_rows.empty()) return std::nullopt;
  // A sorted copy owned by this function. The Valid entries below point into it, so it must not be
  // resized or reordered after they are collected.
  std::vector<Json> rows(bucket_rows.begin(), bucket_rows.end());
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    return bar_identity_key_for_merge(a) < bar_identity_key_for_merge(b);
  });
  // Looks for the bar already shown for this bucket, first by broker time and then by the UTC time
  // worked out from the minute row, which also finds bars that carry no broker time.
  Json existing;
  if (auto it = existing_by_broker.find(bucket); it != existing_by_broker.end()) {
    existing = it->second;
  } else if (auto t = existing_by_time.find(_utc_for_broker_bucket(bucket, rows.front(), Json()));
             t != existing_by_time.end()) {
    existing = t->second;
  }

  struct Valid {
    const Json* row;
    double open, high, low, close, volume;
  };
  std::vector<Valid> valid;
  // Rows lacking a finite price are skipped, as are rows whose four prices are all 0 or below.
  // High and low are widened to enclose open and close, so an inconsistent row cannot yield a bar
  // whose body sticks out of its range.
  for (const auto& row : rows) {
    const auto o = to_finite(row.value("open", Json()));
    const auto h = to_finite(row.value("high", Json()));
    const auto l = to_finite(row.value("low", Json()));
    const auto c = to_finite(row.value("close", Json()));
    if (!o || !h || !l || !c) continue;
    if (*o <= 0 && *h <= 0 && *l <= 0 && *c <= 0) continue;
    const double v = to_finite(row.value("volume", Json())).value_or(0.0);
    valid.push_back({&row, *o, std::max({*h, *o, *c}), std::min({*l, *o, *c}), *c, v});
  }
  if (valid.empty()) return std::nullopt;
  const Valid& first = valid.front();
  const Valid& last = valid.back();
  const qint64 first_broker = to_whole_int(first.row->value("broker_open_ts", Json())).value_or(0);
  // Tells whether the minutes reach back to the start of the bucket. For bucket 36000, a first
  // minute at 36000 supplies the true open; a first minute at 36120 does not, and an open already
  // known is kept below.
  const bool bucket_start_present = first_broker > 0 && first_broker <= bucket;

  Json bar = existing.is_object() ? existing : Json::object();
  bar["symbol"] = target.first;
  bar["timeframe"] = target.second;
  bar["broker_open_ts"] = bucket;
  const qint64 utc = _utc_for_broker_bucket(bucket, *first.row, Json());
  bar["time"] = utc;
  bar["open_time_utc"] = utc;
  if (bucket_start_present || !positive_or_none(bar, "open")) bar["open"] = first.open;
  double high = first.high, low = first.low, volume = 0.0;
  for (const auto& v : valid) {
    high = std::max(high, v.high);
    low = std::min(low, v.low);
    volume += v.volume;
  }
  // Range values already known can only widen the result, since the minutes at hand may cover just
  // part of the bucket.
  if (const auto h = positive_or_none(bar, "high")) high = std::max(high, *h);
  if (const auto l = positive_or_none(bar, "low")) low = std::min(low, *l);
  bar["high"] = high;
  bar["low"] = low;
  bar["close"] = last.close;
  // The larger figure wins for the same reason: a known 500 against minutes summing to 320 stays
  // 500, and moves on once the sum passes it.
  bar["volume"] = std::max(to_finite(bar.value("volume", Json())).value_or(0.0), volume);
  // For a 300-second timeframe and bucket 36000, a closed last minute at 36240 ends at 36300 and
  // completes the bar. A last minute at 36180 does not, unless a later bucket exists.
  const qint64 last_broker = to_whole_int(last.row->value("broker_open_ts", Json())).value_or(0);
  // A later bucket's minute means this one is over, even when its final
  // minute never traded.
  const bool complete = later_bucket_present || (_status_from_m1_bar(*last.row) == "closed" &&
                                                 last_broker + 60 >= bucket + dp_tf_seconds(target.second));
  bar["confirmed"] = complete;
  bar["status"] = complete ? "closed" : "current";
  bar["source"] = "dp-current-pack-m1-derived";
  for (const char* key : kCopiedClockKeys) {
    auto it = last.row->find(key);
    if (it != last.row->end() && !empty_live_value(*it)) bar[key] = *it;
  }
  return bar;
}

Json DpChartFeed::_derive_current_pack_tail_for_target(const FeedPair& raw, const Json& m1_tail) {
  const FeedPair target = feed_pair(raw.first, raw.second);
  if (target.second == LIVE_SOURCE_TIMEFRAME) return _m1_current_pack_tail_for_target(target, m1_tail);
  const Json rows = _m1_aggregation_rows_for_target(target, m1_tail);
  if (rows.empty()) return Json::array();

  Json recent = Json::array();
  {
    // Takes a copy under the lock so that the derivation can run without holding it.
    std::lock_guard lock(lock_);
    auto it = pair_recent_tail_.find(target);
    if (it != pair_recent_tail_.end()) recent = it->second;
  }
  // Two indexes over the same bars, because some carry just one of the two times. Values of 0 or
  // below are left out.
  std::map<qint64, Json> by_broker, by_time;
  for (const auto& bar : recent) {
    const qint64 broker = to_whole_int(bar.value("broker_open_ts", Json())).value_or(0);
    const qint64 t = to_whole_int(bar.value("time", Json())).value_or(0);
    if (broker > 0) by_broker[broker] = bar;
    if (t > 0) by_time[t] = bar;
  }
  std::map<qint64, Json> buckets;
  for (const auto& row : rows) {
    qint64 key = to_whole_int(row.value("broker_open_ts", Json())).value_or(0);
    if (key <= 0) key = to_whole_int(row.value("time", Json())).value_or(0);
    if (key <= 0) continue;
    // Groups minutes by the broker-time bucket they fall in. A new map entry starts as null and
    // has to become an array before rows are added.
    Json& list = buckets[broker_bucket_open_ts(key, target.second)];
    if (!list.is_array()) list = Json::array();
    list.push_back(row);
  }
  Json derived = Json::array();
  auto first = buckets.begin();
  // Only the two newest buckets are rebuilt: the one in progress and the one before it, which may
  // still have received its last minute. Earlier bars stay as the remembered tail has them.
  if (buckets.size() > 2) std::advance(first, buckets.size() - 2);
  for (auto it = first; it != buckets.end(); ++it) {
    const bool later = std::next(it) != buckets.end();
    auto bar = _derive_target_bar_from_m1_bucket(target, it->first, it->second, by_broker, by_time, later);
    if (!bar) continue;
    by_broker[it->first] = *bar;
    by_time[to_whole_int((*bar)["time"]).value_or(0)] = *bar;
    derived.push_back(std::move(*bar));
  }
  if (derived.empty()) return Json::array();

  std::lock_guard lock(lock_);
  // Merged into the tail as it is now, so a history seed written since the
  // read above is kept.
  auto it = pair_recent_tail_.find(target);
  Json tail = merge_bars_by_time(it == pair_recent_tail_.end() ? Json::array() : it->second, derived,
                                 DEFAULT_TAIL_LIMIT);
  pair_recent_tail_[target] = tail;
  if (!tail.empty()) pair_recent_live_[target] = tail.back();
  // Ownership covers the bars derived here, not the rest of the tail, so history may still correct
  // anything older than these buckets.
  current_pack_tail_owner_times_[target] = dp_chart_feed_live_cpp::last_two_keys(derived);
  pending_live_tail_.erase(target);
  pending_last_bar_.erase(target);
  return tail;
}

// Minute charts need no derivation: the pack rows are merged straight into the target's own tail.
// Rows without a source are labelled first, and the target's symbol also feeds the aggregation
// store.
Json DpChartFeed::_m1_current_pack_tail_for_target(const FeedPair& raw, const Json& m1_tail) {
  const FeedPair target = feed_pair(raw.first, raw.second);
  Json bars = dp_chart_feed_live_cpp::object_copies(m1_tail);
  for (auto& bar : bars) {
    if (to_text(bar.value("source", Json())).empty()) bar["source"] = "dp-current-pack";
  }
  _remember_m1_aggregation_tail(target, bars);
  std::lock_guard lock(lock_);
  auto it = pair_recent_tail_.find(target);
  Json merged = merge_live_bars_by_time(it == pair_recent_tail_.end() ? Json::array() : it->second, bars,
                                        DEFAULT_TAIL_LIMIT);
  if (merged.empty()) return bars;
  pair_recent_tail_[target] = merged;
  pair_recent_live_[target] = merged.back();
  current_pack_tail_owner_times_[target] = dp_chart_feed_live_cpp::last_two_keys(merged);
  pending_live_tail_.erase(target);
  pending_last_bar_.erase(target);
  return merged;
}

void DpChartFeed::_dispatch_m1_current_pack_to_chart_targets(
    const FeedPair& live_pair, const Json& m1_tail, const std::map<FeedPair, qint64>& previous_keys) {
  for (const FeedPair& target : _target_pairs_for_live_symbol(live_pair.first)) {
    // The key saved before the pack was applied is preferred. The current state is read just as a
    // fallback, for targets that had no bar then or were added since.
    qint64 previous = 0;
    if (auto it = previous_keys.find(target); it != previous_keys.end() && it->second > 0) {
      previous = it->second;
    } else {
      std::lock_guard lock(lock_);
      auto live = pair_recent_live_.find(target);
      if (live != pair_recent_live_.end()) previous = bar_identity_key_for_merge(live->second);
    }
    const Json tail = target.second == LIVE_SOURCE_TIMEFRAME
                          ? _m1_current_pack_tail_for_target(target, m1_tail)
                          : _derive_current_pack_tail_for_target(target, m1_tail);
    // The tail is built before readiness is checked, so a pair that is not ready still keeps its
    // state current and simply has nothing queued.
    if (tail.empty() || !_pair_ready(target)) continue;
    const qint64 newest = dp_chart_feed_live_cpp::last_key(tail);
    // A first bar or a newly opened one is sent urgently, while changes to the same bar wait for
    // the coalescing interval. With 36000 known, a newest key of 36300 is urgent and 36000 is not.
    _queue_live_tail_emit(target, tail, previous == 0 || newest > previous);
  }
}

std::optional<Json> DpChartFeed::_current_live_bar0_state(const FeedPair& raw) const {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  std::lock_guard lock(lock_);
  auto it = pair_recent_live_.find(pair);
  if (it == pair_recent_live_.end()) return std::nullopt;
  return it->second;
}

// Accepts a bar as the newest one unless it would go backwards. An older key or an unusable time
// gives no value; a stale update of the same bar returns the stored one unchanged; anything else
// is stored and returned. Without a stored newest bar, the end of the tail is the yardstick.
std::optional<Json> DpChartFeed::_update_live_bar0_state(const FeedPair& raw, const Json& bar) {
  const FeedPair pair = feed_pair(raw.first, raw.second);
  if (!bar.is_object() || to_whole_int(bar.value("time", Json())).value_or(0) <= 0) return std::nullopt;
  const qint64 key = bar_identity_key_for_merge(bar);
  if (key <= 0) return std::nullopt;
  std::lock_guard lock(lock_);
  Json latest;
  if (auto it = pair_recent_live_.find(pair); it != pair_recent_live_.end()) {
    latest = it->second;
  } else if (auto tail = pair_recent_tail_.find(pair);
             tail != pair_recent_tail_.end() && !tail->second.empty()) {
    latest = tail->second.back();
  }
  if (latest.is_object()) {
    const qint64 latest_key = bar_identity_key_for_merge(latest);
    if (key < latest_key) return std::nullopt;
    if (key == latest_key && is_stale_live_bar_update(latest, bar)) return latest;
  }
  pair_recent_live_[pair] = bar;
  return bar;
}

std::optional<Json> DpChartFeed::_derive_target_bar_from_m1(const FeedPair& pair, const Json& m1_bar,
                                                            const std::map<qint64, Json>& existing_by_broker,
                                                            const std::map<qint64, Json>& existing_by_time) {
  using namespace dp_chart_feed_live_cpp;
  // Folds a single minute into its bucket, where the bucket variant works from all minutes at
  // once. The minute is placed by broker time, or by its UTC time when that is missing.
  if (!m1_bar.is_object()) return std::nullopt;
  qint64 key = to_whole_int(m1_bar.value("broker_open_ts", Json())).value_or(0);
  if (key <= 0) key = to_whole_int(m1_bar.value("time", Json())).value_or(0);
  if (key <= 0) return std::nullopt;
  const FeedPair target = feed_pair(pair.first, pair.second);
  const qint64 bucket = broker_bucket_open_ts(key, target.second);
  Json existing;
  if (auto it = existing_by_broker.find(bucket); it != existing_by_broker.end()) {
    existing = it->second;
  } else if (auto t = existing_by_time.find(_utc_for_broker_bucket(bucket, m1_bar, Json()));
             t != existing_by_time.end()) {
    existing = t->second;
  }
  const auto o = to_finite(m1_bar.value("open", Json()));
  const auto h = to_finite(m1_bar.value("high", Json()));
  const auto l = to_finite(m1_bar.value("low", Json()));
  const auto c = to_finite(m1_bar.value("close", Json()));
  if (!o || !h || !l || !c || (*o <= 0 && *h <= 0 && *l <= 0 && *c <= 0)) return std::nullopt;
  Json bar = existing.is_object() ? existing : Json::object();
  bar["symbol"] = target.first;
  bar["timeframe"] = target.second;
  bar["broker_open_ts"] = bucket;
  // Passing the existing bar keeps its time if it has one, so repeated updates do not move the bar
  // on the chart.
  const qint64 utc = _utc_for_broker_bucket(bucket, m1_bar, existing);
  bar["time"] = utc;
  bar["open_time_utc"] = utc;
  // The first minute seen sets the open; later minutes find it filled and leave it alone.
  if (!positive_or_none(bar, "open")) bar["open"] = *o;
  double high = std::max({*h, *o, *c}), low = std::min({*l, *o, *c});
  if (const auto eh = positive_or_none(bar, "high")) high = std::max(high, *eh);
  if (const auto el = positive_or_none(bar, "low")) low = std::min(low, *el);
  bar["high"] = high;
  bar["low"] = low;
  bar["close"] = *c;
  // Takes the larger of the two volumes and does not add them, so applying the same minute twice
  // changes nothing.
  bar["volume"] = std::max(to_finite(bar.value("volume", Json())).value_or(0.0),
                           to_finite(m1_bar.value("volume", Json())).value_or(0.0));
  const bool complete =
      _status_from_m1_bar(m1_bar) == "closed" && key + 60 >= bucket + dp_tf_seconds(target.second);
  bar["confirmed"] = complete;
  bar["status"] = complete ? "closed" : "current";
  bar["source"] = "dp-current-pack-m1-derived";
  for (const char* k : kCopiedClockKeys) {
    auto it = m1_bar.find(k);
    if (it != m1_bar.end() && !empty_live_value(*it)) bar[k] = *it;
  }
  return bar;
}

// ---- history socket handlers (no running chart opens a history socket)

void DpChartFeed::_handle_history_tail(std::string_view symbol, std::string_view timeframe,
                                       const Json& message) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  Json rows = Json::array();
  if (auto payload = message.find("payload"); payload != message.end() && payload->is_object()) {
    if (auto bars = payload->find("bars"); bars != payload->end()) rows = *bars;
  }
  Json bars = _normalize_dp_bars(rows, pair);
  // Bars from this path are marked unconfirmed whatever they claimed, and their source is
  // overwritten so they can be told apart from pack bars.
  for (auto& bar : bars) {
    bar["confirmed"] = false;
    bar["source"] = "dp-history-tail";
  }
  // Live packs take precedence over the history tail. If they own 36000 and 36300, the floor is
  // 36000: a history bar at 35700 is kept, one at 36000 is dropped. A floor of 0 lets everything
  // through.
  const qint64 floor = _current_pack_tail_owner_floor(pair);
  if (floor > 0) {
    Json kept = Json::array();
    for (auto& bar : bars) {
      const qint64 key = bar_identity_key_for_merge(bar);
      if (key > 0 && key < floor) kept.push_back(std::move(bar));
    }
    bars = std::move(kept);
  }
  if (bars.empty()) return;
  Json tail;
  {
    std::lock_guard lock(lock_);
    auto it = pair_recent_tail_.find(pair);
    tail = merge_bars_by_time(it == pair_recent_tail_.end() ? Json::array() : it->second, bars,
                              DEFAULT_TAIL_LIMIT);
    pair_recent_tail_[pair] = tail;
    // The newest bar follows history only while no pack owns this pair; after that the live side
    // alone decides it.
    const auto owners = current_pack_tail_owner_times_.find(pair);
    if ((owners == current_pack_tail_owner_times_.end() || owners->second.empty()) && !tail.empty())
      pair_recent_live_[pair] = tail.back();
  }
  if (!tail.empty() && _pair_ready(pair)) _queue_live_tail_emit(pair, tail, false);
}

void DpChartFeed::_handle_history_batch(std::string_view symbol, std::string_view timeframe,
                                        const Json& message) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  // The message must be a JSON object here, because value() throws on other types. A payload of
  // the wrong type is replaced by an empty object further down.
  const std::string request_id = to_text(message.value("request_id", Json()));
  const auto request = _take_pending_history_request(request_id);
  const Json payload = message.value("payload", Json::object()).is_object()
                           ? message.value("payload", Json::object())
                           : Json::object();
  std::string mode = to_lower(trim(to_text(payload.value("mode", Json()))));
  // A reply without a mode is handled by the action of the request it answers. If that is unknown
  // too, the mode stays empty and the reply goes out as a plain batch.
  if (mode.empty() && request) mode = to_lower(trim(request->action));
  const Json bars = _normalize_dp_bars(payload.value("bars", Json::array()), pair);
  // Seeding replaces the remembered tail, so it is limited to blocks meant to do that. An older
  // page stored here would push out the recent bars live updates build on.
  if (!bars.empty() && (mode == "preload" || mode == "recover")) _seed_pair_tail(pair, bars);
  const auto int_of = [&](const char* key) { return to_whole_int(payload.value(key, Json())).value_or(0); };
  Json reply = {{"request_id", request_id},
                {"mode", mode},
                {"source", to_text(payload.value("source", Json()))},
                {"bars", bars},
                {"gap_count", int_of("gap_count")},
                {"latest_broker_open_ts", int_of("latest_broker_open_ts")},
                {"oldest_broker_open_ts", int_of("oldest_broker_open_ts")}};
  const QString sym = QString::fromStdString(pair.first), tf = QString::fromStdString(pair.second);
  // A preload is announced in a fixed order: the batch with its details, the bars as a snapshot,
  // then the synced signal, which receivers connected directly see after the data.
  if (mode == "preload") {
    emit history_batch(sym, tf, reply);
    emit bars_snapshot(sym, tf, bars);
    emit history_synced(sym, tf);
  } else if (mode == "older") {
    const int count = request ? request->count : 0;
    // A full page suggests more history: 500 bars for a request of 500 gives true, 480 gives
    // false. Without a matching request the count is 0 and the answer is false.
    reply["has_more"] = count > 0 && static_cast<int>(bars.size()) >= count;
    emit history_before(sym, tf, reply);
  } else {
    emit history_batch(sym, tf, reply);
  }
}

void DpChartFeed::_handle_history_reset(std::string_view symbol, std::string_view timeframe,
                                        const Json& message) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  const std::string request_id = to_text(message.value("request_id", Json()));
  // The result is not needed, as the reset is reported the same way whether or not a request was
  // found.
  _take_pending_history_request(request_id);
  const Json payload = message.value("payload", Json::object());
  const Json body = payload.is_object() ? payload : Json::object();
  // Changes no remembered bars itself; it passes on the mode, gap count and latest broker time,
  // with 0 for numbers that are missing or unusable.
  emit history_reset_required(
      QString::fromStdString(pair.first), QString::fromStdString(pair.second),
      Json{{"request_id", request_id},
           {"mode", to_lower(trim(to_text(body.value("mode", Json()))))},
           {"gap_count", to_whole_int(body.value("gap_count", Json())).value_or(0)},
           {"latest_broker_open_ts", to_whole_int(body.value("latest_broker_open_ts", Json())).value_or(0)}});
}

}  // namespace vantrel
