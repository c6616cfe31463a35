/*
 * Holds the sizing data of announced trades until a position row turns up that fits one, then
 * hands that data over once. Remembering turns a record into a plan stamped with the caller's
 * time; consuming drops expired plans, filters the rest by hard conditions, ranks the survivors by
 * score and removes the winner. Both work on the same plans_ list without a lock, so callers must
 * not run them at the same time.
 */
#include "application/trading_runtime/local_meta_pending_mm_plans.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "application/drawings/payloads.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/value_rules.h"

namespace vantrel {

namespace local_meta_pending_mm_plans_cpp {

std::string upper_text(const Json& record, const char* key) {
  const Json& value = record_field(record, key);
  return value.is_null() ? std::string() : to_upper(trim(to_text(value)));
}

// Zero stands for not set: negative, zero and unreadable values all end there, and the level
// checks rely on it.
double positive(const Json& value) {
  const std::optional<double> number = to_finite(value);
  return number && *number > 0.0 ? *number : 0.0;
}

std::string row_side(const Json& row) {
  const Json& type = record_field(row, "type");
  // Only a non-text type is read as a code, 0 for buy and 1 for sell. Other codes and text types
  // fall back to the side fields, whose wording row_fit checks.
  if (!type.is_null() && !type.is_string()) {
    const std::optional<long long> code = to_whole_int(type);
    if (code && *code == 0) return "buy";
    if (code && *code == 1) return "sell";
  }
  std::string side = to_lower(trim(to_text(record_field(row, "side"))));
  if (side.empty()) side = to_lower(trim(to_text(record_field(row, "position_side"))));
  return side;
}

bool expired(const LocalMetaPendingMmPlan& plan, qint64 now_ms) {
  // A plan or a call without a time never expires anything, and a plan exactly as old as the limit
  // is still kept.
  return plan.created_ms > 0 && now_ms > 0 && now_ms - plan.created_ms > LOCAL_META_PENDING_MM_PLAN_TTL_MS;
}

// A quarter of the symbol's point, else a hair of the stop loss.
double price_tolerance(const LocalMetaPendingMmPlan& plan, double row_sl) {
  const std::optional<double> point = to_finite(record_field(plan.money_management, "point"));
  // A point of 0.01 allows a gap of 0.0025, enough for rounding but less than one price step.
  if (point && *point > 0.0) return std::max(1e-9, *point / 4.0);
  const double base = plan.sl > 0.0 ? plan.sl : row_sl;
  return std::max(1e-9, base * 1e-9);
}

bool levels_differ(double plan_level, double row_level, double tolerance) {
  // A level missing on either side counts as agreement, so a row that shows no stop loss yet can
  // still match.
  if (plan_level <= 0.0 || row_level <= 0.0) return false;
  return std::fabs(plan_level - row_level) > std::max(tolerance, plan_level * 1e-8);
}

struct RowFit {
  std::string symbol;
  std::string side;
  double volume = 0.0;
  double sl = 0.0;
  double tp = 0.0;
  long long ticket = 0;
};

std::optional<RowFit> row_fit(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  RowFit fit;
  fit.symbol = upper_text(row, "symbol");
  fit.side = row_side(row);
  fit.volume = std::fabs(to_finite(record_field(row, "volume")).value_or(0.0));
  fit.sl = positive(record_field(row, "sl"));
  fit.tp = positive(record_field(row, "tp"));
  fit.ticket = position_row_ticket(row);
  // A row must have a ticket, a volume, a symbol and a clear side, otherwise it is compared with
  // no plan at all.
  if (fit.ticket <= 0 || !(fit.volume > 0.0) || fit.symbol.empty() || (fit.side != "buy" && fit.side != "sell"))
    return std::nullopt;
  return fit;
}

bool fits(const LocalMetaPendingMmPlan& plan, const std::optional<std::string>& account_key, const RowFit& row) {
  // Accounts rule a plan out only when both are known and differ; an unknown one on either side
  // passes.
  if (plan.account_key && account_key && !plan.account_key->empty() && !account_key->empty() &&
      *plan.account_key != *account_key)
    return false;
  const std::vector<std::string> symbols =
      plan.symbols.empty() ? std::vector<std::string>{plan.symbol} : plan.symbols;
  if (std::find(symbols.begin(), symbols.end(), row.symbol) == symbols.end()) return false;
  if (plan.side != row.side) return false;
  if (!(plan.volume > 0.0)) return false;
  // The tolerance grows with size but has a floor: 2 lots allow 2e-6, while 0.01 lots would allow
  // 1e-8 and get 1e-7 instead.
  const double volume_tolerance = std::max({1e-9, plan.volume * 1e-6, 1e-7});
  if (std::fabs(plan.volume - row.volume) > volume_tolerance) return false;
  const double tolerance = price_tolerance(plan, row.sl);
  if (levels_differ(plan.sl, row.sl, tolerance)) return false;
  return !levels_differ(plan.tp.value_or(0.0), row.tp, tolerance);
}

// Ranks plans that already fit. With the broker's name and both levels present a plan gets 8 + 8 +
// 4 + 2 = 22, and an age of 60000 ms takes off 0.06, so among otherwise equal plans the newer one
// wins.
double score(const LocalMetaPendingMmPlan& plan, const RowFit& row, qint64 now_ms) {
  double points = 8.0;
  if (!plan.broker_symbol.empty() && row.symbol == plan.broker_symbol) points += 8.0;
  if (plan.sl > 0.0 && row.sl > 0.0) points += 4.0;
  if (plan.tp.value_or(0.0) > 0.0 && row.tp > 0.0) points += 2.0;
  const qint64 age = plan.created_ms > 0 && now_ms > plan.created_ms ? now_ms - plan.created_ms : 0;
  return points - double(age) / 1'000'000.0;
}

}  // namespace local_meta_pending_mm_plans_cpp

namespace lmpmp = local_meta_pending_mm_plans_cpp;

std::optional<LocalMetaPendingMmPlan> local_meta_pending_mm_plan_from(const Json& record, qint64 now_ms) {
  if (!record.is_object()) return std::nullopt;
  const std::string tag = trim(to_text(record_field(record, "client_tag")));
  const Json& sizing = record_field(record, "money_management");
  if (tag.empty() || !sizing.is_object() || sizing.empty()) return std::nullopt;
  LocalMetaPendingMmPlan plan;
  plan.client_tag = tag;
  const std::string key = trim(to_text(record_field(record, "account_key")));
  if (!key.empty()) plan.account_key = key;
  plan.chart_id = static_cast<int>(to_int(record_field(record, "chart_id")).value_or(0));
  plan.symbol = lmpmp::upper_text(record, "symbol");
  plan.broker_symbol = lmpmp::upper_text(record, "broker_symbol");
  // The broker's name goes first, and equal names are stored once.
  for (const std::string& name : {plan.broker_symbol, plan.symbol})
    if (!name.empty() && std::find(plan.symbols.begin(), plan.symbols.end(), name) == plan.symbols.end())
      plan.symbols.push_back(name);
  plan.side = to_lower(trim(to_text(record_field(record, "side"))));
  plan.volume = to_finite(record_field(record, "volume")).value_or(0.0);
  plan.sl = lmpmp::positive(record_field(record, "sl"));
  // Kept as given, even zero or negative; matching treats such a value as no take profit.
  if (const std::optional<double> tp = to_finite(record_field(record, "tp"))) plan.tp = *tp;
  plan.money_management = sizing;
  plan.created_ms = now_ms;
  return plan;
}

std::optional<std::size_t> match_local_meta_pending_mm_plan(const std::vector<LocalMetaPendingMmPlan>& plans,
                                                            const std::optional<std::string>& account_key,
                                                            const Json& row, qint64 now_ms) {
  const std::optional<lmpmp::RowFit> fit = lmpmp::row_fit(row);
  if (!fit) return std::nullopt;
  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!lmpmp::fits(plans[i], account_key, *fit)) continue;
    const double points = lmpmp::score(plans[i], *fit, now_ms);
    // Strictly better, so on equal scores the plan held earlier wins. The index returned holds
    // only until the list changes.
    if (!best || points > best_score) {
      best = i;
      best_score = points;
    }
  }
  return best;
}

