/*
 * Turns a stop distance into a volume: the target risk is divided by what one lot would lose
 * between entry and stop, commission and boost included, and the quotient goes with the symbol's
 * volume limits to the volume chooser. Helpers first settle each input from ranked sources, and an
 * input the sizing cannot do without ends it early. The results go into a copy of the meta, whose
 * stored risk target and symbol figures become inputs the next time it is sized.
 */
#include "trading/pending/pending_order_resize.h"

#include <cmath>
#include <string>

#include "core/value_rules.h"
#include "trading/money/mm_trade_math.h"
#include "trading/money/volume_sizing.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel {

namespace pending_order_resize_cpp {

// A missing key or a record that is no object gives a shared null, so lookups can be chained
// without checks. The result refers into the record, which must outlive it.
const Json& field(const Json& record, const char* key) {
  static const Json none;
  if (!record.is_object()) return none;
  const auto at = record.find(key);
  return at == record.end() ? none : *at;
}

// The settings win over the meta, and a mode that trims to nothing passes the choice on. " Percent
// " reads as "percent".
std::string risk_mode(const Json& meta, const Json& settings) {
  for (const Json* source : {&settings, &meta}) {
    const std::string mode = to_lower(trim(to_text(field(*source, "risk_mode"))));
    if (!mode.empty()) return mode;
  }
  return "fixed";
}

// Zero counts as not given, so a 0 in the settings falls through to the meta. A negative number
// ends the search and is returned; target_risk then ignores it.
double risk_value(const Json& meta, const Json& settings) {
  for (const Json* source : {&settings, &meta})
    if (const std::optional<double> value = to_finite(field(*source, "risk_value")); value && *value != 0)
      return *value;
  return 0.0;
}

// Unlike risk_value, a boost present in the settings decides even when it is 0 or unreadable, so a
// 0 there switches off the meta's boost.
double boost_pct(const Json& meta, const Json& settings) {
  const Json& own = field(settings, "boost_pct");
  if (!own.is_null()) return to_finite(own).value_or(0.0);
  return to_finite(field(meta, "boost_pct")).value_or(0.0);
}

// With percent risk, a value of 2 on an equity of 10000 gives 200. In other modes the value is
// itself the amount of money.
double target_risk(const Json& meta, const PendingResizeFacts& facts, const std::string& mode, double value) {
  double target = 0.0;
  if (mode == "percent") {
    if (value > 0 && facts.connected) {
      const double account = _mm_first_positive_float(
          {field(facts.account_info, "equity"), field(facts.account_info, "balance")});
      if (account > 0) target = account * value / 100.0;
    }
  } else if (value > 0) {
    target = value;
  }
  // Without a connection, account figures or a usable value, the risk the meta was last sized with
  // stands in. The negated test also catches a NaN.
  if (!(target > 0)) target = to_finite(field(meta, "risk_target")).value_or(0.0);
  return std::isfinite(target) && target > 0 ? target : 0.0;
}

// The sign is dropped so that a commission given as -7 still adds 7 to the loss per lot. A finite
// 0 ends the search too.
double first_finite_abs(std::initializer_list<const Json*> values) {
  for (const Json* value : values)
    if (const std::optional<double> number = to_finite(*value)) return std::fabs(*number);
  return 0.0;
}

// A 0 means the figure is unknown, except for the three volume limits, which symbol_facts always
// fills.
struct SymbolFacts {
  long long digits = 0;
  double point = 0, tick_size = 0, tick_value = 0;
  double volume_min = 0, volume_max = 0, volume_step = 0;
  double pip_size = 0, pip_value_per_lot = 0;
};

// The meta's own figures come first. For tick size and tick value the local math outranks the
// symbol info, while for digits and point it comes last.
SymbolFacts symbol_facts(const Json& meta, const PendingResizeFacts& facts) {
  const Json& info = facts.symbol_info;
  const Json& costs = facts.symbol_costs;
  const Json& cinfo = field(costs, "symbol_info");
  const Json& local = facts.local_math;
  const auto f = [](const Json& record, const char* key) { return field(record, key); };
  SymbolFacts s;
  s.digits =
      _mm_first_positive_int({f(meta, "digits"), f(info, "digits"), f(cinfo, "digits"), f(local, "digits")});
  s.point =
      _mm_first_positive_float({f(meta, "point"), f(info, "point"), f(cinfo, "point"), f(local, "point")});
  s.tick_size = _mm_first_positive_float(
      {f(meta, "tick_size"), f(meta, "trade_tick_size"), f(local, "trade_tick_size"), f(local, "tick_size"),
       f(info, "trade_tick_size"), f(info, "tick_size"), f(cinfo, "trade_tick_size"), f(cinfo, "tick_size")});
  s.tick_value = _mm_first_positive_float({f(meta, "tick_value"), f(meta, "trade_tick_value"),
                                           f(local, "trade_tick_value"), f(local, "tick_value"),
                                           f(info, "trade_tick_value"), f(info, "tick_value"),
                                           f(cinfo, "trade_tick_value"), f(cinfo, "tick_value")});
  s.volume_min =
      _mm_first_positive_float({f(meta, "volume_min"), f(info, "volume_min"), f(cinfo, "volume_min"),
                                f(info, "volume_min_lots"), f(cinfo, "volume_min_lots")});
  s.volume_max =
      _mm_first_positive_float({f(meta, "volume_max"), f(info, "volume_max"), f(cinfo, "volume_max"),
                                f(info, "volume_max_lots"), f(cinfo, "volume_max_lots")});
  s.volume_step =
      _mm_first_positive_float({f(meta, "volume_step"), f(info, "volume_step"), f(cinfo, "volume_step"),
                                f(info, "volume_step_lots"), f(cinfo, "volume_step_lots")});
  // Digits and point must be settled before this, because the fallback pip size is worked out from
  // them.
  s.pip_size = _mm_first_positive_float({f(meta, "pip_size"), f(local, "pip_size")},
                                        _mm_pip_size_from_digits_point(Json(s.digits), Json(s.point)));
  s.pip_value_per_lot =
      _mm_first_positive_float({f(meta, "pip_value_per_lot"), f(local, "pip_value_per_lot"),
                                f(local, "pip_value"), f(costs, "pip_value_per_lot"), f(costs, "pip_value"),
                                f(cinfo, "pip_value_per_lot"), f(cinfo, "pip_value")});
  // Limits nobody gave: a hundredth of a lot up to a hundred lots.
  if (!(s.volume_step > 0)) s.volume_step = s.volume_min > 0 ? s.volume_min : 0.01;
  // The step is already positive here, so a missing minimum takes it over: a lone step of 0.1
  // gives a minimum of 0.1. A maximum below the minimum is replaced as well: 50 against a minimum
  // of 200 becomes 200.
  if (!(s.volume_min > 0)) s.volume_min = s.volume_step > 0 ? s.volume_step : 0.01;
  if (!(s.volume_max > 0) || s.volume_max < s.volume_min) s.volume_max = std::max(s.volume_min, 100.0);
  return s;
}

}  // namespace pending_order_resize_cpp

