/*
 * Writes the kind of a trade into its order comment and reads the kind, or a client tag, back out
 * of comment text. Writer and reader share one list of kinds, so a comment written here is
 * recognised again. Reading ignores ASCII case and finds the marker anywhere in the text, and an
 * empty string means nothing was found.
 */
#include "trading/order_comments.h"

#include <cstddef>

#include "core/value_rules.h"

namespace vantrel {
namespace order_comments_cpp {

// Entries must be lower case: matching lowers only the comment's side, and the writer compares
// them with a lowered kind.
constexpr std::string_view kKinds[] = {"magic", "parallel", "classic"};

char lower_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matches_ci(std::string_view text, std::size_t at, std::string_view lower_word) {
  // `at` must not exceed the text's size, or this unsigned subtraction would wrap round.
  if (text.size() - at < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i)
    if (lower_ascii(text[at + i]) != lower_word[i]) return false;
  return true;
}

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A word character for the boundary after the kind. Bytes of non-ASCII
// characters count as word characters, so an accented letter glued to the
// kind never reads as a tag of ours.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace order_comments_cpp

std::string _trade_open_comment(std::string_view open_trade_kind, const std::optional<std::string>&) {
  const std::string kind = to_lower(trim(open_trade_kind));
  for (std::string_view known : order_comments_cpp::kKinds)
    if (kind == known) return "Vantrel-" + kind;
  // An empty or unknown kind is written as classic; the second parameter has no effect on the
  // result.
  return "Vantrel-classic";
}

std::string _extract_open_trade_kind_from_comment(const Json& comment) {
  using namespace order_comments_cpp;
  if (!comment.is_string()) return {};
  const std::string& text = comment.get_ref<const std::string&>();
  constexpr std::string_view prefix = "vantrel-";
  for (std::size_t at = 0; at + prefix.size() <= text.size(); ++at) {
    if (!matches_ci(text, at, prefix)) continue;
    const std::size_t kind_at = at + prefix.size();
    for (std::string_view kind : kKinds) {
      if (!matches_ci(text, kind_at, kind)) continue;
      const std::size_t end = kind_at + kind.size();
      // "Vantrel-magic-7" gives "magic" because a hyphen ends the word, while "Vantrel-magic2"
      // does not match and the search goes on.
      if (end == text.size() || !is_word_byte(text[end])) return std::string(kind);
    }
  }
  return {};
}

std::string _extract_pending_client_tag_from_comment(const Json& comment) {
  using namespace order_comments_cpp;
  if (!comment.is_string()) return {};
  const std::string& text = comment.get_ref<const std::string&>();
  constexpr std::string_view marker = "vantrel-kelm:";
  for (std::size_t at = 0; at + marker.size() <= text.size(); ++at) {
    if (!matches_ci(text, at, marker)) continue;
    const std::size_t begin = at + marker.size();
    std::size_t end = begin;
    while (end < text.size() && is_tag_char(text[end])) ++end;
    // The tag keeps its original case: "vantrel-kelm:Ab_12 x" gives "Ab_12". A marker with no tag
    // character after it is passed over, and a later one can still match.
    if (end > begin) return text.substr(begin, end - begin);
  }
  return {};
}

}  // namespace vantrel
