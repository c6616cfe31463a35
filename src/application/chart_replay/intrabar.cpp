/*
 * Folds the low-timeframe rows inside one target bar into that bar as it stood at the cursor. Both
 * ways in select the rows and end in candle_of(): build_partial_candle() filters and sorts a loose
 * span on each call, while IntrabarSeries sorts once and then finds its slice by binary search.
 * They bound the bucket alike, so the same rows give the same candle.
 */
#include "application/chart_replay/intrabar.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"
#include "domain/timeframes.h"

namespace vantrel::chart_replay {

namespace intrabar_cpp {

// Zero, and anything that is not a number, count as missing.
double field(double value, double fallback) {
  return value != 0.0 && std::isfinite(value) ? value : fallback;
}

bool by_time(const Bar& a, const Bar& b) {
  return a.time < b.time;
}

// The candle of rows already sorted and inside [target time, min(cursor, end - 1)].
PartialCandle candle_of(const Bar& target, std::span<const Bar> rows, qint64 cursor, qint64 bucket_end) {
  // Needs at least one row, in time order: the front gives the open and the back gives the close.
  // Callers return early when they have none.
  const Bar& first = rows.front();
  double open = field(first.open, field(target.open, 0.0));
  // The bar's first intrabar row is missing: its own open is the better one.
  if (first.time > target.time) open = field(target.open, open);
  double high = open;
  double low = open;
  double volume = 0.0;
  for (const Bar& row : rows) {
    const double o = field(row.open, 0.0);
    const double h = field(row.high, o);
    const double l = field(row.low, o);
    const double c = field(row.close, o);
    high = std::max({high, o, h, c});
    low = std::min({low, o, l, c});
    volume += field(row.volume.value_or(0.0), 0.0);
  }
  // Starts from a copy of the target, so fields not set below keep the target's values.
  PartialCandle out{target, {}};
  out.bar.open = open;
  out.bar.high = high;
  out.bar.low = low;
  out.bar.close = field(rows.back().close, open);
  out.bar.volume = volume;
  // The bucket's end is exclusive: a bar at 600 lasting 300 seconds ends at 900, so a cursor at
  // 899 closes it and one at 898 leaves it current.
  out.bar.confirmed = cursor >= bucket_end - 1;
  out.bar.source = PARTIAL_CANDLE_SOURCE;
  out.status = out.bar.confirmed ? "closed" : "current";
  return out;
}

}  // namespace intrabar_cpp

namespace ibc = intrabar_cpp;

ReplayTimeframe lowest_timeframe(const std::vector<ReplayParticipant>& participants) {
  const ReplayParticipant* base = base_participant(participants);
  if (!base) return {};
  ReplayTimeframe out;
  const std::string tf = to_upper(trim(base->timeframe));
  if (!tf.empty()) out.timeframe = tf;
  // The chart's own seconds win when positive; otherwise they are looked up from the timeframe's
  // name. The result is at least 1.
  out.seconds = std::max<qint64>(
      1, base->timeframe_seconds > 0 ? base->timeframe_seconds : timeframe_seconds(out.timeframe, 60));
  return out;
}

int index_for_time(const std::vector<qint64>& times, qint64 cursor) {
  const std::vector<qint64> sorted = distinct_positive_times(times);
  if (sorted.empty()) return -1;
  // Finds the first time after the cursor and steps back one: with times 60, 120, 180 and cursor
  // 130 it lands on 180, giving index 1.
  const auto after = std::upper_bound(sorted.begin(), sorted.end(), cursor);
  return after == sorted.begin() ? 0 : int(after - sorted.begin()) - 1;
}

std::optional<PartialCandle> build_partial_candle(const Bar& target, std::span<const Bar> rows, qint64 cursor,
                                                  qint64 target_seconds) {
  if (target.time <= 0 || cursor < target.time) return std::nullopt;
  // A length of 0 or less counts as one second, so rows at the target's own time can still match.
  const qint64 end = target.time + std::max<qint64>(1, target_seconds);
  std::vector<Bar> kept;
  for (const Bar& row : rows)
    if (row.time >= target.time && row.time <= cursor && row.time < end) kept.push_back(row);
  if (kept.empty()) return std::nullopt;
  std::stable_sort(kept.begin(), kept.end(), ibc::by_time);
  return ibc::candle_of(target, kept, cursor, end);
}

IntrabarSeries IntrabarSeries::from_rows(std::vector<Bar> rows) {
  IntrabarSeries series;
  std::erase_if(rows, [](const Bar& row) { return row.time <= 0; });
  std::stable_sort(rows.begin(), rows.end(), ibc::by_time);
  series.times.reserve(rows.size());
  // Built after the sort, so times[i] belongs to rows[i]; partial_candle() turns a position in one
  // into a position in the other.
  for (const Bar& row : rows) series.times.push_back(row.time);
  series.rows = std::move(rows);
  return series;
}

std::optional<PartialCandle> IntrabarSeries::partial_candle(const Bar& target, qint64 cursor,
                                                            qint64 target_seconds) const {
  if (rows.empty() || target.time <= 0) return std::nullopt;
  const qint64 end = target.time + std::max<qint64>(1, target_seconds);
  const qint64 last = std::min(cursor, end - 1);
  const auto lo = std::lower_bound(times.begin(), times.end(), target.time);
  // Searching from lo keeps hi from falling before it. A cursor earlier than the target gives hi
  // equal to lo, hence no candle.
  const auto hi = std::upper_bound(lo, times.end(), last);
  if (lo >= hi) return std::nullopt;
  const auto first = rows.begin() + (lo - times.begin());
  return ibc::candle_of(target, std::span<const Bar>(first, std::size_t(hi - lo)), cursor, end);
}

}  // namespace vantrel::chart_replay
