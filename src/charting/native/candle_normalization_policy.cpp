/*
 * Cleans bars by rounding them to the price grid and judging them against the median close and
 * span of recent bars. sanitize_candle makes the decision for one bar; its statistics come either
 * from a full pass over reference candles or from OutlierFilter, which updates them bar by bar.
 * The filter also gathers refused bars in a run, and a long enough run that agrees with itself
 * replaces the window. The sequence functions walk a list through one such filter and expect it in
 * time order, which coalesce_candles provides.
 */
#include "charting/native/candle_normalization_policy.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace candle_normalization_policy_cpp {

struct Multipliers {
  double jump_span;
  double jump_pct;
  double wick_span;
  double wick_pct;
};

// Longer bars get wider limits: a week or more takes the first row, a day or more the second.
// Fractions are cut first, so 86399.9 seconds still counts as less than a day. A timeframe that is
// not finite takes the tightest row.
Multipliers multipliers_for(double timeframe_seconds) {
  const double t = std::isfinite(timeframe_seconds) ? std::trunc(timeframe_seconds) : 0.0;
  if (t >= 604800) return {500, 0.5, 120, 0.15};
  if (t >= 86400) return {240, 0.25, 60, 0.08};
  return {120, 0.03, 24, 0.008};
}

// Floor for the median span. NaN becomes 0.01 and a zero or negative step becomes 1e-8, so a
// window of flat bars still has a span above 0.
double reference_step(double min_move) {
  return std::max(std::isnan(min_move) ? 0.01 : min_move, 1e-8);
}

bool finite_prices(const Candle& c) {
  return std::isfinite(c.open) && std::isfinite(c.high) && std::isfinite(c.low) && std::isfinite(c.close);
}

// Quantized with high and low covering the body; nothing when not finite.
std::optional<Candle> quantized(const Candle& c, const PriceQuantizer& q) {
  Candle out = c;
  out.open = q(c.open);
  out.close = q(c.close);
  out.high = q(c.high);
  out.low = q(c.low);
  // Checked after rounding, because the quantizer hands back a value that is not finite unchanged,
  // and before the max and min, whose comparisons with NaN would give a result that depends on
  // argument order.
  if (!finite_prices(out)) return std::nullopt;
  out.high = std::max({out.high, out.open, out.close});
  out.low = std::min({out.low, out.open, out.close});
  return out;
}

// Needs at least one value and leaves the vector reordered. With an even count it takes the higher
// of the middle two: 1, 2, 3, 4 gives index 2, so 3.
double upper_median(std::vector<double>& values) {
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

// The binary searches without branches on the values: a window of bars
// judged one after the other gives the branch predictor nothing to learn,
// and these searches are most of a load's sanitizing. Same positions as
// std::lower_bound and std::upper_bound.
std::size_t first_not_less(const double* v, std::size_t n, double x) {
  const double* base = v;
  while (n > 1) {
    const std::size_t half = n / 2;
    // The answer stays within base to base + n, and each round drops half of n whichever way the
    // comparison goes. For 1, 3, 5, 7 and x = 5: 3 < 5 moves base to index 2, then 5 < 5 fails,
    // and the last test adds nothing, so the result is 2.
    base = base[half - 1] < x ? base + half : base;
    n -= half;
  }
  // The n == 1 test comes first so that an empty array is never read; it gives 0.
  return std::size_t(base - v) + (n == 1 && *base < x);
}

std::size_t first_greater(const double* v, std::size_t n, double x) {
  const double* base = v;
  while (n > 1) {
    const std::size_t half = n / 2;
    // Equal values count as passed here, so the result lies after the last of them.
    base = base[half - 1] <= x ? base + half : base;
    n -= half;
  }
  return std::size_t(base - v) + (n == 1 && *base <= x);
}

void sorted_insert(std::vector<double>& sorted, double v) {
  sorted.insert(sorted.begin() + std::ptrdiff_t(first_greater(sorted.data(), sorted.size(), v)), v);
}

// Erasing one value and inserting another in one move of the values
// between them, not two moves of everything after each.
void sorted_replace(std::vector<double>& sorted, double old_value, double new_value) {
  double* const data = sorted.data();
  const std::size_t n = sorted.size();
  const std::size_t at = first_not_less(data, n, old_value);
  if (at == n || data[at] != old_value) {
    sorted_insert(sorted, new_value);
  } else if (new_value > old_value) {
    // The search covers just the part after the old value, and the values between slide down by
    // one. Replacing 3 by 6 in 1, 3, 5, 7: at = 1, to = 3, 5 moves to index 1 and 6 goes to index
    // 2, giving 1, 5, 6, 7.
    const std::size_t to = at + 1 + first_greater(data + at + 1, n - at - 1, new_value);
    std::move(data + at + 1, data + to, data + at);
    data[to - 1] = new_value;
  } else {
    // The mirror case: values between slide up by one, so they are moved from the back to avoid
    // overwriting one another. Replacing 5 by 2 in 1, 3, 5, 7 gives to = 1 and then 1, 2, 3, 7. An
    // equal new value moves nothing.
    const std::size_t to = first_greater(data, at, new_value);
    std::move_backward(data + to, data + at, data + at + 1);
    data[to] = new_value;
  }
}

long long median_step(std::vector<qint64>& steps, long long fallback_seconds) {
  if (steps.empty()) return fallback_seconds;
  auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), mid, steps.end());
  return *mid;
}

}  // namespace candle_normalization_policy_cpp

