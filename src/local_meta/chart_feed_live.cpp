// The live side of the Darid-Izor chart feed: one thread reading the last two
// bars of every targeted pair each cycle and handing changed tails to the
// base's mailbox; and the symbol metadata of each account, loaded once per
// account signature by the warm-up.
#include <QThread>

#include <algorithm>
#include <set>

#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "feeds/dp_history_executor.h"
#include "local_meta/activity_gate.h"
#include "local_meta/chart_feed.h"
#include "local_meta/client.h"

namespace vantrel {
namespace chart_feed_live_cpp {

// Reduces the newest two bars to the values that decide whether a pair has changed. A difference
// in any other bar field does not count as a change. Prices are rounded to 8 decimals and volume
// to 4, so floating-point noise below that does not cause another emit.
Json live_signature(const Json& bars) {
  Json signature = Json::array();
  // The size test keeps the unsigned subtraction from wrapping: 5 bars start at index 3, while 1
  // bar or none starts at 0.
  const std::size_t from = bars.size() > 2 ? bars.size() - 2 : 0;
  for (std::size_t i = from; i < bars.size(); ++i) {
    const Json& bar = bars[i];
    signature.push_back(Json::array({_safe_int(bar.value("broker_open_ts", Json(0))),
                                     round_half_even(_safe_float(bar.value("open", Json(0))), 8),
                                     round_half_even(_safe_float(bar.value("high", Json(0))), 8),
                                     round_half_even(_safe_float(bar.value("low", Json(0))), 8),
                                     round_half_even(_safe_float(bar.value("close", Json(0))), 8),
                                     round_half_even(_safe_float(bar.value("volume", Json(0))), 4),
                                     truthy(bar.value("confirmed", Json(false))), text_of(bar, "status")}));
  }
  return signature;
}

// Orders bars by the same key the merge uses. Callers here treat 0 as "no usable key".
qint64 bar_key(const Json& bar) {
  return bar_identity_key_for_merge(bar);
}

}  // namespace chart_feed_live_cpp

// ---- targets

void LocalMetaChartFeed::set_live_chart_targets(const ChartTargets& targets) {
  // Chooses which side owns the live bars. Without an active account the local thread is only
  // signalled, with a wait of 0, so the caller does not sit through a terminal read. A cycle still
  // under way finds its generation outdated and drops its bars.
  const auto context = _local_context_snapshot();
  if (!context) {
    _stop_local_live_thread(0);
    DpChartFeed::set_live_chart_targets(targets);
    return;
  }
  _set_local_live_chart_targets(targets, *context);
}

// The caller must hold the base's `lock_`. Drops the bars remembered or pending for the pair, but
// leaves its readiness and chart targets alone.
void LocalMetaChartFeed::forget_pair_live_state_locked(const FeedPair& pair) {
  pair_recent_tail_.erase(pair);
  pair_recent_live_.erase(pair);
  pending_live_tail_.erase(pair);
  pending_last_bar_.erase(pair);
  current_pack_tail_owner_times_.erase(pair);
}

// Installs a new target set in steps: clean and resolve without locks, swap the live state under
// the live lock, stop the data-server clients, then update the base's tables under `lock_`. The
// thread is started or stopped last, so its first cycle already finds the new targets.
void LocalMetaChartFeed::_set_local_live_chart_targets(const ChartTargets& targets,
                                                       const LocalMetaChartContext& context) {
  ChartTargets cleaned;
  for (const auto& [raw_id, raw_pair] : targets) {
    const std::string id = trim(raw_id);
    FeedPair pair = feed_pair(raw_pair.first, raw_pair.second);
    if (id.empty() || pair.first.empty()) continue;
    cleaned[id] = std::move(pair);
  }
  // The set merges charts that show the same pair, so two charts on one symbol and timeframe cost
  // one terminal read per cycle. It also gives the sorted order that `live_targets_` keeps.
  std::set<FeedPair> desired;
  for (const auto& [id, pair] : cleaned) desired.insert(pair);
  std::vector<std::pair<FeedPair, std::string>> resolved;
  for (const auto& pair : desired) resolved.emplace_back(pair, _resolve_broker_symbol(context, pair.first));

  std::vector<FeedPair> data_server_pairs;
  {
    // The pairs are copied out so that `_stop_live_client` runs later without `lock_` and not
    // while `live_clients_` is being iterated.
    std::lock_guard lock(lock_);
    for (const auto& [pair, client] : live_clients_) data_server_pairs.push_back(pair);
  }
  bool account_changed = false;
  bool projection_changed = false;
  {
    std::lock_guard live(live_lock_);
    // Both comparisons must come before `live_context_` is overwritten below. On a first install
    // there is nothing to compare and both flags stay false.
    if (live_context_) {
      account_changed = _account_signature(*live_context_) != _account_signature(context);
      projection_changed = _time_projection_signature(*live_context_) != _time_projection_signature(context);
    }
    // Outdates any cycle now reading for the old targets; it compares this number before it
    // applies or queues bars.
    ++live_generation_;
    live_targets_ = resolved;
    live_context_ = context;
    // With a new time projection the same prices must be sent again, so every signature goes and
    // the next read of each pair counts as changed. Otherwise only pairs no longer shown lose
    // theirs.
    if (projection_changed) {
      live_signatures_.clear();
    } else {
      std::erase_if(live_signatures_, [&](const auto& entry) { return !desired.count(entry.first); });
    }
  }
  for (const auto& pair : data_server_pairs) _stop_live_client(pair);
  std::pair<bool, bool> prune{false, false};
  {
    std::lock_guard lock(lock_);
    std::set<FeedPair> previous;
    for (const auto& [id, pair] : chart_targets_by_id_) previous.insert(pair);
    const ChartTargets before = chart_targets_by_id_;
    chart_targets_by_id_ = cleaned;
    // A chart loses readiness when it is gone or shows another pair. The loop below gives it back
    // if the new pair is already ready: a chart moved from M1 to M5 stays ready only when the M5
    // pair is in `ready_pairs_`.
    std::erase_if(ready_chart_ids_, [&](const std::string& id) {
      const auto now = cleaned.find(id);
      const auto was = before.find(id);
      return now == cleaned.end() || (was != before.end() && was->second != now->second);
    });
    for (const auto& [id, pair] : cleaned)
      if (ready_pairs_.count(pair)) ready_chart_ids_.insert(id);
    pair_connected_.insert(desired.begin(), desired.end());
    live_connected_ = desired;
    // Queued bars of another account or projection must not reach the charts, so the whole mailbox
    // is dropped. If only the set of pairs changed, the entries of pairs still shown survive the
    // prune.
    if (account_changed || projection_changed) {
      _discard_adaptive_mailbox_locked();
      if (projection_changed)
        for (const auto& pair : desired) forget_pair_live_state_locked(pair);
    } else if (previous != desired) {
      prune = _prune_adaptive_mailbox_locked(desired);
    }
  }
  if (!resolved.empty())
    _start_local_live_thread();
  else
    _stop_local_live_thread(0);
  // Requested after both locks are released. `prune` is still false here when the mailbox was
  // discarded or the pairs stayed the same.
  if (prune.first) _request_adaptive_flush(prune.second);
}

// ---- the thread

void LocalMetaChartFeed::_start_local_live_thread() {
  // The live lock is held from the check to the start, so two callers cannot start two threads.
  std::lock_guard live(live_lock_);
  // A running thread picks up new targets on its next cycle. If it has already been told to stop,
  // it is left to end, and `_run_local_live_thread_guarded` then starts its successor.
  if (live_thread_ && live_thread_->isRunning()) return;
  if (stop_) return;
  {
    // Must be cleared before the start, or the new loop would return at its first check.
    std::lock_guard stop_lock(live_stop_mutex_);
    live_stop_ = false;
  }
  auto thread = std::shared_ptr<QThread>(QThread::create([this] { _run_local_live_thread_guarded(); }));
  thread->setObjectName(QStringLiteral("vantrel-darid-izor-live"));
  // Only finished threads are released, because destroying a QThread that still runs aborts the
  // process.
  std::erase_if(started_live_threads_, [](const auto& old) { return old->isFinished(); });
  started_live_threads_.push_back(thread);
  live_thread_ = thread;
  thread->start();
}

void LocalMetaChartFeed::_run_local_live_thread_guarded() {
  (void)capture("darid-izor live loop", [&] { _local_live_loop(); });
  std::lock_guard live(live_lock_);
  // Only the thread still registered as current may clean up. The reset does not destroy it from
  // within its own run, since `started_live_threads_` also holds it.
  if (live_thread_ && live_thread_.get() == QThread::currentThread()) {
    live_thread_.reset();
    // Example: a stop is signalled, then targets arrive before the loop notices.
    // `_start_local_live_thread` sees a running thread and returns, the loop leaves on the flag,
    // and this branch starts a thread for the new targets.
    if (!live_targets_.empty() && live_context_ && !stop_) {
      // Targets installed while this thread was finishing get one of their own.
      {
        std::lock_guard stop_lock(live_stop_mutex_);
        live_stop_ = false;
      }
      auto thread = std::shared_ptr<QThread>(QThread::create([this] { _run_local_live_thread_guarded(); }));
      thread->setObjectName(QStringLiteral("vantrel-darid-izor-live"));
      started_live_threads_.push_back(thread);
      live_thread_ = thread;
      thread->start();
    }
  }
}

// Signals the stop and, for a positive `wait_s`, waits at most that long; 1.0 means 1000 ms. With
// 0 it returns at once and the thread ends on its own.
void LocalMetaChartFeed::_stop_local_live_thread(double wait_s) {
  std::shared_ptr<QThread> thread;
  {
    // Flag and targets change together, or a finishing thread could restart on the old targets.
    std::lock_guard live(live_lock_);
    {
      std::lock_guard stop_lock(live_stop_mutex_);
      live_stop_ = true;
    }
    live_stop_cv_.notify_all();
    ++live_generation_;
    live_targets_.clear();
    live_context_.reset();
    live_signatures_.clear();
    thread = live_thread_;
  }
  // The wait happens outside the live lock, because the ending thread takes that lock itself. A
  // thread must not wait for itself either.
  if (thread && wait_s > 0 && thread.get() != QThread::currentThread())
    thread->wait(static_cast<unsigned long>(wait_s * 1000));
  std::lock_guard live(live_lock_);
  // Another caller may have installed a new thread during the wait, so only the same, finished one
  // is cleared. One still running stays registered, so a later start can see it.
  if (thread && thread->isFinished() && live_thread_ == thread) live_thread_.reset();
}

// Returns true when a stop was requested and false when the time ran out. The predicate covers a
// stop set before the wait began as well as spurious wake-ups.
bool LocalMetaChartFeed::wait_live_stop(int ms) {
  std::unique_lock lock(live_stop_mutex_);
  return live_stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return live_stop_; });
}

