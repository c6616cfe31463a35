#pragma once
// The one masking rule of every trace, log and snapshot writer: credential
// keys are masked whatever their spelling, credential-looking texts are cut
// out of values, a relay session loses its token, and values are bounded.
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::redaction {

inline constexpr const char* REDACTED = "[REDACTED]";
inline constexpr int DEFAULT_TEXT_LIMIT = 4096;
inline constexpr int KEY_LIMIT = 128;
inline constexpr int MAX_ITEMS = 100;
inline constexpr int MAX_DEPTH = 6;

// A key that names a credential: it contains token, password, passwd,
// secret, authorization, cookie or credential in any case or spelling
// (`accessToken`, `desktop_token`, "X-Auth-Token"), or is an api or private key.
bool is_sensitive_key(std::string_view name);

// A key whose text value may be a relay session ("<id>::<token>").
bool is_session_key(std::string_view name);

// The session without the "::" marker and the token after it.
std::string strip_session_token(std::string_view session);

// At most `limit` characters (code points), else the cut text and "...[truncated]".
std::string truncate_text(std::string_view text, int limit);

// User information in addresses, Bearer and Basic values and password-like
// assignments become "[REDACTED]"; the result is bounded by `limit`.
std::string redact_text(std::string_view text, int limit = DEFAULT_TEXT_LIMIT);

// A value fit for a log: texts redacted and bounded, maps and lists cut at
// 100 items, nesting cut at depth 6, non-finite numbers and bytes as text,
// sensitive keys masked and session keys stripped of their token.
Json safe_value(const Json& value, int text_limit = DEFAULT_TEXT_LIMIT, int depth = 0);

// The value under one key of a map: masked, stripped or made safe.
Json safe_member(std::string_view key, const Json& value, int text_limit = DEFAULT_TEXT_LIMIT, int depth = 0);

}  // namespace vantrel::redaction
