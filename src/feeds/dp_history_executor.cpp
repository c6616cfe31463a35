/*
 * Runs submitted work on a fixed set of threads and reports each outcome through a future. A
 * submit puts the work and its future in a bounded queue; a worker takes the pair, marks the
 * future running, runs the work and finishes the future. Queue and shutdown flag sit in a state
 * block that the workers co-own, so they can go on after the executor is gone. Futures have a lock
 * of their own, and their callbacks run with neither lock held.
 */
#include "feeds/dp_history_executor.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <chrono>

namespace vantrel {

TaskFuture::State TaskFuture::state() const {
  std::lock_guard lock(mu_);
  return state_;
}

// Reads the state once, so both comparisons judge the same moment.
bool TaskFuture::done() const {
  const State s = state();
  return s == State::finished || s == State::cancelled;
}

bool TaskFuture::cancelled() const {
  return state() == State::cancelled;
}

std::string TaskFuture::error() const {
  std::lock_guard lock(mu_);
  return error_;
}

// True also when the future was cancelled before; false once work is running or finished, since
// nothing interrupts it. Callbacks are swapped out under the lock and run after it, because a
// callback may ask this future for its state and would otherwise deadlock.
bool TaskFuture::cancel() {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(mu_);
    if (state_ == State::cancelled) return true;
    if (state_ != State::pending) return false;
    state_ = State::cancelled;
    callbacks.swap(callbacks_);
  }
  run_callbacks(std::move(callbacks));
  return true;
}

// The state check and the push share one lock, so a future that finishes at the same moment cannot
// miss the callback: it is either stored before the swap or run here.
void TaskFuture::add_done_callback(Callback callback) {
  {
    std::lock_guard lock(mu_);
    if (state_ != State::finished && state_ != State::cancelled) {
      callbacks_.push_back(std::move(callback));
      return;
    }
  }
  run_callbacks({std::move(callback)});
}

// Competes with cancel() for the pending state; whichever takes the lock first wins, so cancelled
// work never starts.
bool TaskFuture::set_running() {
  std::lock_guard lock(mu_);
  if (state_ != State::pending) return false;
  state_ = State::running;
  return true;
}

void TaskFuture::set_finished(std::string error) {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(mu_);
    state_ = State::finished;
    error_ = std::move(error);
    callbacks.swap(callbacks_);
  }
  run_callbacks(std::move(callbacks));
}

// Each callback has its own capture, so one that throws does not keep the rest from running.
void TaskFuture::run_callbacks(std::vector<Callback> callbacks) {
  for (auto& callback : callbacks) capture("history future callback", [&] { callback(*this); });
}

struct BoundedDaemonExecutor::State {
  struct Item {
    std::shared_ptr<TaskFuture> future;
    std::function<void()> work;  // empty: the stop marker
  };

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Item> queue;
  std::size_t max_queue = 1;
  bool shut_down = false;
  std::vector<QPointer<QThread>> threads;
  QStringList names;
};

namespace dp_history_executor_cpp {

using ExecState = BoundedDaemonExecutor::State;

void run_item(ExecState::Item& item) {
  if (!item.future->set_running()) return;
  auto ran = capture("history work", [&] {
    item.work();
    return true;
  });
  item.future->set_finished(ran.ok ? std::string() : std::move(ran.error));
}

// Queued items are served before the shutdown flag is looked at: a worker leaves on a stop marker,
// or after 200 ms with an empty queue and the flag set. The second way out serves workers for
// which no marker fitted in the queue.
void worker_loop(const std::shared_ptr<ExecState>& state) {
  while (true) {
    ExecState::Item item;
    {
      std::unique_lock lock(state->mu);
      if (!state->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return !state->queue.empty(); })) {
        if (state->shut_down) return;
        continue;
      }
      item = std::move(state->queue.front());
      state->queue.pop_front();
    }
    state->cv.notify_all();
    if (!item.work) return;
    run_item(item);
  }
}

}  // namespace dp_history_executor_cpp

