#pragma once
// Closed positions from MetaTrader deal history: the deals of each position
// folded into one row per finished lifecycle, with scale-ins and partial
// closes merged, volume-weighted entry and exit prices, the entry costs
// shared out over the closing deals and every closing deal kept so partial
// closes can be listed under the trade. Rows have the shape the demo broker
// and the review history give, so the trade history reads one kind of row.
// Pure and reentrant: the history worker runs it.
#include "core/json.h"

namespace vantrel {

// `deals`: a list of deal mappings (anything else gives no rows); the range
// is half-open, whole seconds on the deals' own clock (broker seconds for
// MetaTrader). Newest opening first; a position still open at the end of
// the deals gives no row.
Json _build_closed_trade_rows_from_deals(const Json& deals, long long visible_from_ts,
                                         long long visible_to_ts);

}  // namespace vantrel
