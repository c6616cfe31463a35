#include "infrastructure/storage/kv_store.h"

#include "storage/sqlite.h"

namespace vantrel {

KeyValueRepository::KeyValueRepository(sqlite::Database& db) : db_(db) {}

std::optional<std::string> KeyValueRepository::get(std::string_view key) {
  auto st = db_.prepare("SELECT v FROM kv_store WHERE k = ?");
  st.bind_text(1, key);
  if (!st.step()) return std::nullopt;
  return st.column_value(0).to_text();
}

void KeyValueRepository::set(std::string_view key, std::string_view value, qint64 updated_at_s) {
  db_.execute(
      "INSERT INTO kv_store(k, v, updated_at) VALUES(?, ?, ?) "
      "ON CONFLICT(k) DO UPDATE SET v = excluded.v, updated_at = excluded.updated_at",
      {sqlite::Value(key), sqlite::Value(value), sqlite::Value(updated_at_s)});
}

}  // namespace vantrel
