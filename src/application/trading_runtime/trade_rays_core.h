#pragma once
// The trade rays' rules over plain values: a position's uid and the id-safe
// slug its line ids are made of, price levels, the money a position or an
// order makes at a level and how that money is written, the level texts and
// the profit-and-loss badges. No widgets and no state; nothing here throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "trading/demo_engine.h"

namespace vantrel::trade_rays {

// "<account key>:<ticket>", or "ticket:<ticket>" without an account key; a
// ticket that is no integer counts as 0.
std::string make_uid(std::string_view account_key, const Json& ticket);
// At most 96 characters of letters, digits and "-"; "trade" when nothing
// is left. A longer text keeps 83 characters and 12 digits of the SHA-1 of
// the whole uid, so two long uids never share a slug.
std::string uid_slug(std::string_view uid);
// The uid's slug appended to the text.
void append_uid_slug(std::string& out, std::string_view uid);

// What a position line of a chart payload says of its position; empty
// values when the shape is no position line.
struct ShapeRef {
  std::string uid;
  long long ticket = 0;
  std::string account_key;
  std::string role;
};
ShapeRef shape_ref(const Json& shape, std::string_view fallback_account_key);

// A level is a number above 0; anything else is no level.
std::optional<double> normalize_level(const Json& value);
bool levels_changed(const Json& a, const Json& b);
bool levels_changed(std::optional<double> a, std::optional<double> b);

// The size of an amount. With `max_decimals` exactly that many decimals and
// comma thousands; without, 2 decimals (commas from 1,000), 3 from 0.01,
// else 5, trailing zeros dropped below 1. Unlike the chart view's own
// free-format text, this one groups thousands.
std::string format_amount(double value, std::optional<int> max_decimals = std::nullopt);
// The same text appended to out: no memory taken where out has room.
void append_amount(std::string& out, double value, std::optional<int> max_decimals = std::nullopt);
// "+" or "-" in front outside a dead band of 1e-9; the text of 0 inside it.
std::string format_signed_amount(double value, std::optional<int> max_decimals = std::nullopt);
// A decimals setting as the callers pass it: absent, an integer (below 0
// counts as 0) or anything else (2).
std::optional<int> decimals_setting(const Json& value);

// A broker-gateway account's selection key, or the monitor key that wraps it.
bool is_broker_account_key(std::string_view account_key);

// "buy_limit" gives "BUY LIMIT"; an empty kind "ORDER".
std::string human_order_kind(std::string_view order_kind);
std::string pending_order_label(std::string_view order_kind);  // "ORDER: <KIND>"
std::string pending_draft_label(std::string_view order_kind);  // "SET: <KIND>"

// A badge's four texts, in the order the line style names them.
struct Badge {
  std::string text;
  std::string fill;
  std::string stroke;
  std::string text_color;
  bool operator==(const Badge&) const = default;
};
// A badge as the sign of its amount gives it: the text is the prefix and
// the amount's size, the colours are the sign's.
struct BadgeParts {
  std::string_view prefix;
  double size = 0.0;  // the amount's magnitude
  int decimals = 2;
  std::string_view fill, stroke, text_color;
  // The text into out, in place of what it held.
  void assign_text(std::string& out) const;
  Badge badge() const;
};
// "P/L +1,234.50" in green, "P/L -12.50" in red, "P/L 0.00" in grey (2
// decimals unless given); none for an amount that is not finite.
std::optional<Badge> amount_badge(std::optional<double> amount,
                                  std::optional<int> max_decimals = std::nullopt);
std::optional<BadgeParts> amount_badge_parts(std::optional<double> amount,
                                             std::optional<int> max_decimals = std::nullopt);

// The demo broker's contract of a symbol, for the fourth money rule.
using SpecLookup = std::function<std::optional<DemoSymbolSpec>(std::string_view symbol)>;
SpecLookup demo_spec_lookup();

// The money a position meta or a pending-order state makes at the price, in
// the account's money, from the first rule its fields allow: point and point
// value, trade tick size and value, contract size, the demo contract, a
// spot pair at 100,000 a lot (divided by the price when it begins with
// USD). None without an entry, a side or a price, or when no rule applies.
std::optional<double> calc_amount_to_price(const Json& record, const Json& price,
                                           const SpecLookup& spec = demo_spec_lookup());

// The money fields a position meta carries.
inline constexpr const char* META_MATH_FIELDS[] = {
    "point",           "digits",           "point_value_usd",     "tick_size",      "tick_value",
    "trade_tick_size", "trade_tick_value", "trade_contract_size", "currency_profit"};
// Copies the source's money fields into the meta where the meta's own is
// unknown (absent, not a number, zero or empty), never over a known one;
// true when a field changed.
bool fill_meta_math(Json& meta, const Json& source);
// Tick size and value, a contract size, or point and point value.
bool meta_has_money_math(const Json& meta);

// A position's stop-loss or take-profit text: "SL"/"TP" without an amount,
// else "sl-12.50" or "tp+0.125" (2 decimals for a broker-gateway account).
std::string level_label_text(std::string_view role, std::optional<double> amount, bool broker_account);
// A pending order's stop-loss or take-profit text: "SL", or "SL", two
// blanks and the badge text.
std::string pending_level_label_text(std::string_view role, const std::optional<Badge>& badge);
// A take profit shows its money as a gain and a stop loss as a loss,
// whichever side of the entry it lies on; 2 decimals.
std::optional<Badge> pending_level_badge(const Json& order_state, std::string_view role, const Json& price,
                                         const SpecLookup& spec = demo_spec_lookup());
// The entry line's badge of a position meta's profit; none when the switch
// is off or the profit is no number.
std::optional<Badge> entry_profit_badge(const Json& meta, bool enabled);
std::optional<BadgeParts> entry_profit_badge_parts(const Json& meta, bool enabled);
// The same of the meta's "profit" member, found by the caller.
std::optional<BadgeParts> profit_badge_parts(const Json& profit, bool enabled);
// "SELL 0.25", "BUY 1", "SELL" without a volume, "BUY" without a side.
std::string entry_label(const Json& meta);

// ---- drag-to-modify

// A stop loss and a take profit, each a level above 0 or none.
struct TradeLevels {
  std::optional<double> sl;
  std::optional<double> tp;
  bool operator==(const TradeLevels&) const = default;
};
// The room a level gets around a price: a quarter point (at least 1e-9),
// else 1e-9 of the price.
double price_tolerance(double price, std::optional<double> point);
// Whether a checked level of a buy or sell sits where the market at the
// current price would trigger it at once; false without a side or price.
bool levels_would_trigger_immediately(std::string_view side, std::optional<double> current_price,
                                      const TradeLevels& levels, std::optional<double> point,
                                      bool check_sl = true, bool check_tp = true);
// What a drag asks for and what the position had before it.
struct DraggedLevels {
  std::string side;
  std::optional<double> entry;
  std::optional<double> point;
  TradeLevels desired;
  TradeLevels previous;
  bool sl_changed = false;
  bool tp_changed = false;
  std::optional<double> current_price;
};
// The levels to send: a position without levels whose one dragged level
// lands at or above the price gets the role that belongs there (a buy's
// stop becomes its take profit, a sell's take profit its stop); anything
// else goes as dragged.
TradeLevels canonicalize_trade_levels_for_side(const DraggedLevels& drag);

}  // namespace vantrel::trade_rays
