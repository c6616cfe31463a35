/*
 * Holds the small rules the replay records share: texts for states and failures, cleaned time
 * lists, the choice of base chart and the clock's cursor. The clock is built from the base chart's
 * local times, passed through distinct_positive_times(), and then moves by index over that fixed
 * timeline.
 */
#include "application/chart_replay/models.h"

#include <algorithm>

#include "core/value_rules.h"

namespace vantrel::chart_replay {

namespace models_cpp {

std::string time_text(qint64 time) {
  return time != 0 ? std::to_string(time) : std::string("-");
}

}  // namespace models_cpp

std::string_view replay_session_state_text(ReplaySessionState state) {
  switch (state) {
    case ReplaySessionState::idle:
      return "idle";
    case ReplaySessionState::armed:
      return "armed";
    case ReplaySessionState::checking:
      return "checking";
    case ReplaySessionState::ready:
      return "ready";
    case ReplaySessionState::playing:
      return "playing";
    case ReplaySessionState::paused:
      return "paused";
    case ReplaySessionState::failed:
      return "failed";
    case ReplaySessionState::stopped:
      return "stopped";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a state left out.
  return "idle";
}

// Blank text counts as missing at each step: a symbol of spaces, full symbol "EURUSD" and no
// timeframe give "EURUSD M1".
std::string ReplayParticipant::label() const {
  std::string name = trim(symbol);
  if (name.empty()) name = trim(full_symbol);
  if (name.empty()) name = "UNKNOWN";
  std::string tf = trim(timeframe);
  return name + " " + (tf.empty() ? std::string("M1") : tf);
}

// A time of 0 prints as a dash: times 0 and 500 with no reason end in "missing data (local - ->
// 500)".
std::string ReplayFailure::message_line() const {
  const std::string text = reason.empty() ? std::string("missing data") : reason;
  return participant.label() + ": " + text + " (local " + models_cpp::time_text(local_first_time) + " -> " +
         models_cpp::time_text(local_last_time) + ")";
}

std::vector<ReplayParticipant> ReplayAvailabilityResult::missing_participants() const {
  std::vector<ReplayParticipant> out;
  out.reserve(failures.size());
  for (const ReplayFailure& failure : failures) out.push_back(failure.participant);
  return out;
}

std::vector<qint64> ReplayPreparedDataset::timestamps() const {
  std::vector<qint64> out;
  out.reserve(bars.size());
  // Keeps bar order and repeated times, unlike distinct_positive_times().
  for (const Bar& bar : bars)
    if (bar.time > 0) out.push_back(bar.time);
  return out;
}

ReplayDatasetPtr ReplayPreparedSession::dataset_for(int panel_idx) const {
  const auto it = datasets_by_panel.find(panel_idx);
  return it != datasets_by_panel.end() ? it->second : nullptr;
}

std::vector<qint64> distinct_positive_times(std::vector<qint64> times) {
  std::erase_if(times, [](qint64 t) { return t <= 0; });
  // Sorting has to come first, because std::unique drops only neighbouring equals.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// The result points into the caller's vector, so it holds only while that vector lives and is not
// reallocated.
const ReplayParticipant* base_participant(const std::vector<ReplayParticipant>& participants) {
  const ReplayParticipant* base = nullptr;
  for (const ReplayParticipant& p : participants) {
    if (!base) {
      base = &p;
      continue;
    }
    const qint64 seconds = replay_seconds(p.timeframe_seconds);
    const qint64 best = replay_seconds(base->timeframe_seconds);
    // With panel 0 at 300 seconds, panel 2 at 60 and panel 1 at 0, which counts as 60, panel 1
    // wins on its lower index.
    if (seconds < best || (seconds == best && p.panel_idx < base->panel_idx)) base = &p;
  }
  return base;
}

ReplayClock ReplayClock::from_participants(const std::vector<ReplayParticipant>& participants,
                                           qint64 start_time, qint64 horizon_time) {
  ReplayClock clock;
  const ReplayParticipant* base = base_participant(participants);
  if (!base) return clock;
  for (qint64 t : base->local_timestamps)
    if (t >= start_time && (horizon_time <= 0 || t <= horizon_time)) clock.timeline.push_back(t);
  clock.timeline = distinct_positive_times(std::move(clock.timeline));
  // No base time inside the window: fall back to the chart's whole history, so the cursor may
  // start on a time outside the window.
  if (clock.timeline.empty()) clock.timeline = distinct_positive_times(base->local_timestamps);
  if (clock.timeline.empty() && start_time > 0) clock.timeline.push_back(start_time);
  // The timeline must be sorted by now. For 100, 160, 220 a start of 170 gives index 1, and a
  // start of 50, before them all, gives 0.
  const auto after = std::upper_bound(clock.timeline.begin(), clock.timeline.end(), start_time);
  clock.index = after == clock.timeline.begin() ? 0 : int(after - clock.timeline.begin()) - 1;
  return clock;
}

qint64 ReplayClock::current_time() const {
  if (timeline.empty()) return 0;
  // The index is a public field, so it is clamped here rather than relied on to be in range.
  return timeline[std::size_t(std::clamp(index, 0, int(timeline.size()) - 1))];
}

bool ReplayClock::step_forward() {
  if (timeline.empty() || index >= int(timeline.size()) - 1) return false;
  ++index;
  return true;
}

bool ReplayClock::step_back() {
  if (timeline.empty() || index <= 0) return false;
  --index;
  return true;
}

}  // namespace vantrel::chart_replay
