/*
 * Runs one replay over several charts at once: a chosen start time is checked for data, gaps are
 * filled, and then a shared clock moves every view to the same moment. state_ steers it from armed
 * through checking to ready, playing and paused, and the event handlers test it before they act.
 * The check may wait twice, first for the materializer and then for the provider, each answering
 * by signal with a token, and it resumes in combined_check. Participants hold raw pointers to
 * objects owned by ports_, so a port must live as long as a participant names it. Stopping runs
 * through end_session, which needs participants_ intact until reset_session clears it.
 */
#include "ui/replay/chart_replay_coordinator.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>

#include "application/chart_replay/availability.h"
#include "application/chart_replay/data_provider.h"
#include "application/chart_replay/dataset_source.h"
#include "application/chart_replay/history_feed.h"
#include "application/chart_replay/history_materializer.h"
#include "application/chart_replay/participants.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/replay/replay_ports.h"

namespace vantrel {

namespace chart_replay_coordinator_cpp {

namespace cr = chart_replay;

constexpr int kStatusMs = 7'000;
constexpr const char* kChecking = "Checking data ...";
constexpr const char* kContextReason = "missing replay context";
constexpr const char* kRemoteStatus = "Replay is checking remote data...";

// Compares by panel index alone, so a participant collected again for the same slot counts as
// still present even when its view has changed.
bool has_panel(const std::vector<cr::ReplayParticipant>& participants, int panel_idx) {
  return std::any_of(participants.begin(), participants.end(),
                     [&](const cr::ReplayParticipant& p) { return p.panel_idx == panel_idx; });
}

// A failed read counts as no bars.
std::vector<Bar> range_read(CandleStore* store, const cr::ReplayParticipant& p, const std::string& timeframe,
                            qint64 from, qint64 to) {
  // The timeframe is passed apart from the participant because load_intrabar_series reads a
  // chart's symbol at the lowest timeframe of the session, not at the chart's own.
  Result<std::vector<Bar>> read = store->get_bars_range(cr::store_symbol_of(p), timeframe, from, to);
  return read.ok ? std::move(read.data) : std::vector<Bar>();
}

// Follows the rule of range_read for a failed read, so context_gaps then sees zero bars and goes
// on to its range probe.
std::vector<Bar> page_read(CandleStore* store, const cr::ReplayParticipant& p, qint64 before, qint64 limit) {
  Result<BarPage> read = store->get_bars_before_page(cr::store_symbol_of(p), p.timeframe, before, limit);
  return read.ok ? std::move(read.data.bars) : std::vector<Bar>();
}

}  // namespace chart_replay_coordinator_cpp

namespace crc = chart_replay_coordinator_cpp;
using chart_replay::ReplayAvailabilityResult;
using chart_replay::ReplayFailure;
using chart_replay::ReplayParticipant;

// The members are built in order of need: provider and materializer take the raw pointer of
// feed_port_, so it must exist before them and live as long as they do. Everything reads options_,
// since the parameter has been moved from.
ChartReplayCoordinator::ChartReplayCoordinator(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // Without a feed the port stays null, and null is what the provider and the materializer
  // receive; start_context_prefetch tests for it as well.
  if (options_.feed) feed_port_ = std::make_unique<chart_replay::DpReplayHistoryFeed>(*options_.feed);
  checker_ = std::make_unique<chart_replay::ReplayAvailabilityChecker>(options_.store);

  chart_replay::ReplayDataProvider::Options provider;
  provider.store = options_.store;
  provider.feed = feed_port_.get();
  provider.history_store = options_.history_store;
  provider.sanitizer = options_.sanitizer;
  provider_ = std::make_unique<chart_replay::ReplayDataProvider>(std::move(provider));

  chart_replay::ReplayHistoryMaterializer::Options materializer;
  materializer.store = options_.store;
  materializer.feed = feed_port_.get();
  materializer.history_store = options_.history_store;
  materializer.sanitizer = options_.sanitizer;
  materializer_ = std::make_unique<chart_replay::ReplayHistoryMaterializer>(std::move(materializer));

  data_source_ = std::make_unique<chart_replay::ReplayDataSource>(options_.store);

  // With this as the context object, Qt drops the connection when the coordinator is destroyed, so
  // the lambda cannot run on a dead object.
  connect(materializer_.get(), &chart_replay::ReplayHistoryMaterializer::materialization_finished, this,
          [this](const QString& token, const chart_replay::ReplayHistoryMaterializationResult& result) {
            (void)capture("ChartReplayCoordinator.materialization_finished",
                          [&] { on_materialization_finished(token, result); });
          });
  connect(materializer_.get(), &chart_replay::ReplayHistoryMaterializer::progress_changed, this,
          [this](int value, const QString& message) {
            on_progress(value, message, "Materializing replay history...");
          });
  connect(provider_.get(), &chart_replay::ReplayDataProvider::fetches_finished, this,
          [this](const QString& token) {
            (void)capture("ChartReplayCoordinator.fetches_finished", [&] { on_fetches_finished(token); });
          });
  connect(provider_.get(), &chart_replay::ReplayDataProvider::fetch_progress_changed, this,
          [this](int value, const QString& message) { on_progress(value, message, "Fetching replay data..."); });

  // The timer is a Qt child of the coordinator and is deleted with it. It repeats until stopped,
  // so each path that leaves playing has to stop it.
  play_timer_ = new QTimer(this);
  connect(play_timer_, &QTimer::timeout, this, [this] { on_tick(); });
}

// Defined here, where the classes the header only forward-declares are complete, as the unique_ptr
// members need. The body runs before any member is destroyed, so set_delegate can still search
// ports_.
ChartReplayCoordinator::~ChartReplayCoordinator() {
  // The views must not keep a delegate that is going away.
  for (const ReplayParticipant& p : participants_) set_delegate(p, false);
}

// A failed check falls under the default, so the session already counts as inactive while its
// failure dialog is open.
bool ChartReplayCoordinator::active() const {
  switch (state_) {
    case ReplaySessionState::armed:
    case ReplaySessionState::checking:
    case ReplaySessionState::ready:
    case ReplaySessionState::playing:
    case ReplaySessionState::paused:
      return true;
    default:
      return false;
  }
}

// Narrower than active(): armed and checking are left out, because the clock has no timeline
// before start_ready_session builds it.
bool ChartReplayCoordinator::in_session() const {
  return state_ == ReplaySessionState::ready || state_ == ReplaySessionState::playing ||
         state_ == ReplaySessionState::paused;
}

// ---- Panels, views and callbacks

ChartPanelReplayPort* ChartReplayCoordinator::port_for(ChartPanel* panel) {
  // One port is kept per panel and reused, so pointers held by older participants stay equal to
  // those from a new collect(). Growing ports_ moves only the unique_ptrs, never the ports they
  // own.
  for (const auto& port : ports_)
    if (port->panel() == panel) return port.get();
  ports_.push_back(std::make_unique<ChartPanelReplayPort>(*panel));
  return ports_.back().get();
}

// Builds the list of charts afresh on each call and leaves participants_ alone. Callers compare
// the two lists first and then replace the old one.
std::vector<ReplayParticipant> ChartReplayCoordinator::collect() {
  std::vector<ChartPanel*> panels;
  if (options_.panels_provider) panels = options_.panels_provider();
  // Ports of closed panels go, unless the running session still names them.
  std::erase_if(ports_, [this](const std::unique_ptr<ChartPanelReplayPort>& port) {
    // A null panel() marks a closed panel. Its port is kept while participants_ points to it and
    // goes at a later collect(), once the session has dropped it.
    if (port->panel()) return false;
    return std::none_of(participants_.begin(), participants_.end(),
                        [&](const ReplayParticipant& p) { return p.panel == port.get(); });
  });
  std::vector<chart_replay::ReplayPanelPort*> slot_ports;
  slot_ports.reserve(panels.size());
  // A null panel still takes a place in the list, so each port keeps the index its panel has in
  // the provider's list.
  for (ChartPanel* panel : panels) slot_ports.push_back(panel ? port_for(panel) : nullptr);
  return chart_replay::collect_replay_participants(slot_ports, options_.full_symbol_for);
}

// Casts only a view found among the ports made by port_for, whose concrete type is known here. A
// participant whose port is gone yields null, and set_delegate then does nothing.
charting::NativeChartView* ChartReplayCoordinator::native_view(const ReplayParticipant& participant) const {
  if (!participant.view) return nullptr;
  for (const auto& port : ports_)
    if (port->view() == participant.view) return static_cast<ChartViewReplayPort*>(port->view())->native_view();
  return nullptr;
}

void ChartReplayCoordinator::set_delegate(const ReplayParticipant& participant, bool on) {
  if (charting::NativeChartView* view = native_view(participant))
    view->replay().set_delegate(on ? this : nullptr);
}

void ChartReplayCoordinator::status(const std::string& text, int timeout_ms) {
  if (options_.status_message) options_.status_message(text, timeout_ms);
}

void ChartReplayCoordinator::show_checking(const std::string& text) {
  if (options_.show_checking) options_.show_checking(text);
}

void ChartReplayCoordinator::hide_checking() {
  if (options_.hide_checking) options_.hide_checking();
}

void ChartReplayCoordinator::on_progress(int value, const QString& message, const char* fallback) {
  // Progress that arrives after the check has ended is dropped, so it cannot write into a display
  // that is already hidden.
  if (state_ != ReplaySessionState::checking || !options_.set_checking_progress) return;
  const std::string text = message.isEmpty() ? std::string(fallback) : message.toStdString();
  options_.set_checking_progress(value, text);
}

// ---- Arming and the start choice

bool ChartReplayCoordinator::start_requested(int requester_idx) {
  (void)requester_idx;
  // The command works as a toggle only while armed. In any other state it falls through and
  // replaces the current session with a new selection.
  if (state_ == ReplaySessionState::armed) {
    stop(true, true);
    status("Replay selection cancelled.", 3'000);
    return true;
  }
  // Collected before the stop, so that a request without usable charts leaves a running session as
  // it is.
  std::vector<ReplayParticipant> found = collect();
  if (found.empty()) {
    status("Open a chart first to use replay.", crc::kStatusMs);
    return false;
  }
  // The new list is held in a local because stop() clears participants_. Stopping also raises
  // check_generation_, so a preflight still queued from the previous session does nothing.
  stop(true, true);
  participants_ = std::move(found);
  state_ = ReplaySessionState::armed;
  control_panel_idx_ = -1;
  context_prefetch_attempted_ = false;
  for (const ReplayParticipant& p : participants_) {
    if (p.panel) p.panel->apply_replay_default_position();
    // The delegate is set before select mode begins, so a click in the view can already reach
    // select_replay_start_from_view.
    set_delegate(p, true);
    if (p.view) p.view->enter_chart_replay_select_mode();
  }
  if (participants_.size() == 1)
    status("Replay selection is ready on " + participants_.front().label() +
               ". Move the vertical line and click to start.",
           crc::kStatusMs);
  else
    status("Replay is armed. Click any chart to choose the replay start time.", crc::kStatusMs);
  return true;
}

bool ChartReplayCoordinator::select_replay_start_from_view(charting::NativeChartView* view, qint64 start_time) {
  if (state_ != ReplaySessionState::armed || !view) return false;
  // The returned pointer refers into participants_ and goes stale when that vector is replaced, so
  // the search is run again after the refresh below.
  const auto find = [&]() -> const ReplayParticipant* {
    for (const ReplayParticipant& p : participants_)
      if (native_view(p) == view) return &p;
    return nullptr;
  };
  const ReplayParticipant* chosen = find();
  if (!chosen) {
    // The view may belong to a chart opened or rebuilt after arming, so the charts are collected
    // once more before the click is refused.
    std::vector<ReplayParticipant> fresh = collect();
    for (const ReplayParticipant& p : participants_)
      if (!crc::has_panel(fresh, p.panel_idx)) set_delegate(p, false);
    participants_ = std::move(fresh);
    chosen = find();
  }
  if (!chosen) return false;
  // The index is passed by value because begin_check replaces participants_, which would leave
  // chosen dangling.
  begin_check(chosen->panel_idx, start_time);
  return true;
}

// The result tells the caller whether the event was taken. While armed only "started" is taken; in
// a ready, playing or paused session every non-empty event is, though only "stopped" has an
// effect. During a check nothing is taken.
bool ChartReplayCoordinator::handle_replay_event(int panel_idx, const std::string& raw_event, qint64 time) {
  // Case and surrounding blanks do not matter: " Stopped " is handled as "stopped".
  const std::string event = to_lower(trim(raw_event));
  if (event.empty()) return false;
  if (state_ == ReplaySessionState::armed) {
    if (event != "started") return false;
    begin_check(panel_idx, time);
    return true;
  }
  if (in_session()) {
    // That view has stopped itself; the others go back to their live bars.
    if (event == "stopped") end_session(true, true, panel_idx);
    return true;
  }
  return false;
}

// ---- The check

void ChartReplayCoordinator::begin_check(int panel_idx, qint64 time) {
  // Charts may have been opened or closed between arming and the click, so the check works on a
  // new list, and an empty one ends the session.
  std::vector<ReplayParticipant> fresh = collect();
  if (fresh.empty()) {
    status("Chart replay could not find active charts.", crc::kStatusMs);
    stop(true, true);
    return;
  }
  // A chart that left the session gets its own replay back.
  for (const ReplayParticipant& p : participants_)
    if (!crc::has_panel(fresh, p.panel_idx)) set_delegate(p, false);
  participants_ = std::move(fresh);
  control_panel_idx_ = panel_idx;
  start_time_ = time;
  // Must follow the two assignments it reads: the horizon depends on the refreshed charts and on
  // the chosen start.
  horizon_time_ = checker_->resolve_horizon(participants_, start_time_);
  // A newly chosen start gets a full check: the context prefetch may run once more and the history
  // is materialized again. A retry from fail() skips this reset.
  context_prefetch_attempted_ = false;
  pending_materialization_token_.clear();
  materialization_completed_ = false;
  state_ = ReplaySessionState::checking;
  show_checking(crc::kChecking);
  schedule_preflight();
}

void ChartReplayCoordinator::schedule_preflight() {
  // Each call outdates the one before: the lambda keeps its own number and runs only if no later
  // check or stop has raised the counter. The zero delay returns to the event loop first, so
  // preflight never runs inside the view or dialog call that asked for it.
  const quint64 generation = ++check_generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation != check_generation_ || state_ != ReplaySessionState::checking) return;
    (void)capture("ChartReplayCoordinator.preflight", [&] { preflight(); });
  });
}

