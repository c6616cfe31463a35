#pragma once
// Where grid lines go: nice steps (1, 2 or 5 times a power of ten).
#include <vector>

namespace vantrel::charting {

double nice_grid_step(double span, double target_lines);

struct GridLineValues {
  double lower = 0.0;
  double upper = 0.0;
  double step = 1.0;
  std::vector<double> values;
};
// Multiples of the step inside [lower - epsilon, upper + epsilon]; at most
// 10,000 values are visited whatever the inputs.
GridLineValues grid_line_values(double lower, double upper, double target_lines, double min_step,
                                double epsilon = 1e-9);

}  // namespace vantrel::charting
