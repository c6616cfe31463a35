/*
 * Receives chart feed events and turns them into stored bars, panel updates, live status and price
 * alert checks. The slots that take bars first drop payloads that don't belong to the current
 * account and gate state. What happens next depends on coordinator_: when it is set, tails,
 * history pages and batches are handed to it, otherwise this class cleans, stores and draws the
 * bars itself. lifecycle_ is used without a null check in most slots, so it has to be set before
 * feed events arrive. The later part answers the loading host's questions about panels, precision
 * and metadata, and tells the feed which pairs are on screen.
 */
#include "ui/workspace/chart_data.h"

#include <QVariant>

#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "application/trading_runtime/broker_time_context.h"
#include "application/workspace/chart_bar_guard.h"
#include "application/workspace/chart_data_slots.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/proxy_chart_feed.h"
#include "local_meta/chart_feed.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/api_base_source.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/chart_trading_context.h"
#include "ui/workspace/panel_jobs.h"
#include "ui/workspace/view_states.h"

namespace vantrel {

namespace chart_data_cpp {

// Upper limit on the bars drawn and stored from one snapshot, and on the bars redrawn from the
// store after future candles are cut.
constexpr int kSnapshotKeepBars = 300;
constexpr const char* kStreamChartIdProperty = "_durir_chart_id";

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// Trims and upper-cases, so " m5 " compares equal to "M5". A blank timeframe counts as "M1", the
// same default the slots apply to feed timeframes; the two must agree or a panel would miss its
// own bars.
std::string panel_timeframe(const ChartPanel& panel) {
  const std::string tf = to_upper(trim(panel.timeframe().toStdString()));
  return tf.empty() ? "M1" : tf;
}

// Reads a one-shot request and clears it: writing an invalid QVariant removes the dynamic
// property, so a second call returns false until someone sets it again.
bool take_flag(ChartPanel& panel, const char* name) {
  const bool set = panel.property(name).toBool();
  panel.setProperty(name, QVariant());
  return set;
}

// The newest candle time a panel's view holds; 0 when none.
qint64 newest_view_time(const ChartPanel& panel) {
  if (!panel.view()) return 0;
  // The last element is taken as the newest, which relies on the view keeping its bars in
  // ascending time order.
  const auto& series = panel.view()->bars().all();
  return series.empty() ? 0 : series.at(series.size() - 1).time;
}

// Turns a malformed reply into an empty object, so the keyed lookups that follow fall back to
// their defaults.
Json reply_or_empty(const Json& reply) {
  return reply.is_object() ? reply : Json::object();
}

// The chart feed's Darid-Izor symbol metadata, read when the feed is the
// Darid-Izor one (none otherwise: no revision).
class FeedMetadata final : public LocalMetaMetadataFeed {
 public:
  // The cast gives null both for a null feed and for a feed of another kind; each read then
  // reports revision -1. The pointer is borrowed, so the feed has to outlive this object.
  explicit FeedMetadata(DpChartFeed* feed) : feed_(dynamic_cast<LocalMetaChartFeed*>(feed)) {}
  qint64 metadata_revision() const override {
    LocalMetaChartFeed* feed = local_feed();
    return feed ? feed->local_meta_symbol_metadata_revision() : -1;
  }
  std::pair<qint64, Json> metadata_snapshot() const override {
    LocalMetaChartFeed* feed = local_feed();
    return feed ? feed->local_meta_symbol_metadata_snapshot() : std::pair<qint64, Json>{-1, Json()};
  }

