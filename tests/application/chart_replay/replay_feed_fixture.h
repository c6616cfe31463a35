#pragma once
// The replay pieces that talk to the chart feed: the local peer on a manual
// clock, the data-proxy feed against it, the day files of the temporary data
// folder and the feed behind replay's port. Derived tests reset what they
// built on the feed before calling TearDown here.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/chart_replay/history_feed.h"
#include "application/chart_replay/replay_charts_fixture.h"
#include "feeds/dp_chart_feed.h"
#include "storage/history_file_store.h"
#include "support/local_peer.h"
#include "support/manual_scheduler.h"

namespace vantrel::chart_replay::test {

inline constexpr qint64 kPeerNowMs = 1'699'263'000'000;  // Monday 2023-11-06 09:30 UTC
inline constexpr qint64 kThursday = kDay - 86'400;       // 2023-11-02 00:00 UTC
inline constexpr qint64 kBrokerOffset = 7'200;

class ReplayFeedTest : public ReplayChartsTest {
 protected:
  void SetUp() override {
    ReplayChartsTest::SetUp();
    vantrel::test::LocalPeer::Options peer_options;
    peer_options.clock = &clock;
    peer_options.slow_ms = 400;
    peer = std::make_unique<vantrel::test::LocalPeer>(peer_options);
    feed = make_feed([this] { return peer->api_base(); });
    auto opened = HistoryFileStore::open();
    ASSERT_TRUE(opened.ok) << opened.error;
    days = std::move(opened.data);
    feed_port = std::make_unique<DpReplayHistoryFeed>(*feed);
  }
  void TearDown() override {
    feed->stop();
    feed_port.reset();
    feed.reset();
    peer.reset();
    days.reset();
    ReplayChartsTest::TearDown();
  }

  std::unique_ptr<DpChartFeed> make_feed(std::function<std::string()> base) {
    DpChartFeedOptions options;
    options.clock = &clock;
    auto out = std::make_unique<DpChartFeed>(store.get(), std::move(base), options);
    out->start();
    return out;
  }
  // A few bars three weeks back: the feed knows the pair's broker offset,
  // while no bar near the replay window carries one.
  void store_far_bars(const std::string& symbol, const std::string& timeframe = "M1") {
    const qint64 step = timeframe == "M5" ? 300 : 60, first = kThursday - 21 * 86'400;
    store_bars(symbol, timeframe, stored_bars(first, first + 5 * step, step));
  }
  std::vector<vantrel::test::LoopbackRequest> requests_to(const std::string& path) {
    std::vector<vantrel::test::LoopbackRequest> out;
    for (const auto& request : peer->server().requests())
      if (request.path == path) out.push_back(request);
    return out;
  }

  ManualClock clock{kPeerNowMs, 1'000'000};
  vantrel::test::ManualScheduler scheduler{clock};
  std::unique_ptr<vantrel::test::LocalPeer> peer;
  std::unique_ptr<DpChartFeed> feed;
  std::unique_ptr<HistoryFileStore> days;
  std::unique_ptr<DpReplayHistoryFeed> feed_port;
};

}  // namespace vantrel::chart_replay::test
