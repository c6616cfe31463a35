#pragma once
// How replay keeps fetched bars in the daily history files: only whole days,
// and never over a day a complete file already holds, so a later or shorter
// copy of a day cannot replace or spoil the one on disk.
#include <QtGlobal>

#include <string>
#include <vector>

#include "domain/bars.h"

namespace vantrel {
class HistoryFileStore;
}

namespace vantrel::chart_loading {
struct HistoryReply;
}

namespace vantrel::chart_replay {

// Writes the bars inside [day_start, day_end) as that complete day unless a
// complete file already holds it; true when the day had bars, written now or
// not.
bool write_replay_day(HistoryFileStore& days, const std::string& symbol, const std::string& timeframe,
                      qint64 day_start, qint64 day_end, const std::vector<Bar>& bars);

// The days a reply lists (those holding bars), else its target day; false
// when neither applies, so the caller may take its own rule.
bool write_listed_replay_days(HistoryFileStore& days, const std::string& symbol, const std::string& timeframe,
                              const std::vector<Bar>& bars, const chart_loading::HistoryReply& reply);

// The days of the bars before current_day_start (every day when 0) that no
// complete file holds and whose bars reach the day's start; the days written.
int write_missing_replay_days(HistoryFileStore& days, const std::string& symbol, const std::string& timeframe,
                              const std::vector<Bar>& bars, qint64 current_day_start);

}  // namespace vantrel::chart_replay