namespace cnp = candle_normalization_policy_cpp;

double quantize_price_value(double value, double price_min_move, int price_precision) {
  // Passed through so that callers can detect and refuse it after rounding.
  if (!std::isfinite(value)) return value;
  const double step = std::isfinite(price_min_move) ? price_min_move : 0.0;
  const int digits = std::max(0, price_precision);
  if (step > 0.0) value = round_half_even(value / step) * step;
  // Multiplying the tick count back can leave binary noise, which the digit rounding removes. With
  // tick 0.05 and 2 digits, 10.13 is 202.6 ticks, becomes 203 ticks and ends as 10.15.
  return round_half_even(value, digits);
}

bool usable_as_reference(const Candle& c) {
  return cnp::finite_prices(c) && c.open > 0.0 && c.high > 0.0 && c.low > 0.0 && c.close > 0.0;
}

std::optional<ReferenceStats> candle_reference_stats(std::span<const Candle> candles, double price_min_move) {
  std::vector<double> closes, spans;
  closes.reserve(OutlierFilter::kWindow), spans.reserve(OutlierFilter::kWindow);
  // Walks from the newest candle back, so unusable ones are passed over without using up places in
  // the window.
  for (auto it = candles.rbegin(); it != candles.rend() && closes.size() < OutlierFilter::kWindow; ++it) {
    if (!usable_as_reference(*it)) continue;
    closes.push_back(it->close);
    // Reference candles may not have been ordered yet; a high below the low counts as a span of 0.
    spans.push_back(std::max(0.0, it->high - it->low));
  }
  if (closes.empty()) return std::nullopt;
  return ReferenceStats{cnp::upper_median(closes),
                        std::max(cnp::upper_median(spans), cnp::reference_step(price_min_move))};
}

// The largest of three terms wins, so a quiet market is not judged by its tiny span alone. Below
// one day, with span 0.02, tick 0.01 and level 100, the jump terms are 2.4, 15 and 3, giving 15;
// the wick terms are 0.48, 4 and 0.8, giving 4.
OutlierLimits outlier_limits(const ReferenceStats& stats, double price_min_move, double timeframe_seconds) {
  const cnp::Multipliers m = cnp::multipliers_for(timeframe_seconds);
  const double step = std::isnan(price_min_move) ? 0.01 : price_min_move;
  const double level = std::fabs(stats.close_level);
  return {std::max({stats.span * m.jump_span, step * 1500.0, level * m.jump_pct}),
          std::max({stats.span * m.wick_span, step * 400.0, level * m.wick_pct})};
}

