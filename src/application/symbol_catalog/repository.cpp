#include "application/symbol_catalog/repository.h"

#include <set>

#include "core/value_rules.h"

namespace vantrel {
namespace repository_cpp {

std::string name_of(const Json& row, const char* key) {
  auto it = row.find(key);
  return it == row.end() ? std::string() : to_upper(trim(to_text(*it)));
}

}  // namespace repository_cpp

std::map<std::string, Json> symbol_catalog_map(const std::vector<Json>& rows) {
  std::map<std::string, Json> map;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    for (const char* key : {"name", "canonical_symbol", "provider_symbol", "display_name"}) {
      const std::string name = repository_cpp::name_of(row, key);
      if (!name.empty()) map.emplace(name, row);
    }
  }
  return map;
}

std::vector<std::string> vantrel_catalog_symbols(const std::vector<Json>& rows,
                                                 const std::vector<std::string>& legacy_symbols) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    for (const char* key : {"name", "display_name", "canonical_symbol", "provider_symbol"}) {
      const std::string name = repository_cpp::name_of(row, key);
      if (name.empty()) continue;
      if (seen.insert(name).second) names.push_back(name);
      break;
    }
  }
  if (!names.empty()) return names;
  for (const auto& s : legacy_symbols) {
    std::string name = to_upper(trim(s));
    if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace vantrel
