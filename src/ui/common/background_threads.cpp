#include "ui/common/background_threads.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "core/result.h"
#include "ui/common/retained_threads.h"

namespace vantrel {

BackgroundThreads::BackgroundThreads(Dependencies dependencies) : d_(std::move(dependencies)) {}

BackgroundThreads::~BackgroundThreads() = default;

void BackgroundThreads::track(QThread* thread, std::function<void()> request_stop, const std::string& slot_name) {
  if (!thread) return;
  for (const auto& tracked : threads_) {
    if (tracked.thread == thread) return;
  }
  threads_.push_back(Tracked{thread, std::move(request_stop), slot_name, thread->parent() == &d_.owner});
  if (!slot_name.empty()) slots_[slot_name] = thread;
  // Queued: the end of a worker is handled on the GUI thread after its
  // thread has stopped.
  connect(thread, &QThread::finished, this, [this, thread] { untrack(thread); }, Qt::QueuedConnection);
}

QThread* BackgroundThreads::slot(const std::string& slot_name) const {
  const auto it = slots_.find(slot_name);
  return it == slots_.end() ? nullptr : it->second.data();
}

void BackgroundThreads::set_slot(const std::string& slot_name, QThread* thread) {
  slots_[slot_name] = thread;
}

QThread* BackgroundThreads::start(const std::string& thread_name, std::function<void()> job,
                                  const std::string& slot_name, AfterShutdown after,
                                  std::function<void()> request_stop) {
  const auto refused = [&]() -> QThread* {
    if (after == AfterShutdown::run_here) job();
    return nullptr;
  };
  if (shut_down_) return refused();
  // The job stays here until the thread runs it, so a thread that never
  // starts leaves it to the rule.
  auto shared = std::make_shared<std::function<void()>>(std::move(job));
  QThread* thread = QThread::create([shared] { (*shared)(); });
  thread->setObjectName(QString::fromStdString(thread_name));
  // Owned by the owner, which forgets and deletes it once it ends.
  thread->setParent(&d_.owner);
  track(thread, std::move(request_stop), slot_name);
  thread->start();
  if (thread->isRunning() || thread->isFinished()) return thread;
  untrack(thread);
  job = std::move(*shared);
  return refused();
}

std::function<void(std::function<void()>)> BackgroundThreads::launcher(std::string thread_name,
                                                                       std::string slot_name,
                                                                       AfterShutdown after,
                                                                       std::function<void()> request_stop) {
  QPointer<BackgroundThreads> self(this);
  return [self, thread_name, slot_name, after, request_stop](std::function<void()> body) {
    if (self) {
      (void)self->start(thread_name, std::move(body), slot_name, after, request_stop);
      return;
    }
    // Nothing waits for a thread any more: the rule after the shutdown.
    if (after == AfterShutdown::run_here) return body();
    QThread* thread = QThread::create(std::move(body));
    thread->setObjectName(QString::fromStdString(thread_name));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
  };
}

std::vector<QThread*> BackgroundThreads::running() const {
  std::vector<QThread*> out;
  for (const Tracked& tracked : threads_) {
    QThread* thread = tracked.thread.data();
    if (thread && thread->isRunning()) out.push_back(thread);
  }
  return out;
}

std::size_t BackgroundThreads::retained() {
  return retained_thread_count();
}

void BackgroundThreads::untrack(QThread* thread) {
  const auto it = std::find_if(threads_.begin(), threads_.end(),
                               [thread](const Tracked& t) { return t.thread == thread; });
  if (it == threads_.end()) return;
  const Tracked tracked = *it;
  emit worker_finished(thread);
  on_finished(thread, tracked.name);
  threads_.erase(std::remove_if(threads_.begin(), threads_.end(),
                                [thread](const Tracked& t) { return t.thread == thread; }),
                 threads_.end());
  release_retained_thread(thread);
  if (tracked.owned && tracked.thread && tracked.thread->parent() == &d_.owner) tracked.thread->deleteLater();
}

void BackgroundThreads::on_finished(QThread* thread, const std::string& name) {
  if (name.empty()) return;
  const auto it = slots_.find(name);
  // A slot that already names a newer worker is left alone.
  if (it != slots_.end() && it->second == thread) it->second = nullptr;
}

void BackgroundThreads::wait_for(QThread* thread, const QDeadlineTimer& deadline) {
  if (!thread) return;
  if (thread->isRunning()) thread->wait(deadline);
  const auto it = std::find_if(threads_.begin(), threads_.end(),
                               [thread](const Tracked& t) { return t.thread == thread; });
  const bool owned = it != threads_.end() && it->owned;
  // A worker that ignores its stop request is never terminated: killing it
  // inside a store call or under a lock can corrupt data or deadlock.
  if (thread->isRunning()) retain_running_thread(thread, owned);
}

void BackgroundThreads::wait_for_all(int timeout_ms) {
  // Every worker is asked first, so they stop side by side within the budget.
  std::vector<QPointer<QThread>> asked;
  for (const Tracked& tracked : std::vector<Tracked>(threads_)) {
    if (!tracked.thread) continue;
    asked.push_back(tracked.thread);
    QThread* thread = tracked.thread;
    if (tracked.request_stop) {
      // A family's stop request may throw.
      (void)capture("BackgroundThreads._request_worker_stop", tracked.request_stop);
    } else {
      thread->requestInterruption();
      thread->quit();
    }
  }
  const QDeadlineTimer deadline(std::max(0, timeout_ms));
  for (const QPointer<QThread>& thread : asked) {
    if (thread) wait_for(thread, deadline);
  }
}

void BackgroundThreads::shutdown(int timeout_ms) {
  if (shut_down_) return;
  shut_down_ = true;
  ++shutdown_runs_;
  emit stopping_workers();
  wait_for_all(timeout_ms > 0 ? timeout_ms : BACKGROUND_SHUTDOWN_BUDGET_MS);
  emit workers_stopped();
}

void BackgroundThreads::own_timer(QTimer* timer) {
  if (timer && std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) timers_.push_back(timer);
}

void BackgroundThreads::stop_timers() {
  for (QTimer* timer : timers_) timer->stop();
}

}  // namespace vantrel
