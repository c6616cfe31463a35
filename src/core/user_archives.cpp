/*
 * Packs settings from the SQLite database and the data folder into a zip of a manifest and a JSON
 * payload, and restores them from such a zip. Export reads the database in one transaction, leaves
 * out private keys, hashes the payload and puts the finished zip in place by a rename. Import
 * checks the whole archive first, then backs up the database, restores it in one transaction and
 * replaces the settings files last. The steps inside throw, and the try_ functions turn that into
 * a Result.
 */
#include "core/user_archives.h"

#include <sqlite3.h>
#include <zip.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUuid>

#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/on_unwind.h"
#include "core/result.h"
#include "core/user_archives_detail.h"
#include "core/value_rules.h"
#include "storage/sqlite.h"
#include "storage/sqlite_counted.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vantrel {
namespace user_archives_cpp {

// Compared as a whole with the trimmed, lower-case key, so entries have to be in lower case
// themselves.
constexpr std::array<std::string_view, 7> PRIVATE_KEYS = {"journal.entries.v1",
                                                          "general.desktop_token",
                                                          "trade_accounts.broker_cache.v1",
                                                          "trade_accounts.remote_cache.v1",
                                                          "trade_accounts.local_meta_cache.v1",
                                                          "broker_gateway.client_instance_id",
                                                          "mt5_proxy_session"};
// Compared with the start of the key. An entry also covers the key that equals it, such as
// "sessions_payload_exp".
constexpr std::array<std::string_view, 7> PRIVATE_PREFIXES = {
    "mt5_proxy_",           "broker_gateway.reconnect.",   "broker_gateway_reconnect_state:",
    "symbol_catalog_sync_", "chart_symbol_metadata_sync_", "sessions_payload_cache",
    "sessions_payload_exp"};
// Searched for anywhere in the key, so "mail.password_hint" is private as well.
constexpr std::array<std::string_view, 9> SECRET_PARTS = {"password",      "passwd",       "secret",
                                                          "authorization", "access_token", "refresh_token",
                                                          "session_token", "api_key",      "apikey"};

// Emptied children first, filled parents first, so the foreign keys of
// plan_charts and drawings hold at every step.
constexpr std::array<std::string_view, 12> DELETE_ORDER = {"drawings",
                                                           "charts",
                                                           "plan_charts",
                                                           "plans",
                                                           "tool_last_templates",
                                                           "tool_last_settings",
                                                           "tool_templates",
                                                           "price_alerts",
                                                           "kv_store",
                                                           "remote_account_symbol_mappings",
                                                           "broker_account_symbol_mappings",
                                                           "local_meta_account_symbol_mappings"};
// Names the same tables as DELETE_ORDER. A table listed only there would be emptied by a restore
// and not filled again.
constexpr std::array<std::string_view, 12> INSERT_ORDER = {"plans",
                                                           "plan_charts",
                                                           "charts",
                                                           "drawings",
                                                           "tool_templates",
                                                           "tool_last_settings",
                                                           "tool_last_templates",
                                                           "price_alerts",
                                                           "kv_store",
                                                           "remote_account_symbol_mappings",
                                                           "broker_account_symbol_mappings",
                                                           "local_meta_account_symbol_mappings"};

// Bytes inflated per step. read_member checks its limit after each step, so no more than this is
// inflated beyond it.
constexpr int READ_CHUNK = 65536;

using user_archives_detail::guarded;
using user_archives_detail::rename_over;
using user_archives_detail::sync_file;

std::string q(const QString& path) {
  return user_archives_detail::native(path);
}

// 32 hexadecimal digits without braces or dashes, used to keep temporary file names apart.
QString random_hex() {
  return QUuid::createUuid().toString(QUuid::Id128);
}

// A null clock stands for the system clock.
qint64 now_ms(const Clock* clock) {
  return (clock ? *clock : system_clock()).wall_ms();
}

// Runs a throwing function and returns its value or its error as a Result. T cannot be deduced
// from F, so the caller has to name it.
template <class T, class F>
Result<T> as_result(F&& f) {
  return capture("user archive", [&]() -> T { return f(); });
}

// Table and column names cannot be bound as parameters and become part of the SQL text. A name the
// pattern refuses, such as "a b" or "1x", stops the whole operation.
std::string quoted_identifier(std::string_view name) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!pattern.match(to_qstring(name)).hasMatch())
    throw ArchiveError("Invalid database identifier: '" + std::string(name) + "'");
  return "\"" + std::string(name) + "\"";
}