// Finds charts above the lowest timeframe whose symbol no chart shows at that timeframe, and
// returns copies of them set to it. With A on 1 minute, A on 5 minutes and B on 5 minutes, only B
// needs a companion, because the first chart already covers A. The copies let the checks also
// cover the small bars from which forming candles are built.
std::vector<ReplayParticipant> ChartReplayCoordinator::intrabar_companions() const {
  const chart_replay::ReplayTimeframe base = chart_replay::lowest_timeframe(participants_);
  std::set<std::string> base_symbols;
  for (const ReplayParticipant& p : participants_)
    if (to_upper(trim(p.timeframe)) == base.timeframe) base_symbols.insert(to_upper(chart_replay::store_symbol_of(p)));
  std::vector<ReplayParticipant> out;
  for (const ReplayParticipant& p : participants_) {
    if (chart_replay::replay_seconds(p.timeframe_seconds) <= base.seconds) continue;
    if (base_symbols.count(to_upper(chart_replay::store_symbol_of(p)))) continue;
    // The copy keeps the panel index, so a failure of the companion is reported under the chart
    // that needs it.
    ReplayParticipant companion = p;
    companion.timeframe = base.timeframe;
    // Whole minutes with a floor of one: a 30 second base gives 30 / 60 = 0 and becomes 1, while
    // the seconds field keeps the exact 30.
    companion.timeframe_minutes = std::max<qint64>(1, base.seconds / 60);
    companion.timeframe_seconds = base.seconds;
    // These timestamps belong to the chart's own larger timeframe and would be wrong for the base
    // timeframe.
    companion.local_timestamps.clear();
    out.push_back(std::move(companion));
  }
  return out;
}

