// Chart loading against the real data-proxy feed and the local peer: HTTP
// history containers and the live WebSocket on 127.0.0.1.
#include <gtest/gtest.h>

#include <QTest>

#include "application/chart_loading/dp_feed_port.h"
#include "application/chart_loading/loading_fixture.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/feed_test_support.h"
#include "storage/history_file_store.h"
#include "support/local_peer.h"

namespace vantrel::chart_loading {
namespace end_to_end_test {

using test::contains;
using test::vtld_files;

// Monday 6 May 2024, 09:30:15 UTC.
constexpr qint64 kMondayMs = 1714987815000;

// The main window's part: every panel's pair becomes a live chart target.
class FeedHost : public test::RecordingHost {
 public:
  void update_stream_targets() override {
    RecordingHost::update_stream_targets();
    if (!feed) return;
    ChartTargets targets;
    for (std::size_t i = 0; i < panel_list.size(); ++i) {
      targets["chart-" + std::to_string(i)] =
          feed_pair(full_symbol(panel_list[i]->symbol()), panel_list[i]->timeframe());
    }
    feed->set_live_chart_targets(targets);
  }
  DpChartFeed* feed = nullptr;
};

// The real feed, with the older-history requests it was asked remembered.
class CountingPort : public DpChartFeedPort {
 public:
  using DpChartFeedPort::DpChartFeedPort;
  std::string request_history_before_broker(const std::string& full_symbol, const std::string& timeframe,
                                            qint64 before_broker_open_ts, int count,
                                            const std::string& req_id, const std::string& tag) override {
    older_counts.push_back(count);
    return DpChartFeedPort::request_history_before_broker(full_symbol, timeframe, before_broker_open_ts,
                                                          count, req_id, tag);
  }
  std::string request_chart_sync_broker(const std::string& full_symbol, const std::string& timeframe,
                                        qint64 broker_baseline, int limit) override {
    recoveries.push_back(broker_baseline);
    return DpChartFeedPort::request_chart_sync_broker(full_symbol, timeframe, broker_baseline, limit);
  }
  std::vector<int> older_counts;
  std::vector<qint64> recoveries;
};

class EndToEnd : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    test::LocalPeer::Options peer_options;
    peer_options.clock = &clock;
    peer_options.live_interval_ms = 100;
    peer = std::make_unique<test::LocalPeer>(peer_options);
    DpChartFeedOptions feed_options;
    feed_options.clock = &clock;
    feed = std::make_unique<DpChartFeed>(
        store.get(), [this] { return peer->api_base(); }, feed_options);
    host.feed = feed.get();
    port = std::make_unique<CountingPort>(*feed);
    broker_clock.msc = kMondayMs + 7200 * 1000;
    CoordinatorOptions options;
    options.clock = &clock;
    options.scheduler = &scheduler;
    options.progressive_bootstrap_enabled = true;
    options.demo_push_live_bar = [](const std::string&, const std::string&, const Bar&) {};
    coordinator = std::make_unique<DpLoadCoordinator>(host, *port, broker_clock, config::db_file(), options);
    connect_chart_feed(*feed, *coordinator, &context);
    feed->start();
  }
  void TearDown() override {
    feed->stop();
    coordinator->close();
    coordinator.reset();
    feed.reset();
    peer.reset();
    TempStoreTest::TearDown();
  }

  test::RecordingPanel& add_panel(const std::string& symbol, const std::string& tf) {
    panels.push_back(std::make_unique<test::RecordingPanel>(symbol, tf));
    host.panel_list.push_back(panels.back().get());
    return *panels.back();
  }

  ManualClock clock{kMondayMs, 1'000'000};
  test::ManualScheduler scheduler{clock};
  std::unique_ptr<test::LocalPeer> peer;
  std::unique_ptr<DpChartFeed> feed;
  std::unique_ptr<CountingPort> port;
  FeedHost host;
  test::SettableBrokerClock broker_clock;
  QObject context;
  std::vector<std::unique_ptr<test::RecordingPanel>> panels;
  std::unique_ptr<DpLoadCoordinator> coordinator;
};

