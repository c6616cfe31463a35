#include "charting/native/candle_series_load.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel::charting {
namespace candle_series_load_cpp {

// A load quantizes and judges every bar of a list of a few hundred
// thousand, so each of these steps is done here without the general
// routes' calls and copies. Each gives what the general route gives, bit
// for bit (the load tests compare them with it); any case off the common
// path is handed to the general route itself.

// quantize_price_value in the default rounding mode (the program never sets
// another), with nearest and floor done by adds and a conversion rather
// than library calls. Values near a tie of the digit rounding, huge ones and
// more than 15 digits take quantize_price_value itself.
class LoadQuantizer {
 public:
  explicit LoadQuantizer(const PriceQuantizer& q) : general_(q) {
    step_ = std::isfinite(q.min_move) && q.min_move > 0.0 ? q.min_move : 0.0;
    digits_ = std::max(0, q.precision);
    if (digits_ <= 15) scale_ = kPowers[digits_];
  }

  double operator()(double value) const {
    if (!std::isfinite(value) || digits_ > 15) return general_(value);
    double v = value;
    if (step_ > 0.0) {
      const double y = v / step_;
      if (!(std::fabs(y) < kTwo52)) return general_(value);
      v = nearest(y) * step_;
    }
    if (digits_ == 0) return std::fabs(v) < kTwo52 ? nearest(v) : general_(value);
    const double x = v * scale_;
    if (!(std::fabs(x) < 4.0e15)) return general_(value);
    double whole = static_cast<double>(static_cast<long long>(x));
    if (whole > x) whole -= 1.0;
    const double frac = x - whole;
    if (!(std::fabs(frac - 0.5) > std::fabs(x) * 4e-16 + 1e-12)) return general_(value);
    const double n = frac < 0.5 ? whole : whole + 1.0;
    return n == 0.0 ? std::copysign(0.0, v) : n / scale_;
  }

 private:
  static constexpr double kTwo52 = 4503599627370496.0;
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Ties to even for |y| below 2^52, keeping the sign of a zero.
  static double nearest(double y) {
    const double a = std::fabs(y);
    return std::copysign((a + kTwo52) - kTwo52, y);
  }

  PriceQuantizer general_;
  double step_ = 0.0;
  int digits_ = 0;
  double scale_ = 1.0;
};

// The upper median of the last kWindow values, kept as two heaps over the
// window's ring: the smaller half (largest on top) and the larger half
// (smallest on top, the median). A value leaving the ring is overwritten by
// the one arriving, so a step is a sift in one heap and at most one swap of
// the tops, not a move of the sorted values between the two positions.
class MedianWindow {
 public:
  static constexpr std::size_t kSize = OutlierFilter::kWindow;

  double median() const { return high_[0].value; }
  void clear() { count_ = next_ = low_size_ = high_size_ = 0; }

  void add(double v) {
    if (count_ < kSize) {
      insert(std::uint16_t(count_++), v);
      return;
    }
    replace(std::uint16_t(next_), v);
    next_ = next_ + 1 == kSize ? 0 : next_ + 1;
  }

 private:
  struct Entry {
    double value;
    std::uint16_t slot;
  };
  // The low heap is kept with negated values, so both heaps are min-heaps.
  using Heap = std::array<Entry, kSize / 2 + 1>;

