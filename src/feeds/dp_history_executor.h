#pragma once
// The history side of the data-proxy chart feed's threads: the record of
// one queued history API request, a one-shot future, and the small bounded
// pool of workers that runs the history calls without ever blocking the
// thread that submits them.
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

struct PendingRequest {
  std::string action;  // "preload", "recover_from" or "older"
  std::string request_id;
  std::string symbol;
  std::string timeframe;
  qint64 before_broker_open_ts = 0;
  qint64 from_broker_open_ts = 0;
  int count = 0;
  int limit = 0;
  std::string tag;
  std::string prepared_url;
  std::optional<Json> prepared_headers;
};

// Pending, then running, then finished (with an error text when the work
// threw) or cancelled. Callbacks run on the thread that finishes or cancels
// it, or at once when it is already done.
class TaskFuture {
 public:
  enum class State { pending, running, finished, cancelled };
  using Callback = std::function<void(TaskFuture&)>;

  State state() const;
  bool done() const;
  bool cancelled() const;
  std::string error() const;
  // Succeeds only while pending.
  bool cancel();
  void add_done_callback(Callback callback);
  // Worker side: false when the future was cancelled meanwhile.
  bool set_running();
  void set_finished(std::string error = {});

 private:
  void run_callbacks(std::vector<Callback> callbacks);

  mutable std::mutex mu_;
  State state_ = State::pending;
  std::string error_;
  std::vector<Callback> callbacks_;
};

class BoundedDaemonExecutor {
 public:
  struct Options {
    int max_workers = 1;
    int max_queue = 1;
    std::string thread_name_prefix = "bounded-daemon";
  };

  explicit BoundedDaemonExecutor(Options options);
  // Shuts down without waiting; running work finishes on its own.
  ~BoundedDaemonExecutor();
  BoundedDaemonExecutor(const BoundedDaemonExecutor&) = delete;
  BoundedDaemonExecutor& operator=(const BoundedDaemonExecutor&) = delete;

  // "executor is shut down" or "executor queue is full"; never blocks.
  Result<std::shared_ptr<TaskFuture>> submit(std::function<void()> work);
  // Queued work is cancelled unless told otherwise; with `wait`, joins every
  // worker without a limit.
  void shutdown(bool wait = false, bool cancel_queued = true);
  // Bounded join of every worker; true when all ended.
  bool join(int timeout_ms);
  QStringList thread_names() const;
  int worker_count() const;

  struct State;  // shared with the workers, which may outlive the executor

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vantrel
