/*
 * Queues bar writes per symbol and timeframe and has one worker thread apply them to a chart cache
 * store. An enqueue normalises the pair's key and puts the job on the bounded queue, or folds it
 * into that pair's overflow entry. The worker pops a batch, folds it to one write per pair,
 * applies it, then refills the queue from the overflow. All of this lives in a State held by
 * shared_ptr, which the worker co-owns. Locks nest in the order lifecycle_lock, overflow_lock,
 * queue_lock; error_lock is taken alone. Stopping closes the writer first, then flushes, then asks
 * the worker to end.
 */
#include "storage/chart_cache_writer_v2.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

#include "core/attempt.h"
#include "storage/bar_rows.h"
#include "storage/chart_cache_store_v2.h"

namespace vantrel {
namespace chart_cache_writer_v2_cpp {

using SteadyClock = std::chrono::steady_clock;

enum class Op { upsert, replace, clear };

const char* op_name(Op op) {
  switch (op) {
    case Op::upsert:
      return "upsert";
    case Op::replace:
      return "replace";
    case Op::clear:
      return "clear";
  }
  return "";
}

// The bars one pair collects while its jobs fold: the first list as given,
// later ones merged in by time (the later list wins on an equal time).
class FoldedBars {
 public:
  FoldedBars() = default;
  explicit FoldedBars(std::vector<Bar> bars) : list_(std::move(bars)), used_(true) {}

  // Back to "no list given", so the next add() takes its list unchanged again.
  void reset() {
    list_.clear();
    map_.clear();
    used_ = mapped_ = false;
  }
  // An empty list also counts as the first one. A single list keeps its order, its duplicates and
  // its bars without a positive time; sorting and filtering start with the second add().
  void add(std::vector<Bar>&& bars) {
    if (!used_) {
      list_ = std::move(bars);
      used_ = true;
      return;
    }
    if (!mapped_) {
      for (Bar& bar : list_) put(std::move(bar));
      list_.clear();
      mapped_ = true;
    }
    for (Bar& bar : bars) put(std::move(bar));
  }
  // Ascending by time once two lists were merged, otherwise in the order given. Leaves the object
  // empty and ready for reuse.
  std::vector<Bar> take() {
    std::vector<Bar> out;
    if (!mapped_) {
      out = std::move(list_);
    } else {
      out.reserve(map_.size());
      for (auto& [t, bar] : map_) out.push_back(std::move(bar));
    }
    reset();
    return out;
  }
  std::vector<Bar> copy() const {
    if (!mapped_) return list_;
    std::vector<Bar> out;
    out.reserve(map_.size());
    for (const auto& [t, bar] : map_) out.push_back(bar);
    return out;
  }