std::optional<Candle> sanitize_candle(const Candle& candle,
                                      const std::optional<ReferenceStats>& reference_stats,
                                      double price_min_move, double timeframe_seconds,
                                      const PriceQuantizer& quantize_price) {
  auto q = cnp::quantized(candle, quantize_price);
  if (!q || !reference_stats) return q;
  const OutlierLimits lim = outlier_limits(*reference_stats, price_min_move, timeframe_seconds);
  const double level = reference_stats->close_level;
  const auto off = [level](double v) { return std::fabs(v - level); };
  // The body is tested before any trimming, since a wick can be shortened but a wrong open or
  // close cannot be mended.
  if (std::max(off(q->open), off(q->close)) > lim.jump_limit) return std::nullopt;
  // With a wick limit of 4, a bar opening at 100 and closing at 101 with a high of 140 keeps a
  // high of 105.
  q->high = std::min(q->high, std::max(q->open, q->close) + lim.wick_limit);
  q->low = std::max(q->low, std::min(q->open, q->close) - lim.wick_limit);
  // A body near the limit can still carry a trimmed wick beyond it. With level 100, jump limit 15
  // and wick limit 4, a flat body at 113 passes, but a high of 118 is trimmed to 117, which is 17
  // away, so the bar is refused.
  if (std::max({off(q->high), off(q->low), off(q->open), off(q->close)}) > lim.jump_limit)
    return std::nullopt;
  q->high = std::max({q->high, q->open, q->close});
  q->low = std::min({q->low, q->open, q->close});
  return q;
}

std::optional<Candle> sanitize_candle(const Candle& candle, std::span<const Candle> reference_candles,
                                      double price_min_move, double timeframe_seconds,
                                      const PriceQuantizer& quantize_price) {
  // The medians are rebuilt on each call; for walking many bars, OutlierFilter's running window
  // avoids that cost.
  return sanitize_candle(candle, candle_reference_stats(reference_candles, price_min_move), price_min_move,
                         timeframe_seconds, quantize_price);
}

OutlierFilter::OutlierFilter(double price_min_move, double timeframe_seconds, PriceQuantizer quantize)
    : min_move_(price_min_move), tf_seconds_(timeframe_seconds), quantize_(quantize) {
  ring_close_.reserve(kWindow), ring_span_.reserve(kWindow);
  sorted_close_.reserve(kWindow + 1), sorted_span_.reserve(kWindow + 1);
}

// Empties the window and the run but keeps the rejected and rebased counts, so totals survive a
// re-base.
void OutlierFilter::reset() {
  ring_close_.clear(), ring_span_.clear(), sorted_close_.clear(), sorted_span_.clear();
  ring_next_ = 0;
  run_.clear();
}

void OutlierFilter::add(const Candle& c) {
  // Keeps NaN out of the sorted lists, where it would break the order the binary searches rely on.
  if (!usable_as_reference(c)) return;
  const double close = c.close, span = std::max(0.0, c.high - c.low);
  if (ring_close_.size() < kWindow) {
    ring_close_.push_back(close), ring_span_.push_back(span);
    cnp::sorted_insert(sorted_close_, close);
    cnp::sorted_insert(sorted_span_, span);
    return;
  }
  // The ring tells which value is the oldest, so the sorted lists must be updated before its slot
  // is overwritten. ring_next_ stays 0 until the ring is full, which makes slot 0 the first to go.
  cnp::sorted_replace(sorted_close_, ring_close_[ring_next_], close);
  cnp::sorted_replace(sorted_span_, ring_span_[ring_next_], span);
  ring_close_[ring_next_] = close, ring_span_[ring_next_] = span;
  ring_next_ = (ring_next_ + 1) % kWindow;
}

