/*
 * Turns JSON mappings and bars into candles and back, and keeps candles in a series of parallel
 * columns, one vector per field. Conversion to a candle is where input is refused: without a
 * positive time there is none, while the series stores whatever it is handed. The series' writes
 * here touch all six columns, so one index names the same candle in each.
 */
#include "charting/native/models.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace models_cpp {

// Missing, null and empty text read as zero, as the bar mappings of the
// feeds leave optional fields out.
bool is_blank(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
}

// No value means the text could not be read, and from_mapping then drops the whole candle. Unlike
// read_time, nothing here tests for a finite number.
std::optional<double> read_double(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (is_blank(v)) return 0.0;
  return to_number(v);
}

std::optional<qint64> read_time(const Json& v) {
  // Integers skip the double path, since a double cannot hold every integer above 2^53.
  if (v.is_number_integer()) return to_int(v);  // nothing past the 64-bit range
  if (is_blank(v)) return 0;
  const auto n = to_number(v);
  // The limit stays below 2^63, about 9.22e18, because casting a double outside the integer's
  // range is undefined. NaN needs the isfinite test: it would pass the comparison.
  if (!n || !std::isfinite(*n) || std::fabs(*n) > 9.0e18) return std::nullopt;
  return static_cast<qint64>(std::trunc(*n));
}

}  // namespace models_cpp

std::optional<Candle> Candle::from_mapping(const Json& payload) {
  if (!payload.is_object()) return std::nullopt;
  Candle c;
  bool has_time = false;
  // One pass over the members: the mappings come by the hundred thousand.
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    double* field = nullptr;
    // The length picks the few names worth comparing. An unknown key leaves field null and its
    // value unread, so it cannot spoil the candle.
    switch (key.size()) {
      case 3:
        if (key == "low") field = &c.low;
        break;
      case 4:
        if (key == "time") {
          const auto t = models_cpp::read_time(v);
          if (!t) return std::nullopt;
          c.time = *t;
          has_time = true;
          continue;
        }
        if (key == "open")
          field = &c.open;
        else if (key == "high")
          field = &c.high;
        break;
      case 5:
        if (key == "close") field = &c.close;
        break;
      case 6:
        if (key == "volume") field = &c.volume;
        break;
      default:
        break;
    }
    if (!field) continue;
    const auto d = models_cpp::read_double(v);
    if (!d) return std::nullopt;
    *field = *d;
  }
  // A blank time was read as 0 and fails here, as does 0.5, truncated to 0. Missing prices do not
  // fail: they keep Candle's initial values.
  if (!has_time || c.time <= 0) return std::nullopt;
  return c;
}

Json Candle::to_mapping() const {
  return Json{{"time", time}, {"open", open},   {"high", high},
              {"low", low},   {"close", close}, {"volume", volume}};
}

std::optional<Candle> Candle::from_bar(const Bar& bar) {
  if (bar.time <= 0) return std::nullopt;
  return Candle{bar.time, bar.open, bar.high, bar.low, bar.close, bar.volume.value_or(0.0)};
}

// Bars without a positive time are left out, so the result may be shorter and its indices need not
// match the input's.
std::vector<Candle> candles_from_bars(std::span<const Bar> bars) {
  std::vector<Candle> out;
  out.reserve(bars.size());
  for (const Bar& bar : bars)
    if (const auto c = Candle::from_bar(bar)) out.push_back(*c);
  return out;
}

// A non-finite price becomes 0, but a non-finite volume is left unset. A bar that had no volume
// comes back from a candle with 0.
Bar bar_from_candle(const Candle& candle) {
  const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
  Bar bar;
  bar.time = candle.time;
  bar.open = finite(candle.open);
  bar.high = finite(candle.high);
  bar.low = finite(candle.low);
  bar.close = finite(candle.close);
  if (std::isfinite(candle.volume)) bar.volume = candle.volume;
  return bar;
}

void CandleSeries::clear() {
  time_.clear(), open_.clear(), high_.clear(), low_.clear(), close_.clear(), volume_.clear();
}

void CandleSeries::reserve(std::size_t n) {
  time_.reserve(n), open_.reserve(n), high_.reserve(n), low_.reserve(n), close_.reserve(n),
      volume_.reserve(n);
}

void CandleSeries::assign(std::span<const Candle> candles) {
  // A new set is sized exactly; the old capacity is given back.
  CandleSeries fresh;
  fresh.reserve(candles.size());
  for (const Candle& c : candles) fresh.push_back(c);
  *this = std::move(fresh);
}

void CandleSeries::push_back(const Candle& c) {
  time_.push_back(c.time), open_.push_back(c.open), high_.push_back(c.high);
  low_.push_back(c.low), close_.push_back(c.close), volume_.push_back(c.volume);
}

// The index is not checked: it must be below size().
void CandleSeries::set(std::size_t i, const Candle& c) {
  time_[i] = c.time, open_[i] = c.open, high_[i] = c.high;
  low_[i] = c.low, close_[i] = c.close, volume_[i] = c.volume;
}

// Neither sorts nor merges equal times. Existing candles move up: after prepending 2, the old
// index 0 is 2.
void CandleSeries::prepend(std::span<const Candle> candles) {
  CandleSeries merged;
  merged.reserve(candles.size() + size());
  for (const Candle& c : candles) merged.push_back(c);
  for (std::size_t i = 0; i < size(); ++i) merged.push_back(at(i));
  *this = std::move(merged);
}

void CandleSeries::truncate(std::size_t count) {
  // Without this return, resize would grow the columns with zeroed candles.
  if (count >= size()) return;
  time_.resize(count), open_.resize(count), high_.resize(count);
  low_.resize(count), close_.resize(count), volume_.resize(count);
}

std::vector<Candle> CandleSeries::to_vector(std::size_t first, std::size_t last) const {
  // Clamping last before first keeps the subtraction from wrapping: with 5 candles, 7 to 9 becomes
  // 5 to 5, an empty result.
  last = std::min(last, size());
  first = std::min(first, last);
  std::vector<Candle> out;
  out.reserve(last - first);
  for (std::size_t i = first; i < last; ++i) out.push_back(at(i));
  return out;
}

// Counts reserved room, not candles in use, so truncate does not lower it.
std::size_t CandleSeries::memory_bytes() const {
  return time_.capacity() * sizeof(qint64) +
         (open_.capacity() + high_.capacity() + low_.capacity() + close_.capacity() + volume_.capacity()) *
             sizeof(double);
}

}  // namespace vantrel::charting
