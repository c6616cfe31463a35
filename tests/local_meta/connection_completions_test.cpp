/*
 * Checks that a stored completion is called at most once for its attempt number, with or without
 * the message as its signature asks, and that an exception thrown by it stays inside the book.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "local_meta/connection_completions.h"

namespace vantrel {
namespace connection_completions_test {

TEST(LocalMetaCompletions, EachAttemptIsToldOnceInTheFormItTakes) {
  std::vector<std::string> told;
  LocalMetaCompletionBook book;
  book.store(1, LocalMetaSelectionCompletion(std::function<void(bool, const std::string&)>(
                    [&](bool ok, const std::string& m) { told.push_back((ok ? "ok:" : "no:") + m); })));
  book.store(2, LocalMetaSelectionCompletion(
                    std::function<void(bool)>([&](bool ok) { told.push_back(ok ? "ok" : "no"); })));
  book.store(3, LocalMetaSelectionCompletion());  // nothing to tell

  EXPECT_TRUE(book.finish(1, false, "A newer Darid-Izor connection request replaced this attempt."));
  // Finishing removes the entry, so a second finish returns false and calls nothing; the list of
  // told results stays at two.
  EXPECT_FALSE(book.finish(1, true, "again"));
  EXPECT_TRUE(book.finish(2, true, "ignored text"));
  // An empty completion leaves no entry behind, so finishing it reports false.
  EXPECT_FALSE(book.has(3));
  EXPECT_FALSE(book.finish(3, true, ""));
  EXPECT_EQ(told, (std::vector<std::string>{"no:A newer Darid-Izor connection request replaced this attempt.",
                                            "ok"}));
}

TEST(LocalMetaCompletions, AFailingCompletionIsIgnored) {
  LocalMetaCompletionBook book;
  book.store(5, LocalMetaSelectionCompletion(
                    std::function<void(bool)>([](bool) { throw std::runtime_error("requester broke"); })));
  // True means that an entry was found, not that its callback succeeded. The entry is gone even
  // after the throw.
  EXPECT_TRUE(book.finish(5, true, ""));
  EXPECT_FALSE(book.has(5));
  _notify_local_meta_selection_completion(LocalMetaSelectionCompletion(), true, "no-op");
}

}  // namespace connection_completions_test
}  // namespace vantrel
