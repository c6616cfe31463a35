// History API requests of the data-proxy feed against the local peer on
// 127.0.0.1: URLs and headers, containers of every row form, replies,
// supersession, the bound of 32, failures and the statistics.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>

#include "core/clock.h"

#include "core/json.h"
#include "feeds/chart_source_router.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_history_container.h"
#include "support/local_peer.h"
#include "trading/account_selection.h"

namespace vantrel::test {
namespace dp_history_api_test {

// The using declarations make these inherited members public, so the tests can check URLs and
// headers without sending anything. The constructors are inherited as well.
class HistoryFeed : public DpChartFeed {
 public:
  using DpChartFeed::_header_lines;
  using DpChartFeed::_headers;
  using DpChartFeed::_history_api_url;
  using DpChartFeed::_live_ws_url;
  using DpChartFeed::DpChartFeed;
};

// Every reply the feed emits, in arrival order, as (signal, payload).
struct Replies {
  QObject context;  // the connections end with this record
  std::vector<std::pair<std::string, Json>> items;

  // The lambdas hold this record's address, which stays valid because the QObject member makes the
  // record non-copyable. With the default connection type, a signal emitted on a worker thread is
  // queued to the thread of context, so it is recorded only while that thread's event loop runs.
  explicit Replies(DpChartFeed& feed) {
    QObject::connect(
        &feed, &DpChartFeed::history_batch, &context,
        [this](const QString&, const QString&, const Json& p) { items.emplace_back("history_batch", p); });
    QObject::connect(
        &feed, &DpChartFeed::bars_snapshot, &context,
        [this](const QString&, const QString&, const Json& p) { items.emplace_back("bars_snapshot", p); });
    // This signal has no Json payload, so the symbol is stored in its place.
    QObject::connect(&feed, &DpChartFeed::history_synced, &context, [this](const QString& s, const QString&) {
      items.emplace_back("history_synced", s.toStdString());
    });
    QObject::connect(
        &feed, &DpChartFeed::history_before, &context,
        [this](const QString&, const QString&, const Json& p) { items.emplace_back("history_before", p); });
    QObject::connect(&feed, &DpChartFeed::snapshot_failed, &context,
                     [this](const QString&, const QString&, const QString& m) {
                       items.emplace_back("snapshot_failed", m.toStdString());
                     });
    QObject::connect(
        &feed, &DpChartFeed::history_request_failed, &context,
        [this](const QString&, const QString&, const Json& p) { items.emplace_back("failed", p); });
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : items) out.push_back(name);
    return out;
  }
  // Returns the first match, or null if there is none. The pointer refers into items, so a reply
  // recorded later can invalidate it; read through it before waiting again.
  const Json* find(const std::string& name) const {
    for (const auto& [n, payload] : items)
      if (n == name) return &payload;
    return nullptr;
  }
  // The count is the total since the record was made, not the number of new replies. After
  // wait_for(3), one more reply is wait_for(4). The wait runs the event loop, which queued signals
  // need in order to arrive.
  bool wait_for(std::size_t count, int timeout_ms = 10000) {
    return QTest::qWaitFor([&] { return items.size() >= count; }, timeout_ms);
  }
};

class HistoryApi : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalPeer::Options options;
    // Tests that use the Slow fault depend on this delay. Their fixed waits of 1200 and 1300 ms
    // have to stay longer than it, or a late reply could not be told from a dropped one.
    options.slow_ms = 800;
    peer_ = std::make_unique<LocalPeer>(options);
    const std::string base = peer_->api_base();
    feed_ = std::make_unique<HistoryFeed>(
        nullptr, [base] { return base; }, DpChartFeedOptions{nullptr, {}, 2});
  }
  // Calls through feed_ unconditionally, so a test that destroys the feed itself has to put
  // another one in its place.
  void TearDown() override {
    feed_->stop();
    feed_.reset();
  }
  // Matches the path alone, without the query, and keeps the order of the server's log, so back()
  // is the latest request for that endpoint.
  std::vector<LoopbackRequest> history_requests(const std::string& endpoint) const {
    std::vector<LoopbackRequest> out;
    for (const auto& r : peer_->server().requests())
      if (r.path == "/api/proxy/history/v1/" + endpoint + "/") out.push_back(r);
    return out;
  }

  std::unique_ptr<LocalPeer> peer_;
  std::unique_ptr<HistoryFeed> feed_;
};

