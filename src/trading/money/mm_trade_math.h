#pragma once
// A symbol's trade math (digits, point, tick size and value, point and pip
// value, contract size, commission, volume limits) assembled from loosely
// typed rows, and the money at risk of a position. Pure; never throws.
#include <initializer_list>
#include <optional>
#include <utility>

#include "core/json.h"

namespace vantrel {

// The value as a float when it converts, is finite and above 0; else 0.0.
double _mm_positive_float(const Json& value);
// The value as an integer (a real truncated toward 0) when above 0; else 0.
long long _mm_positive_int(const Json& value);
double _mm_first_positive_float(std::initializer_list<Json> values, double fallback = 0.0);
long long _mm_first_positive_int(std::initializer_list<Json> values, long long fallback = 0);
// 10 points for 3 or 5 digits, else 1 point; 0.0 without a positive point.
double _mm_pip_size_from_digits_point(const Json& digits, const Json& point);
// Each key whose target value is not positive takes the source's positive
// value: `digits` as an integer, every other key as a float.
void _mm_fill_positive_fields(Json& target, const Json& source, std::initializer_list<const char*> keys);

// What the demo broker's built-in contract of a symbol gives.
struct MmDefaultSymbolSpec {
  long long digits = 0;
  double point = 0.0;
  double pip_value = 0.0;         // money per pip for one lot
  double trade_tick_value = 0.0;  // money per point for one lot
};

inline constexpr const char* MM_METADATA_SOURCE_CHART = "chart_symbol_metadata";
inline constexpr const char* MM_METADATA_SOURCE_SPEC = "default_symbol_spec";

// The metadata form from a chart symbol metadata row (empty: none) and the
// default spec; an empty mapping without positive digits and point.
Json mm_metadata_trade_math(const Json& row, const std::optional<MmDefaultSymbolSpec>& spec);

// The full form before the account is asked: the defaults (volume step and
// minimum 0.01, maximum 100, every other number 0) with what the metadata
// form gives of the keys still missing.
Json mm_trade_math_from_metadata(const Json& metadata_form);
// The positive fields of the account's symbol info reply.
void mm_take_account_symbol_info(Json& math, const Json& info);
// The positive fields of the account's symbol costs reply for one lot.
void mm_take_account_symbol_costs(Json& math, const Json& costs);
// Pip size, point value and pip value per lot where still missing and
// their inputs are positive.
void mm_derive_missing_trade_math(Json& math);

// (risk money, risk distance): the account money lost between entry and
// stop loss with the volume; (0.0, 0.0) for no distance or a value that is
// not above 0.
std::pair<double, double> _mm_compute_risk_money(const Json& entry, const Json& stop_loss, const Json& volume,
                                                 const Json& trade_math);

// What a per-lot sizing counted for one lot over its stop distance.
struct PerLotRiskInput {
  double volume = 0.0;
  double distance = 0.0;      // entry to stop, in price
  double risk_per_lot = 0.0;  // money over the distance, before commission and boost
  double commission_per_lot = 0.0;
  double boost_pct = 0.0;
  double spread = 0.0;  // ask minus bid of the quote sized from, in price
  double point = 0.0;
};
// The sized risk split as the trade rows read it: the price part from the
// side of the book a position closes on to its stop, the spread of
// crossing the book at entry and the commission, each by the sizing's own
// measure (its boost included) so that they add up to the risk it sized.
// Writes `price_risk_per_lot`, `spread_cost_per_lot`, `price_risk`,
// `spread_risk`, `commission_risk` and `spread_points`; nothing without a
// distance and a risk per lot.
void mm_put_per_lot_risk_parts(Json& record, const PerLotRiskInput& in);

}  // namespace vantrel
