// The reload entry points, the lifecycle controller, the chart-body attach
// queue and the reload-button guard, and the delayed view reset of the
// loading paths without a coordinator.
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/view_states.h"

#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "application/chart_loading/coordinator.h"
#include "charting/native/native_chart_view.h"
#include "core/check.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/settings.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/chart_source_router.h"
#include "feeds/dp_chart_feed.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/theme_mode.h"
#include "ui/replay/replay_feature.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_diagnostics.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/panel_jobs.h"

namespace vantrel {

namespace workspace_chart_lifecycle_cpp {

// Counter kept as a property on the panel's lifetime object, so it disappears with that object.
// schedule_reset_view raises it on each call, and a timer acts only while its own number is still
// the latest.
constexpr const char* kResetViewTokenProperty = "_scheduled_reset_view_token";
// Written by clear_panel_chart with its reset_view flag, just before the panel's bars are emptied.
constexpr const char* kSkipSavedViewProperty = "_skip_saved_view_once";

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

std::string upper_timeframe(const std::string& timeframe) {
  const std::string tf = to_upper(trim(timeframe));
  return tf.empty() ? "M1" : tf;
}

// Read once, when chart_lifecycle() first builds the controller; a candle setting changed after
// that does not reach the controller already built.
ChartLifecycleConfig lifecycle_config() {
  ChartLifecycleConfig config;
  const int setting = general_settings::get_initial_chart_load_candles();
  // The setting can only lower the first load: 120 gives 120, 1000 gives 300, and zero or a
  // negative value falls back to 300.
  config.initial_stream_load_candles = std::clamp(setting > 0 ? std::min(300, setting) : 300, 1, 2000);
  config.local_first_startup_seed_candles = LOCAL_FIRST_STARTUP_SEED_CANDLES;
  return config;
}

}  // namespace workspace_chart_lifecycle_cpp

ChartLifecycle::ChartLifecycle(Dependencies dependencies, QObject* parent)
    : QObject(parent), c_(std::move(dependencies)) {
  // Built in the constructor body because it takes references out of c_, which the initializer
  // list has filled by now. It also receives *this while this constructor is still running, when
  // the controller and the active feed are not set yet.
  cache_first_ = std::make_unique<CacheFirst>(CacheFirst::Dependencies{
      .store = c_.store,
      .data = c_.data,
      .panels = c_.panels,
      .view_states = c_.view_states,
      .feed = c_.feed,
      .lifecycle = *this,
      .history_marks = c_.history_marks,
  });
  Json& diag = chart_diag();
  const Json initial = {{"source_key", CHART_SOURCE_VANTREL_SERVER},
                        {"source_display", "Vantrel"},
                        {"source_reason", "startup default"},
                        {"source_switches", 0},
                        {"last_switch_at", 0.0},
                        {"last_reload_started_at", 0.0},
                        {"last_snapshot_ms", 0.0},
                        {"last_snapshot_symbol", ""},
                        {"last_snapshot_tf", ""},
                        {"last_snapshot_count", 0},
                        {"last_live_gap_ms", 0.0},
                        {"last_live_symbol", ""},
                        {"last_live_tf", ""},
                        {"last_live_at", 0.0}};
  // Fills in missing keys only, so values the diagnostics object already holds survive the
  // creation of a new lifecycle.
  for (const auto& [key, value] : initial.items()) {
    if (!diag.contains(key)) diag[key] = value;
  }
  // The window starts on the data-proxy feed.
  active_feed_ = c_.feed;
  // The feed dependency may be null, so the key can name a source while active_feed_ is null. Do
  // not take the key as proof that a feed exists.
  active_source_key_ = CHART_SOURCE_VANTREL_SERVER;
  c_.diagnostics.set_chart_source_decision(
      ChartSourceDecision{CHART_SOURCE_VANTREL_SERVER, "RURE", "history on-demand via da_ravo_vivur", false});
}

// Defined here rather than in the header because unique_ptr<CacheFirst> needs the complete type to
// delete it, and the header only forward-declares CacheFirst.
ChartLifecycle::~ChartLifecycle() = default;

Json& ChartLifecycle::chart_diag() {
  return c_.diagnostics.chart_diag();
}

// The outcome of the step is dropped. A caller that must know whether the step reached its end
// sets a variable inside it, as execute_panel_body_attach does with ok.
void ChartLifecycle::guarded(const std::string& name, const std::function<void()>& step) const {
  (void)capture("ChartLifecycle." + name, step);
}

// Returns null for a negative or too large slot, so delayed callbacks can pass a slot that no
// longer exists, provided they check the result.
ChartPanel* ChartLifecycle::panel_at(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(c_.panels.size())) return nullptr;
  return c_.panels[static_cast<std::size_t>(slot)];
}

