// The market WebSocket feed against a market server on 127.0.0.1 that the
// test runs: handshakes and snapshots, the post-snapshot catch-up, retries,
// coalesced pushes, provider reports, polling and reconnects.
#include <gtest/gtest.h>

#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

#include "core/clock.h"
#include "core/json.h"
#include "feeds/ws_feed.h"
#include "support/store_fixture.h"

namespace vantrel::test {
namespace ws_feed_test {

constexpr qint64 kNowMs = 1'700'000'000'000;
constexpr qint64 kNow = kNowMs / 1000;

class MarketServer : public QObject {
 public:
  // Answers to one received message; none by default.
  std::function<std::vector<Json>(const Json&)> answer = [](const Json&) { return std::vector<Json>{}; };

  MarketServer() : server_(QStringLiteral("market"), QWebSocketServer::NonSecureMode) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QWebSocketServer::newConnection, this, [this] {
      while (QWebSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        client_ = socket;
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
          const Json message = parse_json(text.toStdString()).value_or(Json());
          received.push_back(message);
          for (const Json& reply : answer(message)) socket->sendTextMessage(QString::fromStdString(reply.dump()));
        });
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url() const { return QStringLiteral("ws://127.0.0.1:%1/ws/market/").arg(server_.serverPort()); }
  void push(const Json& message) {
    if (client_) client_->sendTextMessage(QString::fromStdString(message.dump()));
  }
  void drop_client() {
    if (client_) client_->close();
  }
  std::vector<Json> of_type(const std::string& type) const {
    std::vector<Json> out;
    for (const Json& m : received)
      if (m.is_object() && m.value("type", std::string()) == type) out.push_back(m);
    return out;
  }
  bool wait_for(const std::string& type, std::size_t n, int ms = 5000) {
    return QTest::qWaitFor([&] { return of_type(type).size() >= n; }, ms);
  }

  std::vector<Json> received;
  int connections = 0;

 private:
  QWebSocketServer server_;
  QPointer<QWebSocket> client_;
};

Json bars_from(qint64 first, int count, qint64 step = 60) {
  Json bars = Json::array();
  for (int i = 0; i < count; ++i) {
    const double c = 100.0 + i;
    bars.push_back(Json{{"time", first + i * step}, {"open", c - 0.5}, {"high", c + 1}, {"low", c - 1}, {"close", c}});
  }
  return bars;
}

struct Seen {
  QObject context;
  std::vector<std::pair<std::string, Json>> items;

  explicit Seen(LiveFeed& feed) {
    QObject::connect(&feed, &LiveFeed::bars_snapshot, &context,
                     [this](const QString&, const QString&, const Json& b) { items.emplace_back("bars_snapshot", b); });
    QObject::connect(&feed, &LiveFeed::history_synced, &context, [this](const QString& s, const QString&) {
      items.emplace_back("history_synced", s.toStdString());
    });
    QObject::connect(&feed, &LiveFeed::last_bar, &context,
                     [this](const QString&, const QString&, const Json& b) { items.emplace_back("last_bar", b); });
    QObject::connect(&feed, &LiveFeed::history_before, &context,
                     [this](const QString&, const QString&, const Json& p) { items.emplace_back("history_before", p); });
    QObject::connect(&feed, &LiveFeed::provider_state_changed, &context,
                     [this](const Json& p) { items.emplace_back("provider", p); });
  }
  std::vector<Json> of(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& [n, p] : items)
      if (n == name) out.push_back(p);
    return out;
  }
  bool wait_for(const std::string& name, std::size_t n, int ms = 5000) {
    return QTest::qWaitFor([&] { return of(name).size() >= n; }, ms);
  }
};

class LiveFeedTest : public StoreFixture {
 protected:
  LiveFeedTest() : StoreFixture(kNowMs) {}
  void SetUp() override {
    StoreFixture::SetUp();
    server_ = std::make_unique<MarketServer>();
    feed_ = std::make_unique<LiveFeed>(store.get(), server_->url(), LiveFeedOptions{&clock});
  }
  void TearDown() override { feed_.reset(); }

