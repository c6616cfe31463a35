#pragma once
// A chart load from bar mappings straight into the series the chart keeps.
#include <cstddef>

#include "charting/native/candle_normalization_policy.h"
#include "charting/native/models.h"
#include "core/json.h"

namespace vantrel::charting {

// The mappings as the bars a chart keeps: what parse_candle_payloads,
// coalesce_candles and sanitize_candle_sequence_in_place give one after the
// other, done in the series' own columns (sized exactly), so a load of a
// few hundred thousand bars is held once. `coalesced` is the count judged.
void load_candle_series(const Json& payloads, CandleSeries& series, double price_min_move,
                        double timeframe_seconds, const PriceQuantizer& quantize_price,
                        SanitizeReport* report = nullptr, std::size_t* coalesced = nullptr);

}  // namespace vantrel::charting
