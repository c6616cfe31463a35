/*
 * Dumps the stacks of a process that has one thread open to signals and one that blocks them, and
 * checks that both appear beside the calling thread, the blocked one as a single explanatory line.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/thread_dump.h"

namespace vantrel::platform {
namespace thread_dump_test {

TEST(ThreadDump, EveryThreadAnswersOrShowsItsKernelState) {
  std::atomic<bool> stop{false};
  std::atomic<qint64> sleeper_id{0};
  std::atomic<qint64> deaf_id{0};
  std::thread sleeper([&] {
    sleeper_id = current_thread_id();
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // A thread that blocks every signal cannot answer; it is shown by its kernel state.
  std::thread deaf([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // Stored only after the mask is set, so a non-zero id tells the main thread that signals are
    // already blocked. Stored earlier, the dump could reach a thread that still answers.
    deaf_id = current_thread_id();
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (!sleeper_id || !deaf_id) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const auto stacks = dump_thread_stacks(100);
  // Both threads are released and joined before an ASSERT can return early: destroying a
  // std::thread that is still joinable terminates the process.
  stop = true;
  sleeper.join();
  deaf.join();

  const auto find = [&](qint64 id) {
    return std::find_if(stacks.begin(), stacks.end(),
                        [id](const ThreadStack& s) { return s.thread_id == id; });
  };
  ASSERT_NE(find(current_thread_id()), stacks.end());
  EXPECT_GT(find(current_thread_id())->frames.size(), 1u);
  const auto sleeping = find(sleeper_id);
  ASSERT_NE(sleeping, stacks.end());
  EXPECT_GT(sleeping->frames.size(), 1u);
  EXPECT_FALSE(sleeping->name.empty());
  const auto blocked = find(deaf_id);
  ASSERT_NE(blocked, stacks.end());
  ASSERT_EQ(blocked->frames.size(), 1u);
  // rfind with position 0 matches at the start only, so this is a prefix check.
  EXPECT_EQ(blocked->frames.front().rfind("<no answer within 100 ms; kernel state: ", 0), 0u)
      << blocked->frames.front();
  EXPECT_TRUE(std::is_sorted(stacks.begin(), stacks.end(), [](const ThreadStack& a, const ThreadStack& b) {
    return a.thread_id < b.thread_id;
  }));
  EXPECT_EQ(process_snapshot(), "not-windows");
}

}  // namespace thread_dump_test
}  // namespace vantrel::platform