  std::unique_ptr<MarketServer> server_;
  std::unique_ptr<LiveFeed> feed_;
};

TEST_F(LiveFeedTest, NeverStartedFeedOnlyKeepsItsUrl) {
  Seen seen(*feed_);
  feed_->set_ws_url(QStringLiteral("  "));
  EXPECT_EQ(feed_->ws_url(), server_->url());
  feed_->set_ws_url(QStringLiteral("ws://127.0.0.1:1/ws/market/"));
  EXPECT_EQ(feed_->ws_url(), QStringLiteral("ws://127.0.0.1:1/ws/market/"));
  feed_->stop();
  QTest::qWait(100);
  EXPECT_TRUE(seen.items.empty());
  EXPECT_EQ(server_->connections, 0);
}

TEST_F(LiveFeedTest, HandshakeSnapshotAndOnePostSnapshotCatchUp) {
  server_->answer = [](const Json& m) -> std::vector<Json> {
    if (m.value("type", std::string()) != "chart_handshake") return {};
    return {Json{{"type", "chart_snapshot"}, {"symbol", m["symbol"]}, {"timeframe", m["timeframe"]},
                 {"bars", bars_from(kNow - 300 * 60, 300)}}};
  };
  Seen seen(*feed_);
  feed_->set_stream_targets({{":EURUSD", "M1"}}, 300);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("chart_handshake", 1));
  const Json handshake = server_->of_type("chart_handshake")[0];
  EXPECT_EQ(handshake["symbol"], "EURUSD");
  EXPECT_EQ(handshake["count"], 300);
  EXPECT_TRUE(server_->wait_for("provider_state", 1));

  ASSERT_TRUE(seen.wait_for("last_bar", 1));
  ASSERT_EQ(seen.of("bars_snapshot").size(), 1u);
  EXPECT_EQ(seen.of("bars_snapshot")[0].size(), 300u);
  EXPECT_EQ(seen.of("history_synced").size(), 1u);
  const qint64 newest = kNow - 60;
  EXPECT_EQ(seen.of("last_bar")[0]["time"], newest);
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles WHERE symbol = ':EURUSD' AND tf = 'M1'"), 300);

  ASSERT_TRUE(server_->wait_for("chart_sync", 1));
  const Json sync = server_->of_type("chart_sync")[0];
  EXPECT_EQ(sync["tag"], "post_snapshot");
  EXPECT_EQ(sync["limit"], 10);
  EXPECT_EQ(sync["from_t"], newest - 120);
  EXPECT_EQ(sync["resubscribe"], true);

  // A second snapshot before a new handshake asks nothing more.
  server_->push(Json{{"type", "chart_snapshot"}, {"symbol", "EURUSD"}, {"timeframe", "M1"},
                     {"bars", bars_from(kNow - 60, 1)}});
  ASSERT_TRUE(seen.wait_for("last_bar", 2));
  QTest::qWait(300);
  EXPECT_EQ(server_->of_type("chart_sync").size(), 1u);

  // Ready: one "load_complete", a second call sends nothing.
  feed_->mark_stream_ready(":EURUSD", "M1");
  feed_->mark_stream_ready(":EURUSD", "M1");
  ASSERT_TRUE(server_->wait_for("load_complete", 1));
  QTest::qWait(200);
  EXPECT_EQ(server_->of_type("load_complete").size(), 1u);
}

TEST_F(LiveFeedTest, AnUnsettledSyncIsRetriedSixTimesThenReplacedByAHandshake) {
  feed_->set_stream_targets({{":EURUSD", "M1"}}, 100);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("chart_handshake", 1));
  LiveFeed::ChartSync gap;
  gap.tag = "gap";
  gap.force = true;
  feed_->request_chart_sync(":EURUSD", "M1", kNow - 600, gap);
  ASSERT_TRUE(server_->wait_for("chart_sync", 1));

  // Due 2, 4, 8, 16, 31 and 46 s after the send; the handshake at 61 s.
  const std::vector<std::pair<int, std::string>> schedule = {
      {2, "gap_retry1"}, {4, "gap_retry2"}, {8, "gap_retry3"}, {16, "gap_retry4"}, {31, "gap_retry5"}, {46, "gap_retry6"}};
  qint64 at = 0;
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    const auto& [second, tag] = schedule[i];
    clock.advance_ms((second - at) * 1000 - 100);
    QTest::qWait(400);
    EXPECT_EQ(server_->of_type("chart_sync").size(), i + 1) << "early " << tag;
    clock.advance_ms(100);
    ASSERT_TRUE(server_->wait_for("chart_sync", i + 2)) << tag;
    EXPECT_EQ(server_->of_type("chart_sync").back()["tag"], tag);
    at = second;
  }
  clock.advance_ms((61 - at) * 1000);
  ASSERT_TRUE(server_->wait_for("chart_handshake", 2));
  EXPECT_TRUE(feed_->pending_sync(":EURUSD", "M1").is_null());
}