// Checks the charts first and their companions second, up to the same horizon. Companions change
// the answer only when they fail; otherwise the charts' own result stands, ready or not.
ReplayAvailabilityResult ChartReplayCoordinator::combined_check() const {
  ReplayAvailabilityResult first = checker_->check(participants_, start_time_, horizon_time_);
  const std::vector<ReplayParticipant> companions = intrabar_companions();
  if (companions.empty()) return first;
  const qint64 companion_horizon = first.horizon_time > 0 ? first.horizon_time : horizon_time_;
  ReplayAvailabilityResult second = checker_->check(companions, start_time_, companion_horizon);
  if (second.ready) return first;
  ReplayAvailabilityResult out;
  out.ready = false;
  out.failures = first.failures;
  out.failures.insert(out.failures.end(), second.failures.begin(), second.failures.end());
  // The later of the two starts is taken, since both sets of bars must exist from there: 1,000 for
  // the charts and 1,600 for the companions gives 1,600. If one side reports none, the other
  // side's value is used.
  if (first.earliest_common_start > 0 || second.earliest_common_start > 0)
    out.earliest_common_start = std::max(first.earliest_common_start, second.earliest_common_start);
  else
    out.earliest_common_start = first.earliest_common_start;
  out.horizon_time = first.horizon_time > 0    ? first.horizon_time
                     : second.horizon_time > 0 ? second.horizon_time
                                               : horizon_time_;
  out.participant_latest = first.participant_latest;
  // A companion shares its chart's panel index, so its latest time replaces the chart's own entry.
  for (const auto& [panel, latest] : second.participant_latest) out.participant_latest[panel] = latest;
  return out;
}

