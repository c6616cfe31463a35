/*
 * Fills a chart panel from stored bars and, when the saved view reaches further back than those
 * bars, pages older history in until it can be applied. load_cached_chart_into_panel prunes and
 * reads the store, paints the panel and either applies the saved view at once or starts a restore.
 * A restore is a chain of short timer steps: cached pages first, a server page when the cache
 * yields none, then finish_restore. Plans are kept per panel and tokens per slot; raising a slot's
 * token silently ends the steps still queued for it.
 */
#include "ui/workspace/cache_first.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>

#include "application/chart_loading/ports.h"
#include "charting/native/native_chart_view.h"
#include "core/check.h"
#include "core/json.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "feeds/dp_chart_feed.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/trade_history_marks.h"
#include "ui/workspace/view_states.h"

namespace vantrel {
namespace cache_first_cpp {

// " m5 " becomes "M5" and a blank text "M1", so timeframes can be compared as plain strings.
std::string norm_timeframe(std::string_view timeframe) {
  std::string tf = to_upper(trim(timeframe));
  return tf.empty() ? "M1" : tf;
}

}  // namespace cache_first_cpp

// With 300-second bars and an x_time of [0, 60100], the span is 200.33 bars, rounded up to 201,
// and the margin makes 321. A state that does not parse, or lacks two finite ends, leaves the span
// at 0: 120 bars, raised to the seed of 300. The order of the two ends does not matter.
int estimate_saved_view_target_bars(long long bar_seconds, const std::string& view_state) {
  const long long seconds = bar_seconds >= 1 ? bar_seconds : 60;
  double span = 0.0;
  if (const std::optional<Json> state = parse_json(view_state); state && state->is_object()) {
    const Json x_time = state->value("x_time", Json());
    if (x_time.is_array() && x_time.size() == 2) {
      const std::optional<double> a = to_finite(x_time[0]);
      const std::optional<double> b = to_finite(x_time[1]);
      if (a && b) span = std::fabs(*b - *a);
    }
  }
  const long long bars = static_cast<long long>(std::ceil(span / static_cast<double>(seconds))) +
                         LOCAL_FIRST_VIEW_HYDRATION_MARGIN_BARS;
  return static_cast<int>(
      std::clamp<long long>(bars, LOCAL_FIRST_STARTUP_SEED_CANDLES, LOCAL_FIRST_VIEW_HYDRATION_CAP_CANDLES));
}

// host_ refers into d_, so d_ has to stay declared before it in the class.
CacheFirst::CacheFirst(Dependencies dependencies) : d_(std::move(dependencies)), host_(d_.data) {}

// Compares addresses, and gives -1 for a panel that is not in the list; callers treat that as "do
// nothing".
int CacheFirst::slot_of(const ChartPanel& panel) const {
  const std::vector<ChartPanel*>& panels = d_.panels;
  const auto it = std::find(panels.begin(), panels.end(), &panel);
  return it == panels.end() ? -1 : static_cast<int>(it - panels.begin());
}

int CacheFirst::estimate_saved_view_target_bars(const std::string& timeframe, const std::string& view_state) {
  // The qualification is needed: inside the class the plain name finds this method, not the free
  // function.
  return vantrel::estimate_saved_view_target_bars(
      host_.tf_seconds_for_bar_guard(cache_first_cpp::norm_timeframe(timeframe)), view_state);
}

// Decides without touching the chart. The earlier restore is dropped first, so it ends even when
// no new plan comes out. A saved view that needs 900 bars is deferred when 500 are loaded and not
// when 900 are. No plan means a reset was asked for, the panel has no symbol, or nothing is saved
// for the pair.
std::optional<StartupViewRestorePlan> CacheFirst::plan_panel_startup_view_restore(
    ChartPanel& panel, const std::string& full_symbol, const std::string& timeframe, int available_bars,
    bool reset_view) {
  clear_panel_startup_view_restore(panel);
  if (reset_view || panel.property("_force_reset_view_once").toBool() ||
      panel.property("_skip_saved_view_once").toBool())
    return std::nullopt;
  const std::string symbol = to_upper(trim(panel.symbol().toStdString()));
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = cache_first_cpp::norm_timeframe(panel.timeframe().toStdString());
  if (symbol.empty()) return std::nullopt;
  const std::string saved = d_.view_states.get_saved_view_state(symbol, tf);
  if (saved.empty()) return std::nullopt;
  StartupViewRestorePlan plan;
  plan.view_state = saved;
  plan.target_bars = estimate_saved_view_target_bars(tf, saved);
  plan.defer = plan.target_bars > available_bars;
  plan.full_symbol = to_upper(trim(full_symbol));
  plan.timeframe = tf;
  return plan;
}

// The new token outdates timer steps of an earlier restore on this slot. All steps of this restore
// then carry the same token.
void CacheFirst::start_panel_startup_view_restore(ChartPanel& panel, const StartupViewRestorePlan& plan) {
  const int slot = slot_of(panel);
  if (slot < 0) return;
  const qint64 token = ++tokens_[slot];
  restores_[&panel] = plan;
  schedule_continue(panel, slot, token);
}

// Two lifetimes are covered here: context_ drops the call when this object goes, and the guarded
// pointer turns null when the panel goes.
void CacheFirst::schedule_continue(ChartPanel& panel, int slot, qint64 token) {
  QPointer<ChartPanel> guarded(&panel);
  QTimer::singleShot(LOCAL_FIRST_VIEW_HYDRATION_STEP_MS, &context_, [this, guarded, slot, token] {
    if (guarded)
      (void)capture("CacheFirst._continue_startup_view_restore",
                    [&] { continue_restore(guarded.data(), slot, token); });
  });
}

// The plan is erased even when the panel has no slot any more, so no entry stays behind under its
// address.
void CacheFirst::clear_panel_startup_view_restore(ChartPanel& panel) {
  if (const int slot = slot_of(panel); slot >= 0) ++tokens_[slot];
  restores_.erase(&panel);
}

std::optional<StartupViewRestorePlan> CacheFirst::startup_view_restore_state(const ChartPanel& panel) const {
  const auto it = restores_.find(&panel);
  if (it == restores_.end()) return std::nullopt;
  return it->second;
}

// One step of the chain: it shows at most one cached page and queues the next step, waits for the
// server, or finishes. Everything is checked afresh, because the panel may have moved slot or
// changed pair since the timer was set.
void CacheFirst::continue_restore(ChartPanel* panel, int slot, qint64 token) {
  using namespace cache_first_cpp;
  if (slot_of(*panel) != slot) return;
  // A missing token counts as outdated too: that is how clearing all tokens stops the queued
  // steps.
  if (const auto it = tokens_.find(slot); it == tokens_.end() || it->second != token) return;
  const auto found = restores_.find(panel);
  if (found == restores_.end()) return;
  StartupViewRestorePlan& plan = found->second;
  if (!plan.remote_request_id.empty()) return;  // the server's page continues it
  charting::NativeChartView* view = panel->view();
  const std::string full = to_upper(trim(host_.full_symbol(panel->symbol().toStdString())));
  // Another pair on the panel: the saved view is not this chart's.
  if (!view || full != plan.full_symbol ||
      norm_timeframe(panel->timeframe().toStdString()) != plan.timeframe) {
    restores_.erase(found);
    return;
  }
  const int shown = static_cast<int>(view->bars().all().size());
  const qint64 oldest = shown > 0 ? view->bars().all().time(0) : 0;
  const int needed = std::max(LOCAL_FIRST_STARTUP_SEED_CANDLES, plan.target_bars);
  // Finishing here still applies the saved view, with whatever bars are shown by then. A last
  // cached page that reported no more leads here on the next step.
  if (shown >= needed || !plan.has_more_local || oldest <= 0) {
    finish_restore(*panel);
    return;
  }
  ChartLifecycle& lifecycle = d_.lifecycle;
  // With a target of 900, 500 bars shown and pages of 300, this asks for 300 and, if all are
  // shown, then for the remaining 100.
  const BarPage page = lifecycle.get_cached_history_before(plan.full_symbol, plan.timeframe, oldest,
                                                           std::min(plan.page_size, needed - shown));
  if (!page.bars.empty()) {
    const QString req_id = QStringLiteral("startup_restore_%1_%2").arg(slot).arg(token);
    view->prepend_candles(charting::candles_from_bars(page.bars), req_id, page.has_more);
    plan.has_more_local = page.has_more;
    schedule_continue(*panel, slot, token);
    return;
  }
  // An empty page means the cache cannot continue, for instance because the page held bars still
  // awaiting confirmation. If the server cannot be asked either, the restore ends with what it
  // has.
  if (!request_remote_page(*panel, slot, token, oldest, shown)) finish_restore(*panel);
}

bool CacheFirst::request_remote_page(ChartPanel& panel, int slot, qint64 token, qint64 before_t, int shown) {
  const auto found = restores_.find(&panel);
  // Only called on a plan its caller has just found.
  VANTREL_CHECK(found != restores_.end(), return false);
  StartupViewRestorePlan& plan = found->second;
  ChartLifecycle& lifecycle = d_.lifecycle;
  DpChartFeed* feed = d_.feed;
  if (!plan.remote_has_more || !feed || !lifecycle.chart_feed_connected()) return false;
  const std::string req_id = "startup_restore_remote_" + std::to_string(slot) + "_" + std::to_string(token);
  // Registered before the request goes out, so that a reply can be led back to this slot by its
  // id.
  lifecycle.route_history_request(req_id, slot);
  feed->request_history_before(plan.full_symbol, plan.timeframe, before_t,
                               std::min(STARTUP_VIEW_RESTORE_PAGE_BARS, plan.target_bars - shown), req_id,
                               "startup_restore");
  // Marks the restore as waiting; continue_restore returns early until the reply clears it.
  plan.remote_request_id = req_id;
  return true;
}

// A reply that is not the one the plan waits for is ignored, such as one for a restore since
// cleared. The next step looks in the cache again before it asks the server for more.
void CacheFirst::on_startup_view_restore_page(int slot, const std::string& request_id, bool has_more) {
  const std::vector<ChartPanel*>& panels = d_.panels;
  if (slot < 0 || slot >= static_cast<int>(panels.size()) || request_id.empty()) return;
  ChartPanel* panel = panels[static_cast<std::size_t>(slot)];
  const auto found = restores_.find(panel);
  if (found == restores_.end() || found->second.remote_request_id != request_id) return;
  found->second.remote_request_id.clear();
  found->second.remote_has_more = has_more;
  schedule_continue(*panel, slot, tokens_[slot]);
}

void CacheFirst::finish_restore(ChartPanel& panel) {
  const auto found = restores_.find(&panel);
  if (found == restores_.end()) return;
  // Copied, because the erase below destroys the entry and the view state and target are still
  // needed.
  const StartupViewRestorePlan plan = found->second;
  restores_.erase(found);
  if (charting::NativeChartView* view = panel.view())
    view->view_state().set_pending(QString::fromStdString(plan.view_state));
  d_.lifecycle.schedule_panel_startup_repair(panel, plan.target_bars);
}

// Order matters: pruning comes before the read, so deleted bars are not shown, and the saved view
// is planned once the number of usable bars is known. False leaves the panel without new bars and
// not loading.
bool CacheFirst::load_cached_chart_into_panel(ChartPanel& panel, const std::string& full_symbol,
                                              const std::string& timeframe, int count, bool reset_view) {
  using namespace cache_first_cpp;
  ChartLifecycle& lifecycle = d_.lifecycle;
  const std::string full = to_upper(trim(full_symbol));
  const std::string tf = norm_timeframe(timeframe);
  const int limit = std::max(1, count);
  (void)lifecycle.prune_invalid_cached_current_bar(full, tf);
  // A count of 500 samples 1000 bars; a count of 300 is raised to 768.
  lifecycle.prune_invalid_cached_history_tail(full, tf, std::max(2 * limit, 768));
  std::vector<Bar> bars;
  bars = d_.store.get_recent_bars_with_current(full, tf, limit).data;
  std::optional<UnconfirmedWindow> dirty;
  // Old bars still unconfirmed are taken out of the series; their time window is kept so the
  // server can be asked for them below.
  auto split = lifecycle.split_mature_unconfirmed_cached_bars(tf, bars);
  bars = std::move(split.first);
  dirty = split.second;
  bars = host_.sanitize_bar_series_for_chart(full, tf, bars);
  const int repair_limit = std::max(limit, 600);
  // Also reached when the store had bars but all of them were rejected, which is why the repair is
  // requested here too.
  if (bars.empty()) {
    lifecycle.request_unconfirmed_cached_repair(full, tf, dirty, repair_limit);
    clear_panel_startup_view_restore(panel);
    panel.set_loading(false);
    return false;
  }
  const chart_loading::Precision precision = host_.precision_for(full, bars.back().close);
  panel.set_precision(precision.digits, precision.min_move);
  if (panel.view()) panel.view()->set_context(panel.symbol(), panel.timeframe());
  std::optional<StartupViewRestorePlan> plan;
  plan = plan_panel_startup_view_restore(panel, full, tf, static_cast<int>(bars.size()), reset_view);
  // A deferred view is left to finish_restore, since the bars it spans are not loaded yet.
  if (!plan || !plan->defer) d_.view_states.apply_view_state_to_panel_obj(panel);
  (void)panel.set_bars(bars);
  if (d_.history_marks.overlays_shown()) d_.history_marks.refresh_overlays();
  host_.refresh_price_alerts_for_symbol(panel.symbol().toStdString());
  panel.set_loading(false);
  host_.chart_ready(panel);
  host_.mark_chart_snapshot_arrived(full, tf, bars);
  if (plan && plan->defer) {
    start_panel_startup_view_restore(panel, *plan);
  } else {
    clear_panel_startup_view_restore(panel);
  }
  lifecycle.schedule_panel_history_expand(panel, lifecycle.desired_chart_history_depth());
  lifecycle.request_unconfirmed_cached_repair(full, tf, dirty, repair_limit);
  if (reset_view) {
    const int slot = slot_of(panel);
    const std::vector<chart_loading::ChartPanelPort*> ports = host_.panels();
    // The slot was found in the panel list but indexes the host's list of ports, so it is checked
    // against that list's size.
    if (slot >= 0 && slot < static_cast<int>(ports.size())) {
      lifecycle.schedule_reset_view(*ports[static_cast<std::size_t>(slot)], STARTUP_VIEW_RESET_DELAY_MS,
                                    true);
    }
  }
  return true;
}

}  // namespace vantrel
