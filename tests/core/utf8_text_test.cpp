#include <gtest/gtest.h>

#include <string>

#include "core/utf8_text.h"

namespace vantrel {
namespace utf8_text_test {

// What json_plain_length must answer, a byte at a time.
std::size_t plain_length_by_bytes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') return i;
  }
  return text.size();
}

TEST(Utf8Text, ThePlainLengthStopsAtTheFirstByteAJsonStringWouldEscape) {
  // Every kind of byte at every place of the first five words (two blocks
  // of sixteen, a word and a tail), alone and with a second one behind it
  // (where a block- or word-wise search could be misled).
  const std::string kinds = std::string("\"\\\x1f\x7f\x80\xff", 6) + std::string(1, '\0') + "\x01 ~";
  for (std::size_t size = 0; size <= 44; ++size)
    for (std::size_t at = 0; at < size; ++at)
      for (const char kind : kinds)
        for (const bool second : {false, true}) {
          std::string text(size, 'a');
          text[at] = kind;
          if (second && at + 1 < size) text[at + 1] = '"';
          EXPECT_EQ(json_plain_length(text), plain_length_by_bytes(text))
              << "size " << size << ", byte " << int(static_cast<unsigned char>(kind)) << " at " << at;
          EXPECT_EQ(json_plain_text(text), plain_length_by_bytes(text) == size);
        }
  EXPECT_EQ(json_plain_length(R"(trade-demo-1-1000-entry", "uid": )"), 23u);
}

TEST(Utf8Text, AnAsciiTextIsTrimmedAsTrimWould) {
  struct Case {
    std::string_view text, trimmed;
  } cases[] = {{"", ""},   {"   ", ""},       {" a b ", "a b"}, {"\t\n\v\f\rx\r\n", "x"},
               {"x", "x"}, {"\x1fx", "\x1fx"}};
  for (const Case& c : cases) EXPECT_EQ(ascii_trimmed(c.text), c.trimmed) << c.text;
}

}  // namespace utf8_text_test
}  // namespace vantrel
