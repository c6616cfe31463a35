#pragma once
// The magnet's arithmetic: which candle is nearest a time, which of its
// prices is nearest the pointer, and the thresholds of the two strengths.
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vantrel::charting {

// Hard mode never falls below the soft threshold.
double active_magnet_threshold_px(const std::string& mode, double soft_px, double hard_px);

// Index in [first, last) of the time nearest `time` in ascending `times`:
// before the first the first, after the last the last, between two the
// nearer (ties to the earlier). Nothing for an empty range.
std::optional<std::size_t> nearest_time_index(std::span<const long long> times, std::size_t first,
                                              std::size_t last, double time);

struct CandlePrices {
  double open = 0.0, high = 0.0, low = 0.0, close = 0.0;
};
// Of open, high, low and close (in that order, ties to the earlier) the
// price nearest y.
double nearest_candle_price(const CandlePrices& candle, double y);

// The snapped price: the nearest candle price when the candle lies within
// max(1.5 x threshold, 18) pixels sideways and that price within the price
// threshold of y; y otherwise.
double magnet_snapped_price(const CandlePrices& candle, double candle_distance_px, double y,
                            double threshold_px, double price_threshold);

}  // namespace vantrel::charting
