/*
 * Covers how a server is chosen at start-up, the probes behind that choice and the zoom variables
 * for the display. One function decides from the results so far, and choose_startup_server must
 * follow the same order with live probes while it keeps pumping events through its hooks.
 * StartupProbe runs the calls on worker threads, and a probe object can be gone before its calls
 * end. The fixture therefore records messages and pumps, and waits at teardown for workers that
 * were let go.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "bootstrap/display_zoom.h"
#include "bootstrap/server_choice.h"
#include "bootstrap/startup_workers.h"
#include "core/async.h"
#include "core/config.h"
#include "core/json.h"
#include "support/loopback_site_peer.h"
#include "support/scoped_env.h"
#include "support/scoped_sites_file.h"

namespace vantrel::bootstrap {
namespace server_choice_test {

using test::LoopbackReply;
using test::LoopbackSitePeer;
using test::ScopedEnv;

TEST(PreferredCompletedReachable, FirstReachableOnceEverythingBeforeItFailed) {
  const std::optional<bool> P;  // pending
  const std::optional<bool> T = true;
  const std::optional<bool> F = false;
  // Each case pairs the results in list order with the index that may be chosen now. For {F, P, T}
  // index 0 has failed but index 1 is pending, so the success at index 2 gives no answer yet; {F,
  // F, T} gives 2.
  const std::vector<std::pair<ProbeResults, std::optional<std::size_t>>> cases = {
      {{}, std::nullopt},
      {{P, P, P}, std::nullopt},
      {{P, T, P}, std::nullopt},  // B answered first; A still decides
      {{F, T, P}, 1},             // A failed: B wins
      {{T, T, P}, 0},             // A succeeded instead: A wins
      {{T, P, P}, 0},
      {{F, P, T}, std::nullopt},
      {{F, F, T}, 2},
      {{F, F, F}, std::nullopt},
      {{T}, 0},
      {{F}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(_preferred_completed_reachable(cases[i].first), cases[i].second) << "case " << i;
  }
}

TEST(DisplayZoom, ScaleVariablesFollowTheSavedScale) {
  // Both variables start with other values, so the first case shows an overwrite and not a first
  // write.
  ScopedEnv factor("QT_SCALE_FACTOR", "3");
  ScopedEnv policy("QT_SCALE_FACTOR_ROUNDING_POLICY", "Round");
  // The text has two decimals, so 0.9 becomes "0.90". 1.004 and 0.996 would both print as "1.00"
  // and count as no zoom. They come after the 0.5 case, so they also show that variables set
  // earlier are removed.
  const std::vector<std::tuple<double, const char*>> cases = {
      {1.25, "1.25"},   {0.9, "0.90"},    {1.5, "1.50"}, {0.5, "0.50"},
      {1.004, nullptr}, {0.996, nullptr}, {1.0, nullptr}};
  for (const auto& [scale, text] : cases) {
    // The scale comes back unrounded: 1.004 returns 1.004 although no variable is set for it.
    EXPECT_DOUBLE_EQ(apply_display_zoom_env(scale), scale);
    if (text) {
      EXPECT_EQ(qgetenv("QT_SCALE_FACTOR"), text) << scale;
      EXPECT_EQ(qgetenv("QT_SCALE_FACTOR_ROUNDING_POLICY"), "RoundPreferFloor") << scale;
    } else {
      EXPECT_FALSE(qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) << scale;
      EXPECT_FALSE(qEnvironmentVariableIsSet("QT_SCALE_FACTOR_ROUNDING_POLICY")) << scale;
    }
  }
}

using SitesFile = test::ScopedSitesFile;

class ServerChoice : public ::testing::Test {
 protected:
  // An override in the developer's shell would bypass the site lists written by these tests, so it
  // is unset first. Tests about the override set it again in their own body.
  ScopedEnv no_override_{config::SITE_BASE_OVERRIDE_ENV, std::nullopt};
  std::vector<QString> messages_;
  int pumps_ = 0;

  // The hooks capture the fixture, so they must not be called after it is gone. With no probe
  // given, the built-in one runs, which is what the tests that count requests at the loopback
  // peers rely on.
  ServerChoiceHooks hooks(ProbeFunction probe = {}) {
    ServerChoiceHooks h;
    h.show_message = [this](const QString& m) { messages_.push_back(m); };
    h.process_events = [this] {
      ++pumps_;
      QCoreApplication::processEvents();
    };
    h.probe = std::move(probe);
    return h;
  }

  // A choice can be made while other probes are still running. This wait keeps them from running
  // on into the next test.
  void TearDown() override { EXPECT_TRUE(wait_for_released_workers(10000)); }
};

TEST_F(ServerChoice, AnEarlierSlowCandidateBeatsALaterQuickOne) {
  LoopbackSitePeer a;
  LoopbackSitePeer b;
  // A 404 still counts as reachable, because the server did answer. The 600 ms delay lets b answer
  // first, so a can win only by its place in the list.
  LoopbackReply slow(404, "no manifest");
  slow.delay_ms = 600;
  a.server().set_fallback(slow);
  SitesFile sites({a.base_url(), b.base_url()});

  const auto chosen = choose_startup_server("ir", hooks());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, a.base_url());
  EXPECT_EQ(config::get_server_default(), a.base_url());
  // b was asked as well although a won, so the probes do not wait for each other.
  EXPECT_GE(b.probe_count(), 1);
  EXPECT_GT(pumps_, 3);  // the wait kept the event loop turning
  EXPECT_EQ(messages_, (std::vector<QString>{"Connecting...\nchecking available servers in parallel",
                                             "Connected\n" + QString::fromStdString(a.base_url())}));
}

TEST_F(ServerChoice, ALaterCandidateWinsOnceTheEarlierOnesFail) {
  LoopbackSitePeer a;
  LoopbackSitePeer b;
  LoopbackSitePeer c;
  LoopbackReply slow_failure(502, "bad gateway");
  slow_failure.delay_ms = 150;
  a.server().set_fallback(slow_failure);
  // c is reachable too but sits in the second list, so it must lose to b even if it answers while
  // a is still failing.
  SitesFile sites({a.base_url(), b.base_url()}, {c.base_url()});
  const auto chosen = choose_startup_server("ir", hooks());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, b.base_url());
  EXPECT_EQ(a.probe_count(), 3);  // every probe URL of A failed first
}

TEST_F(ServerChoice, NothingReachableChoosesNothing) {
  LoopbackSitePeer a;
  LoopbackSitePeer b;
  a.set_probe_status(502);
  b.set_probe_status(503);
  SitesFile sites({a.base_url(), b.base_url()});
  // A known default is stored first, to show that a failed choice leaves it unchanged.
  config::set_server_default("https://before.example");
  EXPECT_FALSE(choose_startup_server("ir", hooks()).has_value());
  EXPECT_EQ(messages_, std::vector<QString>{"Connecting...\nchecking available servers in parallel"});
  EXPECT_EQ(config::get_server_default(), "https://before.example");
  EXPECT_EQ(a.probe_count(), 3);
  EXPECT_EQ(b.probe_count(), 3);
}

TEST_F(ServerChoice, ALoopbackOverrideSkipsTheProbe) {
  LoopbackSitePeer site;
  // The added slash must be gone from the chosen base and from both messages.
  ScopedEnv override_env(config::SITE_BASE_OVERRIDE_ENV, site.base_url() + "/");
  const auto chosen = choose_startup_server("ir", hooks());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, site.base_url());
  EXPECT_EQ(messages_, (std::vector<QString>{"Local test server\n" + QString::fromStdString(site.base_url()),
                                             "Connected\n" + QString::fromStdString(site.base_url())}));
  EXPECT_EQ(site.probe_count(), 0);
}

TEST_F(ServerChoice, APublicOverrideIsTheOnlyCandidateProbed) {
  ScopedEnv override_env(config::SITE_BASE_OVERRIDE_ENV, "staging.vantrel.example");
  std::vector<std::string> probed;
  std::mutex mu;
  const auto chosen = choose_startup_server("out", hooks([&](const std::string& base, double timeout_s) {
                                              std::lock_guard lock(mu);
                                              probed.push_back(base);
                                              EXPECT_DOUBLE_EQ(timeout_s, 1.8);
                                              return true;
                                            }));
  EXPECT_EQ(chosen, std::optional<std::string>("https://staging.vantrel.example"));
  EXPECT_EQ(probed, std::vector<std::string>{"https://staging.vantrel.example"});
}

TEST_F(ServerChoice, AFailingProbeCountsAsUnreachable) {
  SitesFile sites({"https://one.example", "https://two.example"}, {"https://three.example"});
  const auto chosen = choose_startup_server("ir", hooks([](const std::string& base, double) -> bool {
                                              // The exception is thrown on a worker thread and
                                              // must turn into a plain failure there. The second
                                              // site returns false, so the choice goes on to the
                                              // third.
                                              if (base == "https://one.example")
                                                throw std::runtime_error("boom");
                                              return base == "https://three.example";
                                            }));
  EXPECT_EQ(chosen, std::optional<std::string>("https://three.example"));
}

TEST_F(ServerChoice, AnswersThatCameBeforeTheFirstLookCount) {
  SitesFile sites({"https://one.example", "https://two.example"}, {"https://three.example"});
  // These probes return at once, so all three results may be in before the chooser first waits.
  // The timing differs from run to run, hence thirty rounds.
  for (int i = 0; i < 30; ++i) {
    const auto chosen = choose_startup_server(
        "ir", hooks([](const std::string& base, double) { return base == "https://three.example"; }));
    ASSERT_EQ(chosen, std::optional<std::string>("https://three.example")) << "round " << i;
  }
}

TEST_F(ServerChoice, AtMostFourProbesRunAtOnceInListOrder) {
  std::vector<std::string> bases;
  for (int i = 0; i < 6; ++i) bases.push_back("https://c" + std::to_string(i) + ".example");
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int running = 0;
  int most = 0;
  std::vector<std::string> started;
  std::vector<std::string> thread_names;
  // The calls start without a wait_any and block until release is set, so the running ones fill
  // the workers while the rest stay queued. Waiting on cv gives up mu, which lets the other calls
  // enter and be counted.
  StartupProbe probe(bases, [&](const std::string& base, double) {
    std::unique_lock lock(mu);
    started.push_back(base);
    thread_names.push_back(QThread::currentThread()->objectName().toStdString());
    most = std::max(most, ++running);
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    --running;
    return false;
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return started.size() == 4; }));
    // A fifth call has every chance to start; none may while four run.
    EXPECT_FALSE(cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return started.size() > 4; }));
  }
  {
    std::lock_guard lock(mu);
    // Taken in list order; the four workers may then start their calls in any order.
    std::vector<std::string> first = started;
    // The names differ in one digit, so sorted order is list order and the first four can be
    // compared directly.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>(bases.begin(), bases.begin() + 4)));
    for (const auto& name : thread_names) EXPECT_EQ(name.rfind("vantrel-startup-probe", 0), 0u) << name;
    release = true;
  }
  cv.notify_all();
  ProbeResults results;
  // The loop is bounded, so a result that never arrives fails the checks below instead of hanging
  // the test.
  for (int i = 0; i < 200; ++i) {
    results = probe.wait_any(50);
    if (std::all_of(results.begin(), results.end(), [](const auto& r) { return r.has_value(); })) break;
  }
  EXPECT_EQ(most, 4);
  // All six ran although at most four ran together, so the last two waited for a free worker.
  EXPECT_EQ(started.size(), 6u);
  EXPECT_EQ(results, ProbeResults(6, false));
}

TEST_F(ServerChoice, CancelledProbesThatHaveNotStartedNeverRun) {
  std::atomic<int> calls = 0;
  std::atomic<bool> go = false;
  {
    // Eight equal bases will do, since only the number of calls matters. Four calls spin until go
    // is set, and go is set only after this block, so the destructor must return without waiting
    // for them.
    StartupProbe probe(std::vector<std::string>(8, "https://x.example"), [&](const std::string&, double) {
      ++calls;
      while (!go) QThread::msleep(5);
      return true;
    });
    ASSERT_TRUE(wait_until([&] { return calls >= 4; }, 5000));
    EXPECT_FALSE(wait_until([&] { return calls > 4; }, 50));
  }  // released while four are running
  go = true;
  // The count is final only once the released workers have ended; a queued call that ran late
  // would make it more than four.
  EXPECT_TRUE(wait_for_released_workers(5000));
  EXPECT_EQ(calls.load(), 4);
}

}  // namespace server_choice_test
}  // namespace vantrel::bootstrap
