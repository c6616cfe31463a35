// The pair session's record, subscribers, load roads and phase-1 counts.
#include <QObject>

#include <algorithm>
#include <cmath>
#include <set>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/diagnostics.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "storage/history_file_store.h"

namespace vantrel::chart_loading {

namespace pair_session_cpp {

// D1 and W1 are not in the set, which is what lets request_load reach its direct-window branch for
// them. The comparison is case-sensitive and relies on the constructor having upper-cased the
// timeframe.
bool is_phase1_timeframe(const std::string& tf) {
  static const std::set<std::string> kTimeframes = {"M1", "M5", "M15", "M30", "H1", "H2", "H4"};
  return kTimeframes.count(tf) > 0;
}

// Used by the roads that do not assess the cache, and as the starting value before an assessment.
// A latest broker open time of 0 makes _gap_bars_from_control answer -1, "unknown".
CacheHealth unusable_health(const char* reason) {
  return CacheHealth{false, reason, 0, 0, 0, 0};
}

}  // namespace pair_session_cpp

const char* state_name(SessionState state) {
  switch (state) {
    case SessionState::idle:
      return "idle";
    case SessionState::render_local:
      return "render_local";
    case SessionState::stale_local:
      return "stale_local";
    case SessionState::preload_needed:
      return "preload_needed";
    case SessionState::preloading:
      return "preloading";
    case SessionState::preload_failed:
      return "preload_failed";
    case SessionState::preload_render_failed:
      return "preload_render_failed";
    case SessionState::recover_needed:
      return "recover_needed";
    case SessionState::recovering:
      return "recovering";
    case SessionState::live:
      return "live";
  }
  // A value without a case above reads as idle, so traces get a valid string for it.
  return "idle";
}

PairSession::PairSession(DpLoadCoordinator& owner, const std::string& symbol, const std::string& tf)
    : coordinator(owner),
      host(owner.host()),
      feed(owner.feed()),
      control(owner.control()),
      cache(owner.cache()),
      writer(owner.writer()),
      history_store(owner.history_store()),
      timer_context_(std::make_unique<QObject>()) {
  // The key is normalised before it is stored because panel_matches_session_pair compares these
  // fields with trimmed upper-case text.
  const PairKey k = PairKey::make(symbol, tf);
  full_symbol = k.full_symbol;
  timeframe = k.timeframe;
  display_symbol = display_symbol_from_full(full_symbol);
  const int seed = owner.options().seed_count;
  // Zero means "not configured" and becomes 300; anything else is raised to at least 60, so 20
  // gives 60 and 500 stays 500. This is only the starting value, since request_load computes the
  // count again.
  bootstrap_seed_count = std::max(60, seed == 0 ? 300 : seed);
}

PairSession::~PairSession() = default;

const Clock& PairSession::clock() const {
  return coordinator.clock();
}

bool PairSession::schedule(int delay_ms, std::function<void()> fn) {
  // Stays false if the scheduler throws inside the capture, so the caller learns that no timer
  // will fire. The session owns the object passed as the timer's context.
  bool armed = false;
  capture("single_shot", [&] {
    armed = coordinator.scheduler().single_shot(delay_ms, timer_context_.get(), std::move(fn));
  });
  return armed;
}

void PairSession::trace_event(std::string_view event, const std::function<Json()>& fields) const {
  trace(event, fields);
}

// ---- subscribers

std::vector<int> PairSession::subscriber_indexes() const {
  std::vector<int> out;
  for (const Subscriber& sub : subscribers) out.push_back(sub.idx);
  return out;
}

Subscriber* PairSession::find_subscriber(int idx) {
  for (Subscriber& sub : subscribers) {
    if (sub.idx == idx) return &sub;
  }
  return nullptr;
}

const Subscriber* PairSession::subscriber_at(int idx) const {
  for (const Subscriber& sub : subscribers) {
    if (sub.idx == idx) return &sub;
  }
  return nullptr;
}

// Binding an index that is already bound replaces the whole record, including the reset flag and
// the reason, so an index appears once in the list. The reload guard goes up here and comes down
// once a load or an attach ends live.
void PairSession::bind_panel(int idx, ChartPanelPort* panel, bool reset_view, const std::string& reason) {
  Subscriber sub;
  sub.idx = idx;
  sub.panel = panel;
  sub.reset_view = reset_view;
  sub.last_reason = reason;
  QObject* object = nullptr;
  // If asking for the object throws, the panel is still bound but untracked, and then only a null
  // panel pointer can mark it as gone.
  if (panel) capture("lifetime_object", [&] { object = panel->lifetime_object(); });
  if (object) {
    sub.lifetime = object;
    sub.lifetime_tracked = true;
  }
  if (Subscriber* existing = find_subscriber(idx)) {
    *existing = std::move(sub);
  } else {
    subscribers.push_back(std::move(sub));
  }
  _set_reload_guard(true);
}

bool PairSession::remove_panel(int idx, ChartPanelPort* panel) {
  Subscriber* sub = find_subscriber(idx);
  if (!sub) return false;
  // A null panel removes whatever is bound at the index. A given panel must be the bound one, so a
  // late removal on behalf of a replaced panel does not unbind its successor.
  if (panel && sub->panel != panel) return false;
  subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                   [idx](const Subscriber& s) { return s.idx == idx; }),
                    subscribers.end());
  // The overlay token and the older-history requests belong to the index, not the panel, so they
  // must go too or the next panel bound at this index would inherit them.
  lazy_overlay_tokens_.erase(idx);
  remove_lazy_of_panel(idx);
  return true;
}

