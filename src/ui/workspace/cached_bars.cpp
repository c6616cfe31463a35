// Cached bars a chart is about to trust: an implausible current bar and a
// history tail running into the future or past the last bar the guard
// accepts are deleted first, cached pages holding bars that should long have
// been confirmed are refused (the server resends those), and a chart that
// shows bars joins the live stream and widens its history from the cache.
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/ports.h"
#include "application/workspace/chart_bar_guard.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/general_settings.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "feeds/dp_chart_feed.h"
#include "storage/bar_rows.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_diagnostics.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace cached_bars_cpp {

// Hides the constant of the same name from cache_first.h inside this namespace; the c:: prefix
// below picks this one.
constexpr int LOCAL_FIRST_STARTUP_SEED_CANDLES = 300;
constexpr int LOCAL_FIRST_LAZY_PAGE_CANDLES = 300;
// Upper bound both for the history depth taken from the settings and for the number of bars a
// start-up repair requests.
constexpr int MAX_CHART_LOAD_CANDLES = 2000;
constexpr int FIRST_EXPAND_DELAY_MS = 30;
constexpr int NEXT_EXPAND_DELAY_MS = 20;
constexpr int STARTUP_REPAIR_DELAY_MS = 80;
// Added to the depth of a start-up repair before the cap is applied.
constexpr int REPAIR_HEADROOM_BARS = 120;
constexpr int TAIL_SYNC_PRUNE_SAMPLES = 768;

std::string tf_of(const std::string& timeframe) {
  const std::string tf = to_upper(trim(timeframe));
  return tf.empty() ? "M1" : tf;
}

// Two bars of tolerance, but at least 10 seconds: 120 for a 60-second bar, 10 for a 1-second bar.
qint64 future_grace(qint64 bar_len) {
  return std::max<qint64>(10, 2 * bar_len);
}

// The options shared by the sync requests below, which differ in limit, tag and baseline. A
// baseline of 0 is what the start-up repair passes, as it has no single bar to start from.
ChartSyncOptions sync_options(int limit, const char* tag, qint64 baseline_t) {
  ChartSyncOptions options;
  options.limit = limit;
  options.tag = tag;
  options.resubscribe = true;
  options.track_pending = true;
  options.force = true;
  options.baseline_t = baseline_t;
  return options;
}

// A step of a slot that runs later only while its panel lives.
template <class Step>
void run_later(ChartPanel& panel, int delay_ms, Step step) {
  // Steps are handed the panel and not its slot, so each looks the slot up again when it runs.
  // Their callers capture a token to tell whether a newer step has replaced them.
  QTimer::singleShot(delay_ms, &panel, [guard = QPointer<ChartPanel>(&panel), step] { step(guard.data()); });
}

}  // namespace cached_bars_cpp

// One stored bar is enough. A failed read counts as no data.
bool ChartLifecycle::panel_has_cached_chart_data(const ChartPanel& panel) {
  const std::string full = c_.data.full_symbol(panel.symbol().toStdString());
  const std::string tf = cached_bars_cpp::tf_of(panel.timeframe().toStdString());
  if (trim(full).empty()) return false;
  bool cached = false;
  const auto recent = c_.store.get_recent_bars_with_current(full, tf, 1);
  cached = recent.ok && !recent.data.empty();
  return cached;
}

// Null when there is no view, no bar or no positive time on the last bar; callers test for an
// object before reading it.
Json ChartLifecycle::panel_last_visible_bar(const ChartPanel& panel) const {
  const charting::NativeChartView* view = panel.view();
  if (!view || view->bars().all().empty()) return Json();
  const charting::Candle last = view->bars().all().back();
  if (last.time <= 0) return Json();
  return Json{{"time", last.time}, {"open", last.open},   {"high", last.high},
              {"low", last.low},   {"close", last.close}, {"volume", last.volume}};
}

int ChartLifecycle::desired_chart_history_depth() {
  namespace c = cached_bars_cpp;
  int setting = 1000;
  setting = general_settings::get_chart_load_candles(c_.store);
  // A setting of 100 becomes 300 and one of 5000 becomes 2000.
  return std::clamp(setting, c::LOCAL_FIRST_STARTUP_SEED_CANDLES, c::MAX_CHART_LOAD_CANDLES);
}

