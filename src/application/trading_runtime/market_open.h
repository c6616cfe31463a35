#pragma once
// Around a locally sized market order from the chart: the side the stop
// makes of it, the default take profit (a multiple of the risk distance),
// and the order sent with its levels followed by the search for the
// position it opened, with the netting case where it reduced an opposite
// position instead. Blocking only where it says; any thread; none throws.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

inline constexpr const char* NO_VALID_MARKET_PRICE_ERROR = "No valid market price available for this trade.";
inline constexpr const char* ENTRY_STOP_TOO_CLOSE_ERROR = "Entry and stop are too close. Draw a clear risk distance.";
inline constexpr const char* STOP_TOO_CLOSE_TO_MARKET_ERROR =
    "Stop line is too close to current market price. Move it clearly above or below price.";
inline constexpr const char* NETTING_SL_NOT_APPLIED_ERROR =
    "Order updated an existing opposite-side netting position; requested SL was not applied.";

struct MarketSide {
  std::string side;   // "buy", "sell" or empty
  std::string error;  // empty when a side was found
};

// For source "magic" with an entry the stop is compared with the entry,
// otherwise with the market price.
MarketSide _risk_trade_market_side_from_levels(const std::string& source, std::optional<double> entry,
                                               double stop, double market_price,
                                               std::optional<double> point = std::nullopt);

// Entry ± risk distance × `default_tp_value` when `default_tp_enabled`;
// nothing when off, degenerate or not clear of the entry.
std::optional<double> _risk_trade_default_tp_price(double entry, double stop, const std::string& side,
                                                   std::optional<int> digits, std::optional<double> point,
                                                   const Json& settings);

// Whether an order result already describes the opened position: a ticket,
// an open price, a volume and a side.
bool _order_result_has_live_position_snapshot(const Json& result);

// (host, port, session, symbol, order type, volume, price, sl, tp, comment).
struct MarketOrderSend {
  std::string host{};
  int port = 0;
  std::string session{};
  std::string symbol{};
  std::string order_type{};
  double volume = 0.0;
  std::optional<double> price{};
  std::optional<double> sl{};
  std::optional<double> tp{};
  std::string comment{};
};
using MarketOrderSender = std::function<Result<Json>(const MarketOrderSend& order)>;
// (host, port, session, symbol) -> the open position rows.
using OpenPositionsFetcher =
    std::function<Result<Json>(const std::string& host, int port, const std::string& session,
                               const std::string& symbol)>;
// How the lookup waits between attempts; a test may count instead.
using LookupPause = std::function<void(std::chrono::milliseconds)>;

struct PositionLookupOptions {
  int max_attempts = 18;
  std::chrono::milliseconds pause{180};
  OpenPositionsFetcher fetch;  // required
  LookupPause sleep;           // empty: the thread sleeps
  // Tickets the account held before the order went out: never adopted
  // unless the reply names them.
  std::vector<long long> tickets_before;
};

// The score of one open row as the position the order opened, or nothing
// when it is no candidate. The row is normalised; `netting` gets the three
// netting keys when an exact ticket has the opposite side.
struct OpenedPositionScore {
  int score = 0;
  double time = 0;
  Json row;
};
std::optional<OpenedPositionScore> _score_opened_position_row(const Json& row, const std::string& symbol,
                                                              const std::string& side, long long hinted_ticket,
                                                              double expected_price, double expected_sl,
                                                              double expected_volume,
                                                              const std::string& trade_kind);

// The result with the opened position's fields, found by polling the
// symbol's open positions (blocking); unchanged when none is taken.
Json _augment_market_result_with_position_static(const std::string& host, int port, const std::string& session,
                                                 const std::string& symbol, const std::string& side,
                                                 const Json& result, double expected_price, double expected_sl,
                                                 double expected_volume, const std::string& comment,
                                                 const PositionLookupOptions& lookup);

struct MarketOpenRequest {
  std::string host{};
  int port = 0;
  std::string session{};
  std::string symbol{};
  std::string side{};  // "buy" or "sell"
  double volume = 0.0;
  std::string comment{};
  std::optional<double> expected_price{};
  std::optional<double> expected_sl{};
  std::optional<double> expected_tp{};
};

// Sends the market order with its stop loss and take profit, then finds the
// position it opened unless the reply describes it (blocking). A failed
// send fails at once with a copy of its data.
Result<Json> _open_market_position_and_apply_sl_static(const MarketOpenRequest& request,
                                                       const MarketOrderSender& send,
                                                       const PositionLookupOptions& lookup);

}  // namespace vantrel
