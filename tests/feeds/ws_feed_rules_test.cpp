// The market feed's pure rules: epoch units, quiet and stale streams, tick
// order, payload times and offsets, bar merges and candle buckets.
#include <gtest/gtest.h>

#include "feeds/ws_feed_rules.h"

namespace vantrel {
namespace ws_feed_rules_test {

// Calls free functions with literal values and compares the results, with no socket, store or
// clock involved; where a rule needs the current time, the test passes it in. Numbers may arrive
// as integers, decimals or text, and unusable input is expected to give 0, an empty optional or an
// empty object instead of an exception. The tick order rule returns in the internal bar merge,
// where it decides which open and which close survive. Times are epoch seconds unless a name or
// key says microseconds.
TEST(WsFeedRules, EpochNumbersOfEveryUnit) {
  const qint64 us = 1'700'000'000'000'000;
  // The first four rows are one instant in seconds, milliseconds, microseconds and nanoseconds;
  // the size of the number alone picks the unit.
  const std::vector<std::pair<Json, qint64>> cases = {
      {1'700'000'000, us},
      {1'700'000'000'000LL, us},
      {1'700'000'000'000'000LL, us},
      {1'700'000'000'000'000'000LL, us},
      {"1700000000", us},
      {" 1700000000.5 ", 1'700'000'000'500'000},
      {9'999'999'999LL, 9'999'999'999'000'000},  // still seconds
      {"", 0},
      {"soon", 0},
      {0, 0},
      {-5, 0},
      {nullptr, 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(_epoch_number_to_microseconds(value), expected) << value.dump();
    // Whole seconds drop the fraction: " 1700000000.5 " gives 1700000000.
    EXPECT_EQ(_to_unix_seconds_value(value), expected / 1'000'000) << value.dump();
  }
}

TEST(WsFeedRules, TickFallbackAndStaleThresholds) {
  // The default limit is 2.5 seconds and is inclusive: a gap of 2.4 is still quiet, 2.5 triggers
  // the fallback.
  EXPECT_FALSE(_stream_chart_needs_tick_fallback(true, 100.0, 102.4));
  EXPECT_TRUE(_stream_chart_needs_tick_fallback(true, 100.0, 102.5));
  EXPECT_TRUE(_stream_chart_needs_tick_fallback(true, 0, 1.0));  // never pushed
  // With the flag off, no gap triggers the fallback, not even 1000 seconds without a push.
  EXPECT_FALSE(_stream_chart_needs_tick_fallback(false, 0, 1000.0));
  EXPECT_FALSE(_stream_chart_needs_tick_fallback(true, 100.0, 100.4, 0.1));  // 0.1 acts as 0.5
  EXPECT_TRUE(_stream_chart_needs_tick_fallback(true, 100.0, 100.5, 0.1));
  // A last-push time that is no number acts like "never pushed"; the gap of 1 second alone would
  // be too short.
  EXPECT_TRUE(_stream_chart_needs_tick_fallback(true, "x", 1.0));

  // Each limit is three bars long, such as 3 * 60 = 180 for M1 and 3 * 604800 = 1814400 for W1.
  // Case does not matter, and an empty timeframe counts as M1.
  const std::vector<std::pair<std::string, double>> quiet = {
      {"M1", 180},    {"m5", 900},      {"M15", 2700},     {"M30", 5400},      {"H1", 10800},
      {"H2", 21600},  {"H4", 43200},    {"D1", 259200},    {"W1", 1814400},    {"", 180}};
  for (const auto& [tf, seconds] : quiet) {
    EXPECT_EQ(_stream_chart_sync_stale_threshold_sec(tf, false), seconds) << tf;
    // With the second argument true the limit is 5 seconds, whatever the timeframe.
    EXPECT_EQ(_stream_chart_sync_stale_threshold_sec(tf, true), 5.0) << tf;
  }
}

TEST(WsFeedRules, ValueCoercionsAndTickOrder) {
  EXPECT_EQ(_positive_int_value(7.9), 7);
  EXPECT_EQ(_positive_int_value("12"), 12);
  // Text has to be a number as a whole; the leading 1.5 is not salvaged.
  EXPECT_EQ(_positive_int_value("1.5x"), 0);
  EXPECT_EQ(_positive_int_value(-3), 0);
  // Keys are tried in the given order and the first positive value wins, so the 0 and the "x" are
  // passed over.
  EXPECT_EQ(_bar_meta_int_value(Json{{"a", 0}, {"b", "x"}, {"c", 5}}, {"a", "b", "c"}), 5);
  EXPECT_EQ(_bar_meta_int_value(nullptr, {"a"}), 0);
  EXPECT_FALSE(_positive_float_value(0.0));
  EXPECT_EQ(_positive_float_value("1.25"), 1.25);
  // A null under the long key counts as missing, so the short key is used. When both hold a
  // number, the long key wins.
  EXPECT_EQ(_internal_ohlc_value(Json{{"close", nullptr}, {"c", 2.0}}, "close", "c"), 2.0);
  EXPECT_EQ(_internal_ohlc_value(Json{{"close", 3.0}, {"c", 2.0}}, "close", "c"), 3.0);

  struct Order {
    qint64 us_a, seq_a, us_b, seq_b;
    bool before, after;
  };
  // Time decides first and the sequence breaks ties. Without a time on side a both answers are
  // false; without one on side b both are true. A full tie is "after" but not "before", which is
  // why a merge keeps the existing open yet takes the incoming close.
  for (const Order& o : {Order{0, 1, 5, 1, false, false}, Order{5, 0, 0, 0, true, true},
                         Order{4, 9, 5, 1, true, false}, Order{6, 1, 5, 9, false, true},
                         Order{5, 2, 5, 3, true, false}, Order{5, 3, 5, 3, false, true},
                         Order{5, 0, 5, 0, false, true}}) {
    EXPECT_EQ(_ordered_before_value(o.us_a, o.seq_a, o.us_b, o.seq_b), o.before) << o.us_a << "/" << o.seq_a;
    EXPECT_EQ(_ordered_after_value(o.us_a, o.seq_a, o.us_b, o.seq_b), o.after) << o.us_a << "/" << o.seq_a;
  }
}

TEST(WsFeedRules, PayloadOffsetsAndTimes) {
  // "utc_offset" is in minutes: 120 * 60 = 7200.
  EXPECT_EQ(_payload_utc_offset_sec(Json{{"utc_offset", 120}}), 7200);
  EXPECT_EQ(_payload_utc_offset_sec(Json{{"utc_offset_sec", 7200}}), 7200);
  // A small "utc_offset_sec" is read as minutes, so 900 becomes 900 * 60 = 54000, while 3600 and
  // 7200 are taken as seconds.
  EXPECT_EQ(_payload_utc_offset_sec(Json{{"utc_offset_sec", 900}}), 54000);  // minutes
  EXPECT_EQ(_payload_utc_offset_sec(Json{{"utc_offset_sec", 3600}}), 3600);
  // A null gives way to the other key, and offsets west of UTC keep their sign.
  EXPECT_EQ(_payload_utc_offset_sec(Json{{"utc_offset_sec", nullptr}, {"utc_offset", -60}}), -3600);
  EXPECT_EQ(_payload_utc_offset_sec(Json{{"utc_offset", "x"}}), 0);
  EXPECT_EQ(_payload_utc_offset_sec("no map"), 0);

  // The key being present is enough: its 0 is returned and "time" is not consulted.
  EXPECT_EQ(_payload_bar_time_utc(Json{{"bar_time_utc_sec", 0}, {"time", 1'700'000'000}}), 0);
  EXPECT_EQ(_payload_bar_time_utc(Json{{"time", 1'700'000'000'000LL}}), 1'700'000'000);
  EXPECT_EQ(_payload_bar_time_utc(Json{{"open_time", "1700000060"}}), 1'700'000'060);
  EXPECT_EQ(_payload_bar_time_utc(Json{{"t", 1'700'000'120}}), 1'700'000'120);
  EXPECT_EQ(_payload_bar_time_utc(Json::object()), 0);
}

TEST(WsFeedRules, PayloadMergeKeepsTheOpenAndTakesTheNewClose) {
  const Json existing{{"time", 100}, {"open", 1.1}, {"high", 1.2}, {"low", 1.0}, {"close", 1.15}};
  // The update brings just a close. At 1.25 it lifts the high from 1.2, while the low stays 1.0
  // and the open 1.1.
  const Json merged = _aggregate_ohlc_payload_bar(existing, Json{{"time", 100}, {"close", 1.25}});
  for (const auto& [long_key, short_key, value] :
       std::vector<std::tuple<const char*, const char*, double>>{
           {"open", "o", 1.1}, {"high", "h", 1.25}, {"low", "l", 1.0}, {"close", "c", 1.25}}) {
    EXPECT_EQ(merged[long_key], value) << long_key;
    // The merged bar carries each price under the long and the short key with equal values.
    EXPECT_EQ(merged[short_key], value) << short_key;
  }
  // Another bar replaces the existing one whole.
  const Json next{{"time", 160}, {"close", 2.0}};
  EXPECT_EQ(_aggregate_ohlc_payload_bar(existing, next), next);
  // An incoming value that is not an object adds nothing; an empty object, below, leaves the
  // existing bar as it was.
  EXPECT_EQ(_aggregate_ohlc_payload_bar(Json::object(), "x"), Json::object());
  EXPECT_EQ(_aggregate_ohlc_payload_bar(existing, Json::object()), existing);

  const Json message = _aggregate_chart_update_message(
      Json{{"type", "chart_update"}, {"seq", 1}, {"bar", existing}},
      Json{{"type", "chart_update"}, {"seq", 2}, {"bar", Json{{"time", 100}, {"close", 0.9}}}});
  // Outer fields come from the newer message, while the bars are merged: the low drops from 1.0 to
  // 0.9.
  EXPECT_EQ(message["seq"], 2);
  EXPECT_EQ(message["bar"]["low"], 0.9);
  EXPECT_EQ(message["bar"]["close"], 0.9);
}

TEST(WsFeedRules, TickOrderDecidesTheOpenAndTheClose) {
  const Json existing{{"time", 100},          {"open", 1.0},          {"high", 1.3},
                      {"low", 0.9},           {"close", 1.2},         {"open_tick_us", 500},
                      {"open_tick_seq", 5},   {"close_tick_us", 900}, {"close_tick_seq", 9}};
  // An earlier open tick moves the open; an older close tick leaves the close.
  const Json late_news{{"time", 100},        {"open", 0.95},        {"close", 1.1},
                       {"open_tick_us", 400}, {"open_tick_seq", 4}, {"close_tick_us", 800}, {"close_tick_seq", 8}};
  Json merged = _aggregate_internal_ohlc_bar(existing, late_news);
  EXPECT_EQ(merged["open"], 0.95);
  // The tick stamp moves together with its price, so a later merge compares against the tick that
  // really set the open.
  EXPECT_EQ(merged["open_tick_us"], 400);
  EXPECT_EQ(merged["close"], 1.2);
  EXPECT_EQ(merged["close_tick_us"], 900);
  // Internal bars use the long keys alone, unlike the payload merge above.
  EXPECT_FALSE(merged.contains("o"));

  // A full tie keeps the existing open and takes the incoming close.
  const Json tie{{"time", 100}, {"open", 2.0}, {"close", 2.5}, {"open_tick_us", 500}, {"open_tick_seq", 5},
                 {"close_tick_us", 900}, {"close_tick_seq", 9}};
  merged = _aggregate_internal_ohlc_bar(existing, tie);
  EXPECT_EQ(merged["open"], 1.0);
  EXPECT_EQ(merged["close"], 2.5);

  // The canonical update: older is nothing, newer is a copy, equal merges.
  EXPECT_FALSE(_canonical_live_bar0_update(existing, Json{{"time", 40}, {"close", 1.0}}));
  const Json newer{{"time", 160}, {"close", 1.0}};
  EXPECT_EQ(_canonical_live_bar0_update(existing, newer), newer);
  EXPECT_EQ((*_canonical_live_bar0_update(existing, tie))["close"], 2.5);
  EXPECT_FALSE(_canonical_live_bar0_update(existing, Json::object()));
  // With no bar yet, the incoming one is taken as it is.
  EXPECT_EQ(_canonical_live_bar0_update(nullptr, newer), newer);
}

TEST(WsFeedRules, CandleBuckets) {
  // Buckets are counted from the anchor: 1000 - 30 = 970, rounded down to 960, plus 30 gives 990.
  EXPECT_EQ(_align_bucket_to_anchor(1000, 60, 30), 990);
  EXPECT_EQ(_align_bucket_to_anchor(1000, 60, 0), 960);
  // A bucket length of 0 gives 0 instead of dividing by it.
  EXPECT_EQ(_align_bucket_to_anchor(1000, 0, 30), 0);
  // The moment lies 923 seconds into its hour. A broker offset of whole hours leaves the hourly
  // bucket unchanged.
  EXPECT_EQ(_resolve_tick_bucket_open_time(1'700'000'123, 3600, 0, 7200), 1'699'999'200);
  // The anchor given here is the bucket's own opening time, so the result is the same.
  EXPECT_EQ(_resolve_tick_bucket_open_time(1'700'000'123, 3600, 1'699'999'200), 1'699'999'200);
  EXPECT_EQ(_resolve_tick_bucket_open_time(0, 60), 0);
  EXPECT_EQ(_resolve_tick_bucket_open_time(1'700'000'123, 0), 0);
  // Weeks open on the broker's Monday: 2023-11-14 (a Tuesday) is in the week
  // of Monday 2023-11-13 00:00, also an hour off UTC on the broker's clock.
  const qint64 tuesday = 1'699'963'200;  // 2023-11-14 12:00 UTC
  // Noon on Tuesday is 36 hours, or 129600 seconds, after Monday 00:00. Rounding down to multiples
  // of 604800 would open weeks on Thursday, the weekday of the epoch.
  EXPECT_EQ(_resolve_tick_bucket_open_time(tuesday, 604800), 1'699'833'600);
  // One hour ahead of UTC, the broker's Monday midnight falls on Sunday 23:00 UTC, so the result
  // is 3600 seconds earlier.
  EXPECT_EQ(_resolve_tick_bucket_open_time(tuesday, 604800, 0, 3600), 1'699'833'600 - 3600);
}

}  // namespace ws_feed_rules_test
}  // namespace vantrel
