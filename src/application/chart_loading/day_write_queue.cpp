/*
 * Runs posted jobs one at a time on a worker thread that starts with the first job. post, run and
 * stop share the queue and its flags under lock_, while the job itself runs unlocked, so posting
 * never waits for a write.
 */
#include "application/chart_loading/day_write_queue.h"

#include <QtGlobal>

#include <chrono>
#include <exception>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vantrel::chart_loading {

DayWriteQueue::~DayWriteQueue() {
  stop();
}

bool DayWriteQueue::post(std::function<void()> job) {
  if (!job) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (closed_) return false;
  jobs_.push_back(std::move(job));
  if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  wake_.notify_one();
  return true;
}

bool DayWriteQueue::flush(double timeout_s) {
  std::unique_lock<std::mutex> guard(lock_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  // The running job has already left jobs_, so an empty queue alone does not mean that its write
  // is done.
  return idle_.wait_until(guard, deadline, [this] { return jobs_.empty() && !running_job_; });
}

void DayWriteQueue::stop(double timeout_s) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ && !worker_.joinable()) return;
    closed_ = true;
  }
  // flush takes lock_ itself, so it has to run outside the locked blocks; closed_ already keeps
  // new jobs from prolonging the wait.
  const bool drained = flush(timeout_s);
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    if (!drained) jobs_.clear();
  }
  wake_.notify_all();
  // Jobs not started by the time-out are dropped; one already running is
  // a single day write and is waited for.
  if (worker_.joinable()) worker_.join();
}

void DayWriteQueue::run() {
#if defined(__linux__)
  // Linux accepts thread names of up to 15 characters, so the name is cut.
  pthread_setname_np(pthread_self(), "vantrel-day-wri");
#endif
  std::unique_lock<std::mutex> guard(lock_);
  while (true) {
    wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    running_job_ = true;
    guard.unlock();
    try {
      job();
    } catch (const std::exception& error) {
      qWarning("day write failed: %s", error.what());
    } catch (...) {
      qWarning("day write failed");
    }
    guard.lock();
    running_job_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace vantrel::chart_loading