// Two independent tests, each skipped when its reference is unknown (0). With 300-second bars and
// a last history bar at 12000, times from 11400 to 12600 pass; with the clock at 12000, anything
// above 12600 fails.
bool ChartLifecycle::is_reasonable_current_bar_time(const std::string& timeframe, qint64 t,
                                                    qint64 last_history_t) const {
  if (t <= 0) return false;
  const qint64 bar_len = c_.data.tf_seconds_for_bar_guard(cached_bars_cpp::tf_of(timeframe));
  const qint64 now = c_.data.bar_guard().trusted_now_seconds();
  if (now > 0 && t > now + cached_bars_cpp::future_grace(bar_len)) return false;
  if (last_history_t > 0 &&
      (t > last_history_t + 2 * bar_len || t < std::max<qint64>(0, last_history_t - 2 * bar_len)))
    return false;
  return true;
}

// True means a bar was really deleted. No current bar, a plausible one and a failed read or delete
// all give false.
bool ChartLifecycle::prune_invalid_cached_current_bar(const std::string& full_symbol,
                                                      const std::string& timeframe) {
  const std::string tf = cached_bars_cpp::tf_of(timeframe);
  const auto current = c_.store.get_current_bar(full_symbol, tf);
  if (!current.ok || !current.data || current.data->time <= 0) return false;
  const qint64 t = current.data->time;
  const auto last = c_.store.get_last_history_bar_time(full_symbol, tf);
  // 0 stands for "no history known" and switches off the comparison with the history tail, leaving
  // the clock test.
  const qint64 history_t = last.ok && last.data ? *last.data : 0;
  if (is_reasonable_current_bar_time(tf, t, history_t)) return false;
  if (!c_.store.delete_current_bar(full_symbol, tf).ok) return false;
  Json& diag = chart_diag();
  diag["last_pruned_current_symbol"] = to_upper(trim(full_symbol));
  diag["last_pruned_current_tf"] = tf;
  diag["last_pruned_current_time"] = t;
  diag["last_pruned_current_at"] = c_.clock.wall_s();
  c_.diagnostics.refresh_chart_diag_labels();
  return true;
}

// Works in two passes. The first deletes what lies beyond the trusted clock plus its grace. The
// second runs the remaining sample through the chart's own sanitizer and deletes the stored tail
// when it runs more than two bars past the last bar the sanitizer kept.
void ChartLifecycle::prune_invalid_cached_history_tail(const std::string& full_symbol,
                                                       const std::string& timeframe, int sample_limit) {
  namespace c = cached_bars_cpp;
  const std::string tf = c::tf_of(timeframe);
  const qint64 bar_len = c_.data.tf_seconds_for_bar_guard(tf);
  const int n = std::max(64, sample_limit);
  auto sample = c_.store.get_recent_bars_with_current(full_symbol, tf, n);
  if (!sample.ok || sample.data.empty()) return;
  const qint64 now = c_.data.bar_guard().trusted_now_seconds();
  // Without a trusted clock the cutoff is 0 and the first pass is skipped, so an unknown time
  // deletes nothing.
  const qint64 cutoff = now > 0 ? now + c::future_grace(bar_len) : 0;
  bool hard = false;
  if (cutoff > 0) {
    const auto last = c_.store.get_last_history_bar_time(full_symbol, tf);
    if (last.ok && last.data && *last.data > cutoff) {
      const auto deleted = c_.store.delete_bars_after(full_symbol, tf, cutoff);
      if (!deleted.ok) return;
      hard = hard || deleted.data > 0;
    }
    // The current bar is read and deleted through its own store calls, so it is tested separately
    // from the history.
    const auto current = c_.store.get_current_bar(full_symbol, tf);
    if (current.ok && current.data && current.data->time > cutoff) {
      const auto deleted = c_.store.delete_current_bar(full_symbol, tf);
      hard = hard || (deleted.ok && deleted.data > 0);
    }
    if (hard) {
      // The sample still holds the rows just deleted; judged from it, the second pass would see a
      // tail that is gone.
      sample = c_.store.get_recent_bars_with_current(full_symbol, tf, n);
      if (!sample.ok || sample.data.empty()) return;
    }
  }
  qint64 newest_raw = 0;
  // Takes the maximum rather than the last element, so the result does not depend on the sample's
  // order.
  for (const Bar& bar : sample.data) newest_raw = std::max(newest_raw, bar.time);
  if (newest_raw <= 0) return;
  const std::vector<Bar> kept = c_.data.sanitize_bar_series_for_chart(full_symbol, tf, sample.data);
  // If the sanitizer keeps nothing there is no point to cut at, and the stored bars are left
  // alone.
  if (kept.empty() || kept.back().time <= 0) return;
  const qint64 kept_tail = kept.back().time;
  // With 60-second bars and a kept tail at 6000, a newest bar at 6120 is tolerated; one at 6180
  // causes everything after 6000 to be deleted.
  if (newest_raw <= kept_tail + 2 * bar_len) return;
  if (!c_.store.delete_bars_after(full_symbol, tf, kept_tail).ok) return;
  const auto current = c_.store.get_current_bar(full_symbol, tf);
  if (current.ok && current.data && current.data->time > kept_tail + 2 * bar_len)
    (void)c_.store.delete_current_bar(full_symbol, tf);
  Json& diag = chart_diag();
  diag["last_pruned_history_symbol"] = to_upper(trim(full_symbol));
  diag["last_pruned_history_tf"] = tf;
  diag["last_pruned_history_time"] = newest_raw;
  diag["last_pruned_history_kept_tail"] = kept_tail;
  // Tells whether the clock pass had already deleted something before this cut.
  diag["last_pruned_history_hard"] = hard;
  diag["last_pruned_history_at"] = c_.clock.wall_s();
  c_.diagnostics.refresh_chart_diag_labels();
}

