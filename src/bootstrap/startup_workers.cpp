#include "bootstrap/startup_workers.h"

#include <QDeadlineTimer>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

#include "core/result.h"

namespace vantrel::bootstrap {

namespace startup_workers_cpp {

struct Registry {
  std::mutex mu;
  std::vector<std::unique_ptr<QThread>> threads;

  // Ended threads are dropped so a long run does not collect them.
  void prune_locked() {
    std::erase_if(threads, [](const std::unique_ptr<QThread>& t) { return t->isFinished(); });
  }
};

Registry& registry() {
  // Never destroyed: a thread still running at exit must not meet a
  // destroyed QThread.
  static auto* r = new Registry;
  return *r;
}

}  // namespace startup_workers_cpp

void start_released_worker(const QString& name, std::function<void()> work) {
  auto& r = startup_workers_cpp::registry();
  std::unique_ptr<QThread> thread(QThread::create([work = std::move(work)] {
    // A worker's failure is its caller's "no answer".
    (void)capture("released worker", work);
  }));
  thread->setObjectName(name);
  std::lock_guard lock(r.mu);
  r.prune_locked();
  thread->start();
  r.threads.push_back(std::move(thread));
}

bool wait_for_released_workers(int timeout_ms) {
  auto& r = startup_workers_cpp::registry();
  std::lock_guard lock(r.mu);
  QDeadlineTimer deadline(timeout_ms);
  bool all = true;
  for (auto& t : r.threads) all = t->wait(deadline) && all;
  r.prune_locked();
  return all;
}

int running_released_workers() {
  auto& r = startup_workers_cpp::registry();
  std::lock_guard lock(r.mu);
  r.prune_locked();
  return static_cast<int>(r.threads.size());
}

}  // namespace vantrel::bootstrap
