// Every test process gets a GUI application on the offscreen platform and a
// HOME of its own, so no test can touch the real data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VANTREL_TEST_TSAN 1
#endif

#if defined(VANTREL_TEST_TSAN)
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/tsan_interface.h>
#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <ctime>

// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK). The
// sanitizer's clone hook runs its after-fork steps in that child, which
// shares this process's memory and thread state, so they undo the parent's
// bookkeeping a second time: from then on the thread that started the
// process has its lock and wait calls ignored, every hand-off it makes looks
// unordered, and its own reports are dropped. A copy-on-write child keeps
// the checker whole; the child only execs, as it does after fork.
extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, int* parent_tid,
                                   void* tls, pid_t* child_tid);

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list rest;
  va_start(rest, arg);
  int* parent_tid = va_arg(rest, int*);
  void* tls = va_arg(rest, void*);
  pid_t* child_tid = va_arg(rest, pid_t*);
  va_end(rest);
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) flags &= ~(CLONE_VM | CLONE_VFORK);
  return __interceptor_clone(fn, stack, flags, arg, parent_tid, tls, child_tid);
}

// The timed locks (try_lock_for and try_lock_until of the timed mutexes on
// the steady clock) end in pthread_mutex_clocklock, which this sanitizer
// does not hook: it saw the unlock without the lock ("unlock of an unlocked
// mutex") and no ordering through those locks at all. Told here instead.
extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock,
                                       const struct timespec* deadline) {
  using Real = int (*)(pthread_mutex_t*, clockid_t, const struct timespec*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_mutex_clocklock"));
  if (!real) return EINVAL;
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  const int result = real(mutex, clock, deadline);
  __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock | (result == 0 ? 0 : __tsan_mutex_try_lock_failed), 0);
  return result;
}

// Run-once initialisers (std::call_once, and through it the whole body of
// every thread QThread::create starts) ran inside the sanitizer's
// pthread_once hook, which in this runtime checks nothing they do. They run
// here instead, ordered by atomics it sees. An initialiser that throws
// leaves the flag to be tried again, as call_once wants.
extern "C" int pthread_once(pthread_once_t* control, void (*init)(void)) {
  static_assert(sizeof(pthread_once_t) == sizeof(int));
  constexpr int idle = 0, running = 1, done = 2;
  std::atomic_ref<int> state(*reinterpret_cast<int*>(control));
  for (int spins = 0;; ++spins) {
    int seen = state.load(std::memory_order_acquire);
    if (seen == done) return 0;
    if (seen == idle && state.compare_exchange_strong(seen, running, std::memory_order_acquire)) break;
    if (spins < 100) {
      sched_yield();
    } else {
      const timespec nap{0, 1000000};
      nanosleep(&nap, nullptr);
    }
  }
  struct Settle {
    std::atomic_ref<int>& state;
    bool finished = false;
    ~Settle() { state.store(finished ? done : idle, std::memory_order_release); }
  } settle{state};
  init();
  settle.finished = true;
  return 0;
}
#endif

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home(QDir::tempPath() + "/vantrel-test-home-XXXXXX");
  qputenv("HOME", home.path().toUtf8());
  qunsetenv("VANTREL_SITE_BASE_OVERRIDE");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
