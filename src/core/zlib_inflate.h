#pragma once
// Inflating compressed bytes from outside with a ceiling on what they may
// grow to, so a small frame can never make us allocate without bound.
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

enum class DeflateWrapper {
  raw,   // RFC 1951: no header, no checksum
  zlib,  // RFC 1950: zlib header and Adler-32
};

struct InflateResult {
  bool ok = false;
  bool over_limit = false;  // stopped once the output passed max_output
  std::string data;
};

// The whole stream must end inside the input; bytes after its end are
// ignored. Output is grown in steps and never beyond max_output + one step.
InflateResult inflate_limited(std::string_view input, DeflateWrapper wrapper, std::size_t max_output);

}  // namespace vantrel
