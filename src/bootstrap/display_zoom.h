#pragma once
// Qt's own scale variables from the saved UI scale. They must be set before
// the GUI application exists, which is why start-up does this first.

namespace vantrel::bootstrap {

// A scale within 0.005 of 1.0 removes QT_SCALE_FACTOR and
// QT_SCALE_FACTOR_ROUNDING_POLICY; any other sets the policy
// "RoundPreferFloor" and the factor with two decimals. Returns the scale.
double apply_display_zoom_env(double scale);

}  // namespace vantrel::bootstrap
