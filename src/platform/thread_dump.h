#pragma once
// The stacks of every thread of this process, for the support dumps. Each
// thread is asked for its own stack through a real-time signal; a thread that
// does not answer in time (blocked signals, stuck in the kernel) is shown by
// the state the kernel reports for it instead.
#include <QtGlobal>

#include <string>
#include <vector>

namespace vantrel::platform {

struct ThreadStack {
  qint64 thread_id = 0;
  std::string name;  // empty when the kernel gives none
  std::vector<std::string> frames;
};

// Every live thread, the calling one included, in thread-id order.
std::vector<ThreadStack> dump_thread_stacks(int answer_wait_ms = 100);

// The calling thread's kernel id.
qint64 current_thread_id();

// What the support dump lists of the processes around this one.
std::string process_snapshot();

}  // namespace vantrel::platform
