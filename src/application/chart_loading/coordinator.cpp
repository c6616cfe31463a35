/*
 * Ties each chart panel to one shared session per symbol and timeframe, and passes panel loads,
 * feed replies and live bars to the session they belong to. A panel load binds the panel to its
 * session, which asks back for a bootstrap or lazy turn; two work queues limit how many pairs run
 * at once, and each release pumps the next one in. Feed callbacks turn their arguments into a pair
 * key, look the session up and hand the payload over. Sessions and the panel-to-pair map change
 * together, so code that walks the sessions first copies the keys, because a call may drop a
 * session midway. Closing empties the runtime state first, then stops the writers, then closes the
 * stores.
 */
#include "application/chart_loading/coordinator.h"

#include <QDir>

#include <algorithm>
#include <cmath>

#include "application/chart_loading/day_write_queue.h"
#include "application/chart_loading/diagnostics.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "domain/symbols.h"
#include "storage/chart_cache_writer_v2.h"
#include "storage/history_file_store.h"
#include "trading/demo_engine.h"

namespace vantrel::chart_loading {

namespace coordinator_cpp {

// The match is exact, so the caller must pass a trimmed, lower-case reason. An empty reason counts
// as initial only because load_panel turns it into "load" first.
bool is_initial_load_reason(const std::string& reason) {
  return reason == "initial-load" || reason == "load" || reason == "open" || reason == "initial" ||
         reason == "startup";
}

// The fields arrive as a function, so the Json is built only if trace calls it.
void coordinator_trace(std::string_view event, const std::function<Json()>& fields) {
  trace(event, fields);
}

// Zero means "not set" and takes the fallback; other values, negatives included, are only raised
// to the minimum. With fallback 300 and minimum 60, 0 gives 300, 20 gives 60 and 500 stays 500.
int at_least(int value, int fallback, int minimum) {
  if (value == 0) value = fallback;
  return std::max(minimum, value);
}

}  // namespace coordinator_cpp

using coordinator_cpp::coordinator_trace;

// A null pointer yields the same keys filled from a default-constructed count, so callers get one
// shape whether or not a history store exists.
Json history_counts_json(const HistoryCacheCounts* counts) {
  HistoryCacheCounts zero;
  const HistoryCacheCounts& c = counts ? *counts : zero;
  return Json{{"history_days", c.history_days},
              {"history_complete_days", c.history_complete_days},
              {"history_files", c.history_files},
              {"history_cache_files", c.history_cache_files},
              {"history_bytes", c.history_bytes},
              {"history_indexed_bytes", c.history_indexed_bytes},
              {"total", c.total}};
}

// The options are normalised in place before anything reads them; the queues, the cache and the
// history store below are built from the corrected values.
DpLoadCoordinator::DpLoadCoordinator(ChartLoadingHost& host, ChartLoadingFeed& feed,
                                     BrokerClockSource& control, const QString& db_path,
                                     CoordinatorOptions options)
    : host_(host), feed_(feed), control_(control), options_(std::move(options)) {
  using coordinator_cpp::at_least;
  options_.seed_count = at_least(options_.seed_count, 300, 60);
  options_.min_local_usable_bars = at_least(options_.min_local_usable_bars, 60, 1);
  options_.bootstrap_limit = at_least(options_.bootstrap_limit, 2, 1);
  options_.lazy_limit = at_least(options_.lazy_limit, 1, 1);
  options_.bootstrap_timeout_ms = at_least(options_.bootstrap_timeout_ms, 12000, 2000);
  options_.bootstrap_max_attempts = at_least(options_.bootstrap_max_attempts, 2, 1);
  options_.lazy_timeout_ms = at_least(options_.lazy_timeout_ms, 12000, 2000);
  options_.lazy_page_size = at_least(options_.lazy_page_size, 300, 50);
  // Here zero is a real setting and is kept, so there is no fallback; only negatives are lifted to
  // zero.
  options_.live_recovery_stable_ms = std::max(0, options_.live_recovery_stable_ms);
  options_.phase1_max_bars = at_least(options_.phase1_max_bars, 10000, 1);
  options_.progressive_bootstrap_bars = at_least(options_.progressive_bootstrap_bars, 600, 300);
  // A clock or scheduler given in the options replaces the system one. This is set before the
  // stores are built because they take the same clock.
  clock_ = options_.clock ? options_.clock : &system_clock();
  scheduler_ = options_.scheduler ? options_.scheduler : &qt_scheduler();
  bootstrap_work_ = PairWorkQueue(options_.bootstrap_limit);
  lazy_work_ = PairWorkQueue(options_.lazy_limit);

  ChartCacheOptions cache_options;
  cache_options.clock = clock_;
  cache_ = std::make_unique<ChartCacheStoreV2>(db_path, cache_options);
  writer_ = std::make_unique<ChartCacheWriterV2>(db_path);
  writer_->start();
  // The history store and its write queue exist only with phase 1 on. Other methods test these
  // pointers for null instead of reading the option alone.
  if (options_.phase1_enabled) {
    QString root = options_.history_root;
    if (root.isEmpty()) root = QDir(config::data_dir()).filePath("cache/hist");
    HistoryFileStoreOptions history_options;
    history_options.clock = clock_;
    history_store_ = std::make_unique<HistoryFileStore>(db_path, root, history_options);
    day_writes_ = std::make_unique<DayWriteQueue>();
  }
}

// Closing twice is harmless, so an owner may call close earlier and still destroy the object
// normally.
DpLoadCoordinator::~DpLoadCoordinator() {
  close();
}

// The key is normalised again so that a lookup uses the same form as the insert in _session_for.
// The pointer is borrowed and dies when the session is dropped, so look it up again after calls
// that may drop it.
PairSession* DpLoadCoordinator::session(const PairKey& key) const {
  auto it = sessions_.find(PairKey::make(key.full_symbol, key.timeframe));
  return it == sessions_.end() ? nullptr : it->second.get();
}

std::optional<PairKey> DpLoadCoordinator::panel_pair_of(int idx) const {
  auto it = panel_pairs_.find(idx);
  if (it == panel_pairs_.end()) return std::nullopt;
  return it->second;
}

// The index is a position in the host's current panel list, which is fetched on each call. A
// failed fetch leaves the list empty, so the result is null, as for an index out of range.
ChartPanelPort* DpLoadCoordinator::panel_at(int idx) const {
  std::vector<ChartPanelPort*> panels;
  capture("panels", [&] { panels = host_.panels(); });
  if (idx < 0 || idx >= static_cast<int>(panels.size())) return nullptr;
  return panels[static_cast<std::size_t>(idx)];
}

// Builds the pair the panel shows now, which can differ from the one recorded in panel_pairs_. A
// blank timeframe becomes M1, while a blank symbol gives no pair at all.
std::optional<PairKey> DpLoadCoordinator::_panel_pair(ChartPanelPort& panel) const {
  std::optional<PairKey> pair;
  capture("panel pair", [&] {
    const std::string full = to_upper(trim(host_.full_symbol(panel.symbol())));
    const std::string tf = to_upper(trim(panel.timeframe()));
    if (!full.empty()) pair = PairKey::make(full, tf.empty() ? "M1" : tf);
  });
  return pair;
}

// ---- counts

int DpLoadCoordinator::zoom_aware_seed_count() const {
  // These values stand if the host cannot supply its settings. They give a headroom of 80, since
  // 35% of 200 is only 70, and so a target of 200 + 20 + 80 = 300 bars.
  int zoom = 200;
  int margin = 20;
  capture("chart settings", [&] {
    zoom = host_.chart_default_zoom();
    margin = host_.chart_right_margin_bars();
  });
  // Extra bars beyond the visible range grow with the zoom: a zoom of 400 gives 140, while small
  // zooms get at least 80.
  const int headroom = std::max(80, static_cast<int>(std::ceil(0.35 * zoom)));
  int target = zoom + margin + headroom;
  target = std::max(target, options_.seed_count);
  // The cap comes after the configured seed count, so a large setting cannot push the load past
  // the candle limit. The floor of 60 is applied last and wins over both.
  target = std::min(target, general_settings::MAX_CHART_LOAD_CANDLES);
  return std::max(60, target);
}

// Picks a smaller first load when progressive bootstrap is on, but never more than the full count.
// With a zoom-aware count of 300 and 600 progressive bars, a full count of 5000 gives 600 and one
// of 400 stays 400.
int DpLoadCoordinator::progressive_seed_count(int full) const {
  const int f = std::max(60, full == 0 ? 60 : full);
  if (!options_.progressive_bootstrap_enabled) return f;
  return std::min(f, std::max(60, std::max(zoom_aware_seed_count(), options_.progressive_bootstrap_bars)));
}

// A small request is widened to the zoom-aware count or the page size, whichever is larger, and a
// large one is cut to 2000. With both at 300, a request for 100 becomes 300 and one for 5000
// becomes 2000.
int DpLoadCoordinator::lazy_request_count(qint64 requested) const {
  qint64 count = std::max<qint64>({requested, zoom_aware_seed_count(), options_.lazy_page_size});
  count = std::min<qint64>(count, 2000);
  return static_cast<int>(std::max<qint64>(count, 50));
}

// ---- loading panels

void DpLoadCoordinator::load_panel(int idx, bool reset_view, bool clear_existing, const std::string& reason) {
  ChartPanelPort* panel = panel_at(idx);
  if (!panel) {
    coordinator_trace("load_panel_missing_panel", [&] { return Json{{"idx", idx}, {"reason", reason}}; });
    return;
  }
  // Without a chart body there is nothing to draw into, so the host is asked to attach one with
  // the same load arguments and this call ends before it touches any session.
  bool has_body = false;
  capture("has_chart_body", [&] { has_body = panel->has_chart_body(); });
  if (!has_body) {
    coordinator_trace("load_panel_queue_body_attach", [&] {
      return Json{
          {"idx", idx}, {"reason", reason}, {"reset_view", reset_view}, {"clear_existing", clear_existing}};
    });
    capture("queue_panel_body_attach", [&] {
      host_.queue_panel_body_attach(idx, reset_view, clear_existing, reason.empty() ? "load" : reason);
    });
    return;
  }
  const auto pair = _panel_pair(*panel);
  if (!pair) {
    coordinator_trace("load_panel_no_pair", [&] { return Json{{"idx", idx}, {"reason", reason}}; });
    return;
  }
  // From here on the reason is compared as lower-case text, so " Open " and "open" act alike.
  std::string load_reason = to_lower(trim(reason));
  if (load_reason.empty()) load_reason = "load";
  const bool visible = panel_has_visible_chart_data(*panel);
  const auto previous = panel_pair_of(idx);
  // A reload also counts as same-pair when the panel has no recorded pair but already shows data;
  // otherwise its chart would be cleared below.
  const bool same_pair_reload =
      (previous && *previous == *pair) || (load_reason == "reload" && visible && !previous);
  coordinator_trace("load_panel_start", [&] {
    return Json{{"idx", idx},
                {"pair", pair->to_json()},
                {"reason", load_reason},
                {"reset_view", reset_view},
                {"clear_existing", clear_existing},
                {"visible_before_load", visible},
                {"previous", previous ? previous->to_json() : Json()},
                {"same_pair_reload", same_pair_reload}};
  });
  // The panel leaves its old session before joining the new one. If it was the last subscriber,
  // that session is dropped and the queues are pumped, so its turn can go to another pair.
  if (previous && *previous != *pair) {
    if (PairSession* old = session(*previous)) {
      old->remove_panel(idx);
      if (!old->has_subscribers()) _drop_session(*previous, true);
    }
  }
  panel_pairs_[idx] = *pair;
  PairSession& s = _session_for(*pair);
  const bool initial = coordinator_cpp::is_initial_load_reason(load_reason);
  // Old bars are cleared when the pair changes, or on a load that is neither initial nor a
  // same-pair reload. Moving a panel from M1 to M5 clears it; a first "open" with no earlier pair
  // does not.
  if (clear_existing && ((previous && *previous != *pair) || (!same_pair_reload && !initial))) {
    _clear_panel_chart_for_load(*panel, reset_view);
  }
  const bool phase1 = options_.phase1_enabled && history_store_;
  capture("set_loading_message", [&] {
    panel->set_loading_message(phase1 ? "Loading today and bridge history..." : "Checking local cache...");
  });
  // Reloading a pair whose bars are on screen skips the loading state, so the chart stays as it is
  // while fresh data comes in.
  if (!(same_pair_reload && load_reason == "reload" && visible)) {
    capture("set_loading", [&] { panel->set_loading(true); });
  }
  // The panel must be bound before the load is requested, because the bootstrap pump skips
  // sessions that have no subscribers.
  s.bind_panel(idx, panel, reset_view, load_reason);
  // On an initial load the session may already be able to serve this panel. Then no new load is
  // requested, and only the stream targets and the stream binding are brought up to date.
  if (!same_pair_reload && initial && s.attach_existing_panel(idx)) {
    coordinator_trace("load_panel_attached_existing", [&] {
      return Json{{"idx", idx}, {"pair", pair->to_json()}, {"reason", load_reason}};
    });
    capture("update_stream_targets", [&] { host_.update_stream_targets(); });
    s.sync_stream_binding();
    return;
  }
  s.request_load(load_reason);
  coordinator_trace("load_panel_requested_session", [&] {
    return Json{{"idx", idx},
                {"pair", pair->to_json()},
                {"reason", load_reason},
                {"session_state", state_name(s.state)}};
  });
  capture("update_stream_targets", [&] { host_.update_stream_targets(); });
  // The load may have dropped the session's last panel through a stale fan-out.
  if (PairSession* again = session(*pair)) again->sync_stream_binding();
}

// The view gets its new symbol and timeframe before the bars are emptied. A stored view state is
// discarded only when the caller wants the view reset, and the bars are emptied even if there is
// no view.
void DpLoadCoordinator::_clear_panel_chart_for_load(ChartPanelPort& panel, bool reset_view) {
  ChartViewPort* view = nullptr;
  capture("view", [&] { view = panel.view(); });
  if (view) {
    capture("set_context", [&] { view->set_context(panel.symbol(), panel.timeframe()); });
    if (reset_view) capture("set_pending_view_state", [&] { view->set_pending_view_state(std::nullopt); });
  }
  capture("set_bars", [&] { panel.set_bars({}); });
}

// The host's yes is final; otherwise the candle count of the view decides, and a panel without a
// view counts as empty.
bool DpLoadCoordinator::panel_has_visible_chart_data(ChartPanelPort& panel) const {
  bool visible = false;
  capture("panel_has_visible_chart_data", [&] {
    if (host_.panel_has_visible_chart_data(panel)) {
      visible = true;
      return;
    }
    if (ChartViewPort* view = panel.view()) visible = view->all_candle_count() > 0;
  });
  return visible;
}

// A null panel matches whichever panel holds the index; a given one must be the very subscriber,
// so a replaced panel cannot detach its successor. Callers that detach several panels pass false
// for both flags and do that work once at the end.
bool DpLoadCoordinator::detach_panel(int idx, ChartPanelPort* panel, bool update_stream_targets,
                                     bool pump_queues) {
  bool detached = false;
  std::vector<PairKey> keys;
  // The keys are copied because _drop_session erases from the map during the walk.
  for (const auto& entry : sessions_) keys.push_back(entry.first);
  for (const PairKey& key : keys) {
    PairSession* s = session(key);
    if (!s) continue;
    const Subscriber* sub = s->subscriber_at(idx);
    if (!sub || (panel && sub->panel != panel)) continue;
    // This is read before the removal, since afterwards the session could no longer tell whether
    // the leaving panel had lazy requests waiting.
    const bool had_lazy = s->has_pending_lazy_for(idx);
    bool removed = false;
    if (!capture("remove_panel", [&] { removed = s->remove_panel(idx, panel); }) || !removed) continue;
    detached = true;
    if (had_lazy) {
      // The session's lazy token moves on and the pair's lazy work is withdrawn. If other panels
      // still wait for older bars, the pair is then queued afresh on their behalf.
      ++s->lazy_token;
      lazy_work_.drop(key);
      if (s->has_pending_lazy()) lazy_work_.request(key);
    } else if (!s->has_pending_lazy()) {
      lazy_work_.drop(key);
    }
    // Dropped without pumping, so that no queued work starts while the remaining sessions are
    // still being walked.
    if (!s->has_subscribers()) _drop_session(key, false);
  }
  bool held = false;
  for (const auto& entry : sessions_) {
    if (entry.second->subscriber_at(idx)) held = true;
  }
  // The recorded pair goes only when no session holds the index any more; with a panel filter,
  // another panel may still be subscribed under it.
  if (!held) panel_pairs_.erase(idx);
  if (detached) {
    if (update_stream_targets) capture("update_stream_targets", [&] { host_.update_stream_targets(); });
    if (pump_queues) pump_both();
  }
  return detached;
}

// Brings sessions in line with the panels that really exist. Without a list the host is asked; a
// given empty list means no panels, so every subscriber is detached.
Json DpLoadCoordinator::reconcile_panels(const std::optional<std::vector<ChartPanelPort*>>& panels,
                                         bool update_stream_targets) {
  std::vector<ChartPanelPort*> list;
  if (panels) {
    list = *panels;
  } else {
    capture("panels", [&] { list = host_.panels(); });
  }
  std::map<int, ChartPanelPort*> current;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Null entries are skipped but still use up their index, so the panels after them keep their
    // positions.
    if (list[i]) current[static_cast<int>(i)] = list[i];
  }
  const std::size_t before = sessions_.size();
  int detached = 0;
  std::vector<PairKey> keys;
  for (const auto& entry : sessions_) keys.push_back(entry.first);
  for (const PairKey& key : keys) {
    PairSession* s = session(key);
    if (!s) continue;
    // A copy of the subscribers, because detach_panel changes the session's own list.
    const std::vector<Subscriber> subs = s->subscribers;
    for (const Subscriber& sub : subs) {
      auto it = current.find(sub.idx);
      // A subscriber stays only if its index still holds the same panel object and that object is
      // alive. This is settled before the pair check below, which dereferences the panel pointer.
      const bool alive = !sub.lifetime_tracked || sub.lifetime;
      bool keep = it != current.end() && it->second == sub.panel && alive;
      if (keep)
        capture("panel_matches_session_pair", [&] { keep = s->panel_matches_session_pair(*sub.panel); });
      if (keep) continue;
      if (detach_panel(sub.idx, sub.panel, false, false)) ++detached;
      // Detaching the last subscriber destroys the session, so s must not be used after that.
      if (!session(key)) break;
    }
  }
  // A second sweep removes recorded pairs that no longer have a matching subscriber, including
  // those whose session is gone.
  for (auto it = panel_pairs_.begin(); it != panel_pairs_.end();) {
    PairSession* s = session(it->second);
    const Subscriber* sub = s ? s->subscriber_at(it->first) : nullptr;
    auto cur = current.find(it->first);
    if (!sub || cur == current.end() || cur->second != sub->panel) {
      it = panel_pairs_.erase(it);
    } else {
      ++it;
    }
  }
  // The stream targets and queues are refreshed once for the whole pass, and only if something was
  // detached.
  if (detached > 0) {
    if (update_stream_targets) capture("update_stream_targets", [&] { host_.update_stream_targets(); });
    pump_both();
  }
  std::size_t subscribers = 0;
  for (const auto& entry : sessions_) subscribers += entry.second->subscribers.size();
  // The sizes are unsigned, so the comparison keeps the difference from wrapping. Five sessions
  // before and three after report two dropped.
  return Json{{"detached_subscribers", detached},
              {"dropped_sessions", before > sessions_.size() ? before - sessions_.size() : 0},
              {"active_sessions", sessions_.size()},
              {"active_subscribers", subscribers}};
}

