/*
 * Filters bytes down to valid UTF-8 in one pass, copying each well-formed sequence whole and
 * stepping over what does not form one.
 */
#include "core/utf8_text.h"

namespace vantrel {

namespace utf8_text_cpp {

// Length of the valid sequence starting at bytes[i], or 0.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // Bounds for the second byte alone, narrowed below for four lead bytes: E0 80 80 fails because
  // E0 needs at least A0.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > bytes.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace utf8_text_cpp

std::string utf8_drop_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = utf8_text_cpp::valid_sequence_length(bytes, i);
    if (n == 0) {
      // Skips a single byte, so valid text right after a broken lead survives: E2 41 gives "A".
      ++i;
      continue;
    }
    out.append(bytes.data() + i, n);
    i += n;
  }
  return out;
}

}  // namespace vantrel