void PairSession::remove_lazy_of_panel(int idx) {
  pending_lazy.erase(std::remove_if(pending_lazy.begin(), pending_lazy.end(),
                                    [idx](const LazyRequest& r) { return r.panel_idx == idx; }),
                     pending_lazy.end());
  pending_d1_lazy.erase(std::remove_if(pending_d1_lazy.begin(), pending_d1_lazy.end(),
                                       [idx](const auto& e) { return e.second.panel_idx == idx; }),
                        pending_d1_lazy.end());
}

// Older-history requests wait in two containers, one of them for D1 requests. Both must be
// searched here and cleaned in remove_lazy_of_panel, or a panel would look busy or free when it is
// not.
bool PairSession::has_pending_lazy_for(int idx) const {
  for (const LazyRequest& r : pending_lazy) {
    if (r.panel_idx == idx) return true;
  }
  for (const auto& e : pending_d1_lazy) {
    if (e.second.panel_idx == idx) return true;
  }
  return false;
}

bool PairSession::panel_matches_session_pair(ChartPanelPort& panel) const {
  std::string symbol;
  std::string tf;
  if (!capture("panel pair", [&] {
        symbol = to_upper(trim(panel.symbol()));
        tf = to_upper(trim(panel.timeframe()));
      })) {
    // A panel whose pair cannot be read counts as matching, so a failed read does not cost it its
    // subscription.
    return true;
  }
  if (tf.empty()) tf = "M1";
  if (!tf.empty() && tf != timeframe) return false;
  std::string full;
  if (!capture("full_symbol", [&] { full = to_upper(trim(host.full_symbol(symbol))); })) {
    // Without the host's symbol lookup, the panel's own text is compared with the display symbol
    // instead.
    return symbol == display_symbol;
  }
  if (full == full_symbol) return true;
  // Two full symbols that differ but share a display symbol count as the same pair.
  return display_symbol_from_full(full) == display_symbol;
}

// Not a pure test: a subscriber whose panel is gone or now shows another pair is removed, together
// with its lazy requests. Any Subscriber pointer taken before the call may dangle afterwards.
bool PairSession::_subscriber_is_current(int idx) {
  Subscriber* sub = find_subscriber(idx);
  if (!sub) return false;
  const bool alive = sub->panel && (!sub->lifetime_tracked || sub->lifetime);
  if (alive && panel_matches_session_pair(*sub->panel)) return true;
  // Copied out first because remove_panel erases the record that sub points to. Passing the same
  // panel back satisfies its identity check.
  ChartPanelPort* panel = sub->panel;
  if (idx >= 0) remove_panel(idx, panel);
  trace_event("drop_stale_subscriber_pair", [&] { return Json{{"pair", pair_json()}, {"panel_idx", idx}}; });
  return false;
}