void LocalMetaChartFeed::_local_live_loop() {
  while (!stop_) {
    {
      std::lock_guard stop_lock(live_stop_mutex_);
      if (live_stop_) return;
    }
    switch (_local_live_cycle()) {
      case LiveStep::leave:
        return;
      case LiveStep::again:
        break;
      case LiveStep::wait_idle:
        // New targets do not signal the condition variable, so an idle loop notices them only
        // after this wait, up to 250 ms later.
        if (wait_live_stop(250)) return;
        break;
      case LiveStep::wait_interval:
        // The pause follows the reads and is not shortened by them: with a 100 ms interval and 40
        // ms of reading, a cycle starts about every 140 ms.
        if (wait_live_stop(std::max(30, live_interval_ms_))) return;
        break;
    }
  }
}

// Tells whether bars read under `cycle_context` may still be applied. The caller must hold the
// live lock and must have taken `fresh` before it, so that the provider is not called under the
// lock.
bool LocalMetaChartFeed::_local_live_cycle_is_current_locked(
    qint64 generation, const FeedPair& pair, const LocalMetaChartContext& cycle_context,
    const std::optional<LocalMetaChartContext>& fresh) const {
  if (stop_ || live_generation_ != generation) return false;
  if (std::none_of(live_targets_.begin(), live_targets_.end(),
                   [&](const auto& t) { return t.first == pair; }))
    return false;
  if (!fresh) return false;
  if (_account_signature(*fresh) != _account_signature(cycle_context) ||
      _time_projection_signature(*fresh) != _time_projection_signature(cycle_context))
    return false;
  // The activity gate can move on while both signatures still agree, so a context that carries an
  // epoch is also checked against the gate.
  if (cycle_context.runtime_epoch && *cycle_context.runtime_epoch != current_local_meta_activity_epoch())
    return false;
  return live_context_ && _account_signature(*live_context_) == _account_signature(cycle_context) &&
         _time_projection_signature(*live_context_) == _time_projection_signature(cycle_context);
}

