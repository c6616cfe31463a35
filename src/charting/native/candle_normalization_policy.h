#pragma once
// How bars become chart candles: tick rounding, reference statistics of the
// recent price level, outlier rejection and wick trimming by timeframe,
// coalescing of repeated times, and the bar spacing of a list. Pure
// functions plus one small stateful filter for walking a list or a stream.
#include <optional>
#include <span>
#include <vector>

#include "charting/native/models.h"
#include "core/json.h"

namespace vantrel::charting {

// Tick first (ties to the even number of ticks), then decimal digits.
double quantize_price_value(double value, double price_min_move, int price_precision);

struct PriceQuantizer {
  double min_move = 0.01;
  int precision = 2;
  double operator()(double value) const { return quantize_price_value(value, min_move, precision); }
};

struct ReferenceStats {
  double close_level = 0.0;  // upper median close
  double span = 0.0;         // upper median high - low, at least the price step
  friend bool operator==(const ReferenceStats&, const ReferenceStats&) = default;
};

// Candles in the window that may serve as a price reference: every price
// finite and above 0, so a broken bar never sets the level.
bool usable_as_reference(const Candle& c);

// Over the last 240 usable candles; nothing when there is none.
std::optional<ReferenceStats> candle_reference_stats(std::span<const Candle> candles, double price_min_move);

struct OutlierLimits {
  double jump_limit = 0.0;
  double wick_limit = 0.0;
};
OutlierLimits outlier_limits(const ReferenceStats& stats, double price_min_move, double timeframe_seconds);

// Quantized, high and low ordered, then judged against the statistics:
// nothing when it jumps too far from the level; long wicks are trimmed. No
// statistics skip the tests. A candle with a price that is not finite is
// always refused (it cannot be drawn).
std::optional<Candle> sanitize_candle(const Candle& candle,
                                      const std::optional<ReferenceStats>& reference_stats,
                                      double price_min_move, double timeframe_seconds,
                                      const PriceQuantizer& quantize_price);
// The statistics worked out from the reference candles.
std::optional<Candle> sanitize_candle(const Candle& candle, std::span<const Candle> reference_candles,
                                      double price_min_move, double timeframe_seconds,
                                      const PriceQuantizer& quantize_price);

// Walks bars in time order, each judged against the last 240 accepted ones
// (kept sorted, so each step costs a binary search and a short move, not a
// sort). Rejections are counted. When kRebaseRun rejected bars in a row agree
// with one another, the market has moved: they are taken after all and become
// the new reference, so a real level shift does not drop every later bar.
class OutlierFilter {
 public:
  static constexpr std::size_t kWindow = 240;
  static constexpr std::size_t kRebaseRun = 5;

  OutlierFilter(double price_min_move, double timeframe_seconds, PriceQuantizer quantize);

  // Judges the next bar of a list and takes what is accepted into the
  // window; adds to `out` none, this candle, or a re-based run.
  void push(const Candle& candle, std::vector<Candle>& out);
  // Judges a live candle without taking it into the window (repeated ticks
  // of the forming bar meet the same statistics); a re-base makes the run
  // the window.
  std::optional<Candle> judge(const Candle& candle);
  // Takes a stored candle into the window (a bar that closed).
  void add(const Candle& candle);
  // The window becomes the last 240 usable stored candles.
  void seed(const CandleSeries& stored);
  void reset();

  std::optional<ReferenceStats> window_stats() const;
  std::size_t rejected() const { return rejected_; }
  std::size_t rebased() const { return rebased_; }

 private:
  // Grows the run of rejections that agree with one another (or starts a
  // new one); true when it is long enough to re-base.
  bool note_rejection(const Candle& candle);

  double min_move_;
  double tf_seconds_;
  PriceQuantizer quantize_;
  // Ring of the window's (close, span) in arrival order, and both sorted.
  std::vector<double> ring_close_, ring_span_;
  std::size_t ring_next_ = 0;
  std::vector<double> sorted_close_, sorted_span_;
  std::vector<Candle> run_;
  std::size_t rejected_ = 0;
  std::size_t rebased_ = 0;
};

// Every mapping through Candle::from_mapping; unreadable ones skipped.
std::vector<Candle> parse_candle_payloads(const Json& payloads);
// Ascending, one candle per time (the last one given wins), high and low ordered.
std::vector<Candle> coalesce_candles(std::vector<Candle> candles);
struct SanitizeReport {
  std::size_t rejected = 0;
  std::size_t rebased = 0;
};
std::vector<Candle> sanitize_candle_sequence(std::span<const Candle> candles, double price_min_move,
                                             double timeframe_seconds, const PriceQuantizer& quantize_price,
                                             SanitizeReport* report = nullptr);
// The same over a list it replaces, without a second list.
void sanitize_candle_sequence_in_place(std::vector<Candle>& candles, double price_min_move,
                                       double timeframe_seconds, const PriceQuantizer& quantize_price,
                                       SanitizeReport* report = nullptr);
// Upper median of the positive steps between neighbours; the fallback
// with fewer than two candles or no positive step.
long long infer_candle_spacing(std::span<const Candle> candles, long long fallback_seconds);
long long infer_candle_spacing(std::span<const qint64> times, long long fallback_seconds);

}  // namespace vantrel::charting