void OutlierFilter::seed(const CandleSeries& stored) {
  reset();
  std::size_t first = stored.size();
  // Steps back until kWindow usable bars are covered, then adds forward from there, so that the
  // ring holds them oldest first and later additions drop them in that order.
  for (std::size_t usable = 0; first > 0 && usable < kWindow; --first)
    if (usable_as_reference(stored.at(first - 1))) ++usable;
  for (std::size_t i = first; i < stored.size(); ++i) add(stored.at(i));
}

std::optional<ReferenceStats> OutlierFilter::window_stats() const {
  if (sorted_close_.empty()) return std::nullopt;
  // The same index upper_median uses, so the running statistics match candle_reference_stats over
  // the same bars.
  const std::size_t k = sorted_close_.size() / 2;
  return ReferenceStats{sorted_close_[k], std::max(sorted_span_[k], cnp::reference_step(min_move_))};
}

bool OutlierFilter::note_rejection(const Candle& candle) {
  const auto q = cnp::quantized(candle, quantize_);
  // A bar that cannot serve as a reference neither extends the run nor ends it.
  if (!q || !usable_as_reference(*q)) return false;
  if (!run_.empty()) {
    // The run is measured against its own median close, not the window's, as the question is
    // whether the refused bars share a level. A bar that disagrees starts a new run with itself as
    // the first member.
    const auto run_stats = candle_reference_stats(run_, min_move_);
    const double limit = run_stats ? outlier_limits(*run_stats, min_move_, tf_seconds_).jump_limit : 0.0;
    const bool agrees = run_stats && std::fabs(q->open - run_stats->close_level) <= limit &&
                        std::fabs(q->close - run_stats->close_level) <= limit;
    if (!agrees) run_.clear();
  }
  run_.push_back(*q);
  return run_.size() >= kRebaseRun;
}

void OutlierFilter::push(const Candle& candle, std::vector<Candle>& out) {
  // Judged before it is added, so a bar does not influence its own verdict.
  if (auto accepted = sanitize_candle(candle, window_stats(), min_move_, tf_seconds_, quantize_)) {
    // One accepted bar ends the run: refusals on either side of it do not add up to a re-base.
    run_.clear();
    add(*accepted);
    out.push_back(*accepted);
    return;
  }
  ++rejected_;
  if (!note_rejection(candle)) return;
  // Taken out before reset, which clears run_.
  std::vector<Candle> run = std::move(run_);
  reset();
  ++rebased_;
  // The window is empty now, so the first bar passes without limits and sets the level for the
  // next. Each later one is judged against those already taken and may still be trimmed or
  // dropped.
  for (const Candle& c : run) {
    auto accepted = sanitize_candle(c, window_stats(), min_move_, tf_seconds_, quantize_);
    if (!accepted) continue;
    add(*accepted);
    out.push_back(*accepted);
  }
}

std::optional<Candle> OutlierFilter::judge(const Candle& candle) {
  if (auto accepted = sanitize_candle(candle, window_stats(), min_move_, tf_seconds_, quantize_)) {
    run_.clear();
    // The accepted bar is returned without add; the caller adds it once the bar has closed.
    return accepted;
  }
  ++rejected_;
  if (!note_rejection(candle)) return std::nullopt;
  std::vector<Candle> run = std::move(run_);
  reset();
  ++rebased_;
  // The run already ends with this candle in quantized form, so the window that judges it next
  // includes it. Unlike in push, the run's bars enter the window without being judged again.
  for (const Candle& c : run) add(c);
  return sanitize_candle(candle, window_stats(), min_move_, tf_seconds_, quantize_);
}

std::vector<Candle> parse_candle_payloads(const Json& payloads) {
  std::vector<Candle> out;
  if (!payloads.is_array()) return out;
  out.reserve(payloads.size());
  for (const Json& p : payloads)
    if (auto c = Candle::from_mapping(p)) out.push_back(*c);
  return out;
}