// A bar counts as mature once two bar lengths have passed since its time. A 60-second bar at 1000
// is not mature at 1119 and is at 1120. With no trusted clock no bar is mature, so unconfirmed
// bars stay usable.
bool ChartLifecycle::cached_bar_is_mature_unconfirmed(const std::string& timeframe, const Bar& bar) const {
  if (bar.confirmed || bar.time <= 0) return false;
  // Stored bars carry no clock of their own: "now" is the guard's.
  const qint64 now = c_.data.bar_guard().trusted_now_seconds();
  const qint64 bar_len = c_.data.tf_seconds_for_bar_guard(cached_bars_cpp::tf_of(timeframe));
  return now > 0 && bar.time <= now - 2 * bar_len;
}

// The clean bars keep their order, with gaps where mature unconfirmed bars were taken out. The
// window is empty when none was, which makes request_unconfirmed_cached_repair do nothing.
std::pair<std::vector<Bar>, std::optional<UnconfirmedWindow>>
ChartLifecycle::split_mature_unconfirmed_cached_bars(const std::string& timeframe,
                                                     const std::vector<Bar>& bars) const {
  std::vector<Bar> clean;
  std::vector<std::pair<qint64, qint64>> dirty;
  clean.reserve(bars.size());
  for (const Bar& bar : bars) {
    if (cached_bar_is_mature_unconfirmed(timeframe, bar))
      dirty.emplace_back(bar.time, bar.broker_open_ts);
    else
      clean.push_back(bar);
  }
  // Sorted by time first, so the window is built from the oldest bar onwards whatever order the
  // bars came in.
  std::sort(dirty.begin(), dirty.end());
  std::optional<UnconfirmedWindow> window;
  if (!dirty.empty()) window = bar_rows::unconfirmed_window(dirty);
  return {std::move(clean), window};
}

// Starts two bars before the first unconfirmed one: for 60-second bars and a window from 6000, the
// request begins at 5880 with 6000 as its baseline. Nothing is asked without a window or a
// connected feed.
void ChartLifecycle::request_unconfirmed_cached_repair(const std::string& full_symbol,
                                                       const std::string& timeframe,
                                                       const std::optional<UnconfirmedWindow>& window,
                                                       int limit) {
  if (!window || window->first_t <= 0 || !c_.feed || !chart_feed_connected()) return;
  const std::string tf = cached_bars_cpp::tf_of(timeframe);
  const qint64 bar_len = c_.data.tf_seconds_for_bar_guard(tf);
  (void)c_.feed->request_chart_sync(
      full_symbol, tf, std::max<qint64>(0, window->first_t - 2 * bar_len),
      cached_bars_cpp::sync_options(std::max(300, limit), "unconfirmed_cache", window->first_t));
}

// An empty result has several causes: a failed read, no older bars, a refused page or one the
// sanitizer emptied. The paging callers treat them alike and turn to the server.
BarPage ChartLifecycle::get_cached_history_before(const std::string& full_symbol,
                                                  const std::string& timeframe, qint64 before_t, int count) {
  const std::string tf = cached_bars_cpp::tf_of(timeframe);
  const auto page = c_.store.get_bars_before_page(full_symbol, tf, before_t, count);
  if (!page.ok) return {};
  // Leaving out just the unconfirmed bars would put a hole in the chart that later pages would not
  // fill, since they are requested from before the oldest bar shown.
  for (const Bar& bar : page.data.bars)
    if (cached_bar_is_mature_unconfirmed(tf, bar)) return {};  // the whole page waits for the server
  BarPage out;
  out.bars = c_.data.sanitize_bar_series_for_chart(full_symbol, tf, page.data.bars);
  out.has_more = page.data.has_more;
  return out;
}

