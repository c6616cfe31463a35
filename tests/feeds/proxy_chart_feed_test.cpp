// The JSON-lines relay feed against a relay on 127.0.0.1 that the test
// runs: request lines, snapshots, older pages, failures, the polling jobs.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <mutex>

#include "core/json.h"
#include "feeds/proxy_chart_feed.h"
#include "support/store_fixture.h"

namespace vantrel::test {
namespace proxy_chart_feed_test {

// Fixture tests drive a ProxyChartFeed against a Relay on a loopback port and look at both ends of
// the exchange: the request lines the relay recorded, and the signals, stats and stored bars that
// came out of the feed. A test sets the relay's `answer` callback first, connects a Seen, then
// calls the feed; Seen keeps the signals in one ordered list. Replies arrive through the Qt event
// loop, so waiting goes through QTest, which keeps events running. ProxyRules needs no relay and
// checks the parsing and formatting functions directly. Bar times count up from kT0 in 60-second
// steps.
constexpr qint64 kT0 = 1'699'990'000;  // before the fixture clock's future cut-off

// Prices derive from the close: a close of 10 gives open 9, high 11 and low 8. The volume goes
// under "tick_volume", so the feed has to map it to its own "volume" key.
Json bar_row(qint64 t, double close, double volume = 1.0) {
  return Json{{"time", t}, {"open", close - 1}, {"high", close + 1}, {"low", close - 2}, {"close", close},
              {"tick_volume", volume}};
}

// Wraps rows in the envelope of a successful reply. No rows gives an empty candles list, which is
// still a success.
Json candles_reply(const std::vector<Json>& rows) {
  return Json{{"ok", true}, {"data", {{"candles", rows}}}};
}

// One JSON line in, one JSON line out, then the connection closes.
class Relay : public QObject {
 public:
  // Returns text rather than Json so that a test can also send a line that does not parse. It is
  // looked up at reply time, so a test may replace it between requests.
  std::function<std::string(const Json&)> answer = [](const Json&) { return candles_reply({}).dump(); };

  Relay() {
    // With no port given the system picks a free one, which port() then reports.
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // TCP may deliver a line in pieces, so each connection gathers its own bytes. The lambda
        // shares ownership, which keeps the buffer alive as long as the connection to readyRead.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          const qsizetype end = buffer->indexOf('\n');
          if (end < 0) return;
          // A line that does not parse is recorded as null, so it still counts in requests().
          const Json request = parse_json(buffer->left(end).toStdString()).value_or(Json());
          {
            // The lock ends before `answer` runs: the mutex is not recursive, and an answer that
            // called requests() would otherwise deadlock.
            std::lock_guard lock(mu_);
            requests_.push_back(request);
          }
          socket->write(QByteArray::fromStdString(answer(request) + "\n"));
          // Qt sends the bytes still waiting to be written before it closes, so the reply is not
          // cut off.
          socket->disconnectFromHost();
        });
        // The signal comes from the socket itself, so deletion has to wait for the event loop.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  int port() const { return server_.serverPort(); }
  // Hands out a copy taken under the lock, so later requests cannot move the rows a test is
  // reading.
  std::vector<Json> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  QTcpServer server_;
  mutable std::mutex mu_;
  std::vector<Json> requests_;
};

struct Seen {
  // Receiver of the connections below. When it is destroyed they end, so a Seen made inside a loop
  // can go away before the feed without leaving lambdas that point at it.
  QObject context;
  std::vector<std::pair<std::string, Json>> items;

