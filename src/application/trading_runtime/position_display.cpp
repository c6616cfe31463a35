/*
 * Turns raw broker position rows into rows fit to show, working on copies and keeping no state
 * between calls. The batch function cleans the levels of each row on its own and then has its
 * times converted. The stabilising function compares a row with its predecessor: it cleans the
 * levels first, because it then uses them, along with the market price, to judge whether the new
 * entry or the previous one is believable. Both rest on the same small readers, which treat
 * absent, unreadable and non-positive numbers alike when looking for a price.
 */
#include "application/trading_runtime/position_display.h"

#include <cmath>

#include "core/json.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/currency_codes.h"

namespace vantrel {

namespace position_display_cpp {

// A level is plausible from a 25th of the anchor price up to 25 times it, ends included: an anchor
// of 1.10 admits 0.044 to 27.5.
constexpr double PLAUSIBILITY_FACTOR = 25.0;
constexpr double ZERO_LEVEL = 1e-12;
constexpr double PAIR_CONTRACT = 100000.0;

// Only null and the empty string count as absent; a 0 is given, since it says that no level is
// set.
bool given(const Json& value) {
  return !value.is_null() && !(value.is_string() && value.get<std::string>().empty());
}

std::string row_symbol(const Json& row) {
  return to_upper(trim(to_text(json_member(row, "symbol"))));
}

// The presence of `type` decides, not its value. The result refers into the row, so the row must
// outlive it.
const Json& side_of(const Json& row) {
  return row.is_object() && row.contains("type") ? row["type"] : json_member(row, "side");
}

// The order of the keys is their priority; a zero, negative or unreadable value is passed over and
// the next key tried.
std::optional<double> first_positive(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto v = _broker_display_positive_float(json_member(row, key))) return v;
  return std::nullopt;
}

// A tolerant read for the entry test, where unreadable counts as 0.
double number_or_zero(const Json& value) {
  const auto v = to_finite(value);
  return v ? *v : 0.0;
}

}  // namespace position_display_cpp

using namespace position_display_cpp;

bool is_currency_pair_symbol(std::string_view symbol) {
  const std::string text = to_upper(trim(symbol));
  // Both halves need exactly three characters, so a suffixed name such as "EURUSD.M" is no pair
  // and gets the wider limits below.
  if (text.size() != 6) return false;
  return is_currency_code(std::string_view(text).substr(0, 3)) &&
         is_currency_code(std::string_view(text).substr(3));
}

// An absolute distance in price units, not a percentage; the same holds for the entry tolerance.
double _broker_display_price_drift_limit(std::string_view symbol) {
  return is_currency_pair_symbol(symbol) ? 0.035 : 0.2;
}

double _broker_display_cached_entry_tolerance(std::string_view symbol) {
  return is_currency_pair_symbol(symbol) ? 0.0015 : 0.02;
}

int _broker_display_side_type(const Json& side_or_type) {
  if (side_or_type.is_number()) {
    const double v = side_or_type.get<double>();
    if (std::isfinite(v)) {
      // Fractions are cut off, so 1.0 and 1.7 both read as 1; a number that cuts to neither 0 nor
      // 1 falls through to sell.
      const double whole = std::trunc(v);
      if (whole == 0.0 || whole == 1.0) return static_cast<int>(whole);
    }
  } else if (side_or_type.is_string()) {
    const std::string text = to_lower(trim(side_or_type.get<std::string>()));
    if (text == "0" || text == "buy" || text == "long") return 0;
  }
  return 1;
}

// A buy needs its stop below the entry and its target above, a sell the reverse. Levels that are
// not set are not tested, and without an entry or any level nothing can contradict, so the answer
// is true. A buy at 1.1000 with a stop at 1.1050 fails; a sell with the same numbers passes.
bool _broker_display_entry_matches_levels(const Json& side_or_type, const Json& entry, const Json& sl,
                                          const Json& tp) {
  const double e = number_or_zero(entry);
  const double s = number_or_zero(sl);
  const double t = number_or_zero(tp);
  if (e <= 0 || (s <= 0 && t <= 0)) return true;
  // An entry equal to a level counts as a contradiction, and the tolerance keeps rounding noise
  // from hiding that. It is 1e-8 up to a price of 10 and grows with the price above it, for
  // example 2e-6 at 2000.
  const double tol = std::max(1e-9 * e, 1e-8);
  if (_broker_display_side_type(side_or_type) == 0) {
    if (s > 0 && e <= s + tol) return false;
    if (t > 0 && e >= t - tol) return false;
  } else {
    if (s > 0 && e >= s - tol) return false;
    if (t > 0 && e <= t + tol) return false;
  }
  return true;
}