// Compares addresses, not symbols or ids, so two panels showing the same chart still give
// different slots; -1 means the panel is not in the workspace.
int ChartLifecycle::slot_of(const ChartPanel& panel) const {
  const auto it = std::find(c_.panels.begin(), c_.panels.end(), &panel);
  return it == c_.panels.end() ? -1 : static_cast<int>(it - c_.panels.begin());
}

// Stamps the job with the workspace generation and the panel's identity at request time. The work
// runs on a later event-loop turn, and the stamp is what lets it notice that the workspace or
// panel has been replaced since. Without a panel in the slot, panel_id keeps its default.
SlotJob ChartLifecycle::new_job(SlotJobQueue& queue, int slot, bool reset_view, bool clear_existing,
                                const std::string& reason) {
  SlotJob job;
  job.seq = queue.next_sequence();
  job.idx = slot;
  job.workspace_generation = c_.jobs.generation();
  if (ChartPanel* panel = panel_at(slot)) job.panel_id = c_.jobs.panel_identity(*panel);
  job.reset_view = reset_view;
  job.clear_existing = clear_existing;
  job.reason = reason.empty() ? "load" : reason;
  return job;
}

// A gate put in with set_context_gate takes over the question completely; the replay is then not
// asked.
bool ChartLifecycle::replay_allows(int slot, const std::string& question) {
  if (context_gate_) return context_gate_->confirm_chart_context_change(slot, question);
  return c_.replay.confirm_chart_context_change(slot, question);
}

void ChartLifecycle::set_live_status(ChartPanel& panel, const std::string& text) {
  const std::string display = to_upper(trim(panel.symbol().toStdString()));
  panel.reset_live_feed_status(workspace_chart_lifecycle_cpp::q(display), panel.timeframe(), false,
                               workspace_chart_lifecycle_cpp::q(text));
}

// ---- reload entry points

void ChartLifecycle::reload_chart_data(int idx, bool reset_view, bool clear_existing,
                                       const std::string& reason) {
  // Asked before the index is checked, as for any reload.
  if (!replay_allows(idx, RELOAD_REPLAY_QUESTION)) return;
  const std::string why = reason.empty() ? "reload" : reason;
  // Sent after the replay question is passed and before the controller starts, with the same
  // reason text the controller gets. A refused question produces neither the signal nor a load.
  emit chart_reload_passed(idx, reset_view, clear_existing, why);
  chart_lifecycle().reload_chart_data(idx, reset_view, clear_existing, why);
}

// Unlike reload_chart_data, this asks no replay question and emits no chart_reload_passed, so a
// caller that can interrupt a replay should come in through the reload entry.
void ChartLifecycle::load_panel_data(int idx, const std::string& reason) {
  chart_lifecycle().load_panel_data(idx, reason.empty() ? "load" : reason);
}

ChartLifecycleController& ChartLifecycle::chart_lifecycle() {
  if (!controller_) {
    // The host interface is a private base, so this conversion compiles only inside the class.
    ChartLifecycleHost& host = *this;
    controller_ =
        std::make_unique<ChartLifecycleController>(host, workspace_chart_lifecycle_cpp::lifecycle_config());
  }
  return *controller_;
}