// Runs once from the queue and again from on_materialization_finished when the materializer needed
// time. The flag makes the second run go straight to the data check.
void ChartReplayCoordinator::preflight() {
  if (!materialization_completed_) {
    std::vector<ReplayParticipant> wanted = participants_;
    for (ReplayParticipant& companion : intrabar_companions()) wanted.push_back(std::move(companion));
    const std::string token = materializer_->materialize(wanted, start_time_, horizon_time_);
    // A stop from a progress report inside the run ends this check.
    if (state_ != ReplaySessionState::checking) return;
    // A token means the run goes on and will answer by signal. An empty token means it is already
    // over and last_result() holds the outcome.
    if (!token.empty()) {
      pending_materialization_token_ = token;
      status("Replay is materializing history...", crc::kStatusMs);
      return;
    }
    // Set before the outcome is looked at, so a retry from an earlier start after a failure goes
    // straight to combined_check.
    materialization_completed_ = true;
    if (!materializer_->last_result().ready) {
      fail(materializer_->last_result().to_availability_result());
      return;
    }
  }
  const ReplayAvailabilityResult result = combined_check();
  if (result.ready) {
    go_on_when_ready(result, false);
    return;
  }
  if (!result.failures.empty()) {
    // Notes which panels go to the provider, so context_gaps does not ask for the same panels
    // again when their bars have arrived.
    fetched_panels_.clear();
    for (const ReplayFailure& failure : result.failures) fetched_panels_.insert(failure.participant.panel_idx);
    pending_fetch_token_ = provider_->request_missing_failures(result.failures, start_time_);
    // An empty token means no report will be awaited, so control falls through to the failure
    // below.
    if (!pending_fetch_token_.empty()) {
      status(crc::kRemoteStatus, crc::kStatusMs);
      return;
    }
  }
  fail(result);
}