// ---- sessions

PairSession& DpLoadCoordinator::_session_for(const PairKey& raw) {
  // Finds the pair's session or creates it, so panels with the same symbol and timeframe share
  // one.
  const PairKey key = PairKey::make(raw.full_symbol, raw.timeframe);
  auto it = sessions_.find(key);
  if (it != sessions_.end()) return *it->second;
  auto created = std::make_unique<PairSession>(*this, key.full_symbol, key.timeframe);
  auto known = live_connection_by_symbol_.find(key.full_symbol);
  // A new session learns the last known connection state of its symbol, which may have been
  // reported before any session existed.
  if (known != live_connection_by_symbol_.end()) created->on_live_connection_changed(known->second);
  // The reference stays valid after the move, since the map takes over the pointer and not the
  // object; it ends when the session is dropped.
  PairSession& ref = *created;
  sessions_[key] = std::move(created);
  return ref;
}

// The key must be a copy, not a reference into sessions_ or panel_pairs_, because it is still used
// after their entries are erased.
void DpLoadCoordinator::_drop_session(const PairKey& key, bool pump_queues) {
  auto it = sessions_.find(key);
  if (it != sessions_.end()) {
    // The session leaves the map before its work is cancelled, so a lookup made during the
    // cancelling no longer finds it. It is destroyed at the end of this block.
    std::unique_ptr<PairSession> gone = std::move(it->second);
    sessions_.erase(it);
    capture("cancel_pending_work", [&] { gone->cancel_pending_work(); });
  }
  // Every panel recorded for this pair is forgotten along with the session.
  for (auto p = panel_pairs_.begin(); p != panel_pairs_.end();) {
    p = p->second == key ? panel_pairs_.erase(p) : std::next(p);
  }
  bootstrap_work_.drop(key);
  lazy_work_.drop(key);
  if (pump_queues) pump_both();
}

