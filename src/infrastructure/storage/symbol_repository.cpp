#include "infrastructure/storage/symbol_repository.h"

#include <algorithm>
#include <set>

#include "core/value_rules.h"
#include "infrastructure/storage/repository_transaction.h"
#include "infrastructure/storage/row_values.h"
#include "core/field_rules.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace symbol_repository_cpp {

struct CatalogRow {
  std::string name;
  long long priority = 0;
  std::string provider_code;
  std::string broker_name;
  std::string broker_server_name;
  std::string account_type;
  std::string provider_symbol;
  std::string canonical_symbol;
  std::string display_name;
};

struct MetadataRow {
  std::string symbol;
  long long digits = 0;
  double point = 0.0;
  double point_value_usd = 0.0;
};

std::string upper_of(const Json& item, const char* key) {
  return to_upper(trim(text_of(item, key)));
}

double number_at(sqlite::Statement& st, int col) {
  return row_values::number_of(st.column_value(col)).value_or(0.0);
}

Json metadata_record(sqlite::Statement& st) {
  Json record = Json::object();
  record["symbol"] = to_upper(trim(row_values::text_of(st.column_value(0))));
  record["digits"] = row_values::whole_of(st.column_value(1)).value_or(0);
  record["point"] = number_at(st, 2);
  record["point_value_usd"] = number_at(st, 3);
  return record;
}

constexpr const char* kMetadataColumns =
    "SELECT symbol, digits, point, point_value_usd FROM chart_symbol_metadata";

}  // namespace symbol_repository_cpp

SymbolRepository::SymbolRepository(sqlite::Database& db) : db_(db) {}

void SymbolRepository::replace_symbols(const std::vector<std::pair<std::string, Json>>& entries,
                                       bool commit) {
  std::vector<std::pair<std::string, long long>> taken;
  std::set<std::string> names;
  for (const auto& [raw_name, priority] : entries) {
    const std::string name = to_upper(trim(raw_name));
    if (name.empty() || !names.insert(name).second) continue;
    taken.emplace_back(name, to_int(priority).value_or(static_cast<long long>(taken.size()) + 1));
  }
  std::stable_sort(taken.begin(), taken.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });

  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM symbols");
  auto st = db_.prepare("INSERT INTO symbols(name, priority) VALUES(?, ?)");
  for (size_t i = 0; i < taken.size(); ++i) {
    st.bind_all({sqlite::Value(taken[i].first), sqlite::Value(static_cast<qint64>(i + 1))});
    st.run();
    st.reset();
  }
  tx.commit();
}

void SymbolRepository::replace_symbol_catalog(const std::vector<Json>& items, bool commit) {
  using namespace symbol_repository_cpp;
  std::vector<CatalogRow> rows;
  std::set<std::string> names;
  for (size_t position = 0; position < items.size(); ++position) {
    const Json& item = items[position];
    if (!item.is_object()) continue;
    const std::string name = to_upper(first_text(
        item, {"display_symbol", "canonical_symbol", "provider_symbol", "name"}));
    if (name.empty() || !names.insert(name).second) continue;
    CatalogRow row;
    row.name = name;
    row.priority = item.contains("priority") ? to_int_or(item["priority"], 0) : 0;
    if (row.priority <= 0) row.priority = static_cast<long long>(position) + 1;
    row.provider_code = trim(text_of(item, "provider_code"));
    row.broker_name = trim(text_of(item, "broker_name"));
    row.broker_server_name = trim(text_of(item, "broker_server_name"));
    row.account_type = trim(text_of(item, "account_type"));
    row.provider_symbol = upper_of(item, "provider_symbol");
    row.canonical_symbol = upper_of(item, "canonical_symbol");
    row.display_name = upper_of(item, "display_symbol");
    if (row.display_name.empty()) row.display_name = name;
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CatalogRow& a, const CatalogRow& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.name < b.name;
  });

  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM symbols");
  auto st = db_.prepare(
      "INSERT INTO symbols(name, priority, provider_code, broker_name, broker_server_name, account_type, "
      "provider_symbol, canonical_symbol, display_name) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (size_t i = 0; i < rows.size(); ++i) {
    const CatalogRow& r = rows[i];
    st.bind_all(
        {sqlite::Value(r.name), sqlite::Value(static_cast<qint64>(i + 1)), sqlite::Value(r.provider_code),
         sqlite::Value(r.broker_name), sqlite::Value(r.broker_server_name), sqlite::Value(r.account_type),
         sqlite::Value(r.provider_symbol), sqlite::Value(r.canonical_symbol), sqlite::Value(r.display_name)});
    st.run();
    st.reset();
  }
  tx.commit();
}

