#pragma once
// Reading bytes from outside as UTF-8 text.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel {

// The bytes with every invalid UTF-8 sequence left out (overlong forms,
// surrogates and code points past U+10FFFF count as invalid).
std::string utf8_drop_invalid(std::string_view bytes);

namespace utf8_text_h {
// Eight bytes at a time: the per-badge paths ask this of every text.
constexpr std::uint64_t kEach = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
inline std::uint64_t word_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// The high bit of each byte that is zero.
inline std::uint64_t zero_bytes(std::uint64_t w) {
  return (w - kEach) & ~w & kHigh;
}
// Whether eight bytes hold one above 0x7f, below 0x20, a quote or a backslash.
inline bool unplain_word(std::uint64_t w) {
  return ((w | (((w & ~kHigh) + kEach * (0x80 - 0x20)) ^ kHigh)) & kHigh) != 0 ||
         zero_bytes(w ^ (kEach * '"')) || zero_bytes(w ^ (kEach * '\\'));
}
}  // namespace utf8_text_h

// Whether every byte is ASCII.
inline bool ascii_only(std::string_view text) {
  using namespace utf8_text_h;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) seen |= word_at(text.data() + i);
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & kHigh) == 0;
}

// How many bytes at the start a JSON string holds as they are: ASCII
// without a control character, a quote or a backslash. A reader of a
// string finds its closing quote with it.
inline std::size_t json_plain_length(std::string_view text) {
  using namespace utf8_text_h;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time; as signed bytes, those above 0x7f are below 0x20 too.
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i unplain = _mm_or_si128(
        _mm_cmplt_epi8(v, space), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    if (const int mask = _mm_movemask_epi8(unplain)) return i + std::size_t(std::countr_zero(unsigned(mask)));
  }
#endif
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t w = word_at(text.data() + i);
    if (!unplain_word(w)) continue;
    if constexpr (std::endian::native == std::endian::little) {
      // The first byte in memory is the lowest; a byte a borrow marks
      // wrongly lies above a rightly marked one.
      const std::uint64_t marked = ((w | (((w & ~kHigh) + kEach * (0x80 - 0x20)) ^ kHigh)) & kHigh) |
                                   zero_bytes(w ^ (kEach * '"')) | zero_bytes(w ^ (kEach * '\\'));
      return i + std::size_t(std::countr_zero(marked)) / 8;
    }
    break;
  }
  for (; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') return i;
  }
  return i;
}

inline bool json_plain_text(std::string_view text) {
  return json_plain_length(text) == text.size();
}

// An ASCII text without what trim (and QString::trimmed) takes off its ends.
inline std::string_view ascii_trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace vantrel