std::vector<std::string> columns_of(sqlite::Database& db, std::string_view table) {
  std::vector<std::string> columns;
  // A failed lookup gives an empty list. read_snapshot then records no rows for the table, and
  // restore_database neither clears nor fills it.
  if (!sqlite::counted("user_archives.columns_of", [&] { columns = db.table_columns(table); })) return {};
  return columns;
}

Json json_of(const sqlite::Value& value) {
  const auto& v = value.variant();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return Json(*i);
  if (const auto* d = std::get_if<double>(&v)) return Json(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return Json(*s);
  // JSON has no type for raw bytes, so a blob is written as text. What is left after this is SQL
  // NULL.
  if (std::holds_alternative<sqlite::Blob>(v)) return Json(value.to_text());
  return Json();
}

sqlite::Value value_of(const Json& value, const std::string& column) {
  switch (value.type()) {
    case Json::value_t::null:
      return {};
    case Json::value_t::boolean:
      // SQLite has no boolean type, so true is stored as 1 and false as 0.
      return sqlite::Value(value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return sqlite::Value(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // SQLite integers are signed 64-bit. A value above 9223372036854775807 throws here, where a
      // plain cast would turn it negative, and the restore is rolled back.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::runtime_error("integer too large for column '" + column + "'");
      return sqlite::Value(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float:
      return sqlite::Value(value.get<double>());
    case Json::value_t::string:
      return sqlite::Value(value.get<std::string>());
    default:
      // Arrays and objects end up here; no column can take them, so the restore is given up.
      throw std::runtime_error("unsupported value type for column '" + column + "'");
  }
}

// App-state values as text, whatever the archive made of them.
std::string state_text(const Json& value) {
  // A string is taken as it is, since dumping it would add quotes. The number 5 becomes "5" and an
  // object becomes its compact JSON.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return dump_compact(value);
}

// UTF-8 JSON as a strict reader takes it: no byte-order mark, no invalid
// bytes. reason receives why it failed.
std::optional<Json> parse_strict(const std::string& bytes, std::string& reason) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    reason = "unexpected UTF-8 byte-order mark";
    return std::nullopt;
  }
  QStringDecoder decoder(QStringDecoder::Utf8);
  // decode returns a lazy object, and it is the conversion to QString that runs it; without that,
  // hasError would have nothing to report. The parser below gets the original bytes.
  const QString decoded = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError()) {
    reason = "the text is not valid UTF-8";
    return std::nullopt;
  }
  auto parsed = attempt([&] { return parse_json_or_throw(bytes); });
  if (!parsed) {
    reason = parsed.error;
    return std::nullopt;
  }
  return std::move(parsed.data);
}

// Marked noreturn so that a function with a result, such as manifest_schema_version, can end in
// this call.
[[noreturn]] void read_failure(const std::string& reason) {
  throw ArchiveError("Could not read the Vantrel archive: " + reason);
}

struct ZipCloser {
  // zip_discard closes without writing, so an archive abandoned by an exception leaves no changes
  // on disk.
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

ZipHandle open_zip_for_reading(const QString& path) {
  int code = 0;
  zip_t* za = zip_open(user_archives_detail::zip_path(path).constData(), ZIP_RDONLY, &code);
  if (!za) {
    // A failed zip_open leaves no archive object to ask, so the text is made from the code. It
    // belongs to the error object and is copied before zip_error_fini releases it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    read_failure(reason);
  }
  return ZipHandle(za);
}

// The member's bytes, refusing one that declares or inflates to more
// than limit bytes.
std::string read_member(zip_t* za, const std::string& name, qint64 limit, const char* too_large) {
  const zip_int64_t index = zip_name_locate(za, name.c_str(), 0);
  if (index < 0) read_failure("There is no item named '" + name + "' in the archive");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0) read_failure(zip_strerror(za));
  // A declared size above the limit is refused before anything is inflated. The flag is tested
  // first, because size means nothing unless it is set.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(limit)) throw ArchiveError(too_large);

  zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (!file) read_failure(zip_strerror(za));
  std::string out;
  std::vector<char> chunk(READ_CHUNK);
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
    if (n < 0) {
      // The text belongs to the open member, so it is copied before zip_fclose.
      const std::string reason = zip_file_strerror(file);
      zip_fclose(file);
      read_failure(reason);
    }
    if (n == 0) break;
    // The declared size is the sender's word; what inflates is counted here.
    if (static_cast<qint64>(out.size()) + n > limit) {
      // Exactly limit bytes still pass: with a limit of 100000, blocks of 65536 and 34464 are
      // accepted and one more byte is refused.
      zip_fclose(file);
      throw ArchiveError(too_large);
    }
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  return out;
}

// Accepts several JSON types, so 3, 3.0 and " 3 " all count as version 3. A missing key counts as
// 0, while null, an array or other text is an error.
long long manifest_schema_version(const Json& manifest) {
  const auto it = manifest.find("schema_version");
  if (it == manifest.end()) return 0;
  const Json& v = *it;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // Unsigned first: the library counts it as an integer too.
  if (v.is_number_unsigned())
    return static_cast<long long>(std::min<std::uint64_t>(v.get<std::uint64_t>(), 1u << 30));
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) read_failure("the schema version is not a number");
    // A double outside the range of long long must not be cast, so it is clamped first: 3.9
    // becomes 3 and 1e300 becomes 1000000000.
    return static_cast<long long>(std::clamp(std::trunc(d), -1e9, 1e9));
  }
  if (v.is_string()) {
    const std::string text = trim(v.get_ref<const std::string&>());
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(to_qstring(text)).hasMatch()) {
      bool ok = false;
      // Digits too many for a long long leave ok false, and the text is then reported as not a
      // number.
      const long long n = to_qstring(text).toLongLong(&ok);
      if (ok) return n;
    }
  }
  read_failure("the schema version is not a number: " + dump_compact(v));
}

