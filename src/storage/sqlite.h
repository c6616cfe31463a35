#pragma once
// A small RAII layer over SQLite's C API, shared by the store, the caches and
// every repository that opens the database file. Values always go in as bound
// parameters. Failures throw sqlite::Error; public store operations catch it
// at their edge, so it never leaves the storage code.
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel::sqlite {

using Blob = std::vector<std::uint8_t>;

// One SQLite value: null, integer, real, text (UTF-8) or blob.
class Value {
 public:
  using Variant = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  template <class T>
  requires(std::is_integral_v<T>) Value(T value) : v_(static_cast<std::int64_t>(value)) {}
  Value(double value) : v_(value) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(std::string_view text) : v_(std::string(text)) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(Blob blob) : v_(std::move(blob)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  const Variant& variant() const { return v_; }
  // SQLite's own conversions: text of a number, a number of text.
  std::int64_t to_int64() const;
  double to_double() const;
  std::string to_text() const;

 private:
  Variant v_;
};

// How a failure is to be treated, after the classes database drivers use.
enum class ErrorKind {
  operational,  // busy, locked, I/O, SQL errors, missing tables, a full disk
  integrity,    // constraint violations
  programming,  // misuse: a closed connection, a bad parameter index or name
  database,     // anything else, a corrupt file among them
};

class Error : public std::runtime_error {
 public:
  Error(int code, int extended_code, const std::string& message);
  int code() const { return code_; }
  int extended_code() const { return extended_code_; }
  ErrorKind kind() const { return kind_; }
  bool is_operational() const { return kind_ == ErrorKind::operational; }
  // SQLite's busy and table-locked errors both read "... locked".
  bool is_locked() const;

 private:
  int code_;
  int extended_code_;
  ErrorKind kind_;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Indexes start at 1; names carry their prefix (":name").
  Statement& bind_null(int index);
  Statement& bind_int64(int index, std::int64_t value);
  Statement& bind_double(int index, double value);
  Statement& bind_text(int index, std::string_view text);
  // Without a copy: the text must stay as it is until the statement is
  // reset, rebound or destroyed. For values of megabytes.
  Statement& bind_text_in_place(int index, std::string_view text);
  Statement& bind_blob(int index, const void* data, std::size_t size);
  Statement& bind(int index, const Value& value);
  Statement& bind(std::string_view name, const Value& value) { return bind(parameter_index(name), value); }
  // Binds the values to parameters 1..n.
  Statement& bind_all(std::initializer_list<Value> values);
  Statement& bind_all(const std::vector<Value>& values);
  int parameter_index(std::string_view name) const;

  // True when a row is ready, false when the statement is done.
  bool step();
  // Steps to the end; returns the rows changed.
  int run();
  void reset();
  void clear_bindings();

  int column_count() const;
  std::string column_name(int col) const;
  bool is_null(int col) const;
  std::int64_t column_int64(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  Blob column_blob(int col) const;
  Value column_value(int col) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void check(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Read-write, created when missing, serialised by SQLite as well.
  static int default_flags();
  // Read-only, never created; the path is a plain file name, never a URI.
  static int read_only_flags();

  Database() = default;
  // Opens the file; throws Error. The busy time-out applies at once.
  explicit Database(const QString& path, int flags = default_flags(), int busy_timeout_ms = 5000);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // One or more statements without parameters.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  // One statement with bound values; returns the rows changed.
  int execute(std::string_view sql, std::initializer_list<Value> params = {});
  int execute(std::string_view sql, const std::vector<Value>& params);
  // First column of the first row, or nothing when there is no row.
  std::optional<Value> query_value(std::string_view sql, std::initializer_list<Value> params = {});
  // "PRAGMA <text>" and its first value as text (empty when it gives none).
  std::string pragma(std::string_view text);

  void set_busy_timeout(int ms);
  bool in_transaction() const;
  void rollback_quietly() noexcept;
  std::int64_t last_insert_rowid() const;
  int changes() const;
  std::string last_error() const;
  int last_error_code() const;

  bool has_table(std::string_view table);
  // Column names in table order, from "PRAGMA table_info".
  std::vector<std::string> table_columns(std::string_view table);

  // Online copy of the whole main database into the file at path.
  void backup_to_file(const QString& path);
  void backup_to(Database& destination);

  // Idempotent; statements still alive keep the handle until they finish.
  void close() noexcept;

 private:
  sqlite3* checked() const;
  sqlite3* db_ = nullptr;
};

enum class TransactionMode { deferred, immediate };

// Begins on construction and rolls back on destruction unless committed.
// Inside an open transaction it becomes a savepoint, so operations compose.
class Transaction {
 public:
  explicit Transaction(Database& db, TransactionMode mode = TransactionMode::deferred);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  void commit();
  void rollback();
  bool is_savepoint() const { return !savepoint_.empty(); }

 private:
  Database& db_;
  std::string savepoint_;
  bool done_ = false;
};

// Retrying a write on a busy database. Waits go through sleep so tests need
// not wait for real.
struct WriteRetry {
  int attempts = 8;
  int delay_ms = 120;
  std::function<void(int ms)> sleep;
};

// Runs attempt until it returns normally (ok). An operational error rolls
// back the open transaction; a "locked" one is retried after the delay while
// attempts remain; otherwise, or after the last attempt, the answer is a
// failure with the text of the last error. Errors of other kinds reach the
// caller.
Result<bool> run_with_write_retry(Database& db, const WriteRetry& policy, const std::function<void()>& attempt);

}  // namespace vantrel::sqlite