 private:
  void put(Bar&& bar) {
    if (bar.time > 0) map_.insert_or_assign(bar.time, std::move(bar));
  }
  std::vector<Bar> list_;
  std::map<qint64, Bar> map_;
  // used_ tells an empty list from none at all; mapped_ says whether list_ or map_ holds the bars.
  bool used_ = false;
  bool mapped_ = false;
};

// The bars travel folded, so moving an overflow entry onto the queue under
// the lock costs nothing; the worker lays them out.
struct Job {
  Op op = Op::upsert;
  std::string symbol;
  std::string timeframe;
  FoldedBars bars;
};

// One per waiting pair: op and bars are the net effect of the jobs folded into it.
struct OverflowItem {
  Op op = Op::upsert;
  std::string symbol;
  std::string timeframe;
  FoldedBars bars;
};

// The net effect of one batch on one pair. has_replace excludes both clear and has_upsert, while
// clear and has_upsert may stand together. jobs counts the folded jobs, so that a failure can be
// reported in jobs.
struct PairFold {
  std::string symbol;
  std::string timeframe;
  bool clear = false;
  bool has_replace = false;
  FoldedBars replace;
  bool has_upsert = false;
  FoldedBars upsert;
  long long jobs = 0;
};

// text[n] is the first byte cut off, so stepping back while it is a continuation byte ends on a
// character's lead byte. With a three-byte character at 1999 to 2001, n goes from 2000 to 1999 and
// the whole character is dropped.
std::string clipped(std::string text) {
  if (text.size() <= ChartCacheWriterV2::LAST_ERROR_LIMIT) return text;
  std::size_t n = ChartCacheWriterV2::LAST_ERROR_LIMIT;
  // Never half a UTF-8 character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// A blank timeframe means M1 here, whereas the store would answer 0 for it. A blank symbol gets no
// such default; process_batch skips its jobs.
std::string normalize_timeframe_key(std::string_view timeframe) {
  std::string tf = bar_rows::normalize_key(timeframe);
  return tf.empty() ? std::string("M1") : tf;
}

void name_this_thread() {
#if defined(__linux__)
  // The kernel keeps 15 bytes of a thread's name.
  const std::string name = std::string(ChartCacheWriterV2::THREAD_NAME).substr(0, 15);
  // A longer name would be refused whole, not shortened by the call, hence the cut above.
  pthread_setname_np(pthread_self(), name.c_str());
#elif defined(__APPLE__)
  pthread_setname_np(ChartCacheWriterV2::THREAD_NAME);
#endif
}

}  // namespace chart_cache_writer_v2_cpp

// Shared with the worker, so a worker still writing when its writer goes
// away finishes safely.
struct ChartCacheWriterV2::State : std::enable_shared_from_this<ChartCacheWriterV2::State> {
  using Job = chart_cache_writer_v2_cpp::Job;
  using OverflowItem = chart_cache_writer_v2_cpp::OverflowItem;

  // Set by the constructor before a worker can exist, then only read, so neither this nor options
  // needs a lock.
  QString db_path;
  ChartCacheWriterOptions options;

  // The queue, its count of unfinished jobs and the worker's running flag.
  mutable std::mutex queue_lock;
  std::condition_variable work_ready;  // a job, or stop
  std::condition_variable work_done;   // a batch finished, or the worker ended
  std::deque<Job> queue;
  // Jobs in the queue plus those in the batch being written. Overflow entries count only once they
  // reach the queue.
  std::size_t unfinished = 0;
  bool running = false;

  // Taken before queue_lock, never after it.
  mutable std::recursive_mutex overflow_lock;
  std::vector<OverflowItem> overflow;

  // May be held while overflow_lock is taken, never the reverse.
  mutable std::recursive_mutex lifecycle_lock;
  // Never goes back to false, so a stopped writer cannot be started again.
  bool closed = false;
  std::thread thread;
  // Atomic because the worker also reads it without queue_lock.
  std::atomic<bool> stop_requested{false};

  mutable std::mutex error_lock;
  std::string last_error;
  long long failed_jobs = 0;
  // Set by give_up() and cleared by the flush that reports it.
  bool lost_since_flush = false;

  bool is_running() const {
    std::lock_guard<std::mutex> guard(queue_lock);
    return running;
  }

  void start() {
    std::lock_guard<std::recursive_mutex> guard(lifecycle_lock);
    if (closed || is_running()) return;
    // Assigning to a thread that is still joinable would terminate the process. The worker never
    // takes lifecycle_lock, so joining it while holding that lock cannot deadlock.
    if (thread.joinable()) thread.join();  // a worker that ended, e.g. when its store would not open
    stop_requested = false;
    {
      std::lock_guard<std::mutex> q(queue_lock);
      // Set before the thread exists, so a second start() right after this one does not launch
      // another worker.
      running = true;
    }
    thread = std::thread([self = shared_from_this()] { self->run(); });
  }