  void place(Heap& h, bool low, std::size_t i, Entry e) {
    h[i] = e;
    pos_[e.slot] = std::uint16_t(i);
    in_low_[e.slot] = low;
  }
  void sift_up(Heap& h, bool low, std::size_t i) {
    const Entry e = h[i];
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!(e.value < h[parent].value)) break;
      place(h, low, i, h[parent]);
      i = parent;
    }
    place(h, low, i, e);
  }
  void sift_down(Heap& h, bool low, std::size_t size, std::size_t i) {
    const Entry e = h[i];
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= size) break;
      if (child + 1 < size && h[child + 1].value < h[child].value) ++child;
      if (!(h[child].value < e.value)) break;
      place(h, low, i, h[child]);
      i = child;
    }
    place(h, low, i, e);
  }
  void push(Heap& h, bool low, std::size_t& size, Entry e) {
    place(h, low, size, e);
    sift_up(h, low, size++);
  }
  Entry pop(Heap& h, bool low, std::size_t& size) {
    const Entry top = h[0];
    if (--size > 0) {
      place(h, low, 0, h[size]);
      sift_down(h, low, size, 0);
    }
    return top;
  }

  void insert(std::uint16_t slot, double v) {
    if (high_size_ > 0 && v < high_[0].value)
      push(low_, true, low_size_, {-v, slot});
    else
      push(high_, false, high_size_, {v, slot});
    // The larger half holds the upper median: ceil(count / 2) values.
    const std::size_t want = (count_ + 1) / 2;
    if (high_size_ > want) {
      const Entry e = pop(high_, false, high_size_);
      push(low_, true, low_size_, {-e.value, e.slot});
    } else if (high_size_ < want) {
      const Entry e = pop(low_, true, low_size_);
      push(high_, false, high_size_, {-e.value, e.slot});
    }
  }

  void replace(std::uint16_t slot, double v) {
    const std::size_t i = pos_[slot];
    if (in_low_[slot]) {
      const double old = -low_[i].value;
      low_[i].value = -v;
      v > old ? sift_up(low_, true, i) : sift_down(low_, true, low_size_, i);
    } else {
      const double old = high_[i].value;
      high_[i].value = v;
      v < old ? sift_up(high_, false, i) : sift_down(high_, false, high_size_, i);
    }
    // Only one value changed, so one exchange of the tops restores the halves.
    if (low_size_ > 0 && -low_[0].value > high_[0].value) {
      const Entry from_low = low_[0], from_high = high_[0];
      place(low_, true, 0, {-from_high.value, from_high.slot});
      place(high_, false, 0, {-from_low.value, from_low.slot});
      sift_down(low_, true, low_size_, 0);
      sift_down(high_, false, high_size_, 0);
    }
  }

  Heap low_{}, high_{};
  std::size_t low_size_ = 0, high_size_ = 0;
  std::array<std::uint16_t, kSize> pos_{};
  std::array<bool, kSize> in_low_{};
  std::size_t count_ = 0, next_ = 0;
};

// The last kWindow usable accepted bars' closes and spans. Most bars lie far
// inside the limits whatever the exact medians are, so the window keeps
// cheap bounds of its values (per block of kBlock values, over a few values
// more than the window) and works out the medians only for a bar near a
// limit. When such bars are frequent it keeps the two median heaps instead.
class ReferenceWindow {
 public:
  static constexpr std::size_t kSize = OutlierFilter::kWindow;

  struct Bounds {
    double close_lo, close_hi, span_lo;
  };

  bool empty() const { return count_ == 0; }
  bool exact_only() const { return heaps_; }

  void clear() {
    count_ = next_ = added_ = 0;
    close_heap_.clear(), span_heap_.clear();
  }

  void add(double close, double span) {
    ++added_total_;
    if (heaps_) close_heap_.add(close), span_heap_.add(span);
    note_in_block(close, span);
    close_ring_[next_] = close, span_ring_[next_] = span;
    next_ = next_ + 1 == kSize ? 0 : next_ + 1;
    count_ = std::min(count_ + 1, kSize);
  }

  // Bounds of every value now in the window (and of a few older ones).
  Bounds bounds() const {
    const Block& cur = blocks_[(added_ - 1) / kBlock % kBlocks];
    if (added_ <= kBlock) return {cur.close_lo, cur.close_hi, cur.span_lo};
    return {std::min(full_.close_lo, cur.close_lo), std::max(full_.close_hi, cur.close_hi),
            std::min(full_.span_lo, cur.span_lo)};
  }

  // The upper medians of the closes and of the spans.
  std::pair<double, double> medians() {
    if (heaps_) return {close_heap_.median(), span_heap_.median()};
    if (++exact_ > 16 && exact_ * kHeapsAfter > added_total_) {
      start_heaps();
      return {close_heap_.median(), span_heap_.median()};
    }
    return {ring_median(close_ring_), ring_median(span_ring_)};
  }

 private:
  static constexpr std::size_t kBlock = 16;
  // Blocks enough to cover a window that starts inside the oldest one.
  static constexpr std::size_t kBlocks = kSize / kBlock + 1;
  // The heaps pay once more than one bar in this many needs the medians.
  static constexpr std::size_t kHeapsAfter = 64;

