// The worker tracking on its own, without a window: real threads on a plain
// owner object.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/http_request.h"
#include "support/loopback_http_server.h"
#include "ui/common/background_threads.h"

namespace vantrel {
namespace {

QThread* waiting_thread(std::atomic<bool>& stop) {
  return QThread::create([&stop] {
    while (!stop) QThread::msleep(5);
  });
}

TEST(BackgroundThreadsAlone, TheShutdownRunsTheOwnersStepsAroundOneWaitForAllWorkers) {
  QObject owner;
  std::vector<std::string> steps;
  std::atomic<bool> stop_a = false;
  std::atomic<bool> stop_b = false;
  QThread* a = waiting_thread(stop_a);
  QThread* b = waiting_thread(stop_b);
  BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = owner});
  QObject::connect(&threads, &BackgroundThreads::stopping_workers, [&] { steps.push_back("before"); });
  QObject::connect(&threads, &BackgroundThreads::workers_stopped, [&] {
    steps.push_back(std::string("after: ") + (a->isFinished() && b->isFinished() ? "all ended" : "some run"));
  });
  a->setObjectName("a");
  b->setObjectName("b");
  threads.track(a, [&] {
    steps.push_back("stop a");
    stop_a = true;
  });
  threads.track(a, [&] { steps.push_back("tracked twice"); });
  threads.track(b, [&] {
    steps.push_back("stop b");
    stop_b = true;
  });
  EXPECT_EQ(threads.tracked_count(), 2u) << "a second track of a worker is ignored";
  a->start();
  b->start();
  EXPECT_EQ(threads.running(), (std::vector<QThread*>{a, b})) << "in the order tracked";
  threads.shutdown(5000);
  threads.shutdown(5000);
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "stop a", "stop b", "after: all ended"}));
  EXPECT_TRUE(threads.shut_down());
  EXPECT_EQ(threads.shutdown_runs(), 1);
  EXPECT_EQ(BackgroundThreads::retained(), 0u);
  delete a;
  delete b;
}

TEST(BackgroundThreadsAlone, ALaunchedWorkerHoldsItsSlotUntilItEndsAndIsThenDeleted) {
  QObject owner;
  std::vector<QThread*> ended;
  BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = owner});
  QObject::connect(&threads, &BackgroundThreads::worker_finished, [&](QThread* thread) { ended.push_back(thread); });
  std::atomic<bool> stop = false;
  threads.launcher("_Worker", "_worker")([&stop] {
    while (!stop) QThread::msleep(5);
  });
  QPointer<QThread> worker = threads.slot("_worker");
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->objectName(), "_Worker");
  EXPECT_EQ(worker->parent(), &owner);
  EXPECT_EQ(threads.running(), (std::vector<QThread*>{worker.data()}));
  // A newer worker in the slot is left there when the first one ends.
  std::atomic<bool> stop_newer = false;
  QThread* newer = waiting_thread(stop_newer);
  threads.track(newer, {}, "_worker");
  newer->start();
  stop = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return worker.isNull(); }, 5000)) << "deleted once it ended";
  EXPECT_EQ(threads.slot("_worker"), newer);
  EXPECT_EQ(threads.tracked_count(), 1u);
  stop_newer = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return threads.slot("_worker") == nullptr; }, 5000));
  EXPECT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended.back(), newer);
  EXPECT_EQ(threads.tracked_count(), 0u);
  delete newer;
}

// The window's close asks every worker to stop and waits within one budget:
// a worker in an exchange with a peer that never answers ends at that
// request, its exchange answered as stopped, not at its time-out.
TEST(BackgroundThreadsAlone, TheShutdownEndsAWorkersExchangeInsteadOfWaitingForThePeer) {
  test::LoopbackHttpServer peer;
  peer.set_fallback(test::LoopbackReply::never());
  QObject owner;
  BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = owner});
  auto answer = std::make_shared<HttpResponse>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  threads.launcher("_Worker", "_worker")([url = peer.url("/slow"), answer, done] {
    *answer = http_get(url, {}, {60.0, true});
    *done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return peer.request_count("/slow") == 1; }, 5000));
  QElapsedTimer clock;
  clock.start();
  threads.shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS);
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_TRUE(done->load());
  EXPECT_FALSE(answer->answered());
  EXPECT_EQ(answer->error, "the thread is stopping");
  EXPECT_EQ(BackgroundThreads::retained(), 0u);
}