// Missing and null both give an empty text. For the payload name that means the default member;
// for the hash it means refusal.
std::string manifest_text(const Json& manifest, const char* key) {
  const auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : dump_compact(*it);
}

// ---- settings archive pieces

struct DatabaseSnapshot {
  Json app_state = Json::object();
  Json tables = Json::object();
  // Rows of all the tables together; app_state entries are not included and are counted on their
  // own.
  int row_count = 0;
};

DatabaseSnapshot read_snapshot(const QString& db_file) {
  DatabaseSnapshot snap;
  // Without SQLITE_OPEN_CREATE a missing database is an error and is not created empty.
  sqlite::Database db(db_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 15000);
  db.exec("PRAGMA busy_timeout=15000");
  // One read transaction: one consistent picture while the program writes on.
  db.exec("BEGIN");
  {
    const OnUnwind rollback([&db] { db.rollback_quietly(); });
    if (db.has_table("app_state")) {
      sqlite::Statement st = db.prepare("SELECT k,v FROM app_state ORDER BY k");
      while (st.step()) {
        const std::string key = st.column_value(0).to_text();
        // Private keys are dropped here, before they can enter the payload.
        if (_is_exportable_app_state_key(key)) snap.app_state[key] = st.column_value(1).to_text();
      }
    }
    for (std::string_view table : SETTINGS_ARCHIVE_TABLES) {
      Json rows = Json::array();
      const std::vector<std::string> columns = columns_of(db, table);
      if (!columns.empty()) {
        // SELECT * does not need the names, but restore_database builds its INSERT from such
        // names. One it would refuse therefore stops the export already.
        for (const auto& c : columns) quoted_identifier(c);
        sqlite::Statement st = db.prepare("SELECT * FROM " + quoted_identifier(table));
        while (st.step()) {
          Json row = Json::object();
          for (int c = 0; c < st.column_count(); ++c) row[st.column_name(c)] = json_of(st.column_value(c));
          rows.push_back(std::move(row));
        }
      }
      snap.row_count += static_cast<int>(rows.size());
      // A table without readable columns still gets an empty array. On restore an empty array
      // clears the table of that name if it exists there.
      snap.tables[std::string(table)] = std::move(rows);
    }
  }
  // Nothing was changed, so the rollback only ends the read transaction. The statements are out of
  // scope by now.
  db.rollback_quietly();
  db.close();
  return snap;
}

