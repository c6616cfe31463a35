#pragma once
// The last price a chart shows, which a classic order without a price of
// its own and an opened trade's line both start from.
#include <vector>

namespace vantrel {

class ChartPanel;

// The last price the chart `chart_id` of `panels` shows, as a positive
// finite number; 0 when no chart has that id or it shows none.
double chart_shown_price(const std::vector<ChartPanel*>& panels, int chart_id);

}  // namespace vantrel