TEST_F(EndToEnd, M1LoadShowsSixHundredBarsBackfillsADayAndGoesLive) {
  auto& panel = add_panel(":EURUSD", "M1");
  coordinator->load_panel(0, true, true, "initial-load");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.rendered.empty(); }, 10000));
  EXPECT_EQ(panel.rendered.back().size(), 600u);
  PairSession* s = coordinator->session(PairKey::make(":EURUSD", "M1"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state, SessionState::live);
  EXPECT_TRUE(s->progressive_backfill_requested);

  // The backfill asked 3,720 bars of the day endpoint: the rest of today,
  // which is shown but, being incomplete, not written.
  const auto& prepends = panel.recording_view().prepends;
  ASSERT_FALSE(port->older_counts.empty());
  EXPECT_EQ(port->older_counts[0], 3720);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !prepends.empty(); }, 10000));
  EXPECT_FALSE(prepends[0].bars.empty());
  EXPECT_GT(s->base_snapshot.size(), 600u);
  const QString root = QDir(config::data_dir()).filePath("cache/hist");
  EXPECT_EQ(vtld_files(root), 0);

  // Scrolling left asks the day before: Friday, over the weekend, written whole.
  ASSERT_TRUE(
      coordinator->handle_lazy_request(0, ":EURUSD", "M1", s->base_snapshot.front().time, 300, "view-1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return prepends.size() >= 2; }, 10000));
  EXPECT_EQ(prepends[1].req_id, "view-1");
  EXPECT_FALSE(prepends[1].bars.empty());
  EXPECT_EQ(vtld_files(root), 1);

  // Live packs of the one-minute stream reach the panel.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.live_updates.empty(); }, 10000));
  EXPECT_FALSE(panel.live_status_bars.empty());
}

TEST_F(EndToEnd, SilentServerTimesOutAndAThirdPairWaitsBehindTwo) {
  peer->set_fault(test::PeerFault::Silent, test::PeerSurface::History);
  auto& first = add_panel(":EURUSD", "M1");
  add_panel(":GBPUSD", "M1");
  auto& third = add_panel(":XAUUSD", "M1");
  coordinator->load_panel(0);
  coordinator->load_panel(1);
  coordinator->load_panel(2);
  EXPECT_EQ(coordinator->bootstrap_work().active.size(), 2u);
  ASSERT_EQ(coordinator->bootstrap_work().queue.size(), 1u);
  EXPECT_TRUE(contains(third.statuses, "Loading today and bridge history from server..."));

  scheduler.advance(12000);  // both first attempts time out and start again
  EXPECT_TRUE(first.last_status().find("Queued") != std::string::npos);
  EXPECT_EQ(coordinator->bootstrap_work().queue.size(), 1u);
  scheduler.advance(12000);  // the second attempts give up
  EXPECT_EQ(first.last_status(), "Server bootstrap timed out. Reload to retry.");
  EXPECT_TRUE(contains(third.statuses, "Loading today and bridge history from server... Queued 2..."));
  EXPECT_EQ(coordinator->session(PairKey::make(":XAUUSD", "M1"))->state, SessionState::preloading);
}

Json live_minute(qint64 broker, double close, const char* status) {
  return {{"symbol", "EURUSD"},
          {"timeframe", "M1"},
          {"broker_open_ts", broker},
          {"open_time_utc", broker - 7200},
          {"open", close},
          {"high", close + 0.0001},
          {"low", close - 0.0001},
          {"close", close},
          {"volume", 1.0},
          {"status", status}};
}

Json live_pack(const Json& bars) {
  return {{"type", "live_tick"}, {"payload", {{"current_pack", true}, {"bars", bars}}}};
}

TEST_F(EndToEnd, LiveSocketSkippingBarsAsksOneRecoveryOnceTheConnectionIsSteady) {
  test::LoopbackWsServer live;
  feed->set_api_base_url(live.base_url());
  auto& panel = add_panel(":EURUSD", "M1");
  coordinator->load_panel(0);
  PairSession* s = coordinator->session(PairKey::make(":EURUSD", "M1"));
  ASSERT_NE(s, nullptr);
  // The bootstrap's answer, under the id the session expects.
  const qint64 broker_now = (kMondayMs / 1000 + 7200) / 60 * 60;
  const auto base = test::broker_run(broker_now - 599 * 60, 600, 60);
  coordinator->handle_history_batch(":EURUSD", "M1",
                                    test::reply_payload(s->expected_remote_request_id, "preload", base));
  ASSERT_EQ(s->state, SessionState::live);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return live.open_count() == 1 && s->live_connection_online.value_or(false); }, 10000));

  // Two minutes are missing: the next bar is three steps ahead.
  const qint64 last = base.back().broker_open_ts;
  live.connections.back()->socket->sendTextMessage(QString::fromStdString(
      dump_compact(live_pack(Json::array({live_minute(last + 180, 1.2, "current")})))));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !panel.live_updates.empty() && panel.live_updates.back().back().broker_open_ts == last + 180;
      },
      10000));
  EXPECT_TRUE(contains(panel.statuses, "Recovering 3 missed live candle(s) from server..."));
  EXPECT_EQ(panel.last_status(), "Waiting for realtime connection before recovery...");
  EXPECT_TRUE(port->recoveries.empty());
  scheduler.advance(749);
  EXPECT_TRUE(port->recoveries.empty());
  scheduler.advance(1);
  ASSERT_EQ(port->recoveries.size(), 1u);
  EXPECT_EQ(port->recoveries[0], last);
  EXPECT_EQ(s->state, SessionState::recovering);
}

