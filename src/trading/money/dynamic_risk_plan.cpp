#include "trading/money/dynamic_risk_plan.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "core/value_rules.h"
#include "trading/money/volume_sizing.h"

namespace vantrel {
namespace dynamic_risk_plan_cpp {

MoneyManagementError fail(std::string code, std::string text, Json details = Json::object()) {
  return MoneyManagementError{std::move(code), std::move(text), std::move(details)};
}

double num(double value) {
  return std::isnan(value) ? 0.0 : value;
}

bool near(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance;
}

// Everything the steps of one choice share, after the defaults.
struct Sizing {
  double target = 0, price_rpl = 0, rpl = 0, cap_rpl = 0, money_cap = 0;
  double boost = 0, shortfall = 0;
  double lo = 0, hi = 0, step = 0;
  double raw_price = 0, raw_total = 0, acceptable = 0, max_allowed = 0;
  double min_volume = 0, min_cap = 0, tolerance = 0;

  double round(double volume) const { return _round_volume_for_step(volume, step); }

  DrcVolumeChoice record(double volume, double actual, double sizing, std::string rule) const {
    DrcVolumeChoice c;
    c.volume = volume;
    c.actual_risk = actual;
    c.sizing_actual_risk = sizing;
    c.volume_rule = std::move(rule);
    c.target_volume = raw_total;
    c.raw_target_volume = raw_total;
    c.raw_price_target_volume = raw_price;
    c.risk_per_lot_total = rpl;
    c.boost_pct = boost;
    c.acceptable_under_risk_pct = shortfall;
    c.acceptable_under_risk = acceptable;
    c.max_allowed_risk = target;
    return c;
  }

  // The minimum volume taken over the target within its cap, else refused.
  DrcVolumeOutcome min_lot_exception(double volume, double actual, double sizing) const {
    if (actual <= min_cap + 1e-9) {
      DrcVolumeChoice c = record(volume, actual, sizing, "min_lot_exception");
      c.min_lot_risk_cap = min_cap;
      return c;
    }
    return fail("MM_RISK_BELOW_MIN_LOT", "Requested risk is too small for the selected stop-loss distance.",
                Json{{"target_risk", target},
                     {"min_volume", min_volume},
                     {"min_lot_risk", min_volume * cap_rpl},
                     {"min_lot_sizing_risk", min_volume * rpl},
                     {"max_allowed_risk", min_cap}});
  }
  DrcVolumeOutcome at_min_volume() const {
    return min_lot_exception(min_volume, min_volume * cap_rpl, min_volume * rpl);
  }

  bool is_lot(double volume, double lot) const { return near(volume, lot, std::max(1e-9, step / 1000.0)); }

  std::optional<DrcVolumeChoice> upgrade_to_002(double volume, double lot_002_pct) const {
    const double lot = round(0.02);
    if (!is_lot(volume, min_volume) || !(lot > volume + 1e-12)) return std::nullopt;
    if (lot < lo - 1e-12 || lot > hi + 1e-12) return std::nullopt;
    const double steps = (lot - lo) / step;
    if (!near(steps, std::round(steps), 1e-6)) return std::nullopt;
    const double factor = 1.0 + std::max(0.0, lot_002_pct) / 100.0;
    double cap = target * factor;
    if (money_cap > 0) cap = std::max(cap, money_cap * factor);
    if (lot * cap_rpl > cap + 1e-9) return std::nullopt;
    DrcVolumeChoice c = record(lot, lot * cap_rpl, lot * rpl, "upgrade_0_01_to_0_02");
    c.lot_002_risk_cap = cap;
    return c;
  }

