/*
 * Turns loosely typed JSON fields and text into checked values, and hashes and compares byte
 * strings. The functions share no changing state, so they can be called in any order. The record
 * readers return empty text for a record that is not an object or lacks the key, so callers need
 * no check of their own. SHA-256 and HMAC results both come out as lower-case hex and can be
 * compared as plain text.
 */
#include "core/field_rules.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/value_rules.h"

namespace vantrel {
namespace field_rules_cpp {

// One code point and the null-terminated text that replaces it. The rows of the table must stay in
// ascending order of `from`, because case_fold finds them by binary search and could miss a row
// that is out of place.
struct Folding {
  char32_t from;
  const char32_t* to;
};

// The foldings into more than one character; every other character folds as
// its simple folding.
constexpr Folding kFullFoldings[] = {
    {0x00DF, U"ss"},
    {0x0130, U"i\u0307"},
    {0x0149, U"\u02BCn"},
    {0x01F0, U"j\u030C"},
    {0x0390, U"\u03B9\u0308\u0301"},
    {0x03B0, U"\u03C5\u0308\u0301"},
    {0x0587, U"\u0565\u0582"},
    {0x1E96, U"h\u0331"},
    {0x1E97, U"t\u0308"},
    {0x1E98, U"w\u030A"},
    {0x1E99, U"y\u030A"},
    {0x1E9A, U"a\u02BE"},
    {0x1E9E, U"ss"},
    {0x1F50, U"\u03C5\u0313"},
    {0x1F52, U"\u03C5\u0313\u0300"},
    {0x1F54, U"\u03C5\u0313\u0301"},
    {0x1F56, U"\u03C5\u0313\u0342"},
    {0x1F80, U"\u1F00\u03B9"},
    {0x1F81, U"\u1F01\u03B9"},
    {0x1F82, U"\u1F02\u03B9"},
    {0x1F83, U"\u1F03\u03B9"},
    {0x1F84, U"\u1F04\u03B9"},
    {0x1F85, U"\u1F05\u03B9"},
    {0x1F86, U"\u1F06\u03B9"},
    {0x1F87, U"\u1F07\u03B9"},
    {0x1F88, U"\u1F00\u03B9"},
    {0x1F89, U"\u1F01\u03B9"},
    {0x1F8A, U"\u1F02\u03B9"},
    {0x1F8B, U"\u1F03\u03B9"},
    {0x1F8C, U"\u1F04\u03B9"},
    {0x1F8D, U"\u1F05\u03B9"},
    {0x1F8E, U"\u1F06\u03B9"},
    {0x1F8F, U"\u1F07\u03B9"},
    {0x1F90, U"\u1F20\u03B9"},
    {0x1F91, U"\u1F21\u03B9"},
    {0x1F92, U"\u1F22\u03B9"},
    {0x1F93, U"\u1F23\u03B9"},
    {0x1F94, U"\u1F24\u03B9"},
    {0x1F95, U"\u1F25\u03B9"},
    {0x1F96, U"\u1F26\u03B9"},
    {0x1F97, U"\u1F27\u03B9"},
    {0x1F98, U"\u1F20\u03B9"},
    {0x1F99, U"\u1F21\u03B9"},
    {0x1F9A, U"\u1F22\u03B9"},
    {0x1F9B, U"\u1F23\u03B9"},
    {0x1F9C, U"\u1F24\u03B9"},
    {0x1F9D, U"\u1F25\u03B9"},
    {0x1F9E, U"\u1F26\u03B9"},
    {0x1F9F, U"\u1F27\u03B9"},
    {0x1FA0, U"\u1F60\u03B9"},
    {0x1FA1, U"\u1F61\u03B9"},
    {0x1FA2, U"\u1F62\u03B9"},
    {0x1FA3, U"\u1F63\u03B9"},
    {0x1FA4, U"\u1F64\u03B9"},
    {0x1FA5, U"\u1F65\u03B9"},
    {0x1FA6, U"\u1F66\u03B9"},
    {0x1FA7, U"\u1F67\u03B9"},
    {0x1FA8, U"\u1F60\u03B9"},
    {0x1FA9, U"\u1F61\u03B9"},
    {0x1FAA, U"\u1F62\u03B9"},
    {0x1FAB, U"\u1F63\u03B9"},
    {0x1FAC, U"\u1F64\u03B9"},
    {0x1FAD, U"\u1F65\u03B9"},
    {0x1FAE, U"\u1F66\u03B9"},
    {0x1FAF, U"\u1F67\u03B9"},
    {0x1FB2, U"\u1F70\u03B9"},
    {0x1FB3, U"\u03B1\u03B9"},
    {0x1FB4, U"\u03AC\u03B9"},
    {0x1FB6, U"\u03B1\u0342"},
    {0x1FB7, U"\u03B1\u0342\u03B9"},
    {0x1FBC, U"\u03B1\u03B9"},
    {0x1FC2, U"\u1F74\u03B9"},
    {0x1FC3, U"\u03B7\u03B9"},
    {0x1FC4, U"\u03AE\u03B9"},
    {0x1FC6, U"\u03B7\u0342"},
    {0x1FC7, U"\u03B7\u0342\u03B9"},
    {0x1FCC, U"\u03B7\u03B9"},
    {0x1FD2, U"\u03B9\u0308\u0300"},
    {0x1FD3, U"\u03B9\u0308\u0301"},
    {0x1FD6, U"\u03B9\u0342"},
    {0x1FD7, U"\u03B9\u0308\u0342"},
    {0x1FE2, U"\u03C5\u0308\u0300"},
    {0x1FE3, U"\u03C5\u0308\u0301"},
    {0x1FE4, U"\u03C1\u0313"},
    {0x1FE6, U"\u03C5\u0342"},
    {0x1FE7, U"\u03C5\u0308\u0342"},
    {0x1FF2, U"\u1F7C\u03B9"},
    {0x1FF3, U"\u03C9\u03B9"},
    {0x1FF4, U"\u03CE\u03B9"},
    {0x1FF6, U"\u03C9\u0342"},
    {0x1FF7, U"\u03C9\u0342\u03B9"},
    {0x1FFC, U"\u03C9\u03B9"},
    {0xFB00, U"ff"},
    {0xFB01, U"fi"},
    {0xFB02, U"fl"},
    {0xFB03, U"ffi"},
    {0xFB04, U"ffl"},
    {0xFB05, U"st"},
    {0xFB06, U"st"},
    {0xFB13, U"\u0574\u0576"},
    {0xFB14, U"\u0574\u0565"},
    {0xFB15, U"\u0574\u056B"},
    {0xFB16, U"\u057E\u0576"},
    {0xFB17, U"\u0574\u056D"},
};

// Leaves out the space, the control characters and every byte of a multi-byte UTF-8 character, so
// text with such an edge goes through trim.
bool plain_edge(unsigned char c) {
  return c > 0x20 && c < 0x7f;
}

}  // namespace field_rules_cpp

std::optional<qint64> positive_id(const Json& value) {
  if (value.is_boolean()) return std::nullopt;
  std::optional<double> number;
  if (value.is_number_integer()) {
    // An unsigned value above the signed 64-bit maximum wraps to a negative number, which the test
    // below refuses: 18446744073709551615 becomes -1.
    const auto v =
        value.is_number_unsigned() ? static_cast<qint64>(value.get<std::uint64_t>()) : value.get<qint64>();
    return v > 0 ? std::optional<qint64>(v) : std::nullopt;
  }
  if (value.is_number_float() || value.is_string()) number = to_number(value);
  // The range is tested before the cast, since converting a double outside qint64 is undefined;
  // 9.0e18 lies below the limit of about 9.22e18. So 42.0 gives 42, while 3.5, 0 and infinity give
  // nothing.
  if (!number || !std::isfinite(*number) || *number != std::floor(*number) || *number < 1 || *number > 9.0e18)
    return std::nullopt;
  return static_cast<qint64>(*number);
}

std::string first_text(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return {};
  for (const char* key : keys) {
    auto it = record.find(key);
    // The first truthy value ends the search, so callers list the keys in order of preference.
    if (it != record.end() && truthy(*it)) return trim(to_text(*it));
  }
  return {};
}

std::string first_text(std::initializer_list<std::string> texts) {
  for (const auto& v : texts) {
    std::string t = trimmed(v);
    if (!t.empty()) return t;
  }
  return {};
}

// The text comes back untrimmed, and unlike in first_text a value that is not truthy is still
// returned as text.
std::string text_of(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it == record.end() ? std::string() : to_text(*it);
}

std::string trimmed(std::string_view text) {
  using field_rules_cpp::plain_edge;
  // front() and back() are undefined on an empty view, so it has to leave here.
  if (text.empty()) return {};
  // Trimming acts only on the ends, so two plain edges leave nothing to cut: "EUR USD" is copied
  // as it is, while " EURUSD" goes to trim.
  if (plain_edge(static_cast<unsigned char>(text.front())) &&
      plain_edge(static_cast<unsigned char>(text.back())))
    return std::string(text);
  return trim(text);
}

std::string case_fold(std::string_view text) {
  using field_rules_cpp::kFullFoldings;
  // Symbol names and keys are nearly always ASCII, whose full folding is
  // plain lower case; the Unicode path costs a few thousand instructions.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  // Whole code points keep a character beyond U+FFFF, which takes two UTF-16 units, in one
  // element. Simple folding comes first, so "Straße" is "straße" here, and the table then turns
  // the ß into "ss" for "strasse".
  const QList<uint> simple =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toUcs4();
  std::u32string out;
  out.reserve(static_cast<size_t>(simple.size()));
  for (const uint cp : simple) {
    const auto it =
        std::lower_bound(std::begin(kFullFoldings), std::end(kFullFoldings), static_cast<char32_t>(cp),
                         [](const field_rules_cpp::Folding& f, char32_t c) { return f.from < c; });
    // lower_bound stops at the first row not below the code point, which may belong to a later
    // character, so equality still has to be tested.
    if (it != std::end(kFullFoldings) && it->from == cp) {
      out += it->to;
    } else {
      out += static_cast<char32_t>(cp);
    }
  }
  return QString::fromUcs4(out.data(), static_cast<qsizetype>(out.size())).toStdString();
}

namespace field_rules_cpp {

std::string hex_of(const unsigned char* digest, unsigned int length) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half goes first: 0xA5 gives "a", then "5".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

}  // namespace field_rules_cpp

std::string sha256_hex(std::string_view bytes) {
  // OpenSSL's digest uses the processor's SHA instructions; Qt's is portable C and several times slower.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 0 on failure. The Qt path computes the same digest in the same lower-case
  // hex, so callers cannot tell which one ran.
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr))
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
  return field_rules_cpp::hex_of(digest, length);
}

// Returns "" when OpenSSL cannot compute the code; a real result has 64 digits, so an empty one
// must be treated as a failure.
std::string hmac_sha256_hex(std::string_view key, std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest, &length))
    return {};
  return field_rules_cpp::hex_of(digest, length);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp looks at every byte wherever the first difference is, and needs the equal
  // lengths checked above. Two empty texts are equal without passing their possibly null pointers
  // on.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The fallback covers only a value that to_number cannot read. Neither range nor finiteness is
// tested, so a caller that needs limits must apply them.
double _safe_float(const Json& value, double fallback) {
  const auto v = to_number(value);
  return v ? *v : fallback;
}

long long _safe_int(const Json& value, long long fallback) {
  return to_int_or(value, fallback);
}

}  // namespace vantrel