// Each settings file that exists, reads as UTF-8 and parses; blank is {}.
Json read_settings_files(const QString& data_dir) {
  Json files = Json::object();
  for (std::string_view name : SETTINGS_ARCHIVE_FILES) {
    QFile file(QDir(data_dir).filePath(to_qstring(name)));
    // A file that cannot be read is left out and does not fail the export; the import then leaves
    // the local file of that name alone.
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError) continue;
    const std::string bytes = raw.toStdString();
    if (trim(bytes).empty()) {
      files[std::string(name)] = Json::object();
      continue;
    }
    std::string reason;
    if (auto parsed = parse_strict(bytes, reason)) files[std::string(name)] = std::move(*parsed);
  }
  return files;
}

QString create_database_backup(const QString& db_file, const QString& data_dir, const Clock* clock) {
  const QString folder = QDir(data_dir).filePath(QStringLiteral("backups"));
  if (!QDir().mkpath(folder)) throw ArchiveError("Could not create the backup folder: " + q(folder));
  const QString stamp = to_qstring(_archive_stamp(now_ms(clock)));
  QString path = QDir(folder).filePath("vantrel_cache.before_settings_restore." + stamp + ".sqlite");
  // The stamp is exact to the second, so a second backup within the same second gets "_2" and the
  // next one "_3".
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = QDir(folder).filePath("vantrel_cache.before_settings_restore." + stamp + "_" + QString::number(n) +
                                 ".sqlite");
  const auto copied = attempt([&] {
    sqlite::Database live(db_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 15000);
    live.exec("PRAGMA busy_timeout=15000");
    live.backup_to_file(path);
    live.close();
  });
  // A partial copy must not be mistaken for a backup, so it is deleted. The exception also keeps
  // the import from reaching the restore.
  if (!copied) {
    QFile::remove(path);
    throw ArchiveError("Could not back up the Vantrel database: " + copied.error);
  }
  return path;
}

// The restore's database steps; the caller has begun nothing yet.
void restore_database(sqlite::Database& db, const std::map<std::string, std::string>& keys,
                      const Json& tables, int& row_count) {
  db.exec("PRAGMA busy_timeout=30000");
  db.exec("PRAGMA foreign_keys=ON");
  // IMMEDIATE takes the write lock at once, so the wait for another writer happens here and not
  // after the first rows are read.
  db.exec("BEGIN IMMEDIATE");
  if (db.has_table("app_state")) {
    // The keys are collected first and deleted once the SELECT is finished, so the table does not
    // change under an open cursor. Private keys are not collected and keep their local values.
    std::vector<std::string> replaced;
    {
      sqlite::Statement st = db.prepare("SELECT k FROM app_state");
      while (st.step()) {
        const std::string key = st.column_value(0).to_text();
        if (_is_exportable_app_state_key(key)) replaced.push_back(key);
      }
    }
    for (const auto& key : replaced) db.execute("DELETE FROM app_state WHERE k=?", {key});
    // The caller has already filtered keys, so no private one is overwritten.
    for (const auto& [key, value] : keys)
      db.execute("INSERT OR REPLACE INTO app_state(k,v) VALUES(?,?)", {key, value});
  }
  for (std::string_view table : DELETE_ORDER) {
    // A table the archive does not mention keeps its rows, while one given as an empty array is
    // cleared and stays empty.
    if (!tables.contains(std::string(table)) || columns_of(db, table).empty()) continue;
    db.exec("DELETE FROM " + quoted_identifier(table));
  }
  for (std::string_view table : INSERT_ORDER) {
    const auto entry = tables.find(std::string(table));
    if (entry == tables.end() || !entry->is_array()) continue;
    const std::vector<std::string> columns = columns_of(db, table);
    for (const Json& row : *entry) {
      if (!row.is_object()) continue;
      std::string names;
      std::string marks;
      std::vector<sqlite::Value> values;
      // Goes by the columns of the live table, not by the keys of the row. For a table with id and
      // name, the row {"id": 1, "old": 2} inserts id alone: "old" is ignored and name gets its
      // default. No name from the archive reaches the SQL text this way.
      for (const auto& column : columns) {
        const auto it = row.find(column);
        if (it == row.end()) continue;
        if (!names.empty()) {
          names += ",";
          marks += ",";
        }
        names += quoted_identifier(column);
        marks += "?";
        values.push_back(value_of(*it, column));
      }
      // The row shares no column with the table, so there is nothing to insert and it is not
      // counted.
      if (values.empty()) continue;
      db.execute("INSERT INTO " + quoted_identifier(table) + " (" + names + ") VALUES(" + marks + ")",
                 values);
      ++row_count;
    }
  }
  // Nothing is permanent before this. A throw further up leaves the transaction open, and
  // import_user_settings rolls it back.
  db.exec("COMMIT");
}

