#pragma once
// Takes every chart cache write off the GUI thread. Callers hand over whole
// jobs (upsert a pair's bars, replace a pair, clear a pair) and return at
// once; one worker thread, "vantrel-cache-writer-v2", drains a bounded queue
// in short batches, folds each batch per pair and applies it in one
// transaction through a chart cache of its own. When the queue is full, a
// pair's jobs fold into one overflow entry instead of blocking or dropping.
//
// A batch that fails is rolled back. One that failed as a whole (a busy or
// failing database) is tried again after a pause, ahead of later jobs; a
// pair whose writes fail on their own, or a batch whose retries are used up
// (or that fails while stopping), is given up: counted, its text kept in
// last_error, and the next flush answers false.
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/bars.h"

namespace vantrel {

struct ChartCacheWriterOptions {
  int busy_timeout_ms = 15000;
  // Further tries of a batch that failed as a whole, and the pause before
  // the first of them (doubled each time).
  int retry_attempts = 3;
  int retry_delay_ms = 500;
  // Off: jobs wait until start() is called.
  bool start_on_enqueue = true;
  // For tests: called by an enqueue that found the writer open, just before
  // its job is queued.
  std::function<void()> before_queue;
};

class ChartCacheWriterV2 {
 public:
  static constexpr const char* THREAD_NAME = "vantrel-cache-writer-v2";
  static constexpr std::size_t QUEUE_CAPACITY = 256;
  static constexpr std::size_t LAST_ERROR_LIMIT = 2000;

  // An idle writer for the database file; no thread yet.
  explicit ChartCacheWriterV2(const QString& db_path = {}, ChartCacheWriterOptions options = {});
  // Stops with the default time-out; a worker still writing finishes on its own.
  ~ChartCacheWriterV2();
  ChartCacheWriterV2(const ChartCacheWriterV2&) = delete;
  ChartCacheWriterV2& operator=(const ChartCacheWriterV2&) = delete;

  // Starts the worker unless the writer is closed or it already runs.
  void start();
  // False for no bars or a closed writer; never waits.
  bool enqueue_upsert(std::string_view symbol, std::string_view timeframe, std::vector<Bar> bars);
  // False for a closed writer; an empty list empties the pair.
  bool enqueue_replace(std::string_view symbol, std::string_view timeframe, std::vector<Bar> bars);
  bool enqueue_clear(std::string_view symbol, std::string_view timeframe);
  // Waits until every job is written, or the time-out (at least 0.1 s). True
  // only when all was written and no job was given up since the last flush.
  bool flush(double timeout_s = 2.0);
  // Closes the writer (every enqueue answers false from now on), flushes,
  // stops the worker and waits for it up to the time-out.
  void stop(double timeout_s = 2.0);

  // The last failure's text, at most LAST_ERROR_LIMIT bytes; "" until one.
  std::string last_error() const;
  // Jobs given up so far.
  long long failed_job_count() const;
  bool is_running() const;

  // What waits: jobs in the queue, and a pair's overflow entry.
  struct OverflowEntry {
    std::string op;  // "upsert", "replace" or "clear"
    std::vector<Bar> bars;
  };
  std::size_t queued_job_count() const;
  std::size_t overflow_pair_count() const;
  std::optional<OverflowEntry> overflow_entry(std::string_view symbol, std::string_view timeframe) const;

  // Bars of both lists by time (a bar without a positive time is dropped),
  // the later list winning on an equal time, in ascending time.
  static std::vector<Bar> _merge_bars(const std::vector<Bar>& first, const std::vector<Bar>& second);

  struct State;

 private:
  std::shared_ptr<State> d_;
};

}  // namespace vantrel
