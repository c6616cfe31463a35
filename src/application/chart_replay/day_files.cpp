/*
 * Decides which fetched bars become daily history files. Both entry points for a whole batch, the
 * one led by the days a reply names and the one that splits the bars by day, first ask whether a
 * complete file already holds the day and leave it alone if so. Reads and writes go through
 * capture, and a failed one is treated as no file or nothing written.
 */
#include "application/chart_replay/day_files.h"

#include "application/chart_loading/models.h"
#include "application/chart_loading/series_policy.h"
#include "core/result.h"
#include "storage/history_file_store.h"

namespace vantrel::chart_replay {

namespace day_files_cpp {

// A day whose status row is not complete cannot load, so only complete rows
// pay for the file read that checks their digest.
bool has_complete_day(HistoryFileStore& days, const std::string& symbol, const std::string& timeframe,
                      qint64 day_start) {
  const Result<DayStatus> status =
      capture("replay day_status", [&] { return days.day_status(symbol, timeframe, day_start); });
  // Only a status that was read and is not complete settles the matter here; after a failed status
  // read the file load decides.
  if (status.ok && status.data.status != DAY_STATUS_COMPLETE) return false;
  const Result<std::vector<Bar>> existing = capture(
      "replay load_day_if_complete", [&] { return days.load_day_if_complete(symbol, timeframe, day_start); });
  return existing.ok && !existing.data.empty();
}

}  // namespace day_files_cpp

bool write_replay_day(HistoryFileStore& days, const std::string& symbol, const std::string& timeframe,
                      qint64 day_start, qint64 day_end, const std::vector<Bar>& bars) {
  std::vector<Bar> day_bars = chart_loading::bars_in_span(bars, day_start, day_end);
  // Checked before any write, so a span without bars is never recorded as a complete day.
  if (day_bars.empty()) return false;
  if (day_files_cpp::has_complete_day(days, symbol, timeframe, day_start)) return true;
  (void)capture("replay write_complete_day", [&] {
    return days.write_complete_day(symbol, timeframe, day_start,
                                   HistoryFileStore::sorted_unique(std::move(day_bars)), day_end, 0);
  });
  return true;
}

bool write_listed_replay_days(HistoryFileStore& days, const std::string& symbol, const std::string& timeframe,
                              const std::vector<Bar>& bars, const chart_loading::HistoryReply& reply) {
  bool listed = false;
  for (const chart_loading::ServerDaySpan& day : reply.server_days) {
    if (day.start <= 0) continue;
    // An end at or before the start counts as not given, and the day is taken to last DAY_SECONDS.
    const qint64 end = day.end <= day.start ? day.start + HistoryFileStore::DAY_SECONDS : day.end;
    if (write_replay_day(days, symbol, timeframe, day.start, end, bars)) listed = true;
  }
  if (listed) return true;
  // The target day is used only when no listed day held bars. Once it is set the result is true
  // even if it held none either.
  const qint64 target = reply.target_day_start;
  if (target <= 0) return false;
  const qint64 end =
      reply.target_day_end <= target ? target + HistoryFileStore::DAY_SECONDS : reply.target_day_end;
  (void)write_replay_day(days, symbol, timeframe, target, end, bars);
  return true;
}

int write_missing_replay_days(HistoryFileStore& days, const std::string& symbol, const std::string& timeframe,
                              const std::vector<Bar>& bars, qint64 current_day_start) {
  std::vector<Bar> missing;
  for (auto& [day, day_bars] : HistoryFileStore::split_by_day(bars)) {
    // Stopping here instead of skipping relies on the days coming in ascending order.
    if (current_day_start > 0 && day >= current_day_start) break;
    // A copy that starts late would be recorded as a broken day.
    if (HistoryFileStore::validate_day(timeframe, day, day + HistoryFileStore::DAY_SECONDS, day_bars) ==
        "partial_day_start")
      continue;
    if (day_files_cpp::has_complete_day(days, symbol, timeframe, day)) continue;
    missing.insert(missing.end(), day_bars.begin(), day_bars.end());
  }
  if (missing.empty()) return 0;
  const Result<int> written = capture("replay write_historical_days", [&] {
    return days.write_historical_days(symbol, timeframe, missing, current_day_start, 0);
  });
  // A failed write returns 0, the same as having nothing to write.
  return written.ok ? written.data : 0;
}

}  // namespace vantrel::chart_replay
