#pragma once
// The `symbols` table (a bare symbol list or the data server's catalog) and
// `chart_symbol_metadata`. Called only by the store while it holds its lock;
// failures throw sqlite::Error.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel::sqlite {
class Database;
}

namespace vantrel {

class SymbolRepository {
 public:
  explicit SymbolRepository(sqlite::Database& db);

  // (name, priority) pairs; the first of a repeated name wins, priorities
  // are renumbered 1..n in their order.
  void replace_symbols(const std::vector<std::pair<std::string, Json>>& entries, bool commit = true);
  // Catalog items; the first of a repeated name wins, priorities are
  // renumbered 1..n by (priority, name).
  void replace_symbol_catalog(const std::vector<Json>& items, bool commit = true);
  std::vector<std::string> get_symbols();
  // Rows {name, priority, provider_code, broker_name, broker_server_name,
  // account_type, provider_symbol, canonical_symbol, display_name}.
  std::vector<Json> get_symbol_catalog();
  // Items {symbol, digits, point, point_value_usd}; items without a point
  // value or with digits or point not above 0 are skipped.
  void replace_chart_symbol_metadata(const std::vector<Json>& items, bool commit = true);
  std::vector<Json> list_chart_symbol_metadata();
  std::optional<Json> get_chart_symbol_metadata(std::string_view symbol);

 private:
  sqlite::Database& db_;
};

}  // namespace vantrel