// Works on copies of the targets, context and generation, so terminal reads run without the live
// lock. Each result is checked against the current state before it is used.
LocalMetaChartFeed::LiveStep LocalMetaChartFeed::_local_live_cycle() {
  namespace l = chart_feed_live_cpp;
  std::vector<std::pair<FeedPair, std::string>> targets;
  std::optional<LocalMetaChartContext> context;
  qint64 generation = 0;
  {
    std::lock_guard live(live_lock_);
    targets = live_targets_;
    context = live_context_;
    generation = live_generation_;
  }
  if (targets.empty() || !context) return LiveStep::wait_idle;
  const auto fresh = _local_context_snapshot();
  {
    std::lock_guard live(live_lock_);
    // Targets were replaced while the provider was asked; the next pass starts at once with the
    // new copies.
    if (generation != live_generation_) return LiveStep::again;
    // The account is gone or is another one, so the thread clears its own state and leaves. New
    // targets for the next account start a thread again.
    if (!fresh || _account_signature(*fresh) != _account_signature(*context)) {
      ++live_generation_;
      live_targets_.clear();
      live_context_.reset();
      live_signatures_.clear();
      {
        std::lock_guard stop_lock(live_stop_mutex_);
        live_stop_ = true;
      }
      live_stop_cv_.notify_all();
      return LiveStep::leave;
    }
    // The targets stay, but bars already merged or queued carry times of the old projection, so
    // they are dropped. The raised generation and the new context take effect in the pass that
    // follows at once.
    if (_time_projection_signature(*fresh) != _time_projection_signature(*context)) {
      ++live_generation_;
      live_context_ = fresh;
      live_signatures_.clear();
      std::lock_guard lock(lock_);
      _discard_adaptive_mailbox_locked();
      for (const auto& [pair, broker] : targets) forget_pair_live_state_locked(pair);
      return LiveStep::again;
    }
    ++live_cycle_id_;
  }
  for (const auto& target : targets) {
    const auto& pair = target.first;
    // The stop is checked before each pair, so a stopping thread finishes at most the read it is
    // in.
    if (stop_) break;
    {
      std::lock_guard stop_lock(live_stop_mutex_);
      if (live_stop_) break;
    }
    // Each pair is guarded separately: a failed read is reported for that pair and the others are
    // still read. The returned value itself is not used.
    const auto step = capture("darid-izor live pair", [&]() -> bool {
      qint64 noted = 0;
      {
        // Must be read before `_apply_local_live_direct_bars` replaces the pair's newest live bar;
        // it is the reference for detecting a newly opened one.
        std::lock_guard lock(lock_);
        if (const auto it = pair_recent_live_.find(pair); it != pair_recent_live_.end())
          noted = l::bar_key(it->second);
      }
      // Two bars are read so that the final values of the previous bar arrive together with the
      // newest one. The rate cache is bypassed, as a cached reply would hide new ticks.
      const Json bars = _read_contract_bars(*context, pair.first, pair.second, 2, LOCAL_META_LIVE_SOURCE,
                                            true, false, std::nullopt);
      {
        const auto check = _local_context_snapshot();
        std::lock_guard live(live_lock_);
        if (!_local_live_cycle_is_current_locked(generation, pair, *context, check) || bars.empty())
          return true;
      }
      const Json signature = l::live_signature(bars);
      const auto check = _local_context_snapshot();
      // This lock is held from the second check through the queueing, so a target change cannot
      // slip in between and have old bars queued after it.
      std::lock_guard live(live_lock_);
      if (!_local_live_cycle_is_current_locked(generation, pair, *context, check)) return true;
      if (const auto it = live_signatures_.find(pair);
          it != live_signatures_.end() && it->second == signature)
        return true;
      live_signatures_[pair] = signature;
      const Json tail = _apply_local_live_direct_bars(pair, bars);
      if (tail.empty() || !_pair_ready(pair)) return true;
      // With a noted key of 600, a newest key of 660 is a new bar and asks for a flush, while 600
      // again is an update that is only queued. A noted key of 0 means no earlier live bar and
      // counts as opened.
      const bool opened = noted == 0 || l::bar_key(tail.back()) > noted;
      _queue_live_tail_emit(pair, tail, false);
      if (opened) _request_adaptive_flush(true);
      return true;
    });
    if (!step.ok) _mark_error("darid-izor live " + pair.first + "/" + pair.second + ": " + step.error);
  }
  return LiveStep::wait_interval;
}

