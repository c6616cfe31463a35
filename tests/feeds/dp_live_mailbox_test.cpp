#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "feeds/feed_test_support.h"

namespace vantrel::test {
namespace dp_live_mailbox_test {

// Broker 2024-03-15 13:00 (a Friday), two hours ahead of UTC.
constexpr qint64 B13 = 1'710'507'600;
constexpr qint64 kOffset = 7200;

Json minute(qint64 broker, double open, double close, const char* status, double volume = 1.0) {
  return {{"symbol", "EURUSD"},
          {"timeframe", "M1"},
          {"broker_open_ts", broker},
          {"open_time_utc", broker - kOffset},
          {"open", open},
          {"high", std::max(open, close) + 0.0001},
          {"low", std::min(open, close) - 0.0001},
          {"close", close},
          {"volume", volume},
          {"status", status}};
}

Json pack(const Json& bars) {
  return {{"type", "live_tick"}, {"payload", {{"current_pack", true}, {"bars", bars}}}};
}

struct Emission {
  std::string symbol, timeframe;
  Json bars;
  std::vector<Bar> typed;
  qint64 at_ms;
  double flush_count;
};

class DpLiveMailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    feed = std::make_unique<FeedProbe>(nullptr, [this] { return base; });
    feed->start();
    clock.start();
    QObject::connect(
        feed.get(), &DpChartFeed::live_tail_batch,
        [this](const QString& s, const QString& tf, const LiveTail& tail) {
          emissions.push_back({s.toStdString(), tf.toStdString(), tail.records, tail.bars, clock.elapsed(),
                               feed->get_stats()["adaptive_flush_count"].get<double>()});
        });
  }
  void TearDown() override { feed.reset(); }

  std::string base;
  std::unique_ptr<FeedProbe> feed;
  std::vector<Emission> emissions;
  QElapsedTimer clock;
};

