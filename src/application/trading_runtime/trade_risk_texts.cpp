/*
 * Reads the risk figures a trade row carries into cell texts and a tooltip, and joins the
 * account's figures into one summary line. The risk side starts from one snapshot mapping, nested
 * in the row or built from its flat keys, and number() then asks the snapshot first and the row
 * second. components_of turns those numbers into price, spread, commission and total, which the
 * component text and the tooltip share. The summary line has its own reader, pick, because there a
 * missing figure must stay apart from a zero. No call leaves state for the next.
 */
#include "application/trading_runtime/trade_risk_texts.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <vector>

#include "application/trading_runtime/trade_texts.h"
#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

namespace trade_risk_texts_cpp {

// A null pointer, a JSON null and an empty string hold nothing; 0 and false do hold a value, so a
// stored zero stops a fallback.
bool holds_value(const Json* value) {
  return value && !value->is_null() && !(value->is_string() && value->get_ref<const std::string&>().empty());
}

// The pointer leads into the record itself, so it is good only while the record lives unchanged.
const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// The snapshot's value, else the row's own when the snapshot has none.
const Json* lookup(const Json& snapshot, const Json& row, const char* key) {
  // A snapshot value of 0 wins over a row value of 0.5, since holds_value accepts zero;
  // components_of makes up for this in the case of the volume.
  if (const Json* v = member(snapshot, key); holds_value(v)) return v;
  if (const Json* v = member(row, key); holds_value(v)) return v;
  return nullptr;
}

// Key order comes before source order: the first key is tried in snapshot and row before the
// second key is tried at all. A snapshot value that does not read as a finite number moves on to
// the next key, not to the row's value under the same key. A result of 0.0 therefore means either
// zero or nothing found.
double number(const Json& snapshot, const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json* v = lookup(snapshot, row, key);
    if (!v) continue;
    if (const auto n = to_finite(*v)) return *n;
  }
  return 0.0;
}

// The first of the snapshot's own values that reads as a non-zero number.
std::optional<double> snapshot_number(const Json& snapshot, std::initializer_list<const char*> keys) {
  // Looks at the snapshot alone, and passes over zeros so that the tooltip shows no line for them.
  for (const char* key : keys) {
    const Json* v = member(snapshot, key);
    if (!v) continue;
    if (const auto n = to_finite(*v); n && *n != 0.0) return n;
  }
  return std::nullopt;
}

// Decides whether the total is the sum of the parts. One sign is enough: a flag that is a real
// boolean true (the text "true" does not count), a formula name with the known beginning, or a
// price_risk_entry holding any value, even 0.
bool dynamic_components(const Json& snapshot, const Json& row) {
  for (const char* key : {"spread_included_in_total", "spreadIncludedInTotal"}) {
    const Json* v = lookup(snapshot, row, key);
    if (v && v->is_boolean() && v->get<bool>()) return true;
  }
  const Json* formula = lookup(snapshot, row, "risk_formula");
  if (!formula) formula = lookup(snapshot, row, "riskFormula");
  if (formula && starts_with_ci(to_lower(trim(to_text(*formula))), "dynamic_risk_components")) return true;
  return lookup(snapshot, row, "price_risk_entry") != nullptr;
}