  bool enqueue(Job job) {
    // Held until the job is queued: a stop that closes the writer meanwhile
    // would otherwise flush before the job arrives, and a job answered true
    // would never be written.
    std::lock_guard<std::recursive_mutex> lifecycle(lifecycle_lock);
    if (closed) return false;
    if (options.before_queue) options.before_queue();
    // Takes lifecycle_lock again on the same thread, which is why that lock is recursive.
    if (options.start_on_enqueue) start();
    std::lock_guard<std::recursive_mutex> guard(overflow_lock);
    auto it = std::find_if(overflow.begin(), overflow.end(), [&](const OverflowItem& item) {
      return item.symbol == job.symbol && item.timeframe == job.timeframe;
    });
    // A pair already waiting in the overflow skips the queue even when there is room, or its new
    // job would overtake the older ones.
    if (it == overflow.end()) {
      std::lock_guard<std::mutex> q(queue_lock);
      if (queue.size() < QUEUE_CAPACITY) {
        queue.push_back(std::move(job));
        ++unfinished;
        work_ready.notify_one();
        return true;
      }
    }
    fold(it, std::move(job));
    return true;
  }

  // Once a pair waits in the overflow every later job of it joins there,
  // so a pair's jobs keep their order.
  void fold(std::vector<OverflowItem>::iterator it, Job&& job) {
    using chart_cache_writer_v2_cpp::Op;
    if (it == overflow.end()) {
      OverflowItem& item = overflow.emplace_back();
      item.op = job.op;
      item.symbol = std::move(job.symbol);
      item.timeframe = std::move(job.timeframe);
      item.bars.add(job.bars.take());
      return;
    }
    // A replace or a clear makes whatever waited for the pair irrelevant, so the entry starts
    // afresh.
    if (job.op != Op::upsert) {
      it->op = job.op;
      it->bars.reset();
      it->bars.add(job.bars.take());
    } else if (it->op == Op::clear) {
      // Clearing and then adding bars leaves exactly those bars: a waiting clear followed by an
      // upsert of 3 bars becomes a replace with 3 bars.
      it->op = Op::replace;
      it->bars.reset();
      it->bars.add(job.bars.take());
    } else {
      // The entry keeps its op: bars added to a waiting replace become part of the replacement.
      it->bars.add(job.bars.take());
    }
  }

  // Moves entries in the order their pairs first overflowed, until the queue is full. Both locks
  // are held during a move, so idle() cannot find the entry in neither place. An entry counts as
  // one job from here on, however many were folded into it.
  void drain_overflow() {
    std::lock_guard<std::recursive_mutex> guard(overflow_lock);
    while (!overflow.empty()) {
      std::lock_guard<std::mutex> q(queue_lock);
      if (queue.size() >= QUEUE_CAPACITY) break;
      OverflowItem& item = overflow.front();
      queue.push_back(Job{item.op, std::move(item.symbol), std::move(item.timeframe), std::move(item.bars)});
      ++unfinished;
      overflow.erase(overflow.begin());
      work_ready.notify_one();
    }
  }

  // Needs both locks at once for a consistent answer; unfinished covers the batch the worker has
  // already popped.
  bool idle() const {
    std::lock_guard<std::recursive_mutex> guard(overflow_lock);
    std::lock_guard<std::mutex> q(queue_lock);
    return overflow.empty() && queue.empty() && unfinished == 0;
  }

  // A wait of zero only polls. Jobs still come out after a stop request; nothing is returned only
  // when the queue is empty. The job stays in unfinished until run() has processed its batch.
  std::optional<Job> pop(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> q(queue_lock);
    if (wait.count() > 0)
      work_ready.wait_for(q, wait, [&] { return !queue.empty() || stop_requested.load(); });
    if (queue.empty()) return std::nullopt;
    Job job = std::move(queue.front());
    queue.pop_front();
    return job;
  }

  void note_error(const std::string& text) {
    std::lock_guard<std::mutex> guard(error_lock);
    last_error = chart_cache_writer_v2_cpp::clipped(text);
  }

  void give_up(long long jobs, const std::string& text) {
    std::lock_guard<std::mutex> guard(error_lock);
    last_error = chart_cache_writer_v2_cpp::clipped(text);
    failed_jobs += jobs;
    lost_since_flush = true;
    qWarning("chart cache writer: %lld job(s) not written: %s", jobs, last_error.c_str());
  }

