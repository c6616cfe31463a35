/*
 * Masks secrets in text and JSON values and bounds the size of the result. safe_value walks a
 * value and passes each object member to safe_member, which masks it by its key or sends it back
 * to safe_value one level deeper. Strings and object keys end in redact_text, which masks by
 * pattern and then truncates. Secrets are thus found in two ways: by the name they are stored
 * under, and by their shape inside free text.
 */
#include "core/redaction.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::redaction {
namespace redaction_cpp {

// Looked for anywhere inside the compacted key, so total_tokens matches through "token".
constexpr std::array<std::string_view, 10> SENSITIVE_WORDS = {
    "token",  "password",   "passwd", "secret",  "authorization",
    "cookie", "credential", "apikey", "api_key", "private_key"};

// Lower case with every run of other characters made one "_", stripped at
// both ends; with `split_camel` a case change inside a word also separates.
std::string compact_key(std::string_view name, bool split_camel) {
  std::string out;
  // A separator is only noted here and written before the next letter or digit, which is what
  // drops it at both ends. Non-ASCII bytes count as separators too.
  bool pending_sep = false;
  char prev = 0;
  for (char c : name) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    if (!(lower || upper || digit)) {
      pending_sep = true;
      prev = c;
      continue;
    }
    const bool prev_lower_or_digit = (prev >= 'a' && prev <= 'z') || (prev >= '0' && prev <= '9');
    // "privateKey" becomes private_key; a run of capitals is not split, so "APIKey" becomes
    // apikey.
    if (split_camel && upper && prev_lower_or_digit) pending_sep = true;
    if (pending_sep && !out.empty()) out += '_';
    pending_sep = false;
    out += upper ? static_cast<char>(c - 'A' + 'a') : c;
    prev = c;
  }
  return out;
}

QString to_q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Compiled once per thread, so no match shares a pattern object across threads.
const QRegularExpression& userinfo_pattern() {
  // Group 1, the scheme with its "://", survives the replacement. The match cannot cross a slash,
  // so an @ later in a path is left alone.
  thread_local const QRegularExpression re(QStringLiteral(R"(\b([A-Za-z][A-Za-z0-9+.\-]*://)[^/@\s]+@)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

const QRegularExpression& auth_value_pattern() {
  thread_local const QRegularExpression re(
      QStringLiteral(R"(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=\-]+)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

const QRegularExpression& assignment_pattern() {
  // The value ends at white space, "&", "," or ";": "api_key: x1, mode=2" becomes
  // "api_key:[REDACTED], mode=2".
  thread_local const QRegularExpression re(
      QStringLiteral(
          R"(\b(password|passwd|access_token|refresh_token|api_key|secret|authorization)\s*([=:])\s*[^&\s,;]+)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return re;
}

// Number of the first byte past `count` code points, or npos when shorter.
size_t code_point_offset(std::string_view text, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // UTF-8 continuation bytes are not counted, so the offset returned is the start of a code
    // point and a cut there splits no character.
    if ((b & 0xC0) == 0x80) continue;
    if (seen == count) return i;
    ++seen;
  }
  return std::string_view::npos;
}

}  // namespace redaction_cpp

bool is_sensitive_key(std::string_view name) {
  const std::string trimmed = trim(name);
  // Split at case changes too, so `privateKey` reads as private_key.
  for (bool split : {false, true}) {
    // The unsplit form is needed as well: "passWord" yields password only when case changes are
    // ignored.
    const std::string compact = redaction_cpp::compact_key(trimmed, split);
    for (auto word : redaction_cpp::SENSITIVE_WORDS) {
      if (compact.find(word) != std::string::npos) return true;
    }
  }
  return false;
}

bool is_session_key(std::string_view name) {
  return redaction_cpp::compact_key(trim(name), false).find("session") != std::string::npos;
}

std::string strip_session_token(std::string_view session) {
  const size_t cut = session.find("::");
  return std::string(cut == std::string_view::npos ? session : session.substr(0, cut));
}

std::string truncate_text(std::string_view text, int limit) {
  // A negative limit counts as 0. Text of exactly `limit` code points is left whole: at 3, "abc"
  // stays and "abcd" becomes "abc...[truncated]". The marker comes on top of the limit.
  const size_t cut = redaction_cpp::code_point_offset(text, static_cast<size_t>(std::max(0, limit)));
  if (cut == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, cut)) + "...[truncated]";
}

std::string redact_text(std::string_view text, int limit) {
  QString s = redaction_cpp::to_q(text);
  s.replace(redaction_cpp::userinfo_pattern(), QStringLiteral("\\1[REDACTED]@"));
  // Must run before the assignment pattern, which takes one word as the value: in "Authorization:
  // Bearer abc" it would replace "Bearer" and leave abc standing.
  s.replace(redaction_cpp::auth_value_pattern(), QStringLiteral("\\1 [REDACTED]"));
  s.replace(redaction_cpp::assignment_pattern(), QStringLiteral("\\1\\2[REDACTED]"));
  // Truncated last, since a cut through a secret, such as one before the "@", could keep its
  // pattern from matching.
  return truncate_text(s.toStdString(), limit);
}

Json safe_member(std::string_view key, const Json& value, int text_limit, int depth) {
  // The key decides before the value is looked at, so a whole object or array under such a key is
  // replaced too.
  if (is_sensitive_key(key)) return REDACTED;
  if (value.is_string() && is_session_key(key)) {
    return safe_value(strip_session_token(value.get_ref<const std::string&>()), text_limit, depth);
  }
  return safe_value(value, text_limit, depth);
}

Json safe_value(const Json& value, int text_limit, int depth) {
  // Bounds the recursion; at this depth even a plain number or string is replaced.
  if (depth >= MAX_DEPTH) return "[MAX_DEPTH]";
  switch (value.type()) {
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      // JSON has no form for nan or infinity and the library writes them as null, so they are kept
      // as text.
      if (std::isfinite(d)) return value;
      if (std::isnan(d)) return "nan";
      return d > 0 ? "inf" : "-inf";
    }
    case Json::value_t::string:
      return redact_text(value.get_ref<const std::string&>(), text_limit);
    case Json::value_t::binary:
      return "<bytes:" + std::to_string(value.get_binary().size()) + ">";
    case Json::value_t::object: {
      Json out = Json::object();
      int taken = 0;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (taken == MAX_ITEMS) break;
        ++taken;
        // The key test gets the full original key, not the shortened one. Keys that become equal
        // once redacted share one entry, and the later value wins.
        out[redact_text(it.key(), KEY_LIMIT)] = safe_member(it.key(), it.value(), text_limit, depth + 1);
      }
      if (value.size() > static_cast<size_t>(MAX_ITEMS)) out["_truncated_items"] = value.size() - MAX_ITEMS;
      return out;
    }
    case Json::value_t::array: {
      Json out = Json::array();
      int taken = 0;
      for (const auto& item : value) {
        if (taken == MAX_ITEMS) break;
        ++taken;
        out.push_back(safe_value(item, text_limit, depth + 1));
      }
      if (value.size() > static_cast<size_t>(MAX_ITEMS)) {
        out.push_back("[TRUNCATED:" + std::to_string(value.size() - MAX_ITEMS) + "]");
      }
      return out;
    }
    case Json::value_t::discarded:
      return nullptr;
    default:
      return value;
  }
}

}  // namespace vantrel::redaction
