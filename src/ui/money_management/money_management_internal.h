#pragma once
// The field reads the money-management files of the window share: a value
// that is missing, null or unreadable reads as none.
#include <optional>
#include <string>

#include "application/drawings/payloads.h"
#include "core/json.h"
#include "core/value_rules.h"

namespace vantrel::mm_fields {

inline std::string text_field(const Json& record, const char* key) {
  const Json& value = record_field(record, key);
  return value.is_null() ? std::string() : trim(to_text(value));
}

// Not above 0 reads as 0.
inline double positive_field(const Json& record, const char* key) {
  const std::optional<double> value = to_finite(record_field(record, key));
  return value && *value > 0.0 ? *value : 0.0;
}

inline long long int_field(const Json& record, const char* key) {
  return to_int(record_field(record, key)).value_or(0);
}

}  // namespace vantrel::mm_fields