namespace porz = pending_order_resize_cpp;

// Reads mode and value through the helpers the sizing uses, so both agree on when equity or
// balance matters.
bool pending_resize_needs_account_info(const Json& meta, const Json& settings) {
  return porz::risk_mode(meta, settings) == "percent" && porz::risk_value(meta, settings) > 0;
}

// Each early return comes before the first write, so a meta is never left half sized. A meta that
// is no object yields an empty object.
Json _pending_order_recalculate_volume_for_sl(const Json& meta, const Json& stop_loss, const Json& entry_in,
                                              const PendingResizeFacts& facts) {
  using namespace pending_order_resize_cpp;
  Json out = meta.is_object() ? meta : Json::object();
  // The caller's entry wins, then the meta's price, then its entry; levels that are not above 0
  // are passed over.
  std::optional<double> entry = _pending_order_norm_level(entry_in);
  if (!entry) entry = _pending_order_norm_level(field(out, "price"));
  if (!entry) entry = _pending_order_norm_level(field(out, "entry"));
  const std::optional<double> stop = _pending_order_norm_level(stop_loss);
  if (!entry || !stop) return out;
  const std::string side = to_lower(trim(to_text(field(out, "side"))));
  // A stop equal to the entry fails for both sides. A side that is neither buy nor sell is not
  // checked here.
  if ((side == "buy" && !(*stop < *entry)) || (side == "sell" && !(*stop > *entry))) return out;
  const std::string symbol = trim(to_text(field(out, "symbol")));
  if (symbol.empty()) return out;

  const Json& settings = facts.settings.is_object() ? facts.settings : Json::object();
  const std::string mode = risk_mode(out, settings);
  const double value = risk_value(out, settings);
  const double boost = boost_pct(out, settings);
  const double target = target_risk(out, facts, mode, value);
  if (!(target > 0)) return out;

  const SymbolFacts s = symbol_facts(out, facts);
  const double distance = std::fabs(*entry - *stop);
  const std::optional<double> point = s.point > 0 ? std::optional<double>(s.point) : std::nullopt;
  // A distance close to zero would make the loss per lot tiny and the volume enormous.
  if (!(distance > _price_tolerance_from_point(*entry, point))) return out;

  double risk_per_lot = 0.0;
  Json stop_pips;
  // Pips are preferred: 0.0020 at a pip size of 0.0001 is 20 pips, and at 10 per pip one lot loses
  // 200. The tick route leaves stop_pips null.
  if (s.pip_size > 0 && s.pip_value_per_lot > 0) {
    const double pips = distance / s.pip_size;
    stop_pips = pips;
    risk_per_lot = pips * s.pip_value_per_lot;
  } else if (s.tick_size > 0 && s.tick_value > 0) {
    risk_per_lot = distance / s.tick_size * s.tick_value;
  } else {
    return out;
  }
  const double commission =
      first_finite_abs({&field(out, "commission_per_lot"), &field(facts.symbol_costs, "commission_per_lot")});
  double total = risk_per_lot + commission;
  // The boost raises the commission too: 200 plus 7 with a boost of 10 gives 227.7. A higher total
  // means a smaller volume, and a negative boost changes nothing.
  if (boost > 0) total *= 1.0 + boost / 100.0;
  if (!std::isfinite(total) || !(total > 0)) return out;
  const double target_volume = target / total;
  const std::optional<RiskVolumeChoice> choice =
      _choose_volume_for_risk(target_volume, target, total, s.volume_min, s.volume_max, s.volume_step);
  if (!choice) return out;

  double point_value = 0.0;
  // Scales the pip or tick value down to one point: 10 per pip, a point of 0.00001 and a pip of
  // 0.0001 give 1.
  if (s.point > 0 && s.pip_size > 0 && s.pip_value_per_lot > 0) {
    point_value = s.pip_value_per_lot * s.point / s.pip_size;
  } else if (s.tick_size > 0 && s.tick_value > 0 && s.point > 0) {
    point_value = s.tick_value * s.point / s.tick_size;
  }
  out["book_authoritative"] = true;
  out["price"] = *entry;
  out["entry"] = *entry;
  out["sl"] = *stop;
  // The broker order keeps its volume; the line and the book show the new one.
  if (!(to_finite(field(out, "broker_volume")).value_or(0.0) > 0)) {
    // Must be read before the volume is overwritten below. Once a positive broker volume is
    // recorded it stays: an order placed at 0.5 and re-sized to 0.3, then 0.2, still shows 0.5.
    const double held = to_finite(field(out, "volume")).value_or(0.0);
    out["broker_volume"] = held > 0 ? Json(held) : Json();
  }
  out["volume"] = choice->volume;
  out["risk_mode"] = mode;
  out["risk_value"] = value;
  // target_risk falls back on this at a later re-size.
  out["risk_target"] = target;
  out["risk_actual"] = choice->actual_risk;
  out["risk_entry"] = *entry;
  out["risk_stop"] = *stop;
  out["risk_distance"] = distance;
  out["risk_per_lot"] = risk_per_lot;
  out["risk_per_lot_total"] = total;
  out["commission_per_lot"] = commission;
  out["boost_pct"] = boost;
  out["pip_size"] = s.pip_size;
  out["pip_value_per_lot"] = s.pip_value_per_lot;
  out["stop_pips"] = stop_pips;
  out["tick_size"] = s.tick_size;
  out["tick_value"] = s.tick_value;
  // Both spellings of the tick keys are written with one value, so readers of either agree.
  out["trade_tick_size"] = s.tick_size;
  out["trade_tick_value"] = s.tick_value;
  out["point"] = s.point;
  out["digits"] = s.digits;
  // A point value already in the meta survives when none could be worked out now.
  if (point_value > 0 || !out.contains("point_value_usd")) out["point_value_usd"] = point_value;
  out["volume_min"] = s.volume_min;
  out["volume_max"] = s.volume_max;
  out["volume_step"] = s.volume_step;
  out["target_volume"] = target_volume;
  // The parts follow the new volume and distance; the spread is the one the
  // order was first sized with.
  PerLotRiskInput parts;
  parts.volume = choice->volume;
  parts.distance = distance;
  parts.risk_per_lot = risk_per_lot;
  parts.commission_per_lot = commission;
  parts.boost_pct = boost;
  parts.point = s.point;
  // Points become a price distance, the unit of the stop distance: 12 points of 0.00001 are
  // 0.00012.
  parts.spread = to_finite(field(meta, "spread_points")).value_or(0.0) * s.point;
  mm_put_per_lot_risk_parts(out, parts);
  return out;
}

}  // namespace vantrel