// An empty snapshot ends it here, even when the row itself has fields such as price_risk.
std::optional<TradeRiskComponents> components_of(const Json& snapshot, const Json& row) {
  if (!snapshot.is_object() || snapshot.empty()) return std::nullopt;
  TradeRiskComponents c;
  c.volume = number(snapshot, row, {"volume"});
  // number() stops at a snapshot volume of 0, so the row is asked again directly; its qty serves
  // when its volume is missing or not truthy.
  if (c.volume <= 0.0) {
    const Json* own = member(row, "volume");
    if (!own || !truthy(*own)) own = member(row, "qty");
    c.volume = own ? _safe_float(*own, 0.0) : 0.0;
  }
  c.price = number(snapshot, row, {"price_risk", "priceRisk"});
  c.spread = number(snapshot, row, {"spread_risk", "spreadRisk"});
  c.commission = number(snapshot, row, {"commission_risk", "commissionRisk"});
  // Amounts per lot only stand in for parts that are missing or not above 0, so the volume has to
  // be settled first: 200 per lot at 0.25 lots gives a price part of 50.
  if (c.volume > 0.0) {
    if (c.price <= 0.0) c.price = number(snapshot, row, {"price_risk_per_lot"}) * c.volume;
    if (c.spread <= 0.0) c.spread = number(snapshot, row, {"spread_cost_per_lot"}) * c.volume;
    if (c.commission <= 0.0) c.commission = number(snapshot, row, {"commission_per_lot"}) * c.volume;
  }
  // Must be taken before the branch below, which may replace the spread with what the total leaves
  // over.
  c.raw_spread = c.spread;
  if (dynamic_components(snapshot, row)) {
    c.total = c.price + c.spread + c.commission;
  } else {
    // A stated total of 60 with price 50 and commission 4 leaves a spread of 6. Without a stated
    // total the sum of price and commission stands in, so no spread is left over and an estimate
    // survives only in raw_spread.
    c.total = number(snapshot, row, {"actual_risk", "risk_actual", "riskActual"});
    if (c.total <= 0.0) c.total = c.price + c.commission;
    // What the total leaves beyond price and commission is spread cost only
    // when the price part is known; without it the whole risk would read
    // as spread.
    if (c.price > 0.0)
      c.spread = std::max(0.0, c.total - c.price - c.commission);
    else
      c.spread_known = c.spread > 0.0;
  }
  c.target = number(snapshot, row, {"target_risk", "risk_target", "riskTarget"});
  return c;
}

std::string calc_time_text(double ms) {
  // Written as a negation so that NaN gives "-" too, not just zero and negative times.
  if (!(ms > 0.0)) return "-";
  const int digits = ms < 0.01 ? 4 : (ms < 1.0 ? 3 : 2);
  return format_fixed(ms, digits) + " ms";
}

std::string money2(double value) {
  return format_fixed(value, 2);
}

}  // namespace trade_risk_texts_cpp

Json _trade_row_mm_risk_snapshot(const Json& row) {
  if (!row.is_object()) return Json::object();
  static constexpr std::string_view nested_names[] = {"money_management", "moneyManagement", "risk_sizing",
                                                      "riskSizing"};
  struct Flat {
    const char* target;
    std::string_view sources[3];
  };
  static constexpr Flat flat[] = {
      {"actual_risk", {"risk_actual", "riskActual", "actual_risk"}},
      {"target_risk", {"risk_target", "riskTarget", "target_risk"}},
      {"calculation_ms", {"risk_calculation_ms", "riskCalculationMs", "calculation_ms"}},
      {"volume_rule", {"risk_volume_rule", "riskVolumeRule", "volume_rule"}},
  };
  // One walk over the row finds every name: rows and states have many
  // fields, and a poll asks this of each position more than once.
  const Json* nested[std::size(nested_names)] = {};
  // These pointers lead into the row, which is not changed while they are in use.
  const Json* sources[std::size(flat)][3] = {};
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string_view key = it.key();
    for (std::size_t i = 0; i < std::size(nested_names); ++i)
      if (key == nested_names[i]) nested[i] = &*it;
    for (std::size_t f = 0; f < std::size(flat); ++f)
      for (std::size_t i = 0; i < 3; ++i)
        if (key == flat[f].sources[i]) sources[f][i] = &*it;
  }
  // The order of nested_names decides, not the order of the row's keys; an empty mapping or one
  // that is no object is passed over. The result is a copy.
  for (const Json* v : nested)
    if (v && v->is_object() && !v->empty()) return *v;
  Json out = Json::object();
  for (std::size_t f = 0; f < std::size(flat); ++f) {
    const Json* kept = nullptr;
    // There is no break, so the last source holding a value wins: with risk_actual 40 and
    // actual_risk 50 in the row, actual_risk becomes 50.
    for (const Json* v : sources[f])
      if (trade_risk_texts_cpp::holds_value(v)) kept = v;
    if (kept) out[flat[f].target] = *kept;
  }
  return out;
}