void ChartLifecycle::startup_reset_open_charts() {
  if (startup_reset_done_) return;
  // Set before the loop, so a call that comes back in during one of the reloads returns at once
  // instead of starting a second round.
  startup_reset_done_ = true;
  // A chart reopens where the user left it: its stored view, not the default.
  for (int i = 0; i < static_cast<int>(c_.panels.size()); ++i) reload_chart_data(i, false, true, "reload");
}

void ChartLifecycle::reload_charts_for_source_change() {
  for (int slot = 0; slot < static_cast<int>(c_.panels.size()); ++slot) {
    // The reload entry asks the replay question itself.
    reload_chart_data(slot, true, false, "source-change");
  }
  // Runs once after the loop, whatever the user answered for the individual charts.
  c_.data.update_stream_targets();
}

// ---- the controller's host

int ChartLifecycle::chart_panel_count() const {
  return static_cast<int>(c_.panels.size());
}

bool ChartLifecycle::panel_has_chart_body(int idx) const {
  const ChartPanel* panel = panel_at(idx);
  return panel && panel->has_chart_body();
}

// The controller's view of whether a load coordinator exists. coordinator_load_panel dereferences
// the coordinator without a check, so it may be called only while this is true.
bool ChartLifecycle::loader_active() const {
  return c_.data.coordinator() != nullptr;
}

void ChartLifecycle::suspend_lazy_history(int idx, int pause_ms) {
  ChartPanel* panel = panel_at(idx);
  if (panel && panel->view()) panel->view()->lazy_history().suspend_temporarily(pause_ms);
}

void ChartLifecycle::coordinator_load_panel(int idx, bool reset_view, bool clear_existing,
                                            const std::string& reason) {
  c_.data.coordinator()->load_panel(idx, reset_view, clear_existing, reason);
}

void ChartLifecycle::set_panel_loading(int idx, bool loading) {
  if (ChartPanel* panel = panel_at(idx)) panel->set_loading(loading);
}

void ChartLifecycle::clear_panel_chart(int idx, bool reset_view, const std::string& full_symbol,
                                       const std::string& timeframe) {
  ChartPanel* panel = panel_at(idx);
  if (!panel) return;
  // Written for both values, so a clear without a view reset also removes a mark left by an
  // earlier one.
  panel->setProperty(workspace_chart_lifecycle_cpp::kSkipSavedViewProperty, reset_view);
  mark_chart_reload_started(full_symbol, timeframe);
  panel->set_loading(false);
  if (panel->view()) panel->view()->set_context(panel->symbol(), panel->timeframe());
  panel->set_bars({});
}

std::string ChartLifecycle::panel_full_symbol(int idx) const {
  const ChartPanel* panel = panel_at(idx);
  return panel ? c_.data.full_symbol(panel->symbol().toStdString()) : std::string();
}

std::string ChartLifecycle::panel_timeframe(int idx) const {
  const ChartPanel* panel = panel_at(idx);
  return panel ? panel->timeframe().toStdString() : std::string();
}

// ---- chart-body attach

void ChartLifecycle::arm_startup_chart_init() {
  if (startup_chart_init_armed_) return;
  startup_chart_init_armed_ = true;
  QTimer::singleShot(STARTUP_CHART_INIT_DELAY_MS, this, [this] {
    // Both flags open before the start-up reset runs. Attach requests made by that reset would
    // otherwise only be queued, because queue_panel_body_attach pumps only once its flag is true.
    ui_ready_for_chart_body_attach_ = true;
    ui_ready_for_chart_init_ = true;
    guarded("_startup_reset_open_charts", [this] { startup_reset_open_charts(); });
    // Requests that collected before the window was up.
    pump_panel_body_attach_queue();
    pump_durir_init_queue();
  });
}

void ChartLifecycle::queue_panel_body_attach(int slot, bool reset_view, bool clear_existing,
                                             const std::string& reason) {
  ChartPanel* panel = panel_at(slot);
  // A panel that already has its body is left alone: nothing is queued and no reload follows.
  if (!panel || panel->has_chart_body()) return;
  body_attach_.set_pending(new_job(body_attach_, slot, reset_view, clear_existing, reason));
  body_attach_.enqueue_back(slot);
  panel->set_loading(true);
  panel->set_loading_message(QStringLiteral("Preparing chart..."));
  sync_panel_reload_guard_state(slot);
  // Before the window is up the request just waits; the timer of arm_startup_chart_init pumps it
  // later.
  if (ui_ready_for_chart_body_attach_) pump_panel_body_attach_queue();
}

