/*
 * Checks the path of a gateway message from raw bytes to merged bars. A frame is inflated if it
 * carries the compression prefix, parsed, and its short keys are expanded; whatever cannot be read
 * ends as an empty object. Further tests cover the helpers that work on the result: reading times
 * of any unit, finding the bucket and offset of a broker time, and merging bars into a short tail
 * without letting older updates win. Size limits and damaged input get tests of their own, since
 * frames arrive from outside.
 */
#include <gtest/gtest.h>

#include <random>

#include "feeds/dp_chart_feed_frames.h"
#include "feeds/feed_test_support.h"

namespace vantrel::test {
namespace dp_chart_feed_frames_test {

// Searches depth first through objects and arrays for the key that marks a compact object. Plain
// values cannot hold it and give false.
bool has_marker_anywhere(const Json& value) {
  if (value.is_object()) {
    if (value.contains("_")) return true;
    for (const auto& item : value) {
      if (has_marker_anywhere(item)) return true;
    }
  }
  if (value.is_array()) {
    for (const auto& item : value) {
      if (has_marker_anywhere(item)) return true;
    }
  }
  return false;
}

// The inner bar carries its own marker, so expansion has to go down through the payload and its
// array, not stop at the top. "S" becomes type, "4" payload, "r" current_pack and "w" bars; in the
// bar, "b" becomes broker_open_ts and i, j, n, h the four prices.
TEST(DpFrames, CompressedCompactLiveTickExpandsAtEveryDepth) {
  const Json compact = {
      {"_", "rure1"},
      {"S", "live_tick"},
      {"4",
       {{"r", true},
        {"w", Json::array(
                  {{{"_", "rure1"}, {"b", 1700000040}, {"i", 1.1}, {"j", 1.2}, {"n", 1.0}, {"h", 1.15}}})}}}};
  const Json frame = decode_ws_json_payload(compressed_frame(compact), true);
  EXPECT_EQ(frame["type"], "live_tick");
  ASSERT_TRUE(frame["payload"].is_object());
  EXPECT_EQ(frame["payload"]["current_pack"], true);
  const Json& bar = frame["payload"]["bars"][0];
  EXPECT_EQ(bar["broker_open_ts"], 1700000040);
  EXPECT_EQ(bar["open"], 1.1);
  EXPECT_EQ(bar["high"], 1.2);
  EXPECT_EQ(bar["low"], 1.0);
  EXPECT_EQ(bar["close"], 1.15);
  // The marker has to go at each level; one left behind would make expanded data look compact.
  EXPECT_FALSE(has_marker_anywhere(frame));
}

TEST(DpFrames, FormsThatDecodeToNothingOrStayUnexpanded) {
  const Json object = {{"_", "rure1"}, {"S", "live_tick"}};
  const std::string body = dump_compact(object);
  // A positive window size makes zlib write its own header, while the decoder expects bare deflate
  // data after the prefix.
  const std::string zlib_wrapped = std::string(COMPACT_COMPRESSED_PREFIX) + raw_deflate(body, MAX_WBITS);
  const std::string full = compressed_frame(object);
  // Losing the last three bytes cuts off the end of the deflate stream. What was inflated up to
  // there must not be used.
  const std::string truncated = full.substr(0, full.size() - 3);
  struct Case {
    const char* name;
    std::string data;
    bool binary;
  };
  // Valid JSON that is no object gives the same empty object as broken text, so callers can look
  // up keys without checking the type first.
  const std::vector<Case> empty_cases = {
      {"zlib header after the prefix", zlib_wrapped, true},
      {"truncated deflate", truncated, true},
      {"JSON array", "[1,2]", false},
      {"JSON null", "null", false},
      {"empty text", "", false},
      {"not JSON", "{\"a\":", true},
  };
  for (const auto& c : empty_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_ws_json_payload(c.data, c.binary), Json::object());
  }
  // Letters without the marker, or with another version, stay as they are.
  EXPECT_EQ(decode_ws_json_payload(R"({"S":"live_tick"})", false), Json({{"S", "live_tick"}}));
  // An unknown version keeps its marker too, so the object comes back exactly as sent.
  EXPECT_EQ(decode_ws_json_payload(R"({"_":"rure2","S":"x"})", true), Json({{"_", "rure2"}, {"S", "x"}}));
  // Plain text and UTF-8 bytes; invalid bytes are dropped.
  EXPECT_EQ(decode_ws_json_payload(R"({"type":"connected"})", false)["type"], "connected");
  // The literal is split because a hex escape takes in all hex digits that follow: without the
  // break, the b would become part of \xfe.
  EXPECT_EQ(decode_ws_json_payload("{\"m\":\"a\xff\xfe"
                                   "b\"}",
                                   true)["m"],
            "ab");
}

TEST(DpFrames, FrameInflatingPastTheCapIsRefused) {
  // About 65 MiB of spaces compress to a few tens of kilobytes.
  const std::string big = "{\"a\":\"" + std::string(65u * 1024u * 1024u, ' ') + "\"}";
  const std::string frame = std::string(COMPACT_COMPRESSED_PREFIX) + raw_deflate(big);
  // The frame itself is small, so the refusal below must come from the inflated size.
  ASSERT_LT(frame.size(), 1024u * 1024u);
  // This form also reports over_limit, which tells a refused frame from one that is merely
  // unreadable; both have an empty payload.
  const DecodedFrame decoded = decode_ws_frame(frame, true);
  EXPECT_TRUE(decoded.over_limit);
  EXPECT_EQ(decoded.payload, Json::object());
}

// A live frame holds one pack. Deflate of a flood of empty objects grows
// about a thousandfold, and each object costs tens of bytes once built: the
// cap follows the pack, not a flat size.
TEST(DpFrames, FrameInflatingPastWhatAPackHoldsIsRefused) {
  // The full form of a live bar with every ordering field and a tick.
  Json bar = {{"broker_open_ts", 1700000040},
              {"open_time_utc", 1699992840},
              {"symbol", "EURUSD"},
              {"timeframe", "M1"},
              {"open", 1.123456},
              {"high", 1.123999},
              {"low", 1.122222},
              {"close", 1.123333},
              {"volume", 123456},
              {"confirmed", false},
              {"source", "dp-live-current-pack"}};
  // Long values in all ordering fields bring the row near the size of a real full one.
  for (auto field : LIVE_ORDER_FIELDS) bar[std::string(field)] = 1700000099123;
  bar["tick"] = {{"bid", 1.12333}, {"ask", 1.12335}, {"last", 1.12334}, {"time_msc", 1700000099123}};
  // The sample has to stay within the size allowed for one row, or the pack built from it would
  // prove nothing about the limit.
  ASSERT_LT(dump_compact(bar).size(), DP_MAX_ROW_TEXT);
  // Round brackets matter here: count and value make an array of that many copies, while braces
  // would make a list of two elements.
  const Json rows(static_cast<std::size_t>(LIVE_AGGREGATION_M1_TAIL_LIMIT), bar);
  // The rows go in twice, as bars and as packs, with one more bar beside them. A pack this full
  // must still pass.
  const Json pack = {{"type", "live_tick"},
                     {"payload", {{"current_pack", true}, {"bars", rows}, {"packs", rows}, {"bar", bar}}}};
  const DecodedFrame full =
      decode_ws_frame(std::string(COMPACT_COMPRESSED_PREFIX) + raw_deflate(pack.dump()), true);
  EXPECT_FALSE(full.over_limit);
  EXPECT_EQ(full.payload["payload"]["packs"].size(), rows.size());

  std::string empties = "[";
  // Just over a million objects at three characters each inflate to about 3 MiB. That is far below
  // the 65 MiB of the test before, yet it must be refused, because the parsed objects would take
  // many times that memory.
  for (std::size_t i = 0; i < 1024u * 1024u; ++i) empties += "{},";
  empties += "{}]";
  const std::string frame = std::string(COMPACT_COMPRESSED_PREFIX) + raw_deflate("{\"a\":" + empties + "}");
  ASSERT_LT(frame.size(), 80u * 1024u);
  const DecodedFrame decoded = decode_ws_frame(frame, true);
  EXPECT_TRUE(decoded.over_limit);
  EXPECT_EQ(decoded.payload, Json::object());
}

// Feeds 4000 damaged frames to the decoder. The only demands are that it returns and that the
// payload is an object, whatever the bytes were.
TEST(DpFrames, RandomAndTruncatedFramesNeverCrash) {
  // The fixed seed gives the same frames on each run, so a failure can be repeated.
  std::mt19937 rng(20261215);
  const Json sample = {{"_", "rure1"},
                       {"S", "live_tick"},
                       {"4", {{"r", true}, {"w", Json::array({{{"b", 1}, {"i", 1.0}, {"h", 2.0}}})}}}};
  const std::string good = compressed_frame(sample);
  const std::string plain = dump_compact(sample);
  for (int round = 0; round < 4000; ++round) {
    std::string data;
    // Four kinds of damage take turns: a cut compressed frame, one with bytes overwritten, random
    // bytes, and cut plain JSON.
    switch (round % 4) {
      case 0:
        // The + 1 lets the cut fall anywhere from an empty frame to the whole one.
        data = good.substr(0, rng() % (good.size() + 1));
        break;
      case 1: {
        data = good;
        for (int k = 0; k < 3; ++k) data[rng() % data.size()] = static_cast<char>(rng());
        break;
      }
      case 2: {
        data.resize(rng() % 512);
        for (auto& ch : data) ch = static_cast<char>(rng());
        // About half of the random frames get the prefix; without it they would hardly ever reach
        // the inflating code.
        if (rng() % 2) data = std::string(COMPACT_COMPRESSED_PREFIX) + data;
        break;
      }
      default:
        data = plain.substr(0, rng() % (plain.size() + 1));
        break;
    }
    // The binary flag follows a cycle of three against four kinds of damage, so each kind is tried
    // with both settings.
    const DecodedFrame decoded = decode_ws_frame(data, round % 3 != 0);
    EXPECT_TRUE(decoded.payload.is_object());
  }
}

// The size of the number decides its unit: seconds, milliseconds, microseconds or nanoseconds.
// Here 10'000'000'000 already counts as milliseconds and is multiplied by 1000, whereas
// coerce_epoch_seconds takes the same number as seconds. Zero, negative numbers, booleans and
// unreadable text all give 0, so 0 means no time.
TEST(DpFrames, EpochNumbersOfAnyUnit) {
  struct Case {
    Json value;
    qint64 micros;
  };
  const std::vector<Case> cases = {
      {9'999'999'999, 9'999'999'999'000'000},
      {10'000'000'000, 10'000'000'000'000},
      {1'700'000'000'000'000, 1'700'000'000'000'000},
      {1.7e18, 1'700'000'000'000'000},
      {"1700000000", 1'700'000'000'000'000},
      {" 1700000000.5 ", 1'700'000'000'500'000},
      {"-5", 0},
      {"word", 0},
      {0, 0},
      {-3, 0},
      {Json(), 0},
      {true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(epoch_number_to_microseconds(c.value), c.micros);
  }
  // ISO text with an offset is brought to UTC (23:13:20+01:00 is 22:13:20), and text without a
  // zone is taken as UTC.
  EXPECT_EQ(utc_seconds_from_value("2023-11-14T22:13:20Z"), 1'700'000'000);
  EXPECT_EQ(utc_seconds_from_value("2023-11-14T23:13:20+01:00"), 1'700'000'000);
  EXPECT_EQ(utc_seconds_from_value("2023-11-14 22:13:20"), 1'700'000'000);
  EXPECT_EQ(utc_microseconds_from_value("2023-11-14T22:13:20.123456Z"), 1'700'000'000'123'456);
  EXPECT_EQ(utc_seconds_from_value("not a date"), 0);
  EXPECT_EQ(epoch_number_to_seconds(1'700'000'000'123), 1'700'000'000);
}

TEST(DpFrames, BrokerBucketsAndOffsets) {
  // Sunday 2023-11-19 10:00 on the broker clock.
  const qint64 sunday_10 = 1'700'388'000;
  // Weeks start on Monday. Dividing by 604'800 alone would start them on Thursday, the weekday of
  // the epoch.
  EXPECT_EQ(broker_bucket_open_ts(sunday_10, "W1"), 1'699'833'600);  // Monday 2023-11-13 00:00
  EXPECT_EQ(broker_bucket_open_ts(sunday_10, "H4"), 1'700'380'800);  // 08:00
  // An unknown or empty timeframe uses minute buckets: 125 s past the minute goes back to 120.
  EXPECT_EQ(broker_bucket_open_ts(sunday_10 + 59, "XYZ"), sunday_10);
  EXPECT_EQ(broker_bucket_open_ts(sunday_10 + 125, ""), sunday_10 + 120);
  EXPECT_EQ(broker_bucket_open_ts(sunday_10, "d1"), 1'700'352'000);
  EXPECT_EQ(broker_bucket_open_ts(0, "M1"), 0);

  // The difference is rounded to whole minutes, with halves going to the even one: 90 s is 1.5 and
  // gives 2, 150 s is 2.5 and gives 2 as well. More than a week apart, or a missing UTC time,
  // gives no offset.
  struct Case {
    qint64 broker, utc;
    std::optional<qint64> minutes;
  };
  const qint64 u = 1'700'000'000;
  const std::vector<Case> cases = {
      {u + 604'800, u, 10'080}, {u + 604'801, u, std::nullopt},
      {u, 0, std::nullopt},     {u + 30, u, 0},
      {u + 90, u, 2},           {u + 150, u, 2},
      {u - 7200, u, -120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broker - c.utc);
    EXPECT_EQ(broker_offset_minutes_from_values(c.broker, c.utc), c.minutes);
  }
}

// Builds a bar whose broker clock is two hours ahead. The close tells the tests which of two bars
// with the same time was kept.
Json bar_at(qint64 broker, double close = 1.0) {
  return {{"broker_open_ts", broker}, {"time", broker - 7200}, {"close", close}};
}

// The tail holds 11 bars unless a limit is given, and a limit of 0 means the same 11. Of 15 bars
// the oldest four go, so the first is 1000 + 4 * 60.
TEST(DpFrames, TailMerges) {
  Json bars = Json::array();
  for (int i = 0; i < 15; ++i) bars.push_back(bar_at(1000 + i * 60));
  Json merged = merge_bars_by_time(Json::array(), bars);
  ASSERT_EQ(merged.size(), 11u);
  EXPECT_EQ(merged.front()["broker_open_ts"], 1000 + 4 * 60);
  EXPECT_EQ(merge_bars_by_time(bars, Json::array(), 0).size(), 11u);
  EXPECT_EQ(merge_bars_by_time(bars, Json::array(), 3).size(), 3u);

  // For the same broker time the bar from the second list wins.
  const Json same = merge_bars_by_time(Json::array({bar_at(1000, 1.0)}), Json::array({bar_at(1000, 2.0)}));
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0]["close"], 2.0);

  // Without a broker time the plain time serves as the key; rows with neither, and values that are
  // no objects, are dropped.
  const Json dropped = merge_bars_by_time(Json::array({{{"broker_open_ts", 0}, {"time", 0}}, 5, "x"}),
                                          Json::array({{{"time", 42}}}));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0]["time"], 42);
}

// The bars' stamps are compared in order of rank, and the first one that both carry decides. Here
// utc_time_msc 1999 against 2000 makes the update stale, although its received_at is later.
TEST(DpFrames, StaleLiveUpdates) {
  Json held = bar_at(1000);
  held["utc_time_msc"] = 2000;
  held["received_at"] = 10;
  Json incoming = bar_at(1000, 5.0);
  incoming["utc_time_msc"] = 1999;
  incoming["received_at"] = 20;
  EXPECT_TRUE(is_stale_live_bar_update(held, incoming));
  EXPECT_EQ(merge_live_bars_by_time(Json::array({held}), Json::array({incoming}))[0]["close"], 1.0);
  // The check also applies inside the first list.
  EXPECT_EQ(merge_live_bars_by_time(Json::array({held, incoming}), Json::array())[0]["close"], 1.0);

  // These two share no stamp, so nothing shows the update to be older, and it replaces the held
  // bar.
  Json only_received = bar_at(1000);
  only_received["received_at"] = 10;
  Json only_msc = bar_at(1000, 7.0);
  only_msc["utc_time_msc"] = 5;
  EXPECT_FALSE(is_stale_live_bar_update(only_received, only_msc));
  EXPECT_EQ(merge_live_bars_by_time(Json::array({only_received}), Json::array({only_msc}))[0]["close"], 7.0);

  // Equal stamps are not stale, so a changed price with the same stamp still gets through. A bar
  // of another time is never compared.
  Json equal = held;
  equal["close"] = 3.0;
  EXPECT_FALSE(is_stale_live_bar_update(held, equal));
  EXPECT_FALSE(is_stale_live_bar_update(held, bar_at(1060)));
  // Stamps given as ISO text are compared too; the update is one second older.
  Json iso_old = bar_at(1000), iso_new = bar_at(1000);
  iso_old["received_at"] = "2023-11-14T22:13:21Z";
  iso_new["received_at"] = "2023-11-14T22:13:20Z";
  EXPECT_TRUE(is_stale_live_bar_update(iso_old, iso_new));
}

// An array row needs seven values, in the order broker open, UTC open, open, high, low, close,
// volume.
TEST(DpFrames, CompactHistoryRows) {
  const Json row = Json::array({1'700'000'040, 1'700'000'000, 1.1, 1.2, 1.0, 1.15, 42});
  const auto bar = expand_compact_bar(row, "EURUSD", "M1");
  ASSERT_TRUE(bar);
  EXPECT_EQ((*bar)["broker_open_ts"], 1'700'000'040);
  EXPECT_EQ((*bar)["open_time_utc"], 1'700'000'000);
  EXPECT_EQ((*bar)["close"], 1.15);
  EXPECT_EQ((*bar)["volume"], 42);
  EXPECT_EQ((*bar)["confirmed"], true);
  EXPECT_EQ((*bar)["source"], "dp-history-api");
  EXPECT_EQ((*bar)["symbol"], "EURUSD");
  EXPECT_FALSE(expand_compact_bar(Json::array({1, 2, 3, 4, 5, 6})));
  EXPECT_FALSE(expand_compact_bar(5));
  // A full key such as open marks the row as already expanded, so it is returned untouched, short
  // key included.
  const Json mixed = {{"open", 1.0}, {"b", 5}};
  EXPECT_EQ(expand_compact_bar(mixed), mixed);
  // The row's own symbol beats the argument, while the missing timeframe is filled from it. A
  // missing price stays null and does not turn into 0.
  const auto letters =
      expand_compact_bar(Json{{"b", 5}, {"c", 1.5}, {"s", "XAUUSD"}}, "EURUSD", "H1", "mine");
  ASSERT_TRUE(letters);
  EXPECT_EQ((*letters)["symbol"], "XAUUSD");
  EXPECT_EQ((*letters)["timeframe"], "H1");
  EXPECT_EQ((*letters)["close"], 1.5);
  EXPECT_TRUE((*letters)["open"].is_null());
  EXPECT_EQ((*letters)["source"], "mine");

  // The body's symbol and timeframe are handed down to its rows. The one-value row is dropped, and
  // the other keys of the body stay beside the new bars.
  const Json body = {
      {"symbol", "EURUSD"}, {"t", "M5"}, {"a", Json::array({row, Json::array({1})})}, {"has_more", true}};
  const Json expanded = expand_history_payload(body);
  ASSERT_EQ(expanded["bars"].size(), 1u);
  EXPECT_EQ(expanded["bars"][0]["timeframe"], "M5");
  EXPECT_EQ(expanded["has_more"], true);
  EXPECT_TRUE(expanded.contains("a"));
  EXPECT_EQ(expand_history_payload(Json::array()), Json::object());
}

// The server gets the bare symbol in capitals, without exchange or colon.
TEST(DpFrames, ServerSymbol) {
  EXPECT_EQ(to_server_symbol(":EURUSD"), "EURUSD");
  EXPECT_EQ(to_server_symbol(" fx:eurusd "), "EURUSD");
  EXPECT_EQ(to_server_symbol("XAUUSD"), "XAUUSD");
}

}  // namespace dp_chart_feed_frames_test
}  // namespace vantrel::test
