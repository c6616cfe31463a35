/*
 * Checks that run_off_thread runs a job on another thread and brings the answer back to the
 * receiver's thread, and that wait_until ends on time. Delivery depends on the test thread's
 * events, which wait_until keeps turning while it polls. Jobs and callbacks capture locals by
 * reference, so each test waits before leaving its scope.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/async.h"

namespace vantrel {
namespace async_test {

TEST(RunOffThread, DeliversOnTheReceiversThread) {
  QObject receiver;
  QThread* worker_thread = nullptr;
  QThread* delivery_thread = nullptr;
  std::optional<Result<int>> got;
  // worker_thread can be a plain pointer, since the test reads it only after the answer, which
  // follows the job's write.
  run_off_thread(
      &receiver, "test.hop",
      [&worker_thread] {
        worker_thread = QThread::currentThread();
        return 41 + 1;
      },
      [&](Result<int> answer) {
        delivery_thread = QThread::currentThread();
        got = std::move(answer);
      });
  ASSERT_TRUE(wait_until([&] { return got.has_value(); }, 5000));
  EXPECT_TRUE(got->ok);
  EXPECT_EQ(got->data, 42);
  EXPECT_NE(worker_thread, QThread::currentThread());
  EXPECT_EQ(delivery_thread, QThread::currentThread());
}

TEST(RunOffThread, AFailingJobAnswersAFailure) {
  QObject receiver;
  std::optional<Result<Json>> got;
  // The job's return type is already a Result, and it arrives as such rather than wrapped in a
  // second one; the exception's text becomes the error.
  run_off_thread(
      &receiver, "test.hop", []() -> Result<Json> { throw std::runtime_error("peer gone"); },
      [&](Result<Json> answer) { got = std::move(answer); });
  ASSERT_TRUE(wait_until([&] { return got.has_value(); }, 5000));
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->error, "peer gone");
}

TEST(RunOffThread, NothingReachesAReceiverThatIsGone) {
  auto receiver = std::make_unique<QObject>();
  std::atomic<bool> release = false;
  std::atomic<bool> finished = false;
  bool delivered = false;
  run_off_thread(
      receiver.get(), "test.hop",
      [&] {
        while (!release) std::this_thread::yield();
        finished = true;
        return 1;
      },
      [&](Result<int>) { delivered = true; });
  // The order matters: the receiver dies while the job still spins on release, so the job surely
  // finishes without one.
  receiver.reset();
  release = true;
  ASSERT_TRUE(wait_until([&] { return finished.load(); }, 5000));
  // Give a late delivery every chance to arrive; none may.
  EXPECT_FALSE(wait_until([&] { return delivered; }, 100));
}

TEST(RunOffThread, UsesTheCallersLauncher) {
  QObject receiver;
  std::unique_ptr<QThread> named;
  std::optional<Result<QString>> got;
  run_off_thread(
      &receiver, "test.hop", [] { return QThread::currentThread()->objectName(); },
      [&](Result<QString> answer) { got = std::move(answer); },
      [&named](std::function<void()> job) {
        named.reset(QThread::create(std::move(job)));
        // Named before start, as the job reads the name as soon as it runs.
        named->setObjectName(QStringLiteral("vantrel-test-worker"));
        named->start();
      });
  ASSERT_TRUE(wait_until([&] { return got.has_value(); }, 5000));
  EXPECT_EQ(got->data, QStringLiteral("vantrel-test-worker"));
  // The answer can arrive before the thread has ended, and destroying a running QThread aborts the
  // program.
  named->wait();
}

TEST(WaitUntil, EndsAtTheConditionOrTheDeadline) {
  // Even with no time allowed, the condition is tried once.
  EXPECT_TRUE(wait_until([] { return true; }, 0));

  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(wait_until([] { return false; }, 50));
  EXPECT_GE(clock.elapsed(), 45);
  EXPECT_LT(clock.elapsed(), 2000);

  // Events keep turning while it waits.
  bool fired = false;
  QTimer::singleShot(10, [&] { fired = true; });
  EXPECT_TRUE(wait_until([&] { return fired; }, 5000));
}

}  // namespace async_test
}  // namespace vantrel
