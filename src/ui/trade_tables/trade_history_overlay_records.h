#pragma once
// The Trade History's closed trades as chart overlay records, one per trade
// and chart: a trade with a known initial stop as a risk-reward ruler
// ("rr"), one without as entry and close markers ("no_sl"), each with its
// colours, time candidates on every clock the row carries and, on a broker
// clock with a known offset, those moved by the offset either way. Nothing
// here touches a widget or the store.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr double TRADE_HISTORY_RESULT_EPSILON = 1e-9;

// profit + swap + commission, each 0 when missing or unreadable.
double trade_history_result_value(const Json& row);
std::string trade_history_result_color_hex(double result, bool light);
std::string trade_history_neutral_history_color_hex(bool light);
std::string trade_history_entry_line_color_hex(bool light);
// Green for a gain; red otherwise, break-even included.
std::string trade_history_rr_line_color_hex(double result, bool light);
// "▲" opens a buy and closes a sell; any side but "buy" counts as a sell.
std::string trade_history_marker_symbol(const std::string& side, bool closing = false);
// Upper case, after the colon of the normalised full symbol; empty for empty input.
std::string trade_history_display_symbol(const Json& symbol);
// The value of the first stop-loss event above 0.
std::optional<double> trade_history_first_stop_value(const Json& row);
// The price's reward in units of risk; 0 for another side or a value not above 0.
double trade_history_price_rr_ratio(const std::string& side, double entry, double price, double risk);
// The best of the exit's and the partial closes' ratios, floored, within 1 to 3.
int trade_history_visible_rr_tp_count(const Json& row, const std::string& side, double entry, double exit,
                                      double risk);
// {time, value} of each event with both above 0, the first dropped when asked.
Json trade_history_trace_point_payloads(const Json& events, bool skip_first = false);
// The row's readings of the prefix's time, in order, then each moved by
// the broker offset earlier and later when the offset is not 0.
std::vector<long long> trade_history_time_candidates_for_row(const Json& row, const std::string& prefix,
                                                             long long broker_offset_sec = 0);

struct TradeHistoryOverlayContext {
  long long selected_trade_id = 0;
  int rr_candles = 3;
  bool light = false;
  long long broker_offset_sec = 0;
};
// The row's record, or nothing for a row without id, display symbol, a buy
// or sell side, and entry, exit, open and close all above 0.
std::optional<Json> trade_history_overlay_item_for_row(const Json& row, const TradeHistoryOverlayContext& context);

}  // namespace vantrel