std::optional<double> _broker_display_positive_float(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  const auto v = to_finite(value);
  if (!v || *v <= 0) return std::nullopt;
  return v;
}

// Every price of the row is tried before any of the previous row, so a fresh `last` beats an older
// `price_open`. A result of 0 means that no scale is known, which the plausibility test takes as
// no ground to reject.
double _broker_display_level_anchor(const Json& row, const Json& previous) {
  for (const Json* source : {&row, &previous}) {
    if (auto v = first_positive(
            *source, {"price_open", "price", "avgPrice", "entry", "price_current", "last", "currentPrice"}))
      return *v;
  }
  return 0.0;
}

// The first name is the one the cleaned level is written under. Any kind other than "tp" gets the
// stop-loss names.
std::vector<const char*> _broker_display_level_keys(std::string_view kind) {
  if (kind == "tp") return {"tp", "takeProfit", "take_profit", "PriceTP"};
  return {"sl", "stopLoss", "stop_loss", "PriceSL"};
}

Json _broker_display_first_level_value(const Json& row, std::string_view kind) {
  for (const char* key : _broker_display_level_keys(kind))
    if (const Json& v = json_member(row, key); given(v)) return v;
  return Json();
}

// Zero and nothing differ here: 0 is a valid "no level", while nothing means absent, negative or
// unreadable. Values within 1e-12 of zero become exactly 0, which the equality test in the
// plausibility check relies on.
std::optional<double> _broker_display_level_float(const Json& value) {
  if (!given(value) || value.is_boolean()) return std::nullopt;
  const auto v = to_finite(value);
  if (!v || *v < 0) return std::nullopt;
  if (std::fabs(*v) <= ZERO_LEVEL) return 0.0;
  return v;
}

bool _broker_display_level_is_plausible(const Json& level, const Json& row, const Json& previous) {
  const auto v = _broker_display_level_float(level);
  if (!v) return false;
  if (*v == 0.0) return true;
  const double anchor = _broker_display_level_anchor(row, previous);
  if (anchor <= 0) return true;
  return anchor / PLAUSIBILITY_FACTOR <= *v && *v <= anchor * PLAUSIBILITY_FACTOR;
}

std::optional<double> _broker_display_normalized_level(const Json& value, std::string_view kind,
                                                       const Json& row, const Json& previous) {
  if (_broker_display_level_is_plausible(value, row, previous)) return _broker_display_level_float(value);
  const Json before = _broker_display_first_level_value(previous, kind);
  // The two rows swap places, so the old level is measured first against the prices it came with.
  if (_broker_display_level_is_plausible(before, previous, row)) return _broker_display_level_float(before);
  // A value that was given but cannot be used becomes 0, so the caller can tell it from a level
  // that was never sent.
  if (given(value)) return 0.0;
  return std::nullopt;
}

Json _broker_display_sanitize_position_levels(const Json& row, const Json& previous) {
  if (!row.is_object()) return row;
  Json out = row;
  for (const char* kind : {"sl", "tp"}) {
    std::vector<Json> values;
    for (const char* key : _broker_display_level_keys(kind))
      if (const Json& v = json_member(row, key); given(v)) values.push_back(v);
    // A row that names no level under any spelling does not gain the key.
    if (values.empty()) continue;
    std::optional<double> level;
    // The first plausible spelling wins before the previous row is consulted. With an anchor of
    // 1.10, an `sl` of 108000 loses to a `stopLoss` of 1.08, and `sl` becomes 1.08; the other
    // spellings stay as they came.
    for (const Json& v : values) {
      if (_broker_display_level_is_plausible(v, row, previous)) {
        level = _broker_display_level_float(v);
        break;
      }
    }
    if (!level) level = _broker_display_normalized_level(values.front(), kind, row, previous);
    out[kind] = level.value_or(0.0);
  }
  return out;
}

double _broker_display_profit_from_prices(std::string_view symbol, const Json& side_or_type, double volume,
                                          double entry, double current) {
  const double lots = std::fabs(volume);
  // Written as negated comparisons so that NaN also ends here with 0.
  if (!(lots > 0) || !(entry > 0) || !(current > 0)) return 0.0;
  const std::string name = to_upper(trim(symbol));
  if (!is_currency_pair_symbol(name)) return 0.0;
  const double move = _broker_display_side_type(side_or_type) == 0 ? current - entry : entry - current;
  double profit = move * PAIR_CONTRACT * lots;
  // The move is in the quote currency, so a pair that starts with USD is divided by the current
  // price to give dollars. One lot of USDJPY bought at 150.00 and now at 150.30 makes 30000 yen,
  // or 199.60.
  if (name.rfind("USD", 0) == 0) profit /= current;
  return round_half_even(profit, 2);
}

