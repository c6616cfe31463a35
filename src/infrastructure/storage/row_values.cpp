#include "infrastructure/storage/row_values.h"

#include <cmath>
#include <variant>

#include "core/json.h"
#include "core/value_rules.h"

namespace vantrel::row_values {

std::optional<double> number_of(const sqlite::Value& value) {
  const auto& v = value.variant();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* s = std::get_if<std::string>(&v)) return to_number(std::string_view(*s));
  return std::nullopt;
}

std::optional<qint64> whole_of(const sqlite::Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.variant())) return *i;
  const auto n = number_of(value);
  if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9.2e18) return std::nullopt;
  return static_cast<qint64>(std::trunc(*n));
}

std::string text_of(const sqlite::Value& value) {
  return value.is_null() ? std::string() : value.to_text();
}

}  // namespace vantrel::row_values