  // Folds the jobs in queue order, then applies one write per pair. An upsert of 60 and 120, a
  // clear and an upsert of 180 for one pair give clear = true with 180 as the only upsert, and
  // jobs = 3.
  void process_batch(ChartCacheStoreV2& store, std::vector<Job>& batch) {
    using chart_cache_writer_v2_cpp::Op;
    using chart_cache_writer_v2_cpp::PairFold;
    std::vector<PairFold> folds;
    for (Job& job : batch) {
      if (job.symbol.empty()) continue;
      auto it = std::find_if(folds.begin(), folds.end(), [&](const PairFold& f) {
        return f.symbol == job.symbol && f.timeframe == job.timeframe;
      });
      if (it == folds.end()) {
        folds.emplace_back();
        folds.back().symbol = job.symbol;
        folds.back().timeframe = job.timeframe;
        it = std::prev(folds.end());
      }
      PairFold& f = *it;
      ++f.jobs;
      switch (job.op) {
        case Op::clear:
          // The flag stays set when upserts follow, since the store clears before it upserts.
          f.clear = true;
          f.has_replace = f.has_upsert = false;
          f.replace.reset();
          f.upsert.reset();
          break;
        case Op::replace:
          f.clear = false;
          f.has_replace = true;
          f.replace.reset();
          f.replace.add(job.bars.take());
          f.has_upsert = false;
          f.upsert.reset();
          break;
        case Op::upsert:
          if (f.has_replace) {
            // Joined to the replacement, so that replace and upsert are never both set.
            f.replace.add(job.bars.take());
          } else {
            f.has_upsert = true;
            f.upsert.add(job.bars.take());
          }
          break;
      }
    }
    if (folds.empty()) return;

    std::vector<ChartCachePairWrite> writes;
    writes.reserve(folds.size());
    long long jobs = 0;
    for (PairFold& f : folds) {
      ChartCachePairWrite w;
      w.symbol = f.symbol;
      w.timeframe = f.timeframe;
      w.clear = f.clear;
      // An empty list here still empties the pair; leaving replace unset would not touch it.
      if (f.has_replace) w.replace = f.replace.take();
      if (f.has_upsert) w.upsert = f.upsert.take();
      writes.push_back(std::move(w));
      jobs += f.jobs;
    }

    for (int attempt = 0;; ++attempt) {
      auto result = store.apply_pair_writes(writes);
      if (result.ok) {
        for (const ChartCachePairFailure& failure : result.data) {
          // The other pairs of the batch are committed, so only this pair's jobs are given up,
          // without a retry.
          long long pair_jobs = 0;
          for (const PairFold& f : folds) {
            if (f.symbol == failure.symbol && f.timeframe == failure.timeframe) pair_jobs = f.jobs;
          }
          give_up(pair_jobs, failure.symbol + " " + failure.timeframe + ": " + failure.error);
        }
        return;
      }
      // Nothing of the batch was written; later jobs wait behind it.
      if (attempt >= options.retry_attempts || stop_requested) {
        give_up(jobs, result.error);
        return;
      }
      note_error(result.error);
      // With the defaults the pauses are 500, 1000 and 2000 ms, making four tries in all. The cap
      // on the shift keeps a large retry_attempts from overflowing it.
      const auto pause = std::chrono::milliseconds(static_cast<long long>(std::max(0, options.retry_delay_ms))
                                                   << std::min(attempt, 16));
      std::unique_lock<std::mutex> q(queue_lock);
      // New jobs do not shorten the pause, only a stop does; the batch then gets one last try.
      work_ready.wait_for(q, pause, [&] { return stop_requested.load(); });
    }
  }

