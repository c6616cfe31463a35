/*
 * Tests is_server_reachable against loopback HTTP servers whose replies are scripted by each test.
 * The probe asks for the update manifest, then the site root, then the backend API, and stops at
 * the first reply that shows a working server. The recorded request paths tell how far it went,
 * and some tests also measure time, because a silent server costs one time-out per request.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "core/config.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"

namespace vantrel::config {
namespace server_probe_test {

using test::LoopbackHttpServer;
using test::LoopbackReply;
using test::ScopedEnv;

class ServerProbe : public ::testing::Test {
 protected:
  // Held for the whole test, so an override set in the developer's shell cannot influence the
  // probe.
  ScopedEnv no_override_{SITE_BASE_OVERRIDE_ENV, std::nullopt};
  LoopbackHttpServer site_;
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no probe runs against a
  // server that never started.
  void SetUp() override { ASSERT_TRUE(site_.listening()); }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : site_.requests()) out.push_back(r.path);
    return out;
  }
};

TEST_F(ServerProbe, MissingManifestStillMeansReachable) {
  site_.set_reply("/updates/latest.json", LoopbackReply(404, "no manifest"));
  EXPECT_TRUE(is_server_reachable(site_.base_url()));
  EXPECT_EQ(paths(), std::vector<std::string>{"/updates/latest.json"});

  const auto request = site_.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("User-Agent"), "Vantrel-KELM");
  EXPECT_EQ(request.header("Accept"), "*/*");
  EXPECT_EQ(request.header("Cache-Control"), "no-cache");
  EXPECT_FALSE(request.has_header("Authorization"));
}

TEST_F(ServerProbe, ServerErrorsOnAllThreeMeanUnreachable) {
  site_.set_fallback(LoopbackReply(502, "bad gateway"));
  // The trailing slash must not double up: the first path recorded is /updates/latest.json, not
  // //updates/latest.json.
  EXPECT_FALSE(is_server_reachable(site_.base_url() + "/"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/updates/latest.json", "/", "/backend/api"}));
}

TEST_F(ServerProbe, AnyOfTheThreeAnsweringIsEnough) {
  site_.set_fallback(LoopbackReply(503));
  // A 401 is enough, because a server that refuses a request is still running. The two 503 replies
  // before it are not.
  site_.set_reply("/backend/api", LoopbackReply(401, "token required"));
  EXPECT_TRUE(is_server_reachable(site_.base_url()));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/updates/latest.json", "/", "/backend/api"}));

  // Without this the second list would also contain the three paths of the first probe.
  site_.clear_requests();
  site_.set_reply("/", LoopbackReply(200, "home"));
  EXPECT_TRUE(is_server_reachable(site_.base_url()));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/updates/latest.json", "/"}));
}

TEST_F(ServerProbe, SilentServerCostsAtMostTheTimeOutPerRequest) {
  site_.set_fallback(LoopbackReply::never());
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(is_server_reachable(site_.base_url(), 1.8));
  const double elapsed_s = static_cast<double>(clock.elapsed()) / 1000.0;
  EXPECT_EQ(paths(), (std::vector<std::string>{"/updates/latest.json", "/", "/backend/api"}));
  // Three time-outs of 1.8 s make about 5.4 s, and the bounds are 4.5 s and 6.9 s. The lower one
  // shows that each request gets its own time-out instead of sharing one.
  EXPECT_GT(elapsed_s, 3 * 1.5);
  EXPECT_LT(elapsed_s, 3 * 1.8 + 1.5);
}

TEST_F(ServerProbe, SlowAnswerWithinTheTimeOutCounts) {
  LoopbackReply slow(200, "ok");
  slow.delay_ms = 300;
  site_.set_fallback(slow);
  EXPECT_TRUE(is_server_reachable(site_.base_url(), 1.8));
}

TEST_F(ServerProbe, NoSiteAtAll) {
  EXPECT_FALSE(is_server_reachable(""));
  EXPECT_FALSE(is_server_reachable("   "));
  std::string closed;
  {
    // The server is destroyed at the end of this block, which leaves an address that was valid a
    // moment ago but has no listener.
    LoopbackHttpServer gone;
    closed = gone.base_url();
  }
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(is_server_reachable(closed, 1.8));
  EXPECT_LT(clock.elapsed(), 1500);  // a refused connection does not wait for the time-out
}

TEST_F(ServerProbe, ProbesRunFromSeveralWorkerThreadsAtOnce) {
  LoopbackHttpServer down;
  down.set_fallback(LoopbackReply(500));
  LoopbackReply slow(404);
  slow.delay_ms = 200;
  site_.set_fallback(slow);
  std::atomic<int> reachable{0}, unreachable{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes it while the threads run. Even
    // workers probe the slow site and odd ones the failing server.
    workers.emplace_back([&, i] {
      if (is_server_reachable(i % 2 == 0 ? site_.base_url() : down.base_url(), 1.8)) {
        ++reachable;
      } else {
        ++unreachable;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(reachable.load(), 2);
  EXPECT_EQ(unreachable.load(), 2);
  // Two workers probe the failing server and each tries all three paths, which makes six requests.
  EXPECT_EQ(down.requests().size(), 6u);
}

}  // namespace server_probe_test
}  // namespace vantrel::config
