/*
 * Maps a time to an index by binary search, and pulls a pointer price onto one of a candle's four
 * prices when both distances are small enough. Nothing is kept between calls. The sideways
 * distance is in pixels, while the vertical one is compared in price units.
 */
#include "charting/native/policy/magnet_snap.h"

#include <algorithm>
#include <cmath>

namespace vantrel::charting {

double active_magnet_threshold_px(const std::string& mode, double soft_px, double hard_px) {
  return mode == "hard" ? std::max(soft_px, hard_px) : soft_px;
}

std::optional<std::size_t> nearest_time_index(std::span<const long long> times, std::size_t first,
                                              std::size_t last, double time) {
  last = std::min(last, times.size());
  if (first >= last) return std::nullopt;
  const auto begin = times.begin() + std::ptrdiff_t(first), end = times.begin() + std::ptrdiff_t(last);
  // The search needs ascending times. Past the two returns below, both neighbours exist inside the
  // range: for times 10 and 20, a time of 15 ties and picks the 10, while 16 picks the 20.
  const auto it = std::lower_bound(begin, end, time, [](long long t, double v) { return double(t) < v; });
  if (it == begin) return first;
  if (it == end) return last - 1;
  const std::size_t right = std::size_t(it - times.begin());
  const double to_left = time - double(times[right - 1]), to_right = double(times[right]) - time;
  return to_right < to_left ? right : right - 1;
}

double nearest_candle_price(const CandlePrices& candle, double y) {
  double best = candle.open;
  for (double price : {candle.high, candle.low, candle.close})
    if (std::fabs(price - y) < std::fabs(best - y)) best = price;
  return best;
}

double magnet_snapped_price(const CandlePrices& candle, double candle_distance_px, double y,
                            double threshold_px, double price_threshold) {
  const double price = nearest_candle_price(candle, y);
  // A threshold of 8 allows 18 pixels, one of 20 allows 30.
  const bool near_sideways = candle_distance_px <= std::max(1.5 * threshold_px, 18.0);
  return near_sideways && std::fabs(price - y) <= price_threshold ? price : y;
}

}  // namespace vantrel::charting
