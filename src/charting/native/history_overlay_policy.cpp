/*
 * Chooses which of a record's several time values best fits a chart's bars.
 * history_overlay_time_for_payload gathers the candidates, each reduced to whole seconds, scores
 * them by time and then by price, and keeps the lowest score. The searches are binary, so bar
 * times must be in ascending order. The functions keep no state between calls.
 */
#include "charting/native/history_overlay_policy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "charting/native/models.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace history_overlay_policy_cpp {

constexpr double kMillisecondsAbove = 9'999'999'999.0;
constexpr const char* kVariants[] = {"", "_utc", "_chart", "_broker_raw", "_raw"};

// An unusable value coerces to 0 and is dropped here. The first copy of a repeat keeps its place,
// which matters because list order breaks ties.
void add_candidate(std::vector<long long>& out, const Json& value) {
  const long long t = coerce_history_overlay_time(value);
  if (t > 0 && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
}

}  // namespace history_overlay_policy_cpp
namespace hop = history_overlay_policy_cpp;

long long coerce_history_overlay_time(const Json& value) {
  if (value.is_null() || value.is_boolean()) return 0;
  const std::optional<double> number = to_finite(value);
  if (!number || !(*number > 0.0)) return 0;
  // Division comes before rounding, so 1700000000500 becomes 1700000000.5 and then 1700000000.
  // Exactly 9,999,999,999 still counts as seconds.
  double seconds = *number > hop::kMillisecondsAbove ? *number / 1000.0 : *number;
  seconds = round_half_even(seconds);
  // Beyond any calendar: no time.
  if (!(seconds < 1e15)) return 0;
  // The bound above keeps the cast in range. An input such as 0.4 has rounded to 0 by now, which
  // callers read as no time.
  return (long long)seconds;
}

std::vector<long long> history_overlay_time_candidates(const Json& record, std::string_view key) {
  std::vector<long long> out;
  if (!record.is_object()) return out;
  const std::string base(key);
  if (const auto it = record.find(base + "_candidates"); it != record.end() && it->is_array())
    for (const Json& value : *it) hop::add_candidate(out, value);
  for (const char* variant : hop::kVariants)
    if (const auto it = record.find(base + variant); it != record.end()) hop::add_candidate(out, *it);
  return out;
}

HistoryTimeScore history_overlay_time_alignment_score(long long t, std::span<const qint64> times,
                                                      double timeframe_seconds) {
  if (t <= 0) return {std::numeric_limits<double>::infinity(), 1};
  // Without bars each positive time scores the same, and the price score is 0 too, so the first
  // candidate wins.
  if (times.empty()) return {};
  const auto not_before = std::lower_bound(times.begin(), times.end(), t);
  if (not_before != times.end() && *not_before == t) return {};
  double distance = std::numeric_limits<double>::infinity();
  if (not_before != times.end()) distance = double(*not_before - t);
  if (not_before != times.begin()) distance = std::min(distance, double(t - *std::prev(not_before)));
  const int outside = (t < times.front() || t > times.back()) ? 1 : 0;
  const double tf = std::isfinite(timeframe_seconds) ? std::max(timeframe_seconds, 1.0) : 1.0;
  // With bars at 1000, 1060 and 1120 and a 60 s timeframe, 1090 scores 30, while 1180 scores 60 +
  // 120 = 180.
  return {distance + 2.0 * tf * outside, outside};
}

std::optional<std::size_t> history_overlay_candle_for_time(long long t, std::span<const qint64> times) {
  if (times.empty()) return std::nullopt;
  const auto not_before = std::lower_bound(times.begin(), times.end(), t);
  if (not_before == times.begin()) return 0;
  if (not_before == times.end()) return times.size() - 1;
  // The first bar was handled above, so after is at least 1 and after - 1 is a valid index.
  const std::size_t after = std::size_t(not_before - times.begin());
  // Equal distances go to the earlier bar.
  return (*not_before - t) < (t - times[after - 1]) ? after : after - 1;
}

double history_overlay_price_alignment_score(long long t, std::optional<double> price, const CandleSeries& bars,
                                             double min_move) {
  if (!price || !std::isfinite(*price) || !(*price > 0.0)) return 0.0;
  const std::optional<std::size_t> i = history_overlay_candle_for_time(t, bars.times());
  if (!i) return 0.0;
  const double values[] = {bars.open(*i), bars.high(*i), bars.low(*i), bars.close(*i)};
  const double low = *std::min_element(std::begin(values), std::end(values));
  const double high = *std::max_element(std::begin(values), std::end(values));
  if (*price >= low && *price <= high) return 0.0;
  const double distance = *price < low ? low - *price : *price - high;
  const double move = std::isfinite(min_move) ? min_move : 0.0;
  // For a bar from 10 to 12, a price of 13 scores 1 / 2 = 0.5. For a flat bar min_move takes the
  // place of the height, and 1e-9 prevents division by zero.
  return distance / std::max({high - low, move, 1e-9});
}

long long history_overlay_time_for_payload(const Json& record, std::string_view key, std::optional<double> price,
                                           const CandleSeries& bars, double timeframe_seconds, double min_move) {
  const std::vector<long long> candidates = history_overlay_time_candidates(record, key);
  long long best = 0;
  // This all-zero key is already the best possible score, so the loop takes the first candidate
  // without comparing.
  std::tuple<double, int, double> best_key{};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const long long t = candidates[i];
    const HistoryTimeScore score = history_overlay_time_alignment_score(t, bars.times(), timeframe_seconds);
    // Tuples compare left to right, so price decides only between equal time scores, such as two
    // candidates that each hit a bar exactly.
    const std::tuple<double, int, double> candidate_key{
        score.distance, score.outside, history_overlay_price_alignment_score(t, price, bars, min_move)};
    // The earlier candidate keeps its place on a tie.
    if (i == 0 || candidate_key < best_key) {
      best = t;
      best_key = candidate_key;
    }
  }
  return best;
}

}  // namespace vantrel::charting
