/*
 * Hands jobs to Qt's global thread pool, and waits for a condition inside a nested event loop,
 * where a repeating timer tests it and a single-shot timer caps the wait.
 */
#include "core/async.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

namespace vantrel {

namespace async_detail {

void start_on_pool(std::function<void()> job) {
  QThreadPool::globalInstance()->start(std::move(job));
}

}  // namespace async_detail

bool wait_until(const std::function<bool()>& done, int timeout_ms, int poll_ms) {
  if (done()) return true;
  const QDeadlineTimer deadline(timeout_ms < 0 ? 0 : timeout_ms);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(poll_ms < 1 ? 1 : poll_ms);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  // Ends the loop on time even when poll_ms is longer than the time left.
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start();
  limit.start(static_cast<int>(deadline.remainingTime()));
  loop.exec();
  return done();
}

}  // namespace vantrel