void write_settings_file(const QString& path, const std::string& text) {
  const QFileInfo info(path);
  // The temporary file lies in the folder of its target, because a rename replaces a file in one
  // step only within one file system.
  const QString tmp = info.dir().filePath("." + info.fileName() + "." + random_hex() + ".tmp");
  const OnUnwind remove_tmp([&tmp] { QFile::remove(tmp); });
  {
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      throw ArchiveError(file.errorString().toStdString());
    // Synced before the rename, so a crash does not leave the final name on data that never
    // reached the disk.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !sync_file(file))
      throw ArchiveError(file.errorString().toStdString());
    // Windows does not rename a file that is still open this way, so it is closed first.
    file.close();
    rename_over(tmp, path);
  }
}

}  // namespace user_archives_cpp

namespace user_archives_detail {

// flush only hands Qt's buffer to the system; the second call asks the system to put it on disk.
// The file must be open, since its handle is used.
bool sync_file(QFile& file) {
  if (!file.flush()) return false;
#ifdef Q_OS_WIN
  return _commit(file.handle()) == 0;
#else
  return ::fsync(file.handle()) == 0;
#endif
}

void rename_over(const QString& from, const QString& to) {
  std::error_code ec;
  // This rename replaces an existing target, which QFile::rename refuses to do.
  std::filesystem::rename(fs_path(from), fs_path(to), ec);
  if (ec) throw ArchiveError("Could not replace " + native(to) + ": " + ec.message());
}

}  // namespace user_archives_detail

// ---- shared pieces

bool _is_exportable_app_state_key(std::string_view key) {
  using namespace user_archives_cpp;
  const std::string k = to_lower(trim(key));
  if (k.empty()) return false;
  for (auto p : PRIVATE_KEYS)
    if (k == p) return false;
  for (auto p : PRIVATE_PREFIXES)
    if (k.starts_with(p)) return false;
  for (auto p : SECRET_PARTS)
    if (k.find(p) != std::string::npos) return false;
  // Whatever the lists do not catch is exported, so a new private key has to be added to one of
  // them.
  return true;
}

