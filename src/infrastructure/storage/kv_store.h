#pragma once
// The `kv_store` table: text documents under text keys with the time of
// their last write. Called only by the store while it holds its lock.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::sqlite {
class Database;
}

namespace vantrel {

class KeyValueRepository {
 public:
  explicit KeyValueRepository(sqlite::Database& db);

  // Nothing when the key is absent. Throws sqlite::Error.
  std::optional<std::string> get(std::string_view key);
  // Throws sqlite::Error. Runs inside the caller's transaction when one is open.
  void set(std::string_view key, std::string_view value, qint64 updated_at_s);

 private:
  sqlite::Database& db_;
};

}  // namespace vantrel
