// Symbols, the catalog, chart symbol metadata and the per-account symbol
// mappings; database errors reach the caller as failed Results.
#include "infrastructure/storage/symbol_mapping_repository.h"
#include "infrastructure/storage/symbol_repository.h"
#include "storage/sqlite_store.h"
#include "storage/store_family_guard.h"

namespace vantrel {
namespace sqlite_store_symbols_cpp {

// Table names handed to SymbolMappingRepository. The account id alone does not identify a mapping:
// id 7 in the remote table and id 7 in the broker table are looked up apart.
constexpr const char* kRemoteMappings = "remote_account_symbol_mappings";
constexpr const char* kBrokerMappings = "broker_account_symbol_mappings";
constexpr const char* kLocalMetaMappings = "local_meta_account_symbol_mappings";

template <class F>
Result<> symbol_write(CandleStore& store, F&& write) {
  // The lambda has no return value, so the Result carries only success or the error's text.
  return store_family_guard::reporting<Json>(store, [&](sqlite::Database& db) {
    // One transaction spans the whole of write. A replacement that throws at its third item
    // commits nothing, and the guard's rollback brings back the rows that were there before.
    sqlite::Transaction tx(db);
    SymbolRepository symbols(db);
    write(symbols);
    tx.commit();
  });
}

Result<std::map<std::string, std::string>> list_mappings(CandleStore& store, const char* table,
                                                         long long account_id) {
  // The repository is made for this one call and is gone before the lock is released, so it does
  // not outlive its hold on the connection.
  return store_family_guard::reporting<std::map<std::string, std::string>>(store, [&](sqlite::Database& db) {
    return SymbolMappingRepository(db, table).list_mappings(account_id);
  });
}

Result<std::string> get_mapping(CandleStore& store, const char* table, long long account_id,
                                std::string_view system_symbol) {
  return store_family_guard::reporting<std::string>(store, [&](sqlite::Database& db) {
    // The repository's answer is passed on as it is, so an empty string in a successful Result is
    // its answer and not a database error, which gives a failed Result.
    return SymbolMappingRepository(db, table).get_mapping(account_id, system_symbol);
  });
}

Result<std::string> set_mapping(CandleStore& store, const char* table, long long account_id,
                                std::string_view system_symbol, std::string_view broker_symbol) {
  // No sqlite::Transaction is opened and no commit is made here, unlike in symbol_write; the write
  // rests on SymbolMappingRepository alone, and the string it answers goes back to the caller.
  return store_family_guard::reporting<std::string>(store, [&](sqlite::Database& db) {
    return SymbolMappingRepository(db, table).set_mapping(account_id, system_symbol, broker_symbol);
  });
}

}  // namespace sqlite_store_symbols_cpp

Result<> CandleStore::replace_symbols(const std::vector<std::pair<std::string, Json>>& entries) {
  // entries is captured by reference and read under the store lock, so the caller must leave the
  // vector unchanged until the call returns.
  return sqlite_store_symbols_cpp::symbol_write(
      *this, [&](SymbolRepository& symbols) { symbols.replace_symbols(entries, false); });
}

Result<> CandleStore::replace_symbol_catalog(const std::vector<Json>& items) {
  return sqlite_store_symbols_cpp::symbol_write(
      *this, [&](SymbolRepository& symbols) { symbols.replace_symbol_catalog(items, false); });
}

Result<std::vector<std::string>> CandleStore::get_symbols() {
  // Reads skip symbol_write: there is nothing to commit, and that helper has no way to hand back a
  // value.
  return store_family_guard::reporting<std::vector<std::string>>(
      *this, [](sqlite::Database& db) { return SymbolRepository(db).get_symbols(); });
}

Result<std::vector<Json>> CandleStore::get_symbol_catalog() {
  return store_family_guard::reporting<std::vector<Json>>(
      *this, [](sqlite::Database& db) { return SymbolRepository(db).get_symbol_catalog(); });
}

Result<> CandleStore::replace_chart_symbol_metadata(const std::vector<Json>& items) {
  // Runs in its own transaction. Replacing the catalog and then this metadata takes two calls, so
  // a failure in the second leaves the first committed.
  return sqlite_store_symbols_cpp::symbol_write(
      *this, [&](SymbolRepository& symbols) { symbols.replace_chart_symbol_metadata(items, false); });
}

Result<std::vector<Json>> CandleStore::list_chart_symbol_metadata() {
  return store_family_guard::reporting<std::vector<Json>>(
      *this, [](sqlite::Database& db) { return SymbolRepository(db).list_chart_symbol_metadata(); });
}

// Two layers to check: a failed Result is a database error, while a success may still hold no
// value. Test the Result first, then the optional.
Result<std::optional<Json>> CandleStore::get_chart_symbol_metadata(std::string_view symbol) {
  return store_family_guard::reporting<std::optional<Json>>(
      *this, [&](sqlite::Database& db) { return SymbolRepository(db).get_chart_symbol_metadata(symbol); });
}

Result<std::map<std::string, std::string>> CandleStore::list_remote_account_symbol_mappings(
    long long account_id) {
  // The remote, broker and local meta methods differ only in the table constant they pass, so a
  // change meant for all three kinds of account belongs in the shared helpers.
  return sqlite_store_symbols_cpp::list_mappings(*this, sqlite_store_symbols_cpp::kRemoteMappings,
                                                 account_id);
}

Result<std::string> CandleStore::get_remote_account_symbol_mapping(long long account_id,
                                                                   std::string_view system_symbol) {
  return sqlite_store_symbols_cpp::get_mapping(*this, sqlite_store_symbols_cpp::kRemoteMappings, account_id,
                                               system_symbol);
}

Result<std::string> CandleStore::set_remote_account_symbol_mapping(long long account_id,
                                                                   std::string_view system_symbol,
                                                                   std::string_view broker_symbol) {
  return sqlite_store_symbols_cpp::set_mapping(*this, sqlite_store_symbols_cpp::kRemoteMappings, account_id,
                                               system_symbol, broker_symbol);
}

Result<std::map<std::string, std::string>> CandleStore::list_broker_account_symbol_mappings(
    long long account_id) {
  // The constant is all that keeps these ids apart from the remote ones. The wrong one would still
  // compile, as all three are plain const char*, and would read another kind's rows.
  return sqlite_store_symbols_cpp::list_mappings(*this, sqlite_store_symbols_cpp::kBrokerMappings,
                                                 account_id);
}

Result<std::string> CandleStore::get_broker_account_symbol_mapping(long long account_id,
                                                                   std::string_view system_symbol) {
  return sqlite_store_symbols_cpp::get_mapping(*this, sqlite_store_symbols_cpp::kBrokerMappings, account_id,
                                               system_symbol);
}

Result<std::string> CandleStore::set_broker_account_symbol_mapping(long long account_id,
                                                                   std::string_view system_symbol,
                                                                   std::string_view broker_symbol) {
  return sqlite_store_symbols_cpp::set_mapping(*this, sqlite_store_symbols_cpp::kBrokerMappings, account_id,
                                               system_symbol, broker_symbol);
}

Result<std::map<std::string, std::string>> CandleStore::list_local_meta_account_symbol_mappings(
    long long account_id) {
  // Same helper and result as for the other two kinds: a map of the account's mappings, or a
  // failed Result if the read throws.
  return sqlite_store_symbols_cpp::list_mappings(*this, sqlite_store_symbols_cpp::kLocalMetaMappings,
                                                 account_id);
}

Result<std::string> CandleStore::get_local_meta_account_symbol_mapping(long long account_id,
                                                                       std::string_view system_symbol) {
  return sqlite_store_symbols_cpp::get_mapping(*this, sqlite_store_symbols_cpp::kLocalMetaMappings,
                                               account_id, system_symbol);
}

Result<std::string> CandleStore::set_local_meta_account_symbol_mapping(long long account_id,
                                                                       std::string_view system_symbol,
                                                                       std::string_view broker_symbol) {
  // Both symbols have the same type, so swapping them compiles and would store the mapping
  // backwards; the system symbol goes first in each wrapper.
  return sqlite_store_symbols_cpp::set_mapping(*this, sqlite_store_symbols_cpp::kLocalMetaMappings,
                                               account_id, system_symbol, broker_symbol);
}

}  // namespace vantrel