  struct Block {
    double close_lo, close_hi, span_lo;
  };

  void note_in_block(double close, double span) {
    const std::size_t block = added_ / kBlock;
    Block& b = blocks_[block % kBlocks];
    if (added_++ % kBlock != 0) {
      b.close_lo = std::min(b.close_lo, close);
      b.close_hi = std::max(b.close_hi, close);
      b.span_lo = std::min(b.span_lo, span);
      return;
    }
    // A block starts: the bounds of the full ones before it, once.
    if (block > 0) {
      const std::size_t first = block >= kBlocks ? block - (kBlocks - 1) : 0;
      full_ = blocks_[first % kBlocks];
      for (std::size_t i = first + 1; i < block; ++i) {
        const Block& o = blocks_[i % kBlocks];
        full_.close_lo = std::min(full_.close_lo, o.close_lo);
        full_.close_hi = std::max(full_.close_hi, o.close_hi);
        full_.span_lo = std::min(full_.span_lo, o.span_lo);
      }
    }
    b = {close, close, span};
  }

  double ring_median(const std::array<double, kSize>& ring) {
    std::copy(ring.begin(), ring.begin() + std::ptrdiff_t(count_), scratch_.begin());
    const auto mid = scratch_.begin() + std::ptrdiff_t(count_ / 2);
    std::nth_element(scratch_.begin(), mid, scratch_.begin() + std::ptrdiff_t(count_));
    return *mid;
  }

  // The heaps take the ring's values oldest first, so they drop them in
  // the ring's order.
  void start_heaps() {
    heaps_ = true;
    const std::size_t oldest = count_ < kSize ? 0 : next_;
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t at = (oldest + i) % kSize;
      close_heap_.add(close_ring_[at]), span_heap_.add(span_ring_[at]);
    }
  }

  std::array<double, kSize> close_ring_{}, span_ring_{}, scratch_{};
  std::size_t count_ = 0, next_ = 0;
  std::size_t added_ = 0;        // since the window was last emptied
  std::size_t added_total_ = 0;  // over the whole load
  std::size_t exact_ = 0;
  std::array<Block, kBlocks> blocks_{};
  Block full_{};
  bool heaps_ = false;
  MedianWindow close_heap_, span_heap_;
};

// OutlierFilter::push over the reference window and the load quantizer.
class LoadOutlierFilter {
 public:
  LoadOutlierFilter(double price_min_move, double timeframe_seconds, const PriceQuantizer& quantize)
      : min_move_(price_min_move), tf_seconds_(timeframe_seconds), quantize_(quantize) {
    // The limits' factors read once from outlier_limits itself: with a zero
    // tick a unit span or level gives its factor alone.
    jump_span_ = outlier_limits({0.0, 1.0}, 0.0, timeframe_seconds).jump_limit;
    wick_span_ = outlier_limits({0.0, 1.0}, 0.0, timeframe_seconds).wick_limit;
    jump_pct_ = outlier_limits({1.0, 0.0}, 0.0, timeframe_seconds).jump_limit;
    wick_pct_ = outlier_limits({1.0, 0.0}, 0.0, timeframe_seconds).wick_limit;
    // The tick terms; a negative one never decides, as the span term is above 0.
    const OutlierLimits ticks = outlier_limits({0.0, 0.0}, price_min_move, timeframe_seconds);
    jump_ticks_ = ticks.jump_limit, wick_ticks_ = ticks.wick_limit;
    // The span's floor, as candle_reference_stats gives it for a flat bar.
    span_floor_ =
        candle_reference_stats(std::vector<Candle>{{1, 1.0, 1.0, 1.0, 1.0, 0.0}}, price_min_move)->span;
    last_close_out_ = quantize_(last_close_in_);
    run_.reserve(OutlierFilter::kRebaseRun);
  }

  template <typename Take>
  void push(const Candle& candle, const Take& take) {
    if (auto accepted = sanitized(candle)) {
      run_.clear();
      add(*accepted);
      take(*accepted);
      return;
    }
    ++rejected_;
    if (!note_rejection(candle)) return;
    std::vector<Candle> run = std::move(run_);
    run_ = {};
    window_.clear();
    ++rebased_;
    for (const Candle& c : run) {
      auto accepted = sanitized(c);
      if (!accepted) continue;
      add(*accepted);
      take(*accepted);
    }
  }