TEST(HistoryApiUrls, BaseHostAndPortWithTheFixedPathAndOrderedQuery) {
  struct Case {
    std::string base;
    std::string endpoint;
    Json query;
    std::string url;
  };
  // The rows fix these rules: the path of the base is dropped while host and port stay, a base
  // without a scheme gets http, an empty value is left out but a 0 is sent, and a space becomes
  // "+" while "&" becomes "%26". An empty base gives an empty URL.
  const std::vector<Case> cases = {
      {"https://data.example:8443/backend/api/", "day",
       Json{
           {"symbol", "EURUSD"}, {"timeframe", "H1"}, {"before_broker_open_ts", 1700000000}, {"count", 2000}},
       "https://data.example:8443/api/proxy/history/v1/day/"
       "?symbol=EURUSD&timeframe=H1&before_broker_open_ts=1700000000&count=2000"},
      {"10.0.0.5:9000/backend/api", "bootstrap",
       Json{{"symbol", "XAUUSD"}, {"timeframe", "M1"}, {"limit", 0}},
       "http://10.0.0.5:9000/api/proxy/history/v1/bootstrap/?symbol=XAUUSD&timeframe=M1&limit=0"},
      {"http://h", "bootstrap", Json{{"symbol", "A B&C"}, {"timeframe", ""}, {"limit", 5}},
       "http://h/api/proxy/history/v1/bootstrap/?symbol=A+B%26C&limit=5"},
      {"", "day", Json::object(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    HistoryFeed feed(nullptr, [b = c.base] { return b; });
    EXPECT_EQ(feed._history_api_url(c.endpoint, c.query), c.url);
  }
  HistoryFeed secure(nullptr, [] { return std::string("https://data.example:8443/backend/api"); });
  // The live socket takes its security from the base: https turns into wss on the same host and
  // port.
  EXPECT_EQ(secure._live_ws_url(), "wss://data.example:8443/ws/proxy/live/");
  // Without a stored token only the two plain headers go out.
  const HttpHeaders headers = secure._headers();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"User-Agent", "Vantrel-KELM"}));
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"Accept", "application/json"}));
  EXPECT_EQ(secure._header_lines(),
            (std::vector<std::string>{"User-Agent: Vantrel-KELM", "Accept: application/json"}));
}

TEST(HistoryContainer, DecodesEveryRowFormAndRefusesBrokenContainers) {
  // The first number of an array row becomes broker_open_ts. Each of the three row forms has its
  // own broker time, so the checks below can tell which row ended up where.
  const Json array_row = Json::array({1700000040, 1700000000, 1.1, 1.2, 1.0, 1.15, 42});
  const Json compact_row = Json{{"b", 1700000100}, {"u", 1700000060}, {"o", 1.15}, {"h", 1.3},
                                {"l", 1.1},        {"c", 1.2},        {"v", 7},    {"s", "GBPUSD"}};
  // This row has no high, low or volume and still has to be kept.
  const Json full_row =
      Json{{"broker_open_ts", 1700000160}, {"time", 1700000120}, {"open", 1.2}, {"close", 1.25}};
  struct Case {
    const char* name;
    std::string key;
  };
  // Rows may come under any of these three keys, and the decoder returns them under "bars" each
  // time.
  for (const std::string key : {"a", "b", "bars"}) {
    SCOPED_TRACE(key);
    const Json body{{"symbol", "EURUSD"},
                    {"timeframe", "M1"},
                    {"source", "storage_v3_bootstrap_x"},
                    {key, Json::array({array_row, compact_row, full_row, Json::array({1, 2, 3})})},
                    {"has_more", true}};
    const auto decoded =
        decode_zlib_container(make_history_container(BOOTSTRAP_MAGIC, body.dump()), HISTORY_BOOTSTRAP_MAGIC);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    const Json& bars = decoded.data["bars"];
    // Four rows go in and three come out: the array of four numbers is too short to be a bar, and
    // it is dropped without failing the container.
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0]["broker_open_ts"], 1700000040);
    // A row without a symbol takes the one of the container, while the compact row keeps the
    // GBPUSD from its own "s". The source is handed down to the rows in the same way.
    EXPECT_EQ(bars[0]["symbol"], "EURUSD");
    EXPECT_EQ(bars[0]["source"], "storage_v3_bootstrap_x");
    EXPECT_EQ(bars[0]["confirmed"], true);
    EXPECT_EQ(bars[1]["symbol"], "GBPUSD");
    EXPECT_EQ(bars[1]["high"], 1.3);
    EXPECT_EQ(bars[2]["open"], 1.2);
    EXPECT_EQ(decoded.data["has_more"], true);
  }

  const std::string good = make_history_container(DAY_MAGIC, R"({"a":[]})");
  const std::string zlib_body = zlib_compress(R"({"a":[]})");
  // The raw deflate row spells out the layout: the magic, four bytes that start with the version
  // 1, the body length in four bytes with the lowest first, then the body. The explicit sizes keep
  // the zero bytes, at which a plain literal would end. The truncated row overwrites its last six
  // bytes instead of removing them, so the declared length still fits and the zlib stream itself
  // has to fail.
  const std::vector<std::pair<const char*, std::string>> broken = {
      {"empty", ""},
      {"other magic", make_history_container(BOOTSTRAP_MAGIC, R"({"a":[]})")},
      {"short header", std::string(DAY_MAGIC) + "\x01\x00"},
      {"version 2", make_history_container(DAY_MAGIC, R"({"a":[]})", 2)},
      {"length past the data", make_history_container(DAY_MAGIC, R"({"a":[]})", 1, 4096)},
      {"truncated zlib", good.substr(0, good.size() - 6) + std::string(6, '\0')},
      {"raw deflate", std::string(DAY_MAGIC) + std::string("\x01\0\0\0", 4) +
                          std::string(1, static_cast<char>(raw_deflate_bytes("{}").size())) +
                          std::string(3, '\0') + raw_deflate_bytes("{}")},
      {"array", make_history_container(DAY_MAGIC, "[1,2]")},
      {"not json", make_history_container(DAY_MAGIC, "{\"a\":")},
      {"bad utf-8", make_history_container(DAY_MAGIC, "{\"s\":\"\xff\xfe\"}")},
  };
  // The intact container passes first, which shows that the refusals below come from the one flaw
  // in each row.
  EXPECT_TRUE(decode_zlib_container(good, HISTORY_DAY_MAGIC).ok);
  for (const auto& [name, data] : broken) {
    SCOPED_TRACE(name);
    const auto decoded = decode_zlib_container(data, HISTORY_DAY_MAGIC);
    EXPECT_FALSE(decoded.ok);
    EXPECT_FALSE(decoded.error.empty());
  }
  // Bytes after the body are ignored.
  EXPECT_TRUE(decode_zlib_container(good + "trailing", HISTORY_DAY_MAGIC).ok);
}

