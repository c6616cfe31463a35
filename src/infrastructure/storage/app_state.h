#pragma once
// The `app_state` table: text values under text keys. Called only by the
// store while it holds its lock.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::sqlite {
class Database;
class Statement;
}  // namespace vantrel::sqlite

namespace vantrel {

class AppStateRepository {
 public:
  // Runs one write on the connection, again while the database is locked;
  // false when it was not written.
  using WriteRetry = std::function<bool(const std::function<void()>& write)>;

  explicit AppStateRepository(sqlite::Database& db, WriteRetry write_retry = {});
  ~AppStateRepository();

  // Nothing when the key is absent. Throws sqlite::Error.
  std::optional<std::string> get(std::string_view key);
  std::string get_state(std::string_view key, std::string_view fallback = {});
  // Whether the value was stored: false when the database stayed locked or
  // another operational error stopped the write; errors of other kinds throw
  // sqlite::Error. Runs inside the caller's transaction when one is open.
  bool set_state(std::string_view key, std::string_view value);

 private:
  sqlite::Database& db_;
  WriteRetry write_retry_;
  // The read is the store's most frequent query: parsing it each time cost
  // more than the lookup. Prepared again when the connection changes.
  std::unique_ptr<sqlite::Statement> get_;
  const void* get_connection_ = nullptr;
};

}  // namespace vantrel
