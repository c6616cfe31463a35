// The local peer seen from outside: real HTTP and WebSocket clients on
// 127.0.0.1, containers and frames read back with a decoder written here.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QWebSocket>

#include <zlib.h>

#include <cstring>

#include "core/clock.h"
#include "core/http_request.h"
#include "core/json.h"
#include "support/local_peer.h"

namespace vantrel::test {
namespace local_peer_test {

// 2024-05-06 (a Monday) 09:30:15 UTC.
constexpr qint64 MONDAY_MS = 1714987815000;

// Decompresses in 64 KiB rounds and reports through ok whether the stream reached its end. The
// sign of window_bits picks the framing: 15 expects the zlib header and checksum of the history
// containers, -15 takes bare deflate as the live socket sends it. On failure the text decoded so
// far is still returned, so callers look at ok first.
std::string inflate_with(std::string_view data, int window_bits, bool* ok) {
  z_stream stream{};
  *ok = false;
  // zlib reads the allocator and input fields here, which is why stream is zeroed: null allocators
  // select its own. ok is already false, so leaving early counts as a failure.
  if (inflateInit2(&stream, window_bits) != Z_OK) return {};
  std::string out;
  char buffer[65536];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  // inflate gives Z_OK while it makes progress. Input that stops early ends in Z_BUF_ERROR and
  // damaged input in Z_DATA_ERROR; both leave the loop with ok false.
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  *ok = rc == Z_STREAM_END;
  return out;
}

// The container as the history API lays it out; nothing when broken.
std::optional<Json> read_container(const std::string& data, std::string_view magic) {
  // The layout is the magic, two little-endian 32-bit words and the compressed body. Asking for
  // magic plus 8 bytes first keeps both u32 reads below inside data.
  if (data.size() < magic.size() + 8 || data.compare(0, magic.size(), magic) != 0) return std::nullopt;
  const auto u32 = [&](std::size_t at) {
    quint32 v = 0;
    // The lowest byte comes first, so 01 00 00 00 reads as 1. Without the step through unsigned
    // char, a byte from 0x80 up could be sign-extended and set the upper bits of v too.
    for (int i = 0; i < 4; ++i)
      v |= static_cast<quint32>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    return v;
  };
  if (u32(magic.size()) != 1) return std::nullopt;
  const quint32 length = u32(magic.size() + 4);
  // length comes from the reply itself, so it is held against the bytes that really arrived. Bytes
  // after the announced body are not looked at.
  if (data.size() < magic.size() + 8 + length) return std::nullopt;
  bool ok = false;
  const std::string text = inflate_with(std::string_view(data).substr(magic.size() + 8, length), 15, &ok);
  if (!ok) return std::nullopt;
  // The tests index the payload by name, so text that parses to an array or a plain value counts
  // as broken too.
  auto json = parse_json(text);
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

// Holds one peer and the clock it runs on. There is no peer until a test calls start(), which
// leaves room to move the clock or change the options first; get() needs the started peer. The
// clock stands at MONDAY_MS until a test moves it, so expected times can be exact.
class LocalPeerTest : public ::testing::Test {
 protected:
  LocalPeer::Options options() {
    LocalPeer::Options o;
    o.clock = &clock_;
    o.live_interval_ms = 100;
    o.control_interval_ms = 100;
    o.slow_ms = 700;
    return o;
  }

  HttpResponse get(const std::string& path, HttpHeaders headers = {}, double timeout_s = 5.0) {
    config::RequestOptions request_options;
    request_options.timeout_s = timeout_s;
    return http_get(peer_->base_url() + path, std::move(headers), request_options);
  }

  void start(LocalPeer::Options o) { peer_ = std::make_unique<LocalPeer>(std::move(o)); }

  // The peer is given a pointer to this clock, so the clock is declared first: members are
  // destroyed in reverse order, and the peer goes before it.
  ManualClock clock_{MONDAY_MS};
  std::unique_ptr<LocalPeer> peer_;
};

TEST_F(LocalPeerTest, MarketIsTheSameForTheSameSeedAndClosedAtTheWeekend) {
  const LocalMarket a({7, 120, 30}, clock_);
  const LocalMarket b({7, 120, 30}, clock_);
  const LocalMarket other({8, 120, 30}, clock_);
  const PeerSymbol& eur = *find_peer_symbol("eurusd");
  // 09:30:15 floors to 09:30:00, and an hour less gives 08:30 UTC: a complete bar on a trading
  // day.
  const qint64 minute = MONDAY_MS / 1000 / 60 * 60 - 3600;
  const auto bar = a.m1_bar(eur, minute);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->open, b.m1_bar(eur, minute)->open);
  EXPECT_NE(bar->close, other.m1_bar(eur, minute)->close);
  EXPECT_EQ(bar->broker_open_ts, minute + 7200);
  EXPECT_NEAR(bar->open, 1.085, 0.1);
  EXPECT_LE(bar->low, std::min(bar->open, bar->close));
  EXPECT_GE(bar->high, std::max(bar->open, bar->close));
  // Five digits: the price is a whole number of points.
  EXPECT_NEAR(bar->close * 1e5, std::round(bar->close * 1e5), 1e-6);
  // The close of one minute is the open of the next.
  EXPECT_EQ(bar->close, a.m1_bar(eur, minute + 60)->open);

  // Saturday noon broker time: currencies closed, crypto trades.
  const qint64 saturday_utc = (MONDAY_MS / 1000) - 2 * 86400;
  EXPECT_FALSE(a.m1_bar(eur, saturday_utc / 60 * 60));
  EXPECT_TRUE(a.m1_bar(*find_peer_symbol("BTCUSD"), saturday_utc / 60 * 60));
  // Friday 21:59 UTC is broker 23:59, still open; 22:00 UTC is Saturday.
  const qint64 friday_close = (MONDAY_MS / 1000 / 86400) * 86400 - 2 * 86400 - 7200;
  // Monday 00:00 UTC less two days is Saturday 00:00; less the broker's two hours it is Friday
  // 22:00 UTC, the first minute without a bar.
  EXPECT_TRUE(a.m1_bar(eur, friday_close - 60));
  EXPECT_FALSE(a.m1_bar(eur, friday_close));
}

TEST_F(LocalPeerTest, HigherTimeframesAggregateTheMinutesAndTheLiveBarGrowsIntoTheClosedOne) {
  const LocalMarket market({1, 120, 30}, clock_);
  const PeerSymbol& gold = *find_peer_symbol("XAUUSD");
  // Broker time is 11:30:15; an hour back is 10:30:15, whose H1 bucket starts at 10:00. Stepping
  // back picks the last whole hour, so its sixty minutes all exist and the bar is closed.
  const qint64 hour_broker = LocalMarket::bucket_start(market.to_broker_s(MONDAY_MS / 1000) - 3600, "H1");
  const auto h1 = market.bucket_bar(gold, "H1", hour_broker);
  ASSERT_TRUE(h1);
  double high = 0, low = 1e18, volume = 0;
  for (qint64 m = 0; m < 60; ++m) {
    const auto bar = market.m1_bar(gold, market.to_utc_s(hour_broker) + m * 60);
    ASSERT_TRUE(bar);
    if (m == 0) { EXPECT_EQ(bar->open, h1->open); }
    if (m == 59) { EXPECT_EQ(bar->close, h1->close); }
    high = std::max(high, bar->high);
    low = std::min(low, bar->low);
    volume += bar->volume;
  }
  EXPECT_EQ(h1->high, high);
  EXPECT_EQ(h1->low, low);
  EXPECT_EQ(h1->volume, volume);
  EXPECT_TRUE(h1->closed);

  const qint64 minute_ms = MONDAY_MS / 60'000 * 60'000;
  // One minute seen at 1 s, at 59.6 s and whole. A partial bar may only widen: high and volume go
  // up, low goes down, open is fixed from the start. Otherwise the live bar would disagree with
  // the closed one that replaces it.
  const auto early = market.m1_partial(gold, minute_ms + 1'000);
  const auto late = market.m1_partial(gold, minute_ms + 59'600);
  const auto closed = market.m1_bar(gold, minute_ms / 1000);
  ASSERT_TRUE(early && late && closed);
  EXPECT_FALSE(late->closed);
  EXPECT_EQ(early->open, closed->open);
  EXPECT_LE(late->high, closed->high);
  EXPECT_GE(late->low, closed->low);
  EXPECT_LE(early->high, late->high);
  EXPECT_LE(early->volume, late->volume);

  // The forming bucket: a W1 bar begins on broker Monday 00:00.
  const auto week = market.latest_bars(gold, "W1", 2);
  ASSERT_EQ(week.size(), 2u);
  // The D1 bucket serves as the expected value because the clock's day is itself a Monday, so day
  // and week start together. On another weekday the two would differ.
  EXPECT_EQ(week.back().broker_open_ts,
            LocalMarket::bucket_start(market.to_broker_s(MONDAY_MS / 1000), "D1"));
  EXPECT_FALSE(week.back().closed);
}

TEST_F(LocalPeerTest, SiteAnswersTheProbeTheTokenTheServerListAndTheAccounts) {
  start(options());
  const HttpHeaders token = {{"X-Desktop-Token", "local-dev"}};
  EXPECT_EQ(get("/updates/latest.json").status, 404);  // reachable, nothing published
  EXPECT_EQ(get("/backend/api").status, 200);
  EXPECT_EQ(get("/").status, 200);

  HttpRequest verify;
  verify.method = "POST";
  verify.url = peer_->base_url() + "/api/desktop/auth/verify";
  verify.headers = token;
  // The fallback given to value() is the opposite of what is expected, here and in the next check,
  // so a reply without the field fails.
  EXPECT_EQ(parse_json_object(http_request(verify).body).value("valid", false), true);
  verify.headers = {{"X-Desktop-Token", "other"}};
  EXPECT_EQ(parse_json_object(http_request(verify).body).value("valid", true), false);

  EXPECT_EQ(get("/api/public/data-servers/").status, 401);
  const Json servers = parse_json_object(get("/api/public/data-servers/", token).body);
  ASSERT_EQ(servers["servers"].size(), 1u);
  EXPECT_EQ(servers["servers"][0]["base_url"], peer_->base_url());
  const Json demo =
      parse_json_object(get("/api/desktop/demo-accounts/", {{"Authorization", "Bearer local-dev"}}).body);
  EXPECT_EQ(demo["results"][0]["account_no"], "1001");
  EXPECT_EQ(parse_json_object(get("/api/desktop/auth/me", token).body)["user"]["email"],
            "local-dev@127.0.0.1");
  EXPECT_TRUE(parse_json_object(get("/api/desktop/remote-accounts/", token).body)["results"].empty());

  HttpRequest consent;
  consent.method = "POST";
  consent.url = peer_->base_url() + "/api/desktop/darid-izor-consent/";
  consent.headers = {{"Authorization", "Bearer local-dev"}, {"Content-Type", "application/json"}};
  consent.body = R"({"event_id":"e-1","decision":"accepted"})";
  EXPECT_EQ(parse_json_object(http_request(consent).body).value("ok", false), true);
  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(peer_->consent_reports().size(), 1u);
  EXPECT_EQ(peer_->consent_reports()[0]["event_id"], "e-1");

  peer_->set_probe_status(502);  // the whole site looks down to the probe
  EXPECT_EQ(get("/updates/latest.json").status, 502);
  EXPECT_EQ(get("/backend/api").status, 502);
  EXPECT_EQ(get("/").status, 502);
  peer_->set_probe_status(200);

  peer_->set_public_messages(Json::array({Json{{"id", 1}, {"text", "Maintenance tonight"}}}));
  EXPECT_EQ(
      parse_json_object(get("/api/desktop/public-messages/?since_id=0&limit=50").body)["results"][0]["text"],
      "Maintenance tonight");
}

TEST_F(LocalPeerTest, DataServerServesCatalogSessionsAndReport) {
  start(options());
  const Json catalog = parse_json_object(get("/api/proxy/catalog/").body);
  ASSERT_EQ(catalog["rows"].size(), 10u);
  EXPECT_EQ(catalog["rows"][0]["symbol"], "XAUUSD");
  EXPECT_EQ(catalog["rows"][0]["digits"], 2);
  EXPECT_EQ(catalog["rows"][1]["point"], 0.00001);
  EXPECT_EQ(parse_json_object(get("/backend/api/chart/symbol-metadata").body)["rows"].size(), 10u);
  EXPECT_EQ(
      parse_json_object(get("/backend/api/session-settings").body)["session_setting"]["london_start_time"],
      "11:30");
  const Json report = parse_json_object(get("/backend/api/report/").body);
  EXPECT_EQ(report["storage"]["phase"], "running");
  // The clock's 09:30:15 UTC plus two hours. options() sets no offset, so this also pins the
  // peer's default of 120 minutes.
  EXPECT_EQ(report["storage"]["reference_tick_time_broker_text"], "2024-05-06 11:30:15");
}

TEST_F(LocalPeerTest, BootstrapContainerHoldsTheNewestBarsInEveryRowForm) {
  start(options());
  // Fetches and unpacks one reply. The checks are EXPECTs because gtest's ASSERT macros return
  // without a value and this lambda has to return one; callers assert the optional before they
  // dereference it.
  const auto fetch = [&](const std::string& query) {
    const HttpResponse reply = get("/api/proxy/history/v1/bootstrap/?" + query);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), BOOTSTRAP_MEDIA_TYPE);
    return read_container(reply.body, BOOTSTRAP_MAGIC);
  };
  const auto payload = fetch("symbol=EURUSD&timeframe=M1&limit=4320");
  ASSERT_TRUE(payload);
  const Json& rows = (*payload)["a"];
  ASSERT_EQ(rows.size(), 4320u);
  // Closed bars as arrays of seven, the forming one as a full row.
  ASSERT_TRUE(rows[0].is_array());
  EXPECT_EQ(rows[0].size(), 7u);
  EXPECT_EQ(rows.back()["confirmed"], false);
  EXPECT_EQ(rows.back()["broker_open_ts"], MONDAY_MS / 60'000 * 60 + 7200);
  // Over the weekend gap: Monday's first bar follows Friday's last.
  bool gap = false;
  // The last row is left out because it is an object and has no element 0. From Friday 23:59 to
  // Monday 00:00 is 172860 seconds, well over a day, while neighbours in a session are 60 apart.
  // 4320 minutes are three full trading days, so going back from Monday 11:30 must cross the
  // weekend.
  for (std::size_t i = 1; i + 1 < rows.size(); ++i)
    gap = gap || rows[i][0].get<qint64>() - rows[i - 1][0].get<qint64>() > 86400;
  EXPECT_TRUE(gap);
  EXPECT_EQ((*payload)["has_more"], true);
  EXPECT_EQ((*payload)["next_cursor"], rows[0][0]);
  // The offset is added before the division, so the day is cut in broker time: 11:30:15 floors to
  // Monday 00:00. Added afterwards, it would give 02:00.
  EXPECT_EQ((*payload)["current_day_start"], (MONDAY_MS / 1000 + 7200) / 86400 * 86400);
  EXPECT_FALSE((*payload)["server_days"].empty());

  peer_->set_row_form(HistoryRowForm::CompactObject);
  // The lookup has to cope with a leading colon and lower case. The row form changes on the
  // running peer, without a restart.
  const auto compact = fetch("symbol=:xauusd&timeframe=H1&limit=5");
  ASSERT_TRUE(compact);
  ASSERT_EQ((*compact)["a"].size(), 5u);
  EXPECT_TRUE((*compact)["a"][0].contains("b"));
  EXPECT_FALSE((*compact)["a"][0].contains("open"));

  peer_->set_row_form(HistoryRowForm::Full);
  const auto full = fetch("symbol=BTCUSD&timeframe=D1&limit=3");
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)["a"][0]["timeframe"], "D1");

