// A pair session's older history on the chart-cache road: local pages,
// the lazy request record, its start, time-out and reply, the loading
// overlay with its messages, and the server's reset notice.
#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/diagnostics.h"
#include "core/result.h"
#include "storage/chart_cache_writer_v2.h"

namespace vantrel::chart_loading {

// The pointer leads into pending_lazy itself, so treat it as good only until the next put_lazy or
// take_lazy and look the id up again after any call that may reach them. Null means the request
// has already ended.
LazyRequest* PairSession::find_lazy(const std::string& id) {
  for (LazyRequest& r : pending_lazy) {
    if (r.req_id == id) return &r;
  }
  return nullptr;
}

// Removing the record is what settles a request. Reply, time-out and abort all go through here, so
// whichever comes first gets the record and a later one finds nothing and stops.
std::optional<LazyRequest> PairSession::take_lazy(const std::string& id) {
  for (auto it = pending_lazy.begin(); it != pending_lazy.end(); ++it) {
    if (it->req_id == id) {
      LazyRequest r = std::move(*it);
      pending_lazy.erase(it);
      return r;
    }
  }
  return std::nullopt;
}

// A repeated req_id overwrites the stored record instead of adding a second one, which keeps ids
// unique for find_lazy and take_lazy.
void PairSession::put_lazy(LazyRequest lazy) {
  if (LazyRequest* existing = find_lazy(lazy.req_id)) {
    *existing = std::move(lazy);
  } else {
    pending_lazy.push_back(std::move(lazy));
  }
}

void PairSession::request_lazy(int panel_idx, qint64 before_t, qint64 count, const std::string& req_id) {
  if (phase1_enabled()) {
    _request_lazy_phase1(panel_idx, before_t, count, req_id);
    return;
  }
  _request_lazy_cache(panel_idx, before_t, count, req_id);
}

// Serves what it can from local bars first and asks the server only for the rest. With a page size
// of 500 and 200 attached local bars, the view gets the 200 at once; if the local source has more,
// the work ends there, otherwise a request for the remaining 300 goes out, starting before the
// oldest local bar.
void PairSession::_request_lazy_cache(int panel_idx, qint64 before_t, qint64 count,
                                      const std::string& req_id) {
  if (!subscriber_at(panel_idx)) return;
  const qint64 page_size =
      coordinator.lazy_request_count(count > 0 ? count : coordinator.options().lazy_page_size);
  // On a local-meta feed neither the cache nor the in-memory bars are consulted, so the whole page
  // comes from the feed.
  const bool local_meta = _local_meta_feed_active();
  BarPage local;
  if (!local_meta) {
    capture("chart cache page", [&] {
      if (!cache) return;
      auto read = cache->get_bars_before_page(full_symbol, timeframe, before_t, page_size);
      if (read.ok) local = std::move(read.data);
    });
    local.bars = _sanitize_bars(local.bars);
    // Memory is the second choice, used when the cache is absent, fails, or holds no bar that
    // survives sanitizing.
    if (local.bars.empty()) local = _get_memory_bars_before(before_t, page_size);
  }
  // The page is dropped whole, has_more included, so the request below goes out as if nothing had
  // been found locally.
  if (_mature_unconfirmed_window(local.bars)) local = BarPage{};
  // Only a page that joins up with before_t may be drawn straight away; prepending a detached one
  // would leave a hole in the chart.
  const bool attached = _local_page_attaches_before(local.bars, before_t);
  qint64 remaining = 0;
  qint64 server_t = 0;
  qint64 server_broker = 0;
  LazyRequest lazy;
  lazy.req_id = req_id;
  lazy.panel_idx = panel_idx;
  if (!local.bars.empty() && attached) {
    remaining = std::max<qint64>(0, page_size - static_cast<qint64>(local.bars.size()));
    // The server must continue from the oldest bar just shown, not from the point the view asked
    // about, or it would send the same bars again.
    server_t = local.bars.front().time;
    server_broker = local.bars.front().broker_open_ts;
    const bool has_more =
        local.has_more || remaining > 0 || static_cast<qint64>(local.bars.size()) >= page_size;
    capture("prepend_candles", [&] {
      ChartPanelPort* panel = _panel_for_idx(panel_idx);
      if (ChartViewPort* view = panel ? panel->view() : nullptr)
        view->prepend_candles(local.bars, req_id, has_more);
    });
    // Either the page is full or the local source can answer the next scroll, so no request record
    // is stored and no overlay is shown.
    if (local.has_more || remaining == 0) return;
  } else if (!local.bars.empty()) {
    // A detached page is kept with the request until the reply arrives. on_history_before then
    // decides whether the server's bars bridge the hole or whether this page has to stand in for
    // them.
    lazy.fallback_bars = local.bars;
    lazy.fallback_has_more = local.has_more;
  }
  // Without an attached local page server_t and remaining are both still 0, so the request keeps
  // the original before_t and asks for a full page.
  lazy.before_t = server_t > 0 ? server_t : before_t;
  lazy.count = std::max<qint64>(
      1, remaining > 0 ? remaining : (page_size > 0 ? page_size : coordinator.options().lazy_page_size));
  lazy.before_broker_open_ts = server_broker > 0 ? server_broker : 0;
  lazy.display_before_broker_open_ts = lazy.before_broker_open_ts;
  // The record has to be stored before the cursor is resolved, because a failed lookup may abort
  // the request by its id.
  put_lazy(lazy);
  LazyRequest* stored = find_lazy(req_id);
  if (stored && stored->before_broker_open_ts == 0) {
    const qint64 cursor = _resolve_lazy_broker_cursor(stored->before_t, panel_idx, req_id, "lazy-request");
    // Resolving the cursor can remove the record, so the earlier pointer must not be used again.
    stored = find_lazy(req_id);
    if (cursor <= 0 || !stored) return;
    stored->before_broker_open_ts = cursor;
    if (stored->display_before_broker_open_ts == 0) stored->display_before_broker_open_ts = cursor;
  }
  // Shown only once a broker cursor is known, so a request that ends for lack of one never raises
  // the loading message.
  _show_lazy_loading(panel_idx);
  if (const LazyRequest* queued = find_lazy(req_id)) coordinator.request_lazy(*this, *queued);
}

// Turns a chart time into the broker open time that the server request needs. The result is above
// 0 or exactly 0 for "not found". With fail_on_missing the request is also ended here; without it
// the miss is just traced and the caller must deal with the 0.
qint64 PairSession::_resolve_lazy_broker_cursor(qint64 before_t, int panel_idx, const std::string& req_id,
                                                const char* phase, bool fail_on_missing) {
  const qint64 cursor = before_t > 0 ? _lookup_broker_before(before_t) : 0;
  if (cursor > 0) return cursor;
  if (fail_on_missing) {
    _abort_lazy_missing_broker_cursor(panel_idx, req_id, before_t, phase);
  } else {
    trace_event("lazy_broker_cursor_missing", [&] {
      return Json{{"pair", pair_json()},
                  {"phase", phase},
                  {"req_id", req_id},
                  {"before_t", before_t},
                  {"base_snapshot", summarize_bars(base_snapshot)}};
    });
  }
  return 0;
}

// Ends a request that cannot be sent: drops the record, tells the view, then clears the overlay.
// Pass release_lazy as true when the coordinator has already started the request, as start_lazy
// does, so that it is told this pair is finished.
void PairSession::_abort_lazy_missing_broker_cursor(int panel_idx, const std::string& req_id, qint64 before_t,
                                                    const char* phase, bool release_lazy) {
  trace_event("lazy_broker_cursor_missing", [&] {
    return Json{{"pair", pair_json()},
                {"phase", phase},
                {"req_id", req_id},
                {"before_t", before_t},
                {"base_snapshot", summarize_bars(base_snapshot)}};
  });
  take_lazy(req_id);
  tell_view_lazy_error(panel_idx, req_id);
  _hide_lazy_overlay(panel_idx, req_id);
  if (release_lazy) coordinator.release_lazy(*this);
}

void PairSession::tell_view_lazy_error(int panel_idx, const std::string& id) {
  ChartPanelPort* panel = _panel_for_idx(panel_idx);
  if (!panel) return;
  capture("lazy_load_error", [&] {
    if (ChartViewPort* view = panel->view()) view->lazy_load_error(id);
  });
}

// Prefers the cursor fixed for display, then the one used for the request, and looks one up from
// before_t only if neither is set. A failed lookup gives 0, not a negative value.
qint64 PairSession::_lazy_display_broker_cursor(const LazyRequest& lazy) const {
  if (lazy.display_before_broker_open_ts > 0) return lazy.display_before_broker_open_ts;
  if (lazy.before_broker_open_ts > 0) return lazy.before_broker_open_ts;
  return std::max<qint64>(0, _lookup_broker_before(lazy.before_t));
}

// Sends one request to the feed and arms its time-out. Each way out that fails must call
// release_lazy, since the coordinator has already handed this pair its turn.
void PairSession::start_lazy(const LazyRequest& given) {
  // Each start takes a new token, so the time-out of an earlier start no longer matches and does
  // nothing.
  const int token = ++lazy_token;
  // Work on a copy: the caller's reference is const, and the cursor found below has to be written
  // back to the stored record separately.
  LazyRequest lazy = given;
  bool ok = capture("start_lazy", [&] {
    if (lazy.before_broker_open_ts == 0) {
      lazy.before_broker_open_ts =
          _resolve_lazy_broker_cursor(lazy.before_t, lazy.panel_idx, lazy.req_id, "start-lazy", false);
      if (lazy.display_before_broker_open_ts == 0)
        lazy.display_before_broker_open_ts = lazy.before_broker_open_ts;
      if (LazyRequest* stored = find_lazy(lazy.req_id)) *stored = lazy;
    }
    if (lazy.before_broker_open_ts == 0) return;
    trace_event("lazy_history_before_broker_request", [&] {
      return Json{{"pair", pair_json()},
                  {"req_id", lazy.req_id},
                  {"before_t", lazy.before_t},
                  {"before_broker_open_ts", lazy.before_broker_open_ts},
                  {"count", lazy.count}};
    });
    const int count = static_cast<int>(lazy.count > 0 ? lazy.count : coordinator.options().lazy_page_size);
    feed.request_history_before_broker(full_symbol, timeframe, lazy.before_broker_open_ts, count, lazy.req_id,
                                       "dp_lazy");
  });
  // The block finished but found no cursor, so nothing was sent. This is kept apart from the
  // failure below so that the trace names the missing cursor.
  if (ok && lazy.before_broker_open_ts == 0) {
    _abort_lazy_missing_broker_cursor(lazy.panel_idx, lazy.req_id, lazy.before_t, "start-lazy", true);
    return;
  }
  if (!ok) {
    take_lazy(lazy.req_id);
    tell_view_lazy_error(lazy.panel_idx, lazy.req_id);
    _hide_lazy_overlay(lazy.panel_idx, lazy.req_id);
    coordinator.release_lazy(*this);
    return;
  }
  // The timer gets its own copy of the id, as the local record is gone by the time it fires.
  const std::string id = lazy.req_id;
  schedule(coordinator.options().lazy_timeout_ms, [this, id, token] { on_lazy_timeout(id, token); });
}

void PairSession::on_lazy_timeout(const std::string& req_id, int expected_token) {
  if (expected_token != lazy_token) return;
  auto lazy = take_lazy(req_id);
  // The reply or an abort has already settled this request and released the coordinator, so it
  // must not be released a second time.
  if (!lazy) return;
  // A background request put no overlay or wait in front of the user, so its time-out stays
  // silent; the coordinator is released either way.
  if (!lazy->background) {
    tell_view_lazy_error(lazy->panel_idx, req_id);
    _hide_lazy_overlay(lazy->panel_idx, req_id);
  }
  coordinator.release_lazy(*this);
}

// Settles a request with the server's bars: cache them, combine them with any page held back,
// merge them into base_snapshot and hand them to the panel. A reply whose record is gone, for
// instance after a time-out, is ignored.
void PairSession::on_history_before(const HistoryReply& payload) {
  const std::string id = payload.request_id;
  auto request = take_lazy(id);
  if (!request) return;
  const std::vector<Bar> reply = history_confirmed_bars(_sanitize_bars(payload.bars), "dp-older");
  if (phase1_enabled()) {
    _on_history_before_phase1(*request, reply, payload, id);
    return;
  }
  std::vector<Bar> page = reply;
  // Noted before the page may be cleared below, so that "the server sent nothing" stays distinct
  // from "the server's bars were not usable".
  const bool server_returned = !page.empty();
  // The cache gets the server's page as it came, before the fallback checks, so bars that are not
  // drawn now can still serve a later local read. Local-meta payloads are kept out of the cache.
  if (server_returned && !_payload_is_local_meta(payload) && writer) {
    capture("chart cache upsert", [&] { writer->enqueue_upsert(full_symbol, timeframe, page); });
  }
  const std::vector<Bar>& fallback = request->fallback_bars;
  // A page that neither reaches the fallback nor has bars after it would sit apart from the chart,
  // so it is not drawn.
  if (!fallback.empty() && !page.empty() && !remote_page_reaches_fallback(page, fallback, _tf_seconds()) &&
      !remote_has_bars_after_fallback(page, fallback)) {
    page.clear();
  }
  bool used_fallback = false;
  std::vector<Bar> bars;
  // The two pages touch, so they are joined into one run that closes the hole which kept the
  // fallback from being shown earlier.
  if (!fallback.empty() && !page.empty() && remote_page_reaches_fallback(page, fallback, _tf_seconds())) {
    bars = merge_series(fallback, page);
    used_fallback = true;
  } else if (!server_returned && !fallback.empty()) {
    bars = fallback;
    used_fallback = true;
  } else {
    bars = page;
  }
  // Merged even if the panel has since gone, so the session keeps the history it has paid for.
  if (!bars.empty()) base_snapshot = merge_series(bars, base_snapshot);
  if (subscriber_at(request->panel_idx)) {
    // After a fallback the payload's flag does not describe the end of the joined run, so
    // scrolling stays enabled; a payload without the flag is also read as "there may be more".
    const bool has_more = used_fallback ? true : payload.has_more.value_or(true);
    _prepend_lazy_candles(request->panel_idx, bars, id, has_more);
  }
  coordinator.release_lazy(*this);
}

// Returns the session to its state before the first load and queues a fresh bootstrap. The remote
// baselines and the dirty-repair fields go back to 0 so that the new load does not start from an
// old position. base_snapshot is left in place here.
void PairSession::on_reset_required() {
  base_ready = false;
  live_ready = false;
  live_window.clear();
  last_live_apply_signature_.clear();
  last_trade_quote_signature_ = {};
  remote_attempts = 0;
  pending_remote_mode = "preload";
  pending_remote_baseline_t = 0;
  pending_remote_baseline_broker_open_ts = 0;
  pending_dirty_repair_t = 0;
  pending_dirty_repair_broker_open_ts = 0;
  pending_dirty_repair_count = 0;
  progressive_backfill_requested = false;
  // Must be set before the status text below, which quotes the count.
  bootstrap_seed_count = coordinator.zoom_aware_seed_count();
  expected_remote_request_id.clear();
  expected_remote_mode.clear();
  pending_remote_message =
      "Recovery window exceeded. Loading fresh " + std::to_string(bootstrap_seed_count) + " bars...";
  _set_live_status(pending_remote_message, false);
  // The feed is told that the stream is pending before the bootstrap is requested, in step with
  // live_ready being false.
  _mark_stream_pending();
  coordinator.request_bootstrap(*this);
}

// ---- delivery and overlay

void PairSession::_prepend_lazy_candles(int panel_idx, const std::vector<Bar>& bars, const std::string& id,
                                        bool has_more) {
  ChartPanelPort* panel = _panel_for_idx(panel_idx);
  if (!panel) return;
  // While a replay is showing, older bars must not be pushed into the view. The view is told the
  // load failed so that its request ends.
  if (_panel_blocks_lazy_history_for_replay(panel)) {
    tell_view_lazy_error(panel_idx, id);
    _hide_lazy_overlay(panel_idx, id);
    return;
  }
  // Armed before the prepend, so that the render the prepend causes can take the overlay down. An
  // empty page causes no such wait.
  bool armed = bars.empty() ? false : _arm_lazy_render_overlay(panel_idx, id);
  const bool done = capture("prepend_candles", [&] {
    if (ChartViewPort* view = panel->view()) view->prepend_candles(bars, id, has_more);
  });
  // After a failed prepend no render can be counted on to clear the overlay, so it is hidden
  // directly.
  if (!done) armed = false;
  _complete_lazy_overlay(panel_idx, id, !bars.empty(), armed, has_more);
}

// Makes earlier overlay timers for this panel stale. If loading took token 3 and hiding moved it
// to 4, the 900 ms timer still holding 3 does nothing. A panel's first token is 1.
int PairSession::_lazy_overlay_token(int panel_idx) {
  return ++lazy_overlay_tokens_[panel_idx];
}

// If the view is absent or the query fails, the answer is false and history is delivered as usual.
bool PairSession::_panel_blocks_lazy_history_for_replay(ChartPanelPort* panel) const {
  if (!panel) return false;
  bool blocks = false;
  capture("replay state", [&] {
    if (ChartViewPort* view = panel->view()) {
      blocks = view->replay_active() || view->replay_live_render_suspended() ||
               view->replay_live_dataset_snapshot();
    }
  });
  return blocks;
}

void PairSession::_show_lazy_loading(int panel_idx) {
  ChartPanelPort* panel = _panel_for_idx(panel_idx);
  if (!panel || _panel_blocks_lazy_history_for_replay(panel)) return;
  const int token = _lazy_overlay_token(panel_idx);
  capture("set_loading_message", [&] { panel->set_loading_message("Loading History..."); });
  capture("set_loading", [&] { panel->set_loading(true); });
  // A slow load gets a more detailed message after 900 ms, unless a newer overlay step has taken
  // the token by then.
  schedule(900, [this, panel_idx, token] { _show_lazy_wait_detail_if_current(panel_idx, token); });
}

void PairSession::_show_lazy_wait_detail_if_current(int panel_idx, int token) {
  auto it = lazy_overlay_tokens_.find(panel_idx);
  if (it == lazy_overlay_tokens_.end() || it->second != token) return;
  if (ChartPanelPort* panel = _panel_for_idx(panel_idx)) {
    capture("set_loading_message", [&] { panel->set_loading_message(_lazy_wait_detail_message()); });
  }
}

// True means the panel will clear the overlay itself after the render. On false the caller must
// hide it, even though the plain loading message may have been switched on here.
bool PairSession::_arm_lazy_render_overlay(int panel_idx, const std::string& id) {
  ChartPanelPort* panel = _panel_for_idx(panel_idx);
  if (!panel || _panel_blocks_lazy_history_for_replay(panel)) return false;
  bool armed = false;
  capture("arm_loading_until_render",
          [&] { armed = panel->arm_loading_until_render("Loading History...", id); });
  if (armed) return true;
  capture("set_loading_message", [&] { panel->set_loading_message("Loading History..."); });
  capture("set_loading", [&] { panel->set_loading(true); });
  return false;
}

void PairSession::_hide_lazy_overlay(int panel_idx, const std::string& id) {
  // The new token is discarded; taking it is what cancels the pending wait message.
  _lazy_overlay_token(panel_idx);
  release_or_hide_lazy_overlay(panel_idx, id, false);
}

void PairSession::_hide_lazy_overlay_if_current(int panel_idx, int token, const std::string& id) {
  auto it = lazy_overlay_tokens_.find(panel_idx);
  if (it == lazy_overlay_tokens_.end() || it->second != token) return;
  // An empty id, as the "No More Data" timer passes, belongs to no request, so the release is
  // forced.
  release_or_hide_lazy_overlay(panel_idx, id, id.empty());
}

// Tries to release the render hold first and switches loading off only if that did not do it. With
// an empty id loading is switched off even while a render is awaited.
void PairSession::release_or_hide_lazy_overlay(int panel_idx, const std::string& id, bool force) {
  ChartPanelPort* panel = _panel_for_idx(panel_idx);
  if (!panel) return;
  bool released = false;
  capture("release_loading_until_render",
          [&] { released = panel->release_loading_until_render(id, true, force); });
  if (released) return;
  // Another request's render still holds the overlay.
  bool waiting = false;
  capture("loading_until_render", [&] { waiting = panel->loading_until_render(); });
  if (!id.empty() && waiting) return;
  capture("set_loading", [&] { panel->set_loading(false); });
}

void PairSession::_show_lazy_no_more(int panel_idx, const std::string& id) {
  ChartPanelPort* panel = _panel_for_idx(panel_idx);
  if (!panel) return;
  if (_panel_blocks_lazy_history_for_replay(panel)) {
    _hide_lazy_overlay(panel_idx, id);
    return;
  }
  const int token = _lazy_overlay_token(panel_idx);
  // The render hold is let go before the new message is set, so the message depends on its own
  // timer alone.
  capture("release_loading_until_render", [&] { panel->release_loading_until_render(id, false, false); });
  capture("set_loading_message", [&] { panel->set_loading_message("No More Data ..."); });
  capture("set_loading", [&] { panel->set_loading(true); });
  // If the timer cannot be scheduled nothing would take the message down, so it is hidden at once.
  if (!schedule(2000, [this, panel_idx, token] { _hide_lazy_overlay_if_current(panel_idx, token, {}); })) {
    _hide_lazy_overlay_if_current(panel_idx, token, {});
  }
}

// Bars with an armed overlay need nothing more, as the render ends it. Bars without one hide it
// now. An empty page shows "No More Data" only when has_more is false; otherwise the overlay just
// goes away.
void PairSession::_complete_lazy_overlay(int panel_idx, const std::string& id, bool had_bars, bool armed,
                                         bool has_more) {
  if (had_bars) {
    if (!armed) _hide_lazy_overlay(panel_idx, id);
    return;
  }
  if (!has_more) {
    _show_lazy_no_more(panel_idx, id);
  } else {
    _hide_lazy_overlay(panel_idx, id);
  }
}

}  // namespace vantrel::chart_loading
