/*
 * Checks both directions of the order comment: the text written when a trade is opened, and the
 * kind and client tag recovered from a comment that comes back. The two readers work
 * independently, so one comment can yield both, either or neither.
 */
#include "trading/order_comments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantrel {
namespace order_comments_test {

TEST(OrderComments, TheWriterNamesOnlyTheTool) {
  // The kind is trimmed and compared without case, and the kinds tried other than magic and
  // parallel become classic, the empty one included. The tag passed as second argument leaves no
  // trace in the text.
  const struct {
    const char* kind;
    const char* comment;
  } cases[] = {
      {"magic", "Vantrel-magic"},     {" MaGiC ", "Vantrel-magic"},  {"Parallel", "Vantrel-parallel"},
      {"classic", "Vantrel-classic"}, {"", "Vantrel-classic"},       {"limit", "Vantrel-classic"},
      {"market", "Vantrel-classic"},  {"magicx", "Vantrel-classic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(_trade_open_comment(c.kind), c.comment);
    EXPECT_EQ(_trade_open_comment(c.kind, std::string("magic_0123456789")), c.comment);
  }
}

TEST(OrderComments, ReadersFindKindAndTagAnywhereInAnyCase) {
  // A tag keeps the case it was written in and may contain digits, underscores and hyphens; a
  // bracket or space ends it, so "a(b)" gives "a". Values that are not text, such as 2026, give
  // neither.
  const struct {
    Json comment;
    const char* kind;
    const char* tag;
  } cases[] = {
      {"Vantrel-Parallel", "parallel", ""},
      {"filled: vantrel-PARALLEL", "parallel", ""},
      {"Vantrel-magic", "magic", ""},
      // No word boundary after the kind.
      {"vantrel-magicx", "", ""},
      {"vantrel-magic_2", "", ""},
      {"Vantrel-magic7", "", ""},
      // The hyphen ends the word.
      {"x vantrel-classic-7", "classic", ""},
      {"vantrel-magicx vantrel-classic", "classic", ""},
      {"vantrel-kelm:magic_0a1b2c3d4e", "", "magic_0a1b2c3d4e"},
      {"VANTREL-KELM:Mt5-Order-42 rest", "", "Mt5-Order-42"},
      {"Vantrel-magic [Vantrel-Kelm:tag_1]", "magic", "tag_1"},
      {"vantrel-kelm:a(b)", "", "a"},
      // The marker with nothing behind it; the first marker with a tag wins.
      {"vantrel-kelm:", "", ""},
      {"vantrel-kelm: x", "", ""},
      {"vantrel-kelm: vantrel-kelm:second", "", "second"},
      {"  ", "", ""},
      {Json(), "", ""},
      {Json(2026), "", ""},
      {Json(1.5), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment.dump());
    EXPECT_EQ(_extract_open_trade_kind_from_comment(c.comment), c.kind);
    EXPECT_EQ(_extract_pending_client_tag_from_comment(c.comment), c.tag);
  }
}

}  // namespace order_comments_test
}  // namespace vantrel