  std::size_t rejected() const { return rejected_; }
  std::size_t rebased() const { return rebased_; }

 private:
  // A bar's open is most often the close before it: quantized once.
  std::optional<Candle> quantized(const Candle& c) {
    Candle out = c;
    out.open = std::bit_cast<std::uint64_t>(c.open) == std::bit_cast<std::uint64_t>(last_close_in_)
                   ? last_close_out_
                   : quantize_(c.open);
    out.close = quantize_(c.close);
    last_close_in_ = c.close, last_close_out_ = out.close;
    out.high = quantize_(c.high);
    out.low = quantize_(c.low);
    if (!(std::isfinite(out.open) && std::isfinite(out.high) && std::isfinite(out.low) &&
          std::isfinite(out.close)))
      return std::nullopt;
    out.high = std::max(std::max(out.high, out.open), out.close);
    out.low = std::min(std::min(out.low, out.open), out.close);
    return out;
  }

  // Whether the quantized bar is kept untouched whatever the window's
  // medians are within its bounds: every rounded step of the limits and
  // distances only grows with the span and the distance to the level, so
  // the least limits and the largest distances decide for all of them.
  bool surely_kept(const Candle& q) const {
    const ReferenceWindow::Bounds b = window_.bounds();
    const double span = std::max(b.span_lo, span_floor_);
    const double level_abs =
        b.close_lo <= 0.0 && b.close_hi >= 0.0 ? 0.0 : std::min(std::fabs(b.close_lo), std::fabs(b.close_hi));
    const double wick = std::max(std::max(span * wick_span_, wick_ticks_), level_abs * wick_pct_);
    if (!(q.high <= std::max(q.open, q.close) + wick && q.low >= std::min(q.open, q.close) - wick))
      return false;
    const double jump = std::max(std::max(span * jump_span_, jump_ticks_), level_abs * jump_pct_);
    return std::fabs(q.high - b.close_lo) <= jump && std::fabs(q.high - b.close_hi) <= jump &&
           std::fabs(q.low - b.close_lo) <= jump && std::fabs(q.low - b.close_hi) <= jump;
  }

  // sanitize_candle against the window's statistics.
  std::optional<Candle> sanitized(const Candle& candle) {
    auto q = quantized(candle);
    if (!q || window_.empty()) return q;
    if (!window_.exact_only() && surely_kept(*q)) return q;
    const auto [level, span_median] = window_.medians();
    const double span = std::max(span_median, span_floor_);
    const double level_abs = std::fabs(level);
    const double jump = std::max({span * jump_span_, jump_ticks_, level_abs * jump_pct_});
    const double wick = std::max({span * wick_span_, wick_ticks_, level_abs * wick_pct_});
    const auto off = [level](double v) { return std::fabs(v - level); };
    if (std::max(off(q->open), off(q->close)) > jump) return std::nullopt;
    q->high = std::min(q->high, std::max(q->open, q->close) + wick);
    q->low = std::max(q->low, std::min(q->open, q->close) - wick);
    if (std::max({off(q->high), off(q->low), off(q->open), off(q->close)}) > jump) return std::nullopt;
    q->high = std::max({q->high, q->open, q->close});
    q->low = std::min({q->low, q->open, q->close});
    return q;
  }

  // usable_as_reference for a bar that came out of sanitized (so finite).
  void add(const Candle& c) {
    if (c.open > 0.0 && c.high > 0.0 && c.low > 0.0 && c.close > 0.0)
      window_.add(c.close, std::max(0.0, c.high - c.low));
  }

  // As OutlierFilter's: the run of rejected bars that agree with one
  // another grows; true when it is long enough to re-base.
  bool note_rejection(const Candle& candle) {
    const auto q = quantized(candle);
    if (!q || !usable_as_reference(*q)) return false;
    if (!run_.empty()) {
      const auto run_stats = candle_reference_stats(run_, min_move_);
      const double limit = run_stats ? outlier_limits(*run_stats, min_move_, tf_seconds_).jump_limit : 0.0;
      const bool agrees = run_stats && std::fabs(q->open - run_stats->close_level) <= limit &&
                          std::fabs(q->close - run_stats->close_level) <= limit;
      if (!agrees) run_.clear();
    }
    run_.push_back(*q);
    return run_.size() >= OutlierFilter::kRebaseRun;
  }

