/*
 * Decides when a managed position needs a new take profit or a tighter stop, and records in the
 * position state what has been decided. A step function returns the levels to send or nothing; the
 * caller sends them and reports an accepted modify through the matching sent function, which stops
 * the same change from being offered again. The attempt times are stamped before the send, so a
 * failed one waits out its retry interval. Local-meta positions take a separate branch that only
 * watches the terminal's take profit. The state is shared between these calls and has to be
 * carried from one poll to the next.
 */
#include "application/trading_runtime/managed_levels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "application/trading_runtime/market_open.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "trading/money/mm_trade_math.h"
#include "trading/money/volume_sizing.h"

namespace vantrel {

namespace managed_levels_cpp {

const Json& mm_of(const Json& state) {
  // The shared empty object lets callers look up settings without a null check. Otherwise the
  // reference points into the state, so it must not be held across a change to the state.
  static const Json none = Json::object();
  const auto it = state.find("mm");
  return it != state.end() && it->is_object() ? *it : none;
}

bool mm_flag(const Json& state, const char* key) {
  const Json& mm = mm_of(state);
  const auto it = mm.find(key);
  return it != mm.end() && truthy(*it);
}

double mm_number(const Json& state, const char* key) {
  return _mm_positive_float(mm_of(state).value(key, Json()));
}

double field(const Json& row, const char* key) {
  return row.is_object() ? _mm_positive_float(row.value(key, Json())) : 0.0;
}

bool flag(const Json& state, const char* key) {
  const auto it = state.find(key);
  return it != state.end() && truthy(*it);
}

std::string side_of(const Json& state) {
  return to_lower(trim(to_text(state.value("side", Json()))));
}

std::optional<double> point_of(const Json& state) {
  const double point = field(state, "point");
  return point > 0 ? std::optional<double>(point) : std::nullopt;
}

// The state's `digits` when it reads as a whole number of 0 or more.
std::optional<int> digits_of(const Json& state) {
  const std::optional<long long> digits = to_whole_int(state.value("digits", Json()));
  // A count above 12 is treated as absent too, and prices then stay unrounded.
  if (!digits || *digits < 0 || *digits > 12) return std::nullopt;
  return static_cast<int>(*digits);
}

double row_take_profit(const Json& row) {
  const double tp = field(row, "tp");
  return tp > 0 ? tp : field(row, "takeProfit");
}

double match_tolerance(double price, const Json& state) {
  const std::optional<double> point = point_of(state);
  // With a known point the tolerance is at least half of it: a point of 0.0001 gives 0.00005 or
  // more, so rounding noise does not pass for a change by the user.
  return std::max(_price_tolerance_from_point(price, point), point ? *point * 0.5 : 0.0);
}

void set_initial_tp_when_missing(Json& state, double tp) {
  // Only the first take profit is kept here; later settlements move default_tp_target but leave
  // initial_tp alone.
  if (field(state, "initial_tp") <= 0) state["initial_tp"] = tp;
}

void settle_on(Json& state, double tp) {
  state["default_tp_applied"] = true;
  state["default_tp_target"] = tp;
  state["default_tp_pl_confirmed"] = true;
  set_initial_tp_when_missing(state, tp);
}

bool elapsed(const Json& state, const char* key, qint64 now_ms, qint64 interval_ms) {
  const std::optional<long long> last = to_int(state.value(key, Json()));
  // A missing, zero or negative stamp counts as elapsed, so the first attempt is not delayed.
  return !last || *last <= 0 || now_ms - *last >= interval_ms;
}

// The Darid-Izor branch: settles from the terminal, never sends.
void settle_local_meta_default_tp(Json& state, double current_tp, double materialized_tp) {
  // The materialised level only stands in while the terminal's row shows no take profit; a level
  // in the row wins.
  if (current_tp <= 0 && materialized_tp > 0) current_tp = materialized_tp;
  const bool applied = flag(state, "default_tp_applied");
  const double target = field(state, "default_tp_target");
  // A level that moved away from the applied target marks a user override first. settle_on then
  // overwrites the target, so the comparison has to come before it.
  if (current_tp > 0) {
    if (applied && target > 0 && std::fabs(current_tp - target) > match_tolerance(current_tp, state))
      state["default_tp_user_override"] = true;
    settle_on(state, current_tp);
    state.erase("default_tp_waiting_for_pl");
    state.erase("default_tp_waiting_for_trade_ray");
    return;
  }
  // A take profit that was applied and is now gone counts as removed by the user. The null target
  // reads back as 0, so this branch is not entered again for the same removal.
  if (applied && target > 0) {
    state["default_tp_user_override"] = true;
    state["default_tp_target"] = nullptr;
    state.erase("default_tp_waiting_for_pl");
    state.erase("default_tp_waiting_for_trade_ray");
    return;
  }
  state["default_tp_waiting_for_trade_ray"] = true;
  state.erase("default_tp_waiting_for_pl");
}

}  // namespace managed_levels_cpp

namespace mlv = managed_levels_cpp;

bool adopt_local_meta_confirmed_default_tp(Json& state, const Json& row) {
  if (!state.is_object() || !row.is_object()) return false;
  if (!is_local_meta_account_key(state.value("account_key", Json()))) return false;
  if (!mlv::mm_flag(state, "default_tp_enabled")) return false;
  // An override or an earlier confirmation ends adoption, so a later change of the row's level
  // cannot replace the settled target through this function.
  if (mlv::flag(state, "default_tp_user_override") || mlv::flag(state, "default_tp_pl_confirmed")) return false;
  const double tp = mlv::row_take_profit(row);
  if (tp <= 0) return false;
  mlv::settle_on(state, tp);
  state.erase("default_tp_waiting_for_pl");
  return true;
}

std::optional<ManagedModify> default_tp_step(Json& state, const Json& row_in,
                                             const std::optional<LocalMetaTakeProfitView>& local_meta,
                                             qint64 now_ms) {
  if (!state.is_object() || !mlv::mm_flag(state, "default_tp_enabled")) return std::nullopt;
  const Json* row = &row_in;
  if (local_meta) {
    // Without a confirmed row the state only notes that it is waiting; row_in is not used in its
    // place.
    if (!local_meta->confirmed_row.is_object()) {
      state["default_tp_waiting_for_pl"] = true;
      return std::nullopt;
    }
    state.erase("default_tp_waiting_for_pl");
    row = &local_meta->confirmed_row;
  }
  const double multiple = mlv::mm_number(state, "default_tp_value");
  if (multiple <= 0) return std::nullopt;
  const double current_tp = mlv::field(*row, "tp");
  if (local_meta) {
    mlv::settle_local_meta_default_tp(state, current_tp > 0 ? current_tp : mlv::row_take_profit(*row),
                                      local_meta->materialized_tp);
    return std::nullopt;
  }

  double entry = mlv::field(state, "entry");
  if (entry <= 0) entry = mlv::field(*row, "price_open");
  if (entry <= 0) entry = mlv::field(*row, "price");
  // The row's live stop comes first, and initial_sl stands in when the row has none. The same
  // value measures the distance and goes out with the take profit, because the modify carries both
  // levels.
  double sl = mlv::field(*row, "sl");
  if (sl <= 0) sl = mlv::field(state, "initial_sl");
  const std::string side = mlv::side_of(state);
  if (entry <= 0 || sl <= 0 || (side != "buy" && side != "sell")) return std::nullopt;
  // The risk distance stays the one measured from the initial stop, so a
  // stop trailed to the entry keeps trailing.
  const std::optional<double> desired = _risk_trade_default_tp_price(
      entry, sl, side, mlv::digits_of(state), mlv::point_of(state),
      Json{{"default_tp_enabled", true}, {"default_tp_value", multiple}});
  if (!desired) {
    // With no usable target and no take profit on the row, the default counts as applied without a
    // target. Later steps then stop at the applied check and send nothing.
    if (current_tp <= 0) {
      state["default_tp_applied"] = true;
      state["default_tp_target"] = nullptr;
    }
    return std::nullopt;
  }
  const double tolerance = mlv::match_tolerance(*desired, state);
  if (mlv::flag(state, "default_tp_user_override")) return std::nullopt;
  const double target = mlv::field(state, "default_tp_target");
  // Once applied, the default is not sent again; the row is only compared with the target. A
  // different level or a missing one becomes the user's choice and ends the automation.
  if (mlv::flag(state, "default_tp_applied")) {
    if (current_tp > 0 && target > 0 && std::fabs(current_tp - target) > tolerance) {
      state["default_tp_user_override"] = true;
      state["default_tp_target"] = current_tp;
    } else if (current_tp <= 0 && target > 0) {
      state["default_tp_user_override"] = true;
      state["default_tp_target"] = nullptr;
    }
    return std::nullopt;
  }
  // A take profit that was there before the first send is taken as the target and not replaced.
  if (current_tp > 0) {
    state["default_tp_applied"] = true;
    state["default_tp_target"] = current_tp;
    return std::nullopt;
  }
  if (!mlv::elapsed(state, "default_tp_last_attempt_ms", now_ms, DEFAULT_TP_RETRY_MS)) return std::nullopt;
  state["default_tp_last_attempt_ms"] = now_ms;
  // For a buy at 100 with a stop at 98 and a multiple of 2, this sends sl 98 and tp 104.
  return ManagedModify{sl, *desired};
}

void default_tp_sent(Json& state, double tp) {
  if (!state.is_object()) return;
  // Until this is recorded, default_tp_step offers the modify again after DEFAULT_TP_RETRY_MS.
  state["default_tp_applied"] = true;
  state["default_tp_target"] = tp;
}

std::optional<TrailModify> trail_step(Json& state, const Json& row, qint64 now_ms) {
  if (!state.is_object() || !mlv::mm_flag(state, "trail_enabled")) return std::nullopt;
  const double step = mlv::mm_number(state, "trail_value");
  const std::string side = mlv::side_of(state);
  const double entry = mlv::field(state, "entry");
  const double initial_sl = mlv::field(state, "initial_sl");
  // Measured from the initial stop, not the row's current one, so the step size stays the same
  // while the stop is trailed.
  const double risk = std::fabs(entry - initial_sl);
  if (step <= 0 || (side != "buy" && side != "sell") || entry <= 0 || initial_sl <= 0 || !(risk > 0))
    return std::nullopt;
  double price = mlv::field(row, "price_current");
  if (price <= 0) price = mlv::field(row, "price_open");
  if (price <= 0) return std::nullopt;
  const bool buy = side == "buy";
  const double favourable = buy ? price - entry : entry - price;
  if (!(favourable > 0)) return std::nullopt;
  // Counts whole steps of profit. A buy at 100 with an initial stop at 98, a step of 0.5 and a
  // price of 103 has earned 1.5 risks, which is 3 steps. The small addend keeps a quotient such as
  // 2.9999999999 from losing a step.
  const double raw_steps = std::floor(favourable / risk / step + 1e-9);
  // The upper bound keeps the cast to long long within range.
  if (!(raw_steps > 0) || raw_steps > 1e9) return std::nullopt;
  const long long steps = static_cast<long long>(raw_steps);
  // In the same example the stop goes to 98 + 0.5 * 3 * 2 = 101; for a sell it moves down by the
  // same rule.
  double desired = initial_sl + (buy ? 1.0 : -1.0) * step * raw_steps * risk;
  if (const std::optional<int> digits = mlv::digits_of(state)) {
    const std::optional<double> rounded = _round_price_for_digits(desired, *digits);
    if (rounded && *rounded != 0.0) desired = *rounded;
  }
  if (!(desired > 0)) return std::nullopt;
  const double tolerance = _price_tolerance_from_point(desired, mlv::point_of(state));
  const long long last_step = to_int(state.value("trail_last_step", Json())).value_or(0);
  const double current_sl = mlv::field(row, "sl");
  // A stop that is already as tight as the step asks, or tighter, is left alone, so trailing never
  // loosens it. The step still counts as reached.
  if (current_sl > 0 && (buy ? current_sl >= desired - tolerance : current_sl <= desired + tolerance)) {
    if (steps > last_step) state["trail_last_step"] = steps;
    return std::nullopt;
  }
  // A step is sent once. If the price falls back, or the stop is loosened by hand after step 3,
  // nothing goes out until step 4 is reached.
  if (steps <= last_step) return std::nullopt;
  if (buy ? desired >= price - tolerance : desired <= price + tolerance) return std::nullopt;
  if (!mlv::elapsed(state, "trail_last_attempt_ms", now_ms, TRAIL_RETRY_MS)) return std::nullopt;
  state["trail_last_attempt_ms"] = now_ms;
  // The row's take profit travels with the new stop, since the modify names both levels.
  const double tp = mlv::field(row, "tp");
  return TrailModify{ManagedModify{desired, tp > 0 ? std::optional<double>(tp) : std::nullopt}, steps};
}

void trail_sent(Json& state, long long steps, double sl) {
  if (!state.is_object()) return;
  // The step is recorded only on acceptance; after a refused send trail_step offers it again once
  // TRAIL_RETRY_MS has passed.
  state["trail_last_step"] = steps;
  state["trail_last_sl"] = sl;
}

}  // namespace vantrel
