/*
 * Builds one JSON mapping of a symbol's price and money units and works out the money at risk over
 * a stop distance. Values pass from a metadata row and an optional spec into a form, then into a
 * mapping of defaults; the account replies overwrite that mapping, and the derivation fills what
 * is still not positive. The derivation belongs after the account replies, since a value it has
 * derived is not recomputed when its inputs change later. Zero stands for unknown in the mapping,
 * so the helpers turn unusable input into 0 instead of reporting it.
 */
#include "trading/money/mm_trade_math.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/value_rules.h"

namespace vantrel {

double _mm_positive_float(const Json& value) {
  const std::optional<double> v = to_finite(value);
  return v && *v > 0.0 ? *v : 0.0;
}

long long _mm_positive_int(const Json& value) {
  const std::optional<long long> v = to_int(value);
  return v && *v > 0 ? *v : 0;
}

// Candidates are tried in the order given and the first positive one wins, so callers list the
// preferred key first.
double _mm_first_positive_float(std::initializer_list<Json> values, double fallback) {
  for (const Json& value : values) {
    if (const double v = _mm_positive_float(value); v > 0.0) return v;
  }
  return fallback;
}

long long _mm_first_positive_int(std::initializer_list<Json> values, long long fallback) {
  for (const Json& value : values) {
    if (const long long v = _mm_positive_int(value); v > 0) return v;
  }
  return fallback;
}

double _mm_pip_size_from_digits_point(const Json& digits, const Json& point) {
  const double p = _mm_positive_float(point);
  if (p <= 0.0) return 0.0;
  // With 5 digits and a point of 0.00001 the pip is 0.0001; with 2 digits and a point of 0.01 it
  // is 0.01. Missing digits count as 0 and give one point.
  const long long d = _mm_positive_int(digits);
  return d == 3 || d == 5 ? p * 10.0 : p;
}

namespace mm_trade_math_cpp {

// Gives a copy, or null for a missing key or a row that is no object; the numeric helpers turn
// that null into 0, so callers need no check of their own.
Json mm_field(const Json& row, const char* key) {
  if (!row.is_object()) return Json();
  const auto it = row.find(key);
  return it == row.end() ? Json() : *it;
}

// Digits are tested as an integer because they are stored as one: 0.5 is a positive float but
// truncates to 0 digits.
bool mm_field_positive(const Json& row, const char* key) {
  return std::string_view(key) == "digits" ? _mm_positive_int(mm_field(row, key)) > 0
                                           : _mm_positive_float(mm_field(row, key)) > 0.0;
}

// Sets the keys to the value when it is positive.
void mm_take_positive(Json& math, std::initializer_list<const char*> keys, double value) {
  // An unknown value leaves what the mapping already holds, so a sparse reply cannot erase earlier
  // numbers.
  if (value <= 0.0) return;
  for (const char* key : keys) math[key] = value;
}

// The tick size and tick value are each written under both of their names, so readers of either
// key see the same number.
void mm_take_info_fields(Json& math, const Json& info) {
  if (const long long digits = _mm_positive_int(mm_field(info, "digits")); digits > 0) math["digits"] = digits;
  mm_take_positive(math, {"point"}, _mm_positive_float(mm_field(info, "point")));
  mm_take_positive(math, {"tick_size", "trade_tick_size"}, _mm_positive_float(mm_field(info, "trade_tick_size")));
  mm_take_positive(math, {"tick_value", "trade_tick_value"},
                   _mm_positive_float(mm_field(info, "trade_tick_value")));
}

}  // namespace mm_trade_math_cpp

void _mm_fill_positive_fields(Json& target, const Json& source, std::initializer_list<const char*> keys) {
  using namespace mm_trade_math_cpp;
  if (!target.is_object() || !source.is_object()) return;
  for (const char* key : keys) {
    // A positive target is kept and a source without a positive value is skipped. Getting past
    // this check proves that the key exists in the source, which the `at` calls below rely on.
    if (mm_field_positive(target, key) || !mm_field_positive(source, key)) continue;
    if (std::string_view(key) == "digits") {
      target[key] = _mm_positive_int(source.at(key));
    } else {
      target[key] = _mm_positive_float(source.at(key));
    }
  }
}

// The row has priority: the spec fills digits, point and point value only where the row gave
// nothing usable. The exception is the pip value, where a positive one in the spec wins.
Json mm_metadata_trade_math(const Json& row_in, const std::optional<MmDefaultSymbolSpec>& spec) {
  using namespace mm_trade_math_cpp;
  const Json row = row_in.is_object() ? row_in : Json::object();
  long long digits = _mm_positive_int(mm_field(row, "digits"));
  double point = _mm_positive_float(mm_field(row, "point"));
  double point_value = _mm_positive_float(mm_field(row, "point_value_usd"));
  // Without a tick size the tick is taken to be one point, so a tick value alone is enough to give
  // the point value.
  const double tick_size =
      _mm_first_positive_float({mm_field(row, "trade_tick_size"), mm_field(row, "tick_size"), Json(point)});
  const double tick_value = _mm_first_positive_float({mm_field(row, "trade_tick_value"), mm_field(row, "tick_value")});
  const double contract = _mm_positive_float(mm_field(row, "trade_contract_size"));
  const double volume_min = _mm_first_positive_float({mm_field(row, "volume_min"), mm_field(row, "volume_min_lots")});
  const double volume_max = _mm_first_positive_float({mm_field(row, "volume_max"), mm_field(row, "volume_max_lots")});
  const double volume_step =
      _mm_first_positive_float({mm_field(row, "volume_step"), mm_field(row, "volume_step_lots")});
  const double commission = _mm_positive_float(mm_field(row, "commission_per_lot"));

  // Scales the money of one tick down to one point: a tick of 0.25 worth 12.5 with a point of 0.01
  // gives 12.5 * 0.01 / 0.25 = 0.5.
  if (point_value <= 0.0 && point > 0.0 && tick_size > 0.0 && tick_value > 0.0)
    point_value = tick_value * point / tick_size;
  if (spec) {
    if (digits <= 0) digits = std::max<long long>(0, spec->digits);
    if (point <= 0.0) point = _mm_positive_float(Json(spec->point));
    if (point_value <= 0.0) {
      // Uses the digits and point just completed from the spec, so this must follow those two
      // steps. A pip value of 10 with a point of 0.00001 and a pip of 0.0001 gives 1 per point.
      const double pip = _mm_pip_size_from_digits_point(Json(digits), Json(point));
      point_value = spec->pip_value > 0.0 && point > 0.0 && pip > 0.0 ? spec->pip_value * point / pip
                                                                      : _mm_positive_float(Json(spec->trade_tick_value));
    }
  }
  // Also guarantees a positive point for the division by it below.
  if (digits <= 0 || point <= 0.0) return Json::object();

  const double pip_size = _mm_pip_size_from_digits_point(Json(digits), Json(point));
  const double pip_value = spec && _mm_positive_float(Json(spec->pip_value)) > 0.0 ? spec->pip_value
                                                                                   : point_value * pip_size / point;
  const double tick = tick_size > 0.0 ? tick_size : point;
  const double tick_money = tick_value > 0.0 ? tick_value : point_value;
  Json math = Json::object();
  math["digits"] = digits;
  math["point"] = point;
  math["tick_size"] = tick;
  math["trade_tick_size"] = tick;
  math["tick_value"] = tick_money;
  math["trade_tick_value"] = tick_money;
  math["trade_contract_size"] = contract;
  math["pip_size"] = pip_size;
  math["pip_value_per_lot"] = pip_value;
  math["pip_value"] = pip_value;
  math["point_value_usd"] = point_value;
  math["commission_per_lot"] = commission;
  math["volume_step"] = volume_step;
  math["volume_min"] = volume_min;
  math["volume_max"] = volume_max;
  // The label depends only on whether the row had any key, not on how many of the numbers came
  // from it.
  math["metadata_source"] = row.empty() ? MM_METADATA_SOURCE_SPEC : MM_METADATA_SOURCE_CHART;
  return math;
}

// Each key is seeded first, so later steps find a complete mapping; the zeros mark what may still
// be filled.
Json mm_trade_math_from_metadata(const Json& metadata_form) {
  Json math = Json::object();
  math["digits"] = 0;
  for (const char* key : {"point", "tick_size", "tick_value", "trade_tick_size", "trade_tick_value",
                          "trade_contract_size", "pip_size", "pip_value_per_lot", "point_value_usd",
                          "commission_per_lot"})
    math[key] = 0.0;
  math["volume_step"] = 0.01;
  math["volume_min"] = 0.01;
  math["volume_max"] = 100.0;
  // The defaults of the volume limits are positive, so the metadata's never
  // replace them; nor does its contract size.
  _mm_fill_positive_fields(math, metadata_form,
                           {"digits", "point", "tick_size", "tick_value", "trade_tick_size", "trade_tick_value",
                            "pip_size", "pip_value_per_lot", "point_value_usd", "commission_per_lot",
                            "volume_step", "volume_min", "volume_max"});
  return math;
}

// Overwrites instead of filling: a positive number from the account replaces the metadata's value
// or the default, volume limits included.
void mm_take_account_symbol_info(Json& math, const Json& info) {
  using namespace mm_trade_math_cpp;
  if (!info.is_object() || info.empty()) return;
  mm_take_info_fields(math, info);
  for (const char* key : {"trade_contract_size", "volume_step", "volume_min", "volume_max"})
    mm_take_positive(math, {key}, _mm_positive_float(mm_field(info, key)));
}

void mm_take_account_symbol_costs(Json& math, const Json& costs) {
  using namespace mm_trade_math_cpp;
  if (!costs.is_object() || costs.empty()) return;
  const Json symbol_info = mm_field(costs, "symbol_info");
  mm_take_info_fields(math, symbol_info);
  // The figure for the whole reply goes before the one nested in its `symbol_info`, and within
  // each the explicit per-lot key goes first.
  mm_take_positive(math, {"pip_value_per_lot"},
                   _mm_first_positive_float({mm_field(costs, "pip_value_per_lot"), mm_field(costs, "pip_value"),
                                             mm_field(symbol_info, "pip_value_per_lot"),
                                             mm_field(symbol_info, "pip_value")}));
  // Read as a signed number because a cost may come as a negative amount: -7 is stored as 7, where
  // the positive-only helper would drop it.
  const std::optional<double> commission = to_finite(mm_field(costs, "commission_per_lot"));
  if (commission) mm_take_positive(math, {"commission_per_lot"}, std::fabs(*commission));
}

// The steps build on each other: pip size, then point value, then pip value from both. With 5
// digits, point and tick size 0.00001 and tick value 1, they give 0.0001, 1 and 1 * 0.0001 /
// 0.00001 = 10.
void mm_derive_missing_trade_math(Json& math) {
  using namespace mm_trade_math_cpp;
  const double point = _mm_positive_float(mm_field(math, "point"));
  if (_mm_positive_float(mm_field(math, "pip_size")) <= 0.0)
    math["pip_size"] = _mm_pip_size_from_digits_point(mm_field(math, "digits"), Json(point));
  const double tick_size = _mm_positive_float(mm_field(math, "tick_size"));
  const double tick_value = _mm_positive_float(mm_field(math, "tick_value"));
  if (_mm_positive_float(mm_field(math, "point_value_usd")) <= 0.0 && point > 0.0 && tick_size > 0.0 &&
      tick_value > 0.0)
    math["point_value_usd"] = tick_value * point / tick_size;
  const double point_value = _mm_positive_float(mm_field(math, "point_value_usd"));
  const double pip_size = _mm_positive_float(mm_field(math, "pip_size"));
  if (_mm_positive_float(mm_field(math, "pip_value_per_lot")) <= 0.0 && point_value > 0.0 && pip_size > 0.0 &&
      point > 0.0)
    math["pip_value_per_lot"] = point_value * pip_size / point;
}

// Prices one lot over the distance, then multiplies by the volume. Entry 1.1000, stop 1.0950,
// point 0.00001 and point value 1 make 500 points, so 500 per lot and 100 for 0.2 lots. The
// distance is absolute, so the result is the same for either side of the entry.
std::pair<double, double> _mm_compute_risk_money(const Json& entry, const Json& stop_loss, const Json& volume,
                                                 const Json& trade_math) {
  using namespace mm_trade_math_cpp;
  const std::optional<double> e = to_finite(entry);
  const std::optional<double> s = to_finite(stop_loss);
  const std::optional<double> v = to_finite(volume);
  if (!e || !s || !v || *e <= 0.0 || *s <= 0.0 || *v <= 0.0) return {0.0, 0.0};
  const double distance = std::fabs(*e - *s);
  if (!(distance > 0.0)) return {0.0, 0.0};
  // Takes the size of a number whatever its sign; missing or non-finite ones become 0 and rule out
  // the branch that needs them.
  const auto magnitude = [&](const char* key) {
    const std::optional<double> x = to_finite(mm_field(trade_math, key));
    return x ? std::fabs(*x) : 0.0;
  };
  const double point = magnitude("point");
  const double point_value = magnitude("point_value_usd");
  const double tick_size = magnitude("tick_size");
  const double tick_value = magnitude("tick_value");
  const double contract = magnitude("trade_contract_size");
  // Point, tick and contract size are alternatives in that order, and a pair is used only when
  // both halves are known. If none applies the money stays 0 while the distance is still returned,
  // so zero money does not imply zero distance.
  double per_lot = 0.0;
  if (point > 0.0 && point_value > 0.0) {
    per_lot = distance / point * point_value;
  } else if (tick_size > 0.0 && tick_value > 0.0) {
    per_lot = distance / tick_size * tick_value;
  } else if (contract > 0.0) {
    per_lot = distance * contract;
  }
  return {per_lot * *v, distance};
}

// With risk per lot 500, distance 0.005, spread 0.0001, boost 10 and commission 7, the spread part
// is 500 * 0.02 * 1.1 = 11 and the price part 550 - 11 = 539. At 0.2 lots that is 2.2, 107.8 and a
// commission of 1.54, together (500 + 7) * 1.1 * 0.2 = 111.54.
void mm_put_per_lot_risk_parts(Json& record, const PerLotRiskInput& in) {
  const auto usable = [](double v) { return std::isfinite(v) && v > 0.0; };
  if (!record.is_object() || !usable(in.distance) || !usable(in.risk_per_lot)) return;
  const double volume = std::isfinite(in.volume) ? std::max(0.0, in.volume) : 0.0;
  const double boost = std::isfinite(in.boost_pct) && in.boost_pct > 0.0 ? 1.0 + in.boost_pct / 100.0 : 1.0;
  // Capping the spread at the distance keeps the price part from going negative; the clamp needs
  // the positive distance checked above.
  const double spread = std::isfinite(in.spread) ? std::clamp(in.spread, 0.0, in.distance) : 0.0;
  const double commission = std::isfinite(in.commission_per_lot) ? std::fabs(in.commission_per_lot) : 0.0;
  const double spread_per_lot = in.risk_per_lot * spread / in.distance * boost;
  const double price_per_lot = in.risk_per_lot * boost - spread_per_lot;
  record["price_risk_per_lot"] = price_per_lot;
  record["spread_cost_per_lot"] = spread_per_lot;
  record["price_risk"] = price_per_lot * volume;
  record["spread_risk"] = spread_per_lot * volume;
  record["commission_risk"] = commission * boost * volume;
  record["spread_points"] = usable(in.point) ? spread / in.point : 0.0;
}

}  // namespace vantrel