// ---- bootstrap queue

Json DpLoadCoordinator::bootstrap_queue_fields(const PairKey& key, const PairSession& s) const {
  // Lists waiting and running pairs side by side, so a trace shows why a pair has not started yet.
  Json queue = Json::array();
  for (const PairKey& k : bootstrap_work_.queue) queue.push_back(k.to_json());
  Json active = Json::array();
  for (const PairKey& k : bootstrap_work_.active) active.push_back(k.to_json());
  return Json{{"pair", key.to_json()}, {"state", state_name(s.state)}, {"queue", queue}, {"active", active}};
}

// Queues the pair and tries to start it at once. A pair that is already running is left alone, so
// a repeated request does not start a second bootstrap.
void DpLoadCoordinator::request_bootstrap(PairSession& s) {
  const PairKey key = s.key();
  if (bootstrap_work_.is_active(key)) {
    coordinator_trace("request_bootstrap_already_active", [&] {
      return Json{{"pair", key.to_json()}, {"state", state_name(s.state)}};
    });
    return;
  }
  bootstrap_work_.request(key);
  coordinator_trace("request_bootstrap", [&] { return bootstrap_queue_fields(key, s); });
  _pump_bootstrap_queue();
}

// Puts the pair ahead of the waiting ones, so a bootstrap that has to run again does not go to the
// back.
void DpLoadCoordinator::requeue_bootstrap(PairSession& s) {
  bootstrap_work_.requeue_front(s.key());
  _pump_bootstrap_queue();
}

