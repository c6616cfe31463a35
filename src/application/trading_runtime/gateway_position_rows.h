#pragma once
// Positions as the broker gateway streams them: how a raw row becomes a
// position row (ticket, side, upper-case system symbol, volume and entry
// above 0), how change is told by signatures of rounded values, how the
// first open time of a ticket sticks, and how a row the gateway reported
// before the broker confirmed it moves from UTC to the broker's clock.
// Pure; the broker time context and the clock are handed in.
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

// One rounded component; absent when the value is not a finite number.
using SigValue = std::optional<double>;

struct GatewayPositionSignature {
  long long ticket = 0;
  std::string symbol;
  int side = -1;
  SigValue volume, entry, sl, tp;
  auto operator<=>(const GatewayPositionSignature&) const = default;
};
using GatewayPositionsSignature = std::vector<GatewayPositionSignature>;

struct GatewayOrderSignature {
  long long ticket = 0;
  std::string symbol;
  std::string type;
  SigValue volume, entry, sl, tp;
  auto operator<=>(const GatewayOrderSignature&) const = default;
};
using GatewayOrdersSignature = std::vector<GatewayOrderSignature>;

struct GatewayAccountSignature {
  SigValue balance, margin;
  long long leverage = 0;
  auto operator<=>(const GatewayAccountSignature&) const = default;
};

struct GatewayQuoteSignature {
  std::string symbol;
  SigValue bid, ask, last, price;
  auto operator<=>(const GatewayQuoteSignature&) const = default;
};

// Broker symbol to the upper-case system symbol; empty: no mapping.
using GatewaySymbolResolver = std::function<std::string(std::string_view broker_symbol)>;

// The integer of `ticket`, else `position`, else `id`; 0 when none parses.
long long _broker_gateway_row_ticket(const Json& row);
// 0 buy, 1 sell, -1 when the row names neither.
int _broker_gateway_position_side_type(const Json& row);
// Magnitudes below 10^-(digits+1) are 0.0; otherwise half to even at `digits` places.
SigValue _broker_gateway_sig_float(const Json& value, int digits = 8);
// The same for a number already read; none when it is not finite.
SigValue _broker_gateway_sig_number(double value, int digits);

GatewayPositionSignature _broker_gateway_position_signature(const Json& row);
GatewayPositionsSignature _broker_gateway_positions_signature(const std::map<long long, Json>& rows);
GatewayOrdersSignature _broker_gateway_orders_signature(const Json& orders);
GatewayAccountSignature _broker_gateway_account_signature(const Json& account);
GatewayQuoteSignature _broker_gateway_quote_signature(const Json& quote, std::string_view symbol);

// A normalised row with a ticket above 0, or nothing.
std::optional<Json> _broker_gateway_normalize_position_partial(const Json& row,
                                                               const GatewaySymbolResolver& resolve = {});
// The position row, its levels sanitised against `previous` (null: none), or nothing.
std::optional<Json> _broker_gateway_validate_position_row(const Json& row, const Json& previous = Json());

// Rows by ticket in the order first met (a later row of a ticket replaces
// the earlier in its place).
using GatewayPositionRows = std::vector<std::pair<long long, Json>>;
struct GatewayPositionSnapshot {
  GatewayPositionRows rows;
  int dropped = 0;
  bool valid = false;
};
// What each raw row of the last slice became, by its place in the slice, so
// that a repeated slice is not normalised again: a row equal to the one at
// its place reuses the outcome while its broker symbol maps the same.
struct GatewayPositionRowMemo {
  struct Entry {
    Json raw;
    std::optional<Json> row;  // nothing: dropped
    std::string broker_symbol;
    std::string mapped;  // what the resolver mapped it to; empty: nothing
  };
  std::vector<Entry> entries;
};
// A list of rows, one row with a ticket, or a record whose values are rows.
// Invalid when it is not a list, or when no row of a non-empty list survives.
GatewayPositionSnapshot _broker_gateway_normalize_position_snapshot(const Json& rows,
                                                                    const GatewaySymbolResolver& resolve = {},
                                                                    GatewayPositionRowMemo* memo = nullptr);

// The row with the previous row's open time; a different new one is kept as the update time.
Json _preserve_existing_position_open_time(const Json& row, const Json& previous);

// Epoch ms from seconds (up to 9,999,999,999) or ms; 0 when not a number above 0.
long long _broker_gateway_epoch_milliseconds(const Json& value);

// Reported before the broker confirmed it: the open time may be UTC where broker time is meant.
bool _broker_gateway_position_event_is_provisional(const Json& row);
// The provisional row's open time moved onto the broker clock. `context` is
// the account's cached broker time context (empty: none); `update_time` the
// slice or event time; `wall_ms` the clock when neither gives a UTC now.
Json _broker_gateway_rebase_provisional_position_time(const Json& row, const Json& context, const Json& update_time,
                                                      long long wall_ms);

}  // namespace vantrel