// The history tail is pruned before its last time is read, and that time is settled before the
// current bar is judged against it. Reading the times earlier could base the request on a bar that
// is about to be deleted.
void ChartLifecycle::request_chart_tail_sync(const std::string& full_symbol, const std::string& timeframe,
                                             int limit, qint64 baseline_t) {
  namespace c = cached_bars_cpp;
  if (trim(full_symbol).empty() || trim(timeframe).empty()) return;
  const std::string tf = c::tf_of(timeframe);
  prune_invalid_cached_history_tail(full_symbol, tf, std::max(limit, c::TAIL_SYNC_PRUNE_SAMPLES));
  const auto last = c_.store.get_last_history_bar_time(full_symbol, tf);
  const qint64 history_t = last.ok && last.data ? *last.data : 0;
  (void)prune_invalid_cached_current_bar(full_symbol, tf);
  const auto current = c_.store.get_current_bar(full_symbol, tf);
  const qint64 current_t = current.ok && current.data ? current.data->time : 0;
  // The caller's baseline wins, then the last history bar, then the current bar. With no baseline,
  // history at 6000 and a current bar at 6060, the base is 6000. If none is known, no request is
  // sent.
  const qint64 base = baseline_t > 0 ? baseline_t : history_t > 0 ? history_t : current_t;
  if (base <= 0 || !c_.feed) return;
  const qint64 bar_len = c_.data.tf_seconds_for_bar_guard(tf);
  (void)c_.feed->request_chart_sync(full_symbol, tf, std::max<qint64>(0, base - 2 * bar_len),
                                    c::sync_options(std::max(limit, 300), "startup_local", base));
}

// Turns a panel that has bars, on screen or in the store, into a live one. False means nothing was
// changed: no panel, an incomplete pair or no bars at all.
bool ChartLifecycle::attach_live_feed_to_loaded_panel(int slot, bool request_sync) {
  ChartPanel* panel = panel_at(slot);
  if (!panel) return false;
  const std::string symbol = trim(panel->symbol().toStdString());
  const std::string tf = to_upper(trim(panel->timeframe().toStdString()));
  const std::string full = c_.data.full_symbol(symbol);
  if (symbol.empty() || tf.empty() || trim(full).empty()) return false;
  const bool shows = panel->view() && !panel->view()->bars().all().empty();
  if (!shows && !panel_has_cached_chart_data(*panel)) return false;
  const Json last_bar = panel_last_visible_bar(*panel);
  // Stays 0 when the bars are in the store but not on screen; the tail sync then finds its base in
  // the store.
  const qint64 last_t = last_bar.is_object() ? last_bar.value("time", qint64{0}) : 0;
  // Ends a restore still paging, so its steps no longer add bars or apply the saved view once the
  // panel is live.
  cache_first_->clear_panel_startup_view_restore(*panel);
  panel->set_loading(false);
  // The feed gets the last visible bar before the panel is armed and the stream targets are
  // updated, so the anchor is in place by then.
  if (c_.feed && last_bar.is_object()) c_.feed->seed_chart_anchor(full, tf, last_bar);
  panel->arm_live_feed(QString::fromStdString(to_upper(symbol)), QString::fromStdString(tf));
  c_.data.update_stream_targets();
  if (c_.feed) c_.feed->mark_stream_ready(full, tf);
  if (!c_.data.coordinator()) schedule_durir_live_attach(*panel, 0);
  if (request_sync) {
    request_chart_tail_sync(full, tf, 600, last_t);
    schedule_panel_history_expand(*panel, desired_chart_history_depth());
  }
  return true;
}

// Raising the slot's token replaces an expansion already under way: its next step finds another
// token and stops.
void ChartLifecycle::schedule_panel_history_expand(ChartPanel& panel, int desired) {
  const int slot = slot_of(panel);
  if (slot < 0) return;
  cached_bars_cpp::run_later(panel, cached_bars_cpp::FIRST_EXPAND_DELAY_MS,
                             [this, token = ++history_expand_tokens_[slot], desired](ChartPanel* p) {
                               run_panel_history_expand(p, token, desired);
                             });
}

