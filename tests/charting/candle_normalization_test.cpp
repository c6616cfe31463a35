/*
 * Covers the path of a price bar from a JSON mapping to column storage: reading, merging by time,
 * quantizing, judging against a reference level, and storing. Outliers are judged against recently
 * accepted bars, and a run of rejections that agree with each other moves the reference. The small
 * tests pin each stage with worked numbers. Generated series then check that the one-step load
 * equals coalescing followed by sanitizing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "charting/native/candle_normalization_policy.h"
#include "charting/native/candle_series_load.h"
#include "charting/native/models.h"

namespace vantrel::charting {
namespace candle_normalization_test {

Candle bar(qint64 t, double o, double h, double l, double c, double v = 0.0) {
  return Candle{t, o, h, l, c, v};
}

TEST(CandleRecord, ReadsMappings) {
  struct Case {
    const char* json;
    std::optional<Candle> expected;
  };
  // A missing, null or blank price reads as 0, while unreadable text such as "abc" drops the whole
  // bar. The time must be above 0 once read, and a fraction is cut off, so 100.9 becomes 100.
  const Case cases[] = {
      {R"({"time":100,"open":1,"high":2,"low":0.5,"close":1.5,"volume":3})", bar(100, 1, 2, 0.5, 1.5, 3)},
      {R"({"time":"100","open":"1.5","high":2,"low":1,"close":1})", bar(100, 1.5, 2, 1, 1)},
      {R"({"time":100.9,"open":1,"high":1,"low":1,"close":1})", bar(100, 1, 1, 1, 1)},
      {R"({"time":100})", bar(100, 0, 0, 0, 0)},  // prices missing: zero prices
      {R"({"time":100,"open":"","close":null})", bar(100, 0, 0, 0, 0)},
      {R"({"open":1,"high":1,"low":1,"close":1})", std::nullopt},
      {R"({"time":0,"open":1})", std::nullopt},
      {R"({"time":-5,"open":1})", std::nullopt},
      {R"({"time":"x","open":1})", std::nullopt},
      {R"({"time":100,"open":"abc"})", std::nullopt},
      {R"([1,2,3])", std::nullopt},
      {R"({"time":100,"open":1,"high":0.5,"low":2,"close":1})",
       bar(100, 1, 0.5, 2, 1)},  // not reordered here
  };
  for (const Case& c : cases) EXPECT_EQ(Candle::from_mapping(Json::parse(c.json)), c.expected) << c.json;
}

TEST(CandleNormalization, QuantizesToTickThenDigits) {
  struct Case {
    double value, step;
    int digits;
    double expected;
  };
  // Ties go to the even multiple: 101.125 / 0.25 = 404.5 gives 404 steps, or 101.0, while 101.375
  // / 0.25 = 405.5 gives 406, or 101.5. Likewise -1.25 / 0.5 = -2.5 gives -2 steps, or -1.0. A
  // step of 0 skips the tick stage and leaves only the digits.
  const Case cases[] = {
      {1.234567, 0.0001, 4, 1.2346},
      {101.13, 0.25, 2, 101.25},
      {101.125, 0.25, 2, 101.0},
      {101.375, 0.25, 2, 101.5},
      {1.23456, 0.0, 3, 1.235},
      {1.2345, 0.0, 3, 1.234},  // 1.2345 is below the tie
      {2.5, 1.0, 0, 2.0},
      {-1.25, 0.5, 1, -1.0},
      {7.77, 0.0, -3, 8.0},  // negative digits count 0
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(quantize_price_value(c.value, c.step, c.digits), c.expected) << c.value << " " << c.step;
}

TEST(CandleNormalization, ReferenceStatsUseUpperMediansOfRecentUsableBars) {
  EXPECT_FALSE(candle_reference_stats({}, 0.01));
  std::vector<Candle> bars = {bar(1, 1, 1.2, 0.9, 1.0), bar(2, 1, 1.5, 1.0, 2.0), bar(3, 1, 1.1, 1.0, 3.0),
                              bar(4, 1, 4.1, 1.0, 4.0)};
  const auto s = candle_reference_stats(bars, 0.01);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->close_level, 3.0);  // sorted closes 1,2,3,4 -> [2]
  EXPECT_NEAR(s->span, 0.5, 1e-12);       // spans 0.3,0.5,0.1,3.1 -> 0.1,0.3,0.5,3.1 -> [2]
  // A zero-price bar never sets the level.
  bars.push_back(bar(5, 0, 0, 0, 0));
  // Compares the whole result, so the zero bar must change neither the level nor the span.
  EXPECT_EQ(candle_reference_stats(bars, 0.01), s);
  // The span is at least the price step.
  const auto flat = candle_reference_stats(std::vector<Candle>{bar(1, 5, 5, 5, 5)}, 0.0);
  // The bar has no range and the step is 0, yet the span stops at a small floor above zero.
  EXPECT_DOUBLE_EQ(flat->span, 1e-8);
  // Only the last 240 count.
  std::vector<Candle> many;
  for (int i = 0; i < 300; ++i) many.push_back(bar(i + 1, 1, 1, 1, i < 60 ? 100.0 : 1.0));
  EXPECT_DOUBLE_EQ(candle_reference_stats(many, 0.01)->close_level, 1.0);
}

TEST(CandleNormalization, WorkedExampleLimitsByTimeframe) {
  const ReferenceStats stats{1.1000, 0.0004};
  struct Case {
    double tf;
    double jump, wick;
  };
  // For the short timeframes the span decides: 120 * 0.0004 = 0.048 for a jump and 24 * 0.0004 =
  // 0.0096 for a wick. For the long ones a share of the level 1.1 decides: 25% and 8% for a day,
  // 50% and 15% for a week.
  const Case cases[] = {
      {60, 0.048, 0.0096}, {3600, 0.048, 0.0096}, {86400, 0.275, 0.088}, {604800, 0.55, 0.165}};
  for (const Case& c : cases) {
    const OutlierLimits lim = outlier_limits(stats, 0.00001, c.tf);
    EXPECT_NEAR(lim.jump_limit, c.jump, 1e-12) << c.tf;
    EXPECT_NEAR(lim.wick_limit, c.wick, 1e-12) << c.tf;
  }
  const PriceQuantizer q{0.00001, 5};
  // The close of 1.2 lies 0.1 from the level 1.1, beyond the jump limit of 0.048, so the whole bar
  // is dropped.
  EXPECT_FALSE(sanitize_candle(bar(10, 1.1000, 1.2000, 1.1000, 1.2000), stats, 0.00001, 60, q));
  const auto kept = sanitize_candle(bar(10, 1.1000, 1.1500, 1.0990, 1.1010), stats, 0.00001, 60, q);
  ASSERT_TRUE(kept);
  // A long wick is cut, not rejected: the body ends at 1.1010 and the limit adds 0.0096, giving
  // 1.1106. The low is only 0.001 under the body and stays as it is.
  EXPECT_NEAR(kept->high, 1.1106, 1e-9);
  EXPECT_DOUBLE_EQ(kept->low, 1.0990);
  // High below the body and low above it are pulled to the body.
  const auto ordered = sanitize_candle(bar(10, 1.1000, 1.0995, 1.1020, 1.1010), std::nullopt, 0.00001, 60, q);
  EXPECT_DOUBLE_EQ(ordered->high, 1.1010);
  EXPECT_DOUBLE_EQ(ordered->low, 1.1000);
  // A price that is not finite cannot be drawn.
  EXPECT_FALSE(sanitize_candle(bar(10, 1.1, NAN, 1.1, 1.1), std::nullopt, 0.00001, 60, q));
}

TEST(CandleNormalization, ZeroMinMoveDropsTickTerms) {
  const OutlierLimits lim = outlier_limits({1.0, 1e-8}, 0.0, 60);
  // What remains is a share of the level 1.0, namely 3% for a jump and 0.8% for a wick; the span
  // of 1e-8 is too small to count.
  EXPECT_DOUBLE_EQ(lim.jump_limit, 0.03);
  EXPECT_DOUBLE_EQ(lim.wick_limit, 0.008);
}

TEST(CandleNormalization, SequenceJudgesEachBarAgainstAcceptedPrefix) {
  const PriceQuantizer q{0.00001, 5};
  std::vector<Candle> in;
  // The first bar meets only quantizing, however far it is.
  in.push_back(bar(60, 5.0, 5.0, 5.0, 5.0));
  in.push_back(bar(120, 1.1, 1.1, 1.1, 1.1));  // rejected against 5.0
  // Still judged against 5.0, because the rejected 1.1 never entered the reference. The move of
  // 0.01 is far inside the limit.
  in.push_back(bar(180, 5.01, 5.02, 5.0, 5.01));
  SanitizeReport report;
  const auto out = sanitize_candle_sequence(in, 0.00001, 60, q, &report);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].time, 60);
  EXPECT_EQ(out[1].time, 180);
  EXPECT_EQ(report.rejected, 1u);
  // One rejection alone is too short a run to move the reference.
  EXPECT_EQ(report.rebased, 0u);
}

TEST(CandleNormalization, ConsistentRunOfRejectionsRebasesTheReference) {
  const PriceQuantizer q{0.00001, 5};
  std::vector<Candle> in;
  qint64 t = 60;
  // Fifty steady bars fix the level at 1.10 before anything unusual arrives.
  for (int i = 0; i < 50; ++i, t += 60) in.push_back(bar(t, 1.10, 1.1005, 1.0995, 1.10));
  // A spike alone is dropped ...
  in.push_back(bar(t, 1.60, 1.60, 1.60, 1.60)), t += 60;
  in.push_back(bar(t, 1.10, 1.1005, 1.0995, 1.10)), t += 60;
  // ... but a market that stays at a new level is taken after five bars.
  const qint64 shift = t;
  for (int i = 0; i < 20; ++i, t += 60) in.push_back(bar(t, 1.50, 1.5005, 1.4995, 1.50));
  SanitizeReport report;
  const auto out = sanitize_candle_sequence(in, 0.00001, 60, q, &report);
  // The spike counts once and the run that caused the re-base counts in full, although the bars of
  // that run are given back to the output.
  EXPECT_EQ(report.rejected, 1u + OutlierFilter::kRebaseRun);
  EXPECT_EQ(report.rebased, 1u);
  // Fifty steady bars, the one after the spike, and all twenty at the new level; only the spike is
  // missing.
  ASSERT_EQ(out.size(), 50u + 1u + 20u);
  // Indexes 0 to 49 are the steady bars and 50 is the return to 1.10, so 51 must be the very first
  // bar at 1.50, not the one that completed the run.
  EXPECT_EQ(out[51].time, shift);
  EXPECT_EQ(out.back().time, t - 60);
}

TEST(CandleNormalization, ScatteredGarbageNeverRebases) {
  const PriceQuantizer q{0.01, 2};
  std::vector<Candle> in;
  qint64 t = 60;
  for (int i = 0; i < 30; ++i, t += 60) in.push_back(bar(t, 100, 100.5, 99.5, 100));
  for (int i = 0; i < 10; ++i, t += 60) {
    // Ten outliers are twice the run length, but neighbours alternate between 1000 and 5000 and
    // never agree, so no run completes.
    const double p = i % 2 ? 5000.0 : 1000.0;
    in.push_back(bar(t, p, p, p, p));
  }
  SanitizeReport report;
  const auto out = sanitize_candle_sequence(in, 0.01, 60, q, &report);
  EXPECT_EQ(out.size(), 30u);
  EXPECT_EQ(report.rebased, 0u);
}

TEST(CandleNormalization, ZeroPriceBarsNeverSeedTheReference) {
  const PriceQuantizer q{0.01, 2};
  // Were the zero bar used as a reference, the move from 0 to 100 would look like a huge jump and
  // both real bars would be lost.
  const std::vector<Candle> in = {bar(60, 0, 0, 0, 0), bar(120, 100, 101, 99, 100),
                                  bar(180, 100, 101, 99, 100.5)};
  const auto out = sanitize_candle_sequence(in, 0.01, 60, q);
  // The zero bar is the first of the list and kept, but 100 is judged on its own.
  ASSERT_EQ(out.size(), 3u);
}

TEST(CandleNormalization, IncrementalJudgeKeepsItsWindowUntilABarCloses) {
  CandleSeries stored;
  for (int i = 0; i < 10; ++i) stored.push_back(bar(60 * (i + 1), 100, 100.05, 99.95, 100));
  OutlierFilter f(0.01, 60, PriceQuantizer{0.01, 2});
  f.seed(stored);
  // Every call below uses the time 660, as ticks of a single bar that is still forming would.
  EXPECT_TRUE(f.judge(bar(660, 100, 101, 99, 100.4)));
  EXPECT_FALSE(f.judge(bar(660, 200, 200, 200, 200)));
  // One accepted tick at 100.4 and one rejected at 200 leave the level where the seeded bars put
  // it.
  EXPECT_EQ(f.window_stats()->close_level, 100.0);
  // Starts at 1 because the rejection above is already the first of the run. With a run of five
  // this makes three more, four in all, and the next call completes it.
  for (std::size_t i = 1; i < OutlierFilter::kRebaseRun - 1; ++i)
    EXPECT_FALSE(f.judge(bar(660, 200, 200, 200, 200)));
  // The fifth agreeing tick re-bases and is taken.
  EXPECT_TRUE(f.judge(bar(660, 200, 200, 200, 200)));
  EXPECT_EQ(f.window_stats()->close_level, 200.0);
  EXPECT_EQ(f.rebased(), 1u);
}

TEST(CandleNormalization, CoalescesByTimeLastWins) {
  // Given out of order with the time 100 twice: the result is sorted, and the later entry replaces
  // the earlier one entirely.
  const std::vector<Candle> in = {bar(300, 3, 3, 3, 3), bar(100, 1, 0.5, 2, 1.5), bar(200, 2, 2, 2, 2),
                                  bar(100, 9, 9, 9, 9)};
  const auto out = coalesce_candles(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], bar(100, 9, 9, 9, 9));
  EXPECT_EQ(out[1].time, 200);
  EXPECT_EQ(out[2].time, 300);
  const auto fixed = coalesce_candles({bar(100, 1, 0.5, 2, 1.5)});
  // A crossed high and low are not swapped. The high of 0.5 is raised to the top of the body, 1.5,
  // and the low of 2 is lowered to its bottom, 1.
  EXPECT_EQ(fixed[0], bar(100, 1, 1.5, 1, 1.5));
  EXPECT_TRUE(coalesce_candles({}).empty());
}

TEST(CandleNormalization, InfersSpacingAsUpperMedianOfPositiveSteps) {
  struct Case {
    std::vector<qint64> times;
    long long expected;
  };
  // 77 is the fallback handed to the call, and it comes back when there is no positive step, as
  // with no bars, one bar or two equal times.
  const Case cases[] = {
      {{}, 77},
      {{100}, 77},
      {{100, 100}, 77},
      {{0, 60, 120, 180}, 60},
      {{0, 60, 120, 3000, 3060}, 60},  // a gap does not change the spacing
      {{0, 60, 180, 360, 600}, 180},   // steps 60,120,180,240 -> [2]
      {{0, 60, 120, 100, 160}, 60},    // steps out of order are skipped
      {{0, 120, 180, 240, 300}, 60},   // the first step is not the median
      {{0, 60, 180, 300, 420}, 120},   // nor here: 60,120,120,120 -> [2]
  };
  for (const Case& c : cases)
    EXPECT_EQ(infer_candle_spacing(std::span<const qint64>(c.times), 77), c.expected);
}

// Random-walk minute bars; messy ones add outliers, wild wicks, repeated
// and backward times, gaps, unreadable mappings and runs at a new level
// (which re-base the reference), and one pair out of order.
Json generated_bars(std::size_t count, unsigned seed, bool messy) {
  // The series depends only on the arguments, so a failing seed can be run again.
  std::mt19937 rng(seed);
  std::normal_distribution<double> step(0.0, 0.0004);
  std::uniform_real_distribution<double> u(0, 1);
  Json bars = Json::array();
  double close = 1.1;
  qint64 t = 1'600'000'020;
  for (std::size_t i = 0; i < count; ++i) {
    const double open = close;
    close = open + step(rng);
    double hi = std::max(open, close) + std::abs(step(rng)), lo = std::min(open, close) - std::abs(step(rng));
    if (messy) {
      // One draw picks at most one kind of trouble, in bands. Taking 60 off the time cancels the
      // step added below, so that bar repeats the previous time. The tripled close is carried into
      // the next open, so the price stays at the new level.
      const double r = u(rng);
      if (r < 0.01) close *= 3;
      else if (r < 0.02) hi += 0.5;
      else if (r < 0.025) t -= 60;
      else if (r < 0.03) t += 3600;
      else if (r < 0.032) bars.push_back({{"time", "x"}});
      if (u(rng) < 0.001) {
        // Six agreeing bars are one more than the five needed to re-base, and the walk then
        // continues from the doubled price.
        for (int k = 0; k < 6; ++k) {
          t += 60;
          bars.push_back({{"time", t}, {"open", open * 2}, {"high", open * 2.01}, {"low", open * 1.99},
                          {"close", open * 2}});
        }
        close = open * 2;
      }
    }
    t += 60;
    bars.push_back({{"time", t}, {"open", open}, {"high", hi}, {"low", lo}, {"close", close},
                    {"volume", double(i % 100)}});
  }
  if (messy && seed % 3 == 0) std::swap(bars[5], bars[count / 2]);
  return bars;
}

TEST(CandleSeriesLoad, GivesTheListRouteBarsBitForBitSizedExactly) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const Json bars = generated_bars(seed < 7 ? 3000 : 20000, seed, seed % 2 == 0);
    const double min_move = seed % 4 == 0 ? 0.01 : 0.00001;
    const int digits = seed % 4 == 0 ? 2 : 5;
    const double tf = seed % 5 == 0 ? 86400 : 60;
    const PriceQuantizer q{min_move, digits};
    std::vector<Candle> list = coalesce_candles(parse_candle_payloads(bars));
    // Taken before sanitizing, which removes the rejected bars from this same list.
    const std::size_t coalesced = list.size();
    SanitizeReport want;
    sanitize_candle_sequence_in_place(list, min_move, tf, q, &want);

    CandleSeries series;
    SanitizeReport got;
    std::size_t judged = 0;
    load_candle_series(parse_candle_payloads(bars), series, min_move, tf, q, &got, &judged);
    ASSERT_EQ(series.size(), list.size()) << seed;
    EXPECT_EQ(got.rejected, want.rejected) << seed;
    EXPECT_EQ(got.rebased, want.rebased) << seed;
    EXPECT_EQ(judged, coalesced) << seed;
    // Six columns of 8 bytes make 48 per bar, so spare capacity left in the columns would show up
    // here.
    EXPECT_EQ(series.memory_bytes(), series.size() * 48) << seed;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Candle c = series.at(i);
      // Compares bytes because == would accept 0.0 for -0.0. The record is six 8-byte fields, with
      // no padding to disturb the result.
      ASSERT_EQ(std::memcmp(&c, &list[i], sizeof(Candle)), 0) << "seed " << seed << " bar " << i;
    }
    EXPECT_EQ(infer_candle_spacing(series.times(), 60), infer_candle_spacing(std::span<const Candle>(list), 60));
    // Guards the comparison itself: if no messy bar were rejected, the outlier path would have
    // gone untested.
    if (seed % 2 == 0) { EXPECT_GT(want.rejected, 0u) << "messy bars are judged"; }
  }
  CandleSeries series;
  // An object instead of an array holds no bars and loads as an empty series. The report and the
  // judged count are left out here.
  load_candle_series(parse_candle_payloads(Json::object()), series, 0.00001, 60, PriceQuantizer{0.00001, 5});
  EXPECT_TRUE(series.empty());
}

TEST(CandleSeriesStore, KeepsColumnsAndCountsItsBytes) {
  CandleSeries s;
  const std::vector<Candle> bars = {bar(1, 1, 2, 0, 1), bar(2, 2, 3, 1, 2)};
  s.assign(bars);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.at(1), bars[1]);
  EXPECT_EQ(s.memory_bytes(), 2u * 48u);
  // The older bar goes in front, so index 0 changes while the back stays the same.
  s.prepend(std::vector<Candle>{bar(0, 5, 5, 5, 5)});
  EXPECT_EQ(s.time(0), 0);
  EXPECT_EQ(s.back(), bars[1]);
  s.truncate(1);
  EXPECT_EQ(s.size(), 1u);
}

}  // namespace candle_normalization_test
}  // namespace vantrel::charting
