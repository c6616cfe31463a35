#pragma once
// Reading the fields of a Darid-Izor account record the way both the consent
// receipts and the account list read them.
#include <string>
#include <string_view>

#include "core/field_rules.h"

namespace vantrel::local_meta_fields {

// The generic field rules live in core; these names keep older callers.
using ::vantrel::case_fold;
using ::vantrel::first_text;
using ::vantrel::positive_id;
using ::vantrel::sha256_hex;

// Trimmed, without surrounding double quotes.
std::string unquoted(std::string_view text);
// The last component of a Windows or POSIX path.
std::string file_name(std::string_view path);
// A server name that stands for no server ("Local MetaTrader", "-", empty ...).
bool placeholder_server(std::string_view server);

}  // namespace vantrel::local_meta_fields
