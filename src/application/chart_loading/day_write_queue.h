#pragma once
// One worker thread, "vantrel-day-writer", that runs the day-file writes of
// chart loads in the order they were queued, so a slow disk never holds the
// GUI thread. Jobs never throw out of the worker.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrel::chart_loading {

class DayWriteQueue {
 public:
  static constexpr const char* THREAD_NAME = "vantrel-day-writer";

  DayWriteQueue() = default;
  ~DayWriteQueue();
  DayWriteQueue(const DayWriteQueue&) = delete;
  DayWriteQueue& operator=(const DayWriteQueue&) = delete;

  // False once stopped; starts the worker on the first job.
  bool post(std::function<void()> job);
  // True when every queued job ran within the time-out.
  bool flush(double timeout_s = 2.0);
  // Refuses new jobs, waits up to the time-out for the queued ones, drops
  // those not started and joins the worker.
  void stop(double timeout_s = 2.0);

 private:
  void run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool running_job_ = false;
  bool stopping_ = false;
  bool closed_ = false;
  std::thread worker_;
};

}  // namespace vantrel::chart_loading