// Ends the pair's turn. With a limit of two and two pairs running, a third waits until a slot is
// given back, and the pump here starts it.
void DpLoadCoordinator::release_bootstrap(PairSession& s) {
  const PairKey key = s.key();
  bootstrap_work_.release(key);
  coordinator_trace("release_bootstrap", [&] { return bootstrap_queue_fields(key, s); });
  _pump_bootstrap_queue();
}

void DpLoadCoordinator::_pump_bootstrap_queue() {
  while (bootstrap_work_.can_start()) {
    const auto key = bootstrap_work_.pop_next();
    if (!key) break;
    PairSession* s = session(*key);
    // The session may have been dropped or lost its last panel while it waited; such a pair is
    // passed over without taking a slot.
    if (!s || !s->has_subscribers()) {
      coordinator_trace("pump_bootstrap_skip", [&] {
        return Json{{"pair", key->to_json()}, {"has_session", s != nullptr}};
      });
      continue;
    }
    // The slot is taken before the start, so a bootstrap that ends at once has something to
    // release, and a nested pump counts it against the limit.
    const int position = bootstrap_work_.mark_active(*key);
    coordinator_trace("pump_bootstrap_start", [&] {
      return Json{{"pair", key->to_json()}, {"state", state_name(s->state)}, {"position", position}};
    });
    capture("on_bootstrap_queued", [&] { s->on_bootstrap_queued(position); });
    capture("start_bootstrap", [&] { s->start_bootstrap(); });
  }
}

