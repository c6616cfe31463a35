#pragma once
// The money-management risk a trade row carries (the snapshot its volume was
// sized with, under snake-case or camel-case keys), read into price, spread
// and commission parts with their texts and tooltip; and the one summary line
// of the trading account under the Live Trades table. The readers and the
// components are pure and run on the history worker too; never throw.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// The row's `money_management`, `moneyManagement`, `risk_sizing` or
// `riskSizing` mapping, the first that is not empty; else one built from
// the row's flat risk keys. Empty when the row has none.
Json _trade_row_mm_risk_snapshot(const Json& row);

// The first key whose value (the snapshot's, else the row's own) reads as
// a finite number; 0.0 when none does.
double _trade_row_mm_float(const Json& row, std::initializer_list<const char*> keys);

struct TradeRiskComponents {
  double price = 0.0;
  double spread = 0.0;
  double raw_spread = 0.0;  // the spread before a non-dynamic total replaced it
  double commission = 0.0;
  double total = 0.0;
  double target = 0.0;
  double volume = 0.0;
  // False when the spread is neither the snapshot's own nor derivable: a
  // non-dynamic snapshot without a price part keeps its own (missing) spread
  // rather than counting the whole risk as spread cost.
  bool spread_known = true;
};

// Nothing when the row has no snapshot.
std::optional<TradeRiskComponents> _trade_mm_risk_components(const Json& row);

// The component under the key (`price`, `spread`, `total`, ...) with two
// decimals, "-" when not above 0; a known spread shows "0.00" for none.
std::string _format_trade_mm_risk_component_text(const Json& row, std::string_view key);
// "actual/target", "actual", "-/target" or "-".
std::string _format_trade_mm_risk_text(const Json& row);
// "0.0042 ms", "0.350 ms", "12.40 ms"; "-" for none.
std::string _format_trade_mm_calc_time_text(const Json& row);
// The lines of the risk cells' tooltip; empty for a row without a snapshot.
std::string _trade_mm_risk_tooltip(const Json& row);

// What the summary line reads besides the open positions, copied from the
// positions monitor.
struct LiveTradesSummaryInputs {
  Json account_info = Json::object();  // the last applied account report
  long long pending_count = 0;
  long long positions_last_update_ms = 0;
  long long account_info_last_update_ms = 0;
  std::string zone_id = "system";  // the trade display zone of the clock text
};

// "Balance … | Equity … | … | Open n | Pending n | Updated hh:mm:ss"; never empty.
std::string _build_live_trades_summary_line(const Json& positions, const LiveTradesSummaryInputs& inputs);

}  // namespace vantrel
