/*
 * Adds up the listed trades and words the results, and gives a partial close its comment and
 * status. Both overloads of trade_history_summary_stats feed the same template, summarise, and
 * differ only in how an entry becomes a row, so a stored list and a list of pointers give the same
 * figures. The win and loss counts and the net colour share one threshold, which keeps them in
 * agreement about what is neutral.
 */
#include "ui/trade_tables/trade_history_summary.h"

#include <cmath>
#include <optional>

#include "application/trading_runtime/trade_texts.h"
#include "core/value_rules.h"

namespace vantrel {

namespace trade_history_summary_cpp {

// Absorbs rounding left by the sum: 0.3 - 0.1 - 0.2 comes out near -2.8e-17 in doubles, which must
// not count as a loss.
constexpr double NET_EPSILON = 1e-9;
constexpr const char* PART_SEPARATOR = "   |   ";

// One nan or infinity would spoil every total it is added to, so such values count as 0.
double readable_or_zero(const Json& row, const char* key) {
  const std::optional<double> n = to_finite(json_member(row, key));
  return n.value_or(0.0);
}

long long partials_of(const Json& row) {
  const Json& count = json_member(row, "partial_count");
  // A readable count wins over the list, even a count of 0 beside a filled `partials`. The null
  // test sends a null count on to the list whatever the conversion makes of it.
  if (const std::optional<long long> n = to_whole_int(count); n && !count.is_null()) return *n;
  const Json& partials = json_member(row, "partials");
  return partials.is_array() ? static_cast<long long>(partials.size()) : 0;
}

std::string money(double value) {
  return _format_trade_account_money_text(Json(value), true);
}

template <class Rows, class Deref>
TradeHistorySummaryStats summarise(const Rows& rows, Deref deref) {
  TradeHistorySummaryStats s;
  for (const auto& entry : rows) {
    const Json& row = deref(entry);
    if (!row.is_object()) continue;
    const double price = readable_or_zero(row, "profit");
    const double swap = readable_or_zero(row, "swap");
    const double commission = readable_or_zero(row, "commission");
    const double net = price + swap + commission;
    ++s.trades;
    s.price_total += price;
    s.swap_total += swap;
    s.commission_total += commission;
    s.net_total += net;
    // Swap and commission decide too: a profit of 10 with -2 and -8 nets 0 and is neither win nor
    // loss.
    if (net > NET_EPSILON) ++s.wins;
    if (net < -NET_EPSILON) ++s.losses;
    s.partials_total += partials_of(row);
  }
  // Neutral trades stay in the divisor: nets of 5, -3 and 0 give one win in three, shown as 33.3%.
  // An empty list gives 0 instead of dividing by zero.
  s.win_rate = s.trades > 0 ? static_cast<double>(s.wins) / static_cast<double>(s.trades) * 100.0 : 0.0;
  s.text = "Trades " + std::to_string(s.trades) + PART_SEPARATOR + "Net " + money(s.net_total) +
           PART_SEPARATOR + "Price P/L " + money(s.price_total) + PART_SEPARATOR + "Swap " +
           money(s.swap_total) + PART_SEPARATOR + "Comm " + money(s.commission_total) + PART_SEPARATOR +
           "Win " + format_fixed(s.win_rate, 1) + "%";
  if (s.partials_total > 0)
    s.text += PART_SEPARATOR + std::string("Partials ") + std::to_string(s.partials_total);
  return s;
}

}  // namespace trade_history_summary_cpp

TradeHistorySummaryStats trade_history_summary_stats(const Json& rows) {
  // The empty vector selects the other overload, so a value that is not a list still gets the full
  // text with zero figures.
  if (!rows.is_array()) return trade_history_summary_stats(std::vector<const Json*>{});
  return trade_history_summary_cpp::summarise(rows, [](const Json& row) -> const Json& { return row; });
}

TradeHistorySummaryStats trade_history_summary_stats(const std::vector<const Json*>& rows) {
  // Stands in for a null pointer; it is not an object, so summarise skips it. It is static because
  // the lambda returns a reference to it.
  static const Json none;
  return trade_history_summary_cpp::summarise(
      rows, [](const Json* row) -> const Json& { return row ? *row : none; });
}

std::string trade_history_net_color(const Json& net_total, bool light) {
  const double net = to_finite(net_total).value_or(0.0);
  if (net > trade_history_summary_cpp::NET_EPSILON) return light ? "#16A34A" : "#4ADE80";
  if (net < -trade_history_summary_cpp::NET_EPSILON) return light ? "#DC2626" : "#FB7185";
  return light ? "#D97706" : "#FFD54A";
}

std::string trade_history_partial_comment(long long index, const Json& partial) {
  std::string text = "[DEAL] Partial close #" + std::to_string(index);
  const long long ticket = to_whole_int(json_member(partial, "deal_ticket")).value_or(0);
  // A ticket that is absent, unreadable or not positive leaves the text at "[DEAL] Partial close
  // #2".
  if (ticket > 0) text += " | deal " + std::to_string(ticket);
  return text;
}

TradeHistoryStatus trade_history_partial_status(const Json& partial) {
  TradeHistoryStatus out;
  out.key = to_lower(trim(to_text(json_member(partial, "status_key"))));
  out.label = trim(to_text(json_member(partial, "status")));
  // A status text alone still names a take profit or a stop loss.
  if (out.key.empty() && (to_lower(out.label) == "tp" || to_lower(out.label) == "sl"))
    out.key = to_lower(out.label);
  // Reached when neither text named a kind. A `status` of "Closed" with reason 4 gives the key
  // "sl" and keeps the label "Closed".
  if (out.key.empty()) {
    const std::optional<long long> reason = to_whole_int(json_member(partial, "reason"));
    out.key = reason == 5 ? "tp" : reason == 4 ? "sl" : "manual";
  }
  if (out.label.empty()) out.label = out.key == "tp" ? "TP" : out.key == "sl" ? "SL" : "Manual";
  return out;
}

}  // namespace vantrel
