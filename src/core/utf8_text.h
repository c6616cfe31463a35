#pragma once
// Reading bytes from outside as UTF-8 text.
#include <string>
#include <string_view>

namespace vantrel {

// The bytes with every invalid UTF-8 sequence left out (overlong forms,
// surrogates and code points past U+10FFFF count as invalid).
std::string utf8_drop_invalid(std::string_view bytes);

}  // namespace vantrel