// Merges the bars into the pair's remembered tail and returns the result. Empty input or input
// that is not an array returns an empty array and changes nothing.
Json LocalMetaChartFeed::_apply_local_live_direct_bars(const FeedPair& pair, const Json& bars) {
  if (!bars.is_array() || bars.empty()) return Json::array();
  Json tail;
  {
    std::lock_guard lock(lock_);
    const auto it = pair_recent_tail_.find(pair);
    const Json current = it != pair_recent_tail_.end() && it->second.is_array() ? it->second : Json::array();
    tail = merge_live_bars_by_time(current, bars, DEFAULT_TAIL_LIMIT);
    pair_recent_tail_[pair] = tail;
    if (!tail.empty()) pair_recent_live_[pair] = tail.back();
    if (tail.size() >= 2) {
      const qint64 a = chart_feed_live_cpp::bar_key(tail[tail.size() - 2]);
      const qint64 b = chart_feed_live_cpp::bar_key(tail.back());
      // Recorded only when both keys are usable; otherwise the earlier pair of times stays.
      if (a > 0 && b > 0) current_pack_tail_owner_times_[pair] = {a, b};
    }
    // Pending values predate the merged tail and would put older bars back, so they go before the
    // caller queues the new tail.
    pending_live_tail_.erase(pair);
    pending_last_bar_.erase(pair);
  }
  _mark_live_data_seen("local_meta_direct");
  return tail;
}