// Both ways to a passed check meet here. When a context prefetch starts, the session waits, and
// on_fetches_finished comes back through this method; the attempt is then marked as made, so the
// session starts.
void ChartReplayCoordinator::go_on_when_ready(const ReplayAvailabilityResult& result, bool keep_fetched) {
  if (start_context_prefetch(result)) {
    status(crc::kRemoteStatus, crc::kStatusMs);
    return;
  }
  if (!keep_fetched) fetched_panels_.clear();
  start_ready_session(result);
}

// After accepting a report the token is cleared, so a second report with the same token is
// dropped.
void ChartReplayCoordinator::on_materialization_finished(
    const QString& token, const chart_replay::ReplayHistoryMaterializationResult& result) {
  // Only a run still awaited counts: the materializer reports a run only when it handed out a token.
  if (state_ != ReplaySessionState::checking) return;
  if (pending_materialization_token_.empty() || token.toStdString() != pending_materialization_token_) return;
  pending_materialization_token_.clear();
  materialization_completed_ = true;
  if (!result.ready) {
    fail(result.to_availability_result());
    return;
  }
  preflight();
}

void ChartReplayCoordinator::on_fetches_finished(const QString& token) {
  if (state_ != ReplaySessionState::checking) return;
  if (!pending_fetch_token_.empty() && token.toStdString() != pending_fetch_token_) return;
  // The report itself carries no verdict, so the data is checked again. If bars are still missing
  // the check fails without another request.
  const ReplayAvailabilityResult result = combined_check();
  if (result.ready)
    go_on_when_ready(result, true);
  else
    fail(result);
}

// Asks for older bars that would give the charts more history before the start. It is optional: a
// false return lets the session begin with the bars at hand.
bool ChartReplayCoordinator::start_context_prefetch(const ReplayAvailabilityResult& result) {
  if (context_prefetch_attempted_) return false;
  std::vector<ReplayFailure> gaps = context_gaps(result);
  if (gaps.empty()) return false;
  // Marked before the feed is tested, so the attempt is used up even when the feed cannot help. A
  // check that finds no gaps leaves it unused.
  context_prefetch_attempted_ = true;
  if (!feed_port_ || !feed_port_->offers_history_before_broker()) return false;
  for (const ReplayFailure& gap : gaps) fetched_panels_.insert(gap.participant.panel_idx);
  pending_fetch_token_ = provider_->request_missing_failures(gaps, start_time_);
  // Both must hold to make the session wait; a token with nothing pending does not delay it.
  return !pending_fetch_token_.empty() && provider_->pending();
}

// Lists charts with too few bars before the start. A chart counts only if its page is short, some
// bar read for it carries a broker_open_ts, and its oldest bar lies after the wanted left edge.
// Panels already sent to the provider are passed over.
std::vector<ReplayFailure> ChartReplayCoordinator::context_gaps(const ReplayAvailabilityResult& result) const {
  std::vector<ReplayFailure> gaps;
  CandleStore* store = options_.store;
  if (!store || start_time_ <= 0) return gaps;
  const qint64 horizon = result.horizon_time > 0 ? result.horizon_time
                         : horizon_time_ > 0     ? horizon_time_
                                                 : start_time_;
  for (const ReplayParticipant& p : participants_) {
    if (fetched_panels_.count(p.panel_idx)) continue;
    const qint64 t = std::max<qint64>(1, chart_replay::replay_seconds(p.timeframe_seconds));
    const qint64 count = chart_replay::replay_provider_context_count(p);
    // With 60 second bars, a count of 500 and a start of 100,000, the left edge is 100,000 -
    // 30,000 = 70,000 and the probe ends at 100,120. The edge never goes below 0, and the probe
    // reaches at least 60 seconds past the start.
    const qint64 left = std::max<qint64>(0, start_time_ - t * count);
    const qint64 probe_end = start_time_ + std::max<qint64>(2 * t, 60);
    std::vector<Bar> bars = crc::page_read(store, p, start_time_, count);
    if (qint64(bars.size()) >= count) continue;
    std::vector<Bar> range = crc::range_read(store, p, p.timeframe, left, probe_end);
    // The range may repeat bars of the page. That does no harm, because only the smallest and
    // largest time and the presence of a broker time are taken from the list.
    bars.insert(bars.end(), std::make_move_iterator(range.begin()), std::make_move_iterator(range.end()));
    qint64 first = 0, last = 0, broker = 0;
    for (const Bar& bar : bars) {
      if (bar.time <= 0) continue;
      first = first == 0 ? bar.time : std::min(first, bar.time);
      last = std::max(last, bar.time);
      if (broker == 0 && bar.broker_open_ts > 0) broker = bar.broker_open_ts;
    }
    // Of the broker time only its presence matters. An oldest bar at or before the left edge means
    // the history already reaches back far enough.
    if (broker == 0 || first == 0 || first <= left) continue;
    gaps.push_back(ReplayFailure{p, crc::kContextReason, start_time_, horizon, first, last});
  }
  return gaps;
}

