#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "core/general_settings.h"
#include "feeds/dp_history_executor.h"
#include "feeds/feed_test_support.h"
#include "support/temp_store.h"

namespace vantrel::test {
namespace {

class DpLiveClientTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    EXPECT_TRUE(general_settings::set_desktop_token(*store, "tok-123").ok);
  }
  void TearDown() override {
    feed.reset();
    TempStoreTest::TearDown();
  }
  void make_feed(DpClientTimings timings = {}) {
    DpChartFeedOptions options;
    options.timings = timings;
    const std::string base = server.base_url();
    feed = std::make_unique<FeedProbe>(
        store.get(), [base] { return base; }, options);
    feed->start();
  }

  LoopbackWsServer server;
  std::unique_ptr<FeedProbe> feed;
};

TEST_F(DpLiveClientTest, OneSocketPerSymbolWithSubscribeAndTokenHeaders) {
  make_feed();
  feed->set_live_chart_targets({{"chart-1", {"eurusd", "m5"}}, {"chart-2", {"EURUSD", "H1"}}});
  ASSERT_TRUE(wait_until([&] { return !server.connections.empty() && !server.connections[0]->texts.empty(); },
                         kWaitMs));
  EXPECT_EQ(feed->live_client_count(), 1u);
  auto client = feed->live_client({"EURUSD", "M1"});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->thread_name(), "vantrel-dp-live-EURUSD-M1");

  const auto& first = *server.connections[0];
  EXPECT_EQ(first.request.url().path(), "/ws/proxy/live/");
  EXPECT_EQ(first.request.rawHeader("X-Desktop-Token"), "tok-123");
  EXPECT_EQ(first.request.rawHeader("X-User-Token"), "tok-123");
  EXPECT_EQ(first.request.rawHeader("Authorization"), "Bearer tok-123");
  EXPECT_EQ(first.request.rawHeader("User-Agent"), "Vantrel-KELM");
  const Json subscribe = parse_json_object(first.texts[0]);
  EXPECT_EQ(subscribe, Json({{"action", "subscribe"},
                             {"symbol", "EURUSD"},
                             {"timeframe", "M1"},
                             {"compact", true},
                             {"accept_compression", true}}));

  // Dropping one chart keeps the socket; dropping both closes it.
  feed->set_live_chart_targets({{"chart-2", {"EURUSD", "H1"}}});
  EXPECT_EQ(feed->live_client({"EURUSD", "M1"}), client);
  feed->set_live_chart_targets({});
  ASSERT_TRUE(wait_until([&] { return server.open_count() == 0; }, kWaitMs));
  EXPECT_EQ(server.connections.size(), 1u);
  EXPECT_EQ(feed->live_client_count(), 0u);
  EXPECT_TRUE(wait_until([&] { return !client->thread_alive(); }, 3000));
}

TEST_F(DpLiveClientTest, SilenceReconnectsAfterThePause) {
  DpClientTimings timings;
  timings.idle_reconnect_ms = 300;
  make_feed(timings);
  std::vector<Json> events;
  // Emitted on the client thread; the feed as context queues it here.
  QObject::connect(feed.get(), &DpChartFeed::provider_state_changed, feed.get(),
                   [&](const Json& state) { events.push_back(state); });
  feed->set_live_chart_targets({{"c", {"XAUUSD", "M1"}}});
  ASSERT_TRUE(wait_until([&] { return server.connections.size() == 1; }, kWaitMs));
  QElapsedTimer since_first;
  since_first.start();
  ASSERT_TRUE(wait_until([&] { return server.connections[0]->closed; }, 3000));
  const qint64 closed_at = since_first.elapsed();
  // Read before the reconnect, which clears the last error; the client thread
  // may record it a moment after the server saw the close.
  Json stats;
  ASSERT_TRUE(wait_until(
      [&] {
        stats = feed->get_stats();
        return stats["errors"].get<double>() >= 1.0;
      },
      600));
  ASSERT_TRUE(wait_until([&] { return server.connections.size() == 2; }, 3000));
  const qint64 pause = since_first.elapsed() - closed_at;
  EXPECT_GE(pause, 700);
  EXPECT_LT(pause, 2000);
  EXPECT_NE(stats["last_error"].get<std::string>().find("dp live XAUUSD/M1: live websocket idle for 0."),
            std::string::npos)
      << stats["last_error"];
  EXPECT_GE(stats["errors"].get<double>(), 1.0);
  // Up, down, up again.
  ASSERT_TRUE(wait_until([&] { return events.size() >= 3; }, kWaitMs));
  EXPECT_EQ(events[0]["connected"], true);
  EXPECT_EQ(events[0]["kind"], "live_connection");
  EXPECT_EQ(events[0]["symbol"], "XAUUSD");
  EXPECT_EQ(events[1]["connected"], false);
  EXPECT_EQ(events[2]["connected"], true);
}