// The previous entry replaces the new one in two cases: the new one is far from the market while
// the old one is close to it, or the new one contradicts the levels while the old one does not.
// With EURUSD at 1.1000, a new entry of 1.2000 and an old one of 1.0990, the drift of 0.1 exceeds
// 0.035 and 0.0010 is within 0.0015, so 1.0990 is shown.
Json _stabilize_broker_position_display_row(const Json& row, const Json& previous,
                                            bool broker_gateway_session) {
  if (!broker_gateway_session || !row.is_object()) return row;
  Json out = _broker_display_sanitize_position_levels(row, previous);
  if (!previous.is_object()) return out;

  std::string symbol = row_symbol(row);
  if (symbol.empty()) symbol = row_symbol(previous);
  const auto provider_entry = _broker_display_positive_float(json_member(row, "price_open"));
  auto previous_entry = _broker_display_positive_float(json_member(previous, "price_open"));
  if (!previous_entry) previous_entry = _broker_display_positive_float(json_member(previous, "price"));
  if (!provider_entry || !previous_entry) return out;

  // Prices of the new row come first, the previous row's is the last resort, and 0 stands for
  // unknown.
  double current = 0.0;
  if (auto v = _broker_display_positive_float(json_member(row, "price_current")))
    current = *v;
  else if (auto w = _broker_display_positive_float(json_member(row, "last")))
    current = *w;
  else if (auto p = _broker_display_positive_float(json_member(previous, "price_current")))
    current = *p;

  const bool drifted =
      current > 0 && std::fabs(*provider_entry - current) > _broker_display_price_drift_limit(symbol);
  // With no market price `drifted` is false, so only the comparison with the levels can then cause
  // a replacement.
  const bool previous_near =
      current == 0 || std::fabs(*previous_entry - current) <= _broker_display_cached_entry_tolerance(symbol);
  const Json& side = side_of(row);
  // Read from `out`, so that the cleaned levels do the judging. Both must be used before `out` is
  // written to below, because adding a member can move the others; `side` refers into the
  // untouched `row` and stays valid.
  const Json& sl = json_member(out, "sl");
  const Json& tp = json_member(out, "tp");
  const bool provider_matches = _broker_display_entry_matches_levels(side, *provider_entry, sl, tp);
  const bool previous_matches = _broker_display_entry_matches_levels(side, *previous_entry, sl, tp);
  if (!((drifted && previous_near) || (!provider_matches && previous_matches))) return out;

  out["price_open_provider"] = *provider_entry;
  if (const Json& profit = json_member(row, "profit"); given(profit)) {
    const auto number = to_number(profit);
    // A profit that does not read as a number is kept as it came.
    out["profit_provider"] = number ? Json(*number) : profit;
  }
  out["price_open"] = *previous_entry;
  out["price"] = *previous_entry;
  out["display_price_repaired"] = true;

  auto volume = _broker_display_positive_float(json_member(row, "volume"));
  if (!volume) volume = _broker_display_positive_float(json_member(row, "qty"));
  if (!volume) volume = _broker_display_positive_float(json_member(previous, "volume"));
  // Without a volume or a market price, the provider's profit stays in place.
  if (volume && current > 0)
    out["profit"] = _broker_display_profit_from_prices(symbol, side, *volume, *previous_entry, current);
  return out;
}

Json broker_sanitize_live_positions_for_display(const Json& rows, bool broker_time,
                                                const BrokerTimeToUtc& to_utc) {
  Json out = Json::array();
  if (!rows.is_array()) return out;
  for (const Json& source : rows) {
    if (!broker_time || !source.is_object()) {
      out.push_back(source);
      continue;
    }
    // No previous row is available here, so a level with no plausible spelling becomes 0.
    Json row = _broker_display_sanitize_position_levels(source, Json());
    if (to_utc) {
      // Room for the fields the conversions add: a member vector that grows copies every member.
      row.get_ref<Json::object_t&>().reserve(row.size() + 16);
      // Each prefix has its own capture, so a failure on `time` does not keep `time_update` from
      // being converted.
      for (const std::string prefix : {"time", "time_update"})
        (void)capture("broker time", [&] { to_utc(row, prefix); });
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace vantrel
