// The window's one Darid-Izor runtime lock at shutdown: released once no
// connect worker runs, kept for the life of the process while one does.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "storage/sqlite_store.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor.h"
#include "ui/main_window.h"

namespace vantrel {
namespace main_window_runtime_lock_test {

class RuntimeLockTest : public test::TempStoreTest {
 protected:
  static MainWindow::Options quiet() {
    MainWindow::Options options;
    options.start_collaborators = false;
    return options;
  }
  // The lock files of this case live in a folder of its own.
  QTemporaryDir runtime_dir;
  test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.path().toStdString()};
};

TEST_F(RuntimeLockTest, TheCloseReleasesTheLock) {
  MainWindow window(*store, quiet());
  LocalMetaRuntimeLock* lock = window.darid_izor()->runtime_lock();
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->name(), DEFAULT_LOCAL_META_MUTEX_NAME);
  EXPECT_FALSE(lock->owned());  // nothing acquires it at construction
  ASSERT_TRUE(lock->try_acquire(0.0));
  QCloseEvent close;
  QCoreApplication::sendEvent(&window, &close);
  EXPECT_FALSE(lock->owned());
  LocalMetaRuntimeLock probe;
  EXPECT_TRUE(probe.try_acquire(0.0));
  probe.release();
}

TEST_F(RuntimeLockTest, ARunningConnectWorkerKeepsTheLockBeyondTheWindow) {
  std::atomic<bool> release = false;
  QThread* worker = nullptr;
  {
    MainWindow window(*store, quiet());
    ASSERT_TRUE(window.darid_izor()->runtime_lock()->try_acquire(0.0));
    worker = QThread::create([&] {
      while (!release) QThread::msleep(5);
    });
    worker->setParent(&window);
    window.background_threads().track(
        worker, [] {}, LOCAL_META_CONNECT_WORKER);
    worker->start();
    window.background_threads().shutdown(200);
  }
  LocalMetaRuntimeLock probe;
  EXPECT_FALSE(probe.try_acquire(0.0));
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, 5000));
}

}  // namespace main_window_runtime_lock_test
}  // namespace vantrel