TEST_F(DpLiveMailboxTest, PackClosingTheHourConfirmsItAndOpensTheNextUrgently) {
  LoopbackWsServer server;
  base = server.base_url();
  feed->set_push_coalesce_ms(1000);
  feed->set_live_chart_targets({{"chart-h1", {"EURUSD", "H1"}}});
  feed->mark_stream_ready("chart-h1");
  ASSERT_TRUE(wait_until(
      [&] {
        return server.connections.size() == 1 && feed->live_connected({"EURUSD", "M1"});
      },
      kWaitMs));
  QWebSocket* socket = server.connections[0]->socket;

  const Json first = Json::array(
      {minute(B13 + 58 * 60, 1.1, 1.15, "closed"), minute(B13 + 59 * 60, 1.2, 1.2010, "current")});
  socket->sendTextMessage(QString::fromStdString(dump_compact(pack(first))));
  ASSERT_TRUE(wait_until([&] { return emissions.size() == 1; }, 800));  // a new bar is urgent
  EXPECT_EQ(emissions[0].timeframe, "H1");
  ASSERT_EQ(emissions[0].bars.size(), 1u);
  EXPECT_EQ(emissions[0].bars[0]["status"], "current");
  EXPECT_EQ(emissions[0].bars[0]["open"], 1.1);

  // 13:59 closed and 14:00 current, compressed and key-compacted.
  const Json second = Json::array(
      {minute(B13 + 59 * 60, 1.2, 1.2020, "closed"), minute(B13 + 3600, 1.2020, 1.2030, "current", 2.0)});
  Json compact_bars = Json::array();
  for (const auto& bar : second) {
    compact_bars.push_back({{"e", bar["symbol"]},
                            {"d", bar["timeframe"]},
                            {"b", bar["broker_open_ts"]},
                            {"c", bar["open_time_utc"]},
                            {"i", bar["open"]},
                            {"j", bar["high"]},
                            {"n", bar["low"]},
                            {"h", bar["close"]},
                            {"f", bar["volume"]},
                            {"o", bar["status"]}});
  }
  const qint64 sent_at = clock.elapsed();
  const std::string frame =
      compressed_frame({{"_", "rure1"}, {"S", "live_tick"}, {"4", {{"r", true}, {"w", compact_bars}}}});
  socket->sendBinaryMessage(QByteArray::fromStdString(frame));
  ASSERT_TRUE(wait_until([&] { return emissions.size() == 2; }, 800));
  EXPECT_LT(emissions[1].at_ms - sent_at, 500);
  const Json& bars = emissions[1].bars;
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0]["broker_open_ts"], B13);
  EXPECT_EQ(bars[0]["time"], B13 - kOffset);
  EXPECT_EQ(bars[0]["confirmed"], true);
  EXPECT_EQ(bars[0]["status"], "closed");
  EXPECT_EQ(bars[0]["close"], 1.2020);
  EXPECT_EQ(bars[0]["source"], "dp-current-pack-m1-derived");
  EXPECT_EQ(bars[1]["broker_open_ts"], B13 + 3600);
  EXPECT_EQ(bars[1]["open"], 1.2020);
  EXPECT_EQ(bars[1]["status"], "current");
  EXPECT_EQ(bars[1]["confirmed"], false);
  // The same bars, already read, for the charts.
  const std::vector<Bar>& typed = emissions[1].typed;
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(typed[0].broker_open_ts, B13);
  EXPECT_EQ(typed[0].time, B13 - kOffset);
  EXPECT_TRUE(typed[0].confirmed);
  EXPECT_EQ(typed[0].close, 1.2020);
  EXPECT_EQ(typed[1].broker_open_ts, B13 + 3600);
  EXPECT_EQ(typed[1].open, 1.2020);
  EXPECT_FALSE(typed[1].confirmed);

  // An update inside the open hour is not urgent: it waits for the interval.
  const qint64 third_at = clock.elapsed();
  socket->sendTextMessage(QString::fromStdString(
      dump_compact(pack(Json::array({minute(B13 + 3600, 1.2020, 1.2040, "current", 3.0)})))));
  ASSERT_TRUE(wait_until([&] { return emissions.size() == 3; }, 3000));
  EXPECT_GE(emissions[2].at_ms - emissions[1].at_ms, 900);
  EXPECT_GT(emissions[2].at_ms, third_at);
  EXPECT_EQ(emissions[2].bars.back()["close"], 1.2040);
  ASSERT_FALSE(emissions[2].typed.empty());
  EXPECT_EQ(emissions[2].typed.back().close, 1.2040);

  // The server going away is announced.
  std::vector<Json> events;
  QObject::connect(feed.get(), &DpChartFeed::provider_state_changed, feed.get(),
                   [&](const Json& e) { events.push_back(e); });
  socket->close();
  ASSERT_TRUE(wait_until([&] { return !events.empty(); }, kWaitMs));
  EXPECT_EQ(events[0]["connected"], false);
  EXPECT_EQ(events[0]["online"], false);
  ASSERT_TRUE(wait_until([&] { return events.size() >= 2; }, 3000));
  EXPECT_EQ(events[1]["connected"], true);
}

TEST_F(DpLiveMailboxTest, SixPendingPairsFlushAsFourThenTwo) {
  feed->set_push_coalesce_ms(50);
  const std::vector<std::string> symbols = {"AUDUSD", "EURUSD", "GBPUSD", "NZDUSD", "USDCAD", "USDJPY"};
  for (const auto& s : symbols)
    feed->_queue_live_tail_emit({s, "M5"}, Json::array({minute(B13, 1, 1, "current")}));
  ASSERT_TRUE(wait_until([&] { return emissions.size() == 6; }, 2000));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(emissions[i].symbol, symbols[i]);
    EXPECT_EQ(emissions[i].flush_count, i < 4 ? 0.0 : 1.0);
  }
  // The deferred pairs follow in the next turn, not after another interval.
  EXPECT_LT(emissions[5].at_ms - emissions[3].at_ms, 40);
  const Json stats = feed->get_stats();
  EXPECT_EQ(stats["adaptive_flush_count"], 2.0);
  EXPECT_EQ(stats["adaptive_consumed"], 6.0);
  EXPECT_EQ(stats["adaptive_pending_pairs"], 0.0);

  // Round robin: with the cursor on USDJPY the next flush starts over.
  const std::vector<FeedPair> order =
      feed->_ordered_adaptive_pairs({{"A", "M1"}, {"B", "M1"}, {"C", "M1"}, {"D", "M1"}, {"E", "M1"}});
  EXPECT_EQ(order.front().first, "A");
}