void ChartReplayCoordinator::fail(const ReplayAvailabilityResult& result) {
  hide_checking();
  // Set before the dialog opens, so materialization, fetch and progress reports that arrive while
  // it is shown are ignored.
  state_ = ReplaySessionState::failed;
  const quint64 generation = check_generation_;
  // Without a dialog, or with a blank answer, the session closes. Any answer other than "earliest"
  // closes it too, and so does "earliest" when the result holds no such start.
  std::string choice = "close";
  if (options_.show_failure) {
    const std::string answer = options_.show_failure(result);
    if (!trim(answer).empty()) choice = to_lower(trim(answer));
  }
  // The dialog ran its own event loop: a stop or a new session meanwhile wins.
  if (state_ != ReplaySessionState::failed || generation != check_generation_) return;
  if (choice == "earliest" && result.earliest_common_start > 0) {
    start_time_ = result.earliest_common_start;
    if (result.horizon_time > 0) horizon_time_ = result.horizon_time;
    // The retry keeps the charts and the controlling panel and changes only the start and horizon.
    // schedule_preflight raises the generation, so nothing queued earlier can run beside it.
    state_ = ReplaySessionState::checking;
    show_checking(crc::kChecking);
    schedule_preflight();
    return;
  }
  stop(true, true);
}

// ---- The ready session

void ChartReplayCoordinator::start_ready_session(const ReplayAvailabilityResult& result) {
  hide_checking();
  if (result.horizon_time > 0) horizon_time_ = result.horizon_time;
  const chart_replay::ReplayPreparedSession prepared =
      data_source_->prepare_session(participants_, start_time_, horizon_time_);
  datasets_ = prepared.datasets_by_panel;
  for (ReplayParticipant& p : participants_) p = data_source_->participant_with_timeline(p);
  clock_ = chart_replay::ReplayClock::from_participants(participants_, start_time_, horizon_time_);
  // A passed check can still leave no times to step through. The state is still checking at this
  // point, so fail() can offer its choices as for any failed check.
  if (clock_.timeline.empty()) {
    fail(result);
    return;
  }
  state_ = ReplaySessionState::ready;
  // Loaded before show_at_cursor, which takes the forming candles from these series.
  load_intrabar_series();
  // Without a controlling panel the one with the lowest index shows the controls, so panels 3, 1
  // and 2 give 1.
  if (control_panel_idx_ < 0) {
    control_panel_idx_ = participants_.front().panel_idx;
    for (const ReplayParticipant& p : participants_) control_panel_idx_ = std::min(control_panel_idx_, p.panel_idx);
  }
  const qint64 at = clock_.current_time() > 0 ? clock_.current_time() : start_time_;
  for (const ReplayParticipant& p : participants_) {
    // Set again for every chart, since begin_check may have added charts that were not there when
    // the selection was armed.
    set_delegate(p, true);
    enter_view(p, at, p.panel_idx == control_panel_idx_);
  }
  // A separate pass, made after every view has entered replay. The suspension lasts until
  // end_session lifts it.
  for (const ReplayParticipant& p : participants_)
    if (p.view) (void)p.view->set_replay_live_render_suspended(true);
  // A higher-timeframe chart would otherwise show its whole bar at the start,
  // the part after the start included.
  show_at_cursor(at);
  update_controls();
  status("Replay is ready. Press Play to start the synchronized session.", crc::kStatusMs);
}

void ChartReplayCoordinator::enter_view(const ReplayParticipant& participant, qint64 replay_time,
                                        bool show_controls) {
  if (!participant.view) return;
  const auto found = datasets_.find(participant.panel_idx);
  if (found != datasets_.end() && found->second && !found->second->bars.empty()) {
    const std::optional<bool> entered = participant.view->enter_chart_replay_dataset(
        found->second->bars, replay_time, show_controls, false, false);
    // The test is whether the optional holds a value, not whether that value is true. Only an
    // empty one falls back to starting the view on the bars it has.
    if (entered) return;
  }
  participant.view->start_chart_replay_at_time(replay_time, show_controls, false, false);
}