TEST_F(LiveFeedTest, ChartDeltasSettleOrRenewThePendingRecord) {
  feed_->set_stream_targets({{":EURUSD", "M1"}}, 100);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("chart_handshake", 1));
  const qint64 baseline = kNow - 600;
  LiveFeed::ChartSync gap;
  gap.tag = "gap";
  gap.force = true;
  gap.min_bars = 5;
  gap.baseline_t = baseline;
  feed_->request_chart_sync(":EURUSD", "M1", baseline - 120, gap);
  Seen seen(*feed_);

  // Three bars while the server has more than one bar after the baseline: retry in 2 s.
  clock.advance_ms(500);
  server_->push(Json{{"type", "chart_delta"}, {"symbol", "EURUSD"}, {"timeframe", "M1"}, {"tag", "gap"},
                     {"server_last_t", baseline + 300}, {"bars", bars_from(baseline + 60, 3)}});
  ASSERT_TRUE(seen.wait_for("last_bar", 3));
  Json record = feed_->pending_sync(":EURUSD", "M1");
  ASSERT_TRUE(record.is_object());
  EXPECT_DOUBLE_EQ(record["next_ts"].get<double>(), (kNowMs + 500) / 1000.0 + 2.0);

  // Five bars settle it.
  server_->push(Json{{"type", "chart_delta"}, {"symbol", "EURUSD"}, {"timeframe", "M1"}, {"tag", "gap"},
                     {"server_last_t", baseline + 300}, {"bars", bars_from(baseline + 60, 5)}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed_->pending_sync(":EURUSD", "M1").is_null(); }, 5000));
  EXPECT_EQ(seen.of("bars_snapshot").size(), 0u);  // deltas emit bars one by one
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles WHERE symbol = ':EURUSD' AND source = 'gap'"), 5);

  // An empty delta from a server without data for the pair starts retries itself.
  server_->push(Json{{"type", "chart_delta"}, {"symbol", "EURUSD"}, {"timeframe", "M1"}, {"bars", Json::array()},
                     {"server_last_t", 0}, {"from_t", baseline}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed_->pending_sync(":EURUSD", "M1").is_object(); }, 5000));
  EXPECT_EQ(feed_->pending_sync(":EURUSD", "M1")["tag"], "sync");
}

TEST_F(LiveFeedTest, PushedUpdatesOfOneBarArriveMerged) {
  feed_->set_push_coalesce_ms(300);
  Seen seen(*feed_);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("provider_state", 1));
  const qint64 t = kNow - 60;
  for (int i = 0; i < 10; ++i) {
    const double c = 100.0 + (i == 4 ? 9 : (i == 6 ? -7 : i * 0.1));
    server_->push(Json{{"type", "chart_update"}, {"symbol", "EURUSD"}, {"timeframe", "M1"},
                       {"bar", Json{{"time", t}, {"open", 100.0 + i}, {"high", c}, {"low", c}, {"close", c}}}});
  }
  server_->push(Json{{"type", "chart_update"}, {"symbol", "EURUSD"}, {"timeframe", "M1"},
                     {"bar", Json{{"time", t + 60}, {"open", 101.0}, {"high", 101.0}, {"low", 101.0}, {"close", 101.0}}}});
  ASSERT_TRUE(seen.wait_for("last_bar", 2));
  QTest::qWait(500);
  const auto bars = seen.of("last_bar");
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0]["time"], t);
  EXPECT_EQ(bars[0]["open"], 100.0);  // the first open
  EXPECT_EQ(bars[0]["close"], 100.9);  // the last close
  EXPECT_EQ(bars[0]["high"], 109.0);
  EXPECT_EQ(bars[0]["low"], 93.0);
  EXPECT_EQ(bars[1]["time"], t + 60);
  EXPECT_EQ(seen.of("history_synced").size(), 1u);
  EXPECT_TRUE(seen.of("bars_snapshot").empty());  // pushed data never gives a snapshot
  // The first bar went to history as the forming bar closed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles WHERE symbol = ':EURUSD' AND source = 'live_promoted'"), 1);
}

