// The drawings shadow writer: its thread, newest snapshot per key, a full
// queue retried, and the close that drains and stops it.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>

#include "storage/sqlite_store.h"
#include "support/temp_store.h"
#include "ui/main_window.h"
#include "ui/drawings/shadow_drawings.h"

namespace vantrel {
namespace shadow_drawings_test {

MainWindow::Options quiet() {
  MainWindow::Options options;
  options.start_collaborators = false;
  return options;
}

// The flags build on one another: "shadow" sets the first, "shadow_read" adds the restore, "db"
// sets all three, while "legacy" and empty text set none. " Shadow_Read " must read as
// "shadow_read", so case and surrounding blanks do not count in the match.
TEST(ShadowDrawingsRules, EngineModesSetTheThreeFlags) {
  struct Case {
    const char* mode;
    bool shadow, restore, primary;
  };
  for (const Case& c :
       {Case{"shadow", true, false, false}, Case{" Shadow_Read ", true, true, false},
        Case{"db", true, true, true}, Case{"legacy", false, false, false}, Case{"", false, false, false}}) {
    const DrawingsEngineFlags f = drawings_engine_flags(c.mode);
    EXPECT_EQ(f.shadow_enabled, c.shadow) << c.mode;
    EXPECT_EQ(f.restore_enabled, c.restore) << c.mode;
    EXPECT_EQ(f.db_primary, c.primary) << c.mode;
  }
}

class ShadowDrawingsTest : public test::TempStoreTest {
 protected:
  // Guards written, which the writer's thread appends to while the test's thread reads it.
  std::mutex mu;
  std::vector<std::string> written;
  // The snapshot returned keeps its own copy of what but a bare pointer to the fixture, and it
  // runs later on the writer's thread. It leaves the store untouched, so written tells which
  // snapshots ran and in what order.
  ShadowDrawings::Snapshot writes(const std::string& what) {
    return [this, what](CandleStore&) {
      std::lock_guard<std::mutex> hold(mu);
      written.push_back(what);
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(mu);
    return written.size();
  }
};

TEST_F(ShadowDrawingsTest, TheNewestSnapshotOfAKeyIsWrittenOnItsThread) {
  MainWindow window(*store, quiet());
  ShadowDrawings& shadow = window.shadow_drawings();
  ASSERT_TRUE(shadow.flags().db_primary);  // the engine of this build
  ASSERT_NE(shadow.thread(), nullptr);
  EXPECT_EQ(shadow.thread()->objectName(), "vantrel_drawings_shadow");
  EXPECT_TRUE(shadow.thread()->isRunning());

  // No event is turned between these three calls, so "old" still waits when "new" takes its key.
  // Three snapshots queued therefore end as two writes, "new" and "eur"; the order of the two keys
  // is left open.
  shadow.queue_snapshot("XAUUSD|1", writes("old"));
  shadow.queue_snapshot("XAUUSD|1", writes("new"));
  shadow.queue_snapshot("EURUSD|2", writes("eur"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shadow.idle(); }, 5000));
  std::lock_guard<std::mutex> hold(mu);
  EXPECT_EQ(written.size(), 2u);
  EXPECT_NE(std::find(written.begin(), written.end(), "new"), written.end());
  EXPECT_EQ(std::find(written.begin(), written.end(), "old"), written.end());
}

TEST_F(ShadowDrawingsTest, AFullQueueWaitsAndTheCloseDrainsAndStops) {
  // The thread may be deleted with the window; the pointer then turns null, which the last line
  // takes as stopped.
  QPointer<QThread> thread;
  std::atomic<bool> hold_writer = true;
  {
    MainWindow window(*store, quiet());
    ShadowDrawings& shadow = window.shadow_drawings();
    thread = shadow.thread();
    // The first write holds the writer while the queue fills beyond its room.
    shadow.queue_snapshot("first", [&](CandleStore&) {
      while (hold_writer) QThread::msleep(2);
    });
    shadow._shadow_flush_drawings_pending();
    // Once the writer has taken "first", the queue has room for the bound and 10 of these keys
    // stay pending, so both the full queue and the rest must be emptied by the close.
    for (std::size_t i = 0; i < SHADOW_DRAWINGS_QUEUE_CAPACITY + 10; ++i)
      shadow.queue_snapshot("key" + std::to_string(i), writes("k"));
    shadow._shadow_flush_drawings_pending();
    EXPECT_FALSE(shadow.idle());
    // The writer is let go before the close, because the close waits for the waiting writes and
    // "first" would otherwise hold it. sendEvent returns after the window has handled the close,
    // so the checks below need no wait.
    hold_writer = false;
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_TRUE(shadow.idle());
    EXPECT_EQ(count(), SHADOW_DRAWINGS_QUEUE_CAPACITY + 10);
    EXPECT_EQ(shadow.thread(), nullptr);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isNull() || thread->isFinished(); }, 5000));
}

TEST_F(ShadowDrawingsTest, A129thWaitingKeyIsQueuedAfterTheRetryDelay) {
  MainWindow window(*store, quiet());
  ShadowDrawings& shadow = window.shadow_drawings();
  std::atomic<bool> hold_writer = true;
  shadow.queue_snapshot("first", [&](CandleStore&) {
    while (hold_writer) QThread::msleep(2);
  });
  shadow._shadow_flush_drawings_pending();
  // No pending key means "first" was handed to the queue, not yet that the writer took it. Were it
  // still queued below, it would use one place and two keys would stay pending instead of one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shadow.pending_count() == 0; }, 1000));
  QThread::msleep(20);  // the writer takes "first" off the queue
  std::atomic<qint64> last_written_ms = -1;
  QElapsedTimer handed;
  for (std::size_t i = 0; i < SHADOW_DRAWINGS_QUEUE_CAPACITY; ++i)
    shadow.queue_snapshot("key" + std::to_string(i), writes("k"));
  shadow.queue_snapshot("zz-last", [&](CandleStore&) { last_written_ms = handed.elapsed(); });
  handed.start();
  shadow._shadow_flush_drawings_pending();
  EXPECT_EQ(shadow.pending_count(), 1u) << "the key beyond the bound waits as pending";
  hold_writer = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return shadow.idle() && last_written_ms >= 0; }, 5000));
  EXPECT_GE(last_written_ms, SHADOW_DRAWINGS_RETRY_MS * 9 / 10);  // a coarse timer may fire 5% early
  EXPECT_EQ(count(), SHADOW_DRAWINGS_QUEUE_CAPACITY);
}

TEST_F(ShadowDrawingsTest, ASnapshotArrivingDuringItsWriteFollowsWithoutRequeue) {
  MainWindow window(*store, quiet());
  ShadowDrawings& shadow = window.shadow_drawings();
  std::atomic<bool> in_write = false;
  std::atomic<bool> hold_writer = true;
  shadow.queue_snapshot("EURUSD|0", [&](CandleStore&) {
    in_write = true;
    while (hold_writer) QThread::msleep(2);
  });
  shadow._shadow_flush_drawings_pending();
  // Waiting for in_write makes sure the second snapshot meets a write under way; sooner, it could
  // replace the first one as pending.
  ASSERT_TRUE(QTest::qWaitFor([&] { return in_write.load(); }, 2000));
  shadow.queue_snapshot("EURUSD|0", writes("second"));
  shadow._shadow_flush_drawings_pending();
  hold_writer = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return shadow.idle(); }, 5000));
  // The first snapshot adds nothing to the fixture's list, while the writer's own count takes in
  // both.
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(shadow.written(), 2u);
}

}  // namespace shadow_drawings_test
}  // namespace vantrel