bool _is_unsafe_member_name(std::string_view name) {
  if (name.empty()) return true;
  if (name.front() == '/' || name.front() == '\\') return true;
  // Covers drive letters, with or without a slash after them, as in "C:x".
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return true;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is compared too. "a/../b" and "a\.." are
  // refused, while "a..b" and "..." pass because no whole part equals "..".
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (name.substr(start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

std::string _archive_json(const Json& value) {
  return dump_pretty(value, 2, true);
}

std::string _sha256_hex(std::string_view bytes) {
  return sha256_hex(bytes);
}

std::string _archive_utc_text(qint64 epoch_ms) {
  // The Z is literal text and holds because the time is built in UTC: 0 gives
  // "1970-01-01T00:00:00Z".
  return QDateTime::fromMSecsSinceEpoch(epoch_ms, QTimeZone::utc())
      .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
      .toStdString();
}

std::string _archive_stamp(qint64 epoch_ms) {
  // Local time without colons, which Windows does not allow in file names; names with this stamp
  // sort by time.
  return QDateTime::fromMSecsSinceEpoch(epoch_ms)
      .toLocalTime()
      .toString(QStringLiteral("yyyyMMdd_HHmmss"))
      .toStdString();
}

// The zip is built under a temporary name beside the target and takes the target's name only when
// complete, so an earlier file there survives a failure before that.
void _atomic_zip_write(const QString& target, const std::vector<ArchiveMember>& members) {
  using namespace user_archives_cpp;
  guarded([&] {
    const QFileInfo info(target);
    if (!QDir().mkpath(info.absolutePath()))
      throw ArchiveError("Could not create the folder " + q(info.absolutePath()));
    const QString tmp = info.absoluteDir().filePath("." + info.fileName() + "." + random_hex() + ".tmp");
    const OnUnwind remove_tmp([&tmp] { QFile::remove(tmp); });
    {
      int code = 0;
      // ZIP_EXCL makes the call fail if the temporary name is already taken.
      zip_t* za = zip_open(user_archives_detail::zip_path(tmp).constData(), ZIP_CREATE | ZIP_EXCL, &code);
      if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ArchiveError("Could not write the archive " + q(target) + ": " + reason);
      }
      ZipHandle handle(za);
      for (const auto& m : members) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so members must stay unchanged until then.
        zip_source_t* source = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
        if (!source) throw ArchiveError("Could not write the archive " + q(target) + ": " + zip_strerror(za));
        const zip_int64_t index = zip_file_add(za, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
          // zip_file_add takes over the source only when it succeeds, so after a failure it is
          // freed here.
          zip_source_free(source);
          throw ArchiveError("Could not write the archive " + q(target) + ": " + zip_strerror(za));
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0)
          throw ArchiveError("Could not write the archive " + q(target) + ": " + zip_strerror(za));
      }
      // The compressing and writing happen in this call. If it fails, the archive object still
      // exists and handle discards it; if it succeeds, the object is gone, and release keeps
      // handle from touching it again.
      if (zip_close(za) != 0)
        throw ArchiveError("Could not write the archive " + q(target) + ": " + zip_strerror(za));
      handle.release();
      QFile written(tmp);
      // libzip has closed its own file, so it is opened again for the sync. Windows needs write
      // access for that, hence ReadWrite.
      if (!written.open(QIODevice::ReadWrite) || !sync_file(written))
        throw ArchiveError("Could not write the archive " + q(target) + ": " +
                           written.errorString().toStdString());
      written.close();
      rename_over(tmp, target);
    }
  });
}

// The order of the checks matters: member names, then the manifest with its magic and version,
// then the size and hash of the payload, and only then its JSON. Each step relies on the ones
// before it, and the first failure ends the reading.
ValidatedArchive _read_validated_payload(const QString& path, std::string_view magic, int schema_version,
                                         qint64 payload_limit) {
  using namespace user_archives_cpp;
  return guarded([&] {
    ZipHandle za = open_zip_for_reading(path);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    // Looks at every member, even those that are not read; one refused name rejects the whole
    // archive.
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
      if (name && _is_unsafe_member_name(name))
        read_failure("unsafe member name '" + std::string(name) + "'");
    }

    const std::string manifest_bytes = read_member(
        za.get(), ARCHIVE_MANIFEST_MEMBER, MAX_ARCHIVE_MANIFEST_BYTES, "Archive manifest is too large.");
    std::string reason;
    const auto manifest = parse_strict(manifest_bytes, reason);
    if (!manifest) read_failure(reason);
    if (!manifest->is_object()) throw ArchiveError("Archive manifest is invalid.");
    if (manifest_text(*manifest, "magic") != magic)
      throw ArchiveError("This file is not a compatible Vantrel archive.");
    if (manifest_schema_version(*manifest) != schema_version)
      throw ArchiveError("This Vantrel archive version is not supported.");

    std::string member = manifest_text(*manifest, "payload_member");
    if (member.empty()) member = ARCHIVE_PAYLOAD_MEMBER;
    // This name comes from the manifest and not from the zip's own list, so it gets the same test.
    if (_is_unsafe_member_name(member)) read_failure("unsafe member name '" + member + "'");
    const std::string payload_bytes =
        read_member(za.get(), member, payload_limit, "Archive payload is too large.");

    // Upper-case digits and blanks around the hash are accepted, but a missing hash is refused and
    // not skipped. The comparison comes before the parsing, so damaged bytes do not get that far.
    const std::string expected = to_lower(trim(manifest_text(*manifest, "payload_sha256")));
    if (expected.empty() || expected != _sha256_hex(payload_bytes))
      throw ArchiveError("Archive integrity check failed.");

    auto payload = parse_strict(payload_bytes, reason);
    if (!payload) throw ArchiveError("Archive payload is invalid: " + reason);
    if (!payload->is_object()) throw ArchiveError("Archive payload is invalid.");
    return ValidatedArchive{*manifest, std::move(*payload)};
  });
}