TEST_F(LiveFeedTest, ProviderBackForcesOneCatchUpAndPreloadsAreReported) {
  feed_->set_stream_targets({{":EURUSD", "M1"}, {":XAUUSD", "M5"}}, 100);
  feed_->seed_chart_anchor(":EURUSD", "M1", Json{{"time", kNow - 60}, {"close", 1.0}});
  feed_->seed_chart_anchor(":EURUSD", "M1", Json{{"time", kNow - 600}, {"close", 2.0}});  // older: ignored
  Seen seen(*feed_);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("chart_handshake", 2));
  server_->push(Json{{"type", "provider_state"}, {"online", false}});
  QTest::qWait(400);
  server_->push(Json{{"type", "provider_state"}, {"online", true}, {"last_seen_ms", 5}, {"preload_completed_at_ms", 7}});
  ASSERT_TRUE(server_->wait_for("chart_sync", 1));
  QTest::qWait(600);
  const auto syncs = server_->of_type("chart_sync");
  ASSERT_EQ(syncs.size(), 1u);  // only the pair with a known newest bar
  EXPECT_EQ(syncs[0]["tag"], "provider_back");
  EXPECT_EQ(syncs[0]["from_t"], kNow - 60 - 120);
  ASSERT_TRUE(seen.wait_for("provider", 1));
  EXPECT_EQ(seen.of("provider")[0]["preload_advanced"], true);

  server_->push(Json{{"type", "preload_done"}, {"processed_bars", 12}, {"session_id", "x"}});
  ASSERT_TRUE(seen.wait_for("provider", 2));
  const Json done = seen.of("provider")[1];
  EXPECT_EQ(done["type"], "preload_done");
  EXPECT_EQ(done["preload_completed_at_ms"], kNowMs);  // the receipt time
  EXPECT_EQ(done["preload_advanced"], true);
  EXPECT_EQ(done["session_id"], 0);
  EXPECT_EQ(done["processed_bars"], 12);
}

TEST_F(LiveFeedTest, PollTargetsAreServedByTheSchedulerAndRepliesReleaseThem) {
  server_->answer = [](const Json& m) -> std::vector<Json> {
    if (m.value("type", std::string()) != "get" || m["symbol"] != "EURUSD") return {};
    return {Json{{"type", "candles"}, {"symbol", "EURUSD"}, {"timeframe", "M1"}, {"tag", "poll"},
                 {"bars", bars_from(kNow - 120, 2)}}};
  };
  // The scheduler runs on the monotonic clock: a real one here.
  feed_ = std::make_unique<LiveFeed>(store.get(), server_->url());
  Seen seen(*feed_);
  feed_->set_poll_targets({{":EURUSD", "M1"}, {":XAUUSD", "M1"}}, 50, 100);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("get", 2));
  QTest::qWait(1200);
  int answered = 0;
  int silent = 0;
  for (const Json& g : server_->of_type("get")) {
    EXPECT_EQ(g["count"], 50);
    EXPECT_EQ(g["tag"], "poll");
    (g["symbol"] == "EURUSD" ? answered : silent)++;
  }
  EXPECT_GE(answered, 6);  // every ~100 ms
  EXPECT_GE(silent, 2);    // every 0.5 s, the in-flight time-out
  EXPECT_LE(silent, 4);
  EXPECT_FALSE(seen.of("bars_snapshot").empty());
  EXPECT_EQ(seen.of("history_synced").size(), 1u);
  // Poll replies are not written to the store.
  EXPECT_EQ(count("SELECT COUNT(*) FROM candles"), 0);
}

TEST_F(LiveFeedTest, AReconnectCatchesUpShownChartsAndHandshakesTheOthers) {
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M1", bars_from(kNow - 600, 5)).ok);
  feed_->set_stream_targets({{":EURUSD", "M1"}, {":XAUUSD", "M1"}}, 100);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("chart_handshake", 2));
  feed_->mark_stream_ready(":EURUSD", "M1");
  feed_->mark_stream_ready(":XAUUSD", "M1");  // shown, but nothing stored
  ASSERT_TRUE(server_->wait_for("load_complete", 2));
  server_->drop_client();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->connections == 2; }, 5000));
  ASSERT_TRUE(server_->wait_for("chart_handshake", 3));
  ASSERT_TRUE(server_->wait_for("chart_sync", 1));
  QTest::qWait(300);
  const auto syncs = server_->of_type("chart_sync");
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0]["symbol"], "EURUSD");
  EXPECT_EQ(syncs[0]["tag"], "reconnect");
  const qint64 newest = kNow - 600 + 4 * 60;
  EXPECT_EQ(syncs[0]["from_t"], newest - 120);
  const auto handshakes = server_->of_type("chart_handshake");
  EXPECT_EQ(handshakes.size(), 3u);
  EXPECT_EQ(handshakes.back()["symbol"], "XAUUSD");
}

