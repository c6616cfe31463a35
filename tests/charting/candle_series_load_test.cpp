// The load route against the list route it stands for (every bar coalesced,
// then sanitized bar by bar): the same bars kept and dropped, the same
// quantized prices bit for bit, the same order and counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "charting/native/candle_normalization_policy.h"
#include "charting/native/candle_series_load.h"
#include "charting/native/models.h"

namespace vantrel::charting {
namespace candle_series_load_test {

// One combination of price step, digit count and timeframe in seconds under which both routes are
// compared.
struct Settings {
  double min_move;
  int digits;
  double tf;
};

std::string settings_text(const Settings& s) {
  return "min_move " + std::to_string(s.min_move) + " digits " + std::to_string(s.digits) + " tf " +
         std::to_string(s.tf);
}

// Runs one input through both routes and compares the results. The expected side coalesces and
// then sanitizes a plain list; the other side makes a single load call, once from candles and once
// from bars. Both start from the same parsing, so a difference can only arise after it.
void expect_load_matches_list_route(const Json& bars, const Settings& s, const std::string& label) {
  SCOPED_TRACE(label + " / " + settings_text(s));
  const PriceQuantizer q{s.min_move, s.digits};
  std::vector<Candle> list = coalesce_candles(parse_candle_payloads(bars));
  // Has to be read before the next step, which shrinks the list by the bars it rejects.
  const std::size_t coalesced = list.size();
  SanitizeReport want;
  sanitize_candle_sequence_in_place(list, s.min_move, s.tf, q, &want);

  // The same load of the candles and of the bars a chart panel is given.
  const std::vector<Candle> candles = parse_candle_payloads(bars);
  std::vector<Bar> rows;
  for (const Candle& c : candles) {
    Bar bar;
    bar.time = c.time;
    bar.open = c.open, bar.high = c.high, bar.low = c.low, bar.close = c.close;
    bar.volume = c.volume;
    rows.push_back(bar);
  }
  for (const bool from_bars : {false, true}) {
    SCOPED_TRACE(from_bars ? "from bars" : "from candles");
    CandleSeries series;
    series.push_back(Candle{1, 9, 9, 9, 9, 9});  // whatever was there is replaced
    // Starting from 77 shows that the load sets its counts afresh; adding to them would fail the
    // checks below.
    SanitizeReport got{77, 77};
    std::size_t judged = 77;
    if (from_bars)
      load_candle_series(std::span<const Bar>(rows), series, s.min_move, s.tf, q, &got, &judged);
    else
      load_candle_series(candles, series, s.min_move, s.tf, q, &got, &judged);
    EXPECT_EQ(got.rejected, want.rejected);
    EXPECT_EQ(got.rebased, want.rebased);
    EXPECT_EQ(judged, coalesced);
    EXPECT_EQ(series.memory_bytes(), series.size() * sizeof(Candle));
    // Stops here on a mismatch, since the loop below indexes both sides by the same position.
    ASSERT_EQ(series.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Candle c = series.at(i);
      // Byte comparison also tells -0.0 from 0.0, and lets identical NaN values match, which ==
      // would not.
      ASSERT_EQ(std::memcmp(&c, &list[i], sizeof(Candle)), 0)
          << "bar " << i << " time " << list[i].time << ": open " << c.open << " / " << list[i].open
          << ", high " << c.high << " / " << list[i].high << ", low " << c.low << " / " << list[i].low
          << ", close " << c.close << " / " << list[i].close;
    }
  }
}

Json mapping(qint64 t, double o, double h, double l, double c) {
  return Json{{"time", t}, {"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", 1.0}};
}

// Bars one minute apart from the prices a function gives for each index.
Json minute_bars(std::size_t n, const std::function<double(std::size_t)>& close_at, double wick = 0.0002) {
  Json bars = Json::array();
  // Each bar opens at the previous close, and the first at its own. A change of level is therefore
  // one bar whose body spans both levels, not a gap between two bars.
  double prev = close_at(0);
  for (std::size_t i = 0; i < n; ++i) {
    const double c = close_at(i);
    bars.push_back(
        mapping(1'700'000'000 + qint64(i) * 60, prev, std::max(prev, c) + wick, std::min(prev, c) - wick, c));
    prev = c;
  }
  return bars;
}

// Besides ordinary tick and digit pairs, this holds steps of 0, digits coarser than the step
// (0.00001 with 3), digit counts of 18 and -2, and a step and timeframe that are not numbers. The
// two routes must agree on each of them, sensible or not.
const Settings kSettings[] = {
    {0.00001, 5, 60},
    {0.01, 2, 86400},
    {0.25, 2, 604800},
    {0.0, 3, 60},
    {1.0, 0, 60},
    {0.5, 1, 3600},
    {0.0, 0, 60},
    {0.00001, 3, 60},
    {1e-9, 18, 60},
    {0.001, -2, 60},
    {std::numeric_limits<double>::quiet_NaN(), 4, std::numeric_limits<double>::quiet_NaN()},
};

TEST(CandleSeriesLoad, TrickySeriesMatchTheListRoute) {
  struct Case {
    const char* name;
    std::function<Json()> bars;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"empty list", [] { return Json::array(); }},
      {"not a list",
       [] {
         // An object where an array is expected, which has to act as no bars at all.
         return Json::object({{"time", 1}});
       }},
      {"one bar", [] { return Json::array({mapping(100, 1.1, 1.2, 1.0, 1.15)}); }},
      {"shorter than the window",
       [] { return minute_bars(100, [](std::size_t i) { return 1.1 + 1e-4 * (i % 7); }); }},
      {"exactly the window",
       [] { return minute_bars(240, [](std::size_t i) { return 1.1 + 1e-4 * (i % 13); }); }},
      {"one past the window",
       [] { return minute_bars(241, [](std::size_t i) { return 1.1 + 1e-4 * (i % 13); }); }},
      {"flat prices",
       [] {
         return minute_bars(
             700, [](std::size_t) { return 1.25; }, 0.0);
       }},
      {"two alternating levels",
       [] {
         return minute_bars(
             700, [](std::size_t i) { return i % 2 ? 1.2 : 1.1; }, 0.0);
       }},
      {"few distinct levels",
       [] {
         // The remainder runs 0, 2, 4, 1, 3, so the closes repeat five levels from 100 to 104. The
         // window is full of equal values, which makes picking the median a matter of ties.
         return minute_bars(
             900, [](std::size_t i) { return 100.0 + double((i * 7) % 5); }, 0.5);
       }},
      {"single spikes",
       [] {
         // The spikes are 97 bars apart. Since the next bar opens at 5.0, each spike touches two
         // bars.
         return minute_bars(800,
                            [](std::size_t i) { return i % 97 == 50 ? 5.0 : 1.1 + 1e-5 * double(i % 31); });
       }},
      {"level shift re-bases",
       [] {
         // The new level lasts 500 bars, far more than the run of five that moves the reference.
         return minute_bars(900, [](std::size_t i) { return (i < 400 ? 1.1 : 2.6) + 1e-5 * double(i % 17); });
       }},
      {"four outliers then back",
       [] { return minute_bars(600, [](std::size_t i) { return i >= 300 && i < 304 ? 3.0 : 1.1; }); }},
      {"outliers that never agree",
       [] {
         // After bar 300 the odd bars close at 3, 7, 11, 15 or 19, and the even ones come back to
         // 1.1.
         return minute_bars(600,
                            [](std::size_t i) { return i > 300 && i % 2 ? 3.0 + double(i % 5) * 4 : 1.1; });
       }},
      {"shifts back and forth",
       [] {
         // Each level lasts 250 bars, just over the window of 240, so the window holds nothing but
         // the current level before the next shift comes.
         return minute_bars(1500,
                            [](std::size_t i) { return (i / 250) % 2 ? 40.0 : 1.1 + 1e-4 * double(i % 9); });
       }},
      {"wild wicks",
       [] {
         Json bars = minute_bars(500, [](std::size_t i) { return 1.1 + 1e-4 * double(i % 11); });
         // Only the wicks of every seventh bar are stretched; the bodies stay normal, so the wick
         // limit is what acts on them.
         for (std::size_t i = 0; i < bars.size(); i += 7) bars[i]["high"] = 1.9, bars[i]["low"] = 0.3;
         return bars;
       }},
      {"gaps and repeated times",
       [] {
         Json bars = Json::array();
         qint64 t = 1000;
         for (int i = 0; i < 600; ++i) {
           // Every ninth bar repeats the time of the one before, and every fiftieth comes a day
           // later. Where both apply, as at 0 and 450, the gap wins.
           t += i % 50 == 0 ? 86400 : (i % 9 == 0 ? 0 : 60);
           bars.push_back(
               mapping(t, 1.1 + i * 1e-5, 1.1 + i * 1e-5 + 2e-4, 1.1 + i * 1e-5 - 2e-4, 1.1 + i * 2e-5));
         }
         return bars;
       }},
      {"repeated time at the end",
       [] {
         Json bars = minute_bars(300, [](std::size_t i) { return 1.1 + 1e-4 * double(i % 5); });
         Json last = bars.back();
         // The copy keeps its old high near 1.1, so the new close lies above it. The bar must
         // replace its predecessor and also have its high raised to the body.
         last["close"] = 1.5;
         bars.push_back(last);
         return bars;
       }},
      {"out of order",
       [] {
         Json bars = minute_bars(500, [](std::size_t i) { return 1.1 + 1e-4 * double(i % 23); });
         // Swaps whole bars with their times, so the input is no longer ascending and has to be
         // sorted before the bars are judged.
         std::swap(bars[10], bars[400]);
         bars.push_back(bars[3]);  // an old time again, given last
         return bars;
       }},
      {"descending",
       [] {
         Json bars = minute_bars(300, [](std::size_t i) { return 1.1 + 1e-4 * double(i % 23); });
         // Every step goes backward, the furthest an input can be from the expected order.
         std::reverse(bars.begin(), bars.end());
         return bars;
       }},
      {"unreadable and partial mappings",
       [] {
         Json bars = minute_bars(400, [](std::size_t i) { return 1.1 + 1e-4 * double(i % 19); });
         bars[5] = Json::array({1, 2, 3});
         bars[6].erase("close");     // zero close: never a reference
         bars[7]["open"] = nullptr;  // null reads as 0
         bars[8]["high"] = "";       // blank reads as 0
         bars[9]["low"] = "1.0995";  // numeric text
         bars[10]["close"] = "abc";  // unreadable: dropped
         bars[11]["time"] = "x";     // unreadable time: dropped
         bars[12]["time"] = 0;       // time 0: dropped
         bars[13]["time"] = -60;     // negative time: dropped
         bars[14]["volume"] = true;  // a bool converts
         bars[15].erase("time");     // no time: dropped
         // Near misses of the field names, by a capital or by extra letters, and one unrelated
         // key.
         bars[16]["Time"] = 5, bars[16]["lows"] = 9.0, bars[16]["closed"] = 9.0, bars[16]["x"] = "y";
         bars[17]["open"] = 1;  // whole numbers
         // An unsigned integer is a separate number type in JSON values, distinct from the signed
         // one above.
         bars[18]["close"] = std::uint64_t(1);
         bars[19]["time"] = bars[19]["time"].get<qint64>() + 0.75;  // fractional time truncated
         bars[20]["time"] = std::uint64_t(bars[20]["time"].get<qint64>());
         // A mapping without any field, followed by an entry that is not a mapping.
         bars[21] = Json::object();
         bars[22] = "text";
         return bars;
       }},
      {"read from text",
       [] {
         // Parsed text holds unsigned integers for times and whole prices.
         Json bars = Json::parse(R"([{"time":100,"open":1,"high":2,"low":1,"close":2,"volume":3},
             {"close":2.5,"time":160,"low":2,"high":3,"open":2},{"time":220,"open":"2.5","high":3,"low":2,"close":2}])");
         return bars;
       }},
      {"not finite prices",
       [nan, inf] {
         Json bars = minute_bars(300, [](std::size_t i) { return 1.1 + 1e-4 * double(i % 19); });
         // These overwrite finished bars, so the neighbours keep finite opens. A bad close, a bad
         // wick on either side and a bar with no finite price are each tried.
         bars[3]["close"] = nan;
         bars[50]["high"] = inf;
         bars[51]["low"] = -inf;
         bars[52]["open"] = nan, bars[52]["close"] = nan, bars[52]["high"] = nan, bars[52]["low"] = nan;
         return bars;
       }},
      {"negative and near-zero prices",
       [] {
         // The closes run from -1e-6 to 1e-6 through zero, and the wicks of 3e-7 are wider than
         // the steps between them. Many settings round all of this to zero, where the sign bit
         // still counts.
         return minute_bars(
             500, [](std::size_t i) { return (double(i % 21) - 10.0) * 1e-7; }, 3e-7);
       }},
      {"zero prices",
       [] {
         // The first 150 bars have only zero prices and cannot set a level; bar 150 opens at 0 and
         // closes at 1.1.
         return minute_bars(
             300, [](std::size_t i) { return i < 150 ? 0.0 : 1.1; }, 0.0);
       }},
      {"huge prices",
       [] {
         // The closes reach about 1.19e16 and so pass 2^53, about 9.0e15, above which a double can
         // no longer hold every whole number.
         return minute_bars(
             400, [](std::size_t i) { return 3.0e15 * (1.0 + double(i % 9) * 0.37); }, 1e14);
       }},
      {"beyond the fast range",
       [] {
         // 1e300 divided by the smallest step, 1e-9, is more than a double can hold, so a scaled
         // price may turn infinite.
         return minute_bars(
             300, [](std::size_t i) { return i % 3 ? 1e300 : 7.3e17; }, 0.0);
       }},
      {"digit ties",
       [] {
         // Exact binary halves at two, three and no digits, and at the tick.
         const double ties[] = {0.125, 0.375, 2.5, 3.5, 1.0625, 101.125, 101.375, 0.0005, -0.125, -2.5};
         // The factor runs through 1, 2 and 3, which turns 0.125 into 0.375, again a tie at two
         // digits. Capturing ties by reference is sound because minute_bars makes its calls before
         // it returns.
         return minute_bars(
             400, [&ties](std::size_t i) { return ties[i % 10] * (1 + i / 10 % 3); }, 0.0);
       }},
  };
  for (const Case& c : cases) {
    // Built once per case, so each setting sees identical input.
    const Json bars = c.bars();
    for (const Settings& s : kSettings) expect_load_matches_list_route(bars, s, c.name);
  }
}

// Random series with every kind of trouble mixed in, and at every scale of
// price: the two routes agree on each.
TEST(CandleSeriesLoad, RandomSeriesMatchTheListRoute) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The remainder is made an int before 3 is taken off; as an unsigned value it would wrap for
    // remainders below 3.
    const double scale = std::pow(10.0, double(int(seed % 9) - 3));  // 0.001 to 100000
    std::normal_distribution<double> step(0.0, 0.0004 * scale);
    // Every fourth seed is long, 30000 bars; the others have between 2097 and 4231.
    const std::size_t n = seed % 4 == 0 ? 30000 : 2000 + seed * 97;
    Json bars = Json::array();
    double close = 1.1 * scale;
    qint64 t = 1'600'000'000;
    for (std::size_t i = 0; i < n; ++i) {
      const double open = u(rng) < 0.9 ? close : close + step(rng);
      close = open + step(rng);
      // The changed close is the base for the bars that follow, so the price stays there until it
      // moves again.
      if (u(rng) < 0.002) close *= u(rng) < 0.5 ? 3.0 : 0.2;  // an outlier, or the start of a new level
      if (u(rng) < 0.01) close = open;                        // equal prices
      double hi = std::max(open, close) + std::abs(step(rng));
      double lo = std::min(open, close) - std::abs(step(rng));
      if (u(rng) < 0.01) hi += 50 * std::abs(step(rng));
      // Leaves the high below the low, which coalescing has to repair from the body.
      if (u(rng) < 0.01) std::swap(hi, lo);
      const double r = u(rng);
      t += r < 0.02 ? 0 : (r < 0.03 ? 7200 : 60);  // repeats and gaps
      Json bar = mapping(t, open, hi, lo, close);
      if (u(rng) < 0.005) bar["close"] = std::to_string(close);
      // A missing low reads as 0, which makes a wick reaching all the way down.
      if (u(rng) < 0.005) bar.erase("low");
      if (u(rng) < 0.003) bar["time"] = "bad";
      bars.push_back(std::move(bar));
    }
    // Only every sixth seed is out of order, so the other series go in with times that never step
    // back.
    if (seed % 6 == 0) std::swap(bars[n / 3], bars[n / 2]);
    for (const Settings& s : kSettings) {
      // At a scale of 1 this leaves out the steps 0.25, 0.5 and 1.0 but keeps 0.01. Steps of 0 and
      // the one that is not a number fail the first test and therefore run at every scale.
      if (s.min_move > 0 && s.min_move > 0.01 * scale)
        continue;  // ticks coarser than the moves drop nearly all
      expect_load_matches_list_route(bars, s, "seed " + std::to_string(seed));
    }
  }
}

