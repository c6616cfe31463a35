#pragma once
// The forming candle of a higher-timeframe chart at the replay cursor, built
// from the lowest-timeframe bars of its symbol (the intrabar rows), and the
// two small rules around it: the lowest timeframe of the charts and the bar
// index a time falls on. Pure computation on plain values.
#include <QtGlobal>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "application/chart_replay/models.h"
#include "domain/bars.h"

namespace vantrel::chart_replay {

inline constexpr const char* PARTIAL_CANDLE_SOURCE = "chart-replay-intrabar";

// The target bar's fields with time, prices and volume from the rows,
// `confirmed` exactly when closed and `source` "chart-replay-intrabar".
struct PartialCandle {
  Bar bar;
  std::string status;  // "closed" once the cursor reached the bar's last second, else "current"
};

struct ReplayTimeframe {
  std::string timeframe = "M1";
  qint64 seconds = 60;
};

// The base chart's timeframe and seconds; ("M1", 60) for no participant.
ReplayTimeframe lowest_timeframe(const std::vector<ReplayParticipant>& participants);

// The position of the last distinct time above 0 at or before the cursor
// (0 when all are later); -1 when there is no time.
int index_for_time(const std::vector<qint64>& times, qint64 cursor);

// The target as it stood at the cursor, from the rows with target time <=
// time <= cursor inside the target's bucket of target_seconds; nothing for a
// target without a time, a cursor before it or no such row.
std::optional<PartialCandle> build_partial_candle(const Bar& target, std::span<const Bar> rows, qint64 cursor,
                                                  qint64 target_seconds);

// One chart's intrabar rows for a session, sorted once so every step costs
// two binary searches and a pass over the rows of one target bar.
struct IntrabarSeries {
  std::vector<Bar> rows;  // time above 0, ascending; equal times keep their order
  std::vector<qint64> times;

  static IntrabarSeries from_rows(std::vector<Bar> rows);
  bool empty() const { return rows.empty(); }
  std::optional<PartialCandle> partial_candle(const Bar& target, qint64 cursor, qint64 target_seconds) const;
};

}  // namespace vantrel::chart_replay
