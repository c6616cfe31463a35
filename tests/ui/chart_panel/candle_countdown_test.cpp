/*
 * Drives the candle-close countdown from a hand-set clock, so expected labels are exact to the
 * millisecond. The fixture tests anchor a bar with anchor_from_bar(), some after feeding a server
 * or broker time through update_clock(), then check the label from read() or the clock state
 * behind it. A trusted clock takes precedence over the local wall clock and outlives clear(),
 * which drops only the anchor. The last two tests call the free helpers directly with plain
 * numbers.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "core/clock.h"
#include "support/bar_fixtures.h"
#include "ui/chart_panel/candle_countdown.h"

namespace vantrel {
namespace candle_countdown_test {

using namespace candle_countdown;

// The fixed date and explicit UTC keep every expected value independent of the machine's time
// zone.
qint64 utc_ms(int h, int m, int s, int ms = 0) {
  return QDateTime(QDate(2024, 1, 2), QTime(h, m, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

struct CountdownFixture : ::testing::Test {
  // Declared before countdown because members are initialised in declaration order and countdown
  // is built from it.
  ManualClock clock{utc_ms(12, 0, 30), 5'000'000};
  CandleCloseCountdown countdown{clock};

  // A bar that opened at `open_ms`, after a control snapshot read the
  // trusted server clock at `server_now_ms`.
  Bar bar_at(qint64 open_ms, qint64 server_now_ms) {
    countdown.update_clock(Json{{"utc_time_ms", server_now_ms}});
    // make_bar() takes seconds, so the millisecond open is divided by 1000; the clock update above
    // has already run by the time the caller anchors the bar.
    return test::make_bar(open_ms / 1000);
  }
};

TEST_F(CountdownFixture, ATrustedClockGivesTheExactRemainingTime) {
  // The server says 12:00:17.500 while the wall clock says 12:00:30. The close is 12:01:00, so
  // 42.500 remains; using the wall clock would give 30.000.
  ASSERT_TRUE(countdown.anchor_from_bar(bar_at(utc_ms(12, 0, 0), utc_ms(12, 0, 17, 500)), 60));
  EXPECT_TRUE(countdown.has_trusted_clock());
  EXPECT_EQ(countdown.display_sync_target_ms(), 0);
  const auto reading = countdown.read();
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->label, "Close: 00:42.500");
  EXPECT_EQ(reading->view, "00:42");
}

TEST_F(CountdownFixture, RollsOverAtTheCloseWithoutData) {
  ASSERT_TRUE(countdown.anchor_from_bar(bar_at(utc_ms(12, 0, 0), utc_ms(12, 0, 59, 0)), 60));
  clock.advance_ms(1040);  // 12:01:00.040
  EXPECT_EQ(countdown.read()->label, "Close: 00:59.960");
  EXPECT_TRUE(countdown.predicted());
  // This jump passes the 12:02 and 12:03 opens in one step, so the rollover must skip whole
  // periods: the anchor lands on 12:03:00, leaving 30 seconds to 12:04:00.
  clock.advance_ms(149'960);  // 12:03:30.000
  EXPECT_EQ(countdown.read()->label, "Close: 00:30.000");
  EXPECT_EQ(countdown.anchor_open_ms(), utc_ms(12, 3, 0));

  // A late packet of an older bar changes nothing; the predicted bar's first
  // packet re-anchors it.
  EXPECT_TRUE(countdown.anchor_from_bar(test::make_bar(utc_ms(12, 2, 0) / 1000), 60));
  EXPECT_EQ(countdown.anchor_open_ms(), utc_ms(12, 3, 0));
  EXPECT_TRUE(countdown.predicted());
  EXPECT_TRUE(countdown.anchor_from_bar(test::make_bar(utc_ms(12, 3, 0) / 1000), 60));
  EXPECT_FALSE(countdown.predicted());
}

TEST_F(CountdownFixture, LongPeriodsShowHoursAndNeverAWholePeriod) {
  // Server time equals the bar's open, so a full hour remains. The label is held one millisecond
  // below the period, at 00:59:59.999.
  ASSERT_TRUE(countdown.anchor_from_bar(bar_at(utc_ms(12, 0, 0), utc_ms(12, 0, 0)), 3600));
  EXPECT_EQ(countdown.read()->label, "Close: 00:59:59.999");
  countdown.clear();
  EXPECT_FALSE(countdown.read());
  // A week is 168 hours, and the same one-millisecond limit makes the label begin with 167.
  ASSERT_TRUE(countdown.anchor_from_bar(test::make_bar(utc_ms(12, 0, 0) / 1000), 604800));
  clock.set_wall_ms(utc_ms(12, 0, 0));
  // Trusted clock still runs from its first reading.
  EXPECT_EQ(countdown.read()->label.substr(0, 10), "Close: 167");
}

TEST_F(CountdownFixture, WithoutATrustedClockTheLagEasesIn) {
  clock.set_wall_ms(utc_ms(12, 0, 2, 500));
  ASSERT_TRUE(countdown.anchor_from_bar(test::make_bar(utc_ms(12, 0, 0) / 1000), 60));
  EXPECT_FALSE(countdown.has_trusted_clock());
  // With no server time, the lag is the wall clock minus the bar's open: 12:00:02.500 - 12:00:00 =
  // 2500 ms.
  EXPECT_EQ(countdown.display_sync_target_ms(), 2500);
  // At the start of the easing the display runs on the packet's own clock.
  EXPECT_EQ(countdown.read()->label, "Close: 00:57.500");
  clock.advance_ms(60'000);
  countdown.clear();
  clock.set_wall_ms(utc_ms(12, 0, 25));
  ASSERT_TRUE(countdown.anchor_from_bar(test::make_bar(utc_ms(12, 0, 0) / 1000), 60));
  // The same bar seen at 12:00:25 lags by 25'000 ms, but the sync target is capped at 10'000.
  EXPECT_EQ(countdown.display_sync_target_ms(), 10'000);
}

TEST_F(CountdownFixture, BrokerClocksNeedAnOffset) {
  // The clock's bar open on both clocks gives the broker's offset.
  EXPECT_FALSE(countdown.update_clock(Json{
      {"time", 1'700'000'000}, {"broker_open_ts", 1'700'010'800}, {"broker_time_msc", 1'700'010'805'000}}));
  Bar bar = test::make_bar(1'700'000'000);
  bar.broker_open_ts = 1'700'010'800;
  ASSERT_TRUE(countdown.anchor_from_bar(bar, 60));
  EXPECT_EQ(countdown.broker_offset_minutes(), 180);
  EXPECT_EQ(countdown.trusted_now_ms(nullptr, clock.monotonic_ms()), 1'700'000'005'000);
  CandleCloseCountdown far(clock);
  // An offset of 11'000 minutes is refused outright, not clamped: no offset is stored, and the
  // broker time stays unusable as a trusted clock.
  far.update_clock(Json{{"time", 1'700'000'000},
                        {"broker_open_ts", 1'700'000'000 + 11'000 * 60},
                        {"broker_time_msc", 1'700'000'000'000 + 11'000 * 60'000}});
  bar.broker_open_ts = 1'700'000'000 + 11'000 * 60;
  far.anchor_from_bar(bar, 60);
  EXPECT_FALSE(far.broker_offset_minutes());
  EXPECT_FALSE(far.has_trusted_clock());

  CandleCloseCountdown broker(clock);
  const qint64 utc_now = utc_ms(12, 0, 10);
  // A text utc_time alone does not establish a trusted clock, unlike the numeric utc_time_ms used
  // by the fixture.
  EXPECT_FALSE(broker.update_clock(Json{{"utc_time", "2024-01-02T12:00:10Z"}}));
  EXPECT_FALSE(broker.has_trusted_clock());
  // An offset sent along with the broker time is enough without any bar. The false return does not
  // mean the clock was rejected, as the next check shows.
  EXPECT_FALSE(
      broker.update_clock(Json{{"broker_time_msc", utc_now + 120 * 60'000}, {"broker_offset_minutes", 120}}));
  EXPECT_TRUE(broker.has_trusted_clock());
  EXPECT_EQ(broker.trusted_now_ms(nullptr, clock.monotonic_ms()), utc_now);
}

TEST(CountdownRules, EpochsTimeframesAndClosedBars) {
  // The unit is told from the magnitude: seconds are multiplied by 1000, milliseconds pass
  // through, and microseconds are divided by 1000, dropping the final 456. Text may be a padded
  // number or an ISO time, which is read as UTC when it names no zone.
  EXPECT_EQ(coerce_epoch_ms(1'700'000'000), 1'700'000'000'000);
  EXPECT_EQ(coerce_epoch_ms(1'700'000'000'123), 1'700'000'000'123);
  EXPECT_EQ(coerce_epoch_ms(1'700'000'000'123'456), 1'700'000'000'123);
  EXPECT_EQ(coerce_epoch_ms("2024-01-01T00:00:00Z"), 1'704'067'200'000);
  EXPECT_EQ(coerce_epoch_ms("2024-01-01T00:00:00"), 1'704'067'200'000);
  EXPECT_EQ(coerce_epoch_ms(" 1700000000 "), 1'700'000'000'000);
  // Zero is the result for input that holds no usable time, so callers can test for it instead of
  // handling an error.
  for (const Json& none : {Json(), Json(true), Json(""), Json("soon"), Json(-5)}) {
    EXPECT_EQ(coerce_epoch_ms(none), 0) << none.dump();
  }
  // Names are matched in either case and the count multiplies the unit, so M7 is 7 * 60 = 420. An
  // empty name means one minute, while an unknown unit or a missing count gives 0.
  const std::vector<std::pair<const char*, qint64>> periods = {{"m1", 60},     {"", 60},    {"H4", 14400},
                                                               {"W1", 604800}, {"M7", 420}, {"H3", 10800},
                                                               {"D2", 172800}, {"X1", 0},   {"Mx", 0}};
  for (const auto& [tf, seconds] : periods) EXPECT_EQ(timeframe_seconds(tf), seconds) << tf;
  EXPECT_TRUE(bar_is_closed(test::make_bar(1, 1.1, true)));
  EXPECT_FALSE(bar_is_closed(test::make_bar(1, 1.1, false)));
  Bar closing;
  // The bar's close time is in seconds: 5 becomes 5'000 ms, which is before the open at 10'000, so
  // the close falls back to open plus period, 70'000. The later 90'000 seconds is after the open
  // and is used as it stands.
  closing.close_time_utc = 5;
  EXPECT_EQ(bar_close_ms(closing, 10'000, 60'000), 70'000);
  closing.close_time_utc = 90'000;
  EXPECT_EQ(bar_close_ms(closing, 10'000, 60'000), 90'000'000);
}

TEST(CountdownRules, RefreshLandsOnTheNextBoundary) {
  // Boundaries are multiples of 100 ms. From ...650 the wait is the exact 50; from ...678 the 22
  // left is raised to 30; from ...697 the 3 left is too short, so the wait runs on to the
  // following boundary, 103.
  EXPECT_EQ(refresh_delay_ms(12'345'678), 30);
  EXPECT_EQ(refresh_delay_ms(12'345'650), 50);
  EXPECT_EQ(refresh_delay_ms(12'345'697), 103);
  EXPECT_EQ(clamp_display_sync_ms(25'000, 60'000), 10'000);
  EXPECT_EQ(clamp_display_sync_ms(-1, 60'000), 0);
  EXPECT_EQ(clamp_display_sync_ms(900, 0), 0);
  // 247'250 ms is 4 minutes and 7.250 seconds. The first flag adds the hours field and the second
  // the milliseconds.
  EXPECT_EQ(format_remaining(247'250, false, true), "04:07.250");
  EXPECT_EQ(format_remaining(3'847'000, true, false), "01:04:07");
}

}  // namespace candle_countdown_test
}  // namespace vantrel
