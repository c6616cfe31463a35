#pragma once
// One vocabulary for the trade rows of every backend: positions, pending
// orders and deals of the relay, the broker gateway, the Darid-Izor terminal
// and the demo broker come in with lower-case, camel-case, MetaTrader and
// capitalised server keys; these bring them to the canonical row, account
// information to one set of keys and order results to one flat record.
// Pure, any thread; the per-account pass works on inputs copied beforehand.
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "application/trading_runtime/symbol_mappings.h"
#include "core/json.h"

namespace vantrel {

// The first key holding a value that is not null, or null.
Json _proxy_row_first(const Json& row, std::initializer_list<const char*> keys);
long long _proxy_row_int(const Json& value, long long fallback = 0);
double _proxy_row_float(const Json& value, double fallback = 0.0);
double _proxy_row_volume_lots(const Json& row);

// A position row's `ticket`, else its `position`: the first positive whole
// number, else 0.
long long position_row_ticket(const Json& row);
// A position row's open time as its account reported it, for a broker-time
// conversion: the value a conversion already applied kept under
// `time_broker_raw` (the row's `time` is then on the chart's clock), else
// `time`, else the milliseconds of either; null when none is positive.
Json position_row_reported_open_time(const Json& row);
// The positive tickets of an array of position rows: each row's first, or
// with `every` both its `ticket` and its `position` (a new ticket avoids
// them all).
enum class PositionRowTickets { first, every };
std::set<long long> position_row_tickets(const Json& rows,
                                         PositionRowTickets which = PositionRowTickets::first);

Json _normalize_proxy_trade_row_fields(const Json& row);
Json _normalize_proxy_account_info_fields(const Json& info);
Json _normalize_proxy_order_result_fields(const Json& result);

// What the pass over one account's rows needs, copied on the GUI thread
// before a poll so that the worker reads nothing the window may change.
struct TradeRowsPassInputs {
  long long account_id = 0;
  Json previous_positions = Json::array();  // the rows the positions monitor shows now
  bool local_meta_symbols = false;          // broker symbols are matched exactly, Darid-Izor style
  bool local_meta_context = false;          // times come on the broker clock
  bool broker_gateway_session = false;      // the display repair applies
  AccountSymbolSnapshot symbols;            // the account's mapping and Darid-Izor symbol sources
  // Broker clock to UTC for the fields with a prefix, written into the row;
  // empty: no conversion.
  std::function<void(Json& row, const std::string& prefix)> broker_time_to_utc;
};

Json _normalize_proxy_trade_rows_for_account(const Json& rows, const TradeRowsPassInputs& inputs,
                                             bool stabilize_positions = true);

}  // namespace vantrel
