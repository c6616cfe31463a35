/*
 * Maps a wanted volume onto the steps counted from the minimum volume, in two ways. The floor
 * functions only go down from the raw volume, while the risk chooser prices several candidates
 * around the target and compares them. Both count steps as floating-point quotients, so small
 * slacks and a final decimal rounding keep binary noise from shifting a volume by a whole step.
 * The remaining functions settle price rounding, the price tolerance and the overrun percentages.
 */
#include "trading/money/volume_sizing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "core/value_rules.h"

namespace vantrel {
namespace volume_sizing_cpp {

// Only nan is replaced; an infinity passes through, so callers check for it where it matters.
double num(double value) {
  return std::isnan(value) ? 0.0 : value;
}

// Snaps a value onto the grid inside [lo, hi]; nothing when it is not finite.
std::optional<double> snap(double value, double lo, double hi, double step, int decimals) {
  if (!std::isfinite(value)) return std::nullopt;
  double v = std::clamp(value, lo, hi);
  v = lo + round_half_even((v - lo) / step) * step;
  // Rounding to the nearest step can pass `hi`: with lo 0.01, hi 0.1 and step 0.05, the value 0.1
  // moves to 0.11 and is brought back to 0.1 here.
  v = std::clamp(v, lo, hi);
  v = round_half_even(v, decimals);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace volume_sizing_cpp

double _price_tolerance_from_point(double price, std::optional<double> point) {
  using volume_sizing_cpp::num;
  const double p = point ? std::fabs(num(*point)) : 0.0;
  // A point of 0.00001 gives 0.0000025; without a point, a price of 2000 gives 0.000002. The floor
  // of 1e-9 keeps the tolerance above zero for tiny inputs.
  if (p > 0) return std::max(p * 0.25, 1e-9);
  return std::max(1e-9, std::fabs(num(price)) * 1e-9);
}

std::optional<double> _round_price_for_digits(std::optional<double> price, int digits) {
  if (!price || std::isnan(*price)) return std::nullopt;
  return round_half_even(*price, std::max(0, digits));
}

int _volume_decimals_from_step(double step) {
  // Counts what is left after the trailing zeros: "0.0100000000" becomes "0.01", so 2. The fixed
  // 10 decimals are the finest step this can tell apart.
  std::string text = format_fixed(std::fabs(volume_sizing_cpp::num(step)), 10);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return 0;
  return static_cast<int>(text.size() - point - 1);
}

double _round_volume_for_step(double volume, double step) {
  step = volume_sizing_cpp::num(step);
  const int decimals =
      std::fabs(step) > 0 ? _volume_decimals_from_step(step) : _volume_decimals_from_step(0.01);
  return round_half_even(volume_sizing_cpp::num(volume), std::max(2, decimals));
}

double _floor_volume_to_step(double raw_volume, double volume_min, double step) {
  using volume_sizing_cpp::num;
  raw_volume = num(raw_volume);
  volume_min = num(volume_min);
  step = num(step);
  if (raw_volume + 1e-12 < volume_min || step <= 0) return 0.0;
  // The slack keeps 0.03 on its own grid point although (0.03 - 0.01) / 0.01
  // falls just short of 2 in binary.
  const double n = std::floor((raw_volume - volume_min) / step + 1e-12);
  // Raw 0.037 with minimum and step 0.01 is 2.7 steps, floored to 2, which gives 0.03. The
  // rounding removes the binary residue of the multiplication.
  const double floored = _round_volume_for_step(volume_min + n * step, step);
  return std::isfinite(floored) ? floored : 0.0;
}

double _step_aligned_volume(double raw_volume, double volume_min, double volume_max, double step) {
  double v = _floor_volume_to_step(raw_volume, volume_min, step);
  if (v <= 0) return 0.0;
  volume_max = volume_sizing_cpp::num(volume_max);
  // The cap comes after the floor, so a maximum between two steps is used as it stands; 0 or less
  // means no maximum.
  if (volume_max > 0 && v > volume_max) v = volume_max;
  return _round_volume_for_step(v, step);
}

std::vector<double> _volume_candidates_for_target(double target_volume, double volume_min, double volume_max,
                                                  double step) {
  using volume_sizing_cpp::num;
  const double target = num(target_volume);
  double lo = num(volume_min), hi = num(volume_max);
  step = num(step);
  // Unusable limits are repaired instead of refused: the step borrows the minimum, the minimum
  // borrows the step, and a missing or inverted maximum stretches to the target. The order
  // matters, as each repair uses the one before.
  if (step <= 0) step = lo > 0 ? lo : 0.01;
  if (lo <= 0) lo = step > 0 ? step : 0.01;
  if (hi <= 0 || hi < lo) hi = std::max(lo, target > 0 ? target : lo);
  const int decimals = _volume_decimals_from_step(step);

  std::vector<double> out;
  std::vector<std::string> seen;
  const auto add = [&](double value) {
    const std::optional<double> v = volume_sizing_cpp::snap(value, lo, hi, step, decimals);
    if (!v || *v <= 0) return;
    // Compared as text with 10 decimals, because the same volume reached by different sums can
    // differ in its last bits.
    std::string text = format_fixed(*v, 10);
    if (std::find(seen.begin(), seen.end(), text) != seen.end()) return;
    seen.push_back(std::move(text));
    out.push_back(*v);
  };
  const double raw_n = (target - lo) / step;
  if (std::isfinite(raw_n)) {
    // A target of 0.037 with minimum and step 0.01 lies at 2.7, so steps 1 to 4 are tried: 0.02,
    // 0.03, 0.04 and 0.05. On a grid point floor and ceiling coincide, and the duplicate is
    // dropped.
    const double floor_n = std::floor(raw_n + 1e-12);
    const double ceil_n = std::ceil(raw_n - 1e-12);
    for (double k : {floor_n - 1, floor_n, ceil_n, ceil_n + 1}) add(lo + k * step);
  }
  add(lo);
  add(hi);
  add(target);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<RiskVolumeChoice> _choose_volume_for_risk(double target_volume, double target_risk,
                                                        double risk_per_lot_total, double volume_min,
                                                        double volume_max, double step) {
  for (double v : {target_volume, target_risk, risk_per_lot_total})
    if (!std::isfinite(v) || v <= 0) return std::nullopt;
  struct Row {
    double volume;
    double risk;
  };
  std::vector<Row> rows;
  for (double v : _volume_candidates_for_target(target_volume, volume_min, volume_max, step))
    if (v > 0 && std::isfinite(v)) rows.push_back({v, v * risk_per_lot_total});
  if (rows.empty()) return std::nullopt;

  // The slack scales with the target, so a product that lands a hair above it through rounding
  // still counts as fitting.
  const double eps = std::max(1e-9, std::fabs(target_risk) * 1e-9);
  const auto off_target = [&](const Row& r) { return std::fabs(r.volume - target_volume); };
  const Row* best = nullptr;
  for (const Row& r : rows) {
    if (r.risk > target_risk + eps) continue;
    // The largest risk that does not pass the target.
    if (!best || std::make_tuple(target_risk - r.risk, off_target(r), -r.volume) <
                     std::make_tuple(target_risk - best->risk, off_target(*best), -best->volume))
      best = &r;
  }
  // A target risk of 5 at 1000 per lot with a minimum of 0.01 ends here: the result is 0.01 with
  // an actual risk of 10, above the target.
  if (!best) {
    for (const Row& r : rows) {
      // Nothing fits: the smallest overrun; refusing it is the caller's call.
      if (!best || std::make_tuple(r.risk - target_risk, r.risk, off_target(r)) <
                       std::make_tuple(best->risk - target_risk, best->risk, off_target(*best)))
        best = &r;
    }
  }
  return RiskVolumeChoice{best->volume, best->risk, target_volume, risk_per_lot_total};
}

RiskOverrunControls _effective_risk_overrun_controls(std::string_view risk_mode, double boost_pct,
                                                     double min_lot_loss_cap_pct,
                                                     double lot_002_upgrade_cap_pct) {
  using volume_sizing_cpp::num;
  // Any mode other than "percent", unknown text included, keeps the given percentages.
  if (to_lower(trim(risk_mode)) == "percent") return {};
  return {std::max(0.0, num(boost_pct)), std::max(0.0, num(min_lot_loss_cap_pct)),
          std::max(0.0, num(lot_002_upgrade_cap_pct))};
}

}  // namespace vantrel
