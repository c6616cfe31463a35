// The chart slot job queues and the init path's retry, status and target rules.
#include <gtest/gtest.h>

#include "application/workspace/chart_slot_jobs.h"

namespace vantrel {
namespace chart_slot_jobs_test {

// The slot number goes into idx, the key under which the queue keeps a job.
SlotJob job(int slot, qint64 seq, bool reset_view = true) {
  SlotJob j;
  j.idx = slot;
  j.seq = seq;
  j.reset_view = reset_view;
  return j;
}

// Only the third job clears reset_view, so the check on it shows that the newest job replaces the
// earlier ones whole instead of being merged with them.
TEST(SlotJobQueue, TheNewestJobOfASlotWinsAndTheSlotIsQueuedOnce) {
  SlotJobQueue q;
  for (int i = 1; i <= 3; ++i) {
    q.set_pending(job(1, q.next_sequence(), i == 3 ? false : true));
    q.enqueue_back(1);
  }
  EXPECT_EQ(q.queue().size(), 1u);
  ASSERT_TRUE(q.has_pending(1));
  const auto taken = q.take_pending(1);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->seq, 3);
  EXPECT_FALSE(taken->reset_view);
  EXPECT_FALSE(q.has_pending(1));
}

// A slot is busy when it is active or waiting in the queue, so 5 and 0 are busy and 3 is not.
// Requests to queue slot 5 while it is active leave no trace, so dropping it as active frees it at
// once.
TEST(SlotJobQueue, FrontAndBackKeepAwayFromActiveSlots) {
  SlotJobQueue q;
  q.enqueue_back(0);
  q.enqueue_back(2);
  q.move_to_front(2);
  EXPECT_EQ(q.queue(), (std::deque<int>{2, 0}));
  q.set_active(job(5, 1));
  q.enqueue_back(5);
  q.move_to_front(5);
  EXPECT_EQ(q.queue(), (std::deque<int>{2, 0})) << "an active slot is not queued again";
  EXPECT_TRUE(q.busy(5));
  EXPECT_TRUE(q.busy(0));
  EXPECT_FALSE(q.busy(3));
  EXPECT_EQ(q.take_front(), 2);
  EXPECT_EQ(q.take_front(), 0);
  EXPECT_EQ(q.take_front(), std::nullopt);
  q.drop_active(5);
  EXPECT_FALSE(q.busy(5));
}

// The wait is the base times the attempt, held at the cap: attempt 3 gives 3 * 1200 = 3600, and
// attempt 6 would give 7200 but stays at 6000.
TEST(ChartInitRules, LiveRetryWaitsGrowToTheCap) {
  const int expected[] = {1200, 2400, 3600, 4800, 6000, 6000, 6000, 6000};
  for (int attempt = 1; attempt <= 8; ++attempt)
    EXPECT_EQ(chart_init::live_retry_delay_ms(attempt), expected[attempt - 1]) << attempt;
  EXPECT_EQ(chart_init::live_retry_delay_ms(1, 100, 6000), 250) << "the base is at least 250 ms";
  EXPECT_EQ(chart_init::live_retry_delay_ms(3, 1200, 500), 1200) << "the cap is at least the base";
  // 2,000,000 * 1200 is 2.4 billion, more than a 32-bit int holds, and the answer must still be
  // the cap.
  EXPECT_EQ(chart_init::live_retry_delay_ms(2'000'000, 1200, 6000), 6000);
}

TEST(ChartInitRules, StatusTextsSeedSizeAndTimeOut) {
  EXPECT_EQ(chart_init::live_retry_status("", 3, 8), "live unavailable | retrying 3/8");
  EXPECT_EQ(chart_init::live_retry_status("  no bars ", 1, 8), "no bars | retrying 1/8");
  EXPECT_EQ(chart_init::history_load_failed_status("   "), "history load failed");
  EXPECT_EQ(chart_init::history_load_failed_status(CHART_INIT_TIMEOUT_TEXT),
            "history load failed: Timed out waiting for the initial chart snapshot.");
  const std::string long_error(200, 'x');
  EXPECT_EQ(chart_init::history_load_failed_status(long_error),
            "history load failed: " + std::string(160, 'x'));
  // Each "é" takes two bytes in UTF-8, so 160 kept characters make 320 bytes. A cut by bytes would
  // keep only 80 of them.
  std::string text;
  for (int i = 0; i < 170; ++i) text += "\xc3\xa9";  // "é": 160 characters, not bytes
  EXPECT_EQ(chart_init::history_load_failed_status(text).size(),
            std::string("history load failed: ").size() + 320);

  struct Seed {
    int setting;
    int size;
  };
  // Zero, negative and too large settings fall back to 300, while a small positive one is raised
  // to 60.
  for (const Seed c : {Seed{0, 300}, Seed{-5, 300}, Seed{1500, 300}, Seed{120, 120}, Seed{10, 60}})
    EXPECT_EQ(chart_init::seed_size(c.setting), c.size) << c.setting;
  EXPECT_EQ(chart_init::init_timeout_ms(CHART_INIT_TIMEOUT_MS), 12000);
  EXPECT_EQ(chart_init::init_timeout_ms(10), 1000);
}

// The part up to the colon and the letter case do not count, and an empty timeframe matches M1.
// Two empty symbols are no match, so a slot without a symbol is not taken for the reload target.
TEST(ChartInitRules, ReloadTargetsCompareWithoutTheExchange) {
  struct Case {
    const char* target;
    const char* target_tf;
    const char* symbol;
    const char* tf;
    bool same;
  };
  const Case cases[] = {
      {"XAUUSD", "M1", ":XAUUSD", "m1", true},
      {"FX:eurusd", "", "EURUSD", "M1", true},
      {"XAUUSD", "M5", ":XAUUSD", "M1", false},
      {"EURUSD", "M1", ":XAUUSD", "M1", false},
      {"", "M1", "", "M1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chart_init::same_reload_target(c.target, c.target_tf, c.symbol, c.tf), c.same) << c.target;
}

}  // namespace chart_slot_jobs_test
}  // namespace vantrel
