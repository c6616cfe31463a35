#include "ui/common/retained_threads.h"

#include <QThread>

#include <mutex>
#include <set>

namespace vantrel {

namespace retained_threads_cpp {

std::mutex& guard_lock() {
  static std::mutex lock;
  return lock;
}

std::set<QThread*>& guard() {
  static std::set<QThread*> kept;
  return kept;
}

}  // namespace retained_threads_cpp

void retain_running_thread(QThread* thread, bool owned) {
  using namespace retained_threads_cpp;
  if (!thread) return;
  {
    std::lock_guard<std::mutex> hold(guard_lock());
    if (!guard().insert(thread).second) return;
  }
  if (owned) thread->setParent(nullptr);
  QObject::connect(
      thread, &QThread::finished, thread,
      [thread, owned] {
        {
          std::lock_guard<std::mutex> hold(guard_lock());
          guard().erase(thread);
        }
        if (owned) thread->deleteLater();
      },
      Qt::DirectConnection);
}

void release_retained_thread(QThread* thread) {
  using namespace retained_threads_cpp;
  std::lock_guard<std::mutex> hold(guard_lock());
  guard().erase(thread);
}

std::size_t retained_thread_count() {
  using namespace retained_threads_cpp;
  std::lock_guard<std::mutex> hold(guard_lock());
  return guard().size();
}

}  // namespace vantrel