TEST_F(DpLiveMailboxTest, TenUpdatesInsideTheIntervalGiveOneEmission) {
  // Wide enough that a loaded machine still queues all ten inside one interval.
  feed->set_push_coalesce_ms(400);
  const FeedPair pair{"EURUSD", "M5"};
  feed->_queue_live_tail_emit(pair, Json::array({minute(B13, 1, 1, "current")}));
  ASSERT_TRUE(wait_until([&] { return emissions.size() == 1; }, kWaitMs));
  EXPECT_GE(emissions[0].at_ms, 390);  // the very first flush waits the whole interval
  const qint64 last_flush = emissions[0].at_ms;
  QTest::qWait(10);  // the scenario: the last flush 10 ms ago
  const Json before = feed->get_stats();
  // Ten updates well inside the interval, each a turn of the event loop apart.
  for (int i = 0; i < 10; ++i) {
    feed->_queue_live_tail_emit(pair, Json::array({minute(B13 + i * 60, 1, 1 + i * 0.001, "current")}));
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(wait_until([&] { return emissions.size() >= 2; }, kWaitMs));
  EXPECT_FALSE(wait_until([&] { return emissions.size() > 2; }, 500));
  EXPECT_GE(emissions[1].at_ms - last_flush, 390);
  EXPECT_LT(emissions[1].at_ms - last_flush, 1500);
  EXPECT_EQ(emissions[1].bars.size(), 10u);
  ASSERT_EQ(emissions[1].typed.size(), 10u) << "read after the last merge, not the first";
  EXPECT_DOUBLE_EQ(emissions[1].typed.back().close, 1.009);
  const Json after = feed->get_stats();
  EXPECT_EQ(after["adaptive_produced"].get<double>() - before["adaptive_produced"].get<double>(), 10.0);
  EXPECT_EQ(after["adaptive_coalesced"].get<double>() - before["adaptive_coalesced"].get<double>(), 9.0);
  EXPECT_EQ(after["adaptive_consumed"].get<double>() - before["adaptive_consumed"].get<double>(), 1.0);
}

TEST_F(DpLiveMailboxTest, PrunedAndStoppedEntriesAreNeverDelivered) {
  feed->set_push_coalesce_ms(100);
  feed->set_live_chart_targets({{"c", {"EURUSD", "H1"}}});
  feed->_queue_live_tail_emit({"EURUSD", "H1"}, Json::array({minute(B13, 1, 1, "current")}));
  feed->set_live_chart_targets({{"c", {"EURUSD", "M5"}}});
  EXPECT_FALSE(wait_until([&] { return !emissions.empty(); }, 250));

  feed->_queue_live_tail_emit({"EURUSD", "M5"}, Json::array({minute(B13, 1, 1, "current")}));
  feed->stop();
  EXPECT_FALSE(wait_until([&] { return !emissions.empty(); }, 250));
  feed->_queue_live_tail_emit({"EURUSD", "M5"}, Json::array({minute(B13, 1, 1, "current")}));
  EXPECT_EQ(feed->get_stats()["adaptive_pending_pairs"], 0.0);
}

TEST_F(DpLiveMailboxTest, CoalescingIntervalIsClamped) {
  feed->set_push_coalesce_ms(5000);
  EXPECT_EQ(feed->push_coalesce_ms(), 2000);
  feed->set_push_coalesce_ms(-5);
  EXPECT_EQ(feed->push_coalesce_ms(), 0);
  feed->set_push_coalesce_ms("soon");
  EXPECT_EQ(feed->push_coalesce_ms(), 0);
  feed->set_push_coalesce_ms("40");
  EXPECT_EQ(feed->push_coalesce_ms(), 40);
}

// ---- aggregation without a socket

class DpAggregationTest : public DpLiveMailboxTest {
 protected:
  void SetUp() override {
    DpLiveMailboxTest::SetUp();
    feed->set_push_coalesce_ms(0);
  }
  void tick(const Json& bars) { feed->_handle_live_tick(":EURUSD", "M1", pack(bars)); }
};

TEST_F(DpAggregationTest, HourBucketFollowsTheMinutesAndKeepsHistoryExtremes) {
  feed->set_live_chart_targets({{"h1", {":EURUSD", "H1"}}, {"m1", {":EURUSD", "M1"}}});
  feed->mark_stream_ready(":EURUSD", "H1");
  feed->mark_stream_ready(":EURUSD", "M1");
  // The chart already has the 13:00 bar from history, with a higher high.
  feed->seed_chart_tail(":EURUSD", "H1",
                        Json::array({{{"time", B13 - kOffset},
                                      {"broker_open_ts", B13},
                                      {"open", 1.09},
                                      {"high", 1.5},
                                      {"low", 1.08},
                                      {"close", 1.1},
                                      {"volume", 500}}}));
  // One minute per pack, as the stream sends them.
  for (int m = 0; m <= 25; ++m)
    tick(Json::array({minute(B13 + m * 60, 1.1 + m * 0.001, 1.1 + m * 0.001, "closed")}));
  ASSERT_TRUE(wait_until([&] { return emissions.size() >= 52; }, kWaitMs));
  EXPECT_EQ(emissions[0].timeframe, "H1");  // sorted: H1 before M1
  EXPECT_EQ(emissions[1].timeframe, "M1");
  const Json& h1 = emissions[50].bars.back();
  EXPECT_EQ(emissions[50].timeframe, "H1");
  EXPECT_EQ(h1["open"], 1.1);
  EXPECT_EQ(h1["high"], 1.5);
  EXPECT_EQ(h1["low"], 1.08);
  EXPECT_EQ(h1["close"], 1.1 + 25 * 0.001);
  EXPECT_EQ(h1["volume"], 500.0);
  EXPECT_EQ(h1["status"], "current");
  EXPECT_EQ(h1["symbol"], ":EURUSD");
  EXPECT_EQ(emissions[51].bars.size(), 11u);
  EXPECT_EQ(emissions[51].bars.back()["source"], "dp-current-pack");
}

TEST_F(DpAggregationTest, WeekAndDayBucketsOnTheBrokerClock) {
  feed->set_live_chart_targets({{"w", {"EURUSD", "W1"}}, {"d", {"EURUSD", "D1"}}});
  feed->mark_stream_ready("w");
  feed->mark_stream_ready("d");
  // Wednesday 2024-03-13 10:00 broker time.
  const qint64 wed = 1'710'324'000;
  feed->seed_chart_tail("EURUSD", "D1",
                        Json::array({{{"time", 1'710'288'000 - kOffset},
                                      {"broker_open_ts", 1'710'288'000},
                                      {"open", 1.1000},
                                      {"high", 1.1050},
                                      {"low", 1.0990},
                                      {"close", 1.1},
                                      {"volume", 5000}}}));
  for (int m = 0; m < 96; ++m)
    feed->_handle_live_tick(
        "EURUSD", "M1",
        pack(Json::array({minute(wed + m * 60, 1.1010, m == 50 ? 1.1060 : 1.1020, "closed", 8.0)})));
  ASSERT_TRUE(wait_until([&] { return emissions.size() >= 2; }, kWaitMs));
  const auto find = [&](const char* tf) {
    for (auto it = emissions.rbegin(); it != emissions.rend(); ++it)
      if (it->timeframe == tf) return it->bars.back();
    return Json();
  };
  const Json w1 = find("W1");
  EXPECT_EQ(w1["broker_open_ts"], 1'710'115'200);  // Monday 2024-03-11 00:00
  const Json d1 = find("D1");
  EXPECT_EQ(d1["broker_open_ts"], 1'710'288'000);
  EXPECT_EQ(d1["open"], 1.1000);
  EXPECT_EQ(d1["volume"], 5000.0);
  EXPECT_NEAR(d1["high"].get<double>(), 1.1061, 1e-9);
}

TEST_F(DpAggregationTest, RowsThatChangeNothing) {
  feed->set_live_chart_targets({{"m5", {"EURUSD", "M5"}}});
  feed->mark_stream_ready("m5");
  // Another symbol, another timeframe, all-zero prices, a bare `bar`.
  Json other = minute(B13, 1, 1, "closed");
  other["symbol"] = "GBPUSD";
  Json m5 = minute(B13, 1, 1, "closed");
  m5["timeframe"] = "M5";
  Json zeros = minute(B13, 0, 0, "closed");
  zeros["high"] = 0;
  zeros["low"] = 0;
  feed->_handle_live_tick("EURUSD", "M1", pack(Json::array({other, m5})));
  feed->_handle_live_tick("EURUSD", "M1",
                          {{"type", "live_tick"}, {"payload", {{"bar", minute(B13, 1, 1, "closed")}}}});
  EXPECT_FALSE(wait_until([&] { return !emissions.empty(); }, 50));
  feed->_handle_live_tick("EURUSD", "M1", pack(Json::array({zeros})));
  EXPECT_FALSE(wait_until([&] { return !emissions.empty(); }, 50));
  EXPECT_EQ(feed->get_stats()["last_live_data_kind"], "current_pack");
}

TEST_F(DpAggregationTest, OlderStateOfAMinuteIsRefused) {
  feed->set_live_chart_targets({{"m1", {"EURUSD", "M1"}}});
  feed->mark_stream_ready("m1");
  Json newer = minute(B13, 1.1, 1.2, "current");
  newer["utc_time_msc"] = 2000;
  Json older = minute(B13, 1.1, 1.3, "current");
  older["utc_time_msc"] = 1999;
  feed->_handle_live_tick("EURUSD", "M1", pack(Json::array({newer})));
  feed->_handle_live_tick("EURUSD", "M1", pack(Json::array({older})));
  ASSERT_TRUE(wait_until([&] { return !emissions.empty(); }, kWaitMs));
  EXPECT_FALSE(wait_until([&] { return emissions.back().bars.back()["close"] != 1.2; }, 50));
}

TEST_F(DpAggregationTest, NotReadyTargetKeepsItsTailUntilMarkedReady) {
  feed->set_live_chart_targets({{"c", {"EURUSD", "H1"}}});
  feed->_handle_live_tick("EURUSD", "M1", pack(Json::array({minute(B13, 1.1, 1.2, "current")})));
  EXPECT_FALSE(wait_until([&] { return !emissions.empty(); }, 50));
  EXPECT_EQ(feed->recent_tail({"EURUSD", "H1"}).size(), 1u);
  feed->mark_stream_ready("c");
  ASSERT_TRUE(wait_until([&] { return emissions.size() == 1; }, kWaitMs));
  EXPECT_EQ(emissions[0].bars[0]["broker_open_ts"], B13);

  // Setting the same targets again keeps the tail of a pair that stays;
  // a pair that no chart shows any more loses it.
  feed->set_live_chart_targets({{"c", {"EURUSD", "H1"}}, {"d", {"EURUSD", "M5"}}});
  EXPECT_EQ(feed->recent_tail({"EURUSD", "H1"}).size(), 1u);
  feed->mark_stream_ready("c");
  ASSERT_TRUE(wait_until([&] { return emissions.size() == 2; }, kWaitMs));
  feed->set_live_chart_targets({{"d", {"EURUSD", "M5"}}});
  EXPECT_TRUE(feed->recent_tail({"EURUSD", "H1"}).empty());
}

TEST_F(DpAggregationTest, HourWithoutItsFinalMinuteClosesWhenTheNextHourStarts) {
  feed->set_live_chart_targets({{"c", {"EURUSD", "H1"}}});
  feed->mark_stream_ready("c");
  feed->_handle_live_tick("EURUSD", "M1",
                          pack(Json::array({minute(B13 + 40 * 60, 1.1, 1.2, "closed"),
                                            minute(B13 + 3600 + 120, 1.2, 1.25, "current")})));
  ASSERT_TRUE(wait_until([&] { return !emissions.empty(); }, kWaitMs));
  const Json& bars = emissions.back().bars;
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0]["status"], "closed");
  EXPECT_EQ(bars[1]["status"], "current");
}

}  // namespace dp_live_mailbox_test
}  // namespace vantrel::test