void ChartLifecycle::pump_panel_body_attach_queue() {
  if (!ui_ready_for_chart_body_attach_) return;
  // The limit is at least 1, since with zero the loop would never start a job and the queue would
  // stand still.
  const std::size_t limit = static_cast<std::size_t>(std::max(1, body_attach_concurrency_));
  while (body_attach_.active_count() < limit) {
    const std::optional<int> slot = body_attach_.take_front();
    if (!slot) return;
    std::optional<SlotJob> pending = body_attach_.take_pending(*slot);
    SlotJob active;
    // A slot queued without a pending job still gets an active entry, carrying nothing but its
    // index.
    active.idx = *slot;
    if (pending) {
      active = *pending;
      // Kept as pending too: a request before the execution replaces it.
      body_attach_.set_pending(*pending);
    }
    // Marked active before the timer fires, so the loop condition already counts it. With a
    // concurrency of 1 the second pass stops here and the next body waits for drop_active.
    body_attach_.set_active(active);
    const int s = *slot;
    QTimer::singleShot(0, this, [this, s] { execute_panel_body_attach(s); });
  }
}

void ChartLifecycle::execute_panel_body_attach(int slot) {
  // The pending job wins over the active one, so the newest request counts. If a slot is pumped
  // with clear_existing true and asked again with false before this turn, the attach uses false.
  std::optional<SlotJob> job = body_attach_.take_pending(slot);
  if (!job) {
    if (const SlotJob* active = body_attach_.active(slot)) job = *active;
  }
  if (!job) {
    job = SlotJob{};
    job->idx = slot;
  }
  // A stale job skips the attach but still reaches the code below. Returning early would leave the
  // slot active and, at a concurrency of 1, block every later attach.
  if (c_.jobs.job_matches_panel(slot_job_identity(*job), slot)) {
    ChartPanel* panel = panel_at(slot);
    bool ok = false;
    guarded("_execute_panel_body_attach", [&] {
      // The return value of ensure_chart_body is ignored; has_chart_body, asked again on the next
      // line, decides.
      if (!panel->has_chart_body()) (void)panel->ensure_chart_body();
      if (!panel->has_chart_body()) return;
      apply_panel_runtime_after_body_attach(slot, *panel);
      emit chart_body_attached(slot, panel->chart_id());
      reload_chart_data(slot, job->reset_view, job->clear_existing,
                        job->reason.empty() ? "load" : job->reason);
      // Reached only when every step before it ran through, so any earlier exit shows the error
      // overlay. A reload refused at the replay question still counts as success, because the body
      // itself is there.
      ok = true;
    });
    if (!ok) {
      panel->set_error_overlay(QStringLiteral("Chart engine failed to load"));
    }
  }
  // Must come before the posted calls: the pump needs the free place, and the reload guard would
  // otherwise still read this slot as busy.
  body_attach_.drop_active(slot);
  QTimer::singleShot(0, this, [this] { pump_panel_body_attach_queue(); });
  QTimer::singleShot(0, this, [this, slot] { sync_panel_reload_guard_state(slot); });
}