// One bar per load, so nothing is judged: its prices are exactly what
// quantize_price_value gives for values of every size, near ties included.
TEST(CandleSeriesLoad, QuantizesEveryPriceAsTheQuantizerDoes) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 17);
  std::uniform_int_distribution<long long> whole(0, 2'000'000);
  for (const Settings& s : kSettings) {
    const PriceQuantizer q{s.min_move, s.digits};
    for (int i = 0; i < 4000; ++i) {
      // Magnitudes from 1e-12 up to 1e18, spread evenly over the powers of ten.
      double v = mantissa(rng) * std::pow(10.0, exponent(rng));
      const int kind = i % 4;
      // With 2 digits, 1234 becomes 1234.5 / 100 = 12.345, halfway between two results. The clamp
      // keeps the power usable for digit counts of -2 and 18.
      if (kind == 1)
        v = (double(whole(rng)) + 0.5) / std::pow(10.0, std::clamp(s.digits, 0, 15));  // digit ties
      // With a step of 0.25, 4 becomes 4.5 * 0.25 = 1.125, halfway between two ticks. Without a
      // positive step the random value stays.
      if (kind == 2 && s.min_move > 0) v = (double(whole(rng)) + 0.5) * s.min_move;    // tick ties
      if (i % 2) v = -v;
      CandleSeries series;
      load_candle_series(parse_candle_payloads(Json::array({mapping(60, v, v, v, v)})), series, s.min_move,
                         s.tf, q);
      // The first bar has no reference to be judged against, so it must be kept however extreme
      // its price is.
      ASSERT_EQ(series.size(), 1u);
      const double want = quantize_price_value(v, s.min_move, s.digits);
      const double got = series.close(0);
      // A tiny negative price can round to -0.0, which == would take for 0.0; the bytes show the
      // difference.
      ASSERT_EQ(std::memcmp(&got, &want, sizeof(double)), 0)
          << std::hexfloat << v << " gives " << got << ", want " << want << " / " << settings_text(s);
    }
  }
}