  // The worker's whole life. If the store does not open, the loop is skipped and queued jobs stay
  // where they are; a later start(), also one made by an enqueue, tries again.
  void run() {
    chart_cache_writer_v2_cpp::name_this_thread();
    ChartCacheOptions cache_options;
    cache_options.busy_timeout_ms = options.busy_timeout_ms;
    auto opened = ChartCacheStoreV2::open(db_path, cache_options);
    if (!opened) note_error("cannot open the chart cache: " + opened.error);
    std::unique_ptr<ChartCacheStoreV2> store = std::move(opened.data);
    while (store) {
      // A stop request alone does not end the loop: what is queued or in the overflow is still
      // attempted first.
      if (stop_requested && idle()) break;
      auto first = pop(std::chrono::milliseconds(200));
      if (!first) {
        drain_overflow();
        continue;
      }
      std::vector<Job> batch;
      batch.push_back(std::move(*first));
      // An upper limit, not a delay: gathering ends as soon as the queue is empty.
      const auto gather_until = chart_cache_writer_v2_cpp::SteadyClock::now() + std::chrono::milliseconds(30);
      while (chart_cache_writer_v2_cpp::SteadyClock::now() < gather_until) {
        auto next = pop(std::chrono::milliseconds(0));
        if (!next) break;
        batch.push_back(std::move(*next));
      }
      if (const auto processed = attempt([&] { process_batch(*store, batch); }); !processed)
        give_up(static_cast<long long>(batch.size()), processed.error);
      {
        std::lock_guard<std::mutex> q(queue_lock);
        // Lowered only after processing, so a flush cannot succeed while a batch is still being
        // written.
        unfinished -= std::min(unfinished, batch.size());
      }
      work_done.notify_all();
      drain_overflow();
    }
    if (store) store->close();
    // The store is gone before running turns false, so whoever sees the worker ended also finds
    // its connection closed.
    store.reset();
    {
      std::lock_guard<std::mutex> q(queue_lock);
      running = false;
    }
    work_done.notify_all();
  }

  // Does not start the worker, so jobs queued without one run into the time-out. A flush that
  // times out leaves lost_since_flush for the next one.
  bool flush(double timeout_s) {
    const auto timeout = std::chrono::duration<double>(std::max(0.1, timeout_s));
    const auto deadline =
        chart_cache_writer_v2_cpp::SteadyClock::now() +
        std::chrono::duration_cast<chart_cache_writer_v2_cpp::SteadyClock::duration>(timeout);
    while (true) {
      if (idle()) {
        std::lock_guard<std::mutex> guard(error_lock);
        const bool lost = lost_since_flush;
        lost_since_flush = false;
        return !lost;
      }
      const auto now = chart_cache_writer_v2_cpp::SteadyClock::now();
      if (now >= deadline) return false;
      std::unique_lock<std::mutex> q(queue_lock);
      // idle() takes overflow_lock before queue_lock and so cannot be the predicate here. The
      // short wait bounds the delay if a notification falls between the check and the wait.
      work_done.wait_for(q, std::min<chart_cache_writer_v2_cpp::SteadyClock::duration>(
                                deadline - now, std::chrono::milliseconds(20)));
    }
  }

