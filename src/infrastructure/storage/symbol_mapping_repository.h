#pragma once
// One of the three per-account symbol mapping tables. Called only by the
// store while it holds its lock; failures throw sqlite::Error.
#include <map>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::sqlite {
class Database;
}

namespace vantrel {

class SymbolMappingRepository {
 public:
  // Only "remote_account_symbol_mappings", "broker_account_symbol_mappings"
  // and "local_meta_account_symbol_mappings"; any other name throws
  // std::invalid_argument "unsupported symbol mapping table: <name>".
  SymbolMappingRepository(sqlite::Database& db, std::string_view table);

  // System symbol to broker symbol; empty for an account id not above 0.
  std::map<std::string, std::string> list_mappings(long long account_id);
  // Empty when the account has no mapping for the symbol.
  std::string get_mapping(long long account_id, std::string_view system_symbol);
  // A broker symbol that is empty or the system symbol itself removes the
  // mapping. The mapping now in force, empty when there is none.
  std::string set_mapping(long long account_id, std::string_view system_symbol,
                          std::string_view broker_symbol, bool commit = true);

  const std::string& table() const { return table_; }

 private:
  std::string broker_symbol_of(std::string_view text) const;

  sqlite::Database& db_;
  std::string table_;
  bool keeps_case_;
};

}  // namespace vantrel
