/*
 * Produces reproducible prices and bars for a fixed table of symbols. Seeded noise gives the log
 * price at any minute boundary, a bridge fills the half-second steps between two boundaries, and
 * that path is reduced to a one-minute bar. Larger timeframes are folded recursively from smaller
 * ones, and latest_bars and day_bars walk over such buckets. Bucket times are on the broker clock
 * while minute paths use UTC, so conversions sit where the two meet. The one mutable state is the
 * cache of closed buckets, whose mutex is not held while a bar is computed.
 */
#include "support/local_peer_market.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "core/clock.h"

namespace vantrel::test {

namespace local_peer_market_cpp {

// Path buffers need one entry more, 121, for both ends of the minute. The 500 ms divisor in
// m1_partial depends on this value: 60,000 / 120.
constexpr int STEPS_PER_MINUTE = 120;  // half-second steps
constexpr int OCTAVES = 17;            // 1 minute to about 45 days
constexpr qint64 WEEK_S = 7 * 86400;
// Bounds the number of cached buckets, counting those remembered as empty.
constexpr std::size_t CACHE_LIMIT = 400'000;

// Scrambles 64 bits so that neighbouring inputs, such as consecutive minutes, give unrelated
// outputs. Unsigned overflow wraps by definition. Changing a constant changes all generated
// prices.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Uniform in [-1, 1]; one mix per draw keeps a year of minutes cheap.
double unit(std::uint64_t seed, std::uint64_t a, std::uint64_t b) {
  // Separate multipliers keep the pairs (1, 2) and (2, 1) apart.
  const std::uint64_t h = mix(seed ^ (a * 0xC2B2AE3D27D4EB4FULL + b * 0x165667B19E3779F9ULL));
  // The shift keeps 53 bits, which a double holds exactly, and 9007199254740992 is 2^53. A shifted
  // value of 0 gives -1 and 2^52 gives 0.
  return static_cast<double>(h >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

// Drops everything up to the first colon, then all whitespace, so "X: eurusd" becomes "EURUSD".
// The unsigned char casts matter because isspace and toupper are undefined for negative values.
std::string upper_display(std::string_view symbol) {
  std::string text(symbol);
  const auto colon = text.find(':');
  if (colon != std::string::npos) text = text.substr(colon + 1);
  std::string out;
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Monday 0 .. Sunday 6 of a broker time read as UTC.
int weekday(qint64 broker_s) {
  // Rounds down for times before 1970 as well: -1 s belongs to day -1, not day 0.
  const qint64 day = broker_s >= 0 ? broker_s / 86400 : (broker_s - 86399) / 86400;
  // The second modulo is needed because % keeps the sign of the dividend: day -5 gives -2, then 5,
  // a Saturday.
  return static_cast<int>(((day + 3) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
}

qint64 floor_div(qint64 a, qint64 b) {
  // Rounds toward minus infinity where plain division rounds toward zero: -1 over 60 gives -1. The
  // divisor must be positive.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Timeframe whose bars build one of this one, or "" for M1 (built from the path).
std::string_view source_timeframe(std::string_view timeframe) {
  // A source's buckets must tile the larger bucket exactly. W1 goes through D1 and H1 down to M1,
  // so cached intermediate bars are reused. Unknown names also end in "", so callers check the
  // step first.
  if (timeframe == "M5" || timeframe == "M15" || timeframe == "M30" || timeframe == "H1") return "M1";
  if (timeframe == "H2" || timeframe == "H4" || timeframe == "D1") return "H1";
  if (timeframe == "W1") return "D1";
  return "";
}

}  // namespace local_peer_market_cpp

// Built once and kept until the program ends, so pointers from find_peer_symbol stay valid. Rows
// are filled by position and must follow the field order of PeerSymbol.
const std::vector<PeerSymbol>& peer_symbols() {
  // Digits, points, spreads and point values agree with the demo broker's
  // built-in contracts, so a first run trades what it charts.
  static const std::vector<PeerSymbol> symbols = {
      {"XAUUSD", 2, 0.01, 30.0, 1.0, 2350.00, 0.010, false, "metals"},
      {"EURUSD", 5, 0.00001, 15.0, 1.0, 1.08500, 0.005, false, "fx"},
      {"GBPUSD", 5, 0.00001, 18.0, 1.0, 1.27000, 0.006, false, "fx"},
      {"USDJPY", 3, 0.001, 18.0, 0.91, 151.500, 0.006, false, "fx"},
      {"AUDUSD", 5, 0.00001, 18.0, 1.0, 0.66000, 0.007, false, "fx"},
      {"NZDUSD", 5, 0.00001, 22.0, 1.0, 0.60500, 0.007, false, "fx"},
      {"USDCAD", 5, 0.00001, 20.0, 0.75, 1.36000, 0.005, false, "fx"},
      {"DJIUSD", 1, 0.1, 20.0, 1.0, 39000.0, 0.008, false, "indices"},
      {"BTCUSD", 2, 0.01, 500.0, 0.01, 65000.00, 0.030, true, "crypto"},
      {"ETHUSD", 2, 0.01, 300.0, 0.01, 3400.00, 0.035, true, "crypto"},
  };
  return symbols;
}

const PeerSymbol* find_peer_symbol(std::string_view symbol) {
  const std::string wanted = local_peer_market_cpp::upper_display(symbol);
  for (const auto& s : peer_symbols())
    if (s.symbol == wanted) return &s;
  return nullptr;
}

// Names are case-sensitive. Callers test for the 0 result before they divide or step by it.
qint64 peer_timeframe_seconds(std::string_view timeframe) {
  static const std::vector<std::pair<std::string_view, qint64>> table = {
      {"M1", 60},   {"M5", 300},   {"M15", 900},  {"M30", 1800},  {"H1", 3600},
      {"H2", 7200}, {"H4", 14400}, {"D1", 86400}, {"W1", 604800},
  };
  for (const auto& [name, seconds] : table)
    if (name == timeframe) return seconds;
  return 0;
}

// The clock is held by reference and must outlive the market.
LocalMarket::LocalMarket(Options options, const Clock& clock) : options_(options), clock_(clock) {}

qint64 LocalMarket::now_ms() const {
  return clock_.wall_ms();
}

// Rounded down to broker midnight so that history begins with a whole day. The limit moves forward
// with the clock.
qint64 LocalMarket::history_start_broker_s() const {
  return bucket_start(to_broker_s(now_ms() / 1000) - options_.history_days * 86400LL, "D1");
}

// The weekday is taken on the broker clock: with an offset of 120 minutes, trading stops at Friday
// 22:00 UTC and resumes at Sunday 22:00 UTC.
bool LocalMarket::is_open(const PeerSymbol& symbol, qint64 utc_s) const {
  if (symbol.trades_weekends) return true;
  return local_peer_market_cpp::weekday(to_broker_s(utc_s)) < 5;
}

qint64 LocalMarket::bucket_start(qint64 broker_s, std::string_view timeframe) {
  namespace h = local_peer_market_cpp;
  const qint64 step = peer_timeframe_seconds(timeframe);
  if (step <= 0) return 0;
  // Weeks need their own rule because the epoch fell on a Thursday; dividing by 604800 would start
  // weeks there. A Wednesday time is cut to midnight and moved back two days.
  if (timeframe == "W1") {
    const qint64 day = h::floor_div(broker_s, 86400) * 86400;
    return day - h::weekday(broker_s) * 86400LL;
  }
  return h::floor_div(broker_s, step) * step;
}

// Depends on the symbol's name and the market seed alone, so editing a base price or volatility
// rescales a series without changing its random draws.
std::uint64_t LocalMarket::symbol_seed(const PeerSymbol& symbol) const {
  std::uint64_t h = 1469598103934665603ULL;
  for (const char c : symbol.symbol) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return local_peer_market_cpp::mix(h ^ local_peer_market_cpp::mix(options_.seed));
}

// Returns the natural log of the price. It needs no earlier minute, so any point in history costs
// the same 17 octaves.
double LocalMarket::log_price_at_minute(const PeerSymbol& symbol, qint64 minute_index) const {
  namespace h = local_peer_market_cpp;
  // Value noise over octaves of 2^k minutes with amplitudes growing like the
  // square root of the period: increments behave like a random walk at every
  // scale from a minute to weeks, and the price stays near its base.
  static const auto amplitude = [] {
    std::array<double, h::OCTAVES> out{};
    for (int k = 0; k < h::OCTAVES; ++k) out[k] = std::sqrt(static_cast<double>(qint64{1} << k));
    return out;
  }();
  const std::uint64_t seed = symbol_seed(symbol);
  double sum = 0.0;
  for (int k = 0; k < h::OCTAVES; ++k) {
    const qint64 period = qint64{1} << k;
    // For minute 13 and k = 3 the period is 8, the cell 1 and f = 5/8.
    const qint64 cell = minute_index >> k;  // floor division, also below zero
    const double f = static_cast<double>(minute_index - cell * period) / static_cast<double>(period);
    // Smooths f so that the slope is zero at both cell ends and neighbouring cells join without a
    // kink; f = 0.625 gives about 0.684.
    const double s = f * f * (3.0 - 2.0 * f);
    const double v0 = h::unit(seed, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(cell));
    const double v1 = h::unit(seed, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(cell + 1));
    sum += (v0 + (v1 - v0) * s) * amplitude[k];
  }
  // Spreads the daily move over 1440 minutes by the square root of time: 0.010 becomes about
  // 0.00026 for XAUUSD. The amplitudes add up to about 872, so its log price stays within about
  // 0.23 of the base.
  return std::log(symbol.base_price) + sum * symbol.daily_volatility / std::sqrt(1440.0);
}

// The caller provides room for 121 doubles. The end of one minute is computed as the start of the
// next, so consecutive bars join up.
void LocalMarket::minute_path(const PeerSymbol& symbol, qint64 minute_index, double* path) const {
  namespace h = local_peer_market_cpp;
  const double start = log_price_at_minute(symbol, minute_index);
  const double end = log_price_at_minute(symbol, minute_index + 1);
  // A different seed keeps these draws from repeating octave draws that happen to have the same
  // index pair.
  const std::uint64_t seed = symbol_seed(symbol) ^ 0x5DEECE66DULL;
  const double step_scale =
      0.5 * symbol.daily_volatility / std::sqrt(1440.0) / std::sqrt(h::STEPS_PER_MINUTE / 12.0);
  // A Brownian bridge between the minute's open and close.
  double walk[h::STEPS_PER_MINUTE + 1];
  walk[0] = 0.0;
  for (int j = 1; j <= h::STEPS_PER_MINUTE; ++j)
    walk[j] =
        walk[j - 1] +
        h::unit(seed, static_cast<std::uint64_t>(minute_index), static_cast<std::uint64_t>(j)) * step_scale;
  for (int j = 0; j <= h::STEPS_PER_MINUTE; ++j) {
    const double t = static_cast<double>(j) / h::STEPS_PER_MINUTE;
    // Subtracting t times the final walk value pins both ends: at j = 120, t is 1 and the walk
    // cancels, leaving exactly the next minute's price up to rounding.
    path[j] = start + (end - start) * t + walk[j] - t * walk[h::STEPS_PER_MINUTE];
  }
}

double LocalMarket::round_price(const PeerSymbol& symbol, double price) const {
  const double scale = std::pow(10.0, symbol.digits);
  return std::round(price * scale) / scale;
}

double LocalMarket::minute_volume(const PeerSymbol& symbol, qint64 minute_index) const {
  namespace h = local_peer_market_cpp;
  // This is a UTC hour, not a broker hour. A draw of u = 0.5 gives volume 111 from 07:00 to 20:59
  // and 45 otherwise; the final + 1 keeps it above zero.
  const int hour = static_cast<int>(((minute_index / 60) % 24 + 24) % 24);
  const double activity = (hour >= 7 && hour < 21) ? 1.0 : 0.4;
  const double u =
      (h::unit(symbol_seed(symbol) ^ 0xA5A5ULL, static_cast<std::uint64_t>(minute_index), 7) + 1.0) / 2.0;
  return std::floor((20.0 + 180.0 * u) * activity) + 1.0;
}

std::optional<PeerBar> LocalMarket::m1_bar(const PeerSymbol& symbol, qint64 minute_utc_s) const {
  const qint64 minute = local_peer_market_cpp::floor_div(minute_utc_s, 60);
  if (!is_open(symbol, minute * 60)) return std::nullopt;
  double path[local_peer_market_cpp::STEPS_PER_MINUTE + 1];
  minute_path(symbol, minute, path);
  // Extremes are found on log prices, which exp and rounding keep in order, so low <= open and
  // close <= high holds. Both path ends are included.
  const auto [lo, hi] = std::minmax_element(path, path + local_peer_market_cpp::STEPS_PER_MINUTE + 1);
  PeerBar bar;
  bar.time = minute * 60;
  bar.broker_open_ts = to_broker_s(bar.time);
  bar.open = round_price(symbol, std::exp(path[0]));
  bar.close = round_price(symbol, std::exp(path[local_peer_market_cpp::STEPS_PER_MINUTE]));
  bar.high = round_price(symbol, std::exp(*hi));
  bar.low = round_price(symbol, std::exp(*lo));
  bar.volume = minute_volume(symbol, minute);
  return bar;
}

std::optional<PeerBar> LocalMarket::m1_partial(const PeerSymbol& symbol, qint64 at_ms) const {
  namespace h = local_peer_market_cpp;
  const qint64 minute = h::floor_div(at_ms, 60'000);
  if (!is_open(symbol, minute * 60)) return std::nullopt;
  double path[h::STEPS_PER_MINUTE + 1];
  minute_path(symbol, minute, path);
  // At 30,250 ms into the minute this is 60, so 61 points have been seen and the close is
  // path[60]. A full-minute volume of 100 then shows as 50.
  const int done =
      static_cast<int>(std::clamp<qint64>((at_ms - minute * 60'000) / 500, 0, h::STEPS_PER_MINUTE - 1));
  const auto [lo, hi] = std::minmax_element(path, path + done + 1);
  PeerBar bar;
  bar.time = minute * 60;
  bar.broker_open_ts = to_broker_s(bar.time);
  bar.open = round_price(symbol, std::exp(path[0]));
  bar.close = round_price(symbol, std::exp(path[done]));
  bar.high = round_price(symbol, std::exp(*hi));
  bar.low = round_price(symbol, std::exp(*lo));
  bar.volume = std::max(1.0, std::floor(minute_volume(symbol, minute) * (done + 1) / h::STEPS_PER_MINUTE));
  bar.closed = false;
  return bar;
}

double LocalMarket::bid(const PeerSymbol& symbol, qint64 at_ms) const {
  if (auto bar = m1_partial(symbol, at_ms)) return bar->close;
  // A closed market quotes its last trade: walk back to the last open minute.
  qint64 minute = local_peer_market_cpp::floor_div(at_ms, 60'000);
  // A weekend lasts 2880 minutes, well inside this limit of 5760. Closed minutes return before a
  // path is built, so the walk is cheap.
  for (int i = 0; i < 4 * 1440; ++i) {
    --minute;
    if (auto bar = m1_bar(symbol, minute * 60)) return bar->close;
  }
  return round_price(symbol, symbol.base_price);
}

double LocalMarket::ask(const PeerSymbol& symbol, qint64 at_ms) const {
  // For XAUUSD the spread is 30 * 0.01, so a bid of 2350.00 gives an ask of 2350.30.
  return round_price(symbol, bid(symbol, at_ms) + symbol.spread_points * symbol.point);
}

// Expects an aligned bucket start, as bucket_start returns; it does not round. Recursion ends at
// M1, which is made from the minute path.
std::optional<PeerBar> LocalMarket::bucket_bar(const PeerSymbol& symbol, std::string_view timeframe,
                                               qint64 bucket_broker_s) const {
  namespace h = local_peer_market_cpp;
  const qint64 step = peer_timeframe_seconds(timeframe);
  if (step <= 0) return std::nullopt;
  const qint64 now = now_ms();
  const qint64 now_broker = to_broker_s(h::floor_div(now, 1000));
  if (bucket_broker_s > now_broker) return std::nullopt;
  // A bucket that ends exactly now counts as closed.
  const bool closed = bucket_broker_s + step <= now_broker;
  const auto key = std::make_tuple(symbol.symbol, step, bucket_broker_s);
  if (closed) {
    // The lock ends with this block because the recursive calls below take the same non-recursive
    // mutex. A cached nullopt is a valid hit: the bucket is known to hold no trades.
    std::lock_guard lock(cache_mu_);
    if (auto it = closed_buckets_.find(key); it != closed_buckets_.end()) return it->second;
  }

  std::optional<PeerBar> out;
  // Parts must arrive in time order: the first supplies the open and the latest overwrites the
  // close.
  const auto add = [&out](const PeerBar& part) {
    if (!out) {
      out = part;
      return;
    }
    out->high = std::max(out->high, part.high);
    out->low = std::min(out->low, part.low);
    out->close = part.close;
    out->volume += part.volume;
  };
  const std::string_view source = h::source_timeframe(timeframe);
  if (source.empty()) {
    if (closed) {
      if (auto bar = m1_bar(symbol, to_utc_s(bucket_broker_s))) add(*bar);
    } else if (auto bar = m1_partial(symbol, now)) {
      add(*bar);
    }
  } else {
    const qint64 source_step = peer_timeframe_seconds(source);
    // For an H4 bucket starting at 08:00 with now at 10:30, this folds the closed 08:00 and 09:00
    // bars and the partial 10:00 bar.
    for (qint64 b = bucket_broker_s; b < bucket_broker_s + step && b <= now_broker; b += source_step)
      if (auto part = bucket_bar(symbol, source, b)) add(*part);
  }
  // The copied first part brought its own times and closed flag. In a forming H1 that first minute
  // is often closed already, so the flag must be replaced.
  if (out) {
    out->broker_open_ts = bucket_broker_s;
    out->time = to_utc_s(bucket_broker_s);
    out->closed = closed;
  }
  if (closed) {
    std::lock_guard lock(cache_mu_);
    // Dropping everything loses no data, as entries can be recomputed. Two threads may build the
    // same closed bucket and store equal results.
    if (closed_buckets_.size() >= h::CACHE_LIMIT) closed_buckets_.clear();
    closed_buckets_[key] = out;
  }
  return out;
}

std::vector<PeerBar> LocalMarket::latest_bars(const PeerSymbol& symbol, std::string_view timeframe, int count,
                                              qint64 from_broker_s, qint64 before_broker_s) const {
  std::vector<PeerBar> out;
  const qint64 step = peer_timeframe_seconds(timeframe);
  if (step <= 0 || count <= 0) return out;
  qint64 top = to_broker_s(local_peer_market_cpp::floor_div(now_ms(), 1000));
  // The - 1 makes the limit exclusive: for H1, a limit of 3600 gives top 3599 and so the bucket at
  // 0.
  if (before_broker_s > 0) top = std::min(top, before_broker_s - 1);
  const qint64 oldest = std::max(history_start_broker_s(), from_broker_s);
  // Empty buckets are skipped without counting toward the total, so a weekend does not shorten the
  // result while older history remains.
  for (qint64 b = bucket_start(top, timeframe); b >= oldest && static_cast<int>(out.size()) < count;
       b -= step) {
    if (auto bar = bucket_bar(symbol, timeframe, b)) out.push_back(*bar);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<PeerBar> LocalMarket::day_bars(const PeerSymbol& symbol, std::string_view timeframe,
                                           qint64 day_start_broker_s) const {
  std::vector<PeerBar> out;
  const qint64 step = peer_timeframe_seconds(timeframe);
  if (step <= 0) return out;
  const qint64 day = bucket_start(day_start_broker_s, "D1");
  // For W1 this is the Monday on or before the day, so the result is the single bar of that week.
  // For shorter timeframes it equals the day start; future buckets yield nothing.
  const qint64 first = bucket_start(day, timeframe);
  for (qint64 b = first; b < day + 86400; b += step)
    if (auto bar = bucket_bar(symbol, timeframe, b)) out.push_back(*bar);
  return out;
}

}  // namespace vantrel::test