// Builds the snapshot anew on each call; code that reads several fields builds it once and calls
// number() itself.
double _trade_row_mm_float(const Json& row, std::initializer_list<const char*> keys) {
  return trade_risk_texts_cpp::number(_trade_row_mm_risk_snapshot(row), row, keys);
}

std::optional<TradeRiskComponents> _trade_mm_risk_components(const Json& row) {
  return trade_risk_texts_cpp::components_of(_trade_row_mm_risk_snapshot(row), row);
}

std::string _format_trade_mm_risk_component_text(const Json& row, std::string_view key) {
  const auto c = _trade_mm_risk_components(row);
  // A key that matches no name below leaves the value at 0, which shows as "-".
  const std::string name = to_lower(trim(key));
  double value = 0.0;
  if (c) {
    if (name == "price")
      value = c->price;
    else if (name == "spread")
      value = c->spread;
    else if (name == "raw_spread")
      value = c->raw_spread;
    else if (name == "commission")
      value = c->commission;
    else if (name == "total")
      value = c->total;
    else if (name == "target")
      value = c->target;
    else if (name == "volume")
      value = c->volume;
  }
  // Only the spread may show a zero, as a known spread of 0 is a finding, while one that could not
  // be worked out stays "-".
  if (c && name == "spread" && c->spread_known) return trade_risk_texts_cpp::money2(std::max(0.0, value));
  return value > 0.0 ? trade_risk_texts_cpp::money2(value) : "-";
}

// Reads the stated amounts only and does not go through components_of, so a total that exists only
// as a sum of parts gives no actual amount here.
std::string _format_trade_mm_risk_text(const Json& row) {
  const Json snapshot = _trade_row_mm_risk_snapshot(row);
  const double actual =
      trade_risk_texts_cpp::number(snapshot, row, {"actual_risk", "risk_actual", "riskActual"});
  const double target =
      trade_risk_texts_cpp::number(snapshot, row, {"target_risk", "risk_target", "riskTarget"});
  using trade_risk_texts_cpp::money2;
  if (actual > 0.0 && target > 0.0) return money2(actual) + "/" + money2(target);
  if (actual > 0.0) return money2(actual);
  if (target > 0.0) return "-/" + money2(target);
  return "-";
}

std::string _format_trade_mm_calc_time_text(const Json& row) {
  return trade_risk_texts_cpp::calc_time_text(
      _trade_row_mm_float(row, {"calculation_ms", "risk_calculation_ms", "riskCalculationMs"}));
}

std::string _trade_mm_risk_tooltip(const Json& row) {
  using namespace trade_risk_texts_cpp;
  const Json snapshot = _trade_row_mm_risk_snapshot(row);
  const auto c = components_of(snapshot, row);
  // This return also guards the value() calls below, which throw on anything but an object: a row
  // that is no object has an empty snapshot and leaves here.
  if (!c) return {};
  std::vector<std::string> lines;
  std::string symbol = to_upper(trim(to_text(row.value("symbol", Json()))));
  if (symbol.empty()) symbol = to_upper(trim(to_text(snapshot.value("symbol", Json()))));
  lines.push_back("Symbol: " + (symbol.empty() ? std::string("-") : symbol));
  lines.push_back("Price Risk: " + money2(c->price));
  lines.push_back("Spread Risk: " + money2(c->spread));
  lines.push_back("Total: " + money2(c->total));
  const struct {
    const char* label;
    std::initializer_list<const char*> keys;
  } plain[] = {{"Target risk", {"target_risk", "risk_target"}},
               {"Volume", {"volume"}},
               {"Entry", {"entry_price"}},
               {"Stop", {"stop_loss"}}};
  // These four come from the snapshot alone, as it describes the sizing; the row's present volume
  // or stop is not mixed in.
  for (const auto& line : plain)
    if (const auto v = snapshot_number(snapshot, line.keys))
      lines.push_back(std::string(line.label) + ": " + format_g(*v));
  if (c->commission > 0.0) lines.push_back("Commission Risk: " + money2(c->commission));
  if (c->raw_spread > 0.0) lines.push_back("Raw tick spread estimate: " + money2(c->raw_spread));
  const std::string rule = first_text(snapshot, {"volume_rule", "risk_volume_rule"});
  if (!rule.empty()) lines.push_back("Rule: " + rule);
  const std::string calc =
      calc_time_text(number(snapshot, row, {"calculation_ms", "risk_calculation_ms", "riskCalculationMs"}));
  if (calc != "-") lines.push_back("Calculation: " + calc);
  if (const double total_ms = number(snapshot, row, {"total_ms"}); total_ms > 0.0)
    lines.push_back("Total command: " + format_fixed(total_ms, 3) + " ms");
  std::string out;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

namespace trade_risk_texts_cpp {

// Unlike number(), tells "not there" (no value) from zero, so a balance of 0 still gets its part
// in the line. A value that does not read as a number gives way to the next key.
std::optional<double> pick(const Json& info, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json* v = member(info, key);
    if (!v || v->is_null()) continue;
    if (const auto n = to_number(*v)) return n;
  }
  return std::nullopt;
}

}  // namespace trade_risk_texts_cpp

