// The chart loading when no load coordinator could be built:
// the init queue (newest request first, one or two 300-bar snapshots in
// flight, each with a time-out), the tokened live attach after a snapshot
// and the bounded live retry.
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "application/chart_loading/ports.h"
#include "charting/native/native_chart_view.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/panel_jobs.h"

namespace vantrel {

namespace chart_init_cpp {

// First-snapshot cap of a chart: the general setting, 1,500 when it gives 0.
int initial_stream_load_candles() {
  static const int value = [] {
    const int n = general_settings::get_initial_chart_load_candles();
    return n > 0 ? n : 1500;
  }();
  return value;
}

constexpr const char* kLiveAttachTokenProperty = "_durir_live_attach_token";
constexpr const char* kStreamChartIdProperty = "_durir_chart_id";
constexpr const char* kSkipSavedViewProperty = "_skip_saved_view_once";
constexpr int kInitSnapshotBars = 300;

std::string upper_timeframe(const QString& timeframe) {
  const std::string tf = to_upper(trim(timeframe.toStdString()));
  return tf.empty() ? "M1" : tf;
}

qint64 raise_live_attach_token(ChartPanel& panel) {
  const qint64 token = panel.property(kLiveAttachTokenProperty).toLongLong() + 1;
  panel.setProperty(kLiveAttachTokenProperty, token);
  return token;
}

}  // namespace chart_init_cpp

void ChartLifecycle::queue_durir_init_load(int slot, bool reset_view, bool clear_existing) {
  using namespace chart_init_cpp;
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  const std::string full = to_upper(c_.data.full_symbol(panel->symbol().toStdString()));
  const std::string tf = upper_timeframe(panel->timeframe());
  // Only the init path's own work counts: the body-attach queue marks the
  // panel busy too, and its reload is the load asked for.
  if (init_.busy(slot) && panel->is_reload_in_progress()) {
    const auto [target_symbol, target_tf] = panel->reload_target();
    if (chart_init::same_reload_target(target_symbol.toStdString(), target_tf.toStdString(), full, tf)) {
      sync_panel_reload_guard_state(slot);
      return;
    }
  }
  panel->set_reload_in_progress(true, panel->symbol(), QString::fromStdString(tf));
  const std::string chart_id = c_.data.stream_chart_id(*panel);
  raise_live_attach_token(*panel);
  if (c_.feed) c_.feed->mark_stream_pending(std::string_view(chart_id));
  live_retry_by_panel_.erase(slot);
  c_.data.update_stream_targets();
  if (!panel->has_chart_body()) {
    queue_panel_body_attach(slot, reset_view, clear_existing, "load");
    sync_panel_reload_guard_state(slot);
    return;
  }
  // Bars the store holds are shown at once and the live feed joins them;
  // the server is asked only when there are none.
  if (panel_has_cached_chart_data(*panel)) {
    set_live_status(*panel, "recovering from local cache...");
    const int seed = std::clamp(std::min(300, chart_init_cpp::initial_stream_load_candles()), 60, 300);
    bool loaded = false;
    loaded = cache_first_->load_cached_chart_into_panel(*panel, full, tf, seed, reset_view);
    if (loaded) {
      c_.data.apply_drawings_to_panel(slot);
      (void)attach_live_feed_to_loaded_panel(slot, true);
      sync_panel_reload_guard_state(slot);
      return;
    }
  }
  set_live_status(*panel, "loading history...");
  if (clear_existing) panel->set_bars({});
  SlotJob job = new_job(init_, slot, reset_view, clear_existing, "load");
  job.chart_id = chart_id;
  init_.set_pending(job);
  init_.move_to_front(slot);
  if (ui_ready_for_chart_init_) {
    panel->set_loading(true);
    panel->set_loading_message(QStringLiteral("Loading history..."));
    pump_durir_init_queue();
  }
  sync_panel_reload_guard_state(slot);
}

void ChartLifecycle::pump_durir_init_queue() {
  using namespace chart_init_cpp;
  if (!ui_ready_for_chart_init_) return;
  const std::size_t limit = static_cast<std::size_t>(std::clamp(c_.init_concurrency, 1, 2));
  while (init_.active_count() < limit) {
    const std::optional<int> slot = init_.take_front();
    if (!slot) return;
    std::optional<SlotJob> job = init_.take_pending(*slot);
    if (!job || !c_.jobs.job_matches_panel(slot_job_identity(*job), *slot)) continue;
    ChartPanel* panel = panel_at(*slot);
    job->full_symbol = to_upper(c_.data.full_symbol(panel->symbol().toStdString()));
    job->timeframe = upper_timeframe(panel->timeframe());
    if (job->full_symbol.empty() || job->timeframe.empty()) continue;
    init_.set_active(*job);
    panel->set_loading(true);
    panel->set_loading_message(QStringLiteral("Loading history..."));
    load_init_300(*slot, job->reset_view, job->clear_existing);
  }
}

void ChartLifecycle::load_init_300(int slot, bool reset_view, bool clear_existing) {
  using namespace chart_init_cpp;
  (void)clear_existing;  // the bars were cleared when the request was queued
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  panel->setProperty(kSkipSavedViewProperty, reset_view);
  const std::string full = to_upper(c_.data.full_symbol(panel->symbol().toStdString()));
  const std::string tf = upper_timeframe(panel->timeframe());
  c_.data.live_bar_state().erase({to_upper(display_symbol_from_full(full)), tf});
  mark_chart_reload_started(full, tf);
  panel->set_loading(true);
  if (panel->view()) panel->view()->set_context(panel->symbol(), panel->timeframe());
  c_.data.apply_drawings_to_panel(slot);
  const chart_loading::Precision precision = c_.data.precision_for(full, 0.0);
  panel->set_precision(precision.digits, precision.min_move);
  c_.data.update_stream_targets();
  std::string request_id;
  if (c_.feed) request_id = c_.feed->send_chart_handshake(full, tf, kInitSnapshotBars);
  if (request_id.empty()) {
    panel->set_loading(false);
    init_.drop_active(slot);
    sync_panel_reload_guard_state(slot);
    QTimer::singleShot(0, this, [this] { pump_durir_init_queue(); });
    return;
  }
  const SlotJob* active = init_.active(slot);
  if (!active || active->seq <= 0) return;
  const qint64 seq = active->seq;
  QTimer::singleShot(durir_init_timeout_ms(), this, [this, slot, seq, full, tf] {
    guarded("_on_durir_init_timeout", [&] { on_durir_init_timeout(slot, seq, full, tf); });
  });
}

void ChartLifecycle::complete_durir_init_jobs_for(const std::string& full_symbol,
                                                  const std::string& timeframe) {
  const std::string full = to_upper(c_.data.full_symbol(full_symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  bool any = false;
  const std::map<int, SlotJob> jobs = init_.active_jobs();
  for (const auto& [slot, job] : jobs) {
    if (!c_.jobs.job_matches_panel(slot_job_identity(job), slot)) {
      init_.drop_active(slot);
      continue;
    }
    if (job.full_symbol != full || job.timeframe != tf) continue;
    init_.drop_active(slot);
    if (init_.has_pending(slot)) init_.move_to_front(slot);
    sync_panel_reload_guard_state(slot);
    any = true;
  }
  if (any) QTimer::singleShot(0, this, [this] { pump_durir_init_queue(); });
}

void ChartLifecycle::fail_durir_init_jobs_for(const std::string& full_symbol, const std::string& timeframe,
                                              const std::string& error) {
  const std::string full = to_upper(c_.data.full_symbol(full_symbol));
  const std::string tf = to_upper(trim(timeframe)).empty() ? "M1" : to_upper(trim(timeframe));
  std::vector<int> failed;
  const std::map<int, SlotJob> jobs = init_.active_jobs();
  for (const auto& [slot, job] : jobs) {
    if (!c_.jobs.job_matches_panel(slot_job_identity(job), slot)) {
      init_.drop_active(slot);
      continue;
    }
    if (job.full_symbol == full && job.timeframe == tf) failed.push_back(slot);
  }
  if (failed.empty()) return;
  forget_chart_reload_started(full, tf);
  const std::string status = chart_init::history_load_failed_status(error);
  for (const int slot : failed) {
    init_.drop_active(slot);
    if (ChartPanel* panel = panel_at(slot)) {
      panel->set_loading(false);
      set_live_status(*panel, status);
    }
    if (init_.has_pending(slot)) init_.move_to_front(slot);
    sync_panel_reload_guard_state(slot);
  }
  QTimer::singleShot(0, this, [this] { pump_durir_init_queue(); });
}

void ChartLifecycle::on_durir_init_timeout(int slot, qint64 seq, const std::string& full_symbol,
                                           const std::string& timeframe) {
  const SlotJob* active = init_.active(slot);
  if (!active || active->seq != seq || active->full_symbol != full_symbol || active->timeframe != timeframe)
    return;
  fail_durir_init_jobs_for(full_symbol, timeframe, CHART_INIT_TIMEOUT_TEXT);
}

void ChartLifecycle::schedule_durir_live_attach(ChartPanel& panel, int delay_ms) {
  using namespace chart_init_cpp;
  const QString chart_id = panel.property(kStreamChartIdProperty).toString();
  if (chart_id.isEmpty()) return;
  const qint64 token = raise_live_attach_token(panel);
  const QPointer<ChartPanel> guard(&panel);
  const auto attach = [this, guard, token, chart_id] {
    if (!guard || guard->property(kLiveAttachTokenProperty).toLongLong() != token) return;
    if (guard->property(kStreamChartIdProperty).toString() != chart_id) return;
    if (!guard->accepts_live_feed_packets() || !c_.feed) return;
    guarded("_mark_stream_ready", [&] { c_.feed->mark_stream_ready(chart_id.toStdString()); });
  };
  if (delay_ms <= 0) {
    attach();
    return;
  }
  QTimer::singleShot(delay_ms, &panel, attach);
}

void ChartLifecycle::clear_durir_live_retry(ChartPanel& panel) {
  const int slot = slot_of(panel);
  if (slot >= 0) live_retry_by_panel_.erase(slot);
}

void ChartLifecycle::schedule_durir_live_retry(ChartPanel& panel, const std::string& full_symbol,
                                               const std::string& timeframe, const std::string& message) {
  using namespace chart_init_cpp;
  const int slot = slot_of(panel);
  const std::string chart_id = panel.property(kStreamChartIdProperty).toString().toStdString();
  const std::string full = to_upper(c_.data.full_symbol(full_symbol));
  const std::string tf = to_upper(trim(timeframe));
  if (slot < 0 || chart_id.empty() || full.empty() || tf.empty()) return;
  const int max_attempts = std::max(1, live_retry_max_attempts_);
  LiveRetry previous;
  if (const auto it = live_retry_by_panel_.find(slot); it != live_retry_by_panel_.end())
    previous = it->second;
  const int attempt = previous.attempts + 1;
  if (attempt > max_attempts) {
    live_retry_by_panel_.erase(slot);
    set_live_status(panel, "live unavailable");
    return;
  }
  LiveRetry retry;
  retry.token = previous.token + 1;
  retry.attempts = attempt;
  retry.full_symbol = full;
  retry.timeframe = tf;
  retry.chart_id = chart_id;
  retry.delay_ms =
      chart_init::live_retry_delay_ms(attempt, live_retry_base_delay_ms_, live_retry_max_delay_ms_);
  live_retry_by_panel_[slot] = retry;
  set_live_status(panel, chart_init::live_retry_status(message, attempt, max_attempts));
  const qint64 token = retry.token;
  QTimer::singleShot(retry.delay_ms, this, [this, slot, token] {
    guarded("_run_durir_live_retry", [&] { run_durir_live_retry(slot, token); });
  });
}

void ChartLifecycle::run_durir_live_retry(int slot, qint64 token) {
  using namespace chart_init_cpp;
  const auto it = live_retry_by_panel_.find(slot);
  if (it == live_retry_by_panel_.end() || it->second.token != token) return;
  const LiveRetry retry = it->second;
  ChartPanel* panel = panel_at(slot);
  const bool complete = !retry.full_symbol.empty() && !retry.timeframe.empty() && !retry.chart_id.empty();
  if (!panel || !complete ||
      to_upper(c_.data.full_symbol(panel->symbol().toStdString())) != retry.full_symbol ||
      upper_timeframe(panel->timeframe()) != retry.timeframe ||
      panel->property(kStreamChartIdProperty).toString().toStdString() != retry.chart_id) {
    live_retry_by_panel_.erase(slot);
    return;
  }
  if (c_.feed) c_.feed->mark_stream_pending(std::string_view(retry.chart_id));
  c_.data.update_stream_targets();
  set_live_status(*panel, "retrying live attach...");
  if (c_.feed) (void)c_.feed->send_chart_handshake(retry.full_symbol, retry.timeframe, kInitSnapshotBars);
}

}  // namespace vantrel