// One step of the widening: it adds one cached page and queues the next step. Once the depth is
// reached it schedules the repair; when the cache yields no bars it asks the server for the rest.
void ChartLifecycle::run_panel_history_expand(ChartPanel* panel, qint64 token, int desired) {
  namespace c = cached_bars_cpp;
  if (!panel) return;
  const int slot = slot_of(*panel);
  if (slot < 0 || history_expand_tokens_[slot] != token) return;
  charting::NativeChartView* view = panel->view();
  if (!view || view->bars().all().empty()) return;
  const int shown = static_cast<int>(view->bars().all().size());
  const int depth = std::max(c::LOCAL_FIRST_STARTUP_SEED_CANDLES, desired);
  if (shown >= depth) {
    schedule_panel_startup_repair(*panel, shown);
    return;
  }
  const qint64 oldest = view->bars().all().time(0);
  if (oldest <= 0) return;
  const std::string full = c_.data.full_symbol(panel->symbol().toStdString());
  const std::string tf = c::tf_of(panel->timeframe().toStdString());
  // For a depth of 1000 with 500 shown, the steps ask for 300 and then 200 bars.
  const BarPage page = get_cached_history_before(
      full, tf, oldest, std::min(c::LOCAL_FIRST_LAZY_PAGE_CANDLES, std::max(1, depth - shown)));
  if (!page.bars.empty()) {
    const QString req_id = QStringLiteral("startup_expand_local_%1_%2").arg(slot).arg(token);
    view->prepend_candles(charting::candles_from_bars(page.bars), req_id, page.has_more);
    // The next step keeps the same token, so one newer call to schedule_panel_history_expand stops
    // the whole chain. When the store reports no more, the chain ends with this page.
    if (page.has_more)
      c::run_later(*panel, c::NEXT_EXPAND_DELAY_MS,
                   [this, token, depth](ChartPanel* p) { run_panel_history_expand(p, token, depth); });
    return;
  }
  if (!c_.feed || !chart_feed_connected()) {
    // The repair tests the connection again when it runs 80 ms later, so a feed that connects in
    // between is still used.
    schedule_panel_startup_repair(*panel, shown);
    return;
  }
  const std::string req_id = "startup_expand_remote_" + std::to_string(slot) + "_" + std::to_string(token);
  // Entered before the request is sent, so the reply's id can be matched to this slot.
  lazy_req_to_panel_[req_id] = slot;
  c_.feed->request_history_before(full, tf, oldest, std::max(1, depth - shown), req_id, "startup_expand");
}

// Several calls within the delay lead to one repair, the last one, because each call outdates the
// token of the one before.
void ChartLifecycle::schedule_panel_startup_repair(ChartPanel& panel, int desired) {
  const int slot = slot_of(panel);
  if (slot < 0) return;
  cached_bars_cpp::run_later(panel, cached_bars_cpp::STARTUP_REPAIR_DELAY_MS,
                             [this, token = ++startup_repair_tokens_[slot], desired](ChartPanel* p) {
                               run_panel_startup_repair(p, token, desired);
                             });
}

// Asks the server to resend the range on screen, starting two bars before the oldest bar shown. A
// missing feed, an empty chart or an outdated token ends it without a retry.
void ChartLifecycle::run_panel_startup_repair(ChartPanel* panel, qint64 token, int desired) {
  namespace c = cached_bars_cpp;
  if (!panel) return;
  const int slot = slot_of(*panel);
  if (slot < 0) return;
  const auto it = startup_repair_tokens_.find(slot);
  if (it == startup_repair_tokens_.end() || it->second != token) return;
  if (!c_.feed || !chart_feed_connected()) return;
  charting::NativeChartView* view = panel->view();
  if (!view || view->bars().all().empty()) return;
  const qint64 oldest = view->bars().all().time(0);
  if (oldest <= 0) return;
  const int shown = static_cast<int>(view->bars().all().size());
  // Covers at least the bars on screen, even when fewer were desired. With 500 shown and 1000
  // desired, 1120 bars are requested; with 2400 desired the request is capped at 2000.
  const int depth = std::max({shown, desired, c::LOCAL_FIRST_STARTUP_SEED_CANDLES});
  const std::string full = c_.data.full_symbol(panel->symbol().toStdString());
  const std::string tf = c::tf_of(panel->timeframe().toStdString());
  const qint64 bar_len = c_.data.tf_seconds_for_bar_guard(tf);
  (void)c_.feed->request_chart_sync(
      full, tf, std::max<qint64>(0, oldest - 2 * bar_len),
      c::sync_options(std::max(300, std::min(c::MAX_CHART_LOAD_CANDLES, depth + c::REPAIR_HEADROOM_BARS)),
                      "startup_repair", 0));
}

}  // namespace vantrel
