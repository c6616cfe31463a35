#pragma once
// The chart's bar record and the column store the view keeps its bars in.
// Bars are held once, column by column (48 bytes a bar), so a chart of a
// few hundred thousand bars stays small and its times form the contiguous
// list the time index searches.
#include <QtGlobal>

#include <optional>
#include <span>
#include <vector>

#include "core/json.h"
#include "domain/bars.h"

namespace vantrel::charting {

struct Candle {
  qint64 time = 0;  // open time, Unix seconds
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;

  // One bar mapping ("time", "open", "high", "low", "close", "volume");
  // nothing for anything else, a value that does not convert or time <= 0.
  static std::optional<Candle> from_mapping(const Json& payload);
  Json to_mapping() const;
  // The chart's part of a bar (an unknown volume is 0); nothing for time <= 0.
  static std::optional<Candle> from_bar(const Bar& bar);

  friend bool operator==(const Candle&, const Candle&) = default;
};

// The chart's rows of bars, in their order; bars with time <= 0 are left out.
std::vector<Candle> candles_from_bars(std::span<const Bar> bars);
// A bar with the candle's time, prices and volume (a value that is not
// finite reads 0, an unknown volume); what a bar keeps beyond them is unknown.
Bar bar_from_candle(const Candle& candle);

// Ascending, unique times; one vector per field.
class CandleSeries {
 public:
  std::size_t size() const { return time_.size(); }
  bool empty() const { return time_.empty(); }
  Candle at(std::size_t i) const { return {time_[i], open_[i], high_[i], low_[i], close_[i], volume_[i]}; }
  Candle back() const { return at(size() - 1); }
  qint64 time(std::size_t i) const { return time_[i]; }
  double open(std::size_t i) const { return open_[i]; }
  double high(std::size_t i) const { return high_[i]; }
  double low(std::size_t i) const { return low_[i]; }
  double close(std::size_t i) const { return close_[i]; }
  std::span<const qint64> times() const { return time_; }
  std::span<const double> closes() const { return close_; }

  void clear();
  void reserve(std::size_t n);
  void assign(std::span<const Candle> candles);
  void push_back(const Candle& c);
  void set(std::size_t i, const Candle& c);
  // Inserts older bars in front (they must end before the first bar).
  void prepend(std::span<const Candle> candles);
  // The first `count` bars.
  void truncate(std::size_t count);
  std::vector<Candle> to_vector(std::size_t first = 0, std::size_t last = SIZE_MAX) const;

  // Heap bytes held, capacity included.
  std::size_t memory_bytes() const;

 private:
  std::vector<qint64> time_;
  std::vector<double> open_, high_, low_, close_, volume_;
};

}  // namespace vantrel::charting