// A body is bounded by the rows a container can hold: deep nesting, text
// past the inflate cap, a flood of tiny values or too many rows are refused
// before they cost the stack, seconds or gigabytes.
TEST(HistoryContainer, BodiesBeyondWhatAContainerHoldsAreRefused) {
  const std::string row = "[1700000040,1699992840,1.1,1.2,1.0,1.15,3]";
  // Builds a body with exactly count rows, putting a comma before each row but the first. Two rows
  // give {"symbol":"EURUSD","a":[row,row]}.
  const auto rows = [&](std::size_t count) {
    std::string text = "{\"symbol\":\"EURUSD\",\"a\":[";
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + row;
    return text + "]}";
  };
  const Json full_rows = [&] {
    // The largest page the chart loader asks for, as full rows.
    Json bar = {{"broker_open_ts", 1700000040},
                {"open_time_utc", 1699992840},
                {"open", 1.1},
                {"high", 1.2},
                {"low", 1.0},
                {"close", 1.15},
                {"volume", 3},
                {"spread", 2},
                {"tick_volume", 3},
                {"real_volume", 0},
                {"broker_time", "2023-11-14 22:14:00"}};
    // The parentheses matter: Json(10'000u, bar) is an array of 10,000 copies of bar, while braces
    // would make an array of two elements.
    return Json{{"symbol", "EURUSD"}, {"timeframe", "M1"}, {"bars", Json(10'000u, bar)}};
  }();
  // Both bodies have to pass, the first with exactly the highest row count allowed. The bounds
  // must leave room for real pages, and the size check also requires that row limit to be at least
  // 10,000.
  for (const std::string& body : {rows(HISTORY_CONTAINER_MAX_ROWS), full_rows.dump()}) {
    const auto decoded = decode_zlib_container(make_history_container(DAY_MAGIC, body), HISTORY_DAY_MAGIC);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_GE(decoded.data["bars"].size(), 10'000u);
  }

  std::string empties;
  // Each turn adds one empty object and the case below appends another, so the array alone holds
  // one value more than the limit.
  for (std::size_t i = 0; i < HISTORY_CONTAINER_MAX_VALUES; ++i) empties += "{},";
  // Each body crosses its bound closely or by far. The text case has as many spaces as the cap
  // allows bytes, plus 8 characters of JSON around them. The last case has one row more than the
  // count accepted above.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"400,000 levels deep", "{\"a\":" + std::string(400'000, '[') + std::string(400'000, ']') + "}"},
      {"past the inflate cap", "{\"s\":\"" + std::string(HISTORY_CONTAINER_MAX_INFLATED_BYTES, ' ') + "\"}"},
      {"a flood of empty objects", "{\"a\":[" + empties + "{}]}"},
      {"one row too many", rows(HISTORY_CONTAINER_MAX_ROWS + 1)},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    const std::string container = make_history_container(DAY_MAGIC, body);
    const auto decoded = decode_zlib_container(container, HISTORY_DAY_MAGIC);
    EXPECT_FALSE(decoded.ok);
    // rfind with position 0 tests for a prefix. The refusal has to come from the container decoder
    // with its own message, not from some other error.
    EXPECT_EQ(decoded.error.rfind("history container: ", 0), 0u) << decoded.error;
  }
}

TEST_F(HistoryApi, ADeeplyNestedReplyFailsItsRequestOnly) {
  // A few kilobytes on the wire.
  const std::string deep = make_history_container(
      BOOTSTRAP_MAGIC, "{\"a\":" + std::string(400'000, '[') + std::string(400'000, ']') + "}");
  // The 800,000 brackets compress to almost nothing, so a limit on the size of the reply would not
  // catch this body; the depth has to be checked after inflating.
  ASSERT_LT(deep.size(), 4096u);
  peer_->server().set_reply("/api/proxy/history/v1/bootstrap/", LoopbackReply(200, deep));
  Replies replies(*feed_);
  // A cursor of 0 makes this sync a preload, which is why its failure is reported as
  // snapshot_failed and then as the failed request with its id.
  feed_->request_chart_sync_broker("EURUSD", "M1", 0, 600, "deep");
  ASSERT_TRUE(replies.wait_for(2));
  EXPECT_EQ(replies.names(), (std::vector<std::string>{"snapshot_failed", "failed"}));
  EXPECT_NE(replies.items[0].second.get<std::string>().find("nests too deep"), std::string::npos)
      << replies.items[0].second;
  EXPECT_EQ(replies.items[1].second["request_id"], "deep");
}

TEST_F(HistoryApi, PreloadEmitsTheBatchThenTheSnapshotThenSynced) {
  Replies replies(*feed_);
  // The leading colon and the lower case are there on purpose: the query checked below has to read
  // EURUSD and M5. A request id given by the caller is returned unchanged.
  const std::string id = feed_->send_chart_handshake(":eurusd", "m5", 120, "req-1");
  EXPECT_EQ(id, "req-1");
  ASSERT_TRUE(replies.wait_for(3));
  EXPECT_EQ(replies.names(), (std::vector<std::string>{"history_batch", "bars_snapshot", "history_synced"}));
  const Json& batch = replies.items[0].second;
  EXPECT_EQ(batch["request_id"], "req-1");
  EXPECT_EQ(batch["mode"], "preload");
  EXPECT_EQ(batch["source"], "storage_v3_bootstrap_local");
  ASSERT_EQ(batch["bars"].size(), 120u);
  // The bars run from oldest to newest, so the two edge fields have to agree with the last and the
  // first bar.
  EXPECT_EQ(batch["latest_broker_open_ts"], batch["bars"].back()["broker_open_ts"]);
  EXPECT_EQ(batch["oldest_broker_open_ts"], batch["bars"].front()["broker_open_ts"]);
  EXPECT_EQ(batch["has_more"], true);
  EXPECT_GT(batch["current_day_start"].get<qint64>(), 0);
  // The snapshot payload is the bare array of bars, without the fields that surround them in the
  // batch.
  EXPECT_EQ(replies.items[1].second.size(), 120u);

  const auto sent = history_requests("bootstrap");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "symbol=EURUSD&timeframe=M5&limit=120");
  EXPECT_EQ(sent[0].header("Accept"), HISTORY_BOOTSTRAP_MEDIA_TYPE);
  EXPECT_EQ(sent[0].header("User-Agent"), "Vantrel-KELM");

  // Counters are reported as doubles. The line is red and connected is 0 because no live target
  // has been set; history requests alone do not open the live socket.
  const Json stats = feed_->get_stats();
  EXPECT_EQ(stats["requests"], 1.0);
  EXPECT_EQ(stats["errors"], 0.0);
  EXPECT_GT(stats["last_latency_ms"].get<double>(), 0.0);
  EXPECT_GE(stats["max_latency_ms"].get<double>(), stats["last_latency_ms"].get<double>());
  EXPECT_GT(stats["bytes_down"].get<double>(), 0.0);
  EXPECT_EQ(stats["live_line_state"], "red");
  EXPECT_EQ(stats["connected"], 0.0);
  EXPECT_EQ(stats["source"], "da_ravo_vivur");
}

TEST_F(HistoryApi, ContainersBuiltByTheTestReachTheReplies) {
  // The newer row comes first and the two rows have different forms, so the order checked below
  // can only come from sorting. There is no source field either, which brings out the default
  // name.
  const Json bootstrap{{"symbol", "EURUSD"},
                       {"timeframe", "M1"},
                       {"has_more", true},
                       {"next_cursor", 1700000040},
                       {"bridge_day_start", 1699920000},
                       {"current_day_start", 1700006400},
                       {"server_days", Json::array({Json{{"start", 1699920000}, {"end", 1700006400}}})},
                       {"b", Json::array({Json::array({1700000100, 1699992900, 1.2, 1.3, 1.1, 1.25, 5}),
                                          Json{{"b", 1700000040},
                                               {"u", 1699992840},
                                               {"o", 1.1},
                                               {"h", 1.2},
                                               {"l", 1.0},
                                               {"c", 1.2},
                                               {"v", 3}}})}};
  peer_->server().set_reply("/api/proxy/history/v1/bootstrap/",
                            LoopbackReply(200, make_history_container(BOOTSTRAP_MAGIC, bootstrap.dump())));
  const Json day{{"server_day_start", 1699833600}, {"server_day_end", 1699920000}, {"a", Json::array()}};
  // The header names and the value "TRUE" vary in case and still have to be understood. The day
  // start of 1 contradicts the container on purpose, while the cursor and the older flag are given
  // by the headers alone.
  peer_->server().set_reply(
      "/api/proxy/history/v1/day/",
      LoopbackReply(
          200, make_history_container(DAY_MAGIC, day.dump()),
          {{"x-vtl-has-older", "TRUE"}, {"X-VTL-Day-Start", "1"}, {"X-VTL-Next-Cursor", "1699833600"}}));
  Replies replies(*feed_);
  feed_->send_chart_handshake("EURUSD", "M1", 300, "built");
  feed_->request_history_before_broker("EURUSD", "M1", 1699920000, 2000, "built-day");
  // Three replies belong to the preload and one to the older page. The two requests may finish in
  // either order, so the replies are looked up by name instead of by position.
  ASSERT_TRUE(replies.wait_for(4));
  const Json* batch = replies.find("history_batch");
  ASSERT_TRUE(batch);
  // Sorted by broker open time, whatever the row form.
  ASSERT_EQ((*batch)["bars"].size(), 2u);
  EXPECT_EQ((*batch)["bars"][0]["broker_open_ts"], 1700000040);
  EXPECT_EQ((*batch)["bars"][1]["close"], 1.25);
  EXPECT_EQ((*batch)["source"], "history_day_bootstrap_api");
  EXPECT_EQ((*batch)["next_cursor"], 1700000040);
  EXPECT_EQ((*batch)["bridge_day_start"], 1699920000);
  EXPECT_EQ((*batch)["server_days"].size(), 1u);
  const Json* page = replies.find("history_before");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["has_more"], true);
  EXPECT_EQ((*page)["target_day_start"], 1699833600);  // the container wins over the header
  EXPECT_EQ((*page)["target_day_end"], 1699920000);
  EXPECT_EQ((*page)["next_cursor"], 1699833600);
  // Neither the container nor the headers say that the day is valid, so the flag falls back to
  // false.
  EXPECT_EQ((*page)["server_day_valid"], false);
  EXPECT_EQ((*page)["source"], "history_day_api");

  // A container cut short by the test is a failure, not an empty success.
  const std::string whole = make_history_container(BOOTSTRAP_MAGIC, bootstrap.dump());
  peer_->server().set_reply("/api/proxy/history/v1/bootstrap/",
                            LoopbackReply(200, whole.substr(0, whole.size() - 9)));
  feed_->send_chart_handshake("EURUSD", "M1", 300, "cut");
  ASSERT_TRUE(replies.wait_for(6));
  // The four earlier replies fill positions 0 to 3, so the failure of the cut container starts at
  // 4. It emits two signals, yet the statistics count it as one error.
  EXPECT_EQ(replies.items[4].first, "snapshot_failed");
  EXPECT_NE(replies.items[4].second.get<std::string>().find("truncated"), std::string::npos);
  EXPECT_EQ(replies.items[5].second["request_id"], "cut");
  EXPECT_EQ(feed_->get_stats()["errors"], 1.0);
}

TEST_F(HistoryApi, ASecondPreloadSupersedesTheFirst) {
  peer_->set_fault(PeerFault::Slow, PeerSurface::History);
  Replies replies(*feed_);
  feed_->send_chart_handshake("EURUSD", "M1", 50, "first");
  // The first request has to reach the server before the second is made. Otherwise the test might
  // cover a job that had not yet been sent instead of a running call whose reply must be dropped.
  ASSERT_TRUE(peer_->server().wait_for_requests(1, 5000));
  feed_->send_chart_handshake("EURUSD", "M1", 60, "second");
  ASSERT_TRUE(replies.wait_for(3));
  QTest::qWait(1200);  // the first call has answered by now; its reply must not come
  ASSERT_EQ(replies.names(), (std::vector<std::string>{"history_batch", "bars_snapshot", "history_synced"}));
  EXPECT_EQ(replies.items[0].second["request_id"], "second");
  EXPECT_EQ(replies.items[0].second["bars"].size(), 60u);
  // A superseded call is not a failure: it leaves the error count at 0 and emits no failure
  // signal.
  EXPECT_EQ(feed_->get_stats()["errors"], 0.0);
}

TEST_F(HistoryApi, TheThirtyThirdRegistrationIsRefused) {
  // The slow server keeps the first 32 requests pending, so the table is still full when the next
  // one is offered.
  peer_->set_fault(PeerFault::Slow, PeerSurface::History);
  Replies replies(*feed_);
  // Older pages have no lane, so none supersedes another.
  for (int i = 0; i < 32; ++i)
    feed_->request_history_before_broker("EURUSD", "M5", 1700000000 - i * 86400, 100,
                                         "older-" + std::to_string(i));
  EXPECT_TRUE(replies.items.empty());
  feed_->request_history_before_broker("EURUSD", "M5", 1600000000, 100, "older-32");
  ASSERT_TRUE(replies.wait_for(2, 2000));
  // The refusal comes ahead of the delayed replies, so it takes the first position. A refused
  // older page still gets a history_before, with a reason and an empty bar list, followed by the
  // general failure signal; a caller waiting for that page is therefore answered.
  EXPECT_EQ(replies.items[0].first, "history_before");
  EXPECT_EQ(replies.items[0].second["request_id"], "older-32");
  EXPECT_EQ(replies.items[0].second["reason"], "history request queue is full or feed is stopped");
  EXPECT_EQ(replies.items[0].second["bars"].size(), 0u);
  EXPECT_EQ(replies.items[1].first, "failed");
  EXPECT_EQ(replies.items[1].second["request_id"], "older-32");
  // A preload on a lane of its own is refused too while the table is full.
  feed_->send_chart_handshake("XAUUSD", "M1", 10, "preload-x");
  ASSERT_TRUE(replies.wait_for(4, 2000));
  // A refused preload is answered with snapshot_failed, not with an empty history_before as for an
  // older page.
  EXPECT_EQ(replies.items[2].first, "snapshot_failed");
}

TEST_F(HistoryApi, TheDayReplyCarriesTheDayHeaders) {
  Replies replies(*feed_);
  const qint64 now_broker = peer_->market().to_broker_s(peer_->market().now_ms() / 1000);
  // The day starts at midnight on the broker's clock, so the time is converted before it is
  // rounded down. Rounding UTC time instead could pick another day.
  const qint64 today = LocalMarket::bucket_start(now_broker, "D1");
  feed_->request_history_before_broker("BTCUSD", "H1", today, 2000, "day-1", "lazy");
  ASSERT_TRUE(replies.wait_for(1));
  ASSERT_EQ(replies.items[0].first, "history_before");
  const Json& page = replies.items[0].second;
  const auto sent = history_requests("day");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query,
            "symbol=BTCUSD&timeframe=H1&before_broker_open_ts=" + std::to_string(today) + "&count=2000");
  EXPECT_EQ(sent[0].header("Accept"), HISTORY_DAY_MEDIA_TYPE);
  EXPECT_EQ(page["request_id"], "day-1");
  EXPECT_EQ(page["mode"], "older");
  EXPECT_EQ(page["source"], "storage_v3_day_local");
  EXPECT_EQ(page["has_more"], true);
  EXPECT_EQ(page["server_day_valid"], true);
  // A page that ends before today is the whole of yesterday, which makes 24 bars at H1. The next
  // cursor is the start of that day, so passing it back asks for the day before.
  EXPECT_EQ(page["target_day_start"], today - 86400);
  EXPECT_EQ(page["target_day_end"], today);
  EXPECT_EQ(page["next_cursor"], today - 86400);
  EXPECT_EQ(page["bars"].size(), 24u);
  EXPECT_EQ(page["server_days"].size(), 1u);
}

// Replay walks older pages under one request id, asking for the next page as
// soon as a reply comes. Asked from inside the reply, the worker that sent it
// is still running: the next page must still go out and be answered.
TEST_F(HistoryApi, AnIdAskedAgainWhileItsLastJobFinishesGetsItsOwnReply) {
  Replies replies(*feed_);
  const qint64 now_broker = peer_->market().to_broker_s(peer_->market().now_ms() / 1000);
  const qint64 today = LocalMarket::bucket_start(now_broker, "D1");
  QObject inside_the_reply;
  // The slot below is connected directly, so it runs on whichever thread emits the reply; the
  // counter is atomic for that reason.
  std::atomic<int> asked{0};
  QObject::connect(
      feed_.get(), &DpChartFeed::history_before, &inside_the_reply,
      [&](const QString&, const QString&, const Json& page) {
        // The first reply sees 0 and asks for one more page. The second sees 1 and returns, which
        // ends the walk after two pages.
        if (asked++ > 0) return;
        const qint64 next = page.value("next_cursor", qint64(0));
        feed_->request_history_before_broker("BTCUSD", "H1", next, 2000, "walk", "lazy");
      },
      Qt::DirectConnection);
  feed_->request_history_before_broker("BTCUSD", "H1", today, 2000, "walk", "lazy");
  ASSERT_TRUE(replies.wait_for(2, 10000)) << replies.items.size() << " replies";
  ASSERT_EQ(replies.names(), (std::vector<std::string>{"history_before", "history_before"}));
  // The first page ends at today's start and the second exactly one day earlier. Both share one
  // id, so the day bounds are what prove that the second request got its own reply and not a
  // repeat of the first.
  EXPECT_EQ(replies.items[0].second["target_day_end"], today);
  EXPECT_EQ(replies.items[1].second["request_id"], "walk");
  EXPECT_EQ(replies.items[1].second["target_day_end"], today - 86400);
  EXPECT_EQ(history_requests("day").size(), 2u);
}

TEST_F(HistoryApi, ARecoverySendsItsCursorAndARealLimit) {
  Replies replies(*feed_);
  const qint64 now_broker = peer_->market().to_broker_s(peer_->market().now_ms() / 1000);
  // Rounds down to the full minute and goes back five bars of M1. For 1700000130 the division
  // gives 28333335, the product 1700000100 and the cursor 1699999800. An uneven value would not
  // match the open time of any bar.
  const qint64 cursor = now_broker / 60 * 60 - 300;
  feed_->request_chart_sync_broker("ETHUSD", "M1", cursor, 100, "sync-1");
  ASSERT_TRUE(replies.wait_for(1));
  // A recovery emits the batch alone, without the snapshot and synced signals of a preload. Its
  // oldest bar is the cursor itself, so the range includes that bar.
  EXPECT_EQ(replies.names(), (std::vector<std::string>{"history_batch"}));
  EXPECT_EQ(replies.items[0].second["mode"], "recover");
  EXPECT_EQ(replies.items[0].second["oldest_broker_open_ts"], cursor);
  const auto sent = history_requests("bootstrap");
  ASSERT_EQ(sent.size(), 1u);
  // The caller asked for 100 bars and the request carries 600: the limit sent is raised for a
  // recovery.
  EXPECT_EQ(sent[0].query_value("limit"), "600");
  EXPECT_EQ(sent[0].query_value("from_broker_open_ts"), std::to_string(cursor));
  // Without a cursor it is a preload of at least 300 bars.
  feed_->request_chart_sync_broker("ETHUSD", "M1", 0, 100, "sync-2");
  // One reply came from the recovery and three come from the preload. The requested 100 is raised
  // to 300 here.
  ASSERT_TRUE(replies.wait_for(4));
  EXPECT_EQ(history_requests("bootstrap").back().query_value("limit"), "300");
}

TEST_F(HistoryApi, FailuresAreReportedWithTheirRequestIds) {
  struct Case {
    PeerFault fault;
    std::string snapshot_message;  // "" when the text varies
    std::string older_reason;
  };
  const std::vector<Case> cases = {
      {PeerFault::Truncating, "", "request-error"},
      {PeerFault::Garbage, "", "request-error"},
      {PeerFault::BadGateway, "history api http 502", "http-502"},
  };
  // The feed is shared by the cases and its error count is not reset between them, so the expected
  // value grows by two in each: 2, 4, then 6.
  int errors = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    peer_->set_fault(c.fault, PeerSurface::History);
    // A new record for each case starts the positions at 0 again, and the connections of the
    // previous one ended with its context.
    Replies replies(*feed_);
    feed_->send_chart_handshake("EURUSD", "M1", 30, "boot");
    ASSERT_TRUE(replies.wait_for(2));
    EXPECT_EQ(replies.names(), (std::vector<std::string>{"snapshot_failed", "failed"}));
    if (!c.snapshot_message.empty()) {
      EXPECT_EQ(replies.items[0].second, c.snapshot_message);
    }
    else
      EXPECT_NE(replies.items[0].second.get<std::string>().find("history container"), std::string::npos);
    EXPECT_EQ(replies.items[1].second["request_id"], "boot");
    EXPECT_EQ(replies.items[1].second["action"], "preload");

    feed_->request_history_before_broker("EURUSD", "M1", 1714950000, 100, "page");
    ASSERT_TRUE(replies.wait_for(4));
    EXPECT_EQ(replies.items[2].first, "history_before");
    EXPECT_EQ(replies.items[2].second["request_id"], "page");
    // The reason separates an answer with an HTTP error status, "http-502", from a reply that
    // could not be used, "request-error".
    EXPECT_EQ(replies.items[2].second["reason"], c.older_reason);
    EXPECT_EQ(replies.items[3].second["request_id"], "page");
    errors += 2;
    EXPECT_EQ(feed_->get_stats()["errors"], static_cast<double>(errors));
  }
  EXPECT_NE(feed_->get_stats()["last_error"].get<std::string>().find("history api"), std::string::npos);

  // An unknown symbol answers 404; an unsupported timeframe never leaves.
  peer_->set_fault(PeerFault::None);
  Replies replies(*feed_);
  feed_->request_history_before_broker("NOPE", "M1", 1714950000, 100, "nope");
  feed_->send_chart_handshake("EURUSD", "MN1", 10, "mn1");
  // Two failed requests give two signals each. One is refused locally and the other waits for the
  // server, so the order is left open and the replies are found by name.
  ASSERT_TRUE(replies.wait_for(4));
  const Json* page = replies.find("history_before");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["reason"], "http-404");
  const Json* refused = replies.find("snapshot_failed");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused,
            "history api unsupported timeframe: EURUSD/MN1; supported=M1/M5/M15/M30/H1/H2/H4/D1/W1");
}