// Loads bars of the lowest timeframe for each chart above it. Charts at the lowest timeframe get
// no entry, and neither do charts whose read came back empty; forming_candle then returns nothing
// for them.
void ChartReplayCoordinator::load_intrabar_series() {
  intrabar_.clear();
  const chart_replay::ReplayTimeframe base = chart_replay::lowest_timeframe(participants_);
  CandleStore* store = options_.store;
  if (!store || start_time_ <= 0) return;
  for (const ReplayParticipant& p : participants_) {
    const qint64 t = chart_replay::replay_seconds(p.timeframe_seconds);
    if (t <= base.seconds) continue;
    // Reaches back one whole bar, so the bar that contains the start is covered from its opening.
    // For an hourly chart starting at 37,800 the read begins at 34,200, which takes in the bar
    // opened at 36,000.
    const qint64 from = start_time_ - std::max(t, base.seconds);
    const qint64 to = std::max(horizon_time_, start_time_) + base.seconds;
    chart_replay::IntrabarSeries series =
        chart_replay::IntrabarSeries::from_rows(crc::range_read(store, p, base.timeframe, from, to));
    if (!series.empty()) intrabar_.emplace(p.panel_idx, std::move(series));
  }
}

// Picks the chart's bar at the cursor and has the intrabar series rebuild it as far as the cursor.
// The view is asked first; the store is read only when the view has no bar for that time.
std::optional<chart_replay::PartialCandle> ChartReplayCoordinator::forming_candle(const ReplayParticipant& p,
                                                                                  qint64 cursor) const {
  const auto series = intrabar_.find(p.panel_idx);
  if (series == intrabar_.end()) return std::nullopt;
  const qint64 t = std::max<qint64>(1, chart_replay::replay_seconds(p.timeframe_seconds));
  std::optional<Bar> target;
  if (p.view) target = p.view->replay_candle_payload_for_time(cursor);
  if (!target && options_.store) {
    // The last row at or before the cursor wins, which relies on rows in rising time order. For
    // hourly bars and a cursor of 37,800 the read spans 30,600 to 41,400; the bar at 36,000 is
    // taken and the one at 39,600 is skipped.
    for (const Bar& bar : crc::range_read(options_.store, p, p.timeframe, cursor - 2 * t, cursor + t))
      if (bar.time <= cursor) target = bar;
  }
  if (!target) return std::nullopt;
  return series->second.partial_candle(*target, cursor, t);
}

// ---- Playback

void ChartReplayCoordinator::toggle_play_from_view() {
  if (state_ == ReplaySessionState::playing) {
    state_ = ReplaySessionState::paused;
    play_timer_->stop();
  } else if (state_ == ReplaySessionState::ready || state_ == ReplaySessionState::paused) {
    state_ = ReplaySessionState::playing;
    arm_timer();
  }
  update_controls();
}

void ChartReplayCoordinator::arm_timer() {
  // Integer division with a floor of 60 ms: speed 1 ticks every 700 ms, speed 10 every 70, and
  // speed 12 would give 58 and is held at 60. Starting a running timer restarts it with the new
  // interval.
  play_timer_->start(std::max(60, int(700 / std::max(1, speed_))));
}

void ChartReplayCoordinator::on_tick() {
  if (state_ != ReplaySessionState::playing) {
    play_timer_->stop();
    return;
  }
  // At the end of the timeline playback pauses rather than stops, so the user can still step back.
  // Pressing play there pauses again at the next tick.
  if (!clock_.step_forward()) {
    state_ = ReplaySessionState::paused;
    play_timer_->stop();
    update_controls();
    return;
  }
  sync_views();
}

// Works during playback too, without pausing it. False means there is no ready session or the
// clock is at its end, and the views are left untouched.
bool ChartReplayCoordinator::step_forward_from_view() {
  if (!in_session() || !clock_.step_forward()) return false;
  sync_views();
  return true;
}

bool ChartReplayCoordinator::step_back_from_view() {
  if (!in_session() || !clock_.step_back()) return false;
  sync_views();
  return true;
}

void ChartReplayCoordinator::set_speed_from_view(int speed) {
  // Kept at one or more and not cleared by reset_session, so the next session starts at the same
  // speed.
  speed_ = std::max(1, speed);
  update_controls();
  if (state_ == ReplaySessionState::playing) arm_timer();
}

void ChartReplayCoordinator::request_stop_from_view() {
  stop(true, true);
}

void ChartReplayCoordinator::update_controls() {
  const bool playing = state_ == ReplaySessionState::playing;
  for (const ReplayParticipant& p : participants_)
    if (p.view) p.view->set_chart_replay_playback_state(playing, speed_);
}

