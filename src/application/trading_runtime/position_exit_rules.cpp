/*
 * Works out what a change to an open position should send and show, and which volume a partial
 * close may use. Gaps in a position can be filled from its chart line, and the plan for new levels
 * then reads entry, side and current levels from that position. For closes, the symbol's limits
 * are derived first and handed to the quantizer, which returns a volume that meets them or
 * nothing. The remaining functions parse actions, compare prices and build messages. Nothing is
 * kept between calls, and a price or volume field counts as set only when it is a finite number
 * above 0.
 */
#include "application/trading_runtime/position_exit_rules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "application/trading_runtime/market_open.h"
#include "core/value_rules.h"
#include "trading/money/volume_sizing.h"

namespace vantrel {

namespace position_exit_rules_cpp {

// Slack for comparing volumes: far below the 0.01 step, yet wide enough to absorb floating-point
// noise.
constexpr double LOT_EPS = 1e-9;
constexpr double STEP_EPS = 1e-12;

double two_decimals(double value) {
  return round_half_even(value, 2);
}

// A row that is no object, a missing key and a value of 0 or less all give nothing, so callers
// need no checks of their own.
std::optional<double> positive_field(const Json& row, const char* key) {
  if (!row.is_object() || !row.contains(key)) return std::nullopt;
  return set_level(row[key]);
}

bool has_set(const Json& row, const char* key) {
  return positive_field(row, key).has_value();
}

std::string side_text(const Json& value) {
  return value.is_string() ? to_lower(trim(value.get<std::string>())) : std::string();
}

}  // namespace position_exit_rules_cpp

namespace pxr = position_exit_rules_cpp;

std::optional<double> set_level(const Json& value) {
  const std::optional<double> number = to_finite(value);
  if (!number || *number <= 0) return std::nullopt;
  return number;
}

// The chart only fills gaps: a value already set on the position stays. The position is taken by
// value and returned, and one that is no object starts as an empty object.
Json fill_position_from_chart(Json position, const Json& chart,
                              const std::optional<std::string>& given_symbol) {
  if (!position.is_object()) position = Json::object();
  if (!chart.is_object()) return position;
  if (const auto entry = pxr::positive_field(chart, "entry");
      entry && !pxr::has_set(position, "price_open") && !pxr::has_set(position, "price")) {
    position["price_open"] = *entry;
    // An existing `price` key is left alone even when it holds 0; `price_open` is enough, since
    // position_entry reads it first.
    if (!position.contains("price")) position["price"] = *entry;
  }
  const std::string chart_side = pxr::side_text(chart.value("side", Json()));
  const std::string own_side = pxr::side_text(position.value("side", Json()));
  // The chart's side is used only when it is a clear buy or sell and the position's own is
  // neither. The numeric `type` is added just when the key is absent.
  if ((chart_side == "buy" || chart_side == "sell") && own_side != "buy" && own_side != "sell") {
    position["side"] = chart_side;
    if (!position.contains("type")) position["type"] = chart_side == "buy" ? 0 : 1;
  }
  if (trim(to_text(position.value("symbol", Json()))).empty()) {
    std::string symbol = trim(to_text(chart.value("symbol", Json())));
    // The caller's symbol is the last choice, after the position's own and the chart's.
    if (symbol.empty() && given_symbol) symbol = trim(*given_symbol);
    if (!symbol.empty()) position["symbol"] = to_upper(symbol);
  }
  if (const auto volume = pxr::positive_field(chart, "volume"); volume && !pxr::has_set(position, "volume"))
    position["volume"] = *volume;
  for (const char* level : {"sl", "tp"})
    if (const auto value = pxr::positive_field(chart, level); value && !pxr::has_set(position, level))
      position[level] = *value;
  return position;
}

double position_entry(const Json& position) {
  if (const auto open = pxr::positive_field(position, "price_open")) return *open;
  return pxr::positive_field(position, "price").value_or(0);
}

// A `type` of 0 or 1 outranks the `side` text. Otherwise the text is returned trimmed and in lower
// case, and it may be empty or some other word, so callers must compare it with both sides.
std::string position_side(const Json& position) {
  const std::optional<long long> type =
      position.is_object() ? to_int(position.value("type", Json())) : std::nullopt;
  if (type == 0) return "buy";
  if (type == 1) return "sell";
  return position.is_object() ? pxr::side_text(position.value("side", Json())) : std::string();
}

// An absent argument leaves that level alone, 0 or less removes it, and a positive value sets it.
// With a current stop of 1.08, no `sl` keeps 1.08 in effect, while an `sl` of 0 leaves no stop in
// effect.
PositionModifyPlan plan_position_modify(const Json& position, std::optional<double> sl,
                                        std::optional<double> tp, const Json& settings,
                                        const Json& trade_math) {
  PositionModifyPlan plan;
  plan.send_sl = sl;
  plan.send_tp = tp;
  plan.current_sl = pxr::positive_field(position, "sl");
  plan.current_tp = pxr::positive_field(position, "tp");
  const auto effective = [](std::optional<double> given,
                            std::optional<double> current) -> std::optional<double> {
    if (!given) return current;
    if (*given <= 0) return std::nullopt;
    return given;
  };
  plan.effective_sl = effective(sl, plan.current_sl);
  plan.effective_tp = effective(tp, plan.current_tp);
  // A default target is added only when a stop is being set, the caller said nothing about the
  // target and none is in force. An explicit `tp` of 0 is a removal and therefore keeps the
  // default out.
  if (sl && *sl > 0 && !tp && !plan.effective_tp && settings.is_object() &&
      truthy(settings.value("default_tp_enabled", Json(false)))) {
    std::optional<int> digits;
    if (const auto d = to_int(trade_math.value("digits", Json())); d && *d >= 0)
      digits = static_cast<int>(*d);
    const std::optional<double> point = pxr::positive_field(trade_math, "point");
    // A dragged stop lies between ticks; the target follows the stop the
    // broker keeps, the one rounded to the symbol's digits.
    const double stop = digits ? _round_price_for_digits(*sl, *digits).value_or(*sl) : *sl;
    const std::optional<double> default_tp = _risk_trade_default_tp_price(
        position_entry(position), stop, position_side(position), digits, point.value_or(0), settings);
    // If no default can be worked out, the plan goes on with the stop alone.
    if (default_tp) {
      plan.send_tp = default_tp;
      plan.effective_tp = default_tp;
    }
  }
  // What to show at once: the level being sent, with a removal shown as none, or else the level
  // that stays in effect. This comes after the default target, so that one is included.
  plan.optimistic_sl = plan.send_sl ? effective(plan.send_sl, std::nullopt) : plan.effective_sl;
  plan.optimistic_tp = plan.send_tp ? effective(plan.send_tp, std::nullopt) : plan.effective_tp;
  return plan;
}

// Two absent levels are the same and an absent one differs from any number, 0 included.
bool same_level(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return !a && !b;
  return std::fabs(*a - *b) <= 1e-12;
}

std::string sl_tp_updated_text(long long ticket, std::optional<double> sl, std::optional<double> tp) {
  std::string text = "SL/TP updated (ticket=" + std::to_string(ticket) + ").";
  // Only an absent level is left out of the text; one sent as 0 to remove it is still printed.
  if (sl) text += " SL=" + format_g(*sl);
  if (tp) text += " TP=" + format_g(*tp);
  return text;
}

PartialCloseLimits partial_close_limits(const Json& symbol_info, double current_volume) {
  const double symbol_min =
      to_finite(symbol_info.is_object() ? symbol_info.value("volume_min", Json()) : Json()).value_or(0);
  const double symbol_max =
      to_finite(symbol_info.is_object() ? symbol_info.value("volume_max", Json()) : Json()).value_or(0);
  PartialCloseLimits limits;
  // The minimum never falls below 0.01: a `volume_min` of 0.001 rounds to 0.00 and is raised to
  // 0.01.
  limits.minimum = symbol_min > 0 ? std::max(0.01, pxr::two_decimals(symbol_min)) : 0.01;
  // A maximum that is missing or below the minimum is replaced by the larger of minimum and
  // current volume, so that it cannot block a full close.
  limits.maximum =
      symbol_max > 0 && symbol_max >= limits.minimum ? symbol_max : std::max(limits.minimum, current_volume);
  return limits;
}

namespace position_exit_rules_cpp {

// Checks the volume as rounded to two decimals, and also what would stay open. With 0.05 open and
// a minimum of 0.02, closing 0.03 passes, but closing 0.04 fails because it would leave 0.01.
bool valid_close_volume(double raw, double current, const PartialCloseLimits& limits) {
  if (!std::isfinite(raw)) return false;
  const double v = two_decimals(raw);
  if (!(v > 0) || v > current + LOT_EPS || v > limits.maximum + LOT_EPS) return false;
  // A full close is exempt from the minimum, so a position smaller than that can still be closed.
  if (std::fabs(v - current) > LOT_EPS && v < limits.minimum - LOT_EPS) return false;
  const double rest = two_decimals(current - v);
  return rest <= LOT_EPS || rest >= limits.minimum - LOT_EPS;
}

// The small addition undoes binary error: 0.29 * 100 comes out just under 29 and would otherwise
// be cut to 0.28. The subtraction in ceil_step does the same for 0.07 * 100, which lands just
// above 7.
double floor_step(double request) {
  return std::floor(request * 100 + STEP_EPS) / 100;
}
double ceil_step(double request) {
  return std::ceil(request * 100 - STEP_EPS) / 100;
}

std::optional<double> positive_two_decimals(double v) {
  const double out = two_decimals(v);
  if (!(out > 0)) return std::nullopt;
  return out;
}

}  // namespace position_exit_rules_cpp

// "exact" and the two rounding modes try a single volume and give nothing when it is not valid. No
// mode, or an unknown one, searches for the valid volume nearest to the request.
std::optional<double> quantize_partial_close_volume(double current, double requested,
                                                    const PartialCloseLimits& limits,
                                                    const std::optional<std::string>& mode) {
  if (!std::isfinite(current) || !std::isfinite(requested) || current <= 0 || requested <= 0)
    return std::nullopt;
  const std::string how = mode ? to_lower(trim(*mode)) : std::string();
  const auto valid = [&](double v) { return pxr::valid_close_volume(v, current, limits); };
  if (how == "exact") {
    const double v = pxr::two_decimals(requested);
    // The request must already lie on the 0.01 step: 0.125 is refused here, while the rounding
    // modes turn it into 0.13 or 0.12.
    if (std::fabs(v - requested) > pxr::LOT_EPS || !valid(v)) return std::nullopt;
    return pxr::positive_two_decimals(v);
  }
  if (how == "round_high" || how == "round_low") {
    const double v = how == "round_high" ? pxr::ceil_step(requested) : pxr::floor_step(requested);
    if (!valid(v)) return std::nullopt;
    return pxr::positive_two_decimals(v);
  }
  std::vector<double> candidates;
  const auto add = [&](double raw) {
    if (!valid(raw)) return;
    const double v = pxr::two_decimals(raw);
    // Compared as two-decimal text, so volumes that differ only by floating-point noise are
    // entered once.
    const std::string text = format_fixed(v, 2);
    for (double c : candidates)
      if (format_fixed(c, 2) == text) return;
    candidates.push_back(v);
  };
  add(requested);
  add(pxr::floor_step(requested));
  add(pxr::ceil_step(requested));
  add(current);
  // The largest partial close that still leaves the minimum open. With 0.10 open, a minimum of
  // 0.03 and 0.08 requested, 0.08 would leave too little; this adds 0.07, which is nearer than the
  // full 0.10 and wins.
  if (current > limits.minimum) add(current - limits.minimum);
  if (candidates.empty()) return std::nullopt;
  const auto closes_all = [&](double v) { return std::fabs(v - current) <= pxr::LOT_EPS; };
  std::stable_sort(candidates.begin(), candidates.end(), [&](double a, double b) {
    const double da = std::fabs(a - requested), db = std::fabs(b - requested);
    if (da != db) return da < db;
    // At equal distance a partial close beats a full one: with 0.05 open, a minimum of 0.02 and
    // 0.04 requested, 0.03 is chosen over 0.05. After that the larger volume goes first.
    if (closes_all(a) != closes_all(b)) return !closes_all(a);
    const double ra = std::fabs(current - a), rb = std::fabs(current - b);
    if (ra != rb) return ra < rb;
    return a > b;
  });
  return pxr::positive_two_decimals(candidates.front());
}

std::string partial_exit_round_mode_label(const std::optional<std::string>& mode) {
  const std::string how = mode ? to_lower(trim(*mode)) : std::string();
  if (how == "exact") return "Exact Vol";
  if (how == "round_low") return "Round Low";
  return "Round High";
}

std::string partial_exit_invalid_text(double requested_volume, const std::optional<std::string>& mode) {
  // Three decimals, so that a request such as 0.125 shows the digit that made it fail.
  return "Partial exit volume " + format_fixed(requested_volume, 3) + " is not valid with " +
         partial_exit_round_mode_label(mode) + ". Partial exit cannot be executed.";
}

std::optional<TradeLineAction> parse_trade_line_action(std::string_view action) {
  const std::string text = to_lower(trim(action));
  if (text == "close") return TradeLineAction{TradeLineActionKind::close, 0};
  if (text == "rf") return TradeLineAction{TradeLineActionKind::move_to_entry, 0};
  if (text == "cancel_tp") return TradeLineAction{TradeLineActionKind::cancel_tp, 0};
  if (text == "cancel_sl") return TradeLineAction{TradeLineActionKind::cancel_sl, 0};
  // Only these percentages are accepted, and the whole text must match: "close_15" gives nothing.
  for (int percent : {5, 10, 20, 25, 30, 50, 75})
    if (text == "close_" + std::to_string(percent))
      return TradeLineAction{TradeLineActionKind::close_percent, percent};
  return std::nullopt;
}

// An unknown price or side gives true, so missing data does not count as a price short of the
// entry. Otherwise the price must be beyond the entry by more than the tolerance, on the
// profitable side.
bool price_past_entry(const std::string& side, double entry, double current_price,
                      std::optional<double> point) {
  if (current_price <= 0) return true;
  const double tolerance = _price_tolerance_from_point(entry, point);
  if (side == "buy") return current_price > entry + tolerance;
  if (side == "sell") return current_price < entry - tolerance;
  return true;
}

double position_current_price(const Json& position) {
  // `price` comes last because it can hold the entry, as position_entry reads it.
  for (const char* key : {"price_current", "current_price", "price"})
    if (const auto price = pxr::positive_field(position, key)) return *price;
  return 0;
}

// Both parts are needed, "not found" and one of the three nouns, so "Symbol not found" does not
// count as a closed position.
bool close_error_means_closed(std::string_view error) {
  const std::string text = to_lower(error);
  if (text.find("not found") == std::string::npos) return false;
  for (const char* what : {"position", "order", "ticket"})
    if (text.find(what) != std::string::npos) return true;
  return false;
}

}  // namespace vantrel