std::vector<Subscriber> PairSession::current_subscribers() {
  std::vector<Subscriber> out;
  // Walks a copy of the indexes, since the check may erase from subscribers during the loop. The
  // result holds copies as well, so callers can keep it while the live list changes.
  for (int idx : subscriber_indexes()) {
    if (_subscriber_is_current(idx)) {
      if (const Subscriber* sub = subscriber_at(idx)) out.push_back(*sub);
    }
  }
  return out;
}

// Returns the session to idle with no data and no subscribers. After this, request_load does
// nothing but trace until bind_panel adds a panel again.
void PairSession::cancel_pending_work() {
  ++remote_token;
  ++lazy_token;
  ++live_connection_generation;
  deferred_live_recovery_pending = false;
  // Must follow the increment of live_connection_generation above; taken earlier, it would be one
  // generation behind.
  deferred_live_recovery_generation = live_connection_generation;
  expected_remote_request_id.clear();
  expected_remote_mode.clear();
  pending_remote_mode.clear();
  pending_remote_message.clear();
  pending_lazy.clear();
  pending_d1_lazy.clear();
  lazy_overlay_tokens_.clear();
  phase1_d1_calendar_.clear();
  phase1_d1_calendar_at_ = 0.0;
  progressive_backfill_requested = false;
  subscribers.clear();
  base_snapshot.clear();
  live_window.clear();
  last_live_apply_signature_.clear();
  last_trade_quote_signature_ = {};
  base_ready = false;
  live_ready = false;
  state = SessionState::idle;
}

// ---- Darid-Izor tests

bool PairSession::_local_meta_feed_active() const {
  // Either host answer is enough. A host call that throws reads as not active, which leaves phase
  // 1 and the server messages in force.
  bool active = false;
  capture("local meta context", [&] {
    active = host.selected_trade_context_is_local_meta() || host.local_meta_chart_feed_active();
  });
  return active;
}

bool PairSession::_source_is_local_meta(std::string_view source) {
  return starts_with_ci(trim(source), "darid-izor");
}

bool PairSession::_payload_is_local_meta(const HistoryReply& payload) const {
  // Goes from the broadest evidence to the narrowest: the host's feed, the reply's own source,
  // then the bars. A single bar with a local source marks the whole payload as local.
  if (_local_meta_feed_active()) return true;
  if (_source_is_local_meta(payload.source)) return true;
  return std::any_of(payload.bars.begin(), payload.bars.end(),
                     [](const Bar& bar) { return _source_is_local_meta(bar.source.view()); });
}

// ---- phase 1

bool PairSession::phase1_enabled() const {
  // Asked afresh on each call, so the answer can change during the session when the host switches
  // its feed. A missing history store also rules phase 1 out.
  if (_local_meta_feed_active()) return false;
  return pair_session_cpp::is_phase1_timeframe(timeframe) && coordinator.options().phase1_enabled &&
         history_store != nullptr;
}

qint64 PairSession::_phase1_server_time_sec() const {
  qint64 msc = 0;
  capture("latest_broker_time_msc", [&] { msc = control.latest_broker_time_msc(); });
  // Returns 0 for "no broker time yet", also when the call throws. Otherwise milliseconds are cut
  // to whole seconds, so 5999 gives 5.
  if (msc <= 0) return 0;
  return msc / 1000;
}

int PairSession::_phase1_max_bars() const {
  const int value = coordinator.options().phase1_max_bars;
  // Zero selects 10000, and a negative option ends up as 1, so the cap is always positive.
  return std::max(1, value == 0 ? 10000 : value);
}

int PairSession::_phase1_full_bootstrap_count() const {
  // A positive page target is used directly, with a floor of 60. Otherwise the count is twice the
  // expected bars plus a headroom of e / 24 held between 10 and 60: 1440 gives 2880 + 60 = 2940,
  // and 24 gives 48 + 10 = 58, raised to 60. The configured maximum is applied last and wins over
  // the floor.
  const int target = HistoryFileStore::lazy_page_bar_target(timeframe);
  if (target > 0) return std::min(_phase1_max_bars(), std::max(60, target));
  int e = HistoryFileStore::expected_count(timeframe);
  if (e <= 0) e = 1440;
  const int headroom = std::min(std::max(10, e / 24), 60);
  return std::min(_phase1_max_bars(), std::max(60, 2 * e + headroom));
}

