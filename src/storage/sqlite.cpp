/*
 * Wraps the SQLite C interface in types that own their handles and turn error codes into
 * exceptions. A Database prepares Statements, which bind values from index 1, step through rows
 * and read columns from 0. A Transaction begins a real transaction, or a savepoint when one is
 * already open, and rolls back unless committed. Above these, run_with_write_retry repeats work
 * that met a lock, and counted records an error and carries on. Statements should end before their
 * Database closes, and a Transaction must not outlive the Database it refers to.
 */
#include "storage/sqlite.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/failure_count.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/candle_row_changes.h"
#include "storage/sqlite_counted.h"

namespace vantrel::sqlite {
namespace sqlite_cpp {

// Extended codes keep the primary code in the low byte, so SQLITE_BUSY_SNAPSHOT, 517, becomes 517
// & 0xFF = 5, which is SQLITE_BUSY. The kind decides what run_with_write_retry does: only
// operational errors are turned into a Failure there.
ErrorKind kind_of(int code) {
  switch (code & 0xFF) {
    case SQLITE_ERROR:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
      return ErrorKind::operational;
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
      return ErrorKind::integrity;
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
      return ErrorKind::programming;
    default:
      return ErrorKind::database;
  }
}

// The connection remembers only its latest error, so call this straight after the failing call,
// before anything else uses the handle. Without a handle the text comes from the code alone.
[[noreturn]] void throw_from(sqlite3* db, int rc) {
  const int extended = db ? sqlite3_extended_errcode(db) : rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw Error(rc, extended, msg ? msg : "unknown SQLite error");
}

[[noreturn]] void throw_closed() {
  throw Error(SQLITE_MISUSE, SQLITE_MISUSE, "Cannot operate on a closed database.");
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Shared by all connections, hence atomic. Fresh numbers keep nested savepoints from having the
// same name.
std::atomic<unsigned> savepoint_counter{0};

}  // namespace sqlite_cpp

// ---- Value

std::int64_t Value::to_int64() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  // A double for which truncated_int has no answer reads as 0, as do null and blobs.
  if (const auto* d = std::get_if<double>(&v_)) return truncated_int(*d).value_or(0);
  // The whole text has to be an integer: " 42 " gives 42, but "12.5" and "12abc" give 0, where a
  // CAST in SQL would give 12.
  if (const auto* s = std::get_if<std::string>(&v_))
    return QByteArray::fromStdString(*s).trimmed().toLongLong();
  return 0;
}

double Value::to_double() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v_)) return *d;
  if (const auto* s = std::get_if<std::string>(&v_))
    return QByteArray::fromStdString(*s).trimmed().toDouble();
  return 0.0;
}

std::string Value::to_text() const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
  // Writes the fewest digits that read back as the same double, so 0.1 gives "0.1" and 2.0 gives
  // "2".
  if (const auto* d = std::get_if<double>(&v_))
    return QByteArray::number(*d, 'g', QLocale::FloatingPointShortest).toStdString();
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  if (const auto* b = std::get_if<Blob>(&v_)) return std::string(b->begin(), b->end());
  return {};
}

// ---- Error

Error::Error(int code, int extended_code, const std::string& message)
    : std::runtime_error(message),
      code_(code & 0xFF),
      extended_code_(extended_code),
      kind_(sqlite_cpp::kind_of(code)) {}

// Also searches the message, so an error counts as a lock when only its text says so, as in
// "database is locked".
bool Error::is_locked() const {
  return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED ||
         sqlite_cpp::lower_ascii(what()).find("locked") != std::string::npos;
}

// ---- Statement

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (!db_) sqlite_cpp::throw_closed();
  // Compiles the first statement of the text only, as no pointer to the rest is asked for; several
  // statements at once go through Database::exec.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) sqlite_cpp::throw_from(db_, rc);
  // Blank text or a lone comment compiles without an error but gives no statement, and later calls
  // would run on a null handle.
  if (!stmt_) throw Error(SQLITE_MISUSE, SQLITE_MISUSE, "empty SQL statement");
}

