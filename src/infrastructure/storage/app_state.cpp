#include "infrastructure/storage/app_state.h"

#include "storage/sqlite.h"

namespace vantrel {

AppStateRepository::AppStateRepository(sqlite::Database& db, WriteRetry write_retry)
    : db_(db), write_retry_(std::move(write_retry)) {}

AppStateRepository::~AppStateRepository() = default;

std::optional<std::string> AppStateRepository::get(std::string_view key) {
  if (!get_ || get_connection_ != db_.handle()) {
    get_.reset();
    get_ = std::make_unique<sqlite::Statement>(db_.prepare("SELECT v FROM app_state WHERE k = ?"));
    get_connection_ = db_.handle();
  }
  sqlite::Statement& st = *get_;
  // Reset whatever happens, so no read stays open between calls.
  struct Rewind {
    sqlite::Statement& st;
    ~Rewind() {
      st.reset();
      st.clear_bindings();
    }
  } rewind{st};
  st.bind_text(1, key);
  if (!st.step()) return std::nullopt;
  return st.column_value(0).to_text();
}

std::string AppStateRepository::get_state(std::string_view key, std::string_view fallback) {
  auto value = get(key);
  return value ? std::move(*value) : std::string(fallback);
}

bool AppStateRepository::set_state(std::string_view key, std::string_view value) {
  const auto write = [&](std::string_view sql) {
    const auto run = [&] {
      // Bound in place: values run to megabytes, and copies of them cost
      // more than the rest of the write.
      sqlite::Statement st = db_.prepare(sql);
      st.bind_text_in_place(1, key).bind_text_in_place(2, value);
      st.run();
    };
    if (write_retry_) return write_retry_(run);
    run();
    return true;
  };
  // Outside a caller's transaction each statement commits by itself, so a
  // commit lost to a locked database is retried like the write.
  if (write("INSERT INTO app_state(k, v) VALUES(?, ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v"))
    return true;
  return write("INSERT OR REPLACE INTO app_state(k, v) VALUES(?, ?)");
}

}  // namespace vantrel