TEST_F(DpLiveClientTest, TrafficKeepsTheSocketAndServerErrorsCountWithoutClosing) {
  DpClientTimings timings;
  timings.idle_reconnect_ms = 400;
  make_feed(timings);
  QTimer ping;
  server.on_connection = [&](LoopbackWsServer::Connection& c) {
    QObject::connect(&ping, &QTimer::timeout, c.socket,
                     [socket = c.socket] { socket->sendTextMessage(R"({"type":"ping"})"); });
  };
  ping.start(100);
  feed->set_live_chart_targets({{"c", {"GBPUSD", "M1"}}});
  ASSERT_TRUE(wait_until([&] { return server.connections.size() == 1; }, kWaitMs));
  server.connections[0]->socket->sendTextMessage(R"({"type":"error","message":"bad symbol"})");
  ASSERT_TRUE(wait_until([&] { return feed->get_stats()["errors"].get<double>() >= 1.0; }, kWaitMs));
  // Three idle limits of traffic keep the one socket.
  EXPECT_FALSE(
      wait_until([&] { return server.connections.size() > 1 || server.connections[0]->closed; }, 1200));
  EXPECT_EQ(feed->get_stats()["last_error"], "dp live server error GBPUSD/M1: bad symbol");
}

std::vector<std::string> g_warnings;
void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) g_warnings.push_back(text.toStdString());
}

// Sockets carry the token exactly as the history requests to the same
// server do; a plain socket to a public host is noted once per host, and
// the note never holds the token.
TEST_F(DpLiveClientTest, SocketsCarryTheTokenAsHistoryDoesAndPlainPublicHostsAreNotedOnce) {
  make_feed();
  const auto has_token = [](const HttpHeaders& headers) {
    int found = 0;
    for (const auto& [name, value] : headers) {
      if ((name == "X-Desktop-Token" || name == "X-User-Token") && value == "tok-123") ++found;
      if (name == "Authorization" && value == "Bearer tok-123") ++found;
    }
    return found == 3;
  };
  g_warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keep_warning);
  for (const char* url :
       {"wss://data.example.com/ws/proxy/live/", "ws://127.0.0.1:9000/ws/proxy/live/",
        "ws://192.168.1.5/ws/proxy/live/", "ws://data-79.example.com/ws/proxy/live/",
        "ws://203.0.113.7:8000/ws/proxy/control/", "ws://data-79.example.com/ws/proxy/control/"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(has_token(feed->_socket_headers(url)));
  }
  qInstallMessageHandler(previous);
  std::vector<std::string> notes;
  for (const auto& text : g_warnings)
    if (text.find("plain connection") != std::string::npos) notes.push_back(text);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("data-79.example.com"), std::string::npos);
  EXPECT_NE(notes[1].find("203.0.113.7"), std::string::npos);
  for (const auto& text : notes) EXPECT_EQ(text.find("tok-123"), std::string::npos);
}

TEST_F(DpLiveClientTest, LiveUrlOfTheApiBase) {
  make_feed();
  feed->set_api_base_url("https://data.example.com:8443/backend/api/");
  EXPECT_EQ(feed->_live_ws_url(), "wss://data.example.com:8443/ws/proxy/live/");
  feed->set_api_base_url("10.0.0.2:81/x");
  EXPECT_EQ(feed->_live_ws_url(), "ws://10.0.0.2:81/ws/proxy/live/");
  feed->set_api_base_url("");
  EXPECT_EQ(
      feed->_live_ws_url(),
      "ws://127.0.0.1:" + server.base_url().substr(server.base_url().rfind(':') + 1) + "/ws/proxy/live/");
}

TEST_F(DpLiveClientTest, NewApiBaseReconnectsEveryClient) {
  make_feed();
  LoopbackWsServer other;
  feed->set_live_chart_targets({{"c", {"EURUSD", "M1"}}});
  ASSERT_TRUE(wait_until([&] { return server.connections.size() == 1; }, kWaitMs));
  auto old_client = feed->live_client({"EURUSD", "M1"});
  feed->set_api_base_url(other.base_url() + "/");
  ASSERT_TRUE(wait_until(
      [&] { return other.connections.size() == 1 && !other.connections[0]->texts.empty(); }, kWaitMs));
  EXPECT_NE(feed->live_client({"EURUSD", "M1"}), old_client);
  EXPECT_TRUE(wait_until([&] { return server.connections[0]->closed; }, kWaitMs));
  // The same base again changes nothing.
  feed->set_api_base_url(other.base_url());
  EXPECT_FALSE(wait_until([&] { return other.connections.size() > 1; }, 300));
}