  explicit Seen(ProxyChartFeed& feed) {
    QObject::connect(&feed, &ProxyChartFeed::bars_snapshot, &context,
                     [this](const QString& s, const QString& tf, const Json& bars) {
                       items.emplace_back("bars_snapshot", Json{{"pair", s.toStdString() + "|" + tf.toStdString()},
                                                                {"bars", bars}});
                     });
    QObject::connect(&feed, &ProxyChartFeed::history_synced, &context, [this](const QString& s, const QString&) {
      items.emplace_back("history_synced", s.toStdString());
    });
    QObject::connect(&feed, &ProxyChartFeed::history_before, &context,
                     [this](const QString&, const QString&, const Json& p) { items.emplace_back("history_before", p); });
    QObject::connect(&feed, &ProxyChartFeed::last_bar, &context,
                     [this](const QString&, const QString&, const Json& b) { items.emplace_back("last_bar", b); });
  }
  bool wait_for(std::size_t n, int ms = 5000) {
    // Runs the event loop while it waits and gives false on timeout. Reaching n does not show that
    // no further signal follows.
    return QTest::qWaitFor([&] { return items.size() >= n; }, ms);
  }
};

class ProxyFeed : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    relay_ = std::make_unique<Relay>();
    // Copied out so that the lambda holds a plain number and need not reach through relay_.
    const int port = relay_->port();
    feed_ = std::make_unique<ProxyChartFeed>(store.get(), [this, port] {
      // Evaluated when the feed asks for its connection, so a test can flip ready_ midway. The
      // default ProxyConnection is what "not ready" looks like to the feed.
      if (!ready_) return ProxyConnection{};
      return ProxyConnection{"127.0.0.1", port, "remote:s1::secret"};
    });
  }
  // The feed goes first, while the store it points to and the ready_ flag its callback reads still
  // exist.
  void TearDown() override { feed_.reset(); }

  std::atomic<bool> ready_{true};
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<ProxyChartFeed> feed_;
};

TEST(ProxyRules, ReplyRowsAndCommandLine) {
  // Six rows go in and three come out: the zero time, the text price and the bare string are
  // dropped, and the rest are sorted by time.
  const Json reply = candles_reply({
      bar_row(kT0 + 120, 3),
      Json{{"time", 0}, {"close", 9}},                                   // no time above 0
      Json{{"time", kT0 + 60}, {"close", "x"}},                          // a price that is no number
      Json{{"time", kT0}, {"close", 5}, {"tick_volume", 0}, {"real_volume", 5}},  // missing prices are 0
      "not a row",
      Json{{"time", kT0 + 120}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 4}, {"volume", 2}},
  });
  const Json bars = proxy_reply_bars(reply);
  ASSERT_EQ(bars.size(), 3u);
  // Fourth in the reply but first by time. Its volume of 5 comes from real_volume, because
  // tick_volume is 0.
  EXPECT_EQ(bars[0], (Json{{"time", kT0}, {"open", 0.0}, {"high", 0.0}, {"low", 0.0}, {"close", 5.0}, {"volume", 5.0}}));
  // Equal times keep the reply's order.
  EXPECT_EQ(bars[1]["close"], 3.0);
  // Rows with the same time are both kept; this step does not merge duplicates.
  EXPECT_EQ(bars[2]["close"], 4.0);
  EXPECT_EQ(bars[2]["volume"], 2.0);
  // A reply with missing or mistyped candles gives an empty list instead of throwing.
  EXPECT_TRUE(proxy_reply_bars(Json{{"ok", true}}).empty());
  EXPECT_TRUE(proxy_reply_bars(Json{{"data", {{"candles", "no"}}}}).empty());

  // Compared as text, so key order matters: the command's own fields come first, then the id and
  // the session. The closing newline is what the relay waits for.
  EXPECT_EQ(proxy_command_line(Json{{"cmd", "candles.get"}, {"symbol", "EURUSD"}}, "abc", "s1::t"),
            "{\"cmd\":\"candles.get\",\"symbol\":\"EURUSD\",\"id\":\"abc\",\"session\":\"s1::t\"}\n");
  // An id or session already in the command wins over the arguments, and non-ASCII text goes out
  // as UTF-8 without escapes.
  EXPECT_EQ(proxy_command_line(Json{{"session", "mine"}, {"id", "7"}, {"cmd", "é"}}, "abc", "s1"),
            "{\"session\":\"mine\",\"id\":\"7\",\"cmd\":\"é\"}\n");
  // The input is built from local time as well, so the expectation holds in whatever zone the test
  // runs.
  EXPECT_EQ(proxy_local_time_text(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)).toSecsSinceEpoch()),
            "2024-03-05 07:08:09");
}