// ---- warm-up and metadata

bool LocalMetaChartFeed::_ensure_symbol_warmup(const LocalMetaChartContext& context,
                                               std::optional<qint64> generation) {
  // Loads the account's symbol rows once, however many threads ask: the first registers an event
  // and reads the terminal, the others wait on that event.
  if (!_local_history_generation_is_current(generation, context)) return false;
  const LocalMetaAccountSignature key = _account_signature(context);
  std::shared_ptr<WarmupEvent> event;
  std::shared_ptr<WarmupEvent> waiting_on;
  {
    std::lock_guard lock(cache_lock_);
    for (const auto& [signature, rows] : symbol_metadata_)
      if (signature == key) return true;
    if (const auto it = warmup_events_.find(key); it != warmup_events_.end()) {
      waiting_on = it->second;
    } else {
      event = std::make_shared<WarmupEvent>();
      warmup_events_[key] = event;
    }
  }
  if (waiting_on) {
    waiting_on->wait(10'000);
    // After the wait, true means only that the account and generation are still current. It does
    // not say that the other thread's load succeeded or ended within the 10 seconds.
    return _local_history_generation_is_current(generation, context);
  }
  // Every return after the event is registered must go through here, or waiters would sit out
  // their full wait. The event is compared because an invalidation may have removed it and another
  // load registered its own. The recursive cache lock lets this run while the caller holds it.
  const auto finish = [&](bool outcome) {
    {
      std::lock_guard lock(cache_lock_);
      if (const auto it = warmup_events_.find(key); it != warmup_events_.end() && it->second == event)
        warmup_events_.erase(it);
    }
    event->set();
    return outcome;
  };
  if (!_local_history_generation_is_current(generation, context)) return finish(false);
  Json symbols = Json::array();
  std::set<std::string> seen;
  for (const auto& raw : context.selected_symbols) {
    const std::string symbol = trim(raw);
    // Names differing only in case or outer spaces count once and the first spelling wins:
    // "EURUSD" and " eurusd " give one entry.
    if (symbol.empty() || !seen.insert(case_fold(symbol)).second) continue;
    symbols.push_back(symbol);
    if (symbols.size() >= 300) break;
  }
  if (symbols.empty()) return finish(false);
  std::vector<std::string> names;
  for (const auto& symbol : symbols) names.push_back(symbol.get<std::string>());
  const auto reply =
      capture("darid-izor symbol warm-up", [&] { return _client(context)->symbols_metadata(names); });
  if (!reply.ok || !_local_history_generation_is_current(generation, context)) return finish(false);
  Json rows = Json::object();
  // The reply may list symbols as an object keyed by name or as an array of rows with a "name".
  // Any other shape gives empty rows, which are still stored and count as loaded.
  const Json listed = reply.data.is_object() ? reply.data.value("symbols", Json()) : Json();
  const auto keep = [&](const std::string& name, const Json& row) {
    if (row.is_object() && !trim(name).empty()) rows[trim(name)] = row;
  };
  if (listed.is_object()) {
    for (const auto& [name, row] : listed.items()) keep(name, row);
  } else if (listed.is_array()) {
    for (const auto& row : listed) keep(text_of(row, "name"), row);
  }
  std::lock_guard lock(cache_lock_);
  // Checked again under the cache lock that guards the generation, so rows of a retired generation
  // are not stored.
  if (!_local_history_generation_is_current(generation, context)) return finish(false);
  std::erase_if(symbol_metadata_, [&](const auto& entry) { return entry.first == key; });
  symbol_metadata_.emplace_back(key, std::move(rows));
  // The number rises above all earlier ones: a counter of 5 and an own revision of 3 give 6. An
  // account that was evicted and loaded again therefore does not repeat an old number.
  symbol_metadata_revision_counter_ =
      std::max(symbol_metadata_revision_counter_, symbol_metadata_revisions_[key]) + 1;
  symbol_metadata_revisions_[key] = symbol_metadata_revision_counter_;
  while (symbol_metadata_.size() > LOCAL_META_METADATA_MAX_ACCOUNTS) {
    // Evicts the account stored longest ago, but not the one just added. Its revision goes too, so
    // a lookup for it returns 0.
    const auto victim = std::find_if(symbol_metadata_.begin(), symbol_metadata_.end(),
                                     [&](const auto& entry) { return entry.first != key; });
    if (victim == symbol_metadata_.end()) break;
    symbol_metadata_revisions_.erase(victim->first);
    symbol_metadata_.erase(victim);
  }
  return finish(true);
}

void LocalMetaChartFeed::warmup_local_meta_async() {
  const auto context = _local_context_snapshot();
  if (!context) return;
  const LocalMetaAccountSignature key = _account_signature(*context);
  qint64 generation = 0;
  {
    std::lock_guard lock(cache_lock_);
    for (const auto& [signature, rows] : symbol_metadata_)
      if (signature == key) return;
    if (warmup_events_.count(key)) return;
    // Taken under the same lock as the checks, so a generation change before the thread runs makes
    // `_ensure_symbol_warmup` give up. Two quick calls may both start a thread; the second then
    // waits on the first's event or finds the rows loaded.
    generation = local_history_generation_;
  }
  // The purge deletes over the candle tables under the store's lock: it runs
  // on the warm-up thread, never on the caller's (the window's) thread.
  auto thread = std::shared_ptr<QThread>(QThread::create([this, context = *context, generation] {
    (void)capture("darid-izor symbol warm-up", [&] {
      _purge_all_misaligned_local_meta_history_cache();
      (void)_ensure_symbol_warmup(context, generation);
    });
  }));
  thread->setObjectName(QString::fromStdString("vantrel-darid-izor-symbol-warmup-" +
                                               std::to_string(to_int(context->account_id).value_or(0))));
  {
    std::lock_guard lock(cache_lock_);
    // The list keeps each thread object alive while it runs; finished ones are released here.
    std::erase_if(warmup_threads_, [](const auto& old) { return old->isFinished(); });
    warmup_threads_.push_back(thread);
  }
  thread->start();
}

qint64 LocalMetaChartFeed::symbol_metadata_lookup(Json* rows) {
  const auto context = _local_context_snapshot();
  if (!context) return 0;
  const LocalMetaAccountSignature key = _account_signature(*context);
  // Number and rows are read under one lock and so belong together. After an invalidation the
  // number is above 0 while `rows` is left as the caller passed it.
  std::lock_guard lock(cache_lock_);
  const auto revision = symbol_metadata_revisions_.find(key);
  const qint64 number = revision == symbol_metadata_revisions_.end() ? 0 : revision->second;
  if (rows == nullptr) return number;
  for (const auto& [signature, listed] : symbol_metadata_) {
    if (signature != key) continue;
    *rows = listed;
    break;
  }
  return number;
}

std::pair<qint64, Json> LocalMetaChartFeed::local_meta_symbol_metadata_snapshot() {
  Json rows = Json::object();
  const qint64 number = symbol_metadata_lookup(&rows);
  return {number, std::move(rows)};
}

Json LocalMetaChartFeed::local_meta_cached_symbol_metadata() {
  return local_meta_symbol_metadata_snapshot().second;
}

qint64 LocalMetaChartFeed::local_meta_symbol_metadata_revision() {
  // The number alone: the rows are hundreds.
  return symbol_metadata_lookup(nullptr);
}

void LocalMetaChartFeed::invalidate_local_meta_symbol_cache() {
  const auto context = _local_context_snapshot();
  if (!context) return;
  const LocalMetaAccountSignature key = _account_signature(*context);
  std::shared_ptr<WarmupEvent> event;
  {
    std::lock_guard lock(cache_lock_);
    std::erase_if(symbol_metadata_, [&](const auto& entry) { return entry.first == key; });
    // The revision rises even though the rows are gone, so a reader comparing numbers notices the
    // change.
    symbol_metadata_revision_counter_ =
        std::max(symbol_metadata_revision_counter_, symbol_metadata_revisions_[key]) + 1;
    symbol_metadata_revisions_[key] = symbol_metadata_revision_counter_;
    if (const auto it = warmup_events_.find(key); it != warmup_events_.end()) {
      event = it->second;
      warmup_events_.erase(it);
    }
  }
  // Releases threads waiting for the removed load at once instead of after their 10 seconds.
  if (event) event->set();
  (void)capture("darid-izor symbol cache", [&] { _client(*context)->clear_symbol_cache(); });
}

}  // namespace vantrel