// The source gives up its handle, or both destructors would finalize the same statement.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.db_ = nullptr;
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.db_ = nullptr;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) sqlite_cpp::throw_from(db_, rc);
}

Statement& Statement::bind_null(int index) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value)));
  return *this;
}

Statement& Statement::bind_double(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the caller may let it go at once.
Statement& Statement::bind_text(int index, std::string_view text) {
  check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

// Saves the copy that bind_text makes. The caller must keep the text alive and unchanged until the
// parameter is bound again or cleared, or the statement is gone.
Statement& Statement::bind_text_in_place(int index, std::string_view text) {
  // A null pointer would bind NULL; empty text stays text.
  static const char empty = 0;
  check(sqlite3_bind_text64(stmt_, index, text.empty() ? &empty : text.data(), text.size(), SQLITE_STATIC,
                            SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  // A null pointer would bind NULL; an empty blob stays a blob.
  static const char empty = 0;
  check(sqlite3_bind_blob64(stmt_, index, size ? data : &empty, size, SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, const Value& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          bind_null(index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          bind_int64(index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          bind_double(index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          bind_text(index, v);
        } else {
          bind_blob(index, v.data(), v.size());
        }
      },
      value.variant());
  return *this;
}

// Values fill the parameters from 1 upwards. One value too many throws a range error; with too
// few, the remaining parameters keep their earlier value, or NULL if they had none.
Statement& Statement::bind_all(std::initializer_list<Value> values) {
  int i = 1;
  for (const auto& v : values) bind(i++, v);
  return *this;
}

Statement& Statement::bind_all(const std::vector<Value>& values) {
  int i = 1;
  for (const auto& v : values) bind(i++, v);
  return *this;
}

// The name includes its prefix, as in ":symbol". SQLite numbers parameters from 1 and returns 0
// for an unknown name.
int Statement::parameter_index(std::string_view name) const {
  const std::string n(name);
  const int index = sqlite3_bind_parameter_index(stmt_, n.c_str());
  if (index == 0) throw Error(SQLITE_RANGE, SQLITE_RANGE, "no SQL parameter named " + n);
  return index;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Built before the reset, so that code and message are those of the failed step.
  const Error error(rc, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
  // The statement must be reset before it can run again.
  sqlite3_reset(stmt_);
  throw error;
}

// Runs to the end and drops any rows. The count is that of the connection's latest INSERT, UPDATE
// or DELETE, so after a CREATE or SELECT it still belongs to an earlier statement.
int Statement::run() {
  while (step()) {
  }
  return sqlite3_changes(db_);
}

// Needed before new values are bound to a statement that has been stepped; SQLite refuses the bind
// otherwise. Bindings survive the reset. The result is ignored because it only repeats the error
// of the last step, which step has already thrown.
void Statement::reset() {
  sqlite3_reset(stmt_);
}

void Statement::clear_bindings() {
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

bool Statement::is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

std::int64_t Statement::column_int64(int col) const {
  return sqlite3_column_int64(stmt_, col);
}

double Statement::column_double(int col) const {
  return sqlite3_column_double(stmt_, col);
}

std::string Statement::column_text(int col) const {
  // The order matters: reading the text may convert the value, and the byte count must be that of
  // the converted text. Using the count also keeps zero bytes inside the text.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

// SQLite returns a null pointer for an empty blob as well as for NULL, so both come back empty;
// is_null tells them apart.
Blob Statement::column_blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  return p ? Blob(p, p + n) : Blob();
}

Value Statement::column_value(int col) const {
  // The type is asked for before any read, because a converting read can change what SQLite
  // reports.
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER:
      return Value(column_int64(col));
    case SQLITE_FLOAT:
      return Value(column_double(col));
    case SQLITE_TEXT:
      return Value(column_text(col));
    case SQLITE_BLOB:
      return Value(column_blob(col));
    default:
      return Value();
  }
}

// ---- Database

int Database::default_flags() {
  // FULLMUTEX makes SQLite serialize calls on the connection. Error state, change counts and
  // transactions are still shared by all threads that use it.
  return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
}

int Database::read_only_flags() {
  return SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
}

Database::Database(const QString& path, int flags, int busy_timeout_ms) {
  const QByteArray p = path.toUtf8();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(p.constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message is copied from it
    // first, and then it must be closed, since the destructor does not run for an object whose
    // constructor throws.
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw Error(rc, extended, msg + " (" + p.toStdString() + ")");
  }
  // SQLite quietly falls back to reading a file it may not write; every
  // change would then be lost with a log line only.
  if ((flags & SQLITE_OPEN_READWRITE) && sqlite3_db_readonly(db, "main") == 1) {
    sqlite3_close_v2(db);
    throw Error(SQLITE_READONLY, SQLITE_READONLY,
                "the database file cannot be written (" + p.toStdString() + ")");
  }
  db_ = db;
  // From here on result codes carry their extended part, which is why Error and kind_of mask the
  // low byte.
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busy_timeout_ms);
  // Comes last, after every check that can throw, so each watch is matched by the unwatch in
  // close.
  candle_rows::watch(db_);
}

Database::Database(Database&& other) noexcept : db_(other.db_) {
  other.db_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Database::~Database() {
  close();
}

sqlite3* Database::checked() const {
  if (!db_) sqlite_cpp::throw_closed();
  return db_;
}

void Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise. It runs all
  // statements in the text and stops at the first failure; without a surrounding transaction the
  // earlier ones stay in effect.
  const std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(checked(), text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const std::string msg = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw Error(rc, sqlite3_extended_errcode(db_), msg);
  }
}

Statement Database::prepare(std::string_view sql) {
  return Statement(checked(), sql);
}

int Database::execute(std::string_view sql, std::initializer_list<Value> params) {
  Statement st = prepare(sql);
  st.bind_all(params);
  return st.run();
}

int Database::execute(std::string_view sql, const std::vector<Value>& params) {
  Statement st = prepare(sql);
  st.bind_all(params);
  return st.run();
}

// No row gives nullopt, while a row holding NULL gives a null Value; has_table and the schema
// checks depend on that difference.
std::optional<Value> Database::query_value(std::string_view sql, std::initializer_list<Value> params) {
  Statement st = prepare(sql);
  st.bind_all(params);
  if (!st.step()) return std::nullopt;
  return st.column_value(0);
}

std::string Database::pragma(std::string_view text) {
  Statement st = prepare("PRAGMA " + std::string(text));
  std::string first;
  bool have = false;
  while (st.step()) {
    if (!have && st.column_count() > 0) {
      first = st.column_value(0).to_text();
      have = true;
    }
  }
  return first;
}

void Database::set_busy_timeout(int ms) {
  sqlite3_busy_timeout(checked(), ms);
}

bool Database::in_transaction() const {
  // Asks SQLite rather than keeping a flag, since errors such as a full disk can end a transaction
  // on their own.
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

void Database::rollback_quietly() noexcept {
  if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t Database::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(checked());
}

int Database::changes() const {
  return sqlite3_changes(checked());
}

std::string Database::last_error() const {
  return db_ ? sqlite3_errmsg(db_) : "database is closed";
}

int Database::last_error_code() const {
  return db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE;
}

bool Database::has_table(std::string_view table) {
  return query_value("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string(table)})
      .has_value();
}

std::vector<std::string> Database::table_columns(std::string_view table) {
  Statement st = prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
  st.bind_text(1, table);
  std::vector<std::string> names;
  while (st.step()) names.push_back(st.column_text(0));
  return names;
}

void Database::backup_to(Database& destination) {
  sqlite3* dest = destination.checked();
  sqlite3_backup* backup = sqlite3_backup_init(dest, "main", checked(), "main");
  // SQLite reports a failed backup start on the destination connection, not on the source.
  if (!backup) sqlite_cpp::throw_from(dest, sqlite3_errcode(dest));
  int rc = SQLITE_OK;
  do {
    // A count of -1 copies all remaining pages in one step. A busy or locked database is tried
    // again after 20 ms; any other error ends the loop.
    rc = sqlite3_backup_step(backup, -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
  } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
  // Releases the backup on the error path too, before the throw.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) sqlite_cpp::throw_from(dest, rc);
}

void Database::backup_to_file(const QString& path) {
  Database destination(path);
  backup_to(destination);
  destination.close();
}

void Database::close() noexcept {
  if (!db_) return;
  // Must come while the handle is still valid.
  candle_rows::unwatch(db_);
  // A statement still alive (a bug elsewhere) must not leak the handle.
  if (sqlite3_close(db_) != SQLITE_OK) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// ---- Transaction

Transaction::Transaction(Database& db, TransactionMode mode) : db_(db) {
  // Lets code that opens a Transaction run both alone and inside another, as the schema steps do.
  // The mode has no effect on a savepoint, which works under the locks of the outer transaction.
  if (db_.in_transaction()) {
    savepoint_ = "vantrel_sp_" + std::to_string(++sqlite_cpp::savepoint_counter);
    db_.exec("SAVEPOINT " + savepoint_);
  } else {
    db_.exec(mode == TransactionMode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
  }
}

Transaction::~Transaction() {
  if (done_) return;
  // Nothing more can be done while unwinding than saying so.
  (void)capture("transaction rollback", [this] { rollback(); });
}

void Transaction::commit() {
  if (done_) return;
  if (savepoint_.empty()) {
    db_.exec("COMMIT");
  } else {
    db_.exec("RELEASE " + savepoint_);
  }
  // Set only after the SQL has succeeded: when COMMIT throws, for instance on a lock, the
  // destructor still rolls back. Releasing a savepoint stores nothing for good until the outer
  // transaction commits.
  done_ = true;
}

void Transaction::rollback() {
  if (done_) return;
  // Set first, so the destructor does not repeat a rollback that threw.
  done_ = true;
  if (savepoint_.empty()) {
    db_.rollback_quietly();
  } else if (db_.in_transaction()) {
    // An error may already have ended the outer transaction.
    db_.exec("ROLLBACK TO " + savepoint_);
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be released as
    // well.
    db_.exec("RELEASE " + savepoint_);
  }
}

// ---- write retry

Result<bool> run_with_write_retry(Database& db, const WriteRetry& policy, const std::function<void()>& attempt) {
  const int attempts = std::max(1, policy.attempts);
  for (int i = 1;; ++i) {
    try {
      attempt();
      return Result<bool>::success(true);
    } catch (const Error& e) {
      // Constraint and programming errors would fail the same way again, so they go to the caller
      // as exceptions.
      if (!e.is_operational()) throw;
      // Ends the whole transaction, including one the caller opened before. Each attempt should
      // therefore begin its own transaction and do all of its work from the start.
      db.rollback_quietly();
      // With 3 attempts, locks on the first two are each followed by a wait, and a lock on the
      // third returns the Failure. An operational error that is not a lock returns at once.
      if (!e.is_locked() || i >= attempts) return Failure{e.what()};
    }
    const int delay = std::max(0, policy.delay_ms);
    if (policy.sleep) {
      policy.sleep(delay);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
  }
}

// Catches sqlite::Error only. By then the step has been unwound, so a Transaction inside it has
// already rolled back; false tells the caller that the step did not finish.
bool counted(std::string_view where, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const Error& e) {
    count_failure(where, e.what());
    return false;
  }
}

}  // namespace vantrel::sqlite