int PairSession::_phase1_initial_count(int full) const {
  // The result lies between 60 and the floored full count. With a full count of 2940 and a
  // progressive seed of 500 it is 500; a progressive seed of 5000 would give 2940.
  const int f = std::max(60, full == 0 ? 60 : full);
  return std::max(60, std::min(f, coordinator.progressive_seed_count(f)));
}

int PairSession::_phase1_bootstrap_count() const {
  return _phase1_initial_count(_phase1_full_bootstrap_count());
}

bool PairSession::_progressive_bootstrap_enabled() const {
  return coordinator.options().progressive_bootstrap_enabled;
}

std::vector<Bar> PairSession::_phase1_limit_prepend_bars(const std::vector<Bar>& bars) const {
  // Times already in the base snapshot are skipped so that prepending a page cannot repeat a
  // candle on the chart. Bars without a positive time are dropped.
  std::set<qint64> shown;
  for (const Bar& bar : base_snapshot) {
    if (bar.time > 0) shown.insert(bar.time);
  }
  std::vector<Bar> out;
  for (const Bar& bar : bars) {
    if (bar.time > 0 && !shown.count(bar.time)) out.push_back(bar);
  }
  // Ordered by continuity_time, not by the raw time used for the duplicate check above; bars that
  // compare equal keep their incoming order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Bar& a, const Bar& b) { return continuity_time(a) < continuity_time(b); });
  return out;
}

// ---- attaching and joining

bool PairSession::attach_existing_panel(int idx) {
  // Under phase 1 one stored bar is enough to attach. Otherwise the snapshot must hold the full
  // seed count, so with a count of 300 a base of 299 bars is refused and nothing is drawn.
  int minimum = 1;
  if (!phase1_enabled()) {
    const int seed = bootstrap_seed_count != 0 ? bootstrap_seed_count : coordinator.options().seed_count;
    minimum = std::max(1, seed);
  }
  const Subscriber* sub = subscriber_at(idx);
  if (!sub || !base_ready || base_snapshot.empty() || static_cast<int>(base_snapshot.size()) < minimum)
    return false;
  if (!_subscriber_is_current(idx)) return false;
  // Looked up again because the check above calls into the panel and the host and can erase
  // records.
  sub = subscriber_at(idx);
  if (!sub || !sub->panel) return false;
  const bool reset = sub->reset_view;
  if (!_render_snapshot_to_panel(*sub->panel, base_snapshot, reset, idx)) return false;
  // A live session releases the reload guard at once. Otherwise the panel shows the snapshot with
  // a progress label and the guard stays up.
  if (live_ready) {
    _accept_live_status("waiting for first live pack...");
    _mark_stream_ready();
    _set_reload_guard(false);
  } else {
    _set_live_status(std::string(_state_label()) + " in progress...", false);
  }
  return true;
}

bool PairSession::_bootstrap_is_pending() const {
  const std::string mode = to_lower(trim(pending_remote_mode));
  if (mode != "preload" && mode != "recover") return false;
  // In these states a pending preload or recover mode is enough. stale_local is among them because
  // _after_local_render asks for a preload in that state. In other states the coordinator's active
  // and queued work decides.
  switch (state) {
    case SessionState::preloading:
    case SessionState::recovering:
    case SessionState::stale_local:
    case SessionState::preload_needed:
    case SessionState::recover_needed:
      return true;
    default:
      break;
  }
  const PairKey k = key();
  return coordinator.bootstrap_work().is_active(k) || coordinator.bootstrap_work().is_queued(k);
}

void PairSession::_join_existing_bootstrap() {
  _mark_stream_pending();
  // Sends no request of its own. The overlay covers the panels only when there is no base to show;
  // with one, the bars stay visible under a progress status.
  const bool shown = base_ready && !base_snapshot.empty();
  if (shown) _render_snapshot_to_all(base_snapshot);
  const std::string message = pending_remote_message.empty() ? std::string(_state_label()) + " in progress..."
                                                             : pending_remote_message;
  _set_live_status(message, false);
  _set_overlay(!shown, message);
}

// ---- the load request

