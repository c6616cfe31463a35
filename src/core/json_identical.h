#pragma once
// Whether two JSON values are written the same way, not only equal.
#include <bit>
#include <cstdint>
#include <string>

#include "core/json.h"

namespace vantrel {

// The same type and value, a float by its bits: 0.0 and -0.0 differ, as do
// 2 and 2.0. Structured values compare as JSON does.
[[gnu::always_inline]] inline bool json_identical(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_number_float())
    return std::bit_cast<std::uint64_t>(a.get_ref<const Json::number_float_t&>()) ==
           std::bit_cast<std::uint64_t>(b.get_ref<const Json::number_float_t&>());
  if (a.is_number_unsigned())
    return a.get_ref<const Json::number_unsigned_t&>() == b.get_ref<const Json::number_unsigned_t&>();
  if (a.is_number_integer()) return a.get_ref<const Json::number_integer_t&>() == b.get_ref<const Json::number_integer_t&>();
  if (a.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  return a == b;
}

// json_identical all the way down: objects with the same keys in the same
// order, so writing one over the other in place leaves it as it is.
inline bool json_identical_deep(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    const auto& x = a.get_ref<const Json::object_t&>();
    const auto& y = b.get_ref<const Json::object_t&>();
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
      if (i->first != j->first || !json_identical_deep(i->second, j->second)) return false;
    return true;
  }
  if (a.is_array()) {
    const auto& x = a.get_ref<const Json::array_t&>();
    const auto& y = b.get_ref<const Json::array_t&>();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!json_identical_deep(x[i], y[i])) return false;
    return true;
  }
  return json_identical(a, b);
}

}  // namespace vantrel
