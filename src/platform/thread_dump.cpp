/*
 * Collects one stack per entry of /proc/self/task. The calling thread reads its own frames
 * directly; another thread is sent a signal whose payload points to a heap request, which its
 * handler fills and flags while the asker polls. Turning addresses into names allocates memory, so
 * it is left to the asking thread after the answer has arrived. Threads are asked in sequence
 * under one mutex, so the waits for silent ones add up.
 */
#include "platform/thread_dump.h"

#include <QDir>
#include <QFile>

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace vantrel::platform {

namespace thread_dump_cpp {

// A deeper stack is cut: backtrace() keeps the 64 most recent calls and drops the outermost.
constexpr int kMaxFrames = 64;

// Filled by the signal handler of the thread asked; the asker waits for
// `answered`. A request nobody answered in time is never freed, because
// the handler may still run later and write into it.
struct StackRequest {
  void* frames[kMaxFrames];
  int count = 0;
  std::atomic<bool> answered{false};
};

// A function because glibc works out SIGRTMIN at run time. Installing and sending must use the
// same number.
int stack_signal() {
  return SIGRTMIN + 7;
}

// Only async-signal-safe work here: backtrace() was warmed up before the
// handler was installed, so it allocates nothing.
void on_stack_signal(int, siginfo_t* info, void*) {
  // The signal may land between a failed call and its errno check in the interrupted code, so
  // errno is put back at the end.
  const int saved_errno = errno;
  auto* request = info ? static_cast<StackRequest*>(info->si_value.sival_ptr) : nullptr;
  if (request) {
    request->count = backtrace(request->frames, kMaxFrames);
    // Must stay the last access to the request, since the asker may free it once it sees the flag.
    // Release order makes the count and frames visible to the acquire load in stack_of().
    request->answered.store(true, std::memory_order_release);
  }
  errno = saved_errno;
}

// The first attempt decides for the life of the process; a failure is remembered and not retried.
bool install_handler() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    void* warm[2];
    (void)backtrace(warm, 2);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_stack_signal;
    // SA_SIGINFO delivers the request pointer; SA_RESTART lets many interrupted system calls
    // resume instead of failing with EINTR.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    installed = sigaction(stack_signal(), &action, nullptr) == 0;
  });
  return installed;
}

// Addresses one thread by its kernel id. False means that no signal was queued, so the handler
// will never see the request.
bool ask_thread(qint64 tid, StackRequest* request) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = stack_signal();
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  info.si_uid = getuid();
  info.si_value.sival_ptr = request;
  return syscall(SYS_rt_tgsigqueueinfo, getpid(), static_cast<pid_t>(tid), stack_signal(), &info) == 0;
}

// A file that cannot be opened reads as empty, which happens when a thread ends after it was
// listed.
std::string read_small_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(4096).trimmed().toStdString();
}

QString task_path(qint64 tid, const char* entry) {
  return QStringLiteral("/proc/self/task/%1/%2").arg(tid).arg(QLatin1String(entry));
}

// "S (sleeping) in futex_wait_queue": the state letter follows the name in
// parentheses, which may itself hold blanks and parentheses.
std::string kernel_state(qint64 tid) {
  const std::string stat = read_small_file(task_path(tid, "stat"));
  // With "42 (a) b) S 1" the last parenthesis is the one before " S", and two characters further
  // on is the state letter.
  const auto close = stat.rfind(')');
  std::string state =
      close == std::string::npos || close + 2 >= stat.size() ? "?" : stat.substr(close + 2, 1);
  const std::string wchan = read_small_file(task_path(tid, "wchan"));
  if (!wchan.empty() && wchan != "0") state += " in " + wchan;
  return state;
}

// "binary(_ZN3foo3barEv+0x1a) [0x...]" with the mangled name made readable.
std::string readable_frame(const char* symbol) {
  std::string text = symbol ? symbol : "?";
  // "app(_Z3foov+0x1a)" has its parenthesis at 3 and plus at 11, so the seven characters between
  // become "foo()". "app(+0x1a)" has no name and returns unchanged, as does a name the demangler
  // rejects.
  const auto open = text.find('(');
  const auto plus = text.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return text;
  const std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status == 0 && demangled) text = text.substr(0, open + 1) + demangled + text.substr(plus);
  std::free(demangled);
  return text;
}

std::vector<std::string> symbolised(void* const* frames, int count) {
  std::vector<std::string> out;
  if (count <= 0) return out;
  // The strings share one block with the array, so a single free releases both. If the call
  // returns null, each frame becomes "?" and the depth is still visible.
  char** symbols = backtrace_symbols(frames, count);
  for (int i = 0; i < count; ++i) out.push_back(readable_frame(symbols ? symbols[i] : nullptr));
  std::free(symbols);
  return out;
}

std::vector<qint64> live_thread_ids() {
  std::vector<qint64> ids;
  const QStringList names =
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    bool ok = false;
    const qint64 tid = name.toLongLong(&ok);
    if (ok && tid > 0) ids.push_back(tid);
  }
  // The directory lists names as text, where "10" comes before "9"; this sorts by number.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> stack_of(qint64 tid, int answer_wait_ms) {
  if (tid == current_thread_id()) {
    void* frames[kMaxFrames];
    return symbolised(frames, backtrace(frames, kMaxFrames));
  }
  if (!install_handler()) return {"<stack not available: signal handler could not be installed>"};
  auto* request = new StackRequest;
  if (!ask_thread(tid, request)) {
    delete request;
    return {"<thread ended before its stack was read>"};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_wait_ms);
  while (!request->answered.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Checked once more because the answer may have come during the last sleep.
  if (!request->answered.load(std::memory_order_acquire))
    return {"<no answer within " + std::to_string(answer_wait_ms) +
            " ms; kernel state: " + kernel_state(tid) + ">"};
  std::vector<std::string> frames = symbolised(request->frames, request->count);
  delete request;
  return frames;
}

}  // namespace thread_dump_cpp

// The same id that names the entries in /proc/self/task, unlike pthread_self().
qint64 current_thread_id() {
  return static_cast<qint64>(syscall(SYS_gettid));
}

std::vector<ThreadStack> dump_thread_stacks(int answer_wait_ms) {
  namespace t = thread_dump_cpp;
  // One dump at a time: requests are asked and read one thread after another.
  static std::mutex one_dump;
  std::lock_guard<std::mutex> guard(one_dump);
  std::vector<ThreadStack> out;
  for (const qint64 tid : t::live_thread_ids()) {
    ThreadStack stack;
    stack.thread_id = tid;
    stack.name = t::read_small_file(t::task_path(tid, "comm"));
    // Zero or a negative wait becomes 1 ms.
    stack.frames = t::stack_of(tid, std::max(1, answer_wait_ms));
    out.push_back(std::move(stack));
  }
  return out;
}

std::string process_snapshot() {
  return "not-windows";
}

}  // namespace vantrel::platform
