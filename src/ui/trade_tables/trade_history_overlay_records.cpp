/*
 * Turns one closed-trade row into a JSON record that a chart can draw.
 * `trade_history_overlay_item_for_row` drives the rest: it reads and checks the row's identity,
 * prices and times, writes the fields both kinds share, then picks the kind by whether the
 * stop-loss trace holds a positive value. The functions keep no state of their own, so a record is
 * built afresh from the row and the context. Missing or unreadable numbers become 0, which the
 * price and event checks treat as absent.
 */
#include "ui/trade_tables/trade_history_overlay_records.h"

#include <algorithm>
#include <cmath>

#include "application/trading_runtime/trade_texts.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "ui/trade_tables/trade_history_rows.h"

namespace vantrel {
namespace trade_history_overlay_records_cpp {

double number(const Json& row, const char* key) {
  return to_finite(json_member(row, key)).value_or(0.0);
}

// Keeps the order in which times were found, which a set would lose. The linear search stays
// short: 12 readings at most, 36 once both offset shifts are added.
void add_unique(std::vector<long long>& out, long long t) {
  if (t != 0 && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
}

// Appended to a prefix or to prefix + "_msc". The empty suffix comes first, so "open_time" is read
// before "open_time_utc", and all of these before "open_time_msc".
constexpr const char* kClocks[] = {"", "_utc", "_user", "_chart", "_broker_raw", "_raw"};

}  // namespace trade_history_overlay_records_cpp
namespace thor = trade_history_overlay_records_cpp;

double trade_history_result_value(const Json& row) {
  return thor::number(row, "profit") + thor::number(row, "swap") + thor::number(row, "commission");
}

// The sum of three doubles can miss zero by rounding: 0.3 - 0.1 - 0.2 leaves about -2.8e-17, which
// the epsilon keeps neutral instead of showing as a loss.
std::string trade_history_result_color_hex(double result, bool light) {
  if (result > TRADE_HISTORY_RESULT_EPSILON) return light ? "#16A34A" : "#4ADE80";
  if (result < -TRADE_HISTORY_RESULT_EPSILON) return light ? "#DC2626" : "#F87171";
  return trade_history_neutral_history_color_hex(light);
}

std::string trade_history_neutral_history_color_hex(bool light) {
  return light ? "#6B7280" : "#FFD54A";
}

std::string trade_history_entry_line_color_hex(bool light) {
  return light ? "#D97706" : "#FFD54A";
}

std::string trade_history_rr_line_color_hex(double result, bool light) {
  if (result > TRADE_HISTORY_RESULT_EPSILON) return light ? "#16A34A" : "#4ADE80";
  return light ? "#DC2626" : "#F87171";
}

std::string trade_history_marker_symbol(const std::string& side, bool closing) {
  const bool buy = to_lower(trim(side)) == "buy";
  // Closing flips the arrow: a buy's entry is true != false, up; its close true != true, down; a
  // sell's close false != true, up.
  return buy != closing ? "▲" : "▼";
}

std::string trade_history_display_symbol(const Json& symbol) {
  const std::string text = trim(to_text(symbol));
  if (text.empty()) return {};
  return display_symbol_from_full(normalize_symbol(text));
}

// Trace order decides, not the events' times: values 0, 95, 98 give 95.
std::optional<double> trade_history_first_stop_value(const Json& row) {
  const Json& trace = json_member(row, "sl_trace");
  if (!trace.is_array()) return std::nullopt;
  for (const Json& event : trace) {
    const double value = thor::number(event, "value");
    if (value > 0.0) return value;
  }
  return std::nullopt;
}

double trade_history_price_rr_ratio(const std::string& side, double entry, double price, double risk) {
  const std::string s = to_lower(trim(side));
  risk = std::fabs(risk);
  // The negated comparisons also turn away NaN, and the risk test keeps the division below from
  // dividing by zero.
  if ((s != "buy" && s != "sell") || !(entry > 0.0) || !(price > 0.0) || !(risk > 0.0)) return 0.0;
  // Negative when the price went against the trade: entry 100, risk 5 and price 110 give 2 for a
  // buy and -2 for a sell.
  return s == "buy" ? (price - entry) / risk : (entry - price) / risk;
}

int trade_history_visible_rr_tp_count(const Json& row, const std::string& side, double entry, double exit,
                                      double risk) {
  double best = trade_history_price_rr_ratio(side, entry, exit, risk);
  const Json& partials = json_member(row, "partials");
  if (partials.is_array())
    for (const Json& partial : partials) {
      const double price = thor::number(partial, "price");
      if (price > 0.0) best = std::max(best, trade_history_price_rr_ratio(side, entry, price, risk));
    }
  // The small addition lets a ratio such as 1.9999999 count as 2 despite rounding. Entry 100, risk
  // 10, exit 112 and a partial at 125 on a buy give a best of 2.5, so 2 levels. Clamping before
  // the cast keeps a huge ratio, from a tiny risk, out of the int conversion.
  const double floored = std::floor(std::max(0.0, best) + 0.000001);
  return int(std::clamp(floored, 1.0, 3.0));
}

Json trade_history_trace_point_payloads(const Json& events, bool skip_first) {
  Json out = Json::array();
  if (!events.is_array()) return out;
  bool first = true;
  for (const Json& event : events) {
    if (!event.is_object()) continue;
    // The first object uses up the skip before its time and value are checked; entries that are
    // not objects do not.
    const bool skip = first && skip_first;
    first = false;
    if (skip) continue;
    const double msc = thor::number(event, "time_msc");
    const double value = thor::number(event, "value");
    if (!(msc > 0.0) || !(value > 0.0)) continue;
    out.push_back({{"time", (long long)(msc / 1000.0)}, {"value", value}});
  }
  return out;
}

std::vector<long long> trade_history_time_candidates_for_row(const Json& row, const std::string& prefix,
                                                             long long broker_offset_sec) {
  std::vector<long long> out;
  for (const char* clock : thor::kClocks)
    thor::add_unique(out, _coerce_trade_timestamp_seconds(json_member(row, (prefix + clock).c_str())));
  for (const char* clock : thor::kClocks)
    thor::add_unique(out, _coerce_trade_timestamp_seconds(json_member(row, (prefix + "_msc" + clock).c_str())));
  if (broker_offset_sec != 0) {
    // The loop walks a copy because `add_unique` grows `out`: iterating `out` itself could
    // invalidate the iterators and would shift already shifted times again. A reading of 10000
    // with offset 7200 adds 2800 and 17200.
    const std::vector<long long> found = out;
    for (long long t : found) {
      thor::add_unique(out, t - broker_offset_sec);
      thor::add_unique(out, t + broker_offset_sec);
    }
  }
  return out;
}

std::optional<Json> trade_history_overlay_item_for_row(const Json& row, const TradeHistoryOverlayContext& context) {
  if (!row.is_object()) return std::nullopt;
  const long long id = trade_history_row_id(row);
  const std::string symbol = trade_history_display_symbol(json_member(row, "symbol"));
  const std::string side = to_lower(trim(to_text(json_member(row, "side"))));
  const double entry = thor::number(row, "entry_price");
  const double exit = thor::number(row, "exit_price");
  const long long open_time = _coerce_trade_timestamp_seconds(json_member(row, "open_time"));
  const long long close_time = _coerce_trade_timestamp_seconds(json_member(row, "close_time"));
  // One failed field drops the whole trade, so the code below can count on positive prices and
  // times and a side of exactly "buy" or "sell".
  if (id <= 0 || symbol.empty() || (side != "buy" && side != "sell") || !(entry > 0.0) || !(exit > 0.0) ||
      open_time <= 0 || close_time <= 0)
    return std::nullopt;

  const double result = trade_history_result_value(row);
  // Fields common to both kinds. A selected id of 0 means no selection and highlights nothing.
  Json record{{"uid", std::to_string(id)},
              {"trade_id", id},
              {"symbol", symbol},
              {"side", side},
              {"entry", entry},
              {"exit", exit},
              {"open_time", open_time},
              {"close_time", close_time},
              {"open_time_candidates",
               trade_history_time_candidates_for_row(row, "open_time", context.broker_offset_sec)},
              {"close_time_candidates",
               trade_history_time_candidates_for_row(row, "close_time", context.broker_offset_sec)},
              {"highlighted", context.selected_trade_id > 0 && id == context.selected_trade_id},
              {"result_color", trade_history_result_color_hex(result, context.light)},
              {"neutral_color", trade_history_neutral_history_color_hex(context.light)}};

  // Without a stop there is no risk to measure, so the record gets two markers and returns without
  // the ruler's fields; readers have to look at "kind" first.
  const std::optional<double> stop = trade_history_first_stop_value(row);
  if (!stop || !(*stop > 0.0)) {
    record["kind"] = "no_sl";
    record["entry_marker_text"] = trade_history_marker_symbol(side);
    record["close_marker_text"] = trade_history_marker_symbol(side, true);
    return record;
  }
  // Risk is measured to the first stop, so later stop moves do not change the ratio: entry 100,
  // stop 95 and exit 110 on a buy give risk 5 and 2 levels. A stop equal to the entry gives risk
  // 0, ratio 0 and the minimum of 1 level.
  const double risk = std::fabs(entry - *stop);
  record["kind"] = "rr";
  record["stop"] = *stop;
  record["candles"] = std::max(1, context.rr_candles);
  record["tp_levels_visible"] = trade_history_visible_rr_tp_count(row, side, entry, exit, risk);
  record["rr_line_color"] = trade_history_rr_line_color_hex(result, context.light);
  record["entry_color"] = trade_history_entry_line_color_hex(context.light);
  record["close_marker_text"] = trade_history_marker_symbol(side, true);
  // Both traces leave out their opening event, so the points hold the changes that came after it.
  record["sl_points"] = trade_history_trace_point_payloads(json_member(row, "sl_trace"), true);
  record["tp_points"] = trade_history_trace_point_payloads(json_member(row, "tp_trace"), true);
  return record;
}

}  // namespace vantrel
