#include "charting/native/candle_series_load.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace vantrel::charting {

void load_candle_series(const Json& payloads, CandleSeries& series, double price_min_move,
                        double timeframe_seconds, const PriceQuantizer& quantize_price, SanitizeReport* report,
                        std::size_t* coalesced) {
  CandleSeries out;
  if (payloads.is_array()) {
    out.reserve(payloads.size());
    for (const Json& p : payloads)
      if (auto c = Candle::from_mapping(p)) out.push_back(*c);
  }
  const std::span<const qint64> times = out.times();
  if (!std::is_sorted(times.begin(), times.end())) {
    // Bars out of time order are rare: they take the list route.
    std::vector<Candle> list = coalesce_candles(out.to_vector());
    if (coalesced) *coalesced = list.size();
    sanitize_candle_sequence_in_place(list, price_min_move, timeframe_seconds, quantize_price, report);
    out.assign(list);
    series = std::move(out);
    return;
  }
  // Coalescing and judging in one pass: a bar is judged once the next one
  // has another time. Bars are written back only below the one being read.
  OutlierFilter filter(price_min_move, timeframe_seconds, quantize_price);
  std::vector<Candle> step;
  step.reserve(OutlierFilter::kRebaseRun);
  std::size_t taken = 0, judged = 0;
  const auto judge = [&](const Candle& c) {
    ++judged;
    step.clear();
    filter.push(c, step);
    for (const Candle& s : step) out.set(taken++, s);
  };
  std::optional<Candle> pending;
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n; ++i) {
    Candle c = out.at(i);
    c.high = std::max({c.high, c.open, c.close});
    c.low = std::min({c.low, c.open, c.close});
    if (pending && pending->time == c.time) {
      *pending = c;  // the later one given wins
      continue;
    }
    if (pending) judge(*pending);
    pending = c;
  }
  if (pending) judge(*pending);
  if (taken < n) {
    // Bars were dropped or merged: the kept ones, sized exactly.
    out.truncate(taken);
    const std::vector<Candle> kept = out.to_vector();
    out.assign(kept);
  }
  if (report) *report = {filter.rejected(), filter.rebased()};
  if (coalesced) *coalesced = judged;
  series = std::move(out);
}

}  // namespace vantrel::charting