  // A cursor asks for what came after it.
  const qint64 cursor = MONDAY_MS / 1000 + 7200 - 600;
  // The cursor is 11:20:15 broker time. The bars opening after it run from 11:21 to 11:30, the
  // last still forming, which makes ten; the limit of 600 is not reached.
  const auto recovered =
      fetch("symbol=EURUSD&timeframe=M1&limit=600&from_broker_open_ts=" + std::to_string(cursor));
  ASSERT_TRUE(recovered);
  EXPECT_EQ((*recovered)["a"].size(), 10u);

  EXPECT_EQ(get("/api/proxy/history/v1/bootstrap/?symbol=NOPE&timeframe=M1&limit=5").status, 404);
  EXPECT_EQ(get("/api/proxy/history/v1/bootstrap/?symbol=EURUSD&timeframe=MN1&limit=5").status, 400);
}

TEST_F(LocalPeerTest, DayContainerIsTheLastTradingDayBeforeTheCursorWithItsHeaders) {
  start(options());
  // Before Monday 00:00 broker time: the weekend is skipped, Friday comes back.
  const qint64 monday_broker = (MONDAY_MS / 1000 + 7200) / 86400 * 86400;
  // count is far above the bars in one day, so the size checked below is set by the day: 1440 / 5
  // = 288.
  const HttpResponse reply =
      get("/api/proxy/history/v1/day/?symbol=EURUSD&timeframe=M5&before_broker_open_ts=" +
          std::to_string(monday_broker) + "&count=2000");
  ASSERT_EQ(reply.status, 200);
  const auto payload = read_container(reply.body, DAY_MAGIC);
  ASSERT_TRUE(payload);
  const qint64 friday = monday_broker - 3 * 86400;
  EXPECT_EQ((*payload)["server_day_start"], friday);
  EXPECT_EQ((*payload)["a"].size(), 288u);
  EXPECT_EQ(reply.header("X-VTL-Day-Start"), std::to_string(friday));
  EXPECT_EQ(reply.header("X-VTL-Day-End"), std::to_string(friday + 86400));
  EXPECT_EQ(reply.header("X-VTL-Has-Older"), "true");
  // Sent as the next before_broker_open_ts, Friday's start asks for an earlier day, so paging back
  // does not repeat this one.
  EXPECT_EQ(reply.header("X-VTL-Next-Cursor"), std::to_string(friday));
  EXPECT_EQ(reply.header("X-VTL-Source"), "storage_v3_day_local");

  // Past the start of history nothing is left.
  const HttpResponse old =
      get("/api/proxy/history/v1/day/?symbol=EURUSD&timeframe=M5&before_broker_open_ts=" +
          std::to_string(monday_broker - 500 * 86400));
  // Running out of history is not an error: the reply is still a well-formed container, with no
  // rows and a header that ends the paging.
  const auto empty = read_container(old.body, DAY_MAGIC);
  ASSERT_TRUE(empty);
  EXPECT_TRUE((*empty)["a"].empty());
  EXPECT_EQ(old.header("X-VTL-Has-Older"), "false");
}

TEST_F(LocalPeerTest, FaultModesBreakTheHistoryApiAsNamed) {
  start(options());
  const std::string path = "/api/proxy/history/v1/bootstrap/?symbol=EURUSD&timeframe=M5&limit=50";
  struct Case {
    PeerFault fault;
    int status;
    bool decodes;
    bool times_out;
  };
  // Status alone does not tell a good reply from a bad one: Truncating and Garbage answer 200 and
  // are caught only by read_container. Silent gives no status, which shows as 0 together with
  // timed_out.
  const Case cases[] = {
      {PeerFault::None, 200, true, false},     {PeerFault::Slow, 200, true, false},
      {PeerFault::Silent, 0, false, true},     {PeerFault::Truncating, 200, false, false},
      {PeerFault::Garbage, 200, false, false}, {PeerFault::BadGateway, 502, false, false},
      {PeerFault::ServerError, 500, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    peer_->set_fault(c.fault, PeerSurface::History);
    QElapsedTimer timer;
    timer.start();
    // The 1.5 s timeout lies well above slow_ms, so Slow still gets through after about 0.7 s,
    // while Silent uses up the whole wait.
    const HttpResponse reply = get(path, {}, 1.5);
    EXPECT_EQ(reply.timed_out, c.times_out);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(read_container(reply.body, BOOTSTRAP_MAGIC).has_value(), c.decodes);
    if (c.fault == PeerFault::Slow) { EXPECT_GE(timer.elapsed(), 650); }
  }
  // A fault on one surface leaves the others alone.
  peer_->set_fault(PeerFault::BadGateway, PeerSurface::History);
  EXPECT_EQ(get("/api/proxy/catalog/").status, 200);
  peer_->set_fault(PeerFault::None);
  EXPECT_EQ(get(path).status, 200);
}

// A WebSocket client on the test's thread that keeps every frame.
struct SocketClient {
  QWebSocket socket;
  std::vector<QByteArray> binary;
  std::vector<QString> text;

  // The slots are connected before open(), so frames sent right after the handshake are not
  // missed. They capture this, so the client has to stay where it was built. open() only starts
  // the connection; tests call wait_connected() before they send.
  explicit SocketClient(const std::string& url) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [this](const QString& t) { text.push_back(t); });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                     [this](const QByteArray& b) { binary.push_back(b); });
    socket.open(QUrl(QString::fromStdString(url)));
  }
  bool wait_connected() {
    // qWaitFor runs the event loop while it waits. Without that the socket would make no progress
    // and no frame would reach the lists.
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
  }
  std::vector<Json> text_json() const {
    std::vector<Json> out;
    for (const auto& t : text) out.push_back(parse_json_object(t.toStdString()));
    return out;
  }
};

