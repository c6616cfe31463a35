#pragma once
// Reading the fields of a Darid-Izor account record the way both the consent
// receipts and the account list read them.
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::local_meta_fields {

// A whole number above 0 (a number or numeric text, never a bool).
std::optional<qint64> positive_id(const Json& value);
// The text of the first key holding a value that is not empty, trimmed.
std::string first_text(const Json& record, std::initializer_list<const char*> keys);
// Trimmed, without surrounding double quotes.
std::string unquoted(std::string_view text);
// The last component of a Windows or POSIX path.
std::string file_name(std::string_view path);
// Unicode full case folding.
std::string case_fold(std::string_view text);
// SHA-256 of the UTF-8 bytes as 64 lowercase hex digits.
std::string sha256_hex(std::string_view text);

}  // namespace vantrel::local_meta_fields
