#pragma once
// The worker threads and timers of one owner (the main window): each worker
// tracked until it ends, held in a named slot while it runs, asked to stop
// and waited for within one shared budget when the owner shuts down; a
// worker that outlives its wait is kept alive, never terminated. The
// owner's timers are stopped together at its close.
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QDeadlineTimer;
class QThread;
class QTimer;

namespace vantrel {

// One budget for all the waits of a shutdown, so a close never hangs for
// the sum of every worker's time-out.
inline constexpr int BACKGROUND_SHUTDOWN_BUDGET_MS = 6500;

class BackgroundThreads final : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // Parent of the threads a launcher starts, deleted once they end.
    QObject& owner;
  };

  explicit BackgroundThreads(Dependencies dependencies);
  ~BackgroundThreads() override;

  // A worker waited for at shutdown, held in the named slot (empty: none)
  // until it finishes. The stop request runs first (empty: the thread's
  // interruption request and quit).
  void track(QThread* thread, std::function<void()> request_stop = {}, const std::string& slot_name = {});
  // A tracked worker's end, handled now (its finished signal is queued).
  void untrack(QThread* thread);
  QThread* slot(const std::string& slot_name) const;
  void set_slot(const std::string& slot_name, QThread* thread);
  std::size_t tracked_count() const { return threads_.size(); }
  // What becomes of a job once the shutdown has run (no wait would cover its
  // thread, and the owner deletes it running) or when no thread starts.
  enum class AfterShutdown { refuse, run_here };
  // Starts the job on a thread of that name which the shutdown waits for,
  // held in the slot while it runs (empty: none) and asked to stop by
  // `request_stop` (empty: interruption and quit). Answers the thread; null
  // when the job was refused or ran here.
  QThread* start(const std::string& thread_name, std::function<void()> job, const std::string& slot_name = {},
                 AfterShutdown after = AfterShutdown::refuse, std::function<void()> request_stop = {});
  // Starts each job so. Once this tracker is gone a `run_here` job runs
  // here, the others on threads that delete themselves.
  std::function<void(std::function<void()>)> launcher(std::string thread_name, std::string slot_name = {},
                                                      AfterShutdown after = AfterShutdown::refuse,
                                                      std::function<void()> request_stop = {});
  // The tracked workers still running, in the order tracked.
  std::vector<QThread*> running() const;
  // Workers that were still running when their wait ran out; kept alive,
  // never terminated, until they finish.
  static std::size_t retained();
  // Once: the owner's steps before, every worker asked to stop and waited
  // for within one shared budget (0: 6,500 ms), the owner's steps after.
  void shutdown(int timeout_ms);
  bool shut_down() const { return shut_down_; }
  int shutdown_runs() const { return shutdown_runs_; }

  // A timer of the owner: stopped, in the order given, by stop_timers.
  void own_timer(QTimer* timer);
  void stop_timers();

 signals:
  // Each tracked worker's end, before it is forgotten.
  void worker_finished(QThread* thread);
  // The owner's shutdown: what runs before the waits and after them.
  void stopping_workers();
  void workers_stopped();

 private:
  struct Tracked {
    QPointer<QThread> thread;
    std::function<void()> request_stop;
    std::string name;
    bool owned = false;  // a child of the owner: deleted once it ends
  };
  void on_finished(QThread* thread, const std::string& name);
  void wait_for(QThread* thread, const QDeadlineTimer& deadline);
  void wait_for_all(int timeout_ms);

  Dependencies d_;
  bool shut_down_ = false;
  int shutdown_runs_ = 0;
  std::vector<Tracked> threads_;  // in the order tracked
  std::map<std::string, QPointer<QThread>> slots_;
  std::vector<QTimer*> timers_;
};

}  // namespace vantrel