std::string ws_url(const LocalPeer& peer, const char* path) {
  return "ws://127.0.0.1:" + std::to_string(const_cast<LocalPeer&>(peer).server().port()) + path;
}

TEST_F(LocalPeerTest, LiveSocketSendsPlainPacksAndClosesTheBarAtTheMinute) {
  // 59.7 s into the minute, so the next packs cross it.
  clock_.set_wall_ms(MONDAY_MS / 60'000 * 60'000 + 59'700);
  // The manual clock stands still while real time passes, so packs keep showing the same forming
  // bar until advance_ms moves it.
  start(options());
  SocketClient client(ws_url(*peer_, "/ws/proxy/live/"));
  ASSERT_TRUE(client.wait_connected());
  client.socket.sendTextMessage(R"({"action":"subscribe","symbol":"EURUSD","timeframe":"M1"})");
  // Two replies come before the first pack, so frames 0 to 2 are in place once four have arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.text.size() >= 4; }, 5000));
  const auto frames = client.text_json();
  EXPECT_EQ(frames[0]["type"], "connected");
  EXPECT_EQ(frames[1]["type"], "subscribed");
  const Json& pack = frames[2]["payload"];
  EXPECT_EQ(frames[2]["type"], "live_tick");
  EXPECT_EQ(pack["current_pack"], true);
  ASSERT_EQ(pack["bars"].size(), 2u);
  EXPECT_EQ(pack["bars"][0]["status"], "closed");
  EXPECT_EQ(pack["bars"][1]["status"], "current");
  EXPECT_EQ(pack["tick"]["broker_offset_minutes"], 120);
  const qint64 forming = pack["bars"][1]["broker_open_ts"].get<qint64>();

  // 59.7 s plus 0.5 s is 0.2 s into the next minute.
  clock_.advance_ms(500);
  const std::size_t seen = client.text.size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.text.size() > seen; }, 5000));
  const Json next = parse_json_object(client.text.back().toStdString())["payload"];
  // The bar that was forming is now closed, as history will serve it.
  EXPECT_EQ(next["bars"][0]["broker_open_ts"], forming);
  EXPECT_EQ(next["bars"][0]["confirmed"], true);
  const auto closed = peer_->market().m1_bar(*find_peer_symbol("EURUSD"), peer_->market().to_utc_s(forming));
  ASSERT_TRUE(closed);
  EXPECT_EQ(next["bars"][0]["close"], closed->close);
  EXPECT_EQ(next["bars"][1]["broker_open_ts"], forming + 60);
  EXPECT_EQ(peer_->open_live_sockets(), 1);
}