TEST_F(HistoryApi, AStopDropsTheReplyOfARunningJob) {
  peer_->set_fault(PeerFault::Slow, PeerSurface::History);
  Replies replies(*feed_);
  feed_->send_chart_handshake("EURUSD", "M1", 30, "before-stop");
  ASSERT_TRUE(peer_->server().wait_for_requests(1, 5000));
  // The same feed is stopped and started again while the call is running. Being active once more
  // must not make it accept a reply that belongs to the time before the stop.
  feed_->stop();
  feed_->start();
  // Longer than the 800 ms delay of the server, so the old answer has had time to arrive and an
  // empty list shows that it was dropped.
  QTest::qWait(1300);
  EXPECT_TRUE(replies.items.empty());
  feed_->send_chart_handshake("EURUSD", "M1", 30, "after-start");
  ASSERT_TRUE(replies.wait_for(3));
  EXPECT_EQ(replies.items[0].second["request_id"], "after-start");
}

// A history server that never answers holds neither the feed's teardown
// nor the exit: the running calls are given up and their replies dropped.
TEST_F(HistoryApi, TeardownGivesUpCallsToASilentServer) {
  peer_->set_fault(PeerFault::Silent, PeerSurface::History);
  Replies replies(*feed_);
  feed_->send_chart_handshake("EURUSD", "M1", 30, "silent-1");
  feed_->request_history_before_broker("XAUUSD", "M1", 1700000000, 300, "silent-2", "lazy");
  // Both calls have to be waiting on the server before the teardown is timed; a job that had not
  // yet been sent would be easier to give up.
  ASSERT_TRUE(peer_->server().wait_for_requests(2, 5000));
  QElapsedTimer timer;
  timer.start();
  // Destroys the feed without calling stop() first, so the destructor has to end the running calls
  // by itself within the time checked below.
  feed_.reset();
  EXPECT_LT(timer.elapsed(), 1500);
  // Gives signals that might still be queued a chance to arrive before the list is checked.
  QTest::qWait(200);
  EXPECT_TRUE(replies.items.empty());
  // TearDown calls stop() through feed_, so an idle feed takes the place of the destroyed one. Its
  // base is empty, which yields no URL to call.
  feed_ = std::make_unique<HistoryFeed>(nullptr, [] { return std::string(); });
}