TEST_F(ProxyFeed, HandshakeAsksTheRelayStoresTheBarsAndEmitsSnapshotThenSynced) {
  relay_->answer = [](const Json&) {
    return candles_reply({bar_row(kT0, 10), bar_row(kT0 + 60, 11), bar_row(kT0 + 120, 12)}).dump();
  };
  Seen seen(*feed_);
  // Lower case on purpose: signals and the store use ":EURUSD" and "M1", while the request drops
  // the leading colon.
  feed_->send_chart_handshake(":eurusd", "m1", 50);
  ASSERT_TRUE(seen.wait_for(2));
  EXPECT_EQ(seen.items[0].first, "bars_snapshot");
  EXPECT_EQ(seen.items[0].second["pair"], ":EURUSD|M1");
  EXPECT_EQ(seen.items[0].second["bars"].size(), 3u);
  EXPECT_EQ(seen.items[1].first, "history_synced");

  const auto sent = relay_->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["cmd"], "candles.get");
  EXPECT_EQ(sent[0]["symbol"], "EURUSD");
  EXPECT_EQ(sent[0]["timeframe"], "M1");
  EXPECT_EQ(sent[0]["start_pos"], 0);
  EXPECT_EQ(sent[0]["count"], 50);
  EXPECT_EQ(sent[0]["session"], "remote:s1::secret");  // unsplit, no token field
  EXPECT_FALSE(sent[0].contains("token"));
  EXPECT_EQ(sent[0]["id"].get<std::string>().size(), 32u);

  // The store keeps the colon form of the symbol. All three bars are in place by the time
  // history_synced has been seen.
  const auto stored = store->get_bars(":EURUSD", "M1");
  ASSERT_TRUE(stored.ok);
  EXPECT_EQ(stored.data.size(), 3u);
  const auto forming = store->get_current_bar(":EURUSD", "M1");
  ASSERT_TRUE(forming.ok && forming.data);
  // The newest bar of the reply also becomes the current, still forming one.
  EXPECT_EQ(forming.data->time, kT0 + 120);

  const Json stats = feed_->get_stats();
  EXPECT_EQ(stats["requests"], 1.0);
  EXPECT_EQ(stats["errors"], 0.0);
  EXPECT_GT(stats["bytes_up"].get<double>(), 0.0);
  EXPECT_GT(stats["bytes_down"].get<double>(), 0.0);
  EXPECT_EQ(stats["connected"], 1.0);
  EXPECT_EQ(stats["mode"], "proxy-jsonl");
  EXPECT_EQ(stats["source"], "remote_terminal");
}