  double min_move_;
  double tf_seconds_;
  LoadQuantizer quantize_;
  double last_close_in_ = 0.0, last_close_out_ = 0.0;
  double jump_span_ = 0.0, wick_span_ = 0.0, jump_pct_ = 0.0, wick_pct_ = 0.0;
  double jump_ticks_ = 0.0, wick_ticks_ = 0.0, span_floor_ = 0.0;
  ReferenceWindow window_;
  std::vector<Candle> run_;
  std::size_t rejected_ = 0;
  std::size_t rebased_ = 0;
};

inline const Candle& candle_of(const Candle& candle) {
  return candle;
}
// A bar without a usable time gives a candle the load leaves out.
inline Candle candle_of(const Bar& bar) {
  return bar.time > 0 ? Candle{bar.time, bar.open, bar.high, bar.low, bar.close, bar.volume.value_or(0.0)}
                      : Candle{};
}

template <class Row>
void load_rows(std::span<const Row> candles, CandleSeries& series, double price_min_move,
               double timeframe_seconds, const PriceQuantizer& quantize_price, SanitizeReport* report,
               std::size_t* coalesced) {
  CandleSeries out;
  out.reserve(candles.size());
  // Coalesced and judged in one pass: a bar is judged once the next one has
  // another time, and the kept bars go straight to the columns.
  LoadOutlierFilter filter(price_min_move, timeframe_seconds, quantize_price);
  const auto take = [&out](const Candle& c) { out.push_back(c); };
  std::size_t judged = 0;
  const auto judge = [&](const Candle& c) {
    ++judged;
    filter.push(c, take);
  };
  std::optional<Candle> pending;
  for (const Row& row : candles) {
    Candle c = candle_of(row);
    if (c.time <= 0) continue;
    if (pending && c.time < pending->time) {
      // Bars out of time order are rare: they take the list route.
      std::vector<Candle> list;
      list.reserve(candles.size());
      for (const Row& given : candles)
        if (const Candle& g = candle_of(given); g.time > 0) list.push_back(g);
      list = coalesce_candles(std::move(list));
      if (coalesced) *coalesced = list.size();
      sanitize_candle_sequence_in_place(list, price_min_move, timeframe_seconds, quantize_price, report);
      series.assign(list);
      return;
    }
    c.high = std::max(std::max(c.high, c.open), c.close);
    c.low = std::min(std::min(c.low, c.open), c.close);
    if (pending && pending->time == c.time) {
      *pending = c;  // the later one given wins
      continue;
    }
    if (pending) judge(*pending);
    pending = c;
  }
  if (pending) judge(*pending);
  if (out.memory_bytes() > out.size() * sizeof(Candle)) {
    // Bars were dropped or merged: the kept ones, sized exactly.
    CandleSeries exact;
    exact.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) exact.push_back(out.at(i));
    out = std::move(exact);
  }
  if (report) *report = {filter.rejected(), filter.rebased()};
  if (coalesced) *coalesced = judged;
  series = std::move(out);
}

}  // namespace candle_series_load_cpp

namespace csl = candle_series_load_cpp;

void load_candle_series(std::span<const Candle> candles, CandleSeries& series, double price_min_move,
                        double timeframe_seconds, const PriceQuantizer& quantize_price,
                        SanitizeReport* report, std::size_t* coalesced) {
  csl::load_rows(candles, series, price_min_move, timeframe_seconds, quantize_price, report, coalesced);
}

void load_candle_series(std::span<const Bar> bars, CandleSeries& series, double price_min_move,
                        double timeframe_seconds, const PriceQuantizer& quantize_price,
                        SanitizeReport* report, std::size_t* coalesced) {
  csl::load_rows(bars, series, price_min_move, timeframe_seconds, quantize_price, report, coalesced);
}

}  // namespace vantrel::charting