// The live line of the statistics, with the feed's live socket on the
// peer: green while packs arrive, yellow once they are 6 s old, red when
// nothing is connected.
TEST(HistoryApiStats, TheLiveLineFollowsThePeersPacks) {
  LocalPeer::Options options;
  options.live_interval_ms = 200;
  LocalPeer peer(options);
  // The feed gets a pointer to this clock, so the clock is declared before it and outlives it. The
  // same holds for the peer.
  ManualClock clock(QDateTime::currentMSecsSinceEpoch());
  const std::string base = peer.api_base();
  HistoryFeed feed(
      nullptr, [base] { return base; }, DpChartFeedOptions{&clock, {}, 1});
  EXPECT_EQ(feed.get_stats()["live_line_state"], "red");
  // Crypto, which the peer trades on weekends too: the test runs on any day.
  feed.set_live_chart_targets({{"1", {"BTCUSD", "M5"}}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return feed.get_stats()["live_line_state"] == "green"; }, 10000))
      << feed.get_stats().dump();
  EXPECT_EQ(feed.get_stats()["connected"], 1.0);
  EXPECT_EQ(feed.get_stats()["stream_targets"], 1.0);
  EXPECT_EQ(feed.get_stats()["last_live_data_kind"], "current_pack");
  EXPECT_GT(feed.get_stats()["requests"].get<double>(), 0.0);  // the subscribe message
  EXPECT_EQ(peer.server().socket_requests().at(0).path, "/ws/proxy/live/");

  peer.set_fault(PeerFault::Silent, PeerSurface::Live);
  // Two intervals of 200 ms let packs that are already on their way arrive before the clock moves.
  // One handled after the jump would count as new and keep the line green.
  QTest::qWait(400);
  // Seven seconds take the last pack past the limit of 6 s without a real wait. The socket is
  // still connected, so the line turns yellow and not red.
  clock.advance_ms(7000);
  EXPECT_EQ(feed.get_stats()["live_line_state"], "yellow");
  feed.stop();
}

