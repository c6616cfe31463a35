#pragma once
// Whether every replay chart has, locally, the bars a replay needs between
// its start and horizon, and what is missing for each chart; also the
// horizon itself. Reads the bar times the views hold and the Store's bars,
// never the network; a failed Store read contributes nothing.
#include <QtGlobal>

#include <vector>

#include "application/chart_replay/models.h"

namespace vantrel {
class CandleStore;
}

namespace vantrel::chart_replay {

// The failure reasons; the data provider picks its fetch by their first words.
inline constexpr const char* REASON_NO_LOCAL_CANDLES = "no local candles are available for replay";
inline constexpr const char* REASON_MISSING_START = "missing start candle";
inline constexpr const char* REASON_MISSING_AFTER_START = "missing candles after start";

class ReplayAvailabilityChecker {
 public:
  // The store may be null: then only the views' times count.
  explicit ReplayAvailabilityChecker(CandleStore* store) : store_(store) {}

  // A horizon of 0 or less is resolved from the same participants first.
  ReplayAvailabilityResult check(const std::vector<ReplayParticipant>& participants, qint64 start_time,
                                 qint64 horizon_time = 0) const;
  // The newest bar any chart has locally, never before the start.
  qint64 resolve_horizon(const std::vector<ReplayParticipant>& participants, qint64 start_time) const;
  // A chart's local times for the window, sorted and distinct: its view times
  // from three bars before the start on (no right bound) and the Store's bars
  // from there to three bars past max(horizon, start).
  std::vector<qint64> times_for(const ReplayParticipant& participant, qint64 start_time,
                                qint64 horizon_time) const;

 private:
  CandleStore* store_;
};

}  // namespace vantrel::chart_replay