void PairSession::reset_for_load() {
  // Clears the previous load's flags, baselines, repair window and expected request.
  // base_snapshot, health and state are left alone, so each road in request_load has to set them
  // itself.
  live_ready = false;
  base_ready = false;
  live_window.clear();
  last_live_apply_signature_.clear();
  pending_remote_mode.clear();
  pending_remote_baseline_t = 0;
  pending_remote_baseline_broker_open_ts = 0;
  pending_remote_limit = 0;
  pending_remote_message.clear();
  pending_dirty_repair_t = 0;
  pending_dirty_repair_broker_open_ts = 0;
  pending_dirty_repair_count = 0;
  progressive_backfill_requested = false;
  replace_on_preload = false;
  remote_attempts = 0;
  expected_remote_request_id.clear();
  expected_remote_mode.clear();
}

void PairSession::keep_previous_base(const std::vector<Bar>& previous, bool previous_ready,
                                     bool previous_live) {
  base_snapshot = previous_ready ? previous : std::vector<Bar>{};
  live_window = tail_window(base_snapshot);
  base_ready = previous_ready;
  // Live survives only together with a base: without previous bars the session is neither ready
  // nor live, whatever it was before.
  live_ready = previous_live && previous_ready;
  preserved_visible_reload_base = previous_ready;
}