// Before the shutdown every job gets a tracked worker; after it, when no
// wait covers a worker the owner would delete running, each launcher keeps
// its rule: the job is refused or runs here.
TEST(BackgroundThreadsAlone, AfterTheShutdownEachJobIsRefusedOrRunsHereAsItsLauncherSays) {
  using After = BackgroundThreads::AfterShutdown;
  QObject owner;
  BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = owner});
  // Where a job ran, read inside it: the worker is deleted once it ends.
  struct Ran {
    QThread* thread = nullptr;
    QString name;
    QObject* parent = nullptr;
  };
  const auto ran_on = [](const std::function<void(std::function<void()>)>& launch) {
    auto ran = std::make_shared<Ran>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    launch([ran, done] {
      ran->thread = QThread::currentThread();
      ran->name = ran->thread->objectName();
      ran->parent = ran->thread->parent();
      *done = true;
    });
    (void)QTest::qWaitFor([&] { return done->load(); }, 5000);
    return *ran;
  };
  QThread* here = QThread::currentThread();
  for (const After after : {After::refuse, After::run_here}) {
    SCOPED_TRACE(after == After::refuse ? "refuse" : "run here");
    const Ran worker = ran_on(threads.launcher("_Worker", "_worker", after));
    ASSERT_NE(worker.thread, nullptr);
    EXPECT_NE(worker.thread, here);
    EXPECT_EQ(worker.name, "_Worker");
    EXPECT_EQ(worker.parent, &owner);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return threads.tracked_count() == 0; }, 5000));
  threads.shutdown(1000);

  bool refused_ran = false;
  EXPECT_EQ(threads.start("_Worker", [&] { refused_ran = true; }), nullptr);
  threads.launcher("_Worker")([&] { refused_ran = true; });
  QTest::qWait(50);
  EXPECT_FALSE(refused_ran);
  EXPECT_EQ(ran_on(threads.launcher("_Worker", "_worker", After::run_here)).thread, here);
  std::thread::id ran_here;
  EXPECT_EQ(threads.start(
                "_Worker", [&] { ran_here = std::this_thread::get_id(); }, {}, After::run_here),
            nullptr);
  EXPECT_EQ(ran_here, std::this_thread::get_id());
  EXPECT_EQ(threads.tracked_count(), 0u);
  EXPECT_EQ(threads.slot("_worker"), nullptr);
  EXPECT_TRUE(owner.findChildren<QThread*>().isEmpty());
}

// A launcher that outlives its tracker still runs its jobs, on threads that
// delete themselves.
TEST(BackgroundThreadsAlone, ALauncherOutlivingItsTrackerStillRunsItsJobs) {
  QObject owner;
  std::function<void(std::function<void()>)> launch;
  {
    BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = owner});
    launch = threads.launcher("_Worker", "_worker");
  }
  std::atomic<bool> ran = false;
  launch([&ran] { ran = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
  EXPECT_TRUE(owner.findChildren<QThread*>().isEmpty());
  QTest::qWait(50);  // its end deletes it
}

// Once its tracker is gone a launcher keeps the rule its shutdown had: a
// run-here job runs on the caller's thread, any other on a thread of its own.
TEST(BackgroundThreadsAlone, ALauncherOutlivingItsTrackerKeepsItsRuleAfterTheShutdown) {
  using After = BackgroundThreads::AfterShutdown;
  QObject owner;
  for (const After after : {After::refuse, After::run_here}) {
    SCOPED_TRACE(after == After::refuse ? "refuse" : "run here");
    std::function<void(std::function<void()>)> launch;
    {
      BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = owner});
      launch = threads.launcher("_Worker", "_worker", after);
    }
    auto ran_on = std::make_shared<std::atomic<QThread*>>(nullptr);
    launch([ran_on] { *ran_on = QThread::currentThread(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran_on->load() != nullptr; }, 5000));
    EXPECT_EQ(ran_on->load() == QThread::currentThread(), after == After::run_here);
    EXPECT_TRUE(owner.findChildren<QThread*>().isEmpty());
    QTest::qWait(50);  // a thread's end deletes it
  }
}

TEST(BackgroundThreadsAlone, EveryOwnedTimerStopsTogether) {
  QObject owner;
  BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = owner});
  QTimer first;
  QTimer second;
  first.start(1000);
  second.start(1000);
  threads.own_timer(&first);
  threads.own_timer(&first);
  threads.own_timer(&second);
  threads.own_timer(nullptr);
  threads.stop_timers();
  EXPECT_FALSE(first.isActive());
  EXPECT_FALSE(second.isActive());
}

}  // namespace
}  // namespace vantrel