  // The grid volume nearest the target within the boost ceiling, or nothing.
  std::optional<double> boosted_volume() const {
    struct Pick {
      double volume, risk;
    };
    std::optional<Pick> best;
    const auto key = [&](const Pick& p) {
      return std::make_tuple(std::fabs(p.risk - target), !(p.risk >= target - tolerance),
                             std::fabs(p.volume - raw_total), -p.volume);
    };
    for (double wanted : {max_allowed / rpl, raw_total, raw_price}) {
      for (double v : _volume_candidates_for_target(wanted, lo, hi, step)) {
        if (!(v > 0) || v < lo - 1e-12 || v > hi + 1e-12) continue;
        const Pick p{v, v * cap_rpl};
        if (p.risk > max_allowed + tolerance) continue;
        if (!best || key(p) < key(*best)) best = p;
      }
    }
    if (!best) return std::nullopt;
    return best->volume;
  }
};

}  // namespace dynamic_risk_plan_cpp

DrcVolumeOutcome _choose_volume_for_drc_risk(const DrcVolumeParams& params) {
  using namespace dynamic_risk_plan_cpp;
  Sizing s;
  s.target = params.target_risk;
  s.price_rpl = params.price_risk_per_lot;
  s.rpl = params.risk_per_lot;
  if (s.target <= 0 || s.price_rpl <= 0 || s.rpl <= 0)
    return fail("MM_VALUE_INVALID", "Risk amount and per-lot risk must be positive.");
  if (!std::isfinite(s.target) || !std::isfinite(s.price_rpl) || !std::isfinite(s.rpl))
    return fail("MM_VALUE_INVALID", "Risk amount and per-lot risk must be finite.");
  const double cap_rpl = params.cap_risk_per_lot.value_or(0.0);
  s.cap_rpl = (std::isfinite(cap_rpl) && cap_rpl > 0) ? cap_rpl : s.rpl;
  s.money_cap =
      (std::isfinite(params.min_lot_risk_cap) && params.min_lot_risk_cap >= 0) ? params.min_lot_risk_cap : 0;
  s.boost = (std::isfinite(params.boost_pct) && params.boost_pct >= 0) ? params.boost_pct : 0;
  const double shortfall = params.acceptable_under_risk_pct;
  s.shortfall = std::clamp((std::isfinite(shortfall) && shortfall >= 0) ? shortfall : 10.0, 0.0, 99.0);

  s.step = num(params.volume_step);
  s.lo = num(params.volume_min);
  s.hi = num(params.volume_max);
  if (s.step <= 0) s.step = s.lo > 0 ? s.lo : 0.01;
  if (s.lo <= 0) s.lo = s.step > 0 ? s.step : 0.01;
  if (s.hi <= 0 || s.hi < s.lo - 1e-12)
    return fail("MM_VOLUME_SPEC_INVALID", "Symbol volume limits are invalid.",
                Json{{"volume_min", s.lo}, {"volume_max", s.hi}, {"volume_step", s.step}});

  s.raw_price = s.target / s.price_rpl;
  s.raw_total = s.target / s.rpl;
  s.acceptable = s.target * (1.0 - s.shortfall / 100.0);
  s.max_allowed = s.target * (1.0 + s.boost / 100.0);
  if (!(s.raw_price > 0) || !(s.raw_total > 0) || !std::isfinite(s.raw_price) || !std::isfinite(s.raw_total))
    return fail("MM_TARGET_VOLUME_INVALID", "Calculated target volume is invalid.");

  s.min_volume = s.round(s.lo);
  s.min_cap = s.target * (1.0 + std::max(0.0, num(params.min_lot_loss_cap_pct)) / 100.0);
  if (s.money_cap > 0) s.min_cap = std::max(s.min_cap, s.money_cap);
  if (s.raw_total + 1e-12 < s.min_volume) return s.at_min_volume();

  double volume = _step_aligned_volume(s.raw_price, s.lo, s.hi, s.step);
  if (volume <= 0) volume = s.min_volume;
  const double total_aligned = _step_aligned_volume(s.raw_total, s.lo, s.hi, s.step);
  if (total_aligned > 0 && total_aligned < volume) volume = total_aligned;
  s.tolerance = std::max(1e-9, s.target * 1e-9);

  while (volume >= s.min_volume - 1e-12 && volume * s.rpl > s.target + s.tolerance) {
    const double next = s.round(volume - s.step);
    if (!(next < volume)) break;  // a step finer than the rounding
    volume = next;
  }
  if (volume < s.min_volume - 1e-12) return s.at_min_volume();
  // A price risk above the total (a caller's own split) starts the climb
  // far below the target: go straight to the grid point the steps would
  // reach, as every point on the way fits.
  if (total_aligned > volume && total_aligned * s.rpl <= s.target + s.tolerance) volume = total_aligned;
  for (;;) {
    const double next = s.round(volume + s.step);
    if (!(next > volume) || next > s.hi + 1e-12 || next * s.rpl > s.target + s.tolerance) break;
    volume = next;
  }
  volume = s.round(volume);

  if (auto upgraded = s.upgrade_to_002(volume, num(params.lot_002_upgrade_cap_pct))) return *upgraded;

  double sizing = volume * s.rpl;
  double actual = volume * s.cap_rpl;
  std::string rule = "drc_floor_to_step";
  bool boosted = false;
  if (actual + s.tolerance < s.acceptable && s.boost > 0 && !s.is_lot(volume, s.round(0.01))) {
    if (const std::optional<double> best = s.boosted_volume()) {
      const double best_risk = *best * s.cap_rpl;
      if (best_risk > actual + s.tolerance) {
        volume = s.round(*best);
        actual = best_risk;
        sizing = *best * s.rpl;
        boosted = actual > s.target + s.tolerance;
        if (best_risk > s.target + s.tolerance || best_risk >= s.acceptable - s.tolerance)
          rule = "drc_boost_to_step";
      }
    }
  }
  if (sizing > s.target + s.tolerance && (!boosted || actual > s.max_allowed + s.tolerance)) {
    if (volume <= s.min_volume + 1e-12 && actual <= s.min_cap + 1e-9)
      return s.min_lot_exception(volume, actual, sizing);
    return fail("MM_RISK_OVER_TARGET", "Calculated volume exceeds the allowed risk.",
                Json{{"target_risk", s.target}, {"actual_risk", actual}, {"volume", volume}});
  }
  DrcVolumeChoice c = s.record(volume, actual, sizing, rule);
  c.boost_applied = boosted;
  c.max_allowed_risk = boosted ? s.max_allowed : s.target;
  return c;
}

DynamicRiskPlanOutcome _calculate_dynamic_risk_components_plan(const DynamicRiskPlanParams& p) {
  using namespace dynamic_risk_plan_cpp;
  const std::string side = to_lower(trim(p.side));
  if (side != "buy" && side != "sell")
    return fail("MM_SIDE_INVALID", "Trade side must be buy or sell.", Json{{"side", p.side}});
  if (!p.entry_price || !p.stop_loss || !p.target_risk || !p.point || !p.point_value_per_lot)
    return fail("MM_VALUE_INVALID", "Money management inputs are invalid.");
  const double entry = *p.entry_price, stop = *p.stop_loss, target = *p.target_risk, point = *p.point,
               point_value = *p.point_value_per_lot;
  for (double v : {entry, stop, target, point, point_value})
    if (v <= 0)
      return fail("MM_VALUE_INVALID", "Entry, stop, target risk, point and point value must be positive.");
  for (double v : {entry, stop, target, point, point_value})
    if (!std::isfinite(v)) return fail("MM_VALUE_INVALID", "Money management inputs must be finite.");

  const bool buy = side == "buy";
  double spread_points = std::max(0.0, num(p.spread_points));
  double risk_entry = buy ? entry - spread_points * point : entry + spread_points * point;
  if (p.price_risk_entry) {
    risk_entry = *p.price_risk_entry;
    if (!std::isfinite(risk_entry) || risk_entry <= 0)
      return fail("MM_VALUE_INVALID", "Price-risk entry is invalid.");
    spread_points = std::fabs(entry - risk_entry) / point;
  }
  if (buy && !(stop < risk_entry))
    return fail("MM_STOP_INVALID", "BUY stop loss must be below the bid/risk-entry price.");
  if (!buy && !(stop > risk_entry))
    return fail("MM_STOP_INVALID", "SELL stop loss must be above the ask/risk-entry price.");

  const double price_rpl = std::fabs(risk_entry - stop) / point * point_value;
  const double spread_rpl = spread_points * point_value;
  const double commission = std::isnan(p.commission_per_lot) ? 0.0 : std::fabs(p.commission_per_lot);
  const double base_rpl = price_rpl + spread_rpl + commission;
  if (!(base_rpl > 0) || !std::isfinite(base_rpl))
    return fail("MM_RISK_PER_LOT_INVALID", "Calculated per-lot risk is invalid.");

  DrcVolumeParams choice_params;
  choice_params.target_risk = target;
  choice_params.price_risk_per_lot = price_rpl;
  choice_params.risk_per_lot = base_rpl;
  choice_params.cap_risk_per_lot = base_rpl;
  choice_params.min_lot_risk_cap = p.min_lot_risk_cap;
  choice_params.volume_min = p.volume_min;
  choice_params.volume_max = p.volume_max;
  choice_params.volume_step = p.volume_step;
  choice_params.min_lot_loss_cap_pct = p.min_lot_loss_cap_pct;
  choice_params.lot_002_upgrade_cap_pct = p.lot_002_upgrade_cap_pct;
  choice_params.boost_pct = std::max(0.0, num(p.boost_pct));
  choice_params.acceptable_under_risk_pct = p.acceptable_under_risk_pct;
  DrcVolumeOutcome chosen = _choose_volume_for_drc_risk(choice_params);
  if (auto* error = std::get_if<MoneyManagementError>(&chosen)) return std::move(*error);
  const DrcVolumeChoice& c = std::get<DrcVolumeChoice>(chosen);

  DynamicRiskPlan plan;
  plan.side = side;
  plan.entry_price = entry;
  plan.execution_entry = entry;
  plan.stop_loss = stop;
  plan.target_risk = target;
  plan.actual_risk = c.actual_risk;
  plan.sizing_actual_risk = c.sizing_actual_risk;
  plan.volume = c.volume;
  plan.risk_per_lot = base_rpl;
  plan.risk_per_lot_total = base_rpl;
  plan.base_risk_per_lot = base_rpl;
  plan.price_risk_per_lot = price_rpl;
  plan.spread_cost_per_lot = spread_rpl;
  plan.commission_per_lot = commission;
  plan.boost_pct = choice_params.boost_pct;
  plan.boost_applied = c.boost_applied;
  plan.acceptable_under_risk_pct = c.acceptable_under_risk_pct;
  plan.acceptable_under_risk = c.acceptable_under_risk;
  plan.max_allowed_risk = c.max_allowed_risk;
  plan.point_value_per_lot = point_value;
  plan.price_risk_entry = risk_entry;
  plan.price_risk_distance = std::fabs(risk_entry - stop);
  plan.risk_distance = std::fabs(entry - stop);
  plan.spread_points = spread_points;
  plan.price_risk = price_rpl * c.volume;
  plan.spread_risk = spread_rpl * c.volume;
  plan.commission_risk = commission * c.volume;
  plan.target_volume = c.target_volume;
  plan.raw_target_volume = c.raw_target_volume;
  plan.raw_price_target_volume = c.raw_price_target_volume;
  plan.volume_rule = c.volume_rule.empty() ? "drc_floor_to_step" : c.volume_rule;
  plan.min_lot_risk_cap = c.min_lot_risk_cap.value_or(p.min_lot_risk_cap);
  plan.lot_002_risk_cap = c.lot_002_risk_cap.value_or(0.0);
  return plan;
}

}  // namespace vantrel
