#pragma once
// The rules of the window's position modify, close and line actions that
// need no window: the levels a modify sends and shows, the partial-close
// volume in 0.01-lot steps within the symbol's limits, the chart line
// actions and the status texts. Pure, any thread; none throws.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// A level is set when it reads as a number above 0.
std::optional<double> set_level(const Json& value);

// What one modify sends and what it shows before and after the answer.
struct PositionModifyPlan {
  std::optional<double> send_sl, send_tp;  // not sent when empty; 0 removes
  std::optional<double> effective_sl, effective_tp;
  std::optional<double> current_sl, current_tp;  // before the modify
  std::optional<double> optimistic_sl, optimistic_tp;
  bool sends_level() const { return send_sl.has_value() || send_tp.has_value(); }
};

// The position row with gaps filled from the chart snapshot (`entry`,
// `side`, `symbol`, `volume`, `sl`, `tp`), never over a set value.
Json fill_position_from_chart(Json position, const Json& chart,
                              const std::optional<std::string>& given_symbol);

// Entry of a position row: `price_open`, else `price`, else 0.
double position_entry(const Json& position);
// "buy" for `type` 0, "sell" for 1, else `side` lower-cased.
std::string position_side(const Json& position);

// The levels of a modify of `position`; a sent stop on a position without
// take profit gets the settings' default take profit.
PositionModifyPlan plan_position_modify(const Json& position, std::optional<double> sl,
                                        std::optional<double> tp, const Json& settings,
                                        const Json& trade_math);

// Both empty, or both set and within 1e-12.
bool same_level(std::optional<double> a, std::optional<double> b);

// "SL/TP updated (ticket=<n>)." with " SL=<v>" and " TP=<v>" for the sent levels.
std::string sl_tp_updated_text(long long ticket, std::optional<double> sl, std::optional<double> tp);

// The symbol's close limits: minimum at least 0.01 (two decimals); maximum
// the symbol's, or at least the minimum and the current volume.
struct PartialCloseLimits {
  double minimum = 0.01;
  double maximum = 0;
};
PartialCloseLimits partial_close_limits(const Json& symbol_info, double current_volume);

// The volume to close, two decimals, or nothing when no valid volume
// exists. Modes "exact", "round_high", "round_low" (trimmed, any case);
// any other text or none takes the nearest valid candidate.
std::optional<double> quantize_partial_close_volume(double current_volume, double requested_volume,
                                                    const PartialCloseLimits& limits,
                                                    const std::optional<std::string>& mode = std::nullopt);
// "Exact Vol", "Round Low", else "Round High".
std::string partial_exit_round_mode_label(const std::optional<std::string>& mode);
std::string partial_exit_invalid_text(double requested_volume, const std::optional<std::string>& mode);

// A pressed button of a position line, trimmed and lower-cased.
enum class TradeLineActionKind { close, close_percent, move_to_entry, cancel_tp, cancel_sl };
struct TradeLineAction {
  TradeLineActionKind kind = TradeLineActionKind::close;
  int percent = 0;  // close_percent only
};
std::optional<TradeLineAction> parse_trade_line_action(std::string_view action);

// Move to entry on a demo session: whether the price is past the entry by
// more than the point's tolerance (a price of 0 or below is not checked).
bool price_past_entry(const std::string& side, double entry, double current_price,
                      std::optional<double> point);
// `price_current`, else `current_price`, else `price`; 0 when none.
double position_current_price(const Json& position);

// A close whose error names the position, order or ticket as not found is
// done; other "not found" texts ("session not found") are failures.
bool close_error_means_closed(std::string_view error);

// The fourth word keeps its zero-width non-joiner.
inline constexpr const char* RF_PROFIT_ONLY_TEXT = "RF فقط برای موقعیت\u200cهای در سود مجاز است.";

}  // namespace vantrel
