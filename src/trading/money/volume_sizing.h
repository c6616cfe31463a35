#pragma once
// From money at risk to a volume the broker accepts, and the price rules
// that go with it: volumes on the symbol's grid of minimum, maximum and
// step, the candidate volumes around a target, the one whose risk comes
// closest to the target without passing it, price rounding and the price
// tolerance. Pure numbers for any thread; none throws. A nan argument
// counts as 0.
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel {

// The distance under which two prices count as equal: a quarter point, or
// a billionth of the price without a point.
double _price_tolerance_from_point(double price, std::optional<double> point = std::nullopt);
// The price rounded to `digits` decimals (negative digits count as 0),
// ties to even; nothing for no price or one that is not a number.
std::optional<double> _round_price_for_digits(std::optional<double> price, int digits);
// The decimals the step needs: 0.01 gives 2, 1 gives 0.
int _volume_decimals_from_step(double step);
// A volume rounded to the step's decimals, never fewer than 2.
double _round_volume_for_step(double volume, double step);
// The grid volume at or below raw, or 0.0 below the minimum or for no step.
double _floor_volume_to_step(double raw_volume, double volume_min, double step);
// The floor above, capped at a positive maximum; 0.0 when nothing fits.
double _step_aligned_volume(double raw_volume, double volume_min, double volume_max, double step);
// Ascending distinct grid volumes around the target: the two grid points
// below and above it, the minimum, the maximum and the target snapped.
std::vector<double> _volume_candidates_for_target(double target_volume, double volume_min, double volume_max,
                                                  double step);

struct RiskVolumeChoice {
  double volume = 0.0;
  double actual_risk = 0.0;
  double target_volume = 0.0;
  double risk_per_lot_total = 0.0;
};
// The candidate with the largest risk at or below the target, else the
// smallest overrun; nothing when target volume, target risk or risk per
// lot is not a positive finite number.
std::optional<RiskVolumeChoice> _choose_volume_for_risk(double target_volume, double target_risk,
                                                        double risk_per_lot_total, double volume_min,
                                                        double volume_max, double step);

struct RiskOverrunControls {
  double boost_pct = 0.0;
  double min_lot_loss_cap_pct = 0.0;
  double lot_002_upgrade_cap_pct = 0.0;
};
// The percentages cleaned of negatives; all 0 for risk given as a
// percentage of the account ("percent", any case).
RiskOverrunControls _effective_risk_overrun_controls(std::string_view risk_mode, double boost_pct,
                                                     double min_lot_loss_cap_pct,
                                                     double lot_002_upgrade_cap_pct);

}  // namespace vantrel
