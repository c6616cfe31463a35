#pragma once
// A chart load of bars straight into the series the chart keeps.
#include <cstddef>
#include <span>

#include "charting/native/candle_normalization_policy.h"
#include "charting/native/models.h"
#include "domain/bars.h"

namespace vantrel::charting {

// The bars a chart keeps of the candles given (those with time <= 0 left
// out): what coalesce_candles and sanitize_candle_sequence_in_place give one
// after the other, done in the series' own columns (sized exactly), so a
// load of a few hundred thousand bars is held once. `coalesced` is the count
// judged.
void load_candle_series(std::span<const Candle> candles, CandleSeries& series, double price_min_move,
                        double timeframe_seconds, const PriceQuantizer& quantize_price,
                        SanitizeReport* report = nullptr, std::size_t* coalesced = nullptr);
// The same of the bars a chart panel is given, each read once as its candle.
void load_candle_series(std::span<const Bar> bars, CandleSeries& series, double price_min_move,
                        double timeframe_seconds, const PriceQuantizer& quantize_price,
                        SanitizeReport* report = nullptr, std::size_t* coalesced = nullptr);

}  // namespace vantrel::charting