// Bars without a time above 0 are no bars, in time order or not.
TEST(CandleSeriesLoad, CandlesWithoutATimeAreLeftOut) {
  const auto candle = [](qint64 time) { return Candle{time, 1.1, 1.2, 1.0, 1.15, 1.0}; };
  // Without the bad entries the first list is ascending and the second is not, so they are left
  // out both with and without sorting.
  const std::vector<Candle> cases[] = {{candle(60), candle(0), candle(-5), candle(120)},
                                       {candle(120), candle(0), candle(60), candle(-60)}};
  for (const auto& given : cases) {
    CandleSeries series;
    std::size_t judged = 0;
    // The report may be null while the judged count is still asked for.
    load_candle_series(given, series, 0.01, 60, PriceQuantizer{0.01, 2}, nullptr, &judged);
    EXPECT_EQ(std::vector<qint64>(series.times().begin(), series.times().end()),
              (std::vector<qint64>{60, 120}));
    // Entries without a time are gone before the judging and do not count towards it.
    EXPECT_EQ(judged, 2u);
  }
  // The same of bars, an unknown volume read as 0.
  const auto bar = [](qint64 time) {
    // The volume is left unset on purpose, to be read back below.
    Bar b;
    b.time = time;
    b.open = 1.1, b.high = 1.2, b.low = 1.0, b.close = 1.15;
    return b;
  };
  const std::vector<Bar> bar_cases[] = {{bar(60), bar(0), bar(-5), bar(120)},
                                        {bar(120), bar(0), bar(60), bar(-60)}};
  for (const auto& given : bar_cases) {
    CandleSeries series;
    std::size_t judged = 0;
    load_candle_series(std::span<const Bar>(given), series, 0.01, 60, PriceQuantizer{0.01, 2}, nullptr,
                       &judged);
    EXPECT_EQ(std::vector<qint64>(series.times().begin(), series.times().end()),
              (std::vector<qint64>{60, 120}));
    EXPECT_EQ(series.at(0).volume, 0.0);
    EXPECT_EQ(judged, 2u);
  }
}

}  // namespace candle_series_load_test
}  // namespace vantrel::charting
