/*
 * Turns a symbol's name and a moment into a quote, with no random state kept between calls. Each
 * path's seed and phases come from its name, wave() gives the height at a time, and quote_of()
 * shifts and rounds it so that it passes through the stretch's anchor price. bar() and rates()
 * build candles out of the same quotes, so bars and ticks agree. Digits and point have to be set
 * on a path before its first stretch is added, because the anchor is rounded with them and the
 * spread and swing are scaled by them.
 */
#include "platform/simulated_mt5_market.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {

namespace simulated_mt5_market_cpp {

constexpr qint64 kKnotMs = 10'000;  // the path is straight between knots
constexpr qint64 kWeekS = 604'800;
// Day 0 of the epoch was a Thursday, so three days later is Sunday, 4 January 1970.
constexpr qint64 kWeekStartS = 3 * 86'400;  // weeks open on Sunday
// Waves of about ten minutes, an hour, a session and two days, in swings;
// their sum looks like a market without ever leaving a band around the price.
constexpr std::array<double, 4> kPeriodsS{617.0, 3'607.0, 24'007.0, 172'807.0};
constexpr std::array<double, 4> kAmplitudes{0.35, 1.0, 1.6, 2.6};
constexpr double kNoise = 0.12;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMostSamplesPerBar = 64;

// Unsigned arithmetic wraps by definition, so the result is the same on each platform.
// Neighbouring inputs, such as successive knots, give results that look unrelated.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Dropping 11 bits leaves 53, which a double holds exactly, so the product cannot round up to 1.
double unit(std::uint64_t x) {  // [0, 1)
  return static_cast<double>(mix(x) >> 11) * (1.0 / 9007199254740992.0);
}

// Spelled out because std::hash may differ between standard libraries, which would give a symbol
// other waves. Bytes are read unsigned, so names beyond ASCII hash alike everywhere.
std::uint64_t seed_of(const std::string& name) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const unsigned char c : name) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// C++ division rounds towards zero; this rounds down, so times before the epoch fall in the right
// slot: floor_div(-5, 10) is -1, not 0.
qint64 floor_div(qint64 a, qint64 b) {
  const qint64 q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Works on broker time, so a daily bar opens at the broker's midnight. Weeks are shifted to Sunday
// first: broker second 0 belongs to the week that opened at -345,600, four days earlier.
qint64 align(qint64 broker_s, qint64 timeframe_s) {
  if (timeframe_s == kWeekS) return floor_div(broker_s - kWeekStartS, kWeekS) * kWeekS + kWeekStartS;
  return floor_div(broker_s, timeframe_s) * timeframe_s;
}

// A missing key or a record that is no object gives a shared null, so lookups can be chained
// without checks. The reference points into `record` and must not outlive it.
const Json& member(const Json& record, const char* key) {
  static const Json none;
  if (!record.is_object()) return none;
  const auto it = record.find(key);
  return it == record.end() ? none : *it;
}

// Zero means "not given" to the callers, which then try their next source.
double positive(const Json& value) {
  const double v = _safe_float(value, 0.0);
  return std::isfinite(v) && v > 0 ? v : 0.0;
}

// What the scenario says of a symbol's market: its section entry and its tick.
Json description_of(const Json& scenario, const std::string& name) {
  // reread() compares this value to find a change. The listed rates are not part of it, so new
  // rows alone do not start a new stretch.
  return Json{{"market", member(member(member(scenario, "market"), "symbols"), name.c_str())},
              {"tick", member(member(scenario, "ticks"), name.c_str())}};
}

// The last close the scenario lists for the symbol, any timeframe.
double listed_close(const Json& scenario, const std::string& name) {
  const Json& series = member(member(scenario, "rates"), name.c_str());
  if (!series.is_object()) return 0.0;
  // The first series with rows decides, even when its close is unusable; a series described by an
  // object is passed over.
  for (const auto& [timeframe, rows] : series.items())
    if (rows.is_array() && !rows.empty()) return positive(member(rows.back(), "close"));
  return 0.0;
}

// All three are in price units; points are converted before they get here.
struct Described {
  double bid = 0.0;
  double spread = 0.0;
  double swing = 0.0;
};

Described described(const Json& scenario, const std::string& name, double point) {
  const Json& spec = member(member(member(scenario, "market"), "symbols"), name.c_str());
  const Json& tick = member(member(scenario, "ticks"), name.c_str());
  Described d;
  // The section's own price goes first, then the tick's bid, then the last listed close. The final
  // 1.0 keeps the bid above zero.
  d.bid = positive(member(spec, "price"));
  if (d.bid <= 0) d.bid = positive(member(tick, "bid"));
  if (d.bid <= 0) d.bid = listed_close(scenario, name);
  if (d.bid <= 0) d.bid = 1.0;
  const Json& spread_points = member(spec, "spread_points");
  const double tick_spread = positive(member(tick, "ask")) - positive(member(tick, "bid"));
  // A spread of 0 points is a valid wish, hence the check for a number instead of positive(). 12
  // points of 0.00001 give 0.00012.
  if (spread_points.is_number() && _safe_float(spread_points) >= 0)
    d.spread = _safe_float(spread_points) * point;
  else if (tick_spread > 0)
    d.spread = tick_spread;
  else
    d.spread = 10 * point;
  d.swing = positive(member(spec, "swing_points")) * point;
  // Without a given swing, a thousandth of the price is used: 0.0011 at 1.1.
  if (d.swing <= 0) d.swing = d.bid * 0.001;
  return d;
}

}  // namespace simulated_mt5_market_cpp

namespace smm = simulated_mt5_market_cpp;

void SimulatedMarket::read_settings(const Json& section) {
  const qint64 tick = _safe_int(smm::member(section, "tick_ms"), 1000);
  // The lower bound also keeps quote_of() from dividing by zero; the upper one keeps ticks no
  // further apart than the knots.
  tick_ms_ = std::clamp<qint64>(tick, 100, smm::kKnotMs);
  const qint64 days = _safe_int(smm::member(section, "history_days"), 30);
  history_s_ = std::clamp<qint64>(days, 1, 3'650) * 86'400;
}

// Paths are made first, then given the catalog's digits and point, and only then their first
// stretch. Afterwards each path has at least one stretch, which restart_at() relies on.
void SimulatedMarket::start(const Json& scenario, qint64 now_ms) {
  paths_.clear();
  const Json& section = smm::member(scenario, "market");
  read_settings(section);
  const qint64 given = _safe_int(smm::member(section, "start_utc_ms"), 0);
  start_ms_ = given > 0 ? given : now_ms;
  const Json& symbols = smm::member(section, "symbols");
  if (!symbols.is_object()) return;
  for (const auto& [name, spec] : symbols.items()) {
    Path path = path_for(name);
    path.description = smm::description_of(scenario, name);
    paths_.emplace(name, std::move(path));
  }
  use_catalog(smm::member(scenario, "symbols"));
  for (auto& [name, path] : paths_) {
    const smm::Described d = smm::described(scenario, name, path.point);
    add_stretch(path, start_ms_, d.bid, 0.0, d.spread, d.swing);
    // The first stretch covers all history before the start as well; its anchor stays at the
    // start, where the described price holds.
    path.stretches.front().from_ms = std::numeric_limits<qint64>::min();
  }
}

void SimulatedMarket::reread(const Json& scenario, qint64 now_ms) {
  const Json& section = smm::member(scenario, "market");
  // start_ms_ is left alone, so a reread does not move the start from which generated history is
  // counted back.
  read_settings(section);
  const Json& symbols = smm::member(section, "symbols");
  // Known paths are moved over with their stretches. What stays behind in paths_ is dropped, so a
  // symbol listed again later begins afresh.
  std::map<std::string, Path> kept;
  if (symbols.is_object()) {
    for (const auto& [name, spec] : symbols.items()) {
      const auto old = paths_.find(name);
      if (old == paths_.end()) {
        kept.emplace(name, path_for(name));
      } else {
        kept.emplace(name, std::move(old->second));
      }
    }
  }
  paths_ = std::move(kept);
  use_catalog(smm::member(scenario, "symbols"));
  for (auto& [name, path] : paths_) {
    Json description = smm::description_of(scenario, name);
    if (!path.stretches.empty() && description == path.description) continue;
    const smm::Described d = smm::described(scenario, name, path.point);
    const auto price_of = [](const Json& said) {
      const Json& tick = smm::member(said, "tick");
      return Json::array({smm::member(smm::member(said, "market"), "price"), smm::member(tick, "bid"),
                          smm::member(tick, "ask")});
    };
    if (path.stretches.empty()) {
      add_stretch(path, now_ms, d.bid, 0.0, d.spread, d.swing);
      path.stretches.front().from_ms = std::numeric_limits<qint64>::min();
    } else if (price_of(description) != price_of(path.description)) {
      add_stretch(path, now_ms, d.bid, 0.0, d.spread, d.swing);
    } else {
      // Only spread or swing changed, so the current bid becomes the new anchor and the price goes
      // on without a jump.
      add_stretch(path, now_ms, quote_of(path, now_ms).bid, 0.0, d.spread, d.swing);
    }
    path.description = std::move(description);
  }
}

void SimulatedMarket::restart_at(const std::string& symbol, double bid, double ask, qint64 now_ms) {
  const auto it = paths_.find(symbol);
  // Written as !(bid > 0) so that NaN is refused too.
  if (it == paths_.end() || !(bid > 0)) return;
  const Stretch& last = it->second.stretches.back();
  // An ask not above the bid is replaced by the bid plus the last spread. Spread and swing are
  // passed by value because `last` points into the vector that add_stretch() changes.
  add_stretch(it->second, now_ms, bid, ask, ask > bid ? ask - bid : last.spread, last.swing);
}

void SimulatedMarket::use_catalog(const Json& symbols) {
  for (auto& [name, path] : paths_) {
    if (!symbols.is_array()) continue;
    for (const Json& row : symbols) {
      if (text_of(row, "name") != name) continue;
      const Json& digits = smm::member(row, "digits");
      if (digits.is_number()) path.digits = static_cast<int>(std::clamp<qint64>(_safe_int(digits), 0, 10));
      const double point = smm::positive(smm::member(row, "point"));
      // Without a listed point it follows from the digits: 3 digits give 0.001. A symbol with no
      // row keeps the digits and point it had.
      path.point = point > 0 ? point : std::pow(10.0, -path.digits);
      break;
    }
  }
}

void SimulatedMarket::add_stretch(Path& path, qint64 at_ms, double bid, double ask, double spread,
                                  double swing) const {
  // A stretch that would begin where a later one began replaces it; the
  // first one, which also holds all before, stays.
  while (path.stretches.size() > 1 && path.stretches.back().from_ms >= at_ms) path.stretches.pop_back();
  Stretch s;
  s.from_ms = at_ms;
  s.anchor_ms = at_ms;
  s.anchor_bid = round_half_even(bid, path.digits);
  s.spread = std::max(0.0, spread);
  s.anchor_ask = ask > s.anchor_bid ? round_half_even(ask, path.digits)
                                    : round_half_even(s.anchor_bid + s.spread, path.digits);
  s.swing = swing;
  // Chosen so that shift plus wave equals the bid at the anchor. The swing must be set before this
  // line, since wave() scales by it.
  s.shift = s.anchor_bid - wave(path, s, at_ms);
  path.stretches.push_back(s);
}

SimulatedMarket::Path SimulatedMarket::path_for(const std::string& name) {
  Path path;
  path.seed = smm::seed_of(name);
  for (std::size_t i = 0; i < path.phases.size(); ++i)
    path.phases[i] = smm::unit(path.seed + i) * smm::kTwoPi;
  return path;
}

// Stretches are kept in order of time, so searching from the back finds the one in force. The path
// must have at least one stretch.
const SimulatedMarket::Stretch& SimulatedMarket::stretch_at(const Path& path, qint64 utc_ms) const {
  for (auto it = path.stretches.rbegin(); it != path.stretches.rend(); ++it)
    if (it->from_ms <= utc_ms) return *it;
  return path.stretches.front();
}

double SimulatedMarket::wave(const Path& path, const Stretch& stretch, qint64 utc_ms) const {
  const auto at_knot = [&](qint64 k) {
    const double t = static_cast<double>(k) * (smm::kKnotMs / 1000.0);
    double v = 0.0;
    for (std::size_t i = 0; i < smm::kPeriodsS.size(); ++i) {
      v += smm::kAmplitudes[i] * std::sin(smm::kTwoPi * t / smm::kPeriodsS[i] + path.phases[i]);
    }
    // The noise depends on seed and knot number alone, so asking twice or in another order gives
    // the same value.
    v += smm::kNoise * (2.0 * smm::unit(path.seed ^ static_cast<std::uint64_t>(k)) - 1.0);
    return v * stretch.swing;
  };
  // At 25,000 ms k is 2 and 5,000 ms are left, so the result lies halfway between knots 2 and 3.
  const qint64 k = smm::floor_div(utc_ms, smm::kKnotMs);
  const qint64 into = utc_ms - k * smm::kKnotMs;
  const double here = at_knot(k);
  if (into == 0) return here;
  const double f = static_cast<double>(into) / static_cast<double>(smm::kKnotMs);
  return here + (at_knot(k + 1) - here) * f;
}

SimulatedQuote SimulatedMarket::quote_of(const Path& path, qint64 utc_ms) const {
  const Stretch& s = stretch_at(path, utc_ms);
  const qint64 tick = smm::floor_div(utc_ms, tick_ms_) * tick_ms_;
  // The anchor quote stands until the first grid tick after it. With an anchor at 10,400 and ticks
  // of 1,000, a call at 10,900 gets the anchor, one at 11,000 the wave.
  if (utc_ms >= s.anchor_ms && tick <= s.anchor_ms) return {s.anchor_bid, s.anchor_ask, s.anchor_ms};
  // A wide swing could push a low price to zero or below; one point is the floor.
  const double mid = std::max(path.point, s.shift + wave(path, s, tick));
  const double bid = round_half_even(mid, path.digits);
  return {bid, round_half_even(bid + s.spread, path.digits), tick};
}

std::optional<SimulatedQuote> SimulatedMarket::quote(const std::string& symbol, qint64 utc_ms) const {
  const auto it = paths_.find(symbol);
  if (it == paths_.end() || it->second.stretches.empty()) return std::nullopt;
  return quote_of(it->second, utc_ms);
}

Json SimulatedMarket::bar(const Path& path, qint64 open_broker_s, qint64 timeframe_s, qint64 now_ms,
                          qint64 offset_s) const {
  const qint64 open_ms = (open_broker_s - offset_s) * 1000;
  // A closed bar ends a millisecond before the next opens; the forming one ends now.
  const qint64 last_ms = std::min(open_ms + timeframe_s * 1000 - 1, now_ms);
  const double open = quote_of(path, open_ms).bid;
  const SimulatedQuote closing = quote_of(path, last_ms);
  double high = std::max(open, closing.bid);
  double low = std::min(open, closing.bid);
  // The path is straight between knots, so its turns are at knots.
  const qint64 first = smm::floor_div(open_ms + smm::kKnotMs - 1, smm::kKnotMs);
  const qint64 last = smm::floor_div(last_ms, smm::kKnotMs);
  // Limits a bar to 64 samples however long it is. An hour on the grid spans knots 0 to 359, so
  // the stride is 6 and 60 knots are read.
  const qint64 stride = std::max<qint64>(1, (last - first) / smm::kMostSamplesPerBar + 1);
  for (qint64 k = first; k <= last; k += stride) {
    const double bid = quote_of(path, k * smm::kKnotMs).bid;
    high = std::max(high, bid);
    low = std::min(low, bid);
  }
  const Stretch& s = stretch_at(path, last_ms);
  Json row = Json::object();
  // Appends straight to the object's container, with no key lookup per field; the names must
  // therefore differ.
  auto& fields = static_cast<Json::object_t::Container&>(row.get_ref<Json::object_t&>());
  fields.reserve(8);
  fields.emplace_back("time", open_broker_s);
  fields.emplace_back("open", open);
  fields.emplace_back("high", high);
  fields.emplace_back("low", low);
  fields.emplace_back("close", closing.bid);
  // A full minute with ticks of 1,000 ms gives 59,999 / 1,000 + 1 = 60.
  fields.emplace_back("tick_volume", (last_ms - open_ms) / tick_ms_ + 1);
  fields.emplace_back("spread", static_cast<qint64>(std::llround(s.spread / path.point)));
  fields.emplace_back("real_volume", 0);
  return row;
}

Json SimulatedMarket::rates(const std::string& symbol, qint64 timeframe_s, const Json& listed, int start,
                            int count, qint64 now_ms, qint64 offset_s) const {
  const auto it = paths_.find(symbol);
  if (it == paths_.end() || it->second.stretches.empty() || timeframe_s <= 0) return nullptr;
  const Path& path = it->second;
  const qint64 listed_size = listed.is_array() ? static_cast<qint64>(listed.size()) : 0;
  const qint64 first_open =
      listed_size > 0
          ? smm::align(_safe_int(smm::member(listed.back(), "time")) + offset_s, timeframe_s) + timeframe_s
          : smm::align(start_ms_ / 1000 + offset_s - history_s_, timeframe_s);
  const qint64 forming = smm::align(smm::floor_div(now_ms, 1000) + offset_s, timeframe_s);
  // Both ends count: opens from 0 to 180 in steps of 60 make 4 bars. Listed rows that already
  // reach the forming bar leave 0.
  const qint64 generated = forming >= first_open ? (forming - first_open) / timeframe_s + 1 : 0;
  const qint64 total = listed_size + generated;
  // Positions count back from the newest bar: of 100 bars, start 0 and count 10 give indexes 90 to
  // 99. A start beyond the oldest bar gives an empty array.
  const qint64 end = std::max<qint64>(0, total - start);
  const qint64 begin = std::max<qint64>(0, end - count);
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(end - begin));
  for (qint64 i = begin; i < end; ++i) {
    if (i < listed_size) {
      Json row = listed[static_cast<std::size_t>(i)];
      row["time"] = _safe_int(smm::member(row, "time")) + offset_s;
      out.push_back(std::move(row));
    } else {
      out.push_back(bar(path, first_open + (i - listed_size) * timeframe_s, timeframe_s, now_ms, offset_s));
    }
  }
  return out;
}

}  // namespace vantrel
