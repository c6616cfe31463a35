/*
 * Checks how loosely typed JSON turns into bar values, from single fields up to whole records. The
 * first two tests hand one value or one small record to the readers of epoch times and broker
 * offsets. The last two read complete records, write one back and compare it, and settle what a
 * missing or odd field becomes. Unreadable input gives a fallback or an empty optional here, not
 * an exception.
 */
#include <gtest/gtest.h>

#include <limits>

#include "domain/bar_json.h"

namespace vantrel {
namespace bar_json_test {

// The fallback 7 is no other entry's result, so a 7 shows that the input was refused. Above
// 10'000'000'000 a number counts as milliseconds and is divided by 1000, rounding down:
// -1'710'460'800'123 becomes -1'710'460'801, not ...800. Zero is refused like text that is no
// time, and so is 1e19, which does not fit a qint64.
TEST(CoerceEpochSeconds, ReadsEveryAcceptedForm) {
  struct Case {
    Json value;
    qint64 expected;
  };
  const Case cases[] = {
      {Json(), 7},                                    // no value: the fallback
      {Json(1'710'460'800), 1'710'460'800},           // seconds
      {Json(1'710'460'800.9), 1'710'460'800},         // fraction dropped
      {Json(1'710'460'800'123LL), 1'710'460'800},     // milliseconds
      {Json(10'000'000'000LL), 10'000'000'000LL},     // the boundary itself is seconds
      {Json(" 1710460800 "), 1'710'460'800},          // numeric text
      {Json("1.7104608e9"), 1'710'460'800},           // exponent text
      {Json("1710460800123"), 1'710'460'800},         // millisecond text
      {Json("2024-03-15T00:00:00Z"), 1'710'460'800},  // ISO with Z
      {Json("2024-03-15T00:00:00"), 1'710'460'800},   // no zone: UTC
      {Json("2024-03-15 00:00:00"), 1'710'460'800},   // space separator
      {Json("2024-03-15T02:00:00+02:00"), 1'710'460'800},
      {Json("2024-03-15T00:00:00.750Z"), 1'710'460'800},
      {Json(""), 7},
      {Json("   "), 7},
      {Json("yesterday"), 7},
      {Json("inf"), 7},
      {Json(0), 7},
      {Json::array(), 7},
      // The ends of the integer range round down without overflowing.
      {Json(std::numeric_limits<qint64>::min()), -9'223'372'036'854'776LL},
      {Json(-9223372036854775808.0), -9'223'372'036'854'776LL},
      {Json("-9223372036854775808"), -9'223'372'036'854'776LL},
      {Json(std::numeric_limits<qint64>::max()), 9'223'372'036'854'775LL},
      {Json(-1'710'460'800'123LL), -1'710'460'801},
      {Json(1e19), 7},
  };
  for (const auto& c : cases) EXPECT_EQ(coerce_epoch_seconds(c.value, 7), c.expected) << c.value.dump();
}

// The result is in seconds. Up to 720 either way the value is minutes, so 180 gives 180 * 60 =
// 10'800, while 721 is returned as it is. A fraction is cut when it is a number (2.9 gives 2
// minutes) but refused as text. The smallest qint64 has no positive counterpart, so a plain
// absolute value in the 720 check would overflow on it.
TEST(OffsetFromPayload, MinutesUpTo720AndSecondsAbove) {
  struct Case {
    Json record;
    std::optional<qint64> expected;
  };
  const Case cases[] = {
      {Json{{"utc_offset", 180}}, 10'800},
      {Json{{"utc_offset", 720}}, 43'200},
      {Json{{"utc_offset", 721}}, 721},
      {Json{{"utc_offset_sec", 7200}}, 7200},
      {Json{{"utc_offset", 0}}, 0},
      {Json{{"utc_offset", -120}}, -7200},
      {Json{{"utc_offset", 2.9}}, 120},
      {Json{{"utc_offset", ""}}, 0},
      {Json{{"utc_offset", "2.5"}}, std::nullopt},
      {Json{{"utc_offset", "abc"}}, std::nullopt},
      // The first present and not-null key decides.
      {Json{{"utc_offset_sec", nullptr}, {"utc_offset", 60}}, 3600},
      {Json{{"broker_offset_minutes", 180}}, 10'800},
      {Json{{"time", 1}}, std::nullopt},
      {Json{{"utc_offset", -720}}, -43'200},
      {Json{{"utc_offset", std::numeric_limits<qint64>::min()}}, std::numeric_limits<qint64>::min()},
      {Json::array({1, 2}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(offset_seconds_from_payload(c.record), c.expected) << c.record.dump();
}

TEST(BarJson, RecordRoundTripAndLenientReading) {
  Json record{{"time", "1710460800"},
              {"open", "1.1"},
              {"high", 1.2},
              {"low", 1.0},
              {"close", 1.15},
              {"volume", nullptr},
              {"confirmed", 0},
              {"source", "  dp "},
              {"broker_open_ts", 1'710'468'000'000LL},
              {"broker_open_time", " 2024.03.15 02:00 "}};
  // Text prices are read as numbers, the millisecond broker time is divided down to seconds, texts
  // are trimmed, and a null volume stays empty instead of becoming 0.
  auto bar = bar_from_json(record);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->time, 1'710'460'800);
  EXPECT_EQ(bar->broker_open_ts, 1'710'468'000);
  EXPECT_DOUBLE_EQ(bar->open, 1.1);
  EXPECT_FALSE(bar->volume);
  EXPECT_FALSE(bar->confirmed);
  EXPECT_EQ(bar->source, "dp");
  EXPECT_EQ(bar->broker_open_time, "2024.03.15 02:00");

  // Comparing whole bars also covers the fields not checked one by one above.
  auto back = bar_from_json(bar_to_json(*bar));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *bar);
  EXPECT_FALSE(bar_from_json(Json(5)));
  // Elements that are no objects are skipped, so only the record is left of the three.
  EXPECT_EQ(bars_from_json(Json::array({record, 3, "x"})).size(), 1u);
}

// What the chart's status line and countdown get of odd live records: the
// bar holds no missing price and no status word, so those are settled here.
TEST(BarJson, OddLiveRecordsReadAsPlainBars) {
  struct Case {
    Json record;
    bool read, confirmed;
    double open, close;
  };
  // With no `confirmed` key the bar counts as closed, whatever else is there; a missing or null
  // price reads as 0.0. Only the value that is no object gives no bar.
  const std::vector<Case> cases = {
      {Json{{"confirmed", true}}, true, true, 0.0, 0.0},
      {Json{{"status", " Final "}}, true, true, 0.0, 0.0},  // no `confirmed`: a closed bar
      {Json{{"status", "live"}, {"confirmed", false}}, true, false, 0.0, 0.0},
      {Json{{"close", 2}}, true, true, 0.0, 2.0},
      {Json{{"open", 1.5}, {"close", nullptr}}, true, true, 1.5, 0.0},
      {Json::array(), false, false, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const std::optional<Bar> bar = bar_from_json(c.record);
    // This must stop the test on a mismatch, because the lines below dereference the optional.
    ASSERT_EQ(bar.has_value(), c.read) << c.record.dump();
    if (!bar) continue;
    EXPECT_EQ(bar->confirmed, c.confirmed) << c.record.dump();
    EXPECT_EQ(bar->open, c.open) << c.record.dump();
    EXPECT_EQ(bar->close, c.close) << c.record.dump();
    // No record in the table has a high, so it must read as zero in each bar.
    EXPECT_EQ(bar->high, 0.0) << c.record.dump();
  }
}

}  // namespace bar_json_test
}  // namespace vantrel
