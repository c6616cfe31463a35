/*
 * Gathers each participant's bar times from its view and the Store, then tests them against the
 * start and the horizon. check clamps the start at 0, settles one horizon for all participants,
 * and runs times_for and failure_reason on each in turn. The times must come out of times_for
 * sorted, since both check and failure_reason read the ends of the list as the oldest and newest
 * time. The result is ready only when no participant added a failure.
 */
#include "application/chart_replay/availability.h"

#include <algorithm>

#include "storage/sqlite_store.h"

namespace vantrel::chart_replay {

namespace availability_cpp {

// The first rule that the sorted local times break, or nothing.
const char* failure_reason(const std::vector<qint64>& times, qint64 tf_seconds, qint64 start,
                           qint64 horizon) {
  if (times.empty()) return REASON_NO_LOCAL_CANDLES;
  const qint64 t = replay_seconds(tf_seconds);
  const qint64 h = horizon != 0 ? horizon : start;
  // A bar at, just before or in the bar after the start anchors it.
  if (times.front() > start + t) return REASON_MISSING_START;
  // Without a horizon past the start there is no stretch to cover, and the anchor tested above is
  // enough.
  if (h <= start) return nullptr;
  // Two bars, but at least 60 seconds. With t = 300, start 6000 and horizon 12000, a time must lie
  // in 6000 to 6600 and the last one must be 11400 or later.
  const qint64 tolerance = std::max<qint64>(2 * t, 60);
  const auto near = std::lower_bound(times.begin(), times.end(), start);
  if (near == times.end() || *near > start + tolerance) return REASON_MISSING_AFTER_START;
  if (times.back() < h - tolerance) return REASON_MISSING_AFTER_START;
  return nullptr;
}

}  // namespace availability_cpp

namespace avc = availability_cpp;

std::vector<qint64> ReplayAvailabilityChecker::times_for(const ReplayParticipant& participant,
                                                         qint64 start_time, qint64 horizon_time) const {
  const qint64 t = replay_seconds(participant.timeframe_seconds);
  const qint64 from = start_time - 3 * t;
  std::vector<qint64> times;
  for (qint64 v : participant.local_timestamps)
    if (v >= from) times.push_back(v);
  if (store_) {
    const qint64 until = std::max(horizon_time, start_time) + 3 * t;
    const Result<std::vector<Bar>> bars =
        store_->get_bars_range(store_symbol_of(participant), participant.timeframe, from, until);
    if (bars.ok)
      for (const Bar& bar : bars.data) times.push_back(bar.time);
  }
  // View times and Store times are appended one after the other and can overlap, so order and
  // distinctness are restored here, before the binary search in failure_reason.
  return distinct_positive_times(std::move(times));
}

qint64 ReplayAvailabilityChecker::resolve_horizon(const std::vector<ReplayParticipant>& participants,
                                                  qint64 start_time) const {
  qint64 horizon = start_time;
  for (const ReplayParticipant& p : participants) {
    for (qint64 v : p.local_timestamps) horizon = std::max(horizon, v);
    if (!store_) continue;
    const Result<std::optional<qint64>> last = store_->get_last_bar_time(store_symbol_of(p), p.timeframe);
    if (last.ok && last.data) horizon = std::max(horizon, *last.data);
  }
  return horizon;
}

ReplayAvailabilityResult ReplayAvailabilityChecker::check(const std::vector<ReplayParticipant>& participants,
                                                          qint64 start_time, qint64 horizon_time) const {
  const qint64 start = std::max<qint64>(0, start_time);
  const qint64 horizon = horizon_time > 0 ? horizon_time : resolve_horizon(participants, start);
  ReplayAvailabilityResult result;
  result.horizon_time = horizon;
  for (const ReplayParticipant& p : participants) {
    const std::vector<qint64> times = times_for(p, start, horizon);
    const qint64 first = times.empty() ? 0 : times.front();
    const qint64 last = times.empty() ? 0 : times.back();
    // The largest of the first times: firsts of 100 and 400 give 400. Participants without bars do
    // not take part.
    if (first > 0) result.earliest_common_start = std::max(result.earliest_common_start, first);
    result.participant_latest[p.panel_idx] = last;
    if (const char* reason = avc::failure_reason(times, p.timeframe_seconds, start, horizon))
      result.failures.push_back({p, reason, start, horizon, first, last});
  }
  result.ready = result.failures.empty();
  return result;
}

}  // namespace vantrel::chart_replay
