#pragma once
// Where a closed trade of the history lands on a chart. Its times may come
// on several clocks (UTC, the user's zone, the broker's server clock), so a
// record carries candidates for each; the one that is a real bar of the
// chart, and whose bar holds the trade's price, wins. Each candidate costs
// two binary searches over the stored bar times.
#include <QtGlobal>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel::charting {

class CandleSeries;

// Whole seconds of a time value: values above 9,999,999,999 are
// milliseconds; halves round to even; 0 for anything not above 0.
long long coerce_history_overlay_time(const Json& value);

// The key's "_candidates" list, then the key and its "_utc", "_chart",
// "_broker_raw" and "_raw" variants; zeros and repeats left out.
std::vector<long long> history_overlay_time_candidates(const Json& record, std::string_view key);

struct HistoryTimeScore {
  double distance = 0.0;  // seconds to the nearest bar, plus two bars outside the range
  int outside = 0;        // before the first bar or after the last
  friend bool operator==(const HistoryTimeScore&, const HistoryTimeScore&) = default;
};
HistoryTimeScore history_overlay_time_alignment_score(long long t, std::span<const qint64> times,
                                                      double timeframe_seconds);

// The bar whose open time is nearest (the earlier on a tie; the first or
// last outside the range); nothing without bars.
std::optional<std::size_t> history_overlay_candle_for_time(long long t, std::span<const qint64> times);

// 0 when the price lies within the nearest bar (or is no price, or there is
// no bar), else its distance to the bar in bar heights.
double history_overlay_price_alignment_score(long long t, std::optional<double> price, const CandleSeries& bars,
                                             double min_move);

// The best candidate of the key by (time score, outside, price score, list
// order); 0 when there is none.
long long history_overlay_time_for_payload(const Json& record, std::string_view key, std::optional<double> price,
                                           const CandleSeries& bars, double timeframe_seconds, double min_move);

}  // namespace vantrel::charting
