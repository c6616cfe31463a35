/*
 * Checks a saved view-state JSON and turns it into a plan for the chart's x and y range. Bar times
 * are preferred and go through the caller's plot_x_for_time; plain plot x serves when no time pair
 * is present. A rejected state leaves set_range false.
 */
#include "charting/native/view_state_policy.h"

#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace view_state_policy_cpp {

std::optional<std::pair<double, double>> pair_of(const Json& state, const char* key) {
  const auto it = state.find(key);
  if (it == state.end() || !it->is_array() || it->size() != 2) return std::nullopt;
  const auto a = to_number((*it)[0]), b = to_number((*it)[1]);
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
  return std::pair{*a, *b};
}

// Tests the shape only, not the numbers. An x_time pair with bad contents therefore still selects
// the time branch and is rejected there, without falling back to "x".
bool has_two(const Json& state, const char* key) {
  const auto it = state.find(key);
  return it != state.end() && it->is_array() && it->size() == 2;
}

}  // namespace view_state_policy_cpp

namespace vsp = view_state_policy_cpp;

bool view_state_time_range_is_valid(const Json& values, qint64 min_epoch) {
  if (!values.is_array() || values.size() != 2) return false;
  const auto a = to_number(values[0]), b = to_number(values[1]);
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return false;
  // Either order is accepted. Fractions are cut first, so two times within the same second make an
  // empty range and fail.
  const double lo = std::trunc(std::min(*a, *b)), hi = std::trunc(std::max(*a, *b));
  // A time past what qint64 holds is no time (converting it is undefined).
  if (lo < double(min_epoch) || hi >= 9223372036854775808.0) return false;
  return qint64(hi) > qint64(lo);
}

ViewStateApplyPlan pending_view_state_apply_plan(const QString& text,
                                                 const std::function<double(double)>& plot_x_for_time) {
  ViewStateApplyPlan plan;
  const auto parsed = parse_json(text.toStdString());
  if (!parsed || !parsed->is_object()) return plan;
  const Json& state = *parsed;
  const auto engine = state.find("engine");
  if (engine == state.end() || !engine->is_string() || engine->get<std::string>() != "native") return plan;
  if (vsp::has_two(state, "x_time") && vsp::has_two(state, "y")) {
    // has_two has shown that the key exists, which indexing a const object relies on.
    if (!view_state_time_range_is_valid(state["x_time"])) return plan;
    const auto t = vsp::pair_of(state, "x_time");
    const auto y = vsp::pair_of(state, "y");
    if (!t || !y) return plan;
    plan = {true, plot_x_for_time(t->first), plot_x_for_time(t->second), y->first, y->second};
    return plan;
  }
  if (vsp::has_two(state, "x") && vsp::has_two(state, "y")) {
    const auto x = vsp::pair_of(state, "x");
    const auto y = vsp::pair_of(state, "y");
    if (!x || !y) return plan;
    plan = {true, x->first, x->second, y->first, y->second};
  }
  return plan;
}

}  // namespace vantrel::charting
