/*
 * Sorts two picked extremes by time, then measures by side how far the newer one went past the
 * older. If either price does not read, the record returns with its side alone, so empty levels
 * mean there was nothing to compare.
 */
#include "charting/native/policy/hunt_detection.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {

std::optional<double> finite_number(const Json& value) {
  return to_finite(value);
}

HuntDetection detect_hunt_pair(const HuntPair& pair) {
  HuntDetection out;
  out.side = to_lower(trim(pair.side)) == "low" ? "low" : "high";
  const std::optional<double> price_a = finite_number(pair.price_a);
  const std::optional<double> price_b = finite_number(pair.price_b);
  std::optional<long long> time_a = to_int(pair.time_a), time_b = to_int(pair.time_b);
  // One unreadable time zeroes both. Equal times never count as a success, though both levels are
  // still listed when the prices read.
  if (!time_a || !time_b) time_a = time_b = 0;
  if (!price_a || !price_b) return out;

  HuntLevel older{-1, *time_a, *price_a, false}, newer{-1, *time_b, *price_b, false};
  // With equal times the first picked stays first.
  if (newer.time < older.time) std::swap(older, newer);
  const double step = std::max(std::fabs(finite_number(pair.price_step).value_or(0.0)), 1e-12);
  // At a step of 0.01 the tolerance is 1e-11, so a full-step move that rounding leaves just short
  // still counts.
  const double tolerance = std::max(step * 1e-9, 1e-12);
  if (older.time != newer.time) {
    const double move = out.side == "high" ? newer.price - older.price : older.price - newer.price;
    out.success = move >= step - tolerance;
  }
  older.taken = out.success;
  out.levels = {older, newer};
  out.selected_levels = out.levels;
  return out;
}

}  // namespace vantrel::charting
