/*
 * Opening the gate yields a positive epoch, a call enters with that epoch and receives a token,
 * and closing the gate returns a drain that counts the tokens still held. The tests walk this
 * cycle and check which calls are refused, when the gate may open again and when a drain is done.
 * Six of them use a registry of their own and so know the exact epoch numbers; the last uses the
 * process-wide functions and compares epochs with the one it was given.
 */
#include <gtest/gtest.h>

#include <thread>

#include "local_meta/activity_gate.h"

namespace vantrel {
namespace activity_gate_test {

TEST(LocalMetaActivityGate, StartsClosedAtEpochZero) {
  LocalMetaActivityRegistry gate;
  EXPECT_EQ(gate.current_epoch(), 0);
  EXPECT_FALSE(gate.accepting());
  // Zero is the current epoch, so the refusal comes from the closed gate and not from a mismatch.
  EXPECT_EQ(gate.begin(0), nullptr);
}

TEST(LocalMetaActivityGate, ResumeWithACallInsideAnswersZeroAndChangesNothing) {
  LocalMetaActivityRegistry gate;
  const qint64 epoch = gate.resume();
  ASSERT_EQ(epoch, 1);
  auto token = gate.begin(epoch);
  ASSERT_NE(token, nullptr);
  const LocalMetaActivityDrain drain = gate.quiesce();
  EXPECT_EQ(drain.retired_epoch(), 1);
  EXPECT_EQ(gate.current_epoch(), 2);

  // The token is still held, so reopening is refused. The refusal must not use up a number: the
  // epochs run 1 on opening, 2 on closing, and 3 at the resume after the token finishes.
  EXPECT_EQ(gate.resume(), 0);
  EXPECT_EQ(gate.current_epoch(), 2);
  EXPECT_FALSE(gate.accepting());

  EXPECT_EQ(drain.pending_count(), 1);
  EXPECT_FALSE(drain.done());
  token->finish();
  EXPECT_TRUE(drain.done());
  EXPECT_EQ(gate.resume(), 3);
  EXPECT_TRUE(gate.accepting());
}

TEST(LocalMetaActivityGate, BeginIsRefusedUnlessTheEpochIsCurrentAndOpen) {
  LocalMetaActivityRegistry gate;
  const qint64 first = gate.resume();
  const qint64 second = gate.resume();  // an open idle epoch retires without a drain
  ASSERT_EQ(second, first + 1);
  struct Case {
    const char* what;
    Json epoch;
    bool admitted;
  };
  const Case cases[] = {
      {"current epoch", second, true},   {"current epoch as text", std::to_string(second), true},
      {"older epoch", first, false},     {"future epoch", second + 1, false},
      {"not an integer", "soon", false}, {"null", nullptr, false},
      {"object", Json::object(), false},
  };
  for (const auto& c : cases) {
    auto token = gate.begin(c.epoch);
    EXPECT_EQ(token != nullptr, c.admitted) << c.what;
  }
  (void)gate.quiesce();
  EXPECT_EQ(gate.begin(gate.current_epoch()), nullptr) << "closed gate";
}

TEST(LocalMetaActivityGate, IdleQuiesceGivesADoneDrainAndEachQuiesceMovesTheEpoch) {
  LocalMetaActivityRegistry gate;
  const qint64 epoch = gate.resume();
  const LocalMetaActivityDrain idle = gate.quiesce();
  EXPECT_TRUE(idle.done());
  EXPECT_EQ(idle.pending_count(), 0);
  EXPECT_EQ(idle.retired_epoch(), epoch);

  const qint64 reopened = gate.resume();
  auto inside = gate.begin(reopened);
  ASSERT_NE(inside, nullptr);
  const LocalMetaActivityDrain first = gate.quiesce();
  // Closing a closed gate still moves the epoch: the first drain retires 3 and the second 4. Both
  // count the one token, which entered under epoch 3.
  const LocalMetaActivityDrain second = gate.quiesce();
  EXPECT_EQ(second.retired_epoch(), first.retired_epoch() + 1);
  EXPECT_EQ(first.pending_count(), 1);
  EXPECT_EQ(second.pending_count(), 1);
  inside.reset();  // dropping the token finishes the call
  EXPECT_TRUE(first.done());
  EXPECT_TRUE(second.done());
}

TEST(LocalMetaActivityGate, FinishingTwiceCountsOnce) {
  LocalMetaActivityRegistry gate;
  const qint64 epoch = gate.resume();
  auto one = gate.begin(epoch);
  auto two = gate.begin(epoch);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->token_id(), two->token_id());
  const LocalMetaActivityDrain drain = gate.quiesce();
  one->finish();
  one->finish();
  // The same token is finished a third time, now by its id through the registry. Counting a repeat
  // would take `two` off the drain and leave 0 instead of 1.
  gate.finish(one->token_id());
  EXPECT_EQ(drain.pending_count(), 1);
  two->finish();
  EXPECT_EQ(drain.pending_count(), 0);
}

TEST(LocalMetaActivityGate, CallsFinishedOnOtherThreadsEmptyTheDrain) {
  LocalMetaActivityRegistry gate;
  const qint64 epoch = gate.resume();
  auto token = gate.begin(epoch);
  const LocalMetaActivityDrain drain = gate.quiesce();
  std::thread worker([&token] { token->finish(); });
  worker.join();
  EXPECT_TRUE(drain.done());
}

TEST(LocalMetaActivityGate, ProcessFunctionsShareOneRegistry) {
  // Other tests in the process may have moved the shared epoch, so just its sign is checked; 0
  // would mean a call is still inside.
  const qint64 epoch = resume_local_meta_activity();
  ASSERT_GT(epoch, 0);
  EXPECT_EQ(current_local_meta_activity_epoch(), epoch);
  EXPECT_TRUE(local_meta_activity_accepting());
  auto token = begin_local_meta_activity(epoch);
  ASSERT_NE(token, nullptr);
  const LocalMetaActivityDrain drain = quiesce_local_meta_activity();
  EXPECT_FALSE(local_meta_activity_accepting());
  EXPECT_EQ(begin_local_meta_activity(epoch), nullptr);
  token->finish();
  EXPECT_TRUE(drain.done());
}

}  // namespace activity_gate_test
}  // namespace vantrel