void LocalMetaPendingMmPlans::drop_expired(qint64 now_ms) {
  plans_.erase(std::remove_if(plans_.begin(), plans_.end(),
                              [now_ms](const LocalMetaPendingMmPlan& plan) { return lmpmp::expired(plan, now_ms); }),
               plans_.end());
}

void LocalMetaPendingMmPlans::remember(const Json& record, qint64 now_ms) {
  std::optional<LocalMetaPendingMmPlan> plan = local_meta_pending_mm_plan_from(record, now_ms);
  // An unusable record changes nothing, not even the expired plans.
  if (!plan) return;
  drop_expired(now_ms);
  for (LocalMetaPendingMmPlan& held : plans_) {
    if (held.client_tag != plan->client_tag) continue;
    // The same tag replaces the plan in its place and restarts its lifetime, so a repeated record
    // cannot match two positions.
    held = std::move(*plan);
    return;
  }
  plans_.push_back(std::move(*plan));
}

Json LocalMetaPendingMmPlans::consume_for_position(const std::optional<std::string>& account_key, const Json& row,
                                                   qint64 now_ms) {
  if (!row.is_object() || plans_.empty()) return Json::object();
  // Must come before matching, which does not check age itself.
  drop_expired(now_ms);
  const std::optional<std::size_t> won = match_local_meta_pending_mm_plan(plans_, account_key, row, now_ms);
  if (!won) return Json::object();
  // Moved out before the erase, which destroys or overwrites that element. The plan is spent from
  // here on, so the same row seen again does not get it twice.
  const LocalMetaPendingMmPlan plan = std::move(plans_[*won]);
  plans_.erase(plans_.begin() + static_cast<std::ptrdiff_t>(*won));
  if (!plan.money_management.is_object() || plan.money_management.empty()) return Json::object();
  Json snapshot = plan.money_management;
  // Written after the copy, so these fields win over any of the same name in the sizing data.
  snapshot["position_ticket"] = position_row_ticket(row);
  snapshot["matched_ms"] = now_ms;
  snapshot["matched_source"] = LOCAL_META_PENDING_MM_MATCH_SOURCE;
  if (!plan.client_tag.empty()) snapshot["client_tag"] = plan.client_tag;
  if (plan.chart_id != 0) snapshot["chart_id"] = plan.chart_id;
  return snapshot;
}

}  // namespace vantrel
