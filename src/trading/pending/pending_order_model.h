#pragma once
// The pending-order meta (one ordered mapping per order the window knows of,
// keyed by client tag) and the pure helpers every pending-order flow
// shares: order kinds, the ticket, volume and price of a row of any
// backend, the price-change tolerance, and the two matchers that tie a meta
// to its live pending order or to the position it became. Any thread; none
// throws; a value that is not a number counts as missing.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* PENDING_ORDER_KINDS[] = {"buy_limit", "sell_limit",     "buy_stop",
                                                      "sell_stop", "buy_stop_limit", "sell_stop_limit"};
// The magic number of the system's own orders.
inline constexpr long long PENDING_ORDER_OWN_MAGIC = 2026;

// "buy_limit", "sell_limit", "buy_stop" or "sell_stop" from a side and a
// trade type ("limit" or "stop"); nothing otherwise.
std::optional<std::string> _normalize_pending_order_kind(std::string_view side, std::string_view trade_type);
// The pending kind of an order row by its type name, numeric type or the
// words of either; empty text when it has none.
std::string _normalize_pending_order_type_name(const Json& row);
bool _pending_order_kind_is_supported(const Json& kind);
// A market order row: type 0 or 1, or a market type name.
bool _pending_order_row_is_explicit_market(const Json& row);
// The row's pending kind; else, unless the row is a market row, the
// fallback when it is a pending kind; else empty text.
std::string _pending_order_supported_kind(const Json& row, std::string_view fallback_kind = {});
// A finite number above 0, else nothing.
std::optional<double> _pending_order_norm_level(const Json& value);
// Whether a price moved by more than a relative 1e-8; a value that is not
// a number counts as moved.
bool _pending_order_price_changed_enough(const Json& old_price, const Json& new_price);

long long _pending_order_row_ticket(const Json& row);
double _pending_order_row_volume(const Json& row);
double _pending_order_row_price(const Json& row);

// The live pending rows of one poll read once, for matching many metas;
// the rows must outlive it.
class PendingOrderRows {
 public:
  explicit PendingOrderRows(const Json& rows);
  explicit PendingOrderRows(const Json&& rows) = delete;

  struct Facts {
    std::size_t index = 0;  // in the rows given
    std::string kind;       // the row's own pending kind, or empty
    bool market = false;
    long long ticket = 0;
    std::string tag;     // from the comment
    std::string symbol;  // upper case
    bool own_magic = false;
    double volume = 0.0;
    double price = 0.0;
    double time = 0.0;
  };
  const std::vector<Facts>& facts() const { return facts_; }
  const Json& rows() const { return *rows_; }

 private:
  const Json* rows_;
  std::vector<Facts> facts_;
};

// The open positions of one poll read once, likewise.
class OpenPositionRows {
 public:
  explicit OpenPositionRows(const Json& positions);
  explicit OpenPositionRows(const Json&& positions) = delete;

  struct Facts {
    std::size_t index = 0;
    std::string symbol;
    long long type = -1;  // 0 buy, 1 sell, -1 unreadable
    long long source_order = 0;
    long long identifier = 0;  // the order that opened it, as a terminal names it
    std::string tag;
    std::string open_trade_kind;
    bool own_magic = false;
    double volume = 0.0;
    double price = 0.0;
    double sl = 0.0;
    double tp = 0.0;
    double time = 0.0;
  };
  const std::vector<Facts>& facts() const { return facts_; }
  const Json& rows() const { return *rows_; }

 private:
  const Json* rows_;
  std::vector<Facts> facts_;
};

// A copy of the live pending order that best fits the meta, or nothing.
// A row counts by its ticket or its comment's tag, or else by symbol, kind
// and volume with its price within tolerance of the meta's.
std::optional<Json> _find_pending_order_for_meta(const Json& meta, const Json& rows);
std::optional<Json> _find_pending_order_for_meta(const Json& meta, const PendingOrderRows& rows);

// A copy of the open position the meta's order became, or nothing: the one
// whose source order is the meta's ticket, else the best scored one that
// carries the meta's tag or its price. A position that names the order it
// was opened by is the meta's only when that is the meta's ticket.
std::optional<Json> _find_position_for_pending_meta(const Json& meta, const Json& positions);
std::optional<Json> _find_position_for_pending_meta(const Json& meta, const OpenPositionRows& positions);

}  // namespace vantrel
