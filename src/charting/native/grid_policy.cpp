/*
 * Picks a round step for a range and lists the multiples of it that fall inside, replacing inputs
 * that are not finite before any arithmetic.
 */
#include "charting/native/grid_policy.h"

#include <algorithm>
#include <cmath>

namespace vantrel::charting {

// Rounds the raw step up, so the lines do not get denser than asked for. A span of 130 with 8
// lines gives 16.25, which is 1.625 times 10, so the step is 20.
double nice_grid_step(double span, double target_lines) {
  span = std::isfinite(span) ? std::fabs(span) : 0.0;
  if (!std::isfinite(target_lines)) target_lines = 1.0;
  if (span <= 1e-9) return 1.0;
  const double raw = std::max(span / std::max(1.0, target_lines), 1e-9);
  const double exponent = std::floor(std::log10(raw));
  const double scale = std::pow(10.0, exponent);
  const double fraction = raw / scale;
  const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  return nice * scale;
}

GridLineValues grid_line_values(double lower, double upper, double target_lines, double min_step,
                                double epsilon) {
  if (!std::isfinite(lower)) lower = 0.0;
  if (!std::isfinite(upper)) upper = 0.0;
  if (upper < lower) std::swap(lower, upper);
  GridLineValues out;
  out.lower = lower, out.upper = upper;
  double step =
      std::max(std::isfinite(min_step) ? min_step : 0.0, nice_grid_step(upper - lower, target_lines));
  if (!(step > 0.0)) step = 1.0;
  out.step = step;
  // Starts at the multiple at or below lower, which ties the lines to zero and not to the range's
  // edge. For 103 to 118 and a step of 5 it starts at 100 and keeps 105, 110 and 115.
  double v = std::floor(lower / step) * step;
  // The count also ends the loop when the step is too small to change v in floating point.
  for (int visited = 0; v <= upper + step && visited < 10'000; ++visited, v += step)
    if (v >= lower - epsilon && v <= upper + epsilon) out.values.push_back(v);
  return out;
}

}  // namespace vantrel::charting
