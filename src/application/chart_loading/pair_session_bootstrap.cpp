// A pair session's server bootstrap (preload or recovery: start, time-out,
// replies, failure) and the day-file side of the load: the local seed, the
// first snapshot, recovery writes and the progressive backfill.
#include <QtGlobal>

#include <algorithm>
#include <map>
#include <utility>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/diagnostics.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/chart_cache_writer_v2.h"
#include "storage/history_file_store.h"

namespace vantrel::chart_loading {

namespace pair_session_bootstrap_cpp {

// Relies on the series running oldest to newest, so the tail is the newest part: five bars with a
// limit of 3 give the last three. The early return also keeps the subtraction from reaching before
// begin() when the limit exceeds the size.
std::vector<Bar> newest(const std::vector<Bar>& bars, std::size_t limit) {
  if (bars.size() <= limit) return bars;
  return std::vector<Bar>(bars.end() - static_cast<std::ptrdiff_t>(limit), bars.end());
}

}  // namespace pair_session_bootstrap_cpp

// Drops what describes the pending request and raises remote_token, which turns a timer armed for
// that request into a no-op, since on_bootstrap_timeout compares tokens. It leaves state,
// base_snapshot, remote_attempts and the coordinator's slot alone, so callers must set the next
// state and release the slot themselves.
void PairSession::_clear_pending_bootstrap() {
  pending_remote_mode.clear();
  pending_remote_message.clear();
  pending_remote_baseline_t = 0;
  pending_remote_baseline_broker_open_ts = 0;
  pending_remote_limit = 0;
  pending_dirty_repair_t = 0;
  pending_dirty_repair_broker_open_ts = 0;
  pending_dirty_repair_count = 0;
  expected_remote_request_id.clear();
  expected_remote_mode.clear();
  bootstrap_given_up = false;
  ++remote_token;
}

// A position of 0 or less, or a session with no pending message, leaves the status as it is.
// Otherwise the place is appended to the pending text: "Loading history." at position 2 reads
// "Loading history. Queued 2...".
void PairSession::on_bootstrap_queued(int position) {
  if (position <= 0 || pending_remote_message.empty()) return;
  _set_live_status(pending_remote_message + " Queued " + std::to_string(position) + "...", false);
}

// Sends the one request that pending_remote_mode asks for and arms its time-out. A sent request
// keeps the coordinator's slot until a reply, a failure or the time-out gives it back; an unknown
// mode or a failed send releases it here.
void PairSession::start_bootstrap() {
  const std::string mode = to_lower(trim(pending_remote_mode));
  if (mode != "preload" && mode != "recover") {
    trace_event("start_bootstrap_release_bad_mode", [&] {
      return Json{{"pair", pair_json()}, {"state", state_name(state)}, {"mode", mode}};
    });
    coordinator.release_bootstrap(*this);
    return;
  }
  // The id of an earlier attempt must not filter this attempt's reply. While the expected id is
  // blank, _matches_remote_payload goes by the mode alone, which also covers a feed that answers
  // with a blank id.
  expected_remote_request_id.clear();
  expected_remote_mode = mode;
  bootstrap_given_up = false;
  ++remote_token;
  ++remote_attempts;
  // The timer needs the number of this attempt, not the member's later value. If this attempt
  // holds token 7 and a retry moves the member to 8, the timer armed with 7 returns without
  // touching the retry.
  const int token = remote_token;
  std::string answer;
  bool failed = false;
  if (mode == "preload") {
    state = SessionState::preloading;
    // The overlay is raised just when there are no bars to look at. With a base present the chart
    // stays uncovered while the preload runs.
    if (base_snapshot.empty()) {
      _set_overlay(true, pending_remote_message);
    } else {
      _set_overlay(false, pending_remote_message);
    }
    failed = !capture("send_chart_handshake", [&] {
      answer = feed.send_chart_handshake(full_symbol, timeframe, bootstrap_seed_count);
    });
    if (!failed) {
      expected_remote_request_id = trim(answer);
      trace_event("start_bootstrap_preload", [&] {
        return Json{{"pair", pair_json()},
                    {"state", state_name(state)},
                    {"token", token},
                    {"request_id", expected_remote_request_id},
                    {"count", bootstrap_seed_count},
                    {"base", summarize_bars(base_snapshot)}};
      });
    }
  } else {
    state = SessionState::recovering;
    _set_overlay(false, pending_remote_message);
    // An explicit limit wins. Otherwise the seed count is used with a floor of 600: a seed count
    // of 300 asks for 600 bars, one of 1500 asks for 1500.
    const int limit = pending_remote_limit > 0 ? pending_remote_limit : std::max(bootstrap_seed_count, 600);
    failed = !capture("recover request", [&] {
      // A baseline in broker time is preferred, but it needs both a known value and a feed that
      // offers that call. In the other cases the chart-time baseline goes out, as an argument and
      // again in the options.
      if (pending_remote_baseline_broker_open_ts > 0 && feed.has_request_chart_sync_broker()) {
        answer = feed.request_chart_sync_broker(full_symbol, timeframe,
                                                pending_remote_baseline_broker_open_ts, limit);
      } else {
        ChartLoadingFeed::ChartSyncOptions sync;
        sync.baseline_t = pending_remote_baseline_t;
        answer = feed.request_chart_sync(full_symbol, timeframe, pending_remote_baseline_t, limit, sync);
      }
    });
    if (!failed) {
      expected_remote_request_id = trim(answer);
      trace_event("start_bootstrap_recover", [&] {
        return Json{{"pair", pair_json()},
                    {"state", state_name(state)},
                    {"token", token},
                    {"request_id", expected_remote_request_id},
                    {"baseline_t", pending_remote_baseline_t},
                    {"baseline_broker", pending_remote_baseline_broker_open_ts}};
      });
    }
  }
  // Returning here skips schedule(), so no time-out is armed for a request that was not sent.
  if (failed) {
    trace_event(mode == "preload" ? "start_bootstrap_preload_error" : "start_bootstrap_recover_error", [&] {
      return Json{{"pair", pair_json()}, {"state", state_name(state)}, {"token", token}};
    });
    pending_remote_mode.clear();
    coordinator.release_bootstrap(*this);
    return;
  }
  schedule(coordinator.options().bootstrap_timeout_ms, [this, token] { on_bootstrap_timeout(token); });
}

// Ends an attempt that got no reply, in one of three ways: queue it again, go live on the bars
// already held, or give up and tell the user.
void PairSession::on_bootstrap_timeout(int expected_token) {
  // A newer attempt or a cleared bootstrap has raised the token, so this timer belongs to finished
  // work.
  if (expected_token != remote_token) return;
  if (state != SessionState::preloading && state != SessionState::recovering) return;
  // start_bootstrap has already counted the current attempt. With a maximum of 2, the first
  // time-out sees 1 and queues again, and the second sees 2 and falls through.
  if (remote_attempts < coordinator.options().bootstrap_max_attempts) {
    coordinator.requeue_bootstrap(*this);
    return;
  }
  // A recovery merely adds to a chart that is already drawn, so running out of attempts does not
  // cost the user that chart. The session goes live on the existing base; a preload has no such
  // way out and continues below.
  if (state == SessionState::recovering && base_ready && !base_snapshot.empty()) {
    state = SessionState::live;
    _clear_pending_bootstrap();
    deferred_live_recovery_pending = false;
    live_window = tail_window(base_snapshot);
    _set_overlay(false, "");
    _promote_live_ready("Waiting for realtime recovery...");
    _set_reload_guard(false);
    coordinator.release_bootstrap(*this);
    return;
  }
  _set_overlay(false, "");
  _set_live_status("Server bootstrap timed out. Reload to retry.", false);
  // The state, the token and the expected request id stay as they are here, so a late reply to
  // this request still matches and can fill the chart. The flag tells on_bootstrap_failed that the
  // user has been informed, so a later failure of the same request does not replace the text.
  bootstrap_given_up = true;
  _set_reload_guard(false);
  coordinator.release_bootstrap(*this);
  pending_remote_mode.clear();
}

// Modes are compared trimmed and in lower case, and a blank mode on either side matches anything.
// The id is stricter: once one is expected, the reply must carry the same one, case included. With
// "r7" expected, " r7 " passes, while "R7" and a blank id are refused.
bool PairSession::_matches_remote_payload(const HistoryReply& payload, const std::string& mode) const {
  const std::string id = trim(payload.request_id);
  const std::string payload_mode = to_lower(trim(payload.mode));
  const std::string given = to_lower(trim(mode));
  const std::string expected_id = trim(expected_remote_request_id);
  const std::string expected_mode = to_lower(trim(expected_remote_mode));
  if (!given.empty() && !payload_mode.empty() && given != payload_mode) return false;
  if (!expected_mode.empty() && !payload_mode.empty() && expected_mode != payload_mode) return false;
  if (!expected_id.empty()) return !id.empty() && id == expected_id;
  return true;
}

// Wraps bare bars in a reply so that they take the same path as a full one. With a blank request
// id such a reply is accepted just while no id is expected.
void PairSession::on_preload_snapshot(const std::vector<Bar>& bars) {
  HistoryReply payload;
  payload.bars = bars;
  on_preload_response(payload);
}

// Filters the reply by state and request, cleans its bars, then builds a base snapshot by the
// day-file path or the cache path. Both paths render first and mark the base ready afterwards, so
// base_ready does not become true for bars that no chart could draw.
void PairSession::on_preload_response(const HistoryReply& payload) {
  using pair_session_bootstrap_cpp::newest;
  // A repeated reply lands here too: the first one moved the session on to live, and the second
  // must not rebuild the base over bars that arrived since.
  if (state != SessionState::preloading) {
    trace_event("preload_ignored_state", [&] {
      return Json{{"pair", pair_json()},
                  {"state", state_name(state)},
                  {"payload_mode", payload.mode},
                  {"payload_request_id", payload.request_id},
                  {"expected_request_id", expected_remote_request_id},
                  {"bars", summarize_bars(payload.bars)}};
    });
    return;
  }
  if (!_matches_remote_payload(payload, "preload")) {
    trace_event("preload_ignored_request", [&] {
      return Json{{"pair", pair_json()},
                  {"state", state_name(state)},
                  {"payload_mode", payload.mode},
                  {"payload_request_id", payload.request_id},
                  {"expected_mode", expected_remote_mode},
                  {"expected_request_id", expected_remote_request_id},
                  {"bars", summarize_bars(payload.bars)}};
    });
    return;
  }
  trace_event("preload_received", [&] {
    return Json{{"pair", pair_json()},
                {"payload_mode", payload.mode},
                {"payload_request_id", payload.request_id},
                {"expected_request_id", expected_remote_request_id},
                {"bars", summarize_bars(payload.bars)}};
  });
  // Cleaning comes before the empty test, so a reply whose bars are all discarded counts as no
  // data.
  const std::vector<Bar> cleaned = history_confirmed_bars(_sanitize_bars(payload.bars), "dp-preload");
  const bool phase1 = phase1_enabled();
  trace_event("preload_cleaned", [&] {
    return Json{{"pair", pair_json()}, {"cleaned", summarize_bars(cleaned)}, {"phase1", phase1}};
  });
  if (cleaned.empty()) {
    on_bootstrap_failed("No history data returned from server.");
    return;
  }
  // Shared exit when the charts did not take the snapshot. The state and base_ready are changed
  // before the slot is released, and clearing the pending work disarms its timer, which could
  // otherwise act on a session that has already failed.
  auto render_failed = [this] {
    base_ready = false;
    state = SessionState::preload_render_failed;
    live_window.clear();
    last_live_apply_signature_.clear();
    _set_overlay(true, "");
    _set_live_status("History render failed. Reload to retry.", false);
    _clear_pending_bootstrap();
    coordinator.release_bootstrap(*this);
    _set_reload_guard(false);
  };
  // Shared exit after a successful render; the caller must have set base_ready and the live state
  // first. The preserved_visible_reload_base flag is dropped this late because the merge decision
  // further down reads it.
  auto finish = [this](const std::vector<Bar>& shown) {
    _set_overlay(false, "");
    capture("mark_chart_snapshot_arrived",
            [&] { host.mark_chart_snapshot_arrived(full_symbol, timeframe, shown); });
    _promote_live_ready("waiting for first live pack...");
    _clear_pending_bootstrap();
    coordinator.release_bootstrap(*this);
    preserved_visible_reload_base = false;
    _set_reload_guard(false);
  };
  if (phase1) {
    std::vector<Bar> snapshot = _phase1_prepare_initial_snapshot(cleaned, payload);
    // An empty result from the preparation step falls back to the cleaned reply, which is known to
    // hold at least one bar.
    if (snapshot.empty()) snapshot = cleaned;
    // The seed ends with the newest complete day and the reply holds only
    // the newest bars of today: where they do not meet, the bars between
    // are asked from the seed's last bar on before the series is whole. A
    // hole too long for one request drops the seed instead, so the chart
    // never joins two series across bars the server holds.
    std::optional<Bar> hole_from;
    int hole_limit = 0;
    // During a reload that kept the old bars visible, the base is what the reload is meant to
    // replace, so the reply is not joined to it and no hole is looked for.
    if (!base_snapshot.empty() && !preserved_visible_reload_base) {
      hole_from = _hole_before_reply(base_snapshot, snapshot);
      if (hole_from) hole_limit = _hole_fill_limit(*hole_from, snapshot);
      // A limit of 0 means that one request cannot span the hole. The snapshot then stays the
      // reply alone and replaces the seed below, and resetting hole_from keeps the fill from being
      // requested later.
      if (hole_from && hole_limit <= 0) {
        trace_event("preload_phase1_seed_dropped", [&] {
          return Json{{"pair", pair_json()}, {"seed_last", bar_identity_key(*hole_from)}};
        });
        hole_from.reset();
      } else {
        // The reply goes second in the merge so that its bars are laid over the seed's. The cut to
        // the newest bars keeps the joined series within the phase 1 maximum.
        snapshot =
            newest(merge_series(base_snapshot, snapshot), static_cast<std::size_t>(_phase1_max_bars()));
      }
    }
    base_snapshot = snapshot;
    live_window = tail_window(base_snapshot);
    last_live_apply_signature_.clear();
    const bool rendered = _render_snapshot_to_all(base_snapshot);
    trace_event("preload_phase1_rendered", [&] {
      return Json{{"pair", pair_json()},
                  {"rendered", rendered},
                  {"preserved_visible_reload_base", preserved_visible_reload_base},
                  {"snapshot", summarize_bars(snapshot)}};
    });
    if (!rendered) {
      render_failed();
      return;
    }
    base_ready = true;
    state = SessionState::live;
    finish(snapshot);
    // The fill has to come after finish(): that call clears the pending bootstrap fields and gives
    // back the slot, and would wipe a recovery set up before it. The chart is already live by now,
    // with the hole still open until the recovery's bars are merged.
    if (hole_from) {
      trace_event("preload_phase1_hole_fill", [&] {
        return Json{{"pair", pair_json()},
                    {"from_broker_open_ts", hole_from->broker_open_ts},
                    {"from_t", hole_from->time},
                    {"limit", hole_limit}};
      });
      _queue_or_start_recovery(hole_from->time, hole_from->broker_open_ts,
                               "Loading the bars between the local history and today...", true, hole_limit);
    }
    _queue_progressive_backfill();
    return;
  }
  // The floor of 1 matters because of the cast: a negative count would turn into a huge unsigned
  // limit, and 0 would leave an empty base.
  const std::vector<Bar> bars = newest(cleaned, static_cast<std::size_t>(std::max(1, bootstrap_seed_count)));
  base_snapshot = bars;
  live_window = tail_window(base_snapshot);
  last_live_apply_signature_.clear();
  const bool rendered = _render_snapshot_to_all(base_snapshot);
  trace_event("preload_rendered", [&] {
    return Json{{"pair", pair_json()}, {"rendered", rendered}, {"cleaned", summarize_bars(cleaned)}};
  });
  if (!rendered) {
    render_failed();
    return;
  }
  base_ready = true;
  state = SessionState::live;
  // Bars marked as local came from this side and are not written back. Writing after the render
  // check also means that a snapshot the charts refused does not reach the cache.
  if (!_payload_is_local_meta(payload) && writer) {
    capture("chart cache write", [&] {
      // A replacing preload discards the cached series in favour of these bars, while the ordinary
      // one merges them into it.
      if (replace_on_preload) {
        writer->enqueue_replace(full_symbol, timeframe, bars);
      } else {
        writer->enqueue_upsert(full_symbol, timeframe, bars);
      }
    });
  }
  finish(bars);
}

// Returns the base's last bar when the reply starts more than one slot after it. With a step of 60
// and a last key of 600, a reply from 660 on joins directly and one that overlaps is fine too, but
// one from 720 on reports a hole.
std::optional<Bar> PairSession::_hole_before_reply(const std::vector<Bar>& base,
                                                   const std::vector<Bar>& reply) const {
  if (base.empty() || reply.empty()) return std::nullopt;
  const Bar& last = base.back();
  const qint64 step = std::max<qint64>(1, _tf_seconds());
  if (bar_identity_key(reply.front()) <= bar_identity_key(last) + step) return std::nullopt;
  return last;
}

// Gives the bar count for the request that closes a hole, or 0 when it cannot be done in one
// request. With a step of 60 and a newest bar 6000 later, reach is 101 and limit 221, raised to
// 600. With 36000 later, reach is 601 and the result 721, provided the maximum allows it.
int PairSession::_hole_fill_limit(const Bar& from, const std::vector<Bar>& reply) const {
  if (reply.empty()) return 0;
  const qint64 step = std::max<qint64>(1, _tf_seconds());
  // Every slot from the seed's last bar to the reply's newest, closures
  // included, and room for the bars formed while the request runs.
  const qint64 reach = (bar_identity_key(reply.back()) - bar_identity_key(from)) / step + 1;
  const qint64 limit = reach + 120;
  // The size test uses the real need, before the floor of 600 is applied. With a maximum of 500, a
  // need of 221 still passes and the return below cuts the request to 500.
  if (reach <= 0 || limit > _phase1_max_bars()) return 0;
  return static_cast<int>(std::min<qint64>(_phase1_max_bars(), std::max<qint64>(600, limit)));
}

// Merges a recovery reply into the base and takes the session live. An empty batch also ends the
// recovery, because it means there was nothing to add, not that the load failed.
void PairSession::on_recover_batch(const HistoryReply& payload) {
  if (state != SessionState::recovering || !_matches_remote_payload(payload, "recover")) return;
  const std::vector<Bar> cleaned = history_confirmed_bars(_sanitize_bars(payload.bars), "dp-recover");
  if (!cleaned.empty()) {
    const bool local_meta = _payload_is_local_meta(payload);
    std::vector<Bar> merge_base = base_snapshot;
    // With no base in memory, the batch alone would be a short stretch of bars, so the local seed
    // is loaded to go under it. A reply that is itself local does not get this.
    if (merge_base.empty() && !local_meta) merge_base = _load_local_seed();
    base_snapshot = merge_series(merge_base, cleaned);
    live_window = tail_window(base_snapshot);
    last_live_apply_signature_.clear();
    if (!local_meta) {
      if (phase1_enabled()) {
        _phase1_persist_historical_bars(cleaned, payload);
      } else if (writer) {
        capture("chart cache upsert", [&] { writer->enqueue_upsert(full_symbol, timeframe, cleaned); });
      }
    }
    // The charts already show the older bars, so the batch is passed on instead of the whole base.
    _apply_live_tail(cleaned);
  }
  state = SessionState::live;
  _set_overlay(false, "");
  _promote_live_ready("waiting for first live pack...");
  _clear_pending_bootstrap();
  coordinator.release_bootstrap(*this);
  _set_reload_guard(false);
}

// Decides between keeping a usable chart and clearing the session to preload_failed. A blank
// request id skips the check for superseded requests, so such a failure applies to whatever is
// pending now.
void PairSession::on_bootstrap_failed(const std::string& message, const std::string& request_id) {
  trace_event("bootstrap_failed", [&] {
    return Json{{"pair", pair_json()},
                {"state", state_name(state)},
                {"message", message},
                {"base_ready", base_ready},
                {"base", summarize_bars(base_snapshot)},
                {"expected_request_id", expected_remote_request_id}};
  });
  // A late failure of a superseded request must not end the work now pending.
  if (!trim(request_id).empty() && trim(request_id) != trim(expected_remote_request_id)) return;
  // A failure that arrives when the session is live with nothing pending is ignored; acting on it
  // would throw away a good chart.
  const bool acts = state == SessionState::preloading || state == SessionState::recovering ||
                    state == SessionState::stale_local || state == SessionState::preload_needed ||
                    state == SessionState::recover_needed || _bootstrap_is_pending();
  if (!acts) return;
  std::string text = trim(message);
  if (text.empty()) text = "History load failed.";
  // These values must be read before _clear_pending_bootstrap() and the state changes below. That
  // call resets bootstrap_given_up, so reading it afterwards would lose the fact that the user was
  // already told.
  const bool was_recovering = state == SessionState::recovering;
  const bool nonblocking = _has_nonblocking_reload_subscriber();
  const bool rendered = base_ready && !base_snapshot.empty();
  const bool given_up = std::exchange(bootstrap_given_up, false);
  _clear_pending_bootstrap();
  live_window = rendered ? tail_window(base_snapshot) : std::vector<Bar>{};
  last_live_apply_signature_.clear();
  // Bars on screen survive when the failed work was a recovery, or when a subscriber asked for a
  // reload that does not block. A plain preload failure takes the other branch even if a base was
  // rendered.
  if (rendered && (was_recovering || nonblocking)) {
    state = SessionState::live;
    _set_overlay(false, "");
    _promote_live_ready("waiting for first live pack...");
    preserved_visible_reload_base = false;
  } else {
    state = SessionState::preload_failed;
    base_ready = false;
    live_ready = false;
    base_snapshot.clear();
    live_window.clear();
    _set_overlay(false, "");
    // After the give-up the user already reads why; the feed's own later
    // time-out of that request says nothing new.
    if (!given_up) _set_live_status(text, false);
    preserved_visible_reload_base = false;
  }
  _set_reload_guard(false);
  coordinator.release_bootstrap(*this);
}

// ---- day files of the load

std::vector<Bar> PairSession::_phase1_load_local_seed() {
  if (!history_store) return {};
  // The first positive count wins: the session's seed count, the phase 1 count, the configured
  // seed count, then 300. The clamp caps the result at 10000 bars.
  int limit = bootstrap_seed_count;
  if (limit <= 0) limit = _phase1_bootstrap_count();
  if (limit <= 0) limit = coordinator.options().seed_count > 0 ? coordinator.options().seed_count : 300;
  limit = std::clamp(limit, 1, 10000);
  std::vector<Bar> bars;
  capture("day-file seed", [&] {
    auto read = history_store->get_recent_bars_with_current(full_symbol, timeframe, limit);
    // A failed read leaves the list empty, so callers treat it like a store with no bars.
    if (read.ok) bars = std::move(read.data);
  });
  return _sanitize_bars(bars);
}

// Tries with the server's clock first and falls back to the bars alone when that throws or gives
// no day. The result is 0 when there is no store or no day can be told, and is not negative.
qint64 PairSession::_phase1_current_day_start(const std::vector<Bar>& bars) {
  if (!history_store) return 0;
  qint64 day = 0;
  capture("latest_day_start",
          [&] { day = HistoryFileStore::latest_day_start(bars, _phase1_server_time_sec()); });
  if (day <= 0) capture("latest_day_start", [&] { day = HistoryFileStore::latest_day_start(bars); });
  return std::max<qint64>(0, day);
}

std::vector<ServerDaySpan> PairSession::_phase1_payload_server_days(const HistoryReply& payload) const {
  // The map sorts the days by start and keeps the last span given for a start: 200-300, 100-150,
  // 200-350 come out as 100-150, 200-350. Callers rely on this order when they take the first
  // entry as the oldest day.
  std::map<qint64, qint64> days;
  for (const ServerDaySpan& span : payload.server_days) {
    if (span.start <= 0) continue;
    qint64 end = span.end;
    // A span without a usable end is dropped in progressive mode, and otherwise is taken to last
    // one standard day from its start.
    if (end <= span.start) {
      if (_progressive_bootstrap_enabled()) continue;
      end = span.start + HistoryFileStore::DAY_SECONDS;
    }
    days[span.start] = end;
  }
  std::vector<ServerDaySpan> out;
  for (const auto& [start, end] : days) out.push_back({start, end});
  return out;
}

namespace pair_session_bootstrap_cpp {

// Writes the reply's listed days, each merged over its stored copy; true
// when one was written.
bool write_listed_days(HistoryFileStore& store, const std::string& symbol, const std::string& tf,
                       const std::vector<Bar>& bars, const std::vector<ServerDaySpan>& days,
                       qint64 source_time) {
  bool any = false;
  for (const ServerDaySpan& day : days) {
    std::vector<Bar> day_bars = bars_in_span(bars, day.start, day.end);
    if (day_bars.empty()) continue;
    // Each day has its own capture, so an error on one does not stop the days after it.
    capture("write listed day", [&] {
      // Merging over the stored copy keeps a reply that covers part of a day from shrinking a
      // fuller file.
      auto stored = store.load_day_if_complete(symbol, tf, day.start);
      if (stored.ok && !stored.data.empty()) day_bars = merge_series(stored.data, day_bars);
      auto written = store.write_complete_day(symbol, tf, day.start, day_bars, day.end, source_time);
      // A successful call can still report that the day was not written, so both values are tested
      // before the day counts.
      if (written.ok && written.data) any = true;
    });
  }
  return any;
}

}  // namespace pair_session_bootstrap_cpp

// Writes at once on the calling thread, unlike the queued writes below. False means that no listed
// day was stored, whether for want of a store, bars, days or a successful write.
bool PairSession::_phase1_write_payload_server_days(const std::vector<Bar>& bars, const HistoryReply& payload,
                                                    qint64 source_server_time) {
  if (!history_store || bars.empty()) return false;
  const auto days = _phase1_payload_server_days(payload);
  if (days.empty()) return false;
  return pair_session_bootstrap_cpp::write_listed_days(*history_store, full_symbol, timeframe, bars, days,
                                                       source_server_time);
}

std::vector<Bar> PairSession::_phase1_prepare_initial_snapshot(const std::vector<Bar>& cleaned,
                                                               const HistoryReply& payload) {
  using pair_session_bootstrap_cpp::newest;
  // In progressive mode the reply is shown as it came, with no day-file read or write at this
  // point.
  if (!history_store || _progressive_bootstrap_enabled()) return cleaned;
  const qint64 current = _phase1_current_day_start(cleaned);
  const qint64 source_time = _phase1_server_time_sec();
  // The days go to the files off the GUI thread, in order; the snapshot is
  // built from what is stored now with the whole reply laid over it, so a
  // day the store refuses still shows.
  const auto days = _phase1_payload_server_days(payload);
  // The queued write may run after this call has returned, so it works on copies and does not
  // capture the session.
  const std::string symbol = full_symbol;
  const std::string tf = timeframe;
  coordinator.queue_day_write([symbol, tf, cleaned, days, current, source_time](HistoryFileStore& store) {
    // The days the server listed have exact bounds and are tried first. Splitting the bars by day
    // is the fallback when none of them was written.
    if (pair_session_bootstrap_cpp::write_listed_days(store, symbol, tf, cleaned, days, source_time)) return;
    const auto written = store.write_historical_days(symbol, tf, cleaned, current, source_time);
    if (!written.ok)
      qWarning("day files of %s %s not written: %s", symbol.c_str(), tf.c_str(), written.error.c_str());
  });
  const int limit = std::min(
      10000, std::max(1, bootstrap_seed_count > 0 ? bootstrap_seed_count : _phase1_bootstrap_count()));
  std::vector<Bar> recent;
  capture("recent day-file bars", [&] {
    auto read = history_store->get_recent_bars_with_current(full_symbol, timeframe, limit);
    if (read.ok) recent = _sanitize_bars(read.data);
  });
  if (recent.empty()) return cleaned;
  // Stored bars go underneath and the reply on top, so for a bar present in both the reply's
  // version is kept; the oldest bars are cut if the sum exceeds the limit.
  return newest(merge_series(recent, cleaned), static_cast<std::size_t>(limit));
}

// Queues a recovery batch for the day files in the same way as the first snapshot, without
// building anything to show. In progressive mode it does nothing.
void PairSession::_phase1_persist_historical_bars(const std::vector<Bar>& bars, const HistoryReply& payload) {
  if (!history_store || bars.empty() || _progressive_bootstrap_enabled()) return;
  const qint64 source_time = _phase1_server_time_sec();
  // The current day is judged over the base and the batch together, so a batch of old bars does
  // not by itself decide which day is the current one.
  const qint64 current = _phase1_current_day_start(merge_series(base_snapshot, bars));
  const auto days = _phase1_payload_server_days(payload);
  const std::string symbol = full_symbol;
  const std::string tf = timeframe;
  coordinator.queue_day_write([symbol, tf, bars, days, current, source_time](HistoryFileStore& store) {
    if (pair_session_bootstrap_cpp::write_listed_days(store, symbol, tf, bars, days, source_time)) return;
    const auto written = store.write_historical_days(symbol, tf, bars, current, source_time);
    if (!written.ok)
      qWarning("day files of %s %s not written: %s", symbol.c_str(), tf.c_str(), written.error.c_str());
  });
}

// After a progressive preload, asks once for the older bars that the small first snapshot left
// out. It needs a ready base, because the request is anchored at the base's oldest bar.
void PairSession::_queue_progressive_backfill() {
  if (!phase1_enabled() || !_progressive_bootstrap_enabled() || progressive_backfill_requested ||
      !base_ready || base_snapshot.empty()) {
    return;
  }
  const int target = _phase1_full_bootstrap_count();
  // The subtraction is signed so that a base larger than the target gives a negative number and
  // stops here. With a target of 5000 and 1200 bars held, 3800 are requested.
  const qint64 remaining = target - static_cast<qint64>(base_snapshot.size());
  if (remaining <= 0) return;
  const auto oldest = oldest_bar(base_snapshot);
  if (!oldest || oldest->broker_open_ts <= 0 || oldest->time <= 0) return;
  const auto current = current_subscribers();
  if (current.empty()) return;
  LazyRequest lazy;
  lazy.req_id =
      "progressive-" + std::to_string(remote_token) + "-" + std::to_string(clock().wall_ms() * 1000000LL);
  // The request needs one panel, so the first subscriber's is used. The background flag makes
  // _deliver_phase1_lazy_bars hand the page to the other subscribers as well.
  lazy.panel_idx = current.front().idx;
  lazy.before_t = oldest->time;
  lazy.before_broker_open_ts = oldest->broker_open_ts;
  lazy.display_before_broker_open_ts = oldest->broker_open_ts;
  lazy.count = remaining;
  lazy.background = true;
  // Set after the early returns, so a call turned away for want of a cursor or a subscriber can be
  // repeated later.
  progressive_backfill_requested = true;
  put_lazy(lazy);
  trace_event("progressive_backfill_queued", [&] {
    return Json{{"pair", pair_json()},
                {"req_id", lazy.req_id},
                {"visible_count", base_snapshot.size()},
                {"target_count", target},
                {"remaining", remaining},
                {"before_broker_open_ts", lazy.before_broker_open_ts}};
  });
  coordinator.request_lazy(*this, lazy);
}

}  // namespace vantrel::chart_loading