// ---- settings archives

SettingsExportResult export_user_settings(const QString& db_file, const QString& data_dir,
                                          const QString& output_path, std::string_view app_version,
                                          const Clock* clock) {
  using namespace user_archives_cpp;
  return guarded([&] {
    QString target = output_path;
    // The extension is added only when missing, and an existing one is kept in its own letter
    // case. The result reports this final path.
    if (!target.endsWith(QLatin1String(SETTINGS_EXTENSION), Qt::CaseInsensitive))
      target += SETTINGS_EXTENSION;
    if (!QFileInfo::exists(db_file)) throw ArchiveError("Vantrel database was not found: " + q(db_file));

    const DatabaseSnapshot snap = read_snapshot(db_file);
    const Json files = read_settings_files(data_dir);

    Json payload = Json::object();
    payload["schema_version"] = SETTINGS_SCHEMA_VERSION;
    payload["app_state"] = snap.app_state;
    payload["tables"] = snap.tables;
    payload["files"] = files;
    // Turned into text once, because the hash and the stored member must come from the same bytes;
    // the import hashes the member as it reads it.
    const std::string payload_text = _archive_json(payload);

    Json manifest = Json::object();
    manifest["magic"] = SETTINGS_ARCHIVE_MAGIC;
    manifest["schema_version"] = SETTINGS_SCHEMA_VERSION;
    manifest["created_at_utc"] = _archive_utc_text(now_ms(clock));
    manifest["app_version"] = std::string(app_version);
    manifest["payload_member"] = ARCHIVE_PAYLOAD_MEMBER;
    manifest["payload_sha256"] = _sha256_hex(payload_text);
    // For information only; import_user_settings does not look at it.
    manifest["security"] = Json{{"credentials_included", false}, {"tokens_included", false}};

    _atomic_zip_write(
        target, {{ARCHIVE_MANIFEST_MEMBER, _archive_json(manifest)}, {ARCHIVE_PAYLOAD_MEMBER, payload_text}});

    SettingsExportResult result;
    result.path = target;
    result.app_state_count = static_cast<int>(snap.app_state.size());
    result.table_row_count = snap.row_count;
    result.file_count = static_cast<int>(files.size());
    return result;
  });
}