// Lets each dataset catch up with the cursor before any view is moved, so a view is not sent to a
// time its bars do not reach yet.
void ChartReplayCoordinator::sync_views() {
  const qint64 cursor = clock_.current_time();
  if (cursor == 0) return;
  for (const ReplayParticipant& p : participants_) {
    const auto held = datasets_.find(p.panel_idx);
    chart_replay::ReplayDatasetPtr next = data_source_->ensure_cursor(p.panel_idx, cursor);
    // The same pointer as before means nothing was loaded, so the view is not given its bars
    // again.
    if (!next || (held != datasets_.end() && held->second == next)) continue;
    // Must be worked out before the assignment below, because held refers to the very entry that
    // is overwritten. A new dataset with no more bars is stored but not sent to the view.
    const bool grew =
        held == datasets_.end() || !held->second || next->bars.size() > held->second->bars.size();
    datasets_[p.panel_idx] = next;
    if (grew && p.view) (void)p.view->update_chart_replay_dataset(next->bars, cursor);
  }
  show_at_cursor(cursor);
}

// A participant without a view still gets its status line. The candle is a local, and the view and
// panel receive pointers to it that are valid only during these calls.
void ChartReplayCoordinator::show_at_cursor(qint64 cursor) {
  for (const ReplayParticipant& p : participants_) {
    if (!p.view) {
      show_replay_bar(p, cursor, nullptr);
      continue;
    }
    const std::optional<chart_replay::PartialCandle> candle = forming_candle(p, cursor);
    p.view->sync_chart_replay_to_time(cursor, candle ? &*candle : nullptr);
    show_replay_bar(p, cursor, candle ? &candle->bar : nullptr);
  }
}

void ChartReplayCoordinator::show_replay_bar(const ReplayParticipant& p, qint64 cursor, const Bar* forming) {
  if (!p.panel) return;
  if (forming) {
    (void)p.panel->show_replay_bar(forming);
    return;
  }
  // The dataset's own values, as the live line shows the feed's; the view's
  // bar when the view replays what it held.
  const auto held = datasets_.find(p.panel_idx);
  if (held != datasets_.end() && held->second && !held->second->bars.empty()) {
    const std::vector<Bar>& bars = held->second->bars;
    // Finds the first bar after the cursor and steps one back; the bars must be in rising time
    // order. With bars at 60, 120 and 180 and a cursor of 150 it stops at 180 and shows 120. A
    // cursor before the first bar has no predecessor, so the view is asked instead.
    const auto after = std::upper_bound(bars.begin(), bars.end(), cursor,
                                        [](qint64 t, const Bar& bar) { return t < bar.time; });
    if (after != bars.begin()) {
      (void)p.panel->show_replay_bar(&*std::prev(after));
      return;
    }
  }
  const std::optional<Bar> shown = p.view ? p.view->replay_candle_payload_for_time(cursor) : std::nullopt;
  if (shown) (void)p.panel->show_replay_bar(&*shown);
}

// ---- Stop and the context question

void ChartReplayCoordinator::stop(bool restore_full_view, bool emit_to_views) {
  // The -1 matches no panel index, so no view is left out when the views are told.
  end_session(restore_full_view, emit_to_views, -1);
}

void ChartReplayCoordinator::end_session(bool restore_full_view, bool tell_views, int except_panel) {
  play_timer_->stop();
  hide_checking();
  // Live rendering is allowed again in all views before any of them is told to stop replaying.
  for (const ReplayParticipant& p : participants_)
    if (p.view) (void)p.view->set_replay_live_render_suspended(false);
  for (const ReplayParticipant& p : participants_) {
    // The delegate is removed before the view is told to stop, so nothing the view does while
    // stopping can call back into this session.
    set_delegate(p, false);
    if (p.panel) (void)p.panel->show_replay_bar(nullptr);
    if (tell_views && p.view && p.panel_idx != except_panel)
      p.view->stop_chart_replay(restore_full_view, false);
  }
  // From here on the state and the cleared tokens turn away late materialization reports,
  // including one raised by the cancel at the end.
  state_ = ReplaySessionState::stopped;
  reset_session();
  data_source_->reset();
  materializer_->cancel();
}

// Clears what belongs to one session. ports_ is left for collect() to prune, and
// context_prefetch_attempted_ is reset when a new selection or check begins.
void ChartReplayCoordinator::reset_session() {
  ++check_generation_;
  participants_.clear();
  start_time_ = horizon_time_ = 0;
  control_panel_idx_ = -1;
  clock_ = chart_replay::ReplayClock{};
  fetched_panels_.clear();
  intrabar_.clear();
  datasets_.clear();
  pending_fetch_token_.clear();
  pending_materialization_token_.clear();
  materialization_completed_ = false;
}

// Only a ready, playing or paused session stands in the way; while armed or checking the change is
// allowed and the session is left alone. On consent the replay is stopped before the return, so
// the caller changes a chart that has already left it.
bool ChartReplayCoordinator::can_change_chart_context(const std::string& description) {
  if (!in_session()) return true;
  if (!options_.confirm_change) {
    stop(true, true);
    return true;
  }
  const std::string question =
      trim(description).empty()
          ? std::string("Changing this chart may break the active replay if enough data is not available.")
          : description;
  const bool yes = options_.confirm_change(question);
  if (yes) stop(true, true);
  return yes;
}

}  // namespace vantrel
