/*
 * Turns raw trade rows into comparable values, orders the rows by them and works out the user's
 * sort keys after a header click. A click yields a new user list,
 * trade_history_effective_sort_specs puts open time in front of it, and that effective list drives
 * both the sort and the header marks, so the marks match the order when both get the same list.
 * display_indices does the sorting for both public functions, which differ in handing out pointers
 * or moved rows. No state is kept between calls.
 */
#include "ui/trade_tables/trade_history_rows.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "application/trading_runtime/trade_risk_texts.h"
#include "core/value_rules.h"

namespace vantrel {

namespace trade_history_rows_cpp {

constexpr const char* OPEN_TIME_KEY = "open_time";

// A value a field holds in the sense of "set": not absent, null, false, 0 or empty text.
bool is_set(const Json& value) {
  // Text counts as set as soon as it is not empty, so "0" or a blank ends the search in
  // first_set_whole.
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return truthy(value);
}

long long whole_or_zero(const Json& value) {
  return to_whole_int(value).value_or(0);
}

// A number, 0 for anything else; a nan would break the sort's order.
double number_or_zero(const Json& value) {
  const std::optional<double> n = to_number(value);
  return n && !std::isnan(*n) ? *n : 0.0;
}

std::string text_key(const Json& value) {
  return to_lower(trim(to_text(value)));
}

// The first field that is set decides; 0 when none is.
long long first_set_whole(const Json& row, std::initializer_list<const char*> keys) {
  // A set field ends the search even when it gives no whole number. A change count of 0 is not
  // set, so with a plain count of 3 the result is 3; an unreadable text in the first field gives
  // 0.
  for (const char* key : keys) {
    const Json& value = json_member(row, key);
    if (is_set(value)) return whole_or_zero(value);
  }
  return 0;
}

long long time_ms(const Json& row, const char* seconds_key, const char* msc_key) {
  const long long msc = whole_or_zero(json_member(row, msc_key));
  // The millisecond field wins because it is finer. Without it 1700000000 seconds become
  // 1700000000000, so rows of both kinds compare on one scale.
  if (msc != 0) return msc;
  return whole_or_zero(json_member(row, seconds_key)) * 1000;
}

bool user_key_applies(const std::string& key) {
  return !key.empty() && key != OPEN_TIME_KEY && key != "open_time_msc";
}

// The positions in `rows` of its mapping rows in display order.
std::vector<std::size_t> display_indices(const Json& rows, const TradeHistorySortSpecs& effective,
                                         const TradeHistorySortSources& sources) {
  std::vector<std::size_t> order;
  if (!rows.is_array()) return order;
  // `order` maps a place to a row position, and the two differ once an entry is skipped: for an
  // object, a number and an object it holds 0 and 2, so place 1 means row 2.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].is_object()) order.push_back(i);
  }
  // Each key read once per row, in a row-major table indexed by the row's place in `order`.
  const std::size_t width = effective.size();
  std::vector<TradeHistorySortValue> keys;
  keys.reserve(order.size() * width);
  for (const std::size_t i : order) {
    for (const TradeHistorySortSpec& spec : effective)
      keys.push_back(trade_history_sort_value(rows[i], spec.key, sources));
  }
  std::vector<std::size_t> places(order.size());
  std::iota(places.begin(), places.end(), std::size_t{0});
  std::stable_sort(places.begin(), places.end(), [&](std::size_t a, std::size_t b) {
    // With two keys per row, the row at place 3 has its keys at 6 and 7 of the table.
    const TradeHistorySortValue* ka = keys.data() + a * width;
    const TradeHistorySortValue* kb = keys.data() + b * width;
    for (std::size_t k = 0; k < width; ++k) {
      // The first key that differs decides. For 5 against 7 on a descending key this returns
      // false, and the call with the two swapped returns true, so 7 comes first. Equal rows must
      // return false both ways, or the order would not be a valid one for the sort.
      if (ka[k] < kb[k]) return effective[k].ascending;
      if (kb[k] < ka[k]) return !effective[k].ascending;
    }
    return false;
  });
  std::vector<std::size_t> out;
  out.reserve(places.size());
  for (const std::size_t place : places) out.push_back(order[place]);
  return out;
}

}  // namespace trade_history_rows_cpp

long long trade_history_row_id(const Json& row) {
  if (!row.is_object()) return 0;
  // A field that is 0 or unreadable passes the search on to the next one; a negative number is
  // accepted as an id.
  for (const char* key : {"id", "position_id", "position", "deal_ticket"}) {
    const long long id = trade_history_rows_cpp::whole_or_zero(json_member(row, key));
    if (id != 0) return id;
  }
  return 0;
}

TradeHistoryStatus trade_history_status_info(const Json& row) {
  using trade_history_rows_cpp::text_key;
  TradeHistoryStatus out;
  out.key = text_key(json_member(row, "status_key"));
  if (out.key.empty()) out.key = text_key(json_member(row, "close_reason_name"));
  if (out.key.empty()) {
    // The MetaTrader deal reasons: 5 take profit, 4 stop loss.
    const std::optional<long long> reason = to_whole_int(json_member(row, "close_reason"));
    // An absent reason equals neither number, so it ends as "manual".
    out.key = reason == 5 ? "tp" : reason == 4 ? "sl" : "manual";
  }
  out.label = trim(to_text(json_member(row, "status")));
  // The label follows the key found above: a `status_key` of " TP " with no `status` gives "tp"
  // and "TP". Any key besides these two is labelled "Manual".
  if (out.label.empty()) out.label = out.key == "tp" ? "TP" : out.key == "sl" ? "SL" : "Manual";
  return out;
}

