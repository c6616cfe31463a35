/*
 * Works out what should happen to the stored candles when new ones arrive, and returns it as a
 * plan or a yes/no answer without touching the series. One function picks the route from bar
 * count, mode and replay state; others place candles by comparing with the newest stored time and
 * by binary search. That search needs the stored times in ascending order.
 */
#include "charting/native/candle_update_policy.h"

#include <algorithm>
#include <map>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace candle_update_policy_cpp {

// The last candle given for each time, ascending.
std::vector<Candle> last_per_time(std::span<const Candle> candles) {
  // The map both sorts and removes repeats: for times 20, 10, 20 the second 20 overwrites the
  // first, giving 10, 20.
  std::map<qint64, Candle> by_time;
  for (const Candle& c : candles) by_time[c.time] = c;
  std::vector<Candle> out;
  out.reserve(by_time.size());
  for (const auto& [t, c] : by_time) out.push_back(c);
  return out;
}

}  // namespace candle_update_policy_cpp

SetCandlesStatePlan set_candles_state_plan(std::span<const Candle> candles, std::size_t input_count,
                                           bool replay_active,
                                           std::optional<long long> replay_current_index) {
  SetCandlesStatePlan plan;
  plan.input_count = input_count;
  plan.parsed_count = candles.size();
  if (!candles.empty()) plan.first_time = candles.front().time, plan.last_time = candles.back().time;
  // The count is made signed before 1 is taken off, so an empty list limits the index to -1
  // instead of wrapping round. Replay without an index also gives -1.
  if (replay_active)
    plan.replay_current_index =
        replay_current_index ? std::min<long long>(*replay_current_index, (long long)candles.size() - 1) : -1;
  return plan;
}

SingleCandleStoragePlan single_candle_storage_plan(std::span<const qint64> timestamps,
                                                   const std::optional<Candle>& candle) {
  if (!candle) return {"skip", 0};
  const std::size_t n = timestamps.size();
  if (n > 0 && candle->time == timestamps.back()) return {"replace_tail", n - 1};
  if (n == 0 || candle->time > timestamps.back()) return {"append", n};
  // The time is now below the newest one, so the search stops before the end and *it can be read.
  // With times 10, 20, 30, a candle at 25 gives "insert" at 2.
  const auto it = std::lower_bound(timestamps.begin(), timestamps.end(), candle->time);
  const std::size_t i = std::size_t(it - timestamps.begin());
  return {*it == candle->time ? "replace_existing" : "insert", i};
}

LiveTailRoutePlan live_tail_route_plan(std::size_t bar_count, const std::string& update_mode,
                                       bool replay_active, std::size_t existing_count) {
  if (bar_count == 0) return {"skip"};
  if (to_lower(trim(update_mode)) != "live_tail") return {"batch"};
  if (replay_active || existing_count == 0) return {"batch"};
  return {"parse_live_tail"};
}

LiveTailStoragePlan live_tail_storage_plan(const CandleSeries& stored, std::span<const Candle> parsed) {
  LiveTailStoragePlan plan;
  if (parsed.empty()) {
    plan.action = "skip";
    return plan;
  }
  const std::vector<Candle> incoming = candle_update_policy_cpp::last_per_time(parsed);
  const std::size_t n = stored.size();
  const std::size_t recent = std::max<std::size_t>(32, incoming.size() + 4);
  // With 100 stored bars and one incoming, the window is 32 bars and starts at index 68.
  const std::size_t recent_first = n > recent ? n - recent : 0;
  const auto times = stored.times();
  qint64 last_time = n ? times.back() : 0;
  for (const Candle& c : incoming) {
    if (n > 0 && c.time <= times.back()) {
      // A time older than the window lands on the window's first bar without equalling it, and so
      // ends in the fallback, as does a time in a gap.
      const auto it = std::lower_bound(times.begin() + std::ptrdiff_t(recent_first), times.end(), c.time);
      if (it != times.end() && *it == c.time) {
        plan.replacements.emplace_back(std::size_t(it - times.begin()), c);
        continue;
      }
    } else if (n == 0 || c.time > last_time) {
      plan.appends.push_back(c);
      last_time = c.time;
      plan.appended = true;
      continue;
    }
    // Replacements gathered so far are dropped, so a fallback carries no partial plan.
    plan = LiveTailStoragePlan{};
    plan.action = "fallback";
    return plan;
  }
  plan.action = "apply";
  return plan;
}

bool historical_candle_render_changed(const CandleSeries& stored, std::span<const Candle> parsed,
                                      qint64 live_tail_time) {
  std::vector<Candle> older;
  for (const Candle& c : parsed)
    if (c.time < live_tail_time) older.push_back(c);
  for (const Candle& c : candle_update_policy_cpp::last_per_time(older)) {
    const auto i = std::lower_bound(stored.times().begin(), stored.times().end(), c.time);
    // A time the series does not hold counts as a change.
    if (i == stored.times().end() || *i != c.time) return true;
    const std::size_t k = std::size_t(i - stored.times().begin());
    if (stored.open(k) != c.open || stored.high(k) != c.high || stored.low(k) != c.low ||
        stored.close(k) != c.close)
      return true;
  }
  return false;
}

}  // namespace vantrel::charting
