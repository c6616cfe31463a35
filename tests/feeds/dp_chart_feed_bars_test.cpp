/*
 * Checks how the feed turns rows from the data provider into uniform bars and which broker offset
 * it trusts while doing so. Rows go through _normalize_dp_bars, which may consult offsets kept in
 * the store. Those lookups are cached by a clock that the tests move by hand, so lifetimes are
 * checked without waiting. The last tests use feeds without a store, for the traffic counters and
 * the short tail of recent bars.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "feeds/feed_test_support.h"
#include "support/temp_store.h"

namespace vantrel::test {
namespace {

// Gives each test a fresh feed over the temporary store, with a manual clock in its options. The
// feed gets plain pointers to both, so both must outlive it.
class DpBarsTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    feed = std::make_unique<FeedProbe>(
        store.get(), [] { return std::string(); }, DpChartFeedOptions{&clock});
  }
  void TearDown() override {
    // The feed goes first, because it still points to the store that the base fixture owns.
    feed.reset();
    TempStoreTest::TearDown();
  }
  // Normalises a single row. A dropped row comes back as null, which is how the tests tell it from
  // a bar.
  Json one(const Json& row, const FeedPair& pair = {"EURUSD", "M1"}) {
    const Json bars = feed->_normalize_dp_bars(Json::array({row}), pair);
    return bars.empty() ? Json() : bars[0];
  }

  // Declared before the feed, so it is destroyed after it.
  ManualClock clock;
  std::unique_ptr<FeedProbe> feed;
};

// 2023-11-14 22:13:20 UTC, the base of the times below.
constexpr qint64 T = 1'700'000'000;

// A compact row is an array of broker open, UTC open, four prices and volume, and with only six
// values it is dropped. Compact rows and object rows get different default sources. Input that is
// no array gives an empty array.
TEST_F(DpBarsTest, RowsOfEveryKind) {
  EXPECT_EQ(feed->_normalize_dp_bars(Json::array()), Json::array());
  EXPECT_EQ(feed->_normalize_dp_bars(Json("x")), Json::array());
  EXPECT_TRUE(one(Json::array({T + 7200, T, 1, 2, 0.5, 1.5, 3})).is_object());
  EXPECT_TRUE(one(Json::array({T + 7200, T, 1, 2, 0.5, 1.5})).is_null());
  const Json compact = one(Json::array({T + 7200, T, 1, 2, 0.5, 1.5, 3}));
  EXPECT_EQ(compact["source"], "dp-history-api");
  EXPECT_EQ(compact["confirmed"], true);

  // open_time_utc in milliseconds, broker 7,200 s later: its own offset loses.
  const Json ms = one({{"open_time_utc", T * 1000},
                       {"broker_open_ts", T + 7200},
                       {"broker_offset_minutes", 30},
                       {"open", 1},
                       {"high", 2},
                       {"low", 0.5},
                       {"close", 1.5}});
  EXPECT_EQ(ms["time"], T);
  EXPECT_EQ(ms["open_time_utc"], T);
  EXPECT_EQ(ms["broker_offset_minutes"], 120);
  EXPECT_EQ(ms["utc_offset"], 120);
  EXPECT_EQ(ms["utc_offset_sec"], 7200);
  EXPECT_EQ(ms["source"], "dp");
  for (const char* key : {"time", "broker_open_ts", "open_time_utc", "close_time_utc", "broker_open_time",
                          "open", "high", "low", "close", "volume", "confirmed", "source"})
    EXPECT_TRUE(ms.contains(key)) << key;
  EXPECT_FALSE(ms.contains("status"));

  // Only a broker time, nothing known: time equals it, offset 0.
  const Json broker_only = one({{"broker_open_ts", T}, {"close", 1.0}});
  EXPECT_EQ(broker_only["time"], T);
  EXPECT_EQ(broker_only["broker_offset_minutes"], 0);

  // Unreadable price drops that row only; equal keys keep their order.
  const Json rows = Json::array({{{"time", T}, {"open", "abc"}},
                                 {{"time", T + 60}, {"close", 1.0}, {"producer_id", "a"}},
                                 {{"time", T + 60}, {"close", 2.0}, {"producer_id", "b"}},
                                 {{"time", T - 60}, {"close", 3.0}}});
  const Json bars = feed->_normalize_dp_bars(rows, FeedPair{"EURUSD", "M1"});
  // Three of four rows are left, sorted by time. Both bars at T + 60 stay: this step sorts but
  // does not merge.
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0]["time"], T - 60);
  EXPECT_EQ(bars[1]["producer_id"], "a");
  EXPECT_EQ(bars[2]["producer_id"], "b");

  // Pass-through stamps only when present and positive.
  const Json stamps = one({{"time", T},
                           {"tick_time_msc", 5},
                           {"tick_seq", 0},
                           {"received_at", ""},
                           {"utc_time", "2023-11-14T22:13:20Z"},
                           {"status", "current"},
                           {"confirmed", false}});
  EXPECT_EQ(stamps["tick_time_msc"], 5);
  EXPECT_FALSE(stamps.contains("tick_seq"));
  EXPECT_FALSE(stamps.contains("received_at"));
  EXPECT_EQ(stamps["utc_time"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(stamps["status"], "current");
  EXPECT_EQ(stamps["confirmed"], false);
}

// The stored offset beats the one a row implies. The row says 10'800 s, the store 7200 s, so time
// becomes T + 10'800 - 7200 = T + 3600. A row whose source starts with storage_v3_day: keeps its
// own 180 minutes and its time. The final lookup asks for H1 although the test stored only an M1
// entry.
TEST_F(DpBarsTest, KnownOffsetsCorrectRowsButNotFileRows) {
  ASSERT_TRUE(store->set_kv("utc_offset_sec:EURUSD:M1", "7200"));
  const Json row = {{"time", T}, {"broker_open_ts", T + 10'800}, {"close", 1.0}};
  const Json corrected = one(row);
  EXPECT_EQ(corrected["broker_offset_minutes"], 120);
  EXPECT_EQ(corrected["time"], T + 3600);

  Json file_row = row;
  file_row["source"] = "storage_v3_day:abc";
  const Json kept = one(file_row);
  EXPECT_EQ(kept["broker_offset_minutes"], 180);
  EXPECT_EQ(kept["time"], T);

  // A row without broker time takes the known offset.
  EXPECT_EQ(one({{"time", T}, {"close", 1.0}})["broker_offset_minutes"], 120);
  // The display symbol's entry serves a full symbol.
  EXPECT_EQ(feed->_known_broker_offset_minutes(":EURUSD", "H1"), 120);
}

// An offset of 0 may be a real one or just the answer for an unknown pair. The returned pair keeps
// them apart: its first member says whether the offset is known.
TEST_F(DpBarsTest, StoredZeroCountsOnlyFromTheKeyValueTable) {
  // Asking for an unknown offset leaves an in-memory 0 behind.
  EXPECT_EQ(store->get_utc_offset("GBPUSD", "M1"), 0);
  // Without this remembered 0 the next check would prove nothing.
  ASSERT_EQ(store->remembered_utc_offset("GBPUSD", "M1"), qint64{0});
  EXPECT_FALSE(feed->_read_known_utc_offset_sec("GBPUSD", "M1").first);
  ASSERT_TRUE(store->set_kv("utc_offset_sec:GBPUSD:M1", "0"));
  EXPECT_EQ(feed->_read_known_utc_offset_sec("GBPUSD", "M1"), std::make_pair(true, qint64{0}));
}

// Both answers are cached, a missing offset for 1 s and a known one for 60 s, so a change in the
// store shows up only after that.
TEST_F(DpBarsTest, OffsetCacheLifetimes) {
  EXPECT_EQ(feed->_known_broker_offset_minutes("USDJPY", "M1"), std::nullopt);
  ASSERT_TRUE(store->set_kv("utc_offset_sec:USDJPY:M1", "10800"));
  EXPECT_EQ(feed->_known_broker_offset_minutes("USDJPY", "M1"), std::nullopt);  // missing stays for 1 s
  // One millisecond past the lifetime of the missing answer; the next lookup reads the stored
  // 10800 s, which is 180 minutes.
  clock.advance_ms(1001);
  EXPECT_EQ(feed->_known_broker_offset_minutes("USDJPY", "M1"), 180);
  ASSERT_TRUE(store->set_kv("utc_offset_sec:USDJPY:M1", "7200"));
  clock.advance_ms(59'000);
  EXPECT_EQ(feed->_known_broker_offset_minutes("USDJPY", "M1"), 180);  // known stays for 60 s
  // Now 60.5 s have passed since the 180 was read, so the store is asked again.
  clock.advance_ms(1'500);
  EXPECT_EQ(feed->_known_broker_offset_minutes("USDJPY", "M1"), 120);

  // The 257th distinct pair evicts the one looked up longest ago.
  clock.advance_ms(10);
  // With USDJPY already held, these 256 pairs make 257. The clock moves after each lookup so that
  // no two share a time and USDJPY is clearly the oldest. Only 266 ms pass in all, far less than
  // 60 s, so the new value of 60 below can come only from eviction, not from expiry.
  for (int i = 0; i < 256; ++i) {
    feed->_known_broker_offset_minutes("SYM" + std::to_string(i), "M1");
    clock.advance_ms(1);
  }
  ASSERT_TRUE(store->set_kv("utc_offset_sec:USDJPY:M1", "3600"));
  EXPECT_EQ(feed->_known_broker_offset_minutes("USDJPY", "M1"), 60);
}

// The candle's own broker time is returned as stored. A zero time and a pair without candles both
// give 0, which callers must read as not found.
TEST_F(DpBarsTest, ExactBrokerOpenTimeFromAStoredCandle) {
  Bar bar;
  bar.time = T;
  bar.broker_open_ts = T + 7260;
  bar.open = bar.high = bar.low = bar.close = 1.0;
  ASSERT_TRUE(store->upsert_bars("EURUSD", "M1", std::vector<Bar>{bar}).ok);
  EXPECT_EQ(feed->_exact_broker_open_ts("EURUSD", "M1", T), T + 7260);
  EXPECT_EQ(feed->_exact_broker_open_ts("EURUSD", "M1", 0), 0);
  EXPECT_EQ(feed->_exact_broker_open_ts("NOPE", "M1", T), 0);
}

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

// The error text is cut to 2000 characters. A negative byte count is ignored: the total stays 300
// and does not fall to 296.
TEST(DpFeedCounters, ErrorsAndTrafficAreCountedAndCut) {
  FeedProbe feed(nullptr, [] { return std::string(); });
  feed._mark_error(std::string(5000, 'e'));
  feed._note_recv(300);
  feed._note_recv(-4);
  const Json stats = feed.get_stats();
  EXPECT_EQ(stats["errors"], 1.0);
  EXPECT_EQ(stats["last_error"].get<std::string>().size(), 2000u);
  EXPECT_EQ(stats["bytes_down"], 300.0);
  EXPECT_EQ(stats["live_line_state"], "red");
}

// Of bars 0 to 19 the tail keeps 9 to 19, so its first time is T + 9 * 60. A bar at time 0 is not
// kept.
TEST(DpFeedCounters, SeedingKeepsTheNewestElevenAndNeedsUsableTimes) {
  FeedProbe feed(nullptr, [] { return std::string(); });
  Json bars = Json::array();
  for (int i = 0; i < 20; ++i) bars.push_back({{"time", T + i * 60}, {"close", 1.0 + i}});
  feed.seed_chart_tail("EURUSD", "M1", bars);
  const Json tail = feed.recent_tail({"EURUSD", "M1"});
  ASSERT_EQ(tail.size(), 11u);
  EXPECT_EQ(tail.front()["time"], T + 9 * 60);
  feed.seed_chart_tail("GBPUSD", "M1", Json::array({{{"time", 0}, {"close", 1.0}}}));
  EXPECT_TRUE(feed.recent_tail({"GBPUSD", "M1"}).empty());
  // An anchor that is no object leaves the tail empty and does not throw; a usable one becomes a
  // tail of one bar.
  feed.seed_chart_anchor("XAUUSD", "H1", "not a bar");
  EXPECT_TRUE(feed.recent_tail({"XAUUSD", "H1"}).empty());
  feed.seed_chart_anchor("XAUUSD", "H1", {{"time", T}, {"close", 2000.0}});
  EXPECT_EQ(feed.recent_tail({"XAUUSD", "H1"}).size(), 1u);
}

}  // namespace
}  // namespace vantrel::test
