// A pair session's live side: accepting live batches, gap recovery with its
// throttle, the gate that waits for a stable live connection, and binding
// the pair's stream in the feed.
#include <algorithm>
#include <cmath>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/diagnostics.h"
#include "core/clock.h"
#include "core/result.h"
#include "storage/chart_cache_writer_v2.h"

namespace vantrel::chart_loading {

void PairSession::_mark_stream_pending() {
  capture("mark_stream_pending", [&] { feed.mark_stream_pending(full_symbol, timeframe); });
}

// Gives the feed the bars the chart already has, from live_window if it is filled, else from
// base_snapshot. If the feed does not take the tail, or the call fails, the newest bar alone is
// offered as an anchor.
void PairSession::_seed_feed_chart_tail() {
  const std::vector<Bar> seed = live_window.empty() ? tail_window(base_snapshot) : tail_window(live_window);
  if (seed.empty()) return;
  bool seeded = false;
  capture("seed_chart_tail",
          [&] { seeded = feed.seed_chart_tail(full_symbol, timeframe, seed, LIVE_TAIL_LIMIT); });
  if (!seeded)
    capture("seed_chart_anchor", [&] { feed.seed_chart_anchor(full_symbol, timeframe, seed.back()); });
}

void PairSession::_mark_stream_ready() {
  // Seeding comes first, so the feed knows where the chart ends before the stream counts as ready.
  _seed_feed_chart_tail();
  capture("mark_stream_ready", [&] { feed.mark_stream_ready(full_symbol, timeframe); });
}

void PairSession::sync_stream_binding() {
  if (live_ready) {
    _mark_stream_ready();
  } else {
    _mark_stream_pending();
  }
}

void PairSession::_promote_live_ready(const std::string& message) {
  live_ready = true;
  if (live_window.empty() && !base_snapshot.empty()) live_window = tail_window(base_snapshot);
  // Clearing the signature lets the next tail be applied even if it equals the last one drawn
  // before the promotion.
  last_live_apply_signature_.clear();
  _accept_live_status(message);
  _mark_stream_ready();
}

// Takes one live batch through gap check, quote, merges, cache and chart. Batches that arrive
// before live_ready are traced and dropped.
void PairSession::on_live_tail(const std::vector<Bar>& bars, bool authoritative_tail) {
  const std::vector<Bar> cleaned = _sanitize_bars(bars);
  if (cleaned.empty() || !live_ready) {
    trace_event("live_tail_ignored", [&] {
      return Json{{"pair", pair_json()},
                  {"state", state_name(state)},
                  {"live_ready", live_ready},
                  {"base_ready", base_ready},
                  {"bars", summarize_bars(bars)}};
    });
    return;
  }
  const std::vector<Bar> marked =
      authoritative_tail ? _recovery_tail_bars(cleaned) : live_provisional_bars(cleaned);
  // Must run before the merges. It compares the batch with the newest bar already known, and once
  // the batch is merged that bar would be the batch's own and the gap would no longer show.
  _maybe_request_live_gap_recover(marked);
  _push_trade_quote_from_live(marked);
  _merge_live_into_base_snapshot(marked);
  const std::vector<Bar> hot = _merge_live_window(marked);
  if (hot.empty()) {
    trace_event("live_tail_empty_after_merge", [&] {
      return Json{{"pair", pair_json()}, {"state", state_name(state)}, {"bars", summarize_bars(marked)}};
    });
    return;
  }
  LiveWindowSignature signature = live_window_signature(hot);
  // The merged window is the same as the one last applied, so redrawing and caching are skipped;
  // base_snapshot and the quote have been updated by now.
  if (signature == last_live_apply_signature_) {
    trace_event("live_tail_duplicate_signature", [&] {
      return Json{{"pair", pair_json()}, {"state", state_name(state)}, {"bars", summarize_bars(hot)}};
    });
    return;
  }
  last_live_apply_signature_ = std::move(signature);
  // One local-meta bar is enough to keep the whole batch out of the chart cache.
  const bool local_meta =
      _local_meta_feed_active() || std::any_of(marked.begin(), marked.end(), [](const Bar& bar) {
        return _source_is_local_meta(bar.source.view());
      });
  if (!local_meta && !phase1_enabled() && writer) {
    capture("chart cache upsert", [&] { writer->enqueue_upsert(full_symbol, timeframe, marked); });
  }
  trace_event("live_tail_apply", [&] {
    return Json{{"pair", pair_json()}, {"state", state_name(state)}, {"bars", summarize_bars(hot)}};
  });
  _apply_live_tail(hot);
}

// Finds the newest bar by identity key among the last four of each list, skipping bars without a
// valid time. On a tie the bar from live_window wins, because it is looked at first and the
// comparison is strict.
std::optional<Bar> PairSession::_latest_known_live_gap_bar() const {
  std::optional<Bar> best;
  auto consider = [&best](const std::vector<Bar>& list) {
    const std::size_t from = list.size() > 4 ? list.size() - 4 : 0;
    for (std::size_t i = from; i < list.size(); ++i) {
      const Bar& bar = list[i];
      if (bar.time <= 0) continue;
      if (!best || bar_identity_key(bar) > bar_identity_key(*best)) best = bar;
    }
  };
  consider(live_window);
  consider(base_snapshot);
  return best;
}

// Asks for a recovery when the batch leaves a hole after the newest known bar. With last at 600
// and a step of 60, a batch holding 600, 780 and 840 gives next = 780, which is past 660, so bars
// are missing; a batch with 660 gives no recovery.
void PairSession::_maybe_request_live_gap_recover(const std::vector<Bar>& bars) {
  if (bars.empty() || !live_ready || _bootstrap_is_pending()) return;
  const auto known = _latest_known_live_gap_bar();
  if (!known || bar_identity_key(*known) <= 0) return;
  const qint64 last = bar_identity_key(*known);
  const qint64 step = std::max<qint64>(1, _tf_seconds());
  qint64 next = 0;
  for (const Bar& bar : bars) {
    const qint64 k = bar_identity_key(bar);
    // Looks for the earliest key beyond last, since the batch need not be in order.
    if (k > last && (next == 0 || k < next)) next = k;
  }
  if (next == 0 || next <= last + step) return;
  const double now = clock().wall_s();
  // The same hole is requested at most once in 10 seconds, as each batch would otherwise ask again
  // until it is filled. A different baseline is not held back.
  if (last_live_gap_recover_baseline_t == last && now - last_live_gap_recover_requested_at < 10.0) return;
  const qint64 gap = std::max<qint64>(1, (next - (last + step)) / step + 1);
  last_live_gap_recover_requested_at = now;
  last_live_gap_recover_baseline_t = last;
  trace_event("live_gap_recover_requested", [&] {
    return Json{{"pair", pair_json()},
                {"local_latest", last},
                {"next_incoming", next},
                {"gap_bars", gap},
                {"baseline_broker", known->broker_open_ts > 0 ? known->broker_open_ts : last}};
  });
  _queue_or_start_recovery(known->time, known->broker_open_ts > 0 ? known->broker_open_ts : last,
                           "Recovering " + std::to_string(gap) + " missed live candle(s) from server...",
                           true);
}

// Records what to recover, then either starts it or parks it until the connection is stable. The
// pending_remote fields are written first in both cases, because a parked recovery is later
// started from them.
void PairSession::_queue_or_start_recovery(qint64 baseline_t, qint64 broker_baseline,
                                           const std::string& message, bool soft_live, int limit) {
  state = SessionState::recover_needed;
  replace_on_preload = false;
  pending_remote_mode = "recover";
  pending_remote_baseline_t = std::max<qint64>(0, baseline_t);
  pending_remote_baseline_broker_open_ts = std::max<qint64>(0, broker_baseline);
  pending_remote_limit = std::max(0, limit);
  pending_remote_message = message.empty() ? std::string("Recovering recent bars from server...") : message;
  if (soft_live) {
    _allow_live_interaction_during_recovery_wait(pending_remote_message);
  } else {
    _set_live_status(pending_remote_message, false);
  }
  if (!_live_connection_stable_for_recovery()) {
    deferred_live_recovery_pending = true;
    _allow_live_interaction_during_recovery_wait("Waiting for realtime connection before recovery...");
    // While offline no timer is needed: on_live_connection_changed starts the check when the
    // connection returns.
    if (live_connection_online.value_or(false)) _schedule_deferred_live_recovery_check();
    return;
  }
  deferred_live_recovery_pending = false;
  // Work already active or queued for this pair is not requested twice.
  if (!_recovery_work_inflight_or_queued()) coordinator.request_bootstrap(*this);
}

// Lets the user go on with the bars at hand while recovery waits. With no base there is nothing to
// show, so overlay and guard stay as they are.
void PairSession::_allow_live_interaction_during_recovery_wait(const std::string& message) {
  if (!base_ready || base_snapshot.empty()) return;
  live_ready = true;
  if (live_window.empty()) live_window = tail_window(base_snapshot);
  _set_overlay(false, "");
  _accept_live_status(message.empty() ? std::string("Waiting for realtime recovery...") : message);
  _mark_stream_ready();
  _set_reload_guard(false);
}

// Both places are checked because a pair can sit in the coordinator's queue before its state says
// that loading has begun.
bool PairSession::_recovery_work_inflight_or_queued() const {
  if (state == SessionState::preloading || state == SessionState::recovering) return true;
  const PairKey k = key();
  return coordinator.bootstrap_work().is_active(k) || coordinator.bootstrap_work().is_queued(k);
}

void PairSession::on_live_connection_changed(std::optional<bool> connected) {
  if (!connected) return;
  // The generation rises only on a real change, the first report included. A repeated "online"
  // keeps the generation but does restart the stable period below.
  if (live_connection_online != connected) ++live_connection_generation;
  live_connection_online = connected;
  if (*connected) {
    // Set before the check is scheduled, because the stability test measures from this moment.
    live_connected_since_mono = clock().monotonic_s();
    if (deferred_live_recovery_pending) _schedule_deferred_live_recovery_check();
    return;
  }
  live_connected_since_mono = 0.0;
  // On a drop the loaded chart stays visible and usable with just a status text; without a base
  // the overlay is left alone.
  if (base_ready && !base_snapshot.empty()) {
    _accept_live_status("Waiting for realtime connection...");
    _set_overlay(false, "");
    _set_reload_guard(false);
  }
}

int PairSession::_live_recovery_stable_ms() const {
  return std::max(0, coordinator.options().live_recovery_stable_ms);
}

bool PairSession::_live_connection_stable_for_recovery() const {
  // If no connection state was ever reported, recovery is not held back.
  if (!live_connection_online) return true;
  if (!*live_connection_online) return false;
  const int stable_ms = _live_recovery_stable_ms();
  if (stable_ms == 0) return true;
  // The 25 ms allowance covers a timer that fires slightly early. With 1500 ms required, 1480 ms
  // passes as 1505, while 1470 ms gives 1495 and fails.
  return (clock().monotonic_s() - live_connected_since_mono) * 1000.0 + 25.0 >= stable_ms;
}

void PairSession::_schedule_deferred_live_recovery_check() {
  if (!deferred_live_recovery_pending) return;
  deferred_live_recovery_generation = live_connection_generation;
  // The timer carries the generation it was made for, so a drop or reconnect in the meantime makes
  // it void.
  const int generation = live_connection_generation;
  schedule(_live_recovery_stable_ms(), [this, generation] { _flush_deferred_live_recovery(generation); });
}

// Starts the parked recovery if it is still wanted; true means a bootstrap was requested. Without
// an expected generation that check is skipped. When the connection is not yet stable or other
// work is running, the pending flag stays set.
bool PairSession::_flush_deferred_live_recovery(std::optional<int> expected_generation) {
  if (!deferred_live_recovery_pending) return false;
  if (expected_generation && *expected_generation != live_connection_generation) return false;
  if (!_live_connection_stable_for_recovery() || _recovery_work_inflight_or_queued()) return false;
  // The plan has changed since the recovery was parked, for instance on_reset_required switched to
  // a preload, so the old recovery is dropped.
  if (pending_remote_mode != "recover") {
    deferred_live_recovery_pending = false;
    return false;
  }
  deferred_live_recovery_pending = false;
  // Set again because the state may have moved on while the recovery was waiting.
  state = SessionState::recover_needed;
  coordinator.request_bootstrap(*this);
  return true;
}

}  // namespace vantrel::chart_loading