TEST_F(ProxyFeed, OlderHistoryAsksTheRangeAndKeepsTheNewestCount) {
  struct Case {
    int count;
    int rows;
    qint64 span;
    // `span` is the number of seconds between "from" and "to", and `kept` the number of bars left
    // after trimming.
    std::size_t kept;
    bool has_more;
  };
  const qint64 before = kT0 + 100'000;
  // For 100 M1 bars the range is 12000 seconds, twice 100 * 60; for 10 bars it is 3000, more than
  // twice 10 * 60. has_more is true once the rows reach the count: 150 of 100 and 10 of 10 do, 99
  // of 100 does not.
  for (const Case& c : {Case{100, 150, 12000, 100, true}, Case{100, 99, 12000, 99, false},
                        Case{10, 10, 3000, 10, true}}) {
    relay_->answer = [&](const Json&) {
      std::vector<Json> rows;
      for (int i = 0; i < c.rows; ++i) rows.push_back(bar_row(kT0 + i * 60, 100 + i));
      return candles_reply(rows).dump();
    };
    Seen seen(*feed_);
    // The relay is shared by the cases, so this is the index of the current case's request.
    const std::size_t asked = relay_->requests().size();
    feed_->request_history_before(":EURUSD", "M1", before, c.count, "older-1");
    ASSERT_TRUE(seen.wait_for(1)) << c.count;
    const Json sent = relay_->requests().at(asked);
    // The range ends one second before `before`, which leaves out a bar opening exactly there.
    // With count 100 it runs from before - 12001 to before - 1.
    EXPECT_EQ(sent["from"], proxy_local_time_text(before - 1 - c.span)) << c.count;
    EXPECT_EQ(sent["to"], proxy_local_time_text(before - 1));
    // A range request carries no count, so cutting 150 rows down to 100 is the feed's own work.
    EXPECT_FALSE(sent.contains("count"));
    const Json& page = seen.items[0].second;
    EXPECT_EQ(page["req_id"], "older-1");
    ASSERT_EQ(page["bars"].size(), c.kept);
    EXPECT_EQ(page["bars"].back()["time"], kT0 + (c.rows - 1) * 60);  // the newest kept
    EXPECT_EQ(page["has_more"], c.has_more);
  }
}

TEST_F(ProxyFeed, FailuresAreCountedAndEmitNothing) {
  relay_->answer = [](const Json&) { return std::string("{\"ok\": false}"); };
  Seen seen(*feed_);
  feed_->request_bars(":EURUSD", "M1");
  // A failure emits no signal, so the error counter is the thing to wait on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed_->get_stats()["errors"] == 1.0; }, 5000));
  Json stats = feed_->get_stats();
  // A request that reached the relay counts even though its reply was a failure.
  EXPECT_EQ(stats["requests"], 1.0);
  EXPECT_EQ(stats["last_error"], "candles.get failed");

  relay_->answer = [](const Json&) { return std::string("not json"); };
  feed_->request_history_before(":EURUSD", "M1", kT0, 10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed_->get_stats()["errors"] == 2.0; }, 5000));
  EXPECT_EQ(feed_->get_stats()["last_error"], "proxy response is not JSON");

  // A relay that is not ready counts an error but no request.
  ready_ = false;
  feed_->request_sync(":EURUSD", "M1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed_->get_stats()["errors"] == 3.0; }, 5000));
  stats = feed_->get_stats();
  // Still the two from before: the missing connection is noticed before anything is sent.
  EXPECT_EQ(stats["requests"], 2.0);
  EXPECT_EQ(stats["last_error"], "proxy connection is not ready");
  EXPECT_EQ(stats["connected"], 0.0);

  // Nothing is asked for an empty symbol or a time that is not above 0.
  ready_ = true;
  feed_->request_bars("  ", "M1");
  feed_->request_history_before(":EURUSD", "M1", "soon");
  // There is no event for "nothing happened", so a fixed pause gives a wrong request time to show.
  QTest::qWait(200);
  EXPECT_EQ(feed_->get_stats()["requests"], 2.0);
  EXPECT_TRUE(seen.items.empty());

  // A connection callback that throws reads as not connected; get_stats() does not pass the
  // exception on.
  ProxyChartFeed throwing(store.get(), []() -> ProxyConnection { throw std::runtime_error("no account"); });
  EXPECT_EQ(throwing.get_stats()["connected"], 0.0);
}