void PairSession::request_load(const std::string& reason) {
  using pair_session_cpp::unusable_health;
  if (subscribers.empty()) {
    trace_event("request_load_no_subscribers", [&] {
      return Json{{"pair", pair_json()}, {"reason", reason}, {"state", state_name(state)}};
    });
    return;
  }
  // A load asked for while a bootstrap is under way, for example by a second panel on the same
  // pair, joins it. Going on would reset the expected request id and ask for the same bars twice.
  if (_bootstrap_is_pending()) {
    trace_event("request_load_join_pending", [&] {
      return Json{{"pair", pair_json()},
                  {"reason", reason},
                  {"state", state_name(state)},
                  {"pending_mode", pending_remote_mode},
                  {"expected_request_id", expected_remote_request_id}};
    });
    _join_existing_bootstrap();
    return;
  }
  preserved_visible_reload_base = false;
  const bool keep_visible = _has_nonblocking_reload_subscriber();
  std::vector<Bar> previous;
  // Stays empty unless some subscriber wants a reload that keeps its chart visible, and an empty
  // list then makes previous_ready false.
  if (keep_visible) previous = base_snapshot.empty() ? _visible_reload_snapshot() : base_snapshot;
  const bool previous_ready = !previous.empty();
  // Must be read before reset_for_load, which clears live_ready.
  const bool previous_live = live_ready;
  trace_event("request_load_start", [&] {
    Json subs = Json::array();
    for (int idx : subscriber_indexes()) subs.push_back(idx);
    return Json{{"pair", pair_json()},
                {"reason", reason},
                {"state", state_name(state)},
                {"keep_visible_reload", keep_visible},
                {"previous_base_ready", previous_ready},
                {"previous_live_ready", previous_live},
                {"previous_base", summarize_bars(previous)},
                {"subscribers", subs}};
  });
  bootstrap_seed_count = coordinator.zoom_aware_seed_count();
  const bool direct_window = timeframe == "D1" || timeframe == "W1";
  // A zoom-aware count of 300 becomes 1000 for these timeframes, while 1500 stays.
  if (direct_window) bootstrap_seed_count = std::max(1000, bootstrap_seed_count);
  const bool local_meta = _local_meta_feed_active();
  reset_for_load();

  if (!local_meta && phase1_enabled()) {
    bootstrap_seed_count = _phase1_bootstrap_count();
    health = unusable_health("phase1_server_snapshot");
    state = SessionState::preload_needed;
    // Has to come after reset_for_load, or the restored base flags would be wiped again.
    keep_previous_base(previous, previous_ready, previous_live);
    replace_on_preload = true;
    pending_remote_mode = "preload";
    pending_remote_message = "Loading today and bridge history from server...";
    _mark_stream_pending();
    const std::vector<Bar> seed = _phase1_load_local_seed();
    trace_event("request_load_phase1_seed", [&] {
      return Json{{"pair", pair_json()},
                  {"reason", reason},
                  {"preserved_visible_reload_base", preserved_visible_reload_base},
                  {"local_seed", summarize_bars(seed)}};
    });
    if (!seed.empty()) {
      // From here the base is the local seed, not the bars that were visible before the reload, so
      // the flag set by keep_previous_base no longer holds.
      preserved_visible_reload_base = false;
      base_snapshot = seed;
      live_window = tail_window(base_snapshot);
      last_live_apply_signature_.clear();
      _set_overlay(false, "Loading local history cache...");
      _set_live_status("Refreshing today and bridge history from server...", false);
      const bool rendered = _render_snapshot_to_all(base_snapshot);
      trace_event("request_load_phase1_local_render", [&] {
        return Json{{"pair", pair_json()},
                    {"reason", reason},
                    {"rendered", rendered},
                    {"local_seed", summarize_bars(seed)}};
      });
      base_ready = rendered;
      // If the seed cannot be drawn it is thrown away and the overlay goes up, so the session does
      // not claim a base that no panel shows. The server request below goes out either way.
      if (!rendered) {
        base_snapshot.clear();
        live_window.clear();
        last_live_apply_signature_.clear();
        base_ready = false;
        _set_overlay(true, pending_remote_message);
        _set_live_status(pending_remote_message, false);
      }
    } else {
      _set_overlay(true, pending_remote_message);
      _set_live_status(pending_remote_message, false);
    }
    // Sent last on each road, after state, mode and message are set, because _bootstrap_is_pending
    // judges a following request_load by them.
    coordinator.request_bootstrap(*this);
    return;
  }

  if (direct_window) {
    health = unusable_health("direct_window_server_snapshot");
    state = SessionState::preload_needed;
    keep_previous_base(previous, previous_ready, previous_live);
    replace_on_preload = false;
    pending_remote_mode = "preload";
    pending_remote_message = "Loading latest " + std::to_string(bootstrap_seed_count) +
                             (local_meta ? " bars from local MetaTrader..." : " bars from server...");
    _set_overlay(true, pending_remote_message);
    _set_live_status(pending_remote_message, false);
    coordinator.request_bootstrap(*this);
    return;
  }

  if (local_meta) {
    health = unusable_health("local_meta_feed");
  } else {
    // This value stands when there is no cache, the assessment throws or it reports failure. The
    // load then finds no seed and goes to the fresh preload at the end.
    health = unusable_health("empty");
    capture("assess_pair_health", [&] {
      if (!cache) return;
      auto assessed = cache->assess_pair_health(full_symbol, timeframe, _tf_seconds(), bootstrap_seed_count,
                                                coordinator.options().min_local_usable_bars);
      if (assessed.ok) health = assessed.data;
    });
  }
  _mark_stream_pending();
  std::vector<Bar> seed;
  if (!local_meta && health.usable) {
    seed = _load_local_seed();
    // Unconfirmed candles that should have settled by now are cut from the seed, and their window
    // is remembered for _after_local_render to repair. Without such candles the seed is reduced to
    // its latest unbroken run.
    if (auto dirty = _mature_unconfirmed_window(seed)) {
      pending_dirty_repair_t = dirty->first_t;
      pending_dirty_repair_broker_open_ts = dirty->first_broker_open_ts;
      pending_dirty_repair_count = dirty->count;
      seed = _drop_mature_unconfirmed_bars(seed);
    } else {
      seed = _latest_contiguous_tail(seed);
    }
  }
  const std::string fresh_message = "Loading fresh " + std::to_string(bootstrap_seed_count) +
                                    (local_meta ? " bars from local MetaTrader..." : " bars from server...");
  if (!seed.empty()) {
    state = SessionState::render_local;
    base_snapshot = seed;
    _set_overlay(false, "Loading local cache...");
    _set_live_status("Checking local cache health...", false);
    base_ready = _render_snapshot_to_all(base_snapshot);
    // A seed that cannot be drawn is treated like no seed: everything derived from it is cleared
    // and a fresh preload replaces the local road.
    if (!base_ready) {
      state = SessionState::preload_needed;
      base_snapshot.clear();
      live_window.clear();
      last_live_apply_signature_.clear();
      live_ready = false;
      replace_on_preload = true;
      pending_remote_mode = "preload";
      pending_remote_baseline_t = 0;
      pending_remote_baseline_broker_open_ts = 0;
      pending_remote_message = fresh_message;
      _set_overlay(true, pending_remote_message);
      _set_live_status(pending_remote_message, false);
      coordinator.request_bootstrap(*this);
      return;
    }
    _after_local_render();
    return;
  }
  state = SessionState::preload_needed;
  base_snapshot.clear();
  live_window.clear();
  last_live_apply_signature_.clear();
  base_ready = false;
  live_ready = false;
  // True for the local feed or a cache with no bars. A cache that holds bars but is unusable gives
  // false.
  replace_on_preload = local_meta || health.bar_count == 0;
  pending_remote_mode = "preload";
  pending_remote_message = fresh_message;
  _set_overlay(true, pending_remote_message);
  _set_live_status(pending_remote_message, false);
  coordinator.request_bootstrap(*this);
}