TEST(ChartSourceRouter, EveryAccountKindChartsFromTheVantrelPipeline) {
  // With no account selected the decision is the same as for a data-only account, including the
  // general reason without an account kind.
  const ChartSourceDecision none = decide_chart_source(nullptr, true, true);
  EXPECT_EQ(none, (ChartSourceDecision{"vantrel_server", "Vantrel", "vantrel catalog/live pipeline", false}));
  struct Case {
    const char* key;
    const char* reason;
  };
  // The key, the display name and the fallback flag are the same for these accounts; only the
  // reason changes with the kind. Remote, local and broker keys all count as trading accounts.
  const Case cases[] = {
      {"vantrel:data-only", "vantrel catalog/live pipeline"},
      {"vantrel:demo:1001", "chart source pinned to vantrel live pipeline for demo account"},
      {"vantrel:remote:7", "chart source pinned to vantrel live pipeline for trading account"},
      {"darid-izor:local:1", "chart source pinned to vantrel live pipeline for trading account"},
      {"broker:local:9", "chart source pinned to vantrel live pipeline for trading account"},
      {"ruvo:not-implemented", "chart source pinned to vantrel live pipeline for manager account"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const SelectedTradeAccount selection = parse_selected_trade_account_state(c.key);
    const ChartSourceDecision decision = decide_chart_source(&selection);
    EXPECT_EQ(decision.key, "vantrel_server");
    EXPECT_EQ(decision.display, "Vantrel");
    EXPECT_EQ(decision.reason, c.reason);
    EXPECT_FALSE(decision.fallback);
    // Setting both flags has to leave the whole decision unchanged, so neither of them can move an
    // account to another source.
    EXPECT_EQ(decide_chart_source(&selection, true, true), decision);
  }
}

}  // namespace dp_history_api_test
}  // namespace vantrel::test
