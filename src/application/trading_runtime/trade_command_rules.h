#pragma once
// The rules of the window's trade command wrappers that need no window: the
// session kinds, picking an open position out of a list, the close hints,
// the check that a ticket is a live pending order, the pending-order symbol
// scan and the Tarvosk pending-order request. Pure, any thread; none throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* PENDING_ORDER_NOT_LIVE_ERROR = "Pending order is not confirmed as a live pending order.";
inline constexpr const char* TARVOSK_LOGIN_MISSING_ERROR = "broker account number is not available";
inline constexpr const char* TARVOSK_SYMBOL_MISSING_ERROR = "symbol is required";
inline constexpr const char* TARVOSK_TICKET_MISSING_ERROR = "order ticket is required";
inline constexpr const char* TICKET_REQUIRED_ERROR = "ticket is required";
inline constexpr const char* POSITION_NOT_FOUND_ERROR = "position not found";
inline constexpr double TARVOSK_PENDING_TIMEOUT_S = 15;

enum class TradeSessionKind { none, local_meta, demo, broker_gateway, relay };
// By the trimmed text: "darid-izor:" and "demo:" in any letter case,
// "broker-gateway:", else any non-empty text is a relay session.
TradeSessionKind trade_session_kind(std::string_view session);

// `ticket`, else `position`, else `id` as a whole number; 0 when none.
long long open_position_row_ticket(const Json& row);
// Whether a row is a mapping with the ticket (above 0) and, when the filter
// (given trimmed and in upper case) is not empty, that symbol.
bool open_position_row_matches(const Json& row, long long ticket, std::string_view upper_symbol);
// A copy of the first row that matches the filter trimmed, in upper case.
std::optional<Json> pick_open_position(const Json& rows, long long ticket, std::string_view symbol_filter);
// The first volume above 0 among the close readers' keys, as its absolute value.
std::optional<double> position_row_close_volume(const Json& row);
// "buy" or "sell" from `side`, `position_side`, `type_name`, else `type` 0 or 1.
std::optional<std::string> close_hint_side_of_snapshot(const Json& row);
// The first of the position-volume keys whose absolute value is above 0.
std::optional<double> close_hint_volume_of_snapshot(const Json& row);

struct PositionCloseHints {
  std::optional<std::string> side;          // "buy" or "sell"
  std::optional<double> position_volume;    // above 0
};
PositionCloseHints position_close_hints(const std::optional<std::string>& side,
                                        std::optional<double> position_volume);

// A symbol in the account's system form, for comparing broker and system symbols.
using SystemSymbolForm = std::function<std::string(std::string_view symbol)>;

// Whether the ticket is a live pending order of the monitor's rows or the
// chart's pending-order states: a candidate of a supported pending kind and
// none that is a market row. Symbols compare in system form when a form is given.
bool broker_pending_order_ticket_supported(long long ticket, std::string_view symbol, const Json& live_pending,
                                           const Json& states, const SystemSymbolForm& system_form = {});

// The first symbol (upper case, not "-") of a row for the ticket, scanning
// the live pending rows and then the states; empty when none.
std::string pending_order_symbol_scan(long long ticket, const Json& live_pending, const Json& states);

// "/vantrel-api/accounts/<login>/orders/<ticket>", both percent-encoded.
std::string tarvosk_order_path(std::string_view login, long long ticket);
// The PUT (modify) or DELETE body; levels are sent only when given.
Json tarvosk_pending_order_payload(const std::string& symbol, long long ticket, std::optional<double> price,
                                   std::optional<double> sl, std::optional<double> tp, bool modify);
// The service's reply as an order result: its `result` mapping, else the
// reply, with the reply under `data`, normalised.
Json tarvosk_order_result(const Json& reply);
// `account_number`, else `account_no`, else `login`, trimmed.
std::string broker_login_for_tarvosk(const Json& broker_account_record);

}  // namespace vantrel