  // The time-out applies to the flush and again to the worker's end, so the default of 2 s can
  // take about 4 s.
  void stop(double timeout_s) {
    {
      std::lock_guard<std::recursive_mutex> guard(lifecycle_lock);
      closed = true;
    }
    flush(timeout_s);
    stop_requested = true;
    {
      std::unique_lock<std::mutex> q(queue_lock);
      // Sent under queue_lock, so a worker between testing stop_requested and falling asleep
      // cannot miss it.
      work_ready.notify_all();
      work_done.wait_for(q, std::chrono::duration<double>(std::max(0.1, timeout_s)),
                         [&] { return !running; });
    }
    std::lock_guard<std::recursive_mutex> guard(lifecycle_lock);
    // A worker still busy is left running rather than waited for without limit.
    if (!is_running() && thread.joinable()) thread.join();
  }
};

ChartCacheWriterV2::ChartCacheWriterV2(const QString& db_path, ChartCacheWriterOptions options)
    : d_(std::make_shared<State>()) {
  d_->db_path = db_path;
  d_->options = options;
}

ChartCacheWriterV2::~ChartCacheWriterV2() {
  stop();
  std::lock_guard<std::recursive_mutex> guard(d_->lifecycle_lock);
  if (d_->thread.joinable()) {
    if (d_->is_running()) {
      // Destroying a joinable thread would terminate the process. The detached worker keeps State
      // alive through its own shared_ptr.
      d_->thread.detach();
    } else {
      d_->thread.join();
    }
  }
}

void ChartCacheWriterV2::start() {
  d_->start();
}

// True means accepted, not written; a later failure shows up in flush(), failed_job_count() and
// last_error().
bool ChartCacheWriterV2::enqueue_upsert(std::string_view symbol, std::string_view timeframe,
                                        std::vector<Bar> bars) {
  if (bars.empty()) return false;
  return d_->enqueue({chart_cache_writer_v2_cpp::Op::upsert, bar_rows::normalize_key(symbol),
                      chart_cache_writer_v2_cpp::normalize_timeframe_key(timeframe),
                      chart_cache_writer_v2_cpp::FoldedBars(std::move(bars))});
}

bool ChartCacheWriterV2::enqueue_replace(std::string_view symbol, std::string_view timeframe,
                                         std::vector<Bar> bars) {
  return d_->enqueue({chart_cache_writer_v2_cpp::Op::replace, bar_rows::normalize_key(symbol),
                      chart_cache_writer_v2_cpp::normalize_timeframe_key(timeframe),
                      chart_cache_writer_v2_cpp::FoldedBars(std::move(bars))});
}

bool ChartCacheWriterV2::enqueue_clear(std::string_view symbol, std::string_view timeframe) {
  return d_->enqueue({chart_cache_writer_v2_cpp::Op::clear,
                      bar_rows::normalize_key(symbol),
                      chart_cache_writer_v2_cpp::normalize_timeframe_key(timeframe),
                      {}});
}

bool ChartCacheWriterV2::flush(double timeout_s) {
  return d_->flush(timeout_s);
}

void ChartCacheWriterV2::stop(double timeout_s) {
  d_->stop(timeout_s);
}

// May also hold the text of a batch that a later try wrote, so it does not by itself mean that
// jobs were lost.
std::string ChartCacheWriterV2::last_error() const {
  std::lock_guard<std::mutex> guard(d_->error_lock);
  return d_->last_error;
}

long long ChartCacheWriterV2::failed_job_count() const {
  std::lock_guard<std::mutex> guard(d_->error_lock);
  return d_->failed_jobs;
}

bool ChartCacheWriterV2::is_running() const {
  return d_->is_running();
}

// Leaves out the batch the worker is writing and the overflow.
std::size_t ChartCacheWriterV2::queued_job_count() const {
  std::lock_guard<std::mutex> guard(d_->queue_lock);
  return d_->queue.size();
}

std::size_t ChartCacheWriterV2::overflow_pair_count() const {
  std::lock_guard<std::recursive_mutex> guard(d_->overflow_lock);
  return d_->overflow.size();
}

std::optional<ChartCacheWriterV2::OverflowEntry> ChartCacheWriterV2::overflow_entry(
    std::string_view symbol, std::string_view timeframe) const {
  const std::string s = bar_rows::normalize_key(symbol);
  const std::string tf = chart_cache_writer_v2_cpp::normalize_timeframe_key(timeframe);
  std::lock_guard<std::recursive_mutex> guard(d_->overflow_lock);
  for (const auto& item : d_->overflow) {
    if (item.symbol == s && item.timeframe == tf)
      return OverflowEntry{chart_cache_writer_v2_cpp::op_name(item.op), item.bars.copy()};
  }
  return std::nullopt;
}

// The second add() forces the merge even when that list is empty, so the first list is sorted and
// filtered too. Times 120, 0, 60 merged with a newer 120 give 60 and the newer 120.
std::vector<Bar> ChartCacheWriterV2::_merge_bars(const std::vector<Bar>& first,
                                                 const std::vector<Bar>& second) {
  chart_cache_writer_v2_cpp::FoldedBars merged;
  merged.add(std::vector<Bar>(first));
  merged.add(std::vector<Bar>(second));
  return merged.take();
}

}  // namespace vantrel
