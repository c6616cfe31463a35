#pragma once
// The Trade History's figures over plain rows: the summary of the listed
// trades (totals, wins, losses, win rate and its one-line text), the colour
// of a net total, and the texts a partial close shows under its trade.
// Nothing here touches a widget or the store.
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/trade_tables/trade_history_rows.h"

namespace vantrel {

struct TradeHistorySummaryStats {
  long long trades = 0;
  double price_total = 0.0;
  double swap_total = 0.0;
  double commission_total = 0.0;
  double net_total = 0.0;
  long long wins = 0;
  long long losses = 0;
  long long partials_total = 0;
  double win_rate = 0.0;  // percent
  std::string text;
};

// Over the mapping rows of the list; anything else in it is left out.
TradeHistorySummaryStats trade_history_summary_stats(const Json& rows);
TradeHistorySummaryStats trade_history_summary_stats(const std::vector<const Json*>& rows);

// The net colour of a theme: positive above 1e-9, negative below -1e-9,
// neutral otherwise; an unreadable value counts as 0.
std::string trade_history_net_color(const Json& net_total, bool light);

// "[DEAL] Partial close #{index}", with " | deal {ticket}" for a ticket above 0.
std::string trade_history_partial_comment(long long index, const Json& partial);
// A partial close's status: its `status`, else from its `status_key`, else
// from its deal `reason` (5 take profit, 4 stop loss, else manual).
TradeHistoryStatus trade_history_partial_status(const Json& partial);

}  // namespace vantrel
