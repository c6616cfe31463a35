#pragma once
// The texts every trade dock, dialog and summary shows for times, prices and
// account values, so one value reads the same everywhere: timestamps in
// seconds or milliseconds brought to whole seconds, date-time and clock
// texts in the trade display zone, the raw broker-clock text, plain and
// live-trade prices with their digits, money and percent. Pure and safe on
// any thread (the rows of the history worker use them too); never throw.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

class CandleStore;

// A symbol's trade math (`digits`, `point`, `trade_tick_size`, `tick_size`);
// no function, or an empty answer, means none is known for it.
using SymbolTradeMath = std::function<Json(const std::string& symbol)>;

// Whole seconds of a time in seconds or milliseconds (above 9,999,999,999),
// the half second to the even one; 0 when missing, not above 0 or too large.
long long _coerce_trade_timestamp_seconds(const Json& value);

// The general settings' time zone from the in-memory copy the setter and
// the settings apply renew, so it costs no store read per text.
std::string _trade_display_time_zone_id(CandleStore& store);

// "%Y-%m-%d %H:%M:%S" and "%H:%M:%S" of the instant in the zone (the
// machine's local time when the zone cannot convert it, the seconds as a
// number when that fails too); "-" for no time.
std::string _format_trade_time_text(const Json& value, std::string_view zone_id);
std::string _format_trade_clock_text(const Json& value, std::string_view zone_id);
// The seconds read as a wall clock, with no zone conversion: a broker-clock
// timestamp shows the broker's own date and time.
std::string _format_broker_raw_time_text(const Json& value);

// Up to 10 decimals without trailing zeros; "-" for zero or no number.
std::string _format_trade_price_text(const Json& value);
// The decimals a point size shows (0..8); nothing for no usable point.
std::optional<int> _price_digits_from_point_value(const Json& point);
// Digits of a live trade's prices: the row's own digits or point, the
// symbol's trade math, then the rule of the symbol's kind.
int _live_trade_price_digits(const Json& row = Json(), std::string_view symbol = {},
                             const SymbolTradeMath& trade_math = {});
std::string _format_live_trade_price_text(const Json& value, const Json& row = Json(),
                                          std::string_view symbol = {},
                                          const SymbolTradeMath& trade_math = {});
// The same with the digits `_live_trade_price_digits` gave, for the prices of one row.
std::string _format_live_trade_price_text_with_digits(const Json& value, int digits);

// Two decimals ("—" for no number, "0.00" for zero); `with_sign` writes "+"
// before positive values.
std::string _format_trade_account_money_text(const Json& value, bool with_sign = false);
// Two decimals and "%"; "∞" for an infinite or undefined percent.
std::string _format_trade_percent_text(const Json& value);

// The Live Trades texts the Trade History shares.
// "-" for no number or 0, else up to ten decimals without trailing zeros.
std::string live_trades_number_text(const Json& value);
// "-" for no number, "0.00" below 1e-12 in magnitude, "+12.50", "-3.20".
std::string live_trades_money_text(const Json& value);
// The sign the P/L colour follows: none for no number and for what shows as "0.00".
std::optional<bool> live_trades_profit_sign(const Json& value);

}  // namespace vantrel
