#pragma once
// Workers still running when their wait ran out: kept referenced, never
// destroyed while they run, and let go when they finish. Shared by every
// owner of a worker thread so one count tells what the process still holds.
#include <cstddef>

class QThread;

namespace vantrel {

// Keeps the running thread until it finishes. An owned thread loses its
// parent now, so destroying that parent never destroys it running, and is
// deleted once finished. A thread already kept is left as it is.
void retain_running_thread(QThread* thread, bool owned);
// Forgets a kept thread that its owner has seen finish.
void release_retained_thread(QThread* thread);
std::size_t retained_thread_count();

}  // namespace vantrel
