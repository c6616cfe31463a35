#include <gtest/gtest.h>

#include <QHostInfo>
#include <QUrl>

#include "core/general_settings.h"
#include "feeds/dp_control_session.h"
#include "feeds/feed_test_support.h"
#include "support/local_peer.h"
#include "support/temp_store.h"

namespace vantrel::test {
namespace dp_local_peer_test {

// The feed against the local peer's live and control sockets, in every
// frame form and under the peer's fault modes.
class DpLocalPeerTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    EXPECT_TRUE(general_settings::set_desktop_token(*store, peer.token()).ok);
  }
  void TearDown() override {
    feed.reset();
    TempStoreTest::TearDown();
  }
  void start_feed(const ChartTargets& targets) {
    const std::string base = peer.api_base();
    feed = std::make_unique<FeedProbe>(store.get(), [base] { return base; });
    QObject::connect(feed.get(), &DpChartFeed::live_tail_batch, feed.get(),
                     [this](const QString& s, const QString& tf, const LiveTail& tail) {
                       tails[{s.toStdString(), tf.toStdString()}].push_back(tail.records);
                     });
    feed->start();
    feed->set_push_coalesce_ms(50);
    feed->set_live_chart_targets(targets);
    for (const auto& [id, pair] : targets) feed->mark_stream_ready(id);
  }

  LocalPeer peer;
  std::unique_ptr<FeedProbe> feed;
  std::map<FeedPair, std::vector<Json>> tails;
};

TEST_F(DpLocalPeerTest, LiveTailsForEveryTimeframeInEveryFrameForm) {
  for (LiveForm form : {LiveForm::Deflated, LiveForm::Compact, LiveForm::Plain}) {
    SCOPED_TRACE(static_cast<int>(form));
    peer.set_live_form(form);
    tails.clear();
    // Crypto, which the peer trades on weekends too: the test runs on any day.
    start_feed({{"a", {"BTCUSD", "M1"}}, {"b", {"BTCUSD", "H1"}}, {"c", {"ETHUSD", "M5"}}});
    ASSERT_TRUE(wait_until([&] { return tails.size() == 3; }, 8000));
    for (const auto& [pair, batches] : tails) {
      const Json& newest = batches.back().back();
      EXPECT_GT(newest["time"].get<qint64>(), 0);
      EXPECT_GT(newest["broker_open_ts"].get<qint64>(), newest["time"].get<qint64>());
      EXPECT_GT(newest["close"].get<double>(), 0.0);
    }
    EXPECT_EQ(feed->live_client_count(), 2u);
    EXPECT_EQ(feed->get_stats()["errors"], 0.0);
    EXPECT_TRUE(feed->unreadable_live_symbols().empty());
    feed.reset();
  }
}

TEST_F(DpLocalPeerTest, BrokenLiveFramesAreDroppedWithoutATail) {
  for (PeerFault fault : {PeerFault::Truncating, PeerFault::Garbage}) {
    SCOPED_TRACE(static_cast<int>(fault));
    peer.set_fault(fault, PeerSurface::Live);
    tails.clear();
    const int before = peer.live_frames_sent();
    start_feed({{"a", {"EURUSD", "M1"}}});
    ASSERT_TRUE(wait_until([&] { return peer.live_frames_sent() >= before + 3; }, 8000));
    // The socket is up, but a stream that says nothing readable has failed.
    EXPECT_TRUE(wait_until([&] { return feed->unreadable_live_symbols().count("EURUSD") == 1; }, 8000));
    EXPECT_TRUE(tails.empty());
    feed.reset();
  }
}

TEST_F(DpLocalPeerTest, ControlSessionFollowsThePeersBrokerClock) {
  const std::string base = peer.api_base();
  DpControlSession session(store.get(), [base] { return base; });
  std::vector<Json> payloads;
  QObject::connect(&session, &DpControlSession::snapshot_changed, &session,
                   [&](const Json& p) { payloads.push_back(p); });
  session.start();
  ASSERT_TRUE(wait_until([&] { return session.latest_broker_time_msc() > 0; }, 8000));
  EXPECT_FALSE(payloads.empty());
  EXPECT_EQ(payloads.back()["storage_time"]["broker_offset_minutes"], 120);
}

// This machine's own name when it resolves to loopback, where the peer listens.
std::string loopback_host_name() {
  const QString name = QHostInfo::localHostName();
  if (name.isEmpty() || name.compare("localhost", Qt::CaseInsensitive) == 0) return {};
  for (const QHostAddress& address : QHostInfo::fromName(name).addresses())
    if (address.isLoopback()) return name.toStdString();
  return {};
}

// A data server named by a host name over plain http, wanting the token on
// its sockets as on its history: live packs and the broker clock arrive.
using DpLocalPeerByName = TempStoreTest;

TEST_F(DpLocalPeerByName, SocketsCarryTheTokenToAServerNamedByHost) {
  const std::string host = loopback_host_name();
  if (host.empty()) GTEST_SKIP() << "this machine's name does not resolve to loopback";
  LocalPeer::Options options;
  options.sockets_need_token = true;
  LocalPeer peer(options);
  ASSERT_TRUE(general_settings::set_desktop_token(*store, peer.token()).ok);
  QUrl named(QString::fromStdString(peer.api_base()));
  named.setHost(QString::fromStdString(host));
  const std::string base = named.toString().toStdString();

  FeedProbe feed(store.get(), [base] { return base; });
  int tails = 0;
  QObject::connect(&feed, &DpChartFeed::live_tail_batch, &feed,
                   [&](const QString&, const QString&, const LiveTail&) { ++tails; });
  feed.start();
  feed.set_push_coalesce_ms(50);
  feed.set_live_chart_targets({{"a", {"BTCUSD", "M1"}}});  // traded on weekends too
  feed.mark_stream_ready("a");
  DpControlSession control(store.get(), [base] { return base; });
  control.start();
  EXPECT_TRUE(wait_until([&] { return tails > 0 && control.latest_broker_time_msc() > 0; }, 8000));
  EXPECT_GT(peer.live_frames_sent(), 0);
  control.stop();
}

}  // namespace dp_local_peer_test
}  // namespace vantrel::test