std::vector<Candle> coalesce_candles(std::vector<Candle> candles) {
  if (!std::is_sorted(candles.begin(), candles.end(),
                      [](const Candle& a, const Candle& b) { return a.time < b.time; }))
    std::stable_sort(candles.begin(), candles.end(),
                     [](const Candle& a, const Candle& b) { return a.time < b.time; });
  // In place: the kept candles never pass the one being read.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < candles.size(); ++i) {
    Candle c = candles[i];
    c.high = std::max({c.high, c.open, c.close});
    c.low = std::min({c.low, c.open, c.close});
    if (kept > 0 && candles[kept - 1].time == c.time) {
      candles[kept - 1] = c;  // the later one given wins
    } else {
      candles[kept++] = c;
    }
  }
  candles.resize(kept);
  return candles;
}

std::vector<Candle> sanitize_candle_sequence(std::span<const Candle> candles, double price_min_move,
                                             double timeframe_seconds, const PriceQuantizer& quantize_price,
                                             SanitizeReport* report) {
  std::vector<Candle> out(candles.begin(), candles.end());
  sanitize_candle_sequence_in_place(out, price_min_move, timeframe_seconds, quantize_price, report);
  return out;
}

void sanitize_candle_sequence_in_place(std::vector<Candle>& candles, double price_min_move,
                                       double timeframe_seconds, const PriceQuantizer& quantize_price,
                                       SanitizeReport* report) {
  OutlierFilter filter(price_min_move, timeframe_seconds, quantize_price);
  // Each candle is taken at most once, so the taken ones never pass the one
  // being judged (a re-based run holds copies of its own).
  std::size_t taken = 0;
  std::vector<Candle> step;
  step.reserve(OutlierFilter::kRebaseRun);
  for (std::size_t i = 0; i < candles.size(); ++i) {
    step.clear();
    filter.push(candles[i], step);
    // If bars 10 to 14 are refused and then re-based at 14, with ten taken before, the five copies
    // fill slots 10 to 14, none beyond the bar just read.
    for (const Candle& c : step) candles[taken++] = c;
  }
  candles.resize(taken);
  if (report) *report = {filter.rejected(), filter.rebased()};
}

long long infer_candle_spacing(std::span<const qint64> times, long long fallback_seconds) {
  if (times.size() < 2) return fallback_seconds;
  // Most lists step evenly: when the first positive step covers the middle
  // of the sorted steps it is the upper median, found without a copy.
  qint64 first = 0;
  std::size_t positive = 0, less = 0, equal = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    // Repeated or backward times give no step, so they do not pull the median down.
    if (times[i] <= times[i - 1]) continue;
    const qint64 s = times[i] - times[i - 1];
    if (positive++ == 0) first = s;
    less += s < first;
    equal += s == first;
  }
  if (positive == 0) return fallback_seconds;
  const std::size_t mid = positive / 2;
  // In sorted order the copies of first fill the indexes from less up to less + equal. Steps 60,
  // 60, 180, 60 give less = 0, equal = 3 and mid = 2, so 60 is returned. Steps 180, 60, 60 give
  // less = 2 and mid = 1, so the copy below has to settle it.
  if (less <= mid && mid < less + equal) return first;
  std::vector<qint64> steps;
  steps.reserve(times.size() - 1);
  for (std::size_t i = 1; i < times.size(); ++i)
    if (times[i] > times[i - 1]) steps.push_back(times[i] - times[i - 1]);
  return cnp::median_step(steps, fallback_seconds);
}

long long infer_candle_spacing(std::span<const Candle> candles, long long fallback_seconds) {
  if (candles.size() < 2) return fallback_seconds;
  std::vector<qint64> steps;
  steps.reserve(candles.size() - 1);
  for (std::size_t i = 1; i < candles.size(); ++i)
    if (candles[i].time > candles[i - 1].time) steps.push_back(candles[i].time - candles[i - 1].time);
  // With no positive step the list is empty and the fallback is returned.
  return cnp::median_step(steps, fallback_seconds);
}

}  // namespace vantrel::charting
