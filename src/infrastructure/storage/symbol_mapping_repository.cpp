#include "infrastructure/storage/symbol_mapping_repository.h"

#include <stdexcept>

#include "core/value_rules.h"
#include "infrastructure/storage/repository_transaction.h"
#include "infrastructure/storage/row_values.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace symbol_mapping_repository_cpp {

constexpr const char* kLocalMetaTable = "local_meta_account_symbol_mappings";

// The statements name only these constants, never the caller's text.
const char* known_table(std::string_view name) {
  for (const char* table :
       {"remote_account_symbol_mappings", "broker_account_symbol_mappings", kLocalMetaTable})
    if (name == table) return table;
  return nullptr;
}

}  // namespace symbol_mapping_repository_cpp

SymbolMappingRepository::SymbolMappingRepository(sqlite::Database& db, std::string_view table) : db_(db) {
  const char* known = symbol_mapping_repository_cpp::known_table(table);
  if (!known) throw std::invalid_argument("unsupported symbol mapping table: " + std::string(table));
  table_ = known;
  keeps_case_ = table_ == symbol_mapping_repository_cpp::kLocalMetaTable;
}

std::string SymbolMappingRepository::broker_symbol_of(std::string_view text) const {
  return keeps_case_ ? trim(text) : to_upper(trim(text));
}

std::map<std::string, std::string> SymbolMappingRepository::list_mappings(long long account) {
  std::map<std::string, std::string> mappings;
  if (account <= 0) return mappings;
  auto st = db_.prepare("SELECT system_symbol, broker_symbol FROM " + table_ +
                        " WHERE account_id = ? ORDER BY system_symbol ASC");
  st.bind_int64(1, account);
  while (st.step()) {
    const std::string system = to_upper(trim(row_values::text_of(st.column_value(0))));
    const std::string broker = broker_symbol_of(row_values::text_of(st.column_value(1)));
    if (system.empty() || broker.empty() || broker == system) continue;
    mappings.emplace(system, broker);
  }
  return mappings;
}

std::string SymbolMappingRepository::get_mapping(long long account, std::string_view system_symbol) {
  const std::string system = to_upper(trim(system_symbol));
  if (account <= 0 || system.empty()) return {};
  auto st =
      db_.prepare("SELECT broker_symbol FROM " + table_ + " WHERE account_id = ? AND system_symbol = ?");
  st.bind_int64(1, account);
  st.bind_text(2, system);
  if (!st.step()) return {};
  const std::string broker = broker_symbol_of(row_values::text_of(st.column_value(0)));
  return broker == system ? std::string() : broker;
}

std::string SymbolMappingRepository::set_mapping(long long account, std::string_view system_symbol,
                                                 std::string_view broker_symbol, bool commit) {
  const std::string system = to_upper(trim(system_symbol));
  if (account <= 0 || system.empty()) return {};
  const std::string broker = broker_symbol_of(broker_symbol);
  RepositoryTransaction tx(db_, commit);
  if (broker.empty() || broker == system) {
    db_.execute("DELETE FROM " + table_ + " WHERE account_id = ? AND system_symbol = ?",
                {sqlite::Value(account), sqlite::Value(system)});
    tx.commit();
    return {};
  }
  db_.execute(
      "INSERT INTO " + table_ +
          "(account_id, system_symbol, broker_symbol) VALUES(?, ?, ?) "
          "ON CONFLICT(account_id, system_symbol) DO UPDATE SET broker_symbol = excluded.broker_symbol, "
          "updated_at = CAST(strftime('%s','now') AS INTEGER)",
      {sqlite::Value(account), sqlite::Value(system), sqlite::Value(broker)});
  tx.commit();
  return broker;
}

}  // namespace vantrel
