#pragma once
// Runs work on the thread a Qt object lives in and waits for it there, for
// the loopback servers that keep their sockets on a thread of their own.
// The wait is a promise, not Qt's blocking queued call: the data-race
// checker cannot see Qt's semaphore, and with it everything the work wrote
// would look unordered with what the caller reads after.
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace vantrel::test {

// Returns once `work` has run, or once Qt dropped it unrun (the object went
// before its thread took it). Never call it from `anchor`'s own thread.
inline void run_on_thread_of(QObject* anchor, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Only the call holds the promise: a call Qt drops breaks it and ends the wait.
  QMetaObject::invokeMethod(
      anchor,
      [work = std::move(work), done = std::move(done)] {
        work();
        done->set_value();
      },
      Qt::QueuedConnection);
  finished.wait();
}

}  // namespace vantrel::test