// ---- lazy queue

void DpLoadCoordinator::request_lazy(PairSession& s, const LazyRequest& lazy) {
  (void)lazy;
  // Only the pair is queued. The request itself must already be in the session's pending_lazy
  // list, where the pump reads it.
  lazy_work_.request(s.key());
  _pump_lazy_queue();
}

// Ends one lazy turn. A session with more pages waiting asks for another turn instead of keeping
// its slot, which lets other pairs in between.
void DpLoadCoordinator::release_lazy(PairSession& s) {
  const PairKey key = s.key();
  lazy_work_.release(key);
  if (s.has_pending_lazy()) lazy_work_.request(key);
  _pump_lazy_queue();
}

void DpLoadCoordinator::_pump_lazy_queue() {
  while (lazy_work_.can_start()) {
    const auto key = lazy_work_.pop_next();
    if (!key) break;
    PairSession* s = session(*key);
    // The requests may have been withdrawn while the pair waited, and front() below needs a list
    // that is not empty.
    if (!s || !s->has_pending_lazy()) continue;
    lazy_work_.mark_active(*key);
    // Copied because start_lazy may change the list that the request comes from.
    const LazyRequest first = s->pending_lazy.front();
    capture("start_lazy", [&] { s->start_lazy(first); });
  }
}