// The day files of a first run: one complete broker day of the peer's own
// bars, as the lazy road would have written it.
void store_peer_day(const test::LocalPeer& peer, qint64 day_broker) {
  HistoryFileStore files(config::db_file(), QDir(config::data_dir()).filePath("cache/hist"));
  std::vector<Bar> bars;
  for (const auto& p : peer.market().day_bars(*test::find_peer_symbol("EURUSD"), "M1", day_broker)) {
    Bar bar = test::make_bar(p.time, p.open);
    bar.broker_open_ts = p.broker_open_ts;
    bar.open_time_utc = p.time;
    bar.high = p.high;
    bar.low = p.low;
    bar.close = p.close;
    bar.volume = p.volume;
    bars.push_back(bar);
  }
  const auto written = files.write_complete_day(":EURUSD", "M1", day_broker, bars);
  ASSERT_TRUE(written.ok && written.data) << written.error;
}

// Broker-clock steps between neighbours that are longer than one minute.
std::vector<std::pair<qint64, qint64>> jumps(const std::vector<Bar>& bars) {
  std::vector<std::pair<qint64, qint64>> out;
  for (std::size_t i = 1; i < bars.size(); ++i)
    if (bars[i].broker_open_ts - bars[i - 1].broker_open_ts != 60)
      out.emplace_back(bars[i - 1].broker_open_ts, bars[i].broker_open_ts);
  return out;
}

constexpr qint64 kMondayBroker = 1714953600;  // Monday 6 May 2024, broker midnight

// The seed ends at broker midnight and the first reply holds only the newest
// 600 bars of today: the bars between are fetched from the seed's last bar on,
// so the series runs without a hole from the seed to the live bar; a closure
// of the market stays a jump.
class SeedJoin : public EndToEnd {
 protected:
  void expect_joined(qint64 now_ms, qint64 seed_day, const std::vector<std::pair<qint64, qint64>>& closures) {
    clock.set_wall_ms(now_ms);
    store_peer_day(*peer, seed_day);
    auto& panel = add_panel(":EURUSD", "M1");
    coordinator->load_panel(0, true, true, "initial-load");
    PairSession* s = coordinator->session(PairKey::make(":EURUSD", "M1"));
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(panel.rendered.empty());
    const std::vector<Bar> seed = panel.rendered.front();
    ASSERT_FALSE(seed.empty());
    EXPECT_EQ(seed.back().broker_open_ts, seed_day + 86400 - 60);

    // A live socket that has just connected holds the request back until it is steady.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (s->deferred_live_recovery_pending) scheduler.advance(1000);
          return port->recoveries.size() == 1 && s->state == SessionState::live;
        },
        10000));
    EXPECT_EQ(port->recoveries[0], seed_day + 86400 - 60);
    const qint64 now_minute = (now_ms / 1000 + 7200) / 60 * 60;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !s->base_snapshot.empty() && s->base_snapshot.back().broker_open_ts == now_minute; },
        10000));
    // From the seed's first bar on; the backfill may add older ones.
    std::vector<Bar> series;
    for (const Bar& bar : s->base_snapshot)
      if (bar.broker_open_ts >= seed.front().broker_open_ts) series.push_back(bar);
    EXPECT_EQ(series.front().broker_open_ts, seed.front().broker_open_ts);
    EXPECT_EQ(jumps(series), closures);
    // The chart was handed the bars between too: today's first hour.
    bool handed = false;
    for (const auto& update : panel.live_updates)
      for (const Bar& bar : update)
        handed = handed || bar.broker_open_ts == kMondayBroker + 86400 * 1 + 3600 ||
                 bar.broker_open_ts == kMondayBroker + 3600;
    EXPECT_TRUE(handed);
  }
};

TEST_F(SeedJoin, WeekdayHoleBetweenYesterdaysFileAndTodaysReplyIsFilled) {
  // Tuesday 18:00 broker: Monday is on disk, today's reply starts at 08:00.
  expect_joined((kMondayBroker + 86400 + 18 * 3600 - 7200) * 1000 + 15000, kMondayBroker, {});
}

TEST_F(SeedJoin, WeekendClosureStaysTheOneJumpAfterTheHoleIsFilled) {
  // Monday 11:30 broker: Friday is on disk, the reply starts at 01:31.
  expect_joined(kMondayMs, kMondayBroker - 3 * 86400, {{kMondayBroker - 2 * 86400 - 60, kMondayBroker}});
}

}  // namespace end_to_end_test
}  // namespace vantrel::chart_loading
