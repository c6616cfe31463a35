/*
 * Evaluates one price update against a symbol's alerts. price_alert_trigger_plan validates the
 * prices, then asks price_alert_crossed about the active alerts and drops those still within the
 * throttle. It keeps no state: the caller supplies the previous price and the last firing times,
 * and has to record the new ones.
 */
#include "application/price_alerts/triggering.h"

#include <algorithm>

#include "core/value_rules.h"

namespace vantrel {
namespace triggering_cpp {

double number_or_zero(const Json& value) {
  return to_finite(value).value_or(0.0);
}

const Json& member(const Json& item, const char* key) {
  // Static because the function returns a reference, which must outlive the call when the key is
  // missing.
  static const Json kNull;
  auto it = item.find(key);
  return it == item.end() ? kNull : *it;
}

}  // namespace triggering_cpp

std::string normalize_price_alert_symbol(const Json& symbol) {
  return to_upper(trim(to_text(symbol)));
}

std::string price_alert_condition_label(const std::string& condition) {
  if (condition == "cross") return "Crossing (any)";
  if (condition == "cross_up") return "Crossing up (↑)";
  if (condition == "cross_down") return "Crossing down (↓)";
  return condition;
}

std::pair<double, double> normalized_price_range(const Json& previous, const Json& current, const Json& high,
                                                 const Json& low) {
  using triggering_cpp::number_or_zero;
  const double p = number_or_zero(previous);
  const double c = number_or_zero(current);
  const double h = number_or_zero(high);
  const double l = number_or_zero(low);
  // With previous 99, current 101 and no high or low, the range is 99 to 101; a high of 103 raises
  // only the top.
  double top = h > 0.0 ? h : std::max(p, c);
  double bottom = l > 0.0 ? l : std::min(p, c);
  // A given bound can lie beyond the other side, such as a high of 98 with prices 99 and 101;
  // swapping keeps the pair ordered.
  if (top < bottom) std::swap(top, bottom);
  return {bottom, top};
}

bool price_alert_crossed(const Json& condition, const Json& previous, const Json& current,
                         const Json& threshold, const Json& high, const Json& low) {
  using triggering_cpp::number_or_zero;
  const double t = number_or_zero(threshold);
  // Written as a negated comparison so that anything not above 0, including an unreadable
  // threshold read as 0, stops here.
  if (!(t > 0.0)) return false;
  const double p = number_or_zero(previous);
  const double c = number_or_zero(current);
  const auto [bottom, top] = normalized_price_range(previous, current, high, low);
  // The previous price must lie strictly on one side, so a price resting on the threshold does not
  // cross again. With previous 99, current 99.5, high 101 and threshold 100, the high alone makes
  // this an upward cross.
  const bool up = p < t && (c >= t || top >= t);
  const bool down = p > t && (c <= t || bottom <= t);
  // Most checks cross nothing; the condition text is read only when needed.
  if (!up && !down) return false;
  const std::string kind = to_lower(trim(to_text(condition)));
  if (kind == "cross_up") return up;
  if (kind == "cross_down") return down;
  return up || down;
}

std::optional<PriceAlertTriggerPlan> price_alert_trigger_plan(const PriceAlertTriggerRequest& request) {
  using triggering_cpp::member;
  PriceAlertTriggerPlan plan;
  plan.symbol = normalize_price_alert_symbol(request.symbol);
  if (plan.symbol.empty()) return std::nullopt;
  const auto current = to_finite(request.current_price);
  if (!current || *current <= 0.0) return std::nullopt;
  plan.current_price = *current;
  // A symbol's first price only sets the reference.
  if (request.previous_price.is_null()) return plan;
  const auto previous = to_finite(request.previous_price);
  if (!previous) return std::nullopt;
  plan.previous_price = *previous;

  const double throttle = std::max(0.0, to_finite(request.throttle_seconds).value_or(0.0));
  // A null bound reads as 0, which makes the range fall back to the two prices.
  const Json high = request.use_price_range ? request.high : Json();
  const Json low = request.use_price_range ? request.low : Json();
  for (const auto& alert : request.alerts) {
    if (!alert.is_object()) continue;
    const auto id = to_int(member(alert, "id"));
    const auto level = to_finite(member(alert, "price"));
    if (!id || !level) continue;
    if (!truthy(member(alert, "is_active")) || *id <= 0 || *level <= 0.0) continue;
    if (!price_alert_crossed(member(alert, "condition"), *previous, *current, *level, high, low)) continue;
    // A stored time of 0 counts as never fired. With a throttle of 3, an alert last fired 2
    // seconds ago is held back and one fired exactly 3 seconds ago passes.
    const auto fired = request.last_fired_by_id.find(*id);
    if (fired != request.last_fired_by_id.end() && fired->second != 0.0 &&
        request.now - fired->second < throttle)
      continue;
    plan.triggered_alerts.push_back(alert);
  }
  return plan;
}

}  // namespace vantrel