void DpLoadCoordinator::pump_both() {
  _pump_bootstrap_queue();
  _pump_lazy_queue();
}

// ---- feed replies

bool DpLoadCoordinator::offer_d1_calendar(const std::string& full_symbol, const std::string& timeframe,
                                          const HistoryReply& payload) {
  // The match is exact, so callers pass the timeframe from a normalised key. A D1 reply may answer
  // a calendar request from a session of another timeframe, so the symbol's sessions are tried in
  // turn until one claims the request id.
  if (timeframe != "D1") return false;
  std::vector<PairKey> keys;
  for (const auto& entry : sessions_) {
    if (entry.first.full_symbol == full_symbol) keys.push_back(entry.first);
  }
  for (const PairKey& key : keys) {
    PairSession* s = session(key);
    bool taken = false;
    if (s)
      capture("on_d1_calendar_response",
              [&] { taken = s->on_d1_calendar_response(payload.request_id, payload); });
    if (taken) return true;
  }
  return false;
}

void DpLoadCoordinator::handle_history_batch(const std::string& full_symbol, const std::string& timeframe,
                                             const Json& payload) {
  handle_history_batch(full_symbol, timeframe, HistoryReply::from_json(payload));
}

// Calendar replies are sorted out first; what one session claims never reaches the D1 session as
// ordinary history. A reply for a pair without a session is traced and dropped.
void DpLoadCoordinator::handle_history_batch(const std::string& fs, const std::string& tf,
                                             const HistoryReply& payload) {
  const PairKey key = PairKey::make(fs, tf);
  if (offer_d1_calendar(key.full_symbol, key.timeframe, payload)) return;
  PairSession* s = session(key);
  const std::string mode = to_lower(trim(payload.mode));
  if (!s) {
    coordinator_trace("handle_history_batch_no_session", [&] {
      return Json{{"pair", key.to_json()}, {"mode", mode}, {"bars", summarize_bars(payload.bars)}};
    });
    return;
  }
  coordinator_trace("handle_history_batch", [&] {
    return Json{{"pair", key.to_json()},
                {"state", state_name(s->state)},
                {"mode", mode},
                {"request_id", payload.request_id},
                {"expected_request_id", s->expected_remote_request_id},
                {"bars", summarize_bars(payload.bars)}};
  });
  // The mode chooses the session's handler. A reply with another mode is traced above but has no
  // further effect.
  if (mode == "preload") {
    capture("on_preload_response", [&] { s->on_preload_response(payload); });
  } else if (mode == "recover") {
    capture("on_recover_batch", [&] { s->on_recover_batch(payload); });
  }
}

void DpLoadCoordinator::handle_history_before(const std::string& full_symbol, const std::string& timeframe,
                                              const Json& payload) {
  handle_history_before(full_symbol, timeframe, HistoryReply::from_json(payload));
}

// Delivers a page of older bars, after the same calendar check as for batches. Without a session
// the page is dropped.
void DpLoadCoordinator::handle_history_before(const std::string& fs, const std::string& tf,
                                              const HistoryReply& payload) {
  const PairKey key = PairKey::make(fs, tf);
  if (offer_d1_calendar(key.full_symbol, key.timeframe, payload)) return;
  if (PairSession* s = session(key)) capture("on_history_before", [&] { s->on_history_before(payload); });
}

void DpLoadCoordinator::handle_history_reset_required(const std::string& fs, const std::string& tf) {
  if (PairSession* s = session(PairKey::make(fs, tf)))
    capture("on_reset_required", [&] { s->on_reset_required(); });
}

void DpLoadCoordinator::handle_snapshot_failed(const std::string& fs, const std::string& tf,
                                               const std::string& message, const std::string& request_id) {
  const PairKey key = PairKey::make(fs, tf);
  PairSession* s = session(key);
  if (!s) {
    coordinator_trace("handle_snapshot_failed_no_session", [&] {
      return Json{{"pair", key.to_json()}, {"error", message}};
    });
    return;
  }
  coordinator_trace("handle_snapshot_failed", [&] {
    return Json{{"pair", key.to_json()},
                {"error", message},
                {"state", state_name(s->state)},
                {"request_id", request_id}};
  });
  // A blank message is replaced so that the session gets readable text; other messages pass
  // unchanged. The request id goes along so the session can tell which request failed.
  const std::string text = trim(message).empty() ? "History load failed." : message;
  capture("on_bootstrap_failed", [&] { s->on_bootstrap_failed(text, request_id); });
}

// ---- the feed's news

void DpLoadCoordinator::on_durir_history_batch(const QString& symbol, const QString& timeframe,
                                               const Json& reply) {
  handle_history_batch(symbol.toStdString(), timeframe.toStdString(), reply);
}

void DpLoadCoordinator::on_history_before(const QString& symbol, const QString& timeframe,
                                          const Json& reply) {
  handle_history_before(symbol.toStdString(), timeframe.toStdString(), reply);
}

void DpLoadCoordinator::on_durir_history_reset_required(const QString& symbol, const QString& timeframe,
                                                        const Json&) {
  handle_history_reset_required(symbol.toStdString(), timeframe.toStdString());
}

