#pragma once
// Sizing of a market order on a local terminal account from three risk
// components per lot: the price risk from the side of the book the
// position closes on to the stop, the spread paid at entry and the
// commission. The volume on the symbol's grid whose total risk stays at or
// below the target, with three bounded exceptions: the minimum volume may
// pass the target up to a cap, a minimum-volume trade may go to 0.02 lots
// up to a cap, and a volume well short of the target may be boosted up to
// a ceiling. Pure numbers for any thread; none throws.
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"

namespace vantrel {

// Why no volume was chosen: `error_code` ("MM_...") and the user text, with
// the values named by the code in `details`.
struct MoneyManagementError {
  std::string error_code = "MM_ERROR";
  std::string error = "Money management calculation failed.";
  Json details = Json::object();
};

struct DrcVolumeParams {
  double target_risk = 0.0;
  double price_risk_per_lot = 0.0;
  double risk_per_lot = 0.0;                 // total: price, spread and commission
  std::optional<double> cap_risk_per_lot{};  // the loss risk per lot; none: the total
  double min_lot_risk_cap = 0.0;             // money
  double volume_min = 0.0;
  double volume_max = 0.0;
  double volume_step = 0.0;
  double min_lot_loss_cap_pct = 50.0;
  double lot_002_upgrade_cap_pct = 50.0;
  double boost_pct = 0.0;
  double acceptable_under_risk_pct = 10.0;
};

struct DrcVolumeChoice {
  double volume = 0.0;
  double actual_risk = 0.0;         // volume x cap risk per lot
  double sizing_actual_risk = 0.0;  // volume x total risk per lot
  // "drc_floor_to_step", "drc_boost_to_step", "min_lot_exception" or "upgrade_0_01_to_0_02".
  std::string volume_rule = "drc_floor_to_step";
  double target_volume = 0.0;
  double raw_target_volume = 0.0;
  double raw_price_target_volume = 0.0;
  double risk_per_lot_total = 0.0;
  std::optional<double> min_lot_risk_cap{};  // only for "min_lot_exception"
  std::optional<double> lot_002_risk_cap{};  // only for "upgrade_0_01_to_0_02"
  double boost_pct = 0.0;
  bool boost_applied = false;
  double acceptable_under_risk_pct = 0.0;
  double acceptable_under_risk = 0.0;
  double max_allowed_risk = 0.0;
};

using DrcVolumeOutcome = std::variant<DrcVolumeChoice, MoneyManagementError>;
DrcVolumeOutcome _choose_volume_for_drc_risk(const DrcVolumeParams& params);

// The five required numbers are nothing when the caller could not read them.
struct DynamicRiskPlanParams {
  std::string side;  // "buy" or "sell", any case
  std::optional<double> entry_price{};
  std::optional<double> stop_loss{};
  std::optional<double> target_risk{};
  std::optional<double> point{};
  std::optional<double> point_value_per_lot{};  // money per point per lot
  double volume_min = 0.0;
  double volume_max = 0.0;
  double volume_step = 0.0;
  double spread_points = 0.0;
  // Where the position would close now (bid for a buy, ask for a sell);
  // none: the entry less (buy) or plus (sell) the spread.
  std::optional<double> price_risk_entry{};
  double commission_per_lot = 0.0;
  double boost_pct = 0.0;
  double acceptable_under_risk_pct = 10.0;
  double min_lot_risk_cap = 0.0;  // money
  double min_lot_loss_cap_pct = 50.0;
  double lot_002_upgrade_cap_pct = 50.0;
};

struct DynamicRiskPlan {
  std::string risk_formula = "dynamic_risk_components_v1";
  bool spread_included_in_total = true;
  std::string side;
  double entry_price = 0.0;
  double execution_entry = 0.0;
  double stop_loss = 0.0;
  double target_risk = 0.0;
  double actual_risk = 0.0;
  double sizing_actual_risk = 0.0;
  double volume = 0.0;
  double risk_per_lot = 0.0;
  double risk_per_lot_total = 0.0;
  double base_risk_per_lot = 0.0;
  double price_risk_per_lot = 0.0;
  double spread_cost_per_lot = 0.0;
  double commission_per_lot = 0.0;
  double boost_pct = 0.0;
  bool boost_applied = false;
  double acceptable_under_risk_pct = 0.0;
  double acceptable_under_risk = 0.0;
  double max_allowed_risk = 0.0;
  double point_value_per_lot = 0.0;
  double price_risk_entry = 0.0;
  double price_risk_distance = 0.0;
  double risk_distance = 0.0;
  double spread_points = 0.0;
  double price_risk = 0.0;
  double spread_risk = 0.0;
  double commission_risk = 0.0;
  double target_volume = 0.0;
  double raw_target_volume = 0.0;
  double raw_price_target_volume = 0.0;
  std::string volume_rule = "drc_floor_to_step";
  double min_lot_risk_cap = 0.0;
  double lot_002_risk_cap = 0.0;
};

using DynamicRiskPlanOutcome = std::variant<DynamicRiskPlan, MoneyManagementError>;
DynamicRiskPlanOutcome _calculate_dynamic_risk_components_plan(const DynamicRiskPlanParams& params);

}  // namespace vantrel
