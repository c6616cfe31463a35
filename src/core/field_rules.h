#pragma once
// Reading fields of JSON records and loose text the same way everywhere:
// ids, the first text that is not empty, a key's text, trimming with a fast
// path, Unicode case folding, SHA-256 digests and the lenient number reads.
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// A whole number above 0 (a number or numeric text, never a bool).
std::optional<qint64> positive_id(const Json& value);
// The text of the first key holding a value that is not empty, trimmed.
std::string first_text(const Json& record, std::initializer_list<const char*> keys);
// The first of the texts that is not empty once trimmed, trimmed.
std::string first_text(std::initializer_list<std::string> texts);
// The key's value as plain text ("" when the record has no such key).
std::string text_of(const Json& record, const char* key);
// trim(), returning plain ASCII edges as they are without a round trip.
std::string trimmed(std::string_view text);
// Unicode full case folding.
std::string case_fold(std::string_view text);
// SHA-256 of the bytes as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);
// HMAC-SHA256 of the bytes under the key as 64 lowercase hex digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view bytes);
// Whether two texts are equal, in a time that does not depend on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// The value as a real, else the fallback.
double _safe_float(const Json& value, double fallback = 0.0);
// The value as an integer, a real truncated toward zero, else the fallback.
long long _safe_int(const Json& value, long long fallback = 0);

}  // namespace vantrel
