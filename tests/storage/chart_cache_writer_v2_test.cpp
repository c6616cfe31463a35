/*
 * Drives the background writer of the chart cache, which takes upsert, replace and clear jobs from
 * other threads and applies them on a worker thread. Jobs go to a bounded queue, and once that is
 * full they fold into one overflow entry per pair. Most tests hold the worker back with
 * start_on_enqueue, queue their jobs, then call start and flush, so that the contents of a batch
 * are known beforehand. Others cover failed writes, a locked database, a file that cannot be
 * opened, and jobs racing a stop. Results are read through a separate connection.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/bar_rows.h"
#include "storage/chart_cache_store_v2.h"
#include "storage/chart_cache_writer_v2.h"
#include "storage/sqlite.h"
#include "support/bar_fixtures.h"

namespace vantrel {
namespace chart_cache_writer_v2_test {

using test::bar_run;
using test::make_bar;
using test::times_of;

class ChartCacheWriterV2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The tables exist before any worker runs.
    ChartCacheStoreV2 cache(db_path());
  }
  QString db_path() const { return dir_.filePath("vantrel_cache.sqlite"); }

  // A plain reader, which a held write lock does not stop.
  std::vector<Bar> stored(const char* symbol, const char* tf = "M1") {
    // A new connection for each call sees what is committed at that moment, apart from anything
    // the worker has open.
    sqlite::Database db(db_path());
    std::string sql = "SELECT ";
    // read_bar decodes the row by this column list, so the query has to select the same one.
    sql += bar_rows::CANDLE_COLUMNS;
    sql += " FROM candles WHERE symbol = ? AND tf = ? ORDER BY t";
    auto st = db.prepare(sql);
    st.bind_text(1, symbol);
    st.bind_text(2, tf);
    std::vector<Bar> bars;
    while (st.step()) bars.push_back(bar_rows::read_bar(st));
    return bars;
  }

  QTemporaryDir dir_;
};

TEST_F(ChartCacheWriterV2Test, ABurstBeyondTheQueueFoldsIntoOneOverflowUpsert) {
  ChartCacheWriterOptions options;
  options.start_on_enqueue = false;  // holds the worker back, as a busy one would
  ChartCacheWriterV2 writer(db_path(), options);
  for (int i = 0; i < 300; ++i) {
    // The last 44 jobs repeat ten of their times with newer prices.
    const qint64 t = i < 290 ? 600 + i * 60 : 600 + (256 + (i - 290)) * 60;
    ASSERT_TRUE(writer.enqueue_upsert(":eurusd", "m1", {make_bar(t, 1.0 + i)}));
  }
  EXPECT_EQ(writer.queued_job_count(), ChartCacheWriterV2::QUEUE_CAPACITY);
  EXPECT_EQ(writer.overflow_pair_count(), 1u);
  auto entry = writer.overflow_entry(":EURUSD", "M1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->op, "upsert");
  ASSERT_EQ(entry->bars.size(), 34u);  // the union by time
  EXPECT_EQ(entry->bars.front().time, 600 + 256 * 60);
  EXPECT_EQ(entry->bars.front().open, 1.0 + 290);  // the later job won
  // No worker is running yet, so nothing can settle and the flush runs out of time.
  EXPECT_FALSE(writer.flush(0.1));

  writer.start();
  ASSERT_TRUE(writer.flush(10.0));
  const auto bars = stored(":EURUSD");
  // The 256 queued bars and the 34 folded ones make 290 rows. Index 256 carries the price of job
  // 290, while the last time was sent once and keeps the price of job 289.
  ASSERT_EQ(bars.size(), 290u);
  EXPECT_EQ(bars[256].open, 1.0 + 290);
  EXPECT_EQ(bars.back().open, 1.0 + 289);
  EXPECT_EQ(writer.last_error(), "");
}

TEST_F(ChartCacheWriterV2Test, OverflowFoldingRules) {
  ChartCacheWriterOptions options;
  options.start_on_enqueue = false;
  ChartCacheWriterV2 writer(db_path(), options);
  // Another pair fills the queue to the brim, so every job for :A, :B and :C lands in the
  // overflow.
  for (std::size_t i = 0; i < ChartCacheWriterV2::QUEUE_CAPACITY; ++i)
    ASSERT_TRUE(writer.enqueue_upsert(":FILL", "M1", {make_bar(600 + static_cast<qint64>(i) * 60)}));

  // A clear followed by an upsert becomes a replace. Folding it into a plain upsert would lose the
  // clear and leave the old rows in place.
  ASSERT_TRUE(writer.enqueue_clear(":A", "M1"));
  ASSERT_TRUE(writer.enqueue_upsert(":A", "M1", {make_bar(6000)}));
  auto a = writer.overflow_entry(":A", "M1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->op, "replace");
  EXPECT_EQ(times_of(a->bars), std::vector<qint64>{6000});

  ASSERT_TRUE(writer.enqueue_upsert(":B", "M1", {make_bar(600)}));
  // The replace throws away the waiting bar at 600. The next upsert merges into it and the entry
  // stays a replace, with 660 added and 900 overwritten by the price of 5.0.
  ASSERT_TRUE(writer.enqueue_replace(":B", "M1", {make_bar(900)}));
  ASSERT_TRUE(writer.enqueue_upsert(":B", "M1", {make_bar(660), make_bar(900, 5.0)}));
  auto b = writer.overflow_entry(":B", "M1");
  EXPECT_EQ(b->op, "replace");
  EXPECT_EQ(times_of(b->bars), (std::vector<qint64>{660, 900}));
  EXPECT_EQ(b->bars.back().open, 5.0);

  ASSERT_TRUE(writer.enqueue_upsert(":C", "M1", {make_bar(600)}));
  // A clear makes the waiting upsert pointless, so its bars are dropped.
  ASSERT_TRUE(writer.enqueue_clear(":C", "M1"));
  EXPECT_EQ(writer.overflow_entry(":C", "M1")->op, "clear");
  EXPECT_EQ(writer.overflow_pair_count(), 3u);

  ASSERT_TRUE(writer.enqueue_upsert(":C", "M1", bar_run(600, 2)));  // joins the waiting entry
  writer.start();
  ASSERT_TRUE(writer.flush(10.0));
  EXPECT_EQ(times_of(stored(":A")), std::vector<qint64>{6000});
  EXPECT_EQ(times_of(stored(":B")), (std::vector<qint64>{660, 900}));
  EXPECT_EQ(times_of(stored(":C")), (std::vector<qint64>{600, 660}));
  EXPECT_EQ(stored(":FILL").size(), ChartCacheWriterV2::QUEUE_CAPACITY);
}

TEST_F(ChartCacheWriterV2Test, OneBatchFoldsPerPairInArrivalOrder) {
  {
    // Rows already in the file give the clear something to remove, so a lost clear would show up
    // as extra times in the result.
    ChartCacheStoreV2 cache(db_path());
    ASSERT_TRUE(cache.upsert_bars(":CLR", "M1", bar_run(600, 3)).ok);
  }
  ChartCacheWriterOptions options;
  options.start_on_enqueue = false;  // every job waits, so the worker takes them as one batch
  ChartCacheWriterV2 writer(db_path(), options);
  // The later upsert adds 660 and overwrites 720, while 600 survives from the replace.
  ASSERT_TRUE(writer.enqueue_replace(":R", "M1", {make_bar(600), make_bar(720)}));
  ASSERT_TRUE(writer.enqueue_upsert(":R", "M1", {make_bar(660), make_bar(720, 7.0)}));
  // These five bars must not reach the table, since the replace that follows stands for the whole
  // pair.
  ASSERT_TRUE(writer.enqueue_upsert(":U", "M1", bar_run(600, 5)));
  ASSERT_TRUE(writer.enqueue_replace(":U", "M1", {make_bar(9000)}));
  ASSERT_TRUE(writer.enqueue_clear(":CLR", "M1"));
  ASSERT_TRUE(writer.enqueue_upsert(":CLR", "M1", {make_bar(6000)}));
  // A replace with no bars is a real job that empties the pair, whereas an upsert with no bars has
  // nothing to do and is refused.
  ASSERT_TRUE(writer.enqueue_replace(":EMPTY", "M1", {}));
  EXPECT_FALSE(writer.enqueue_upsert(":X", "M1", {}));
  writer.start();
  ASSERT_TRUE(writer.flush(10.0));

  const auto r = stored(":R");
  EXPECT_EQ(times_of(r), (std::vector<qint64>{600, 660, 720}));
  EXPECT_EQ(r.back().open, 7.0);
  EXPECT_EQ(times_of(stored(":U")), std::vector<qint64>{9000});
  EXPECT_EQ(times_of(stored(":CLR")), std::vector<qint64>{6000});
  EXPECT_TRUE(stored(":EMPTY").empty());
  EXPECT_TRUE(stored(":X").empty());
}

TEST_F(ChartCacheWriterV2Test, AFailingPairIsRolledBackAndReported) {
  {
    ChartCacheStoreV2 cache(db_path());
    ASSERT_TRUE(cache.upsert_bars(":BAD", "M1", bar_run(600, 2)).ok);
    sqlite::Database db(db_path());
    db.exec(
        "CREATE TRIGGER refuse_bad BEFORE INSERT ON candles WHEN NEW.symbol = ':BAD' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  ChartCacheWriterOptions options;
  options.start_on_enqueue = false;
  ChartCacheWriterV2 writer(db_path(), options);
  // The two :BAD jobs become one write for the pair, yet both count as failed when it is refused.
  // The upsert of 9000 is therefore lost along with the replace.
  ASSERT_TRUE(writer.enqueue_upsert(":GOOD", "M1", bar_run(600, 3)));
  ASSERT_TRUE(writer.enqueue_replace(":BAD", "M1", bar_run(6000, 3)));
  ASSERT_TRUE(writer.enqueue_upsert(":BAD", "M1", bar_run(9000, 1)));
  writer.start();
  EXPECT_FALSE(writer.flush(10.0));  // all settled, but two jobs were given up
  EXPECT_NE(writer.last_error().find("refused by test"), std::string::npos);
  EXPECT_NE(writer.last_error().find(":BAD M1"), std::string::npos);
  EXPECT_EQ(writer.failed_job_count(), 2);
  EXPECT_EQ(stored(":GOOD").size(), 3u);
  // The replace deleted nothing in the end.
  EXPECT_EQ(times_of(stored(":BAD")), (std::vector<qint64>{600, 660}));

  // Later batches go on; the text stays, the next flush is clean.
  ASSERT_TRUE(writer.enqueue_upsert(":GOOD", "M1", {make_bar(6000)}));
  // The failure was reported by the flush before, so this one answers for the new job alone.
  EXPECT_TRUE(writer.flush(10.0));
  EXPECT_EQ(stored(":GOOD").size(), 4u);
  EXPECT_NE(writer.last_error().find("refused by test"), std::string::npos);
}

TEST_F(ChartCacheWriterV2Test, ABusyDatabaseIsRetriedThenReported) {
  ChartCacheWriterOptions options;
  // If each attempt uses its 30 ms lock wait and 5 ms pause, 1000 attempts take about 35 seconds.
  // That is longer than the 20 seconds the waiting loop below can last, so the batch is not given
  // up while the lock is held.
  options.busy_timeout_ms = 30;
  options.retry_attempts = 1000;
  options.retry_delay_ms = 5;
  auto writer = std::make_unique<ChartCacheWriterV2>(db_path(), options);
  {
    sqlite::Database holder(db_path());
    // Takes the write lock at once without changing anything, so the worker cannot write while
    // plain readers still can.
    holder.exec("BEGIN IMMEDIATE");
    ASSERT_TRUE(writer->enqueue_upsert(":EURUSD", "M1", bar_run(600, 3)));
    ASSERT_TRUE(writer->enqueue_upsert(":EURUSD", "M1", {make_bar(780)}));
    // Still waiting for the lock, and saying why.
    for (int i = 0; i < 400 && writer->last_error().empty(); ++i) EXPECT_FALSE(writer->flush(0.05));
    EXPECT_NE(writer->last_error().find("locked"), std::string::npos) << writer->last_error();
    EXPECT_TRUE(stored(":EURUSD").empty());
    holder.exec("ROLLBACK");
  }
  // The false answers in the loop were mere timeouts. They do not count as failures, so this flush
  // is true once the batch is in.
  EXPECT_TRUE(writer->flush(10.0));  // the kept batch went in after all
  EXPECT_EQ(times_of(stored(":EURUSD")), (std::vector<qint64>{600, 660, 720, 780}));
  EXPECT_EQ(writer->failed_job_count(), 0);

  // With its retries used up the batch is given up, and said so once.
  options.retry_attempts = 1;
  writer = std::make_unique<ChartCacheWriterV2>(db_path(), options);
  sqlite::Database holder(db_path());
  holder.exec("BEGIN IMMEDIATE");
  ASSERT_TRUE(writer->enqueue_upsert(":GBPUSD", "M1", bar_run(600, 3)));
  // This false means that the batch was given up, not that time ran out, as the failed job count
  // confirms.
  EXPECT_FALSE(writer->flush(10.0));
  EXPECT_EQ(writer->failed_job_count(), 1);
  holder.exec("ROLLBACK");
  EXPECT_TRUE(writer->flush(1.0));
  // Releasing the lock does not bring back a batch that was given up.
  EXPECT_TRUE(stored(":GBPUSD").empty());
}

TEST_F(ChartCacheWriterV2Test, StopFlushesAndClosesTheWriter) {
  ChartCacheWriterV2 writer(db_path());
  ASSERT_TRUE(writer.enqueue_upsert(":EURUSD", "M1", bar_run(600, 5)));
  EXPECT_TRUE(writer.is_running());
  ASSERT_TRUE(writer.flush(10.0));
#if defined(__linux__)
  bool named = false;
  // Linux lists each thread of the process as a folder here, so the search must happen while the
  // worker is alive, before the stop. The name has 15 characters, the most a Linux thread name can
  // hold, and comm ends in a line break that has to be trimmed.
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm("/proc/self/task/" + task + "/comm");
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "vantrel-cache-w") named = true;
  }
  EXPECT_TRUE(named);
#endif
  writer.stop();
  EXPECT_FALSE(writer.is_running());
  EXPECT_EQ(stored(":EURUSD").size(), 5u);
  // After a stop every kind of job is refused, even the empty replace that an open writer accepts.
  // A flush still answers true, as nothing is waiting.
  EXPECT_FALSE(writer.enqueue_upsert(":EURUSD", "M1", {make_bar(6000)}));
  EXPECT_FALSE(writer.enqueue_replace(":EURUSD", "M1", {}));
  EXPECT_FALSE(writer.enqueue_clear(":EURUSD", "M1"));
  EXPECT_TRUE(writer.flush(0.1));
  writer.stop();  // a second stop is harmless
}

// A job answered true while another thread stops the writer is written:
// the stop waits for a job that has passed the closed check.
TEST_F(ChartCacheWriterV2Test, AJobAcceptedWhileStoppingIsWritten) {
  std::mutex m;
  std::condition_variable changed;
  bool at_queue = false, stopped = false;
  ChartCacheWriterOptions options;
  // The hook holds the racing job between the closed check and the queue. Waiting on the condition
  // releases the mutex, so the main thread can see at_queue and call stop. As long as stop waits
  // for the job, stopped stays false and the hook lets go after 500 ms.
  options.before_queue = [&] {
    std::unique_lock<std::mutex> lock(m);
    if (at_queue) return;  // only the racing job waits
    at_queue = true;
    changed.notify_all();
    // Give the stop every chance to finish first; it must not.
    changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return stopped; });
  };
  ChartCacheWriterV2 writer(db_path(), options);
  bool accepted = false;
  std::thread racing([&] { accepted = writer.enqueue_upsert(":RACE", "M1", {make_bar(600)}); });
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return at_queue; }));
  }
  // The mutex must not be held here: the hook needs it to wake up, and stop waits for the hook's
  // job.
  writer.stop(10.0);
  {
    std::lock_guard<std::mutex> lock(m);
    stopped = true;
  }
  changed.notify_all();
  // The join also makes it correct to read accepted, a plain bool set by the other thread.
  racing.join();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(stored(":RACE").size(), 1u);
}

// Many threads racing a stop: every job answered true is written.
TEST_F(ChartCacheWriterV2Test, EveryJobAcceptedWhileStoppingIsWritten) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ChartCacheWriterV2 writer(db_path());
    std::atomic<int> accepted{0};
    // Each thread appends to its own list, and the lists are read after the joins, so they need no
    // lock.
    std::vector<std::vector<qint64>> times(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
      // The thread number is captured by value, because the loop goes on changing its variable
      // while the threads run.
      threads.emplace_back([&, k] {
        const std::string symbol = ":RACE" + std::to_string(k);
        // The loop has no end of its own: a thread leaves when the stopped writer refuses its job.
        for (qint64 i = 0;; ++i) {
          // All rounds share one database file, so each round starts 100'000 steps further on.
          // Rows from an earlier round then cannot stand in for a job that was lost.
          const qint64 t = 600 + (round * 100'000 + i) * 60;
          if (!writer.enqueue_upsert(symbol, "M1", {make_bar(t)})) return;
          times[k].push_back(t);
          ++accepted;
        }
      });
    }
    while (accepted.load() < 20) std::this_thread::yield();
    // At least 20 jobs have been accepted by now, and the threads are still adding more while the
    // stop runs.
    writer.stop(30.0);
    for (auto& t : threads) t.join();
    for (int k = 0; k < kThreads; ++k) {
      std::set<qint64> written;
      for (const Bar& bar : stored((":RACE" + std::to_string(k)).c_str())) written.insert(bar.time);
      for (qint64 t : times[k]) ASSERT_TRUE(written.count(t)) << "accepted but never written: " << t;
    }
  }
}

TEST_F(ChartCacheWriterV2Test, AWorkerThatCannotOpenItsStoreEndsAndRestarts) {
  // A plain file takes the place of the folder, so no database can be created below it.
  const QString blocked = dir_.filePath("not_a_folder");
  {
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ChartCacheWriterV2 writer(blocked + "/db.sqlite");
  // The job is accepted all the same, since the file is opened later by the worker.
  ASSERT_TRUE(writer.enqueue_upsert(":EURUSD", "M1", {make_bar(600)}));
  for (int i = 0; i < 400 && writer.is_running(); ++i) EXPECT_FALSE(writer.flush(0.05));
  EXPECT_FALSE(writer.is_running());
  EXPECT_NE(writer.last_error().find("cannot open the chart cache"), std::string::npos);

  // Once the file can be opened, the next job starts a worker that writes both.
  ASSERT_TRUE(QFile::remove(blocked));
  ASSERT_TRUE(QDir().mkpath(blocked));
  ASSERT_TRUE(writer.enqueue_upsert(":EURUSD", "M1", {make_bar(660)}));
  ASSERT_TRUE(writer.flush(10.0));
  sqlite::Database db(blocked + "/db.sqlite");
  // Two rows show that the job from before the failed open was kept and written together with the
  // new one.
  EXPECT_EQ(db.query_value("SELECT COUNT(*) FROM candles")->to_int64(), 2);
}

TEST(ChartCacheWriterV2Merge, LaterListWinsAndTimesAscend) {
  // The first list is out of order and holds a bar with time 0, which the merge leaves out. Both
  // lists have 600, and the price of 2.0 from the second is kept.
  const auto merged = ChartCacheWriterV2::_merge_bars({make_bar(720), make_bar(600, 1.0), make_bar(0)},
                                                      {make_bar(600, 2.0), make_bar(660)});
  EXPECT_EQ(times_of(merged), (std::vector<qint64>{600, 660, 720}));
  EXPECT_EQ(merged[0].open, 2.0);
}

}  // namespace chart_cache_writer_v2_test
}  // namespace vantrel
