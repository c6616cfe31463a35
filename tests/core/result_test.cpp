/*
 * Pins how a Result is built, converted and produced from a callable. Small helpers return a
 * Failure where a Result is declared, which exercises the implicit conversion for several data
 * types. Later tests hand lambdas to capture and attempt, which turn a return value or an
 * exception into a Result, and the last one counts how often an OnUnwind guard runs its callback.
 * The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/attempt.h"
#include "core/on_unwind.h"
#include "core/result.h"

namespace vantrel {
namespace result_test {

Result<Json> json_failure() {
  return Failure{"no route"};
}
Result<int> int_failure() {
  return Failure{"bad number"};
}
Result<std::vector<int>> list_failure() {
  Failure f{"empty"};
  return f;  // a named failure converts too
}

TEST(Result, FailureConvertsToEveryResult) {
  const Result<Json> j = json_failure();
  EXPECT_FALSE(j.ok);
  EXPECT_EQ(j.error, "no route");
  // JSON failures carry an empty object, so members read without a check.
  EXPECT_TRUE(j.data.is_object());
  EXPECT_TRUE(j.data.empty());

  const Result<int> i = int_failure();
  EXPECT_FALSE(i);
  // A failure still has a readable data member: the int is 0, not an indeterminate value.
  EXPECT_EQ(i.data, 0);
  EXPECT_EQ(i.error, "bad number");

  const Result<std::vector<int>> l = list_failure();
  EXPECT_FALSE(l.ok);
  EXPECT_TRUE(l.data.empty());
  EXPECT_EQ(l.error, "empty");
}

TEST(Result, OlderSpellingsStillBuild) {
  const auto ok = Result<int>::success(4);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ok.data, 4);
  const auto failed = Result<>::failure("x", Json{{"a", 1}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.data["a"], 1);
  // Callers that use braces depend on data being the second member, between the flag and the error
  // text.
  const Result<int> braced{true, 7, {}};
  EXPECT_EQ(braced.data, 7);
}

TEST(Capture, PassesResultsAndValuesThrough) {
  const Result<int> wrapped = capture("test.value", [] { return 5; });
  EXPECT_TRUE(wrapped.ok);
  EXPECT_EQ(wrapped.data, 5);

  // A callable that already returns a Result is not wrapped again: the refusal comes back as the
  // failure itself, not as data inside a success.
  const Result<Json> given = capture("test.result", [] { return Result<Json>::failure("refused"); });
  EXPECT_FALSE(given.ok);
  EXPECT_EQ(given.error, "refused");

  int ran = 0;
  EXPECT_TRUE(capture("test.void", [&] { ++ran; }));
  EXPECT_EQ(ran, 1);

  // A move-only value passes through untouched.
  const auto owned = capture("test.owned", [] { return std::make_unique<int>(3); });
  ASSERT_TRUE(owned.ok);
  EXPECT_EQ(*owned.data, 3);
}

TEST(Capture, TurnsExceptionsIntoFailures) {
  const Result<Json> thrown =
      capture("test.throws", []() -> Result<Json> { throw std::runtime_error("disk full"); });
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error, "disk full");
  EXPECT_TRUE(thrown.data.is_object());

  // An int is no std::exception and has no what() text, so the message is built from the label:
  // "test.odd" gives "test.odd failed."
  const Result<int> odd = capture("test.odd", []() -> int { throw 42; });
  EXPECT_FALSE(odd.ok);
  EXPECT_EQ(odd.error, "test.odd failed.");

  // Empty exception text falls back to the label too, so the caller still gets a message to show.
  const Result<int> blank = capture("test.blank", []() -> int { throw std::runtime_error(""); });
  EXPECT_EQ(blank.error, "test.blank failed.");

  EXPECT_FALSE(capture("test.void", [] { throw std::logic_error("no"); }));
}

TEST(Attempt, AnswersTheExceptionsTextWithoutLogging) {
  EXPECT_EQ(attempt([] { return 3; }).data, 3);
  EXPECT_TRUE(attempt([] {}).ok);
  const Result<int> refused = attempt([]() -> Result<int> { return Failure{"no"}; });
  EXPECT_EQ(refused.error, "no");
  const auto thrown = attempt([]() -> int { throw std::runtime_error("disk full"); });
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error, "disk full");
  const auto thrown_void = attempt([] { throw std::out_of_range("gone"); });
  EXPECT_FALSE(thrown_void.ok);
  EXPECT_EQ(thrown_void.error, "gone");
}

TEST(OnUnwind, RunsOnlyWhenAnExceptionLeavesTheScope) {
  int cleaned = 0;
  {
    const OnUnwind cleanup([&] { ++cleaned; });
  }
  EXPECT_EQ(cleaned, 0);
  EXPECT_THROW(
      {
        const OnUnwind cleanup([&] { ++cleaned; });
        throw std::runtime_error("x");
      },
      std::runtime_error);
  // The throw leaves the inner scope while the guard is alive, so the count goes from 0 to 1.
  // EXPECT_THROW catches the exception, which lets the test carry on.
  EXPECT_EQ(cleaned, 1);
  // Inside a handler no exception is in flight: a scope there ends normally.
  try {
    throw std::runtime_error("y");
  } catch (const std::runtime_error&) {
    const OnUnwind cleanup([&] { ++cleaned; });
  }
  EXPECT_EQ(cleaned, 1);
}

}  // namespace result_test
}  // namespace vantrel