void ChartLifecycle::apply_panel_runtime_after_body_attach(int slot, ChartPanel& panel) {
  using workspace_chart_lifecycle_cpp::q;
  if (!panel.has_chart_body()) return;
  (void)wire_panel_view_signals(&panel, slot);
  panel.set_panel_id(slot);
  // A positive chart id is kept; otherwise the slot gives one, so slot 0 becomes chart 1 and the
  // id stays above zero.
  panel.set_chart_id(panel.chart_id() > 0 ? panel.chart_id() : slot + 1);
  panel.view()->set_context(panel.symbol(), panel.timeframe());
  std::string theme = c_.theme.mode();
  if (theme.empty()) theme = "dark";
  panel.view()->set_theme(q(theme));
  panel.apply_theme(q(theme));
  // The settings a panel took while bodyless never reached a view.
  c_.panel_settings.apply_panel_settings(panel);
  // The port list can be shorter than the panel list; a slot beyond its end just goes without the
  // session time refresh.
  if (slot < static_cast<int>(c_.panel_ports.size())) {
    c_.data.refresh_panel_session_time_context(*c_.panel_ports[static_cast<std::size_t>(slot)]);
  }
  emit visible_symbols_changed();
}

void ChartLifecycle::on_load_data(int slot) {
  chart_lifecycle().on_load_data(slot);
}

bool ChartLifecycle::panel_reload_guard_busy(int slot) const {
  // Either queue holds the guard, so finishing a body attach does not release the reload button
  // while an init load for the slot is under way.
  return body_attach_.busy(slot) || init_.busy(slot);
}

void ChartLifecycle::sync_panel_reload_guard_state(int slot) {
  ChartPanel* panel = panel_at(slot);
  if (!panel) return;
  panel->set_reload_in_progress(panel_reload_guard_busy(slot), panel->symbol(), panel->timeframe());
}

void ChartLifecycle::on_durir_snapshot_failed(const std::string& full_symbol, const std::string& timeframe,
                                              const std::string& message) {
  const auto [current, text] = c_.data.decode_current_local_meta_snapshot_error(message);
  // With the coordinator the same failure reaches it by its request id
  // (history_request_failed), so it is handled there once.
  if (!current || c_.data.coordinator()) return;
  fail_durir_init_jobs_for(full_symbol, timeframe, text);
}

void ChartLifecycle::reset_for_new_workspace() {
  // Timers posted earlier still fire. They find no job and fall back to a bare one, which the
  // panel-match test then judges. The window-ready flags are left alone, so requests of the next
  // workspace are pumped at once.
  body_attach_ = SlotJobQueue{};
  init_ = SlotJobQueue{};
  live_retry_by_panel_.clear();
}

// ---- delayed view reset

std::string ChartLifecycle::saved_view_state(const std::string& symbol, const std::string& timeframe) const {
  std::string state;
  state = c_.view_states.get_saved_view_state(symbol, timeframe);
  return state;
}

void ChartLifecycle::schedule_reset_view(chart_loading::ChartPanelPort& panel, int delay_ms, bool force) {
  using namespace workspace_chart_lifecycle_cpp;
  QObject* holder = panel.lifetime_object();
  if (!holder) return;
  // An unset property reads as 0, so the first token is 1. After two calls within the delay the
  // tokens are 1 and 2; the first timer finds 2 and returns, and only the second resets the view.
  const qint64 token = holder->property(kResetViewTokenProperty).toLongLong() + 1;
  holder->setProperty(kResetViewTokenProperty, token);
  chart_loading::ChartPanelPort* port = &panel;
  // A teardown drops the workspace's ports before its panels go.
  const qint64 generation = c_.jobs.generation();
  // The holder is the timer's context object, so destroying it cancels the callback. A negative
  // delay is treated as 0.
  QTimer::singleShot(std::max(0, delay_ms), holder, [this, holder, port, token, force, generation] {
    // Checked before the port is touched, because the raw port pointer may dangle once the
    // workspace has changed.
    if (generation != c_.jobs.generation()) return;
    if (holder->property(kResetViewTokenProperty).toLongLong() != token) return;  // a newer schedule owns it
    guarded("_schedule_reset_view", [&] {
      const std::string symbol = to_upper(trim(port->symbol()));
      // The saved view is looked up when the timer fires, not when it is scheduled, so one stored
      // during the delay still prevents the reset. With force set or an empty symbol the lookup is
      // skipped and the view is reset.
      if (!force && !symbol.empty() && !saved_view_state(symbol, port->timeframe()).empty()) return;
      port->reset_view_to_default();
    });
  });
}

}  // namespace vantrel