TEST(DpHistoryExecutor, QueueBoundShutdownAndCancellation) {
  BoundedDaemonExecutor executor({1, 1, "test-pool"});
  EXPECT_EQ(executor.thread_names(), QStringList{"test-pool-1"});
  std::atomic<bool> release{false};
  std::atomic<bool> running{false};
  auto first = executor.submit([&] {
    running = true;
    while (!release) QThread::msleep(5);
  });
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(wait_until([&] { return running.load(); }, kWaitMs));
  auto queued = executor.submit([] {});
  ASSERT_TRUE(queued.ok);
  auto full = executor.submit([] {});
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.error, "executor queue is full");

  bool cancelled_callback = false;
  queued.data->add_done_callback([&](TaskFuture& f) { cancelled_callback = f.cancelled(); });
  executor.shutdown();
  EXPECT_TRUE(queued.data->cancelled());
  EXPECT_TRUE(cancelled_callback);
  EXPECT_EQ(executor.submit([] {}).error, "executor is shut down");
  release = true;
  ASSERT_TRUE(wait_until([&] { return first.data->done(); }, kWaitMs));
  EXPECT_EQ(first.data->state(), TaskFuture::State::finished);
  EXPECT_TRUE(executor.join(2000));
}

TEST(DpHistoryExecutor, ErrorsAreKeptInTheFuture) {
  BoundedDaemonExecutor executor({2, 4, ""});
  EXPECT_EQ(executor.thread_names(), (QStringList{"bounded-daemon-1", "bounded-daemon-2"}));
  auto failing = executor.submit([] { throw std::runtime_error("boom"); });
  ASSERT_TRUE(failing.ok);
  ASSERT_TRUE(wait_until([&] { return failing.data->done(); }, kWaitMs));
  EXPECT_EQ(failing.data->error(), "boom");
  bool late_callback = false;
  failing.data->add_done_callback([&](TaskFuture&) { late_callback = true; });
  EXPECT_TRUE(late_callback);
  EXPECT_FALSE(failing.data->cancel());
}

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

TEST_F(DpLiveClientTest, HistorySocketHoldsActionsUntilSubscribedAndFeedsTheTail) {
  make_feed();
  std::vector<Json> tails;
  QObject::connect(
      feed.get(), &DpChartFeed::live_tail_batch,
      [&](const QString&, const QString&, const LiveTail& tail) { tails.push_back(tail.records); });
  feed->set_push_coalesce_ms(0);
  feed->mark_stream_ready("EURUSD", "M5");
  const FeedPair pair{"EURUSD", "M5"};
  feed->_send_pair_action(pair, {{"action", "history_since"}, {"n", 1}});
  feed->_send_pair_action(pair, {{"action", "history_since"}, {"n", 2}});
  ASSERT_TRUE(wait_until([&] { return !server.connections.empty() && !server.connections[0]->texts.empty(); },
                         kWaitMs));
  auto& connection = *server.connections[0];
  EXPECT_EQ(connection.request.url().path(), "/ws/proxy/history/");
  EXPECT_EQ(parse_json_object(connection.texts[0]),
            Json({{"action", "subscribe"}, {"symbol", "EURUSD"}, {"timeframe", "M5"}}));
  EXPECT_FALSE(wait_until([&] { return connection.texts.size() > 1; }, 150));
  connection.socket->sendTextMessage(R"({"type":"subscribed"})");
  ASSERT_TRUE(wait_until([&] { return connection.texts.size() == 3; }, kWaitMs));
  EXPECT_EQ(parse_json_object(connection.texts[1])["n"], 1);
  EXPECT_EQ(parse_json_object(connection.texts[2])["n"], 2);

  const qint64 t = 1'710'500'400;
  const Json tail = {
      {"type", "history_tail"},
      {"payload",
       {{"bars", Json::array({{{"time", t}, {"broker_open_ts", t + 7200}, {"close", 1.1}},
                              {{"time", t + 300}, {"broker_open_ts", t + 7500}, {"close", 1.2}}})}}}};
  connection.socket->sendTextMessage(QString::fromStdString(dump_compact(tail)));
  ASSERT_TRUE(wait_until([&] { return !tails.empty(); }, kWaitMs));
  ASSERT_EQ(tails[0].size(), 2u);
  EXPECT_EQ(tails[0][1]["source"], "dp-history-tail");
  EXPECT_EQ(tails[0][1]["confirmed"], false);
  EXPECT_EQ(tails[0][1]["close"], 1.2);
}

}  // namespace
}  // namespace vantrel::test
