/*
 * Builds the bars and the timeline of each replay panel from the Store and the chart view, and
 * lengthens the bars as the cursor moves on. The helpers keep rows sorted by time without
 * duplicates, which merging and slicing rely on. Preparing a session lays the sources over one
 * another, the Store's range on top, and records a dataset per panel in current_. The lookups by
 * panel read that map, so they find nothing until a session is prepared, and an extension swaps a
 * new dataset into it.
 */
#include "application/chart_replay/dataset_source.h"

#include <algorithm>
#include <utility>

#include "application/chart_replay/ports.h"
#include "storage/sqlite_store.h"

namespace vantrel::chart_replay {

namespace dataset_source_cpp {

bool by_time(const Bar& a, const Bar& b) {
  return a.time < b.time;
}

// Times above 0 only, one row per time (the later one), by time.
std::vector<Bar> normalized(std::vector<Bar> rows) {
  std::erase_if(rows, [](const Bar& row) { return row.time <= 0; });
  // The sort must be stable: rows of equal time stay in input order, so the overwrite below leaves
  // the later one.
  std::stable_sort(rows.begin(), rows.end(), by_time);
  std::vector<Bar> out;
  out.reserve(rows.size());
  for (Bar& row : rows) {
    if (!out.empty() && out.back().time == row.time)
      out.back() = std::move(row);
    else
      out.push_back(std::move(row));
  }
  return out;
}

// Both normalised; at a time both hold, the row of `over` wins.
std::vector<Bar> merged(const std::vector<Bar>& under, std::vector<Bar> over) {
  // A single pass over two sorted lists: under 10, 20, 30 and over 20, 25 give 10, 20 and 25 from
  // over, then 30.
  if (under.empty()) return over;
  std::vector<Bar> out;
  out.reserve(under.size() + over.size());
  auto u = under.begin();
  for (Bar& row : over) {
    for (; u != under.end() && u->time < row.time; ++u) out.push_back(*u);
    if (u != under.end() && u->time == row.time) ++u;
    out.push_back(std::move(row));
  }
  out.insert(out.end(), u, under.end());
  return out;
}

// The slice of normalised rows with from <= time < to.
std::vector<Bar> slice(const std::vector<Bar>& rows, qint64 from, qint64 to) {
  const auto lo =
      std::lower_bound(rows.begin(), rows.end(), from, [](const Bar& row, qint64 t) { return row.time < t; });
  // Searching from lo rather than the beginning makes a `to` below `from` give an empty slice
  // instead of a reversed range.
  const auto hi = std::lower_bound(lo, rows.end(), to, [](const Bar& row, qint64 t) { return row.time < t; });
  return std::vector<Bar>(lo, hi);
}

std::vector<qint64> times_of(const std::vector<Bar>& rows) {
  std::vector<qint64> out;
  out.reserve(rows.size());
  for (const Bar& row : rows) out.push_back(row.time);
  return out;
}

// from <= time < to; none without a store or when the read fails.
std::vector<Bar> store_rows(CandleStore* store, const ReplayParticipant& p, qint64 from, qint64 to) {
  if (!store) return {};
  Result<std::vector<Bar>> bars = store->get_bars_range(store_symbol_of(p), p.timeframe, from, to);
  return bars.ok ? normalized(std::move(bars.data)) : std::vector<Bar>();
}

// At most `limit` bars strictly before the time.
std::vector<Bar> context_rows(CandleStore* store, const ReplayParticipant& p, qint64 before, qint64 limit) {
  if (!store) return {};
  Result<BarPage> page = store->get_bars_before_page(store_symbol_of(p), p.timeframe, before, limit);
  return page.ok ? normalized(std::move(page.data.bars)) : std::vector<Bar>();
}

// first <= time <= last: the view's candle at each of its times, else its own bar list.
std::vector<Bar> view_rows(const ReplayParticipant& p, qint64 first, qint64 last) {
  if (!p.view) return {};
  std::vector<Bar> rows;
  for (qint64 t : p.local_timestamps) {
    if (t < first || t > last) continue;
    if (std::optional<Bar> bar = p.view->replay_candle_payload_for_time(t)) rows.push_back(std::move(*bar));
  }
  // The view's own list is read only when not one local time gave a candle; a partial result is
  // not filled up from it.
  if (rows.empty()) rows = p.view->candles_between(first, last);
  return normalized(std::move(rows));
}

ReplayDatasetPtr build(const ReplayDatasetSpec& spec, std::vector<Bar> bars, std::vector<qint64> timeline,
                       qint64 loaded_from, qint64 right_edge) {
  auto out = std::make_shared<ReplayPreparedDataset>();
  out->participant = spec.participant;
  out->start_time = spec.start_time;
  out->horizon_time = spec.horizon_time;
  if (timeline.empty())
    for (const Bar& bar : bars)
      if (bar.time >= spec.start_time) timeline.push_back(bar.time);
  out->timeline = distinct_positive_times(std::move(timeline));
  // The loaded end is the edge asked for, even when the last bar lies before it, so a gap at the
  // end does not count as unloaded. A view bar beyond the edge moves it further.
  const qint64 latest = bars.empty() ? right_edge : bars.back().time;
  out->loaded_from = loaded_from;
  out->loaded_until = std::max(right_edge, latest);
  out->has_more = spec.horizon_time > out->loaded_until;
  out->bars = std::move(bars);
  return out;
}

}  // namespace dataset_source_cpp

namespace dsc = dataset_source_cpp;

ReplayDatasetSpec ReplayDataSource::spec_for(const ReplayParticipant& participant, qint64 start_time,
                                             qint64 horizon_time) {
  ReplayDatasetSpec spec;
  spec.participant = participant;
  spec.start_time = start_time;
  spec.horizon_time = std::max(start_time, horizon_time > 0 ? horizon_time : start_time);
  const int visible = participant.view ? participant.view->default_visible_candles().value_or(0) : 0;
  const int margin = participant.view ? participant.view->default_right_margin_bars().value_or(20) : 20;
  // With visible 400 and margin 20 the counts are 540 context, 1520 forward and 480 prefetch bars.
  // Without a view, visible is 0 and margin 20, so the lower bounds apply: 300, 900 and 120.
  spec.context_bars = std::max(300, std::min(1200, visible + margin + 120));
  spec.forward_bars = std::max(900, std::min(3000, 3 * visible + margin + 300));
  spec.prefetch_bars = std::max(120, std::min(600, visible + 80));
  return spec;
}

ReplayDatasetPtr ReplayDataSource::prepare(const ReplayDatasetSpec& spec) const {
  const ReplayParticipant& p = spec.participant;
  const qint64 t = replay_seconds(p.timeframe_seconds);
  const qint64 start = spec.start_time;
  const qint64 horizon = spec.horizon_time;
  const qint64 left = std::max<qint64>(0, start - t * spec.context_bars);
  qint64 right = std::min(horizon, start + t * spec.forward_bars);
  if (right <= start) right = horizon;

  // One read serves both: the timeline's [start, horizon) and the bars' [left, right).
  const std::vector<Bar> stored = dsc::store_rows(store_, p, left, horizon);
  // The timeline runs to the horizon while the bars stop at `right`, so the replay knows its later
  // steps before their bars are loaded. When it stays empty, the local times serve, and failing
  // those build takes the times of the bars.
  std::vector<qint64> timeline =
      dsc::times_of(dsc::merged(dsc::view_rows(p, start, horizon), dsc::slice(stored, start, horizon)));
  if (timeline.empty())
    for (qint64 v : p.local_timestamps)
      if (v >= start) timeline.push_back(v);

  // The context page is counted in bars, not in time, so where the series has gaps it can reach
  // further back than `left`.
  std::vector<Bar> bars =
      dsc::merged(dsc::context_rows(store_, p, start, spec.context_bars), dsc::view_rows(p, left, right));
  bars = dsc::merged(bars, dsc::slice(stored, left, right));
  return dsc::build(spec, std::move(bars), std::move(timeline), left, right);
}

ReplayPreparedSession ReplayDataSource::prepare_session(const std::vector<ReplayParticipant>& participants,
                                                        qint64 start_time, qint64 horizon_time) {
  current_.clear();
  ReplayPreparedSession session;
  for (const ReplayParticipant& p : participants) {
    Current entry{spec_for(p, start_time, horizon_time), nullptr};
    entry.dataset = prepare(entry.spec);
    session.datasets_by_panel[p.panel_idx] = entry.dataset;
    current_[p.panel_idx] = std::move(entry);
  }
  return session;
}

ReplayParticipant ReplayDataSource::participant_with_timeline(const ReplayParticipant& participant) const {
  const ReplayDatasetPtr dataset = dataset_for(participant.panel_idx);
  if (!dataset) return participant;
  ReplayParticipant out = participant;
  out.local_timestamps = distinct_positive_times(dataset->timeline);
  // The timeline is empty when no bar was found at or after the start, so the times taken here lie
  // before it.
  if (out.local_timestamps.empty()) out.local_timestamps = distinct_positive_times(dataset->timestamps());
  return out;
}

ReplayDatasetPtr ReplayDataSource::ensure_cursor(int panel_idx, qint64 cursor) {
  const auto it = current_.find(panel_idx);
  if (it == current_.end()) return nullptr;
  const ReplayDatasetSpec& spec = it->second.spec;
  // Holding its own pointer keeps the old dataset alive for the reads below, even after the map
  // entry is replaced.
  const ReplayDatasetPtr dataset = it->second.dataset;
  if (!dataset->has_more || cursor <= 0) return dataset;
  const qint64 t = replay_seconds(spec.participant.timeframe_seconds);
  // With t 60, a loaded end of 154000 and 120 prefetch bars the threshold is 146800: a cursor of
  // 146799 changes nothing, 146800 goes on to extend.
  if (cursor < dataset->loaded_until - t * spec.prefetch_bars) return dataset;
  const qint64 horizon = dataset->horizon_time > 0 ? dataset->horizon_time : cursor;
  const qint64 until = dataset->loaded_until > 0 ? dataset->loaded_until : cursor;
  // One forward page past the loaded end, or past the cursor if that is ahead, capped at the
  // horizon: 154000 with t 60 and 900 bars gives 208000.
  const qint64 next = std::min(std::max(horizon, cursor), std::max(until, cursor) + t * spec.forward_bars);
  if (next <= dataset->loaded_until) return dataset;
  // Reads again from the start of the loaded range, so bars the Store has gained or changed there
  // since also reach the chart.
  std::vector<Bar> rows = dsc::store_rows(store_, spec.participant, dataset->loaded_from, next);
  // An empty or failed read leaves the loaded end where it was, so the next call near it tries
  // again.
  if (rows.empty()) return dataset;
  // Over the bars held, so the context page and the view's own bars stay on the chart.
  it->second.dataset = dsc::build(spec, dsc::merged(dataset->bars, std::move(rows)), dataset->timeline,
                                  dataset->loaded_from, next);
  return it->second.dataset;
}

ReplayDatasetPtr ReplayDataSource::dataset_for(int panel_idx) const {
  const auto it = current_.find(panel_idx);
  return it != current_.end() ? it->second.dataset : nullptr;
}

}  // namespace vantrel::chart_replay