 private:
  LocalMetaChartFeed* local_feed() const { return feed_; }
  LocalMetaChartFeed* feed_;
};

}  // namespace chart_data_cpp

// The guard and the metadata reader are built from d_, not from the moved-from parameter. Members
// are initialised in declaration order, so d_ must stay declared ahead of them in the class.
ChartData::ChartData(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      d_(std::move(dependencies)),
      bar_guard_(std::make_unique<ChartBarGuard>(d_.clock)),
      local_meta_runtime_metadata_(std::make_unique<LocalMetaRuntimeMetadataCache>()),
      metadata_feed_(std::make_unique<chart_data_cpp::FeedMetadata>(d_.feed)) {}

// Defined here because the types held through unique_ptr are complete at this point, which
// deleting them requires.
ChartData::~ChartData() = default;

void ChartData::on_control_snapshot(const Json& snapshot) {
  // A snapshot without a storage time leaves the guard's earlier value in place.
  if (snapshot.is_object() && snapshot.contains("storage_time"))
    bar_guard_->set_storage_time(snapshot.at("storage_time"));
}

// Tells the slots which of the two paths applies: the coordinator's, or the one written out in
// this class.
bool ChartData::loader_active() const {
  return coordinator_ != nullptr;
}

void ChartData::forget_runtime_metadata(const std::string& scope_key) {
  local_meta_runtime_metadata_->forget(scope_key);
}

// Gives null for a slot outside the port list, so callers test the result before using it. The
// port stays owned by the list.
ChartPanelLoadingPort* ChartData::_port(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(d_.panel_ports.size())) return nullptr;
  return d_.panel_ports[static_cast<std::size_t>(slot)].get();
}

bool ChartData::_local_meta_feed_payload_is_current(const Json& payload) const {
  return local_meta_feed_payload_is_current(payload, current_local_meta_gate_state(), d_.selected_account);
}

std::pair<bool, std::string> ChartData::decode_current_local_meta_snapshot_error(
    const std::string& message) const {
  // The namespace qualifier is needed: inside the class the plain name finds this member, not the
  // free function with the same name.
  const DecodedSnapshotError decoded = vantrel::decode_current_local_meta_snapshot_error(
      message, current_local_meta_gate_state(), d_.selected_account);
  return {decoded.current, decoded.text};
}

// ---- slots

void ChartData::on_live_tail_batch(const QString& qsymbol, const QString& qtimeframe, const LiveTail& tail) {
  const std::string symbol = qsymbol.toStdString(), timeframe = qtimeframe.toStdString();
  // Checked before the tail is routed, so bars from an outdated identity reach neither the
  // coordinator nor the store.
  if (!local_meta_feed_identities_are_current(tail.identities, current_local_meta_gate_state(),
                                              d_.selected_account))
    return;
  if (chart_loading::DpLoadCoordinator* coordinator = coordinator_) {
    coordinator->handle_live_tail(symbol, timeframe, tail.bars);
    return;
  }
  _apply_live_tail_bars(symbol, timeframe, tail.bars);
}

void ChartData::on_last_bar(const QString& symbol, const QString& timeframe, const Json& bar) {
  // A single last bar is ignored while the coordinator is present. Otherwise it is wrapped in a
  // one-element array to go through the same path as a live tail.
  if (!_local_meta_feed_payload_is_current(bar) || loader_active()) return;
  _apply_live_tail_bars(symbol.toStdString(), timeframe.toStdString(), bars_from_json(Json::array({bar})));
}

// Without the coordinator this is the complete first draw of a pair: clean the bars, store them,
// fill each panel showing the pair, then arm the live feed. With the coordinator it only records
// the arrival and refreshes alerts.
void ChartData::on_bars_snapshot(const QString& qsymbol, const QString& qtimeframe, const Json& bars) {
  using namespace chart_data_cpp;
  const std::string symbol = qsymbol.toStdString(), timeframe = qtimeframe.toStdString();
  if (!_local_meta_feed_payload_is_current(bars)) return;
  const std::string display = to_upper(display_symbol_from_full(symbol));
  if (loader_active()) {
    // The coordinator rendered these bars from the history batch before them.
    mark_chart_snapshot_arrived(symbol, timeframe, bars_from_json(bars));
    refresh_price_alerts_for_symbol(display);
    return;
  }
  // Anything but an array is dropped here. An empty array goes on, because the panels still have
  // to leave their loading state and schedule a live retry.
  if (!bars.is_array()) return;
  const std::string full = to_upper(full_symbol(symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  std::vector<Bar> kept;
  std::vector<Bar> timed;
  for (Bar& bar : bars_from_json(bars)) {
    // Bars with a zero or negative time are left out before the guard sees the series.
    if (bar.time > 0) timed.push_back(std::move(bar));
  }
  kept = sanitize_bar_series_for_chart(full, tf, timed);
  // Oldest first is needed twice below: trimming erases from the front, and back() is read as the
  // newest bar. The stable sort keeps bars with equal times in their incoming order.
  std::stable_sort(kept.begin(), kept.end(), [](const Bar& a, const Bar& b) { return a.time < b.time; });
  // Keeps the newest bars: with 450 bars the first 150 are erased and 300 remain.
  if (kept.size() > static_cast<std::size_t>(kSnapshotKeepBars))
    kept.erase(kept.begin(), kept.end() - kSnapshotKeepBars);
  mark_chart_snapshot_arrived(symbol, timeframe, kept);
  if (!kept.empty()) (void)d_.store.upsert_bars(full, tf, kept);
  // With no bars the last close is passed as 0.0, so precision then rests on metadata or on the
  // base class fallback.
  const chart_loading::Precision precision = precision_for(full, kept.empty() ? 0.0 : kept.back().close);
  const bool has_saved_view = !d_.view_states.get_saved_view_state(display, tf).empty();
  ChartLifecycle& lifecycle = *lifecycle_;
  // Indexes returned here address both d_.panels and the port list. A panel without a port still
  // gets its bars, but no saved view state, session context or view reset.
  for (const int idx : _panels_showing_pair(symbol, tf)) {
    ChartPanel* panel = d_.panels[static_cast<std::size_t>(idx)];
    ChartPanelLoadingPort* port = _port(idx);
    panel->set_precision(precision.digits, precision.min_move);
    if (panel->view()) panel->view()->set_context(q(display), q(tf));
    if (port) {
      apply_view_state_to_panel_obj(*port);
      refresh_panel_session_time_context(*port);
    }
    panel->set_bars(kept);
    apply_drawings_to_panel(idx);
    panel->set_loading(false);
    chart_ready(*panel);
    // Delay before the live feed attaches. It grows to 240 when a view reset is scheduled at 180,
    // so the attach is timed after the reset.
    int live_delay_ms = 60;
    if (!kept.empty()) {
      // The single | is deliberate in effect: both flags are read and cleared. With || a set first
      // flag would leave the second one behind, and it would force a reset on a later snapshot.
      const bool forced =
          take_flag(*panel, "_force_reset_view_once") | take_flag(*panel, "_skip_saved_view_once");
      // A saved view is kept unless a flag forces the reset; a panel with no saved view is reset
      // anyway.
      if ((forced || !has_saved_view) && port) {
        lifecycle.schedule_reset_view(*port, 180, forced);
        live_delay_ms = 240;
      }
    }
    // With nothing to draw, the panel reports live as unavailable and a retry is scheduled. The
    // continue skips arming the live feed for this panel only.
    if (kept.empty()) {
      panel->reset_live_feed_status(q(display), q(tf), false, QStringLiteral("live unavailable"));
      lifecycle.schedule_durir_live_retry(*panel, full, tf, "live unavailable");
      continue;
    }
    // Bars have arrived, so a retry left from an earlier empty snapshot is cancelled before the
    // live attach is scheduled.
    lifecycle.clear_durir_live_retry(*panel);
    panel->arm_live_feed(q(display), q(tf));
    lifecycle.schedule_durir_live_attach(*panel, live_delay_ms);
  }
  refresh_price_alerts_for_symbol(display);
  // Runs after the loop and regardless of it, so init jobs for the pair finish even when no panel
  // shows it any more.
  lifecycle.complete_durir_init_jobs_for(full, tf);
}

// Handles a page of older bars. Without the coordinator the request id leads back to the panel
// slot that asked, and the page is prepended to that panel's view.
void ChartData::on_history_before(const QString& qsymbol, const QString& qtimeframe, const Json& payload) {
  const std::string symbol = qsymbol.toStdString(), timeframe = qtimeframe.toStdString();
  const Json reply = chart_data_cpp::reply_or_empty(payload);
  if (!_local_meta_feed_payload_is_current(reply)) return;
  if (chart_loading::DpLoadCoordinator* coordinator = coordinator_) {
    coordinator->handle_history_before(symbol, timeframe, reply);
    return;
  }
  // Without the coordinator the page answers the window's own lazy queue.
  std::string req_id = to_text(reply.value("request_id", Json("")));
  // The id may come under either key; the second is read only when the first is missing or blank.
  if (req_id.empty()) req_id = to_text(reply.value("req_id", Json("")));
  // A reply that doesn't say counts as having more pages, so scrolling back isn't ended by a
  // missing key.
  const bool has_more = truthy(reply.value("has_more", Json(true)));
  ChartLifecycle& lifecycle = *lifecycle_;
  // Looked up before the pending entry is dropped further down. The slot is range-checked before
  // use, since an id need not match a panel.
  const int idx = lifecycle.lazy_request_slot(req_id);
  const std::string full = to_upper(full_symbol(symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  std::vector<Bar> bars;
  bars = sanitize_bar_series_for_chart(full, tf, bars_from_json(reply.value("bars", Json::array())));
  // Stored before the panel is considered, so the page is kept even if nobody is waiting for it.
  if (!bars.empty()) (void)d_.store.upsert_bars(full, tf, bars);
  if (idx >= 0 && idx < static_cast<int>(d_.panels.size())) {
    ChartPanel* panel = d_.panels[static_cast<std::size_t>(idx)];
    const auto showing = _panels_showing_pair(symbol, tf);
    // The panel may have moved to another symbol or timeframe since it asked; prepending then
    // would mix two series. The pending entry is dropped in both cases, so the slot can ask again.
    if (panel->view() && std::find(showing.begin(), showing.end(), idx) != showing.end())
      panel->view()->prepend_candles(charting::candles_from_bars(bars), QString::fromStdString(req_id),
                                     has_more);
    lifecycle.drop_lazy_pending(idx);
  }
  lifecycle.complete_durir_lazy_request(req_id);
  // rfind with position 0 tests only the start of the id, making this a prefix check. Such pages
  // also report to the cache-first restore.
  if (req_id.rfind("startup_restore_remote_", 0) == 0)
    lifecycle_->cache_first().on_startup_view_restore_page(idx, req_id, has_more);
}

// Without the coordinator only batches in "recover" mode are used. They are stored and then merged
// into the matching panels as live tail updates, not as a new series.
void ChartData::on_durir_history_batch(const QString& qsymbol, const QString& qtimeframe,
                                       const Json& payload) {
  using chart_data_cpp::q;
  const std::string symbol = qsymbol.toStdString(), timeframe = qtimeframe.toStdString();
  const Json reply = chart_data_cpp::reply_or_empty(payload);
  if (!_local_meta_feed_payload_is_current(reply)) return;
  if (chart_loading::DpLoadCoordinator* coordinator = coordinator_) {
    coordinator->handle_history_batch(symbol, timeframe, reply);
    return;
  }
  if (to_text(reply.value("mode", Json(""))) != "recover") return;
  const std::string full = to_upper(full_symbol(symbol));
  std::vector<Bar> bars;
  bars = sanitize_bar_series_for_chart(full, timeframe, bars_from_json(reply.value("bars", Json::array())));
  if (!bars.empty()) (void)d_.store.upsert_bars(full, timeframe, bars);
  // The panel updates below read bars.back(), which needs at least one bar.
  if (bars.empty()) return;
  const std::string display = to_upper(display_symbol_from_full(symbol));
  for (const int idx : _panels_showing_pair(symbol, timeframe)) {
    ChartPanel* panel = d_.panels[static_cast<std::size_t>(idx)];
    panel->apply_live_tail_updates(bars);
    panel->set_live_feed_status(q(display), q(timeframe), bars.back());
    panel->seed_live_countdown(q(display), q(timeframe), bars.back());
    panel->set_loading(false);
  }
}

// The stored history of the pair is cleared before reloads are queued, so a reload can't start
// from the rows that were just rejected. With the coordinator present the whole reset is left to
// it.
void ChartData::on_durir_history_reset_required(const QString& qsymbol, const QString& qtimeframe,
                                                const Json& reply) {
  using chart_data_cpp::q;
  const std::string symbol = qsymbol.toStdString(), timeframe = qtimeframe.toStdString();
  if (chart_loading::DpLoadCoordinator* coordinator = coordinator_) {
    coordinator->handle_history_reset_required(symbol, timeframe);
    return;
  }
  (void)reply;
  (void)d_.store.clear_symbol_timeframe_history(to_upper(full_symbol(symbol)), timeframe);
  const std::string display = to_upper(display_symbol_from_full(symbol));
  for (const int idx : _panels_showing_pair(symbol, timeframe)) {
    d_.panels[static_cast<std::size_t>(idx)]->reset_live_feed_status(
        q(display), q(timeframe), false, QStringLiteral("local cache reset, reloading history..."));
    lifecycle_->queue_durir_init_load(idx, true, true);
  }
}

void ChartData::on_durir_snapshot_failed(const QString& symbol, const QString& timeframe,
                                         const QString& message) {
  lifecycle_->on_durir_snapshot_failed(symbol.toStdString(), timeframe.toStdString(), message.toStdString());
}

void ChartData::on_history_request_failed(const QString& symbol, const QString& timeframe,
                                          const Json& report) {
  chart_loading::DpLoadCoordinator* coordinator = coordinator_;
  // Failure reports matter only to the coordinator; without one they are dropped.
  if (!coordinator || !report.is_object()) return;
  // Older pages fail through history_before.
  if (to_text(report.value("action", Json(""))) == "older") return;
  // The reason text carries its own identity. A failure that isn't current is ignored, so it can't
  // fail a load started since.
  const auto [current, text] =
      decode_current_local_meta_snapshot_error(to_text(report.value("reason", Json(""))));
  if (!current) return;
  coordinator->handle_snapshot_failed(symbol.toStdString(), timeframe.toStdString(), text,
                                      to_text(report.value("request_id", Json(""))));
}

void ChartData::on_provider_state_changed(const Json& state) {
  lifecycle_->on_chart_provider_state(d_.feed, state);
}

// ---- loading without the coordinator

void ChartData::_apply_live_tail_bars(const std::string& symbol, const std::string& timeframe,
                                      std::vector<Bar> received) {
  using namespace chart_data_cpp;
  // Removed first because the newest-bar search below dereferences max_element, which needs a
  // non-empty list of usable times.
  std::erase_if(received, [](const Bar& bar) { return bar.time <= 0; });
  if (received.empty()) return;
  const std::string full = to_upper(full_symbol(symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  const std::string display = to_upper(display_symbol_from_full(symbol));
  // Recorded before panels are looked at, so the pair counts as live even when no panel accepts
  // its packets.
  mark_chart_live_update(symbol, tf);

  std::vector<int> matching;
  for (const int idx : _panels_showing_pair(symbol, tf)) {
    // Showing the pair isn't enough: a panel that doesn't accept live packets at the moment is
    // left alone.
    if (d_.panels[static_cast<std::size_t>(idx)]->accepts_live_feed_packets()) matching.push_back(idx);
  }
  const auto newest_of = [](const std::vector<Bar>& list) {
    return *std::max_element(list.begin(), list.end(),
                             [](const Bar& a, const Bar& b) { return a.time < b.time; });
  };
  // Both the early exit and the normal path end here, so the demo engine and price alerts keep
  // getting prices whether or not a chart is open. The final true sets this call apart from the
  // host's maybe_check_price_alerts, which passes false.
  const auto push_to_demo_and_alerts = [&](const Bar& newest) {
    demo_push_live_bar(full, tf, bar_to_json(newest));
    lifecycle_->maybe_check_price_alerts(display, newest.close, newest.time, newest.high, newest.low, true);
  };
  // With no panel to draw on, the newest received bar goes out as it came; it is neither stamped
  // nor stored.
  if (matching.empty()) {
    push_to_demo_and_alerts(newest_of(received));
    return;
  }

  const auto state_key = std::make_pair(display, tf);
  const auto state = live_bar_state_.find(state_key);
  // Copied out as a plain number because the entry may be erased below, which would invalidate the
  // iterator. Zero means no earlier bar is known for this pair.
  const qint64 previous = state == live_bar_state_.end() ? 0 : state->second.time;
  const qint64 bar_len = tf_seconds_for_bar_guard(tf);
  const qint64 now = bar_guard_->trusted_now_seconds(bar_to_json(newest_of(received)));
  const LiveTailStamp stamp = stamp_live_tail(received, previous, now, bar_len);
  // The erase comes before the new state is written; the other way round it would delete the bar
  // just remembered.
  if (stamp.forget_previous) live_bar_state_.erase(state_key);
  if (stamp.bars.empty()) return;
  (void)d_.store.upsert_bars(full, tf, stamp.bars);
  // Refers into stamp.bars, so stamp must not be changed or moved from while newest is in use.
  const Bar& newest = stamp.bars.back();
  if (stamp.newest_is_state) live_bar_state_[state_key] = newest;

  for (const int idx : matching) {
    ChartPanel* panel = d_.panels[static_cast<std::size_t>(idx)];
    // A now of zero or less means there is no usable time, and the check is skipped. With now 1000
    // and grace 60 the limit is 1060: a view ending at 1200 is rebuilt, one ending at 1050 is left
    // as it is.
    if (now > 0 && newest_view_time(*panel) > now + stamp.grace) {
      // The view holds candles from the future: cut them and show the store.
      (void)d_.store.delete_bars_after(full, tf, now + stamp.grace);
      std::vector<Bar> recent = d_.store.get_recent_bars_with_current(full, tf, kSnapshotKeepBars).data;
      // The stamped bars are joined to the stored ones before cleaning, so the redrawn series
      // contains the tail that triggered the cut.
      recent.insert(recent.end(), stamp.bars.begin(), stamp.bars.end());
      std::vector<Bar> shown = sanitize_bar_series_for_chart(full, tf, recent);
      if (shown.size() > static_cast<std::size_t>(kSnapshotKeepBars))
        shown.erase(shown.begin(), shown.end() - kSnapshotKeepBars);
      panel->set_bars(shown);
    }
    // Applied to rebuilt and untouched panels alike; status and countdown then follow the same
    // newest bar.
    panel->apply_live_tail_updates(stamp.bars);
    panel->set_live_feed_status(q(display), q(tf), newest);
    panel->seed_live_countdown(q(display), q(tf), newest);
  }
  push_to_demo_and_alerts(newest);
}

// Compares display symbols, so a feed's full symbol and a panel's short one can match. The results
// are positions in d_.panels; null entries are skipped without shifting the later ones.
std::vector<int> ChartData::_panels_showing_pair(const std::string& full_symbol,
                                                 const std::string& timeframe) const {
  const std::string display = to_upper(display_symbol_from_full(full_symbol));
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  std::vector<int> out;
  for (std::size_t i = 0; i < d_.panels.size(); ++i) {
    const ChartPanel* panel = d_.panels[i];
    if (!panel) continue;
    if (to_upper(trim(panel->symbol().toStdString())) == display &&
        chart_data_cpp::panel_timeframe(*panel) == tf)
      out.push_back(static_cast<int>(i));
  }
  return out;
}

// ---- bar guard

qint64 ChartData::tf_seconds_for_bar_guard(const std::string& timeframe) const {
  return bar_guard::timeframe_seconds_for_guard(timeframe);
}

std::vector<Bar> ChartData::sanitize_bar_series_for_chart(const std::string& full_symbol,
                                                          const std::string& timeframe,
                                                          const std::vector<Bar>& bars) const {
  (void)full_symbol;
  return bar_guard_->sanitize_series(timeframe, bars);
}

// The account alone can decide this; the trade session is added only once a trading context has
// been set.
bool ChartData::selected_trade_context_is_local_meta() const {
  BrokerTimeScope scope;
  scope.local_meta_account = d_.selected_account.is_local_meta();
  if (trading_context_) scope.session = trading_context_->trade_session();
  return broker_time_context_is_local_meta(scope);
}

bool ChartData::local_meta_chart_feed_active() const {
  return trading_context_ && trading_context_->local_meta_chart_feed_active();
}

// ---- symbol metadata, precision, live targets

Json ChartData::chart_symbol_metadata(const std::string& full_symbol) const {
  const std::string display = to_upper(display_symbol_from_full(full_symbol));
  // Without a display symbol there is nothing to look up, and callers treat the empty object as no
  // metadata.
  if (display.empty()) return Json::object();
  Json row = Json::object();
  if (d_.selected_account.is_local_meta()) {
    LocalMetaMetadataLookup lookup;
    lookup.scope_key = d_.selected_account.key;
    lookup.feed = metadata_feed_.get();
    lookup.display_symbol = display;
    lookup.candidates = local_meta_metadata_candidates(display, {}, {});
    row = local_meta_chart_symbol_metadata(*local_meta_runtime_metadata_, lookup);
    if (!row.empty()) return row;
  }
  row = server_chart_symbol_metadata(d_.store, display, d_.api.api_base_url());
  return row.is_object() ? row : Json::object();
}

chart_loading::Precision ChartData::precision_for(const std::string& full_symbol, double last_close) const {
  const Json row = chart_symbol_metadata(full_symbol);
  if (!row.empty()) {
    const std::optional<long long> digits = to_whole_int(row.value("digits", Json()));
    const std::optional<double> point = to_finite(row.value("point", Json()));
    // Both values are required. Digits 5 with point 0.00001 gives {5, 0.00001}; digits 5 with no
    // readable point uses neither and goes to the fallback.
    if (digits && point) return {static_cast<int>(*digits), *point};
  }
  // The explicit base class call picks the fallback based on the last close; the plain name would
  // call this method again without end.
  return ChartLoadingHost::precision_for(full_symbol, last_close);
}

// The id is made once and kept as a property on the panel, so the feed sees the same id when the
// panel changes symbol. A panel with identity 7 becomes "chart-7".
std::string ChartData::stream_chart_id(ChartPanel& panel) {
  using namespace chart_data_cpp;
  const QString existing = panel.property(kStreamChartIdProperty).toString();
  if (!existing.isEmpty()) return existing.toStdString();
  const std::string id = "chart-" + std::to_string(d_.jobs.panel_identity(panel));
  panel.setProperty(kStreamChartIdProperty, q(id));
  return id;
}

// Rebuilds the whole target set on each call, so panels that were closed or lost their symbol drop
// out. It has to run again after a panel's symbol or timeframe changes for the feed to follow.
void ChartData::update_stream_targets() {
  DpChartFeed* feed = d_.feed;
  if (!feed) return;
  ChartTargets targets;
  for (ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    const std::string symbol = to_upper(full_symbol(trim(panel->symbol().toStdString())));
    const std::string tf = chart_data_cpp::panel_timeframe(*panel);
    if (symbol.empty()) continue;
    // Keyed by panel and not by pair: two panels on the same pair give two entries, and closing
    // one leaves the other's target standing.
    targets[stream_chart_id(*panel)] = feed_pair(symbol, tf);
  }
  // Also when empty: the feed then knows no pair is shown.
  last_stream_targets_ = targets;
  feed->set_live_chart_targets(targets);
  // The relay feed is the inactive one: it polls nothing.
  if (ProxyChartFeed* proxy = d_.proxy_feed) {
    proxy->set_stream_targets(Json::array(), 0);
    proxy->set_poll_targets({}, 0, 1000);
  }
}

// ---- the host's panel, diagnostics, session and price alert calls

std::vector<chart_loading::ChartPanelPort*> ChartData::panels() const {
  std::vector<chart_loading::ChartPanelPort*> out;
  out.reserve(d_.panel_ports.size());
  for (const auto& port : d_.panel_ports) out.push_back(port.get());
  return out;
}

bool ChartData::panel_has_visible_chart_data(chart_loading::ChartPanelPort& panel) const {
  const chart_loading::ChartViewPort* view = panel.view();
  // A panel whose view doesn't exist yet counts as having no data.
  return view && view->all_candle_count() > 0;
}

void ChartData::queue_panel_body_attach(int idx, bool reset_view, bool clear_existing,
                                        const std::string& reason) {
  lifecycle_->queue_panel_body_attach(idx, reset_view, clear_existing, reason);
}

void ChartData::apply_view_state_to_panel_obj(chart_loading::ChartPanelPort& port) {
  // The host passes the abstract port, while the view state store needs the widget behind it.
  // Ports of another kind, or without a panel, are silently skipped.
  auto* glue = dynamic_cast<ChartPanelLoadingPort*>(&port);
  ChartPanel* panel = glue ? glue->panel() : nullptr;
  if (panel) d_.view_states.apply_view_state_to_panel_obj(*panel);
}

void ChartData::apply_drawings_to_panel(int idx) {
  d_.drawings.apply_drawings_to_panel(idx);
}

// Only the number of bars is passed on, so an empty snapshot is still reported, with a count of
// zero.
void ChartData::mark_chart_snapshot_arrived(const std::string& full_symbol, const std::string& timeframe,
                                            const std::vector<Bar>& bars) {
  lifecycle_->mark_chart_snapshot_arrived(full_symbol, timeframe, bars.size());
}

void ChartData::mark_chart_live_update(const std::string& full_symbol, const std::string& timeframe) {
  lifecycle_->mark_chart_live_update(full_symbol, timeframe);
}

void ChartData::refresh_panel_session_time_context(chart_loading::ChartPanelPort& port) {
  // Same unwrapping as for view states: a port that isn't bound to a panel makes this a no-op.
  auto* bound = dynamic_cast<ChartPanelLoadingPort*>(&port);
  if (bound && bound->panel()) lifecycle_->refresh_panel_session_time_context(*bound->panel());
}

void ChartData::refresh_price_alerts_for_symbol(const std::string& symbol) {
  lifecycle_->refresh_price_alerts_for_symbol(symbol);
}

// Entry point for the loading host. It passes false where the live tail path passes true, so the
// lifecycle can tell the two sources apart.
void ChartData::maybe_check_price_alerts(const std::string& symbol, double price, qint64 time, double high,
                                         double low) {
  lifecycle_->maybe_check_price_alerts(symbol, price, time, high, low, false);
}

}  // namespace vantrel