std::vector<std::string> SymbolRepository::get_symbols() {
  auto st = db_.prepare("SELECT name FROM symbols ORDER BY priority ASC, name ASC");
  std::vector<std::string> symbols;
  while (st.step()) {
    std::string name = to_upper(trim(row_values::text_of(st.column_value(0))));
    if (!name.empty()) symbols.push_back(std::move(name));
  }
  return symbols;
}

std::vector<Json> SymbolRepository::get_symbol_catalog() {
  auto st = db_.prepare(
      "SELECT name, priority, provider_code, broker_name, broker_server_name, account_type, provider_symbol, "
      "canonical_symbol, display_name FROM symbols ORDER BY priority ASC, name ASC");
  std::vector<Json> rows;
  while (st.step()) {
    const auto text = [&](int col) { return trim(row_values::text_of(st.column_value(col))); };
    Json row = Json::object();
    row["name"] = to_upper(text(0));
    row["priority"] = row_values::whole_of(st.column_value(1)).value_or(0);
    row["provider_code"] = text(2);
    row["broker_name"] = text(3);
    row["broker_server_name"] = text(4);
    row["account_type"] = text(5);
    row["provider_symbol"] = to_upper(text(6));
    row["canonical_symbol"] = to_upper(text(7));
    row["display_name"] = to_upper(text(8));
    rows.push_back(std::move(row));
  }
  return rows;
}

void SymbolRepository::replace_chart_symbol_metadata(const std::vector<Json>& items, bool commit) {
  using namespace symbol_repository_cpp;
  std::vector<MetadataRow> rows;
  std::set<std::string> symbols;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    MetadataRow row;
    row.symbol = upper_of(item, "symbol");
    if (row.symbol.empty() || symbols.count(row.symbol)) continue;
    row.digits = item.contains("digits") ? to_int_or(item["digits"], 0) : 0;
    row.point = item.contains("point") ? to_finite(item["point"]).value_or(0.0) : 0.0;
    const auto value = item.contains("point_value_usd") ? to_finite(item["point_value_usd"]) : std::nullopt;
    if (!value || row.digits <= 0 || row.point <= 0.0) continue;
    row.point_value_usd = *value;
    // Only an item that is stored claims its symbol.
    symbols.insert(row.symbol);
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.symbol < b.symbol; });

  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM chart_symbol_metadata");
  auto st = db_.prepare(
      "INSERT INTO chart_symbol_metadata(symbol, digits, point, point_value_usd) VALUES(?, ?, ?, ?)");
  for (const auto& r : rows) {
    st.bind_all({sqlite::Value(r.symbol), sqlite::Value(r.digits), sqlite::Value(r.point),
                 sqlite::Value(r.point_value_usd)});
    st.run();
    st.reset();
  }
  tx.commit();
}

std::vector<Json> SymbolRepository::list_chart_symbol_metadata() {
  auto st = db_.prepare(std::string(symbol_repository_cpp::kMetadataColumns) + " ORDER BY symbol ASC");
  std::vector<Json> records;
  while (st.step()) records.push_back(symbol_repository_cpp::metadata_record(st));
  return records;
}

std::optional<Json> SymbolRepository::get_chart_symbol_metadata(std::string_view symbol) {
  const std::string key = to_upper(trim(symbol));
  if (key.empty()) return std::nullopt;
  auto st = db_.prepare(std::string(symbol_repository_cpp::kMetadataColumns) + " WHERE symbol = ?");
  st.bind_text(1, key);
  if (!st.step()) return std::nullopt;
  return symbol_repository_cpp::metadata_record(st);
}

}  // namespace vantrel