TEST_F(LocalPeerTest, LiveSocketSendsCompactAndDeflatedFramesWhenAsked) {
  start(options());
  SocketClient client(ws_url(*peer_, "/ws/proxy/live/"));
  ASSERT_TRUE(client.wait_connected());
  client.socket.sendTextMessage(
      R"({"action":"subscribe","symbol":"XAUUSD","timeframe":"M1","compact":true,"accept_compression":true})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.binary.size() >= 2; }, 5000));
  // A reference into the list, so it is used up before the next qWaitFor, which may append frames
  // and move the storage.
  const QByteArray& frame = client.binary.back();
  ASSERT_TRUE(frame.startsWith("fxdpz1:"));
  bool ok = false;
  // Skips the seven characters of the prefix; what follows is deflate without a zlib header, hence
  // -15.
  const std::string text = inflate_with(std::string_view(frame.constData() + 7, frame.size() - 7), -15, &ok);
  ASSERT_TRUE(ok);
  const Json compact = parse_json_object(text);
  EXPECT_EQ(compact["_"], "rure1");
  EXPECT_EQ(compact["S"], "live_tick");
  EXPECT_EQ(compact["4"]["r"], true);
  EXPECT_TRUE(compact["4"]["w"][1].contains("i"));  // open
  EXPECT_TRUE(compact["4"]["w"][1].contains("utc_time_msc"));

  // The form changes under a running subscription, so text frames must arrive without a new
  // subscribe, although the client asked for compression. The count is taken first so that earlier
  // text frames do not satisfy the wait.
  peer_->set_live_form(LiveForm::Compact);
  const std::size_t texts = client.text.size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.text.size() > texts; }, 5000));
  EXPECT_EQ(parse_json_object(client.text.back().toStdString())["_"], "rure1");
}

