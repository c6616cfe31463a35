#include <gtest/gtest.h>

#include "application/workspace/chart_bar_guard.h"
#include "core/clock.h"

namespace vantrel {
namespace chart_bar_guard_test {

using bar_guard::coerce_epoch_milliseconds;

constexpr qint64 kNow = 1'700'000'000;  // the wall clock of every case, seconds

Bar bar_at(qint64 time, double open = 100.0, double high = 100.5, double low = 99.5, double close = 100.2) {
  Bar bar;
  bar.time = time;
  bar.open = open;
  bar.high = high;
  bar.low = low;
  bar.close = close;
  return bar;
}

class ChartBarGuardTest : public ::testing::Test {
 protected:
  ManualClock clock{kNow * 1000};
  ChartBarGuard guard{clock};
};

TEST(BarGuardCoercion, EpochMillisecondsTable) {
  struct Case {
    Json value;
    qint64 ms;
  };
  const Case cases[] = {
      {1'700'000'000, 1'700'000'000'000},
      {1'700'000'000'000LL, 1'700'000'000'000},
      {1'700'000'000'000'000LL, 1'700'000'000'000},
      {1'700'000'000.4, 1'700'000'000'400},
      {"2023-11-14T22:13:20Z", 1'700'000'000'000},
      {"2023-11-14T22:13:20", 1'700'000'000'000},  // no zone reads as UTC
      {"2023-11-14T22:13:20.250+00:00", 1'700'000'000'250},
      {" 1700000000 ", 1'700'000'000'000},
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {true, 0},
      {false, 0},
      {-5, 0},
      {nullptr, 0},
      {Json::array({1}), 0},
      {1e300, 0},  // does not fit
  };
  for (const Case& c : cases) EXPECT_EQ(coerce_epoch_milliseconds(c.value), c.ms) << c.value.dump();
}

TEST(BarGuardCoercion, BrokerOffsetOfAPayload) {
  struct Case {
    Json payload;
    std::optional<qint64> storage;
    std::optional<qint64> minutes;
  };
  const Case cases[] = {
      {{{"broker_offset_minutes", 180}}, 120, 180},
      {{{"broker_offset_minutes", ""}}, 120, 0},
      {{{"broker_offset_minutes", "x"}, {"broker_open_ts", 1'700'007'200}, {"time", 1'700'000'000}}, {}, 120},
      {{{"broker_open_ts", 1'700'007'200}, {"time", 0}, {"open_time_utc", 1'700'000'000}}, {}, 120},
      // 8 days apart: not an offset; the storage's instead.
      {{{"broker_open_ts", 1'700'691'200}, {"time", 1'700'000'000}}, 60, 60},
      {{{"broker_offset_minutes", nullptr}}, {}, std::nullopt},
      {Json::array(), 30, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bar_guard::broker_offset_minutes(c.payload, c.storage), c.minutes) << c.payload.dump();
}

TEST(BarGuardCoercion, TrustedNowOfAPayload) {
  struct Case {
    Json payload;
    qint64 ms;
  };
  const Case cases[] = {
      {{{"utc_time_msc", 1'700'000'000'123LL}, {"broker_time_msc", 1}}, 1'700'000'000'123},
      {{{"utc_time", "2023-11-14T22:13:20Z"}}, 1'700'000'000'000},
      {{{"tick_time_us", 1'700'000'000'000'000LL}}, 1'700'000'000'000},
      // The broker clock converted by the offset.
      {{{"broker_time_msc", 1'700'007'200'000LL}, {"broker_offset_minutes", 120}}, 1'700'000'000'000},
      // A raw broker clock nearer the bar's own open time than the converted one.
      {{{"broker_time_msc", 1'700'000'030'000LL}, {"broker_offset_minutes", 120}, {"time", 1'700'000'000}},
       1'700'000'030'000},
      {{{"broker_time_msc", 1'700'007'200'000LL}}, 0},  // no offset
      {{{"time", 1'700'000'000}}, 0},
      {"text", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bar_guard::trusted_now_milliseconds_from_payload(c.payload, std::nullopt), c.ms)
        << c.payload.dump();
}

TEST(BarGuardCoercion, MedianSpanIsTheUpperMiddle) {
  EXPECT_EQ(bar_guard::median_span({}), 0.0);
  EXPECT_EQ(bar_guard::median_span({bar_at(1, 1, 1, 1, 1)}), 0.0);
  // Spans 1, 2, 3, 4 (a high below the body widens to it); the flat bar is left out.
  const std::vector<Bar> bars = {bar_at(1, 10, 11, 10, 10), bar_at(2, 10, 9, 8, 10),
                                 bar_at(3, 10, 13, 10, 10), bar_at(4, 10, 14, 10, 10),
                                 bar_at(5, 10, 10, 10, 10)};
  EXPECT_EQ(bar_guard::median_span(bars), 3.0);
  EXPECT_EQ(bar_guard::timeframe_seconds_for_guard(" d1 "), 86400);
  EXPECT_EQ(bar_guard::timeframe_seconds_for_guard(""), 60);
  EXPECT_EQ(bar_guard::timeframe_seconds_for_guard("M7"), 60);
}

TEST_F(ChartBarGuardTest, FutureBarsBeyondTheGraceAreRejected) {
  struct Case {
    const char* tf;
    qint64 ahead;
    bool kept;
  };
  const Case cases[] = {
      {"M1", 120, true},      {"M1", 121, false}, {"", 120, true},    {"D1", 172'800, true},
      {"D1", 172'801, false}, {"M5", 600, true},  {"M5", 601, false},
  };
  for (const Case& c : cases) {
    const auto out = guard.sanitize_series(c.tf, {bar_at(kNow + c.ahead)});
    EXPECT_EQ(out.size(), c.kept ? 1u : 0u) << c.tf << " +" << c.ahead;
  }
}

TEST_F(ChartBarGuardTest, BrokerStampedBarsGoBackToUtc) {
  Bar stamped = bar_at(1'700'007'200);
  stamped.broker_open_ts = 1'700'007'200;
  clock.set_wall_ms((1'700'007'200LL + 60) * 1000);
  for (const Json offset : {Json(nullptr), Json(0)}) {
    guard.set_storage_time({{"broker_offset_minutes", offset}});
    const auto out = guard.sanitize_series("M1", {stamped});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, 1'700'007'200) << "no correction without a storage offset";
  }
  guard.set_storage_time({{"broker_offset_minutes", 120}});
  const auto out = guard.sanitize_series("M1", {stamped});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].time, 1'700'000'000);
  EXPECT_EQ(out[0].open_time_utc, 1'700'000'000);
  EXPECT_EQ(out[0].utc_offset_sec, 7200);
  EXPECT_EQ(out[0].broker_open_ts, 1'700'007'200);
}

TEST_F(ChartBarGuardTest, TimeRepairAndInferredOffset) {
  Bar bar = bar_at(1'700'003'600);
  bar.open_time_utc = 1'700'000'000;
  bar.broker_open_ts = 1'700'007'200;
  auto out = guard.sanitize_series("M1", {bar});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].time, 1'700'000'000);
  EXPECT_EQ(out[0].utc_offset_sec, 7200);

  // An offset the bar already carries is kept.
  bar.utc_offset_sec = 3600;
  out = guard.sanitize_series("M1", {bar});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].utc_offset_sec, 3600);

  // No time, a UTC open: the UTC open (in milliseconds here) becomes the time.
  Bar no_time = bar_at(0);
  no_time.open_time_utc = 1'699'999'940'000;
  out = guard.sanitize_series("M1", {no_time});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].time, 1'699'999'940);
  EXPECT_EQ(out[0].open_time_utc, 1'699'999'940);
  EXPECT_TRUE(guard.sanitize_series("M1", {bar_at(0), bar_at(-5)}).empty());
}

TEST_F(ChartBarGuardTest, WicksAreClampedAgainstTheMedianSpan) {
  struct Case {
    double high;
    double low;
    double want_high;
    double want_low;
  };
  const Case cases[] = {
      {140, 99.9, 106.2, 99.9},      // span and upper wick insane
      {130, 99.9, 130, 99.9},        // span 30.1 is not insane
      {100.1, 100.1, 100.2, 100.0},  // high below and low above the body
      {100.6, 60, 100.6, 94.0},      // lower wick clamped
  };
  for (const Case& c : cases) {
    std::vector<Bar> bars;
    for (int i = 0; i < 20; ++i) bars.push_back(bar_at(kNow - 6000 + i * 60, 100, 100.5, 99.5, 100.0));
    bars.push_back(bar_at(kNow - 60, 100, c.high, c.low, 100.2));
    const auto out = guard.sanitize_series("M1", bars);
    ASSERT_EQ(out.size(), 21u);
    EXPECT_DOUBLE_EQ(out.back().high, c.want_high) << c.high;
    EXPECT_DOUBLE_EQ(out.back().low, c.want_low) << c.low;
  }
  // No reference at all: only the body rule applies.
  const auto alone = guard.sanitize_bar("M1", bar_at(kNow, 100, 99, 101, 100.2), {});
  ASSERT_TRUE(alone);
  EXPECT_DOUBLE_EQ(alone->high, 100.2);
  EXPECT_DOUBLE_EQ(alone->low, 100.0);
}

TEST_F(ChartBarGuardTest, TheFirstBarIsJudgedAgainstTheFirstInputBars) {
  // The spike is judged against itself and the 10 wide bars after it (median
  // 10), so its wick is clamped; later bars judge by what was accepted.
  std::vector<Bar> bars;
  bars.push_back(bar_at(kNow - 3600, 100, 500, 99, 100.2));
  for (int i = 1; i <= 10; ++i) bars.push_back(bar_at(kNow - 3600 + i * 60, 100, 105, 95, 100));
  const auto out = guard.sanitize_series("M1", bars);
  ASSERT_EQ(out.size(), 11u);
  EXPECT_DOUBLE_EQ(out[0].high, 160.2);  // cap 60 above the body top
}

TEST_F(ChartBarGuardTest, DuplicatesCollapseByBrokerOpenInInputOrder) {
  Bar a = bar_at(kNow - 600, 1, 1, 1, 1);
  a.broker_open_ts = kNow - 120;
  Bar b = bar_at(kNow - 300, 2, 2, 2, 2);
  b.broker_open_ts = kNow - 120;
  Bar c = bar_at(kNow - 900, 3, 3, 3, 3);
  c.broker_open_ts = kNow - 60;
  Bar d = bar_at(kNow - 60, 4, 4, 4, 4);
  d.broker_open_ts = kNow - 180;
  const auto out = guard.sanitize_series("H1", {a, b, c, d});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].broker_open_ts, kNow - 180);
  EXPECT_EQ(out[1].broker_open_ts, kNow - 120);
  EXPECT_EQ(out[1].close, 2);  // the later one in input order wins
  EXPECT_EQ(out[2].broker_open_ts, kNow - 60);
  EXPECT_EQ(out[2].time, kNow - 900);  // ordered by broker open, not by time
}

TEST_F(ChartBarGuardTest, TheStorageClockRunsOnWhileTheControlSocketIsSilent) {
  // The proxy's clock is an hour behind the wall clock.
  const qint64 storage_now = kNow - 3600;
  guard.set_storage_time({{"utc_time", "2023-11-14T21:13:20Z"},
                          {"broker_time_msc", (storage_now + 7200) * 1000},
                          {"broker_offset_minutes", 120}});
  EXPECT_EQ(guard.trusted_now_seconds(), storage_now);
  EXPECT_TRUE(guard.sanitize_series("M1", {bar_at(storage_now + 600)}).empty());
  clock.advance_ms(600'000);
  // The same snapshot again is no newer reading.
  guard.set_storage_time(guard.storage_time());
  EXPECT_EQ(guard.trusted_now_seconds(), storage_now + 600);
  EXPECT_EQ(guard.sanitize_series("M1", {bar_at(storage_now + 600)}).size(), 1u);
  // A payload with a clock of its own wins.
  EXPECT_EQ(guard.trusted_now_seconds({{"utc_time_ms", 1'600'000'000'000LL}}), 1'600'000'000);
  // A storage record with no clock leaves the wall clock.
  guard.set_storage_time(
      {{"broker_time_text", "x"}, {"utc_time", "2023-11-14T21:13:20Z"}, {"broker_time_msc", 0}});
  EXPECT_EQ(guard.trusted_now_seconds(), kNow + 600);
}

TEST_F(ChartBarGuardTest, UnreadablePricesAndEmptyInput) {
  EXPECT_TRUE(guard.sanitize_series("M1", {}).empty());
  Bar nan_bar = bar_at(kNow - 60);
  nan_bar.high = std::nan("");
  const auto out = guard.sanitize_series("M1", {nan_bar, bar_at(kNow - 120)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].time, kNow - 120);
}

}  // namespace chart_bar_guard_test
}  // namespace vantrel