std::string _build_live_trades_summary_line(const Json& positions, const LiveTradesSummaryInputs& inputs) {
  using trade_risk_texts_cpp::pick;
  static const Json no_info = Json::object();
  const Json& info = inputs.account_info.is_object() ? inputs.account_info : no_info;
  // Only mappings are collected, and "Open" counts exactly these; the pointers lead into
  // positions.
  std::vector<const Json*> rows;
  if (positions.is_array())
    for (const Json& row : positions)
      if (row.is_object()) rows.push_back(&row);

  const auto balance = pick(info, {"balance"});
  const auto equity = pick(info, {"equity"});
  const auto margin = pick(info, {"margin"});
  const auto free = pick(info, {"margin_free", "free_margin"});
  const auto level = pick(info, {"margin_level"});
  // The floating result comes from the first source that has one: the account's own figure, the
  // sum of the rows' profits, the calculated fields, then equity less balance (10150 - 10000 =
  // 150).
  auto floating = pick(info, {"floating", "profit"});
  if (!floating) {
    double sum = 0.0;
    bool any = false;
    for (const Json* row : rows) {
      const auto it = row->find("profit");
      // A row without a profit key counts as 0 and makes the sum valid; a profit that does not
      // read as a number is left out. With no usable row the sum stays unset and the later sources
      // get their turn.
      const auto profit = it == row->end() ? std::optional<double>(0.0) : to_number(*it);
      if (!profit) continue;
      sum += *profit;
      any = true;
    }
    if (any) floating = sum;
  }
  if (!floating) floating = pick(info, {"floating_calculated", "profit_calculated"});
  if (!floating && balance && equity) floating = *equity - *balance;

  std::vector<std::string> parts;
  const auto money = [](double v, bool with_sign = false) {
    return _format_trade_account_money_text(Json(v), with_sign);
  };
  if (balance) parts.push_back("Balance " + money(*balance));
  if (equity) parts.push_back("Equity " + money(*equity));
  if (margin) parts.push_back("Margin " + money(*margin));
  if (free) parts.push_back("Free " + money(*free));
  // With no margin in use the level is a division by zero, so a sign stands for it, whatever level
  // was reported; 1e-12 absorbs rounding. With equity at zero as well, the reported level is
  // shown.
  if (margin && std::fabs(*margin) <= 1e-12 && equity && std::fabs(*equity) > 1e-12)
    parts.push_back("Margin Level ∞");
  else if (level)
    parts.push_back("Margin Level " + _format_trade_percent_text(Json(*level)));
  if (floating) parts.push_back("Float " + money(*floating, true));
  parts.push_back("Open " + std::to_string(rows.size()));
  parts.push_back("Pending " + std::to_string(std::max<long long>(0, inputs.pending_count)));
  // The positions' own time comes first; the account report's time serves only until positions
  // have one.
  const long long updated_ms = inputs.positions_last_update_ms > 0 ? inputs.positions_last_update_ms
                                                                   : inputs.account_info_last_update_ms;
  if (updated_ms > 0)
    parts.push_back("Updated " + _format_trade_clock_text(Json(updated_ms), inputs.zone_id));

  std::string line;
  for (const std::string& part : parts) {
    if (!line.empty()) line += "   |   ";
    line += part;
  }
  return line;
}

}  // namespace vantrel
