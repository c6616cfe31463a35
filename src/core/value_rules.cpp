#include "core/value_rules.h"

#include <QString>

#include <locale.h>
#include <stdlib.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/utf8_text.h"

namespace vantrel {
namespace value_rules_cpp {

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::string chars_of(double value, std::chars_format format, int precision) {
  char buf[700];  // %.300f of the largest double
  const auto r = std::to_chars(buf, buf + sizeof buf, value, format, precision);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

}  // namespace value_rules_cpp

double round_half_even(double value) {
  if (!std::isfinite(value)) return value;
  return std::nearbyint(value);  // default rounding mode is to nearest, ties to even
}

double round_half_even(double value, int digits) {
  if (!std::isfinite(value)) return value;
  if (digits == 0) return round_half_even(value);
  if (digits < 0) {
    const double scale = std::pow(10.0, -digits);
    return round_half_even(value / scale) * scale;
  }
  // Away from a tie the scaled value decides alone: the product is off by at
  // most half an ulp, and the quotient of a whole number by an exact power of
  // ten is the double nearest the decimal, as the text route below gives.
  // Prices and amounts are rounded on every live bar, so this path matters.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (digits <= 15) {
    const double scale = kPowers[digits];
    const double x = value * scale;
    if (std::fabs(x) < 4.0e15) {
      const double whole = std::floor(x);
      const double frac = x - whole;
      if (std::fabs(frac - 0.5) > std::fabs(x) * 4e-16 + 1e-12) {
        const double n = frac < 0.5 ? whole : whole + 1.0;
        return n == 0.0 ? std::copysign(0.0, value) : n / scale;
      }
    }
  }
  // printf rounds the exact binary value correctly, which is what a decimal
  // rounding of a double must do; a plain scale-and-round is off by one ulp.
  const std::string text = format_fixed(value, std::min(digits, 300));
  return to_number(std::string_view(text)).value_or(value);
}

std::optional<double> to_number(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  for (char c : t) {
    // strtod would take hexadecimal floats; plain number text never has them.
    if (c == 'x' || c == 'X' || c == 'p' || c == 'P') return std::nullopt;
  }
  // The C locale explicitly: Qt sets the process locale to the user's, and
  // "2.5" must not read as 2 under a comma locale.
  char* end = nullptr;
  const double v = strtod_l(t.c_str(), &end, value_rules_cpp::c_locale());
  if (end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

std::optional<double> to_number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_float:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return value.get<double>();
    case Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string:
      return to_number(std::string_view(value.get_ref<const std::string&>()));
    default:
      return std::nullopt;
  }
}

double to_number_or(const Json& value, double fallback) {
  auto v = to_number(value);
  return v ? *v : fallback;
}

std::optional<double> to_finite(const Json& value) {
  auto v = to_number(value);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

std::optional<long long> truncated_int(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  // -2^63 is exact as a double and fits; 2^63 does not.
  if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18) return std::nullopt;
  return static_cast<long long>(t);
}

std::optional<long long> to_int(const Json& value) {
  // The library counts an unsigned number as an integer too: asked first, so
  // 2^63 and above never wrap into negatives.
  if (value.is_number_unsigned()) {
    const auto u = value.get<unsigned long long>();
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(u);
  }
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_string()) {
    // Integer text reads exactly, also beyond double precision.
    const std::string t = trim(value.get_ref<const std::string&>());
    if (!t.empty()) {
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(t.c_str(), &end, 10);
      if (end == t.c_str() + t.size() && errno == 0) return n;
    }
  }
  const auto v = to_number(value);
  return v ? truncated_int(*v) : std::nullopt;
}

long long to_int_or(const Json& value, long long fallback) {
  auto v = to_int(value);
  return v ? *v : fallback;
}

std::optional<long long> to_whole_int(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return to_int(value);
    case Json::value_t::string: {
      const std::string t = trim(value.get_ref<const std::string&>());
      if (t.empty()) return std::nullopt;
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(t.c_str(), &end, 10);
      if (end != t.c_str() + t.size() || errno != 0) return std::nullopt;
      return n;
    }
    default:
      return std::nullopt;
  }
}

long long int_in_range(std::string_view text, long long fallback, long long lo, long long hi) {
  if (auto exact = to_whole_int(Json(std::string(text)))) return std::clamp(*exact, lo, hi);
  const auto v = to_number(text);
  if (!v || !std::isfinite(*v)) return fallback;
  // Compared as doubles first, so text beyond the integer range lands on a bound.
  const double t = std::trunc(*v);
  if (t <= static_cast<double>(lo)) return lo;
  if (t >= static_cast<double>(hi)) return hi;
  return static_cast<long long>(t);
}

double number_in_range(std::string_view text, double fallback, double lo, double hi) {
  const auto v = to_number(text);
  if (!v || std::isnan(*v)) return fallback;
  return std::clamp(*v, lo, hi);
}

std::optional<TypedNumber> typed_number(std::string_view text, bool negative_allowed) {
  const std::string t = trim(text);
  std::string plain;
  plain.reserve(t.size());
  TypedNumber out;
  bool digits = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (out.separator) ++out.decimals;
      plain.push_back(c);
    } else if ((c == '.' || c == ',') && !out.separator) {
      out.separator = true;
      plain.push_back('.');
    } else if (c == '-' && i == 0 && negative_allowed) {
      plain.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  const std::optional<double> value = to_number(std::string_view(plain));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // "-0" is the zero a field shows, not a negative number.
  out.value = *value == 0.0 ? 0.0 : *value;
  return out;
}

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<long long>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<unsigned long long>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return false;
  }
}

std::string format_g(double value, int precision) {
  return value_rules_cpp::chars_of(value, std::chars_format::general, precision < 0 ? 6 : precision);
}

std::string format_fixed(double value, int digits) {
  return value_rules_cpp::chars_of(value, std::chars_format::fixed, std::clamp(digits, 0, 300));
}

std::string to_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return dump_compact(value);
}

namespace value_rules_cpp {
// Plain ASCII text gives the same answers without the round trip through
// QString, which the per-row paths (symbols, type words) would pay for.
bool is_ascii(std::string_view text) {
  return ascii_only(text);
}
}  // namespace value_rules_cpp

std::string trim(std::string_view text) {
  if (!value_rules_cpp::is_ascii(text)) return to_qstring(text).trimmed().toStdString();
  return std::string(ascii_trimmed(text));
}
std::string to_upper(std::string_view text) {
  if (!value_rules_cpp::is_ascii(text)) return to_qstring(text).toUpper().toStdString();
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
std::string to_lower(std::string_view text) {
  if (!value_rules_cpp::is_ascii(text)) return to_qstring(text).toLower().toStdString();
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return to_qstring(text).startsWith(to_qstring(prefix), Qt::CaseInsensitive);
}

std::string left_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

bool env_flag(const char* name, bool fallback) {
  const QByteArray raw = qgetenv(name);
  if (raw.isEmpty()) return fallback;
  const QString v = QString::fromUtf8(raw).trimmed().toLower();
  if (v.isEmpty()) return fallback;
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

long long env_int(const char* name, long long fallback, long long lo, long long hi) {
  const QByteArray raw = qgetenv(name);
  long long v = fallback;
  if (!raw.isEmpty()) {
    bool ok = false;
    const long long parsed = QString::fromUtf8(raw).trimmed().toLongLong(&ok);
    if (ok) v = parsed;
  }
  return std::clamp(v, lo, hi);
}

}  // namespace vantrel
