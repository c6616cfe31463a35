#pragma once
// The records the pieces of a replay session hand each other: the session
// state, one taking-part chart, why one cannot replay, a check's outcome, the
// request for and the result of a replay dataset, and the replay clock. All
// times are bar open times in UTC seconds, 0 for none. Everything is a value
// except the clock, which its session moves; a prepared dataset is shared
// immutable, so a changed pointer means a changed dataset.
#include <QtGlobal>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/bars.h"

namespace vantrel::chart_replay {

class ReplayPanelPort;
class ReplayViewPort;

enum class ReplaySessionState { idle, armed, checking, ready, playing, paused, failed, stopped };
// The lower-case word of the state ("idle", …).
std::string_view replay_session_state_text(ReplaySessionState state);

struct ReplayParticipant {
  int panel_idx = 0;  // over all panel slots, empty ones included
  qint64 chart_id = 0;
  std::string symbol;       // display symbol, upper case, never empty
  std::string full_symbol;  // upper case
  std::string timeframe = "M1";
  qint64 timeframe_minutes = 1;
  qint64 timeframe_seconds = 60;
  ReplayViewPort* view = nullptr;    // not owned
  ReplayPanelPort* panel = nullptr;  // not owned
  // Ascending, distinct, above 0: the view's bars, or the prepared timeline.
  std::vector<qint64> local_timestamps;

  // "<symbol> <timeframe>", naming the chart in every replay message.
  std::string label() const;
};

struct ReplayFailure {
  ReplayParticipant participant;
  std::string reason;  // a short lower-case phrase; the data provider keys its fetch on its first words
  qint64 start_time = 0;
  qint64 horizon_time = 0;
  qint64 local_first_time = 0;
  qint64 local_last_time = 0;

  // "<label>: <reason> (local <first> -> <last>)".
  std::string message_line() const;
};

struct ReplayAvailabilityResult {
  bool ready = false;
  std::vector<ReplayFailure> failures;
  // The latest first local time: from here on every chart with data has bars.
  qint64 earliest_common_start = 0;
  qint64 horizon_time = 0;
  std::map<int, qint64> participant_latest;  // panel index -> last local time, 0 for none

  std::vector<ReplayParticipant> missing_participants() const;
};

struct ReplayDatasetSpec {
  ReplayParticipant participant;
  qint64 start_time = 0;
  qint64 horizon_time = 0;
  int context_bars = 300;   // before the start
  int forward_bars = 1200;  // loaded after the start at a time
  int prefetch_bars = 120;  // how near the loaded end the cursor may come before more is loaded
};

struct ReplayPreparedDataset {
  ReplayParticipant participant;
  std::vector<Bar> bars;         // by time, one per time
  std::vector<qint64> timeline;  // the moments from the start to the horizon this chart can show
  qint64 start_time = 0;
  qint64 horizon_time = 0;
  qint64 loaded_from = 0;
  qint64 loaded_until = 0;
  bool has_more = false;  // the horizon lies beyond the loaded span

  int panel_idx() const { return participant.panel_idx; }
  // The bars' times above 0, in bar order.
  std::vector<qint64> timestamps() const;
};

using ReplayDatasetPtr = std::shared_ptr<const ReplayPreparedDataset>;

struct ReplayPreparedSession {
  std::map<int, ReplayDatasetPtr> datasets_by_panel;

  // Null when the panel has none.
  ReplayDatasetPtr dataset_for(int panel_idx) const;
};

// The cursor over the bar times of the lowest-timeframe chart.
struct ReplayClock {
  std::vector<qint64> timeline;  // ascending, distinct
  int index = 0;

  // From the base chart's times in [start, horizon] (horizon 0: no bound),
  // else all of them, else the start alone; the cursor on the last time at
  // or before the start.
  static ReplayClock from_participants(const std::vector<ReplayParticipant>& participants, qint64 start_time,
                                       qint64 horizon_time);
  qint64 current_time() const;
  // False, the cursor unchanged, at either end.
  bool step_forward();
  bool step_back();
};

// The chart the replay clock follows: the fewest timeframe seconds (0 counts
// as 60), the lowest panel index among equals; null for none.
const ReplayParticipant* base_participant(const std::vector<ReplayParticipant>& participants);

// The times above 0, sorted, each once.
std::vector<qint64> distinct_positive_times(std::vector<qint64> times);

// Timeframe seconds as the replay rules use them: 0 or less counts as 60.
inline qint64 replay_seconds(qint64 timeframe_seconds) {
  return timeframe_seconds > 0 ? timeframe_seconds : 60;
}

// The symbol the Store keeps a chart's bars under: the full symbol, else the display symbol.
inline const std::string& store_symbol_of(const ReplayParticipant& participant) {
  return participant.full_symbol.empty() ? participant.symbol : participant.full_symbol;
}

}  // namespace vantrel::chart_replay
