#pragma once
// The one way to run work off the calling thread and come back: the work
// runs on the global pool (or a launcher of the caller's, such as a named
// thread), and its answer is delivered on the receiver's thread only while
// the receiver lives. And the one bounded wait for a condition that keeps
// the calling thread's events turning.
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace vantrel {

// Starts a job somewhere else; the job never throws.
using Launcher = std::function<void(std::function<void()>)>;

namespace async_detail {
void start_on_pool(std::function<void()> job);

// The answer of one job. Qt's future orders the job's write before the
// delivery too, but the race checker cannot see Qt's locks; the flag says
// it where the checker looks.
template <class Answer>
struct AnswerSlot {
  std::optional<Answer> answer;
  std::atomic<bool> ready{false};
};
}  // namespace async_detail

// Runs `work` off this thread through capture(where, …) and calls
// `deliver(answer)` on the receiver's thread, where answer is the Result
// capture gives. Call it on the receiver's thread; when the receiver is gone
// before the work ends, the answer is dropped. `work` must answer a value
// and must not hold references into what may die before it ends.
template <class Work, class Deliver>
void run_off_thread(QObject* receiver, std::string_view where, Work work, Deliver deliver,
                    const Launcher& launch = {}) {
  using Answer = decltype(capture(where, work));
  static_assert(!std::is_same_v<Answer, bool>, "run_off_thread needs work that answers a value");
  auto slot = std::make_shared<async_detail::AnswerSlot<Answer>>();
  auto promise = std::make_shared<QPromise<void>>();
  // The watcher lives in the receiver's thread as its child: it goes with
  // the receiver, and with it the delivery.
  auto* watcher = new QFutureWatcher<void>(receiver);
  QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                   [watcher, slot, deliver = std::move(deliver)]() mutable {
                     watcher->deleteLater();
                     if (slot->ready.load(std::memory_order_acquire)) deliver(std::move(*slot->answer));
                   });
  watcher->setFuture(promise->future());
  promise->start();
  std::function<void()> job = [slot, promise, where = std::string(where), work = std::move(work)]() mutable {
    slot->answer.emplace(capture(where, work));
    slot->ready.store(true, std::memory_order_release);
    promise->finish();
  };
  if (launch) {
    launch(std::move(job));
  } else {
    async_detail::start_on_pool(std::move(job));
  }
}

// Turns this thread's events until `done()` is true or `timeout_ms` has
// passed, looking every `poll_ms`; answers done(). Needs an application
// object; works on the GUI thread and on worker threads with an event loop.
bool wait_until(const std::function<bool()>& done, int timeout_ms, int poll_ms = 10);

}  // namespace vantrel
