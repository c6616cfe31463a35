#pragma once
// Texts and levels of the trade lines on a chart: the money amount a
// position's stop loss or take profit would make at a price, and the
// pending-order helpers that keep an order's levels on their own side of the
// order price. Pure functions over the payloads the chart holds; nothing
// here throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "application/trading_runtime/trade_line_specs.h"
#include "core/json.h"

namespace vantrel::charting {

// The chart's own amount text. Without max_decimals it is the free format
// (no thousands separator, unlike the trade-rays core's labels): 2 decimals
// from 1 up, 3 from 0.01, else 5, trailing zeros trimmed below 1. With it,
// that many decimals and comma thousands.
std::string trade_line_unsigned_amount(double value, std::optional<int> max_decimals = std::nullopt);
std::string trade_line_signed_amount(double value, std::optional<int> max_decimals = std::nullopt);
// Six letters made of two of the common currency codes.
bool trade_line_probable_spot_pair(std::string_view symbol);
// A broker-gateway account key.
bool trade_line_broker_account_key(std::string_view account_key);

// The position's entry line in an open-position lines payload, or null.
const Json* trade_position_entry_line(const Json& payload, const Json& shape);
// What a moved stop-loss or take-profit line of a position reads at the
// price: "sl-12.50", "tp+0.125", "SL"/"TP" without money data, or "SL " and
// the price (format_price) without an entry line. Other roles keep "text".
std::string trade_position_live_level_label(const Json& payload, const Json& shape, double price,
                                            const std::function<std::string(double)>& format_price,
                                            const TradeLineSpecLookup& spec_lookup = demo_trade_line_spec);

// Pending orders, over the drawings payload.
const Json* pending_entry_shape(const Json& drawings_payload, const Json& shape);
// "buy", "sell" or empty when unknown.
std::string pending_trade_side(const Json& drawings_payload, const Json& shape);
// Nothing for a price that is not finite; a stop loss or take profit is kept
// one step (the order's point, else the chart's minimum move) on its side.
std::optional<double> pending_constrain_level_price(const Json& drawings_payload, const Json& shape,
                                                    double price, double min_move);
// "P/L -12.50" or nothing.
std::optional<std::string> pending_level_live_badge(const Json& drawings_payload, const Json& shape,
                                                    double price);
std::string pending_level_live_label(const Json& drawings_payload, const Json& shape, double price);
// A stop loss or take profit shows its live label and drops the badge keys.
void update_pending_level_live_style(const Json& drawings_payload, Json& shape, double price);

}  // namespace vantrel::charting