// Only the bars of the tail are passed on.
void DpLoadCoordinator::on_live_tail_batch(const QString& symbol, const QString& timeframe,
                                           const LiveTail& tail) {
  handle_live_tail(symbol.toStdString(), timeframe.toStdString(), tail.bars);
}

void DpLoadCoordinator::on_history_request_failed(const QString& symbol, const QString& timeframe,
                                                  const Json& report) {
  // The report names its request, so a late failure of a superseded bootstrap is told apart.
  if (!report.is_object() || to_text(report.value("action", Json(""))) == "older") return;
  // Missing fields are read as empty text, so a bare report object still reaches the session as a
  // failure with the default message.
  handle_snapshot_failed(symbol.toStdString(), timeframe.toStdString(),
                         to_text(report.value("reason", Json(""))),
                         to_text(report.value("request_id", Json(""))));
}

// Other kinds of provider news are ignored. A report without a "connected" field counts as
// disconnected.
void DpLoadCoordinator::on_provider_state_changed(const Json& state) {
  if (!state.is_object() || to_text(state.value("kind", Json(""))) != "live_connection") return;
  handle_live_connection(to_text(state.value("symbol", Json(""))),
                         to_text(state.value("timeframe", Json(""))),
                         truthy(state.value("connected", Json(false))));
}

// The connection belongs to the symbol, not to the timeframe, so one report reaches the M1 and the
// H1 session of the same symbol alike.
void DpLoadCoordinator::handle_live_connection(const std::string& fs, const std::string& tf, bool connected) {
  (void)tf;
  const std::string symbol = to_upper(trim(fs));
  if (symbol.empty()) return;
  // Stored even when no session is open, so that _session_for can pass it to one created later.
  live_connection_by_symbol_[symbol] = connected;
  std::vector<PairKey> keys;
  for (const auto& entry : sessions_) {
    if (entry.first.full_symbol == symbol) keys.push_back(entry.first);
  }
  for (const PairKey& key : keys) {
    if (PairSession* s = session(key)) {
      capture("on_live_connection_changed", [&] { s->on_live_connection_changed(connected); });
    }
  }
}

void DpLoadCoordinator::handle_live_tail(const std::string& fs, const std::string& tf,
                                         const std::vector<Bar>& bars) {
  const PairKey key = PairKey::make(fs, tf);
  PairSession* s = session(key);
  if (!s) {
    // Live bars may arrive under another full symbol than the one the panel uses. The first
    // session with the same timeframe and the same display symbol then takes them.
    const std::string display = display_symbol_from_full(key.full_symbol);
    for (const auto& entry : sessions_) {
      if (entry.first.timeframe == key.timeframe && entry.second->display_symbol == display) {
        s = entry.second.get();
        break;
      }
    }
  }
  if (!s) {
    coordinator_trace("handle_live_tail_no_session", [&] {
      return Json{{"pair", key.to_json()}, {"bars", summarize_bars(bars)}};
    });
    return;
  }
  coordinator_trace("handle_live_tail", [&] {
    return Json{{"pair", key.to_json()},
                {"state", state_name(s->state)},
                {"live_ready", s->live_ready},
                {"bars", summarize_bars(bars)}};
  });
  capture("on_live_tail", [&] { s->on_live_tail(bars); });
}

// Unlike live tails, a snapshot needs an exact pair match; there is no fallback by display symbol.
void DpLoadCoordinator::handle_bars_snapshot(const std::string& fs, const std::string& tf,
                                             const std::vector<Bar>& bars) {
  const PairKey key = PairKey::make(fs, tf);
  PairSession* s = session(key);
  if (!s) {
    coordinator_trace("handle_bars_snapshot_no_session", [&] {
      return Json{{"pair", key.to_json()}, {"bars", summarize_bars(bars)}};
    });
    return;
  }
  coordinator_trace("handle_bars_snapshot", [&] {
    return Json{{"pair", key.to_json()}, {"state", state_name(s->state)}, {"bars", summarize_bars(bars)}};
  });
  capture("on_preload_snapshot", [&] { s->on_preload_snapshot(bars); });
}

// ---- lazy requests of the views

bool DpLoadCoordinator::handle_lazy_request(int idx, const std::string& symbol, const std::string& timeframe,
                                            qint64 before_t, qint64 count, const std::string& req_id) {
  // False means that there is no such panel or that it has no pair. True means the request was
  // dealt with, which includes refusals reported to the view.
  ChartPanelPort* panel = panel_at(idx);
  if (!panel) return false;
  const auto pair = _panel_pair(*panel);
  if (!pair) return false;
  std::string requested_symbol;
  capture("full_symbol", [&] { requested_symbol = host_.full_symbol(symbol); });
  const PairKey requested = PairKey::make(requested_symbol, timeframe);
  // The request id lets the view match the error to the request it is waiting on.
  auto view_error = [&] {
    capture("lazy_load_error", [&] {
      if (ChartViewPort* view = panel->view()) view->lazy_load_error(req_id);
    });
  };
  // The panel may have moved to another pair since the view asked; older bars of the former pair
  // must not be loaded into the new chart.
  if (requested != *pair) {
    view_error();
    return true;
  }
  PairSession& s = _session_for(*pair);
  // Older bars can only be joined to a finished base, so a session that is not ready refuses. This
  // also covers a session that was created just now.
  bool ready = s.state == SessionState::live && s.base_ready;
  if (!ready && s.phase1_enabled()) {
    // With phase 1 the user can scroll back before the session is live, provided the base is ready
    // and holds bars.
    ready = s.base_ready && !s.base_snapshot.empty() &&
            (s.state == SessionState::live || s.state == SessionState::preloading ||
             s.state == SessionState::preload_needed);
  }
  if (!ready) {
    view_error();
    return true;
  }
  // The session must know the panel as a subscriber; binding it here leaves its view position
  // alone.
  if (!s.subscriber_at(idx)) s.bind_panel(idx, panel, false, "lazy");
  // A negative time becomes zero, and a count of zero or less becomes the configured page size.
  s.request_lazy(idx, std::max<qint64>(0, before_t), count > 0 ? count : options_.lazy_page_size, req_id);
  return true;
}

