#pragma once
// Bars for storage and chart tests: one bar with prices around a level, one
// with exactly the given prices, and runs of bars one bar length apart.
#include <QtGlobal>

#include <string>
#include <vector>

#include "domain/bars.h"

namespace vantrel::test {

inline Bar make_bar(qint64 time, double price = 1.1, bool confirmed = true, std::string source = "dp") {
  Bar bar;
  bar.time = time;
  bar.open_time_utc = time;
  bar.open = price;
  bar.high = price + 0.002;
  bar.low = price - 0.002;
  bar.close = price + 0.001;
  bar.volume = 10.0;
  bar.confirmed = confirmed;
  bar.source = std::move(source);
  return bar;
}

// A bar of exactly these prices; times and the rest unset unless given.
inline Bar price_bar(double open, double high, double low, double close, qint64 time = 0,
                     bool confirmed = true) {
  Bar bar;
  bar.time = time;
  bar.open = open;
  bar.high = high;
  bar.low = low;
  bar.close = close;
  bar.confirmed = confirmed;
  return bar;
}

// count bars from start, step seconds apart, prices rising slowly.
inline std::vector<Bar> bar_run(qint64 start, int count, qint64 step = 60, double price = 1.1) {
  std::vector<Bar> bars;
  bars.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) bars.push_back(make_bar(start + i * step, price + i * 1e-5));
  return bars;
}

inline std::vector<qint64> times_of(const std::vector<Bar>& bars) {
  std::vector<qint64> out;
  out.reserve(bars.size());
  for (const Bar& bar : bars) out.push_back(bar.time);
  return out;
}

}  // namespace vantrel::test
