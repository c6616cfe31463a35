#pragma once
// Runs work on the thread a Qt object lives in and waits for it there, for
// the loopback servers that keep their sockets on a thread of their own.
// The data-race checker of the instrumented build cannot see the locks Qt
// hands a queued call over with, so the call is ordered for it here: the
// wait is a promise rather than Qt's blocking queued call, and the post is
// marked as the hand-off it is. What the caller wrote before the call, the
// work wrote, and the caller reads after, all stay ordered.
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <future>
#include <memory>
#include <utility>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_RUN_ON_THREAD_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VANTREL_RUN_ON_THREAD_TSAN 1
#endif

#if defined(VANTREL_RUN_ON_THREAD_TSAN)
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace vantrel::test {

namespace run_on_thread_h {
#if defined(VANTREL_RUN_ON_THREAD_TSAN)
// Qt builds the call object inside its post and frees it on the other
// thread; only the hand-off orders the two, so its writes are left out.
inline void posting(void* token) {
  __tsan_release(token);
  __tsan_ignore_thread_begin();
}
inline void posted() {
  __tsan_ignore_thread_end();
}
inline void taken(void* token) {
  __tsan_acquire(token);
}
#else
inline void posting(void*) {}
inline void posted() {}
inline void taken(void*) {}
#endif
}  // namespace run_on_thread_h

// Returns once `work` has run, or once Qt dropped it unrun (the object went
// before its thread took it). Never call it from `anchor`'s own thread.
inline void run_on_thread_of(QObject* anchor, std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  void* const token = done.get();
  run_on_thread_h::posting(token);
  // Only the call holds the promise: a call Qt drops breaks it and ends the wait.
  QMetaObject::invokeMethod(
      anchor,
      [work = std::move(work), done = std::move(done)] {
        run_on_thread_h::taken(done.get());
        work();
        done->set_value();
      },
      Qt::QueuedConnection);
  run_on_thread_h::posted();
  finished.wait();
}

}  // namespace vantrel::test