TradeHistorySortValue trade_history_sort_value(const Json& row, std::string_view key,
                                               const TradeHistorySortSources& sources) {
  namespace r = trade_history_rows_cpp;
  const std::string k(key);
  if (k == "id" || k == "partial_count") return r::whole_or_zero(json_member(row, k.c_str()));
  if (k == "sl_histogram")
    return r::first_set_whole(row, {"sl_histogram_change_count", "sl_histogram_count"});
  if (k == "tp_histogram")
    return r::first_set_whole(row, {"tp_histogram_change_count", "tp_histogram_count"});
  if (k == "volume" || k == "entry_price" || k == "exit_price" || k == "swap" || k == "commission" ||
      k == "profit")
    return r::number_or_zero(json_member(row, k.c_str()));
  if (k == "journal") return static_cast<long long>(sources.journal_state(row));
  if (k == "video") return static_cast<long long>(sources.video_exists(row) ? 1 : 0);
  if (k == "mm_price_risk" || k == "mm_spread_risk") {
    const std::optional<TradeRiskComponents> parts = _trade_mm_risk_components(row);
    // This is 0.0 and not 0 so that the value stays a double: variants of different kinds compare
    // by kind before value, which would split the column into groups.
    if (!parts) return 0.0;
    return k == "mm_price_risk" ? parts->price : parts->spread;
  }
  if (k == "mm_risk") return _trade_row_mm_float(row, {"actual_risk", "risk_actual", "riskActual"});
  if (k == "mm_calc_ms")
    return _trade_row_mm_float(row, {"calculation_ms", "risk_calculation_ms", "riskCalculationMs"});
  if (k == "open_time") return r::time_ms(row, "open_time", "open_time_msc");
  if (k == "close_time") return r::time_ms(row, "close_time", "close_time_msc");
  if (k == "status") return to_lower(trade_history_status_info(row).label);
  // Columns not named above, such as symbol, side and comment, sort as trimmed lower-case text.
  return r::text_key(json_member(row, k.c_str()));
}

TradeHistorySortSpecs trade_history_effective_sort_specs(const TradeHistorySortSpecs& user) {
  // Open time stands first and descending, so the user's keys decide only between rows with the
  // same open time.
  TradeHistorySortSpecs out{{trade_history_rows_cpp::OPEN_TIME_KEY, false}};
  for (const TradeHistorySortSpec& spec : user) {
    if (trade_history_rows_cpp::user_key_applies(spec.key)) out.push_back(spec);
  }
  return out;
}

std::vector<const Json*> trade_history_display_order(const Json& rows, const TradeHistorySortSpecs& effective,
                                                     const TradeHistorySortSources& sources) {
  std::vector<const Json*> out;
  // The pointers hold only while the caller keeps `rows` alive and unchanged.
  for (const std::size_t i : trade_history_rows_cpp::display_indices(rows, effective, sources))
    out.push_back(&rows[i]);
  return out;
}

Json sorted_trade_history_rows(Json rows, const TradeHistorySortSpecs& effective,
                               const TradeHistorySortSources& sources) {
  Json out = Json::array();
  // The order must be complete before the first move, since sorting reads the rows. Each position
  // occurs once in it, so no row is taken twice.
  const std::vector<std::size_t> order = trade_history_rows_cpp::display_indices(rows, effective, sources);
  out.get_ref<Json::array_t&>().reserve(order.size());
  // The rows are this call's own: moved to their places, not copied again.
  for (const std::size_t i : order) out.push_back(std::move(rows[i]));
  return out;
}

TradeHistorySortSpecs trade_history_header_click(TradeHistorySortSpecs user, std::string_view key,
                                                 bool ctrl) {
  // This comes before the Ctrl test, so open time clears the list with or without Ctrl.
  if (key == trade_history_rows_cpp::OPEN_TIME_KEY) return {};
  const auto it = std::find_if(user.begin(), user.end(),
                               [&](const TradeHistorySortSpec& spec) { return spec.key == key; });
  if (ctrl) {
    // Ctrl on a column that is not a sort key changes nothing.
    if (it != user.end()) user.erase(it);
    return user;
  }
  TradeHistorySortSpec clicked{std::string(key), true};
  if (it != user.end()) {
    // The old direction is read before the erase, which invalidates `it`. From profit ascending, a
    // click on profit gives profit descending, and one on symbol then gives symbol ascending
    // before profit descending.
    clicked.ascending = !it->ascending;
    user.erase(it);
  }
  user.insert(user.begin(), std::move(clicked));
  return user;
}

std::string trade_history_header_label(std::string_view label, std::string_view key,
                                       const TradeHistorySortSpecs& effective) {
  std::string out(label);
  for (std::size_t i = 0; i < effective.size(); ++i) {
    if (effective[i].key != key) continue;
    out += effective[i].ascending ? " ▲" : " ▼";
    // Open time holds place 1 in an effective list, so the user's first key is marked 2, as in
    // "P/L ▲2".
    out += std::to_string(i + 1);
    break;
  }
  return out;
}

}  // namespace vantrel