// ---- history file cache, reset and close

Json DpLoadCoordinator::count_history_file_cache_records() {
  if (!history_store_) return history_counts_json(nullptr);
  // Set first so that a failed count still returns a complete set of keys.
  Json out = history_counts_json(nullptr);
  capture("count_history_cache_records", [&] {
    const HistoryCacheCounts counts = history_store_->count_history_cache_records();
    out = history_counts_json(&counts);
  });
  return out;
}

// Without a history store there is nothing to clear, so this succeeds with default counts and
// leaves the sessions running.
Result<Json> DpLoadCoordinator::clear_history_file_cache() {
  if (!history_store_) return Result<Json>::success(history_counts_json(nullptr));
  // Queued day writes are given time to finish first; one that ran after the clearing would put
  // files back.
  flush_day_writes(2.0);
  // Starts as a failure, so a call that breaks off before assigning a result is not reported as
  // success.
  Result<HistoryCacheCounts> cleared = Result<HistoryCacheCounts>::failure("history cache not cleared");
  capture("clear_history_cache", [&] { cleared = history_store_->clear_history_cache(); });
  // Sessions are dropped even if the clearing failed, since it may have removed part of the data
  // they were built on.
  reset_runtime_state();
  if (!cleared.ok) return Result<Json>::failure(cleared.error);
  return Result<Json>::success(history_counts_json(&cleared.data));
}

// Waiting chart writes are flushed before the sessions go. The stores stay open and the known
// connection states are kept, so panels can load again afterwards.
void DpLoadCoordinator::reset_runtime_state() {
  capture("reset_runtime_state", [&] {
    if (writer_) writer_->flush(2.0);
    for (auto& entry : sessions_) {
      // Each session cancels its own work and lets go of its panels before the map destroys it.
      entry.second->cancel_pending_work();
      entry.second->subscribers.clear();
    }
    sessions_.clear();
    panel_pairs_.clear();
    bootstrap_work_.clear();
    lazy_work_.clear();
  });
}

void DpLoadCoordinator::close() {
  if (closed_) return;
  // Set before the work starts, so a nested call or the later destructor returns at once.
  closed_ = true;
  reset_runtime_state();
  // The live quotes the charts handed the demo broker are in before the window goes.
  capture("flush demo quotes", [] { (void)demo_flush_live_bars(2.0); });
  // The write queue stops before the history store closes, because its jobs hold a plain pointer
  // to that store. Each step is captured separately, so a failure in one does not skip the rest.
  capture("stop day writes", [&] {
    if (day_writes_) day_writes_->stop(2.0);
  });
  // The writer stops before the cache closes.
  capture("stop writer", [&] {
    if (writer_) writer_->stop(2.0);
  });
  capture("close cache", [&] {
    if (cache_) cache_->close();
  });
  capture("close history store", [&] {
    if (history_store_) history_store_->close();
  });
}

// Hands a job to the write queue, to be run with the history store. Empty jobs are ignored, and so
// are all jobs when phase 1 is off.
void DpLoadCoordinator::queue_day_write(std::function<void(HistoryFileStore&)> job) {
  if (!history_store_ || !day_writes_ || !job) return;
  // The job captures this raw pointer, so the store must outlive the queue's last job; close keeps
  // to that order.
  HistoryFileStore* store = history_store_.get();
  day_writes_->post([store, job = std::move(job)] { job(*store); });
}

// Without a queue nothing can be waiting, so the answer is true.
bool DpLoadCoordinator::flush_day_writes(double timeout_s) {
  return day_writes_ ? day_writes_->flush(timeout_s) : true;
}

void DpLoadCoordinator::push_demo_quote(const Bar& bar, const std::string& full_symbol,
                                        const std::string& timeframe) const {
  capture("demo_push_live_bar", [&] {
    // A function given in the options takes the place of the demo broker and receives the bar
    // itself rather than its Json form.
    if (options_.demo_push_live_bar) {
      options_.demo_push_live_bar(full_symbol, timeframe, bar);
    } else {
      // The broker then settles every account holding the symbol from its store: on its own worker.
      demo_push_live_bar_later(full_symbol, timeframe, bar_to_json(bar));
    }
  });
}

}  // namespace vantrel::chart_loading