SettingsImportResult import_user_settings(const QString& db_file, const QString& data_dir,
                                          const QString& archive_path, const Clock* clock) {
  using namespace user_archives_cpp;
  return guarded([&] {
    if (!QFileInfo::exists(db_file)) throw ArchiveError("Vantrel database was not found: " + q(db_file));
    if (!QFileInfo::exists(archive_path))
      throw ArchiveError("Settings archive was not found: " + q(archive_path));

    // Read and checked in full before the backup and the restore, so an archive refused here
    // changes nothing.
    const ValidatedArchive archive = _read_validated_payload(
        archive_path, SETTINGS_ARCHIVE_MAGIC, SETTINGS_SCHEMA_VERSION, MAX_SETTINGS_PAYLOAD_BYTES);
    const Json& payload = archive.payload;
    const auto app_state = payload.find("app_state");
    const auto tables = payload.find("tables");
    const auto files = payload.find("files");
    // Each section has to be present as an object, but may be empty. An empty app_state still
    // removes the exportable keys of the local database.
    if (app_state == payload.end() || !app_state->is_object() || tables == payload.end() ||
        !tables->is_object() || files == payload.end() || !files->is_object())
      throw ArchiveError("Settings archive payload is incomplete.");

    std::map<std::string, std::string> keys;
    // An archive may hold any key, whatever wrote it, so the test of the export is repeated here.
    for (auto it = app_state->begin(); it != app_state->end(); ++it)
      if (_is_exportable_app_state_key(it.key())) keys[it.key()] = state_text(it.value());
    std::vector<std::pair<std::string, std::string>> kept_files;
    // Only the listed names are looked up, so an archive cannot name other files to write. The
    // texts are made before the database is touched.
    for (std::string_view name : SETTINGS_ARCHIVE_FILES) {
      const auto it = files->find(std::string(name));
      if (it != files->end()) kept_files.emplace_back(std::string(name), _archive_json(*it));
    }

    // Has to come before the restore, since it holds the state to go back to; if it fails, nothing
    // has been changed yet.
    const QString backup = create_database_backup(db_file, data_dir, clock);

    int row_count = 0;
    {
      sqlite::Database db(db_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 30000);
      const auto restored = attempt([&] { restore_database(db, keys, *tables, row_count); });
      if (!restored) {
        // The rollback undoes deletions and insertions together, so the old settings are back. The
        // backup file is kept.
        db.rollback_quietly();
        db.close();
        throw ArchiveError("Could not restore Vantrel settings: " + restored.error);
      }
      db.close();
    }

    // Files are not part of the transaction and are written after its commit. If one fails, the
    // restored database and the files already replaced stay as they are, which is why the message
    // names the backup.
    for (const auto& kept : kept_files) {
      // A structured binding captured by a lambda needs clang 16; the fuzz build uses 14.
      const auto& name = kept.first;
      const auto& text = kept.second;
      const auto written = attempt([&] { write_settings_file(QDir(data_dir).filePath(to_qstring(name)), text); });
      if (!written)
        throw ArchiveError("Database settings were restored, but a settings file could not be written: " +
                           written.error + ". A recovery backup is available at " + q(backup) + ".");
    }

    SettingsImportResult result;
    result.path = archive_path;
    result.backup_path = backup;
    // Counts what passed the filter, which can be less than the archive holds.
    result.app_state_count = static_cast<int>(keys.size());
    result.table_row_count = row_count;
    result.file_count = static_cast<int>(kept_files.size());
    return result;
  });
}

// The same work as export_user_settings for callers that do not want exceptions; a throw becomes a
// failed Result with its text.
Result<SettingsExportResult> try_export_user_settings(const QString& db_file, const QString& data_dir,
                                                      const QString& output_path,
                                                      std::string_view app_version) {
  return user_archives_cpp::as_result<SettingsExportResult>(
      [&] { return export_user_settings(db_file, data_dir, output_path, app_version); });
}

// A failed Result does not prove that nothing changed: when a settings file cannot be written, the
// database is already restored.
Result<SettingsImportResult> try_import_user_settings(const QString& db_file, const QString& data_dir,
                                                      const QString& archive_path) {
  return user_archives_cpp::as_result<SettingsImportResult>(
      [&] { return import_user_settings(db_file, data_dir, archive_path); });
}

Result<HistoryExportResult> try_export_trade_history(
    const QString& destination, const Json& rows, const Json& journal_entries, const Json& journal_settings,
    std::string_view account_key, std::string_view range_text, std::string_view app_version,
    const ArchiveProgress& progress) {
  // The arguments are captured by reference, which holds because the lambda has finished before
  // this function returns.
  return user_archives_cpp::as_result<HistoryExportResult>([&] {
    return export_trade_history(destination, rows, journal_entries, journal_settings, account_key, range_text,
                                app_version, progress);
  });
}

}  // namespace vantrel