TEST_F(LiveFeedTest, LiveBarsAreGuardedAndGapsAndTicksHandled) {
  Seen seen(*feed_);
  feed_->start();
  ASSERT_TRUE(server_->wait_for("provider_state", 1));
  const qint64 anchor = kNow - 600;
  feed_->seed_chart_anchor(":EURUSD", "M1", Json{{"time", anchor}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}});
  const auto live_bar = [](qint64 t) {
    return Json{{"type", "bar"}, {"symbol", "EURUSD"}, {"timeframe", "M1"}, {"o", 1.0}, {"h", 1.2},
                {"l", 0.9}, {"c", 1.1}, {"time", t}};
  };
  // Three minutes before the anchor: stale, dropped.
  server_->push(live_bar(anchor - 180));
  // Nine minutes after it and near now: accepted, and the gap asks a catch-up.
  server_->push(live_bar(kNow - 60));
  ASSERT_TRUE(seen.wait_for("last_bar", 1));
  QTest::qWait(200);
  ASSERT_EQ(seen.of("last_bar").size(), 1u);
  EXPECT_EQ(seen.of("last_bar")[0]["time"], kNow - 60);
  ASSERT_TRUE(server_->wait_for("chart_sync", 1));
  const Json gap = server_->of_type("chart_sync")[0];
  EXPECT_EQ(gap["tag"], "gap");
  EXPECT_EQ(gap["from_t"], anchor - 120);
  const Json record = feed_->pending_sync(":EURUSD", "M1");
  EXPECT_EQ(record["min_bars"], 10);
  EXPECT_EQ(record["baseline_t"], anchor);

  // Ticks build bars for subscribed pairs only; the bid is the price.
  feed_->subscribe(":XAUUSD", "M1");
  ASSERT_TRUE(server_->wait_for("subscribe", 1));
  server_->push(Json{{"type", "tick"}, {"symbol", "XAUUSD"}, {"bid", 1.5}, {"ask", 1.6}, {"time", (kNow - 30) * 1000}});
  server_->push(Json{{"type", "tick"}, {"symbol", "BTCUSD"}, {"bid", 9.0}, {"ask", 9.1}, {"time", (kNow - 30) * 1000}});
  ASSERT_TRUE(seen.wait_for("last_bar", 2));
  QTest::qWait(200);
  ASSERT_EQ(seen.of("last_bar").size(), 2u);
  const Json tick_bar = seen.of("last_bar")[1];
  EXPECT_EQ(tick_bar["time"], (kNow - 30) / 60 * 60);
  EXPECT_EQ(tick_bar["open"], 1.5);
  EXPECT_EQ(tick_bar["close"], 1.5);
  EXPECT_EQ(tick_bar["open_tick_us"], (kNow - 30) * 1'000'000);
  EXPECT_EQ(tick_bar["open_tick_seq"], 1);
  const auto current = store->get_current_bar(":XAUUSD", "M1");
  ASSERT_TRUE(current.ok && current.data);
  EXPECT_EQ(current.data->close, 1.5);
}

TEST_F(LiveFeedTest, StatsCountTheTraffic) {
  feed_->start();
  ASSERT_TRUE(server_->wait_for("provider_state", 1));
  feed_->get_stats();
  // Ten messages of exactly 1,000 bytes.
  const std::string tag(1000 - 70, 'x');
  for (int i = 0; i < 10; ++i) feed_->request_bars(":EURUSD", "M1", 100, tag);
  clock.advance_ms(2000);
  const Json stats = feed_->get_stats();
  // A provider query of the state loop may add its 25 bytes.
  EXPECT_NEAR(stats["bps_up"].get<double>(), 5000.0, 13.0);
  EXPECT_EQ(stats["connected"], 1.0);
  EXPECT_EQ(stats["mode"], "websocket");
  EXPECT_EQ(stats["provider_online"], -1.0);
}

}  // namespace ws_feed_test
}  // namespace vantrel::test