TEST_F(ProxyFeed, PollingJobsSnapshotFirstThenEmitOnlyChangedLastBars) {
  std::atomic<double> close{10.0};
  std::atomic<double> volume{1.0};
  relay_->answer = [&](const Json&) {
    return candles_reply({bar_row(kT0, 9), bar_row(kT0 + 60, close.load(), volume.load())}).dump();
  };
  // A fresh feed with an empty set starts nothing.
  feed_->set_stream_targets(Json::array(), 0);
  // A count of 0 leaves the stream count at 2000, which the first request below then asks for.
  EXPECT_EQ(feed_->stream_count(), 2000);
  EXPECT_TRUE(feed_->stream_targets().empty());

  Seen seen(*feed_);
  // One usable pair among three entries: the bare string and the pair with an empty timeframe are
  // skipped.
  feed_->set_stream_targets(Json::array({Json::array({":eurusd", "m1"}), "not a pair", Json::array({":X", ""})}), 0);
  EXPECT_EQ(feed_->stream_targets(), (std::set<ProxyChartFeed::Pair>{{":EURUSD", "M1"}}));
  ASSERT_TRUE(seen.wait_for(2));
  EXPECT_EQ(seen.items[0].first, "bars_snapshot");
  EXPECT_EQ(relay_->requests().at(0)["count"], 2000);

  // Polls of 3 bars; the volume alone changes nothing.
  ASSERT_TRUE(seen.wait_for(3, 4000));
  // The first poll emits its last bar although the close still equals the snapshot's; from then on
  // a bar has to differ from the one before.
  EXPECT_EQ(seen.items[2].first, "last_bar");
  EXPECT_EQ(relay_->requests().at(1)["count"], 3);
  volume = 7.0;
  const std::size_t asked = relay_->requests().size();
  // Two further polls give the new volume the chance to cause a signal, which the next line rules
  // out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return relay_->requests().size() >= asked + 2; }, 4000));
  EXPECT_EQ(seen.items.size(), 3u);
  close = 11.0;
  ASSERT_TRUE(seen.wait_for(4, 4000));
  EXPECT_EQ(seen.items[3].first, "last_bar");
  EXPECT_EQ(seen.items[3].second["close"], 11.0);

  // An unsubscribe with the pair's own full symbol stops its job.
  feed_->_send(Json{{"type", "chart_unsubscribe"}, {"symbol", "eurusd"}});
  EXPECT_EQ(feed_->stream_targets().size(), 1u);  // "FX:EURUSD" is not the pair
  feed_->_send(Json{{"type", "chart_unsubscribe"}, {"symbol", ":eurusd"}, {"timeframe", "m1"}});
  EXPECT_TRUE(feed_->stream_targets().empty());
  // Lets a poll already under way finish before the count is taken; the longer wait after it must
  // then add none.
  QTest::qWait(300);
  const std::size_t after = relay_->requests().size();
  QTest::qWait(1200);
  EXPECT_EQ(relay_->requests().size(), after);
}

TEST_F(ProxyFeed, StopEndsEveryJobAndASilentRelayDoesNotHoldTheFeed) {
  // The relay reads the line and never answers.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // Keeps the accepted sockets open and unanswered, so the feed's requests stay pending.
  std::vector<QTcpSocket*> held;
  QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
    while (QTcpSocket* s = silent.nextPendingConnection()) held.push_back(s);
  });
  const int port = silent.serverPort();
  auto feed = std::make_unique<ProxyChartFeed>(
      store.get(), [port] { return ProxyConnection{"127.0.0.1", port, "s1"}; });
  feed->set_stream_targets(Json::array({Json::array({":EURUSD", "M1"}), Json::array({":XAUUSD", "H1"})}));
  feed->request_bars(":BTCUSD", "M5");
  // Two stream jobs and one single request make three connections, all waiting when stop() is
  // called.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() >= 3; }, 5000));
  QElapsedTimer timer;
  timer.start();
  feed->stop();
  EXPECT_TRUE(feed->stream_targets().empty());
  feed.reset();
  // Covers stop() and the destructor together, with three replies still outstanding.
  EXPECT_LT(timer.elapsed(), 3000);
}

}  // namespace proxy_chart_feed_test
}  // namespace vantrel::test