qint64 PairSession::_gap_bars_from_control() const {
  qint64 now_ms = 0;
  capture("latest_broker_time_msc", [&] { now_ms = control.latest_broker_time_msc(); });
  const qint64 latest = health.latest_broker_open_ts;
  // -1 means the gap is unknown, which _after_local_render must keep apart from 0, "up to date".
  if (now_ms <= 0 || latest <= 0) return -1;
  const qint64 step = std::max<qint64>(1, _tf_seconds());
  const qint64 now = now_ms / 1000;
  // Rounds the broker time down to the open of the current candle. With a step of 300, a time of
  // 1250 gives 1200, and a latest bar at 300 makes the gap 900 / 300 = 3. A latest bar ahead of
  // the bucket counts as 0.
  const qint64 bucket = now - (now % step);
  return std::max<qint64>(0, bucket - latest) / step;
}

void PairSession::_after_local_render() {
  const qint64 gap = _gap_bars_from_control();
  const qint64 step = _tf_seconds();
  // Repair comes before the gap tests because the dropped candles leave a hole even when the gap
  // is 0. The baseline lies two candles before the first dropped one: 6000 with a step of 300
  // gives 5400, never below 0.
  if (pending_dirty_repair_t > 0) {
    _queue_or_start_recovery(std::max<qint64>(0, pending_dirty_repair_t - 2 * step),
                             pending_dirty_repair_broker_open_ts,
                             "Repairing " + std::to_string(std::max(1, pending_dirty_repair_count)) +
                                 " unconfirmed local candle(s)...",
                             false);
    return;
  }
  // With a seed count of 300, a gap of 301 loads a fresh window, while 1 to 300 recovers from the
  // latest local bar. The local bars stay on screen, as the overlay is not raised here.
  if (gap > bootstrap_seed_count) {
    state = SessionState::stale_local;
    replace_on_preload = false;
    pending_remote_mode = "preload";
    pending_remote_baseline_t = 0;
    pending_remote_baseline_broker_open_ts = 0;
    pending_remote_message = "Local gap is " + std::to_string(gap) + " bars. Loading fresh " +
                             std::to_string(bootstrap_seed_count) + " bars...";
    _set_live_status(pending_remote_message, false);
    coordinator.request_bootstrap(*this);
    return;
  }
  // The newest local bar is already the current candle, so the session goes live without a
  // bootstrap request and the reload guard is released here.
  if (gap == 0) {
    state = SessionState::live;
    replace_on_preload = false;
    pending_remote_mode.clear();
    pending_remote_baseline_t = 0;
    pending_remote_baseline_broker_open_ts = 0;
    pending_remote_message.clear();
    _set_overlay(false, "");
    _promote_live_ready("waiting for first live pack...");
    _set_reload_guard(false);
    return;
  }
  // Also reached with a gap of -1: when the broker time or latest bar is unknown the session
  // recovers rather than assuming it is current, and the message leaves the number out.
  _queue_or_start_recovery(health.latest_utc_time, health.latest_broker_open_ts,
                           gap >= 0 ? "Recovering " + std::to_string(gap) + " bars from server..."
                                    : std::string("Recovering recent bars from server..."),
                           false);
}

}  // namespace vantrel::chart_loading
