// What the gateway client does that the thread checker of the instrumented
// build lost track of: a child process started before a hand-off (the
// hardware block of a diagnostics header runs one), the command socket's
// timed send lock, and run-once initialisers (every worker body started
// through QThread::create), which the test programs run themselves in that
// build. In the normal build these only check the hand-offs themselves;
// under the checker each must pass without a report.
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop_api/broker_gateway_bundle.h"

namespace vantrel {
namespace race_checker_hooks_test {

TEST(RaceCheckerHooks, AHandOffAfterAChildProcessStaysOrdered) {
  QProcess child;
  child.start(QStringLiteral("true"), {});
  ASSERT_TRUE(child.waitForFinished(10000));
  EXPECT_EQ(child.exitCode(), 0);

  StopEvent stop;
  std::string written;
  std::string seen;
  std::thread reader([&] {
    if (stop.wait_for(10.0)) seen = written;
  });
  written = "after the child";
  stop.set();
  reader.join();
  EXPECT_EQ(seen, "after the child");
}

TEST(RaceCheckerHooks, WhatATimedLockGuardsIsOrderedByIt) {
  std::recursive_timed_mutex lock;
  int guarded = 0;
  const auto add = [&](int value) {
    std::unique_lock held(lock, std::defer_lock);
    ASSERT_TRUE(held.try_lock_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    // Re-entered as the send path may be.
    std::unique_lock again(lock, std::defer_lock);
    ASSERT_TRUE(again.try_lock_for(std::chrono::seconds(1)));
    guarded = guarded * 10 + value;
  };
  std::thread first([&] { add(1); });
  first.join();
  std::thread second([&] { add(2); });
  add(3);
  second.join();
  EXPECT_TRUE(guarded == 132 || guarded == 123) << guarded;
}

TEST(RaceCheckerHooks, ARunOnceInitialiserRunsOnceAndAgainAfterAThrow) {
  std::once_flag once;
  std::atomic<int> runs{0};
  std::string made;
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i) {
    callers.emplace_back([&] {
      std::call_once(once, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the others wait meanwhile
        made = "made once";
        ++runs;
      });
      EXPECT_EQ(made, "made once");
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(runs.load(), 1);

  std::once_flag retried;
  int attempts = 0;
  const auto failing = [&] {
    ++attempts;
    throw std::runtime_error("not yet");
  };
  EXPECT_THROW(std::call_once(retried, failing), std::runtime_error);
  std::call_once(retried, [&] { ++attempts; });
  std::call_once(retried, [&] { ++attempts; });
  EXPECT_EQ(attempts, 2);
}

}  // namespace race_checker_hooks_test
}  // namespace vantrel
