#pragma once
// What the order steps read of a reply for their traces; any thread.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel::trading_replies {

// The reply's keys in order, for the traces.
inline Json sorted_keys(const Json& object) {
  std::vector<std::string> keys;
  if (object.is_object())
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::array();
  for (const std::string& key : keys) out.push_back(key);
  return out;
}

// The member, null when the reply is no mapping or has none.
inline Json field(const Json& object, const char* key) {
  if (!object.is_object()) return Json();
  const auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

inline Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json();
}

}  // namespace vantrel::trading_replies