BoundedDaemonExecutor::BoundedDaemonExecutor(Options options) : state_(std::make_shared<State>()) {
  state_->max_queue = static_cast<std::size_t>(std::max(1, options.max_queue));
  const int workers = std::max(1, options.max_workers);
  const std::string prefix =
      options.thread_name_prefix.empty() ? "bounded-daemon" : options.thread_name_prefix;
  for (int i = 1; i <= workers; ++i) {
    const QString name = QString::fromStdString(prefix) + "-" + QString::number(i);
    // The thread captures the state, not the executor, which may be destroyed while work still
    // runs.
    QThread* thread = QThread::create([state = state_] { dp_history_executor_cpp::worker_loop(state); });
    thread->setObjectName(name);
    // Workers are let go: an ended thread deletes itself on its creator's loop.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    state_->threads.emplace_back(thread);
    state_->names.push_back(name);
    thread->start();
  }
}

BoundedDaemonExecutor::~BoundedDaemonExecutor() {
  shutdown(false, true);
}

Result<std::shared_ptr<TaskFuture>> BoundedDaemonExecutor::submit(std::function<void()> work) {
  auto future = std::make_shared<TaskFuture>();
  {
    std::lock_guard lock(state_->mu);
    if (state_->shut_down) return Result<std::shared_ptr<TaskFuture>>::failure("executor is shut down");
    // Counts waiting items only. With one worker busy and max_queue 1, one more item is accepted
    // and the next refused.
    if (state_->queue.size() >= state_->max_queue)
      return Result<std::shared_ptr<TaskFuture>>::failure("executor queue is full");
    state_->queue.push_back({future, std::move(work)});
  }
  state_->cv.notify_one();
  return Result<std::shared_ptr<TaskFuture>>::success(future);
}

void BoundedDaemonExecutor::shutdown(bool wait, bool cancel_queued) {
  std::vector<std::shared_ptr<TaskFuture>> cancelled;
  {
    std::lock_guard lock(state_->mu);
    state_->shut_down = true;
    if (cancel_queued) {
      for (auto& item : state_->queue) {
        // Stop markers left by an earlier shutdown have no future.
        if (item.future) cancelled.push_back(item.future);
      }
      state_->queue.clear();
    }
    // Markers respect the queue bound: four workers and max_queue 2 get at most two, and the
    // others leave on their timed wait. Work kept in the queue stands ahead of the markers and
    // still runs.
    for (std::size_t i = 0; i < state_->threads.size() && state_->queue.size() < state_->max_queue; ++i)
      state_->queue.push_back({});
  }
  state_->cv.notify_all();
  // Done after the lock is released, since a callback may call back into the executor.
  for (auto& future : cancelled) future->cancel();
  if (wait) join(-1);
}

bool BoundedDaemonExecutor::join(int timeout_ms) {
  std::vector<QPointer<QThread>> threads;
  {
    std::lock_guard lock(state_->mu);
    threads = state_->threads;
  }
  // One deadline covers all workers together: 1000 ms is the total, not the share of each.
  QDeadlineTimer deadline =
      timeout_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeout_ms);
  bool all = true;
  for (auto& thread : threads) {
    // A thread already deleted counts as ended, and a worker calling this skips itself, as it
    // would wait for its own end. The wait stands left of the && so that it still happens after an
    // earlier one timed out.
    if (thread && thread != QThread::currentThread()) all = thread->wait(deadline) && all;
  }
  return all;
}

QStringList BoundedDaemonExecutor::thread_names() const {
  std::lock_guard lock(state_->mu);
  return state_->names;
}

// Threads created, not threads still alive.
int BoundedDaemonExecutor::worker_count() const {
  std::lock_guard lock(state_->mu);
  return static_cast<int>(state_->threads.size());
}

}  // namespace vantrel