TEST_F(LocalPeerTest, LiveSocketFaults) {
  start(options());
  peer_->set_fault(PeerFault::Garbage, PeerSurface::Live);
  SocketClient garbage(ws_url(*peer_, "/ws/proxy/live/"));
  ASSERT_TRUE(garbage.wait_connected());
  garbage.socket.sendTextMessage(R"({"action":"subscribe","symbol":"EURUSD","timeframe":"M1"})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return garbage.text.size() + garbage.binary.size() >= 5; }, 5000));
  for (const auto& f : garbage.text_json()) EXPECT_FALSE(f.contains("type"));

  peer_->set_fault(PeerFault::BadGateway, PeerSurface::Live);
  SocketClient refused(ws_url(*peer_, "/ws/proxy/live/"));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
  EXPECT_TRUE(refused.text.empty());

  peer_->set_fault(PeerFault::Silent, PeerSurface::Live);
  SocketClient silent(ws_url(*peer_, "/ws/proxy/live/"));
  // Silent still completes the handshake and withholds only the frames, so the socket state alone
  // does not show the fault.
  ASSERT_TRUE(silent.wait_connected());
  silent.socket.sendTextMessage(R"({"action":"subscribe","symbol":"EURUSD","timeframe":"M1"})");
  // Four live intervals of 100 ms, enough for a working peer to have sent something.
  QTest::qWait(400);
  EXPECT_TRUE(silent.text.empty() && silent.binary.empty());
}

TEST_F(LocalPeerTest, ControlSocketSendsTheStorageStateAndTheBrokerClock) {
  start(options());
  SocketClient client(ws_url(*peer_, "/ws/proxy/control/"));
  ASSERT_TRUE(client.wait_connected());
  // No subscribe is sent: this socket speaks as soon as it is open, and the checks below rely on
  // the order of its first three frames.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.text.size() >= 3; }, 5000));
  const auto frames = client.text_json();
  EXPECT_EQ(frames[0]["type"], "control_state");
  EXPECT_EQ(frames[0]["payload"]["phase"], "running");
  EXPECT_EQ(frames[1]["payload"]["type"], "catalog_refresh");
  EXPECT_EQ(frames[2]["payload"]["type"], "storage_time");
  EXPECT_EQ(frames[2]["payload"]["broker_time_msc"], MONDAY_MS + 7'200'000);
  EXPECT_EQ(frames[2]["payload"]["broker_time_text"], "2024-05-06 11:30:15");
  const auto requests = peer_->server().socket_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/ws/proxy/control/");
}

}  // namespace local_peer_test
}  // namespace vantrel::test
