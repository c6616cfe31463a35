/*
 * Runs a ServerManager against a loopback peer that publishes the server list, with a temporary
 * store and mostly a fake pinger, so that choice, failover and restoring can be watched without
 * real hosts. An environment override points the manager at the peer, and stored values count only
 * together with the site base saved beside them. The fixture records the manager's signals; tests
 * change which hosts answer and wait with qWaitFor, which runs the event loop that delivers queued
 * signals. The remaining tests call the normalising rules and the ping functions directly.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/general_settings.h"
#include "servers/manager.h"
#include "servers/ping.h"
#include "support/local_peer.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"

namespace vantrel {
namespace manager_test {

using test::LocalPeer;
using test::LoopbackReply;
using test::ScopedEnv;

constexpr const char* kToken = "VANTREL-servers-token";
// An upper bound only: each wait ends as soon as its condition holds.
constexpr int kDeadlineMs = 5000;

LocalPeer::Options peer_options() {
  LocalPeer::Options options;
  options.token = kToken;
  return options;
}

// Hosts answer while they are up; every ping is counted.
class FakePinger {
 public:
  void set_up(const std::string& host, bool up) {
    std::lock_guard lock(mu_);
    up_[host] = up;
  }
  // The returned callable captures this, so the FakePinger has to outlive every manager that was
  // given it.
  Pinger pinger() {
    return [this](const std::string& host, int) {
      std::lock_guard lock(mu_);
      ++pings_[host];
      // operator[] adds an unknown host as false, so a host that was not set up does not answer.
      // The 12 comes back later as rtt_ms in the snapshot.
      return up_[host] ? PingResult{true, 12} : PingResult{};
    };
  }
  int pings(const std::string& host) {
    std::lock_guard lock(mu_);
    return pings_[host];
  }

 private:
  // Guards both maps, because the test flips and reads hosts while the manager may be pinging.
  std::mutex mu_;
  std::map<std::string, bool> up_;
  std::map<std::string, int> pings_;
};

// What the manager said, received on the test's thread.
struct Heard {
  std::vector<std::string> statuses;
  // Base URL and reason of each selection, in the order received.
  std::vector<std::pair<std::string, std::string>> selections;
  std::vector<QVariantList> snapshots;

  bool has_status(const std::string& s) const {
    return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
  }
};

class ServerManagerTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(site.listening());
    EXPECT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
    publish(R"([
      {"name": "Alpha", "host": "alpha.test", "port": 8443, "scheme": "https"},
      {"title": "Beta", "base_url": "https://beta.test/"},
      {"name": "Off", "host": "off.test", "is_active": false},
      {"name": "Alpha again", "base_url": "https://alpha.test:8443"}
    ])");
    pinger.set_up("alpha.test", true);
    pinger.set_up("beta.test", true);
  }

  // The site publishes this list in place of the peer's own.
  void publish(const std::string& body) {
    site.server().set_reply(DATA_SERVERS_PATH,
                            LoopbackReply(200, body, {{"Content-Type", "application/json"}}));
  }

  std::unique_ptr<ServerManager> make_manager(bool fake_pings = true) {
    ServerManagerOptions options;
    if (fake_pings) options.pinger = pinger.pinger();
    // Keeps the cycles close together, so that tests waiting for several of them finish well
    // inside the deadline.
    options.cycle_pause_ms = 10;
    auto manager = std::make_unique<ServerManager>(*store, options);
    // Passing receiver as context makes Qt run the lambda in receiver's thread, which is the
    // test's. Signals emitted on another thread are queued until the event loop runs, so heard
    // needs no lock.
    QObject::connect(manager.get(), &ServerManager::status_changed, &receiver,
                     [this](const QString& s) { heard.statuses.push_back(s.toStdString()); });
    QObject::connect(manager.get(), &ServerManager::server_selected, &receiver,
                     [this](const QString& base, const QString& reason) {
                       heard.selections.emplace_back(base.toStdString(), reason.toStdString());
                     });
    QObject::connect(manager.get(), &ServerManager::servers_updated, &receiver,
                     [this](const QVariantList& snapshot) { heard.snapshots.push_back(snapshot); });
    return manager;
  }

  LocalPeer site{peer_options()};
  // Has to stay below site: members are initialised in declaration order and this one reads the
  // peer's base URL.
  ScopedEnv override_env{config::SITE_BASE_OVERRIDE_ENV, site.base_url()};
  FakePinger pinger;
  QObject receiver;
  Heard heard;
};

// The peer's own list names the peer itself; the system's ping decides.
TEST_F(ServerManagerTest, FollowsThePeersOwnListWithTheSystemPing) {
  LocalPeer own(peer_options());
  // Replaces the fixture's override for this test. The list published in SetUp belongs to site, so
  // this second peer still serves its own.
  ScopedEnv own_override(config::SITE_BASE_OVERRIDE_ENV, own.base_url());
  auto manager = make_manager(false);
  manager->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.selections.empty(); }, kDeadlineMs));
  EXPECT_EQ(heard.selections.front(), std::make_pair(own.base_url(), std::string("auto")));
  EXPECT_EQ(ServerManager::api_base_for(manager->get_current_base_url()), own.api_base());
  // Whether ping works depends on the machine, so the expected status is taken from the same
  // system ping instead of being fixed.
  const bool can_ping = ping_host("127.0.0.1").ok;
  const char* expected = can_ping ? "connected" : "disconnected";
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.has_status(expected); }, kDeadlineMs)) << expected;
  manager->stop();
}

TEST_F(ServerManagerTest, FailsOverToTheServerWithMoreRecentSuccesses) {
  auto manager = make_manager();
  manager->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.has_status("connected"); }, kDeadlineMs));
  ASSERT_FALSE(heard.selections.empty());
  EXPECT_EQ(heard.selections.front(),
            std::make_pair(std::string("https://alpha.test:8443"), std::string("auto")));
  EXPECT_EQ(heard.statuses.front(), "connecting");
  // The published list: inactive and repeated entries dropped.
  ASSERT_FALSE(heard.snapshots.empty());
  // The newest snapshot is used, since earlier ones may have been sent as well.
  const QVariantList listed = heard.snapshots.back();
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[1].toMap()["name"].toString(), "Beta");
  EXPECT_EQ(listed[1].toMap()["base_url"].toString(), "https://beta.test");
  // Asked of the site with the token; kept per site.
  const auto requests = site.server().requests();
  const auto list_request = std::find_if(requests.begin(), requests.end(),
                                         [](const auto& r) { return r.path == DATA_SERVERS_PATH; });
  ASSERT_NE(list_request, requests.end());
  EXPECT_EQ(list_request->header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(list_request->header("User-Agent"), "Vantrel-KELM");
  // The site base is stored beside the cached list, which ties the cache to the site it came from.
  EXPECT_EQ(store->get_state(DATA_SERVERS_CACHE_KEY + std::string("_site_base")), site.base_url());

  // Alpha starts to fail while Beta keeps answering, so the recent results turn in Beta's favour
  // and the manager has to move.
  pinger.set_up("alpha.test", false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.selections.size() >= 2; }, kDeadlineMs));
  EXPECT_EQ(heard.selections[1], std::make_pair(std::string("https://beta.test"), std::string("failover")));
  EXPECT_EQ(manager->get_current_base_url(), "https://beta.test");
  EXPECT_EQ(store->get_state(SERVER_BASE_URL_KEY), "https://beta.test");
  EXPECT_EQ(store->get_state(std::string(SERVER_BASE_URL_KEY) + "_site_base"), site.base_url());

  const Json snapshot = manager->get_servers_snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  // Alpha's history ends with a failure and its round trip is null, while Beta keeps the 12 of the
  // fake pinger. A history holds no more than five results.
  EXPECT_EQ(snapshot[0]["hist"].back(), false);
  EXPECT_TRUE(snapshot[0]["rtt_ms"].is_null());
  EXPECT_EQ(snapshot[1]["rtt_ms"], 12);
  EXPECT_LE(snapshot[1]["hist"].size(), 5u);

  // Beta answers: connected again, and no further move.
  const std::size_t seen = heard.statuses.size();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The search starts after the statuses counted in seen; otherwise the "connected" that
        // Alpha earned earlier would satisfy it. begin() is taken anew on each poll because the
        // vector may have grown.
        return std::find(heard.statuses.begin() + seen, heard.statuses.end(), "connected") !=
               heard.statuses.end();
      },
      kDeadlineMs));
  manager->stop();
  EXPECT_EQ(heard.selections.size(), 2u);
}

TEST_F(ServerManagerTest, APinnedServerIsNeverFailedOver) {
  pinger.set_up("alpha.test", false);
  auto manager = make_manager();
  // The trailing slash is dropped before the pin is stored and announced, so it compares equal to
  // the published base URL.
  manager->select_manual("https://alpha.test:8443/");
  EXPECT_EQ(store->get_state(SERVER_MANUAL_BASE_URL_KEY), "https://alpha.test:8443");
  manager->start();
  // Several pings give the manager repeated chances to move. Beta is up all the while, so only the
  // pin keeps it on Alpha.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.pings("alpha.test") >= 4; }, kDeadlineMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.has_status("disconnected"); }, kDeadlineMs));
  manager->stop();
  EXPECT_EQ(heard.selections,
            (std::vector<std::pair<std::string, std::string>>{{"https://alpha.test:8443", "manual"}}));
  EXPECT_FALSE(heard.has_status("connected"));
}

// Nothing answers and the restored current server is listed second: one
// failover to the first-listed, then "disconnected" every cycle.
TEST_F(ServerManagerTest, WithNothingAnsweringSettlesOnTheFirstListed) {
  pinger.set_up("alpha.test", false);
  pinger.set_up("beta.test", false);
  store->set_state(SERVER_BASE_URL_KEY, "https://beta.test");
  // Without this matching site base the stored URL would not be restored, and the manager would
  // not begin on Beta.
  store->set_state(std::string(SERVER_BASE_URL_KEY) + "_site_base", site.base_url());
  auto manager = make_manager();
  // The value is restored on construction, before start.
  EXPECT_EQ(manager->get_current_base_url(), "https://beta.test");
  manager->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pinger.pings("beta.test") >= 4; }, kDeadlineMs));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::count(heard.statuses.begin(), heard.statuses.end(), "disconnected") >= 2; },
      kDeadlineMs));
  manager->stop();
  // Exactly one entry: Beta to Alpha counts as a failover, and the later cycles, in which all
  // servers fail alike, add no further move.
  EXPECT_EQ(heard.selections,
            (std::vector<std::pair<std::string, std::string>>{{"https://alpha.test:8443", "failover"}}));
  EXPECT_FALSE(heard.has_status("connected"));
}

TEST_F(ServerManagerTest, RestoresOnlyTheValuesOfTheCurrentSite) {
  // The current server was saved under a different site base and is dropped, while the pin carries
  // this site's base and is kept.
  store->set_state(SERVER_BASE_URL_KEY, "https://other.test");
  store->set_state(std::string(SERVER_BASE_URL_KEY) + "_site_base", "https://another-site.example");
  store->set_state(SERVER_MANUAL_BASE_URL_KEY, "https://pinned.test");
  store->set_state(std::string(SERVER_MANUAL_BASE_URL_KEY) + "_site_base", site.base_url());
  auto manager = make_manager();
  EXPECT_EQ(manager->get_current_base_url(), "");
  // The pin of this site holds from the first choice on.
  manager->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.selections.empty(); }, kDeadlineMs));
  // The pinned URL is not in the published list, yet it is selected with the reason "manual".
  EXPECT_EQ(heard.selections.front(),
            std::make_pair(std::string("https://pinned.test"), std::string("manual")));
}

TEST_F(ServerManagerTest, AddsAServerByHandAndRefreshesFromTheSite) {
  auto manager = make_manager();
  manager->add_local_server({{"name", "Desk"},
                             {"host", "192.168.1.5"},
                             {"port", 8000},
                             {"scheme", "http"},
                             {"priority", 100},
                             {"is_active", true}});
  const Json listed = manager->get_servers_snapshot();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["base_url"], "http://192.168.1.5:8000");
  // No event loop has run since the call, so the selection has to be signalled within
  // add_local_server itself.
  EXPECT_EQ(heard.selections.back(),
            std::make_pair(std::string("http://192.168.1.5:8000"), std::string("refresh")));

  manager->refresh_from_server();
  // Two and not three: the published servers replace the list that held Desk.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager->get_servers_snapshot().size() == 2u; }, kDeadlineMs));
  const std::optional<Json> cached = parse_json(store->get_state(DATA_SERVERS_CACHE_KEY));
  ASSERT_TRUE(cached && cached->is_array());
  // The cache holds all four entries, inactive and repeated ones included, so filtering affects
  // the server list but not what is stored.
  EXPECT_EQ(cached->size(), 4u) << "the published objects as received";
}

TEST_F(ServerManagerTest, AReplyWithoutAListChangesNothing) {
  // Valid JSON sent with status 200, but an object without servers: the refresh ends as
  // "disconnected", and neither the list nor its cache is filled.
  publish(R"({"message": "maintenance"})");
  auto manager = make_manager();
  manager->refresh_from_server();
  ASSERT_TRUE(QTest::qWaitFor([&] { return heard.has_status("disconnected"); }, kDeadlineMs));
  EXPECT_TRUE(manager->get_servers_snapshot().empty());
  EXPECT_EQ(store->get_state(DATA_SERVERS_CACHE_KEY), "");
}

TEST(ServerManagerRules, NormalisesPublishedEntries) {
  struct Case {
    const char* item;
    const char* base;  // nullptr: skipped
    const char* host;
    const char* name;
  };
  // The rows show which field wins. Port 0 is left out of the URL, a scheme other than http or
  // https becomes https, and a missing name becomes "Server". A URL keeps its path, as in /api,
  // but loses the last slash. An explicit ip stays the host even when base_url names another one,
  // and is_active overrides active.
  const Case cases[] = {
      {R"({"name": " A ", "host": "a.test", "port": 0})", "https://a.test", "a.test", "A"},
      {R"({"host": "a.test", "port": 81, "scheme": "HTTP"})", "http://a.test:81", "a.test", "Server"},
      {R"({"host": "a.test", "protocol": "ftp"})", "https://a.test", "a.test", "Server"},
      {R"({"server_name": "S", "url": "https://s.test:9/api/"})", "https://s.test:9/api", "s.test", "S"},
      {R"({"base_url": "bare.test:8080"})", "https://bare.test:8080", "bare.test", "Server"},
      {R"({"ip": "10.0.0.2", "base_url": "http://gw.test"})", "http://gw.test", "10.0.0.2", "Server"},
      {R"({"name": "off", "host": "x.test", "is_active": false})", nullptr, "", ""},
      {R"({"name": "off", "host": "x.test", "active": false})", nullptr, "", ""},
      {R"({"name": "on", "host": "x.test", "active": false, "is_active": true})", "https://x.test", "x.test",
       "on"},
      {R"({"name": "nohost"})", nullptr, "", ""},
      {R"("text")", nullptr, "", ""},
  };
  for (const Case& c : cases) {
    const auto server = ServerManager::_normalize_server(*parse_json(c.item));
    if (!c.base) {
      EXPECT_FALSE(server) << c.item;
      continue;
    }
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(server) << c.item;
    EXPECT_EQ(server->base_url, c.base) << c.item;
    EXPECT_EQ(server->host, c.host) << c.item;
    EXPECT_EQ(server->name, c.name) << c.item;
  }
  EXPECT_EQ(ServerManager::ws_url_for("HTTPS://data.test:8443/"), "wss://data.test:8443/ws/market/");
  EXPECT_EQ(ServerManager::ws_url_for("http://data.test"), "ws://data.test/ws/market/");
  // An address without a scheme gets ws here, although _normalize_server turns a bare address into
  // https.
  EXPECT_EQ(ServerManager::ws_url_for("data.test:9000"), "ws://data.test:9000/ws/market/");
  EXPECT_EQ(ServerManager::ws_url_for(""), "");
  EXPECT_EQ(ServerManager::api_base_for("https://data.test//"), "https://data.test/backend/api");
}

TEST(ServerPing, ArgumentsAndRefusals) {
  // The timeout is passed in whole seconds: 700 ms becomes 1 and 2600 ms becomes 3.
  EXPECT_EQ(ping_arguments("host.test", 700), (QStringList{"-c", "1", "-W", "1", "host.test"}));
  EXPECT_EQ(ping_arguments("host.test", 2600), (QStringList{"-c", "1", "-W", "3", "host.test"}));
  EXPECT_TRUE(ping_arguments("", 700).isEmpty());
  EXPECT_TRUE(ping_arguments("-f", 700).isEmpty()) << "never read as an option";
  const PingResult empty = ping_host("");
  EXPECT_FALSE(empty.ok);
  EXPECT_FALSE(empty.rtt_ms);
  EXPECT_FALSE(ping_host("--help").ok);
}

TEST(ServerPing, PingsTheLoopbackThroughTheSystemCommand) {
  if (QStandardPaths::findExecutable("ping").isEmpty()) GTEST_SKIP() << "no ping command installed";
  const PingResult result = ping_host("127.0.0.1", 700);
  // Sending pings may be forbidden, for example in a container, so a failure here skips the test
  // and the checks below run only where ping works.
  if (!result.ok) GTEST_SKIP() << "ping is not permitted here";
  ASSERT_TRUE(result.rtt_ms);
  EXPECT_GE(*result.rtt_ms, 0);
  // The limit lies above the 700 ms asked for because the command is given a full second, so a
  // reply slower than 700 ms can still count.
  EXPECT_LE(*result.rtt_ms, 1200);
  // The invalid top-level domain is reserved and does not resolve. As the loopback has just
  // answered, a failure here comes from the name and not from a missing permission.
  EXPECT_FALSE(ping_host("host.invalid", 700).ok);
}

}  // namespace manager_test
}  // namespace vantrel
