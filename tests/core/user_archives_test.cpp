/*
 * Exports settings from one temporary installation, restores them into another, and checks what
 * crosses over, what the target keeps and what a failed restore leaves behind. The fixture creates
 * two databases; fill_source and fill_target then plant keys, rows and files that meet different
 * fates. Archives come from the real export or are built by hand with one part wrong, and
 * import_error turns a refusal into text that can be compared. Together the expectations pin an
 * order: archive checks come first, then the backup, then the database transaction, and the
 * settings files last. The closing tests check the key filter and the ZIP writer without the
 * fixture.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/clock.h"
#include "core/user_archives.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "support/test_files.h"
#include "support/zip_reader.h"

namespace vantrel {
namespace user_archives_test {

// Every row of a table, as text, in a fixed order.
std::vector<std::string> dump_table(sqlite::Database& db, const std::string& table) {
  std::vector<std::string> rows;
  // The ordinals sort by the first two columns, so two databases that took their rows in a
  // different order still compare equal. SQLite rejects an ordinal beyond the column count, so a
  // table passed here needs at least two columns.
  sqlite::Statement st = db.prepare("SELECT * FROM \"" + table + "\" ORDER BY 1, 2");
  while (st.step()) {
    Json row = Json::object();
    for (int c = 0; c < st.column_count(); ++c) {
      const sqlite::Value v = st.column_value(c);
      // NULL becomes a JSON null and stays distinct from an empty text. Other values are compared
      // as text, so 1 and '1' look alike here.
      row[st.column_name(c)] = v.is_null() ? Json() : Json(v.to_text());
    }
    rows.push_back(row.dump());
  }
  return rows;
}

// Reads the key-value table into a map, so that a test can ask for a single key: at() throws, and
// so fails the test, when a key that must be there is gone, while count() checks for absence.
std::map<std::string, std::string> app_state_of(sqlite::Database& db) {
  std::map<std::string, std::string> out;
  sqlite::Statement st = db.prepare("SELECT k, v FROM app_state");
  while (st.step()) out[st.column_text(0)] = st.column_text(1);
  return out;
}

// Two installations, each with a data folder and a database.
class SettingsArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs against an
    // invalid folder.
    ASSERT_TRUE(tmp.isValid());
    source_dir = tmp.filePath("source");
    target_dir = tmp.filePath("target");
    QDir().mkpath(source_dir);
    QDir().mkpath(target_dir);
    source_db = QDir(source_dir).filePath("vantrel_cache.sqlite");
    target_db = QDir(target_dir).filePath("vantrel_cache.sqlite");
    // Opening and closing a CandleStore leaves a database that already has its tables. The fill
    // methods insert through a plain sqlite::Database and create none themselves, so this must
    // come before them.
    CandleStore(source_db).close();
    CandleStore(target_db).close();
  }

  // Plants six app_state keys, of which two may be exported, and nine rows in archived tables: two
  // in plan_charts and one each in plans, charts, drawings, price_alerts, kv_store, tool_templates
  // and remote_account_symbol_mappings. The candle is a tenth row that must not travel. Tests that
  // count exported items depend on these numbers.
  void fill_source() {
    sqlite::Database db(source_db);
    for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"display.settings", R"({"scale": 1.25})"},
             {"journal.settings.v1", R"({"record_video": true})"},
             {"general.desktop_token", "source-token"},
             {"journal.entries.v1", "source-entries"},
             {"broker_gateway_reconnect_state:7", "reconnect"},
             {"relay.Password.saved", "hunter2"}})
      db.execute("INSERT INTO app_state(k, v) VALUES(?, ?)", {k, v});
    // The chart goes in before the drawing, because the drawing refers to chart 11 as its owner.
    // The ü in props_json is there for the check that non-ASCII text is not escaped.
    db.exec(
        "INSERT INTO plans(id, name, layout_code, priority) VALUES(3, 'Quad', '2x2', 1);"
        "INSERT INTO plan_charts(plan_id, slot, symbol, tf) VALUES(3, 0, 'EURUSD', 'H1'), (3, 1, 'XAUUSD', "
        "'M5');"
        "INSERT INTO charts(chart_id, symbol, tf) VALUES(11, 'EURUSD', 'H1');"
        "INSERT INTO drawings(drawing_id, symbol, type, owner_chart_id, points_json, props_json) "
        "  VALUES('d1', 'EURUSD', 'trend', 11, '[[1, 2.5]]', '{\"c\": \"ü\"}');"
        "INSERT INTO price_alerts(symbol, price, condition) VALUES('EURUSD', 1.0825, 'above');"
        "INSERT INTO kv_store(k, v) VALUES('view_state:11', '{}');"
        "INSERT INTO tool_templates(tool, mode, name, settings_json) VALUES('trend', 'normal', 'Red', '{}');"
        "INSERT INTO remote_account_symbol_mappings(account_id, system_symbol, broker_symbol) "
        "  VALUES(5, 'EURUSD', 'EURUSD.r');"
        "INSERT INTO candles(symbol, tf, t, o, h, l, c) VALUES('EURUSD', 'M1', 60, 1, 1, 1, 1);");
    ASSERT_TRUE(
        test::write_file(QDir(source_dir).filePath("settings.json"), R"({"theme": "dark", "b": [1, 2]})"));
    // A file with nothing but white space counts as an empty object on export, not as a parse
    // error.
    ASSERT_TRUE(test::write_file(QDir(source_dir).filePath("diagnosis_settings.json"), "  \n"));
    // The byte-order mark ahead of otherwise valid JSON makes this file one that the export leaves
    // out.
    ASSERT_TRUE(test::write_file(QDir(source_dir).filePath("watchlist.json"), "\xEF\xBB\xBF{\"a\": 1}"));
  }

  // Gives the target something for each outcome of a restore: display.settings is overwritten,
  // stale.preference disappears because the archive lacks it, and the three other keys survive
  // because they are not exportable. Many tests later look for the value "old" to prove that a
  // refused import changed nothing.
  void fill_target() {
    sqlite::Database db(target_db);
    for (const auto& [k, v] :
         std::vector<std::pair<std::string, std::string>>{{"display.settings", "old"},
                                                          {"stale.preference", "1"},
                                                          {"general.desktop_token", "target-token"},
                                                          {"broker_gateway.client_instance_id", "instance-b"},
                                                          {"journal.entries.v1", "target-entries"}})
      db.execute("INSERT INTO app_state(k, v) VALUES(?, ?)", {k, v});
    // Chart 99 and its drawing must give way to the archived rows, while symbols is no archived
    // table and must keep its row.
    db.exec(
        "INSERT INTO charts(chart_id, symbol, tf) VALUES(99, 'GBPUSD', 'D1');"
        "INSERT INTO drawings(drawing_id, symbol, type, owner_chart_id, points_json, props_json) "
        "  VALUES('old', 'GBPUSD', 'hline', 99, '[]', '{}');"
        "INSERT INTO symbols(name, priority) VALUES('GBPUSD', 1);");
  }

  // The archive exported from the source, with its payload replaced.
  QString archive_with_payload(const Json& payload, Json manifest_changes = Json::object()) {
    const QString path = tmp.filePath("crafted.vtlsettings");
    // The digest is taken from the same string that is stored, so a crafted payload passes the
    // integrity check and reaches the later checks, unless manifest_changes replaces the digest
    // itself.
    const std::string text = _archive_json(payload);
    Json manifest = {{"magic", SETTINGS_ARCHIVE_MAGIC},
                     {"schema_version", 1},
                     {"payload_member", "data/payload.json"},
                     {"payload_sha256", _sha256_hex(text)}};
    // The update overwrites top-level keys and does not remove any: a change to nullptr leaves the
    // key in place with a JSON null. The path is the same for each call, so a new archive replaces
    // the one before.
    manifest.update(manifest_changes);
    _atomic_zip_write(path, {{"manifest.json", _archive_json(manifest)}, {"data/payload.json", text}});
    return path;
  }

  // Runs an import into the target and returns the message of an ArchiveError, or "no error" when
  // it succeeds. Another type of exception is not caught and fails the calling test.
  std::string import_error(const QString& archive) {
    try {
      import_user_settings(target_db, target_dir, archive, &clock);
    } catch (const ArchiveError& e) {
      return e.what();
    }
    return "no error";
  }

  // Gives bare file names, not paths. The list is empty while the backups folder does not exist,
  // which lets a test show that an import stopped before it made a copy.
  QStringList backups() const {
    return QDir(QDir(target_dir).filePath("backups")).entryList({"*.sqlite"}, QDir::Files);
  }

  // The folder is removed with its contents when the fixture is destroyed, and since GoogleTest
  // builds a new fixture for each test, no archive or backup leaks into the next one.
  QTemporaryDir tmp;
  QString source_dir, target_dir, source_db, target_db;
  // No test moves this clock, so the time in the manifest and the stamp in a backup name can be
  // computed again for comparison, and two restores fall within the same second.
  ManualClock clock{1'772'350'805'000};
};

// Follows the settings through the whole trip: the counts of the export, the bytes in the archive,
// the target after the restore, the backup, and a second restore of the same archive.
TEST_F(SettingsArchive, ExportThenRestoreRoundTripsTheSettings) {
  fill_source();
  fill_target();
  const SettingsExportResult exported =
      export_user_settings(source_db, source_dir, tmp.filePath("mine"), "1.2.3", &clock);
  EXPECT_EQ(exported.path, tmp.filePath("mine.vtlsettings"));
  EXPECT_EQ(exported.app_state_count, 2);  // display.settings, journal.settings.v1
  EXPECT_EQ(exported.table_row_count, 9);
  EXPECT_EQ(exported.file_count, 2);  // the file with a byte-order mark does not parse

  // The order of the members is part of the check: the manifest comes first, so indexes 0 and 1
  // below are fixed.
  const auto members = test::read_zip(exported.path);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "manifest.json");
  EXPECT_EQ(members[1].name, "data/payload.json");
  const Json manifest = Json::parse(members[0].data);
  EXPECT_EQ(manifest["magic"], "vantrel-user-settings");
  EXPECT_EQ(manifest["app_version"], "1.2.3");
  EXPECT_EQ(manifest["created_at_utc"], _archive_utc_text(clock.wall_ms()));
  // The digest covers the payload bytes as stored, not the parsed JSON, so a change in formatting
  // alone would also break it.
  EXPECT_EQ(manifest["payload_sha256"], _sha256_hex(members[1].data));
  EXPECT_EQ(manifest["security"], (Json{{"credentials_included", false}, {"tokens_included", false}}));
  const Json payload = Json::parse(members[1].data);
  // Only eight of the twelve tables have rows in the source, so the empty ones are listed too.
  // That matters on import, where a table named in the payload is emptied and one left out is not.
  EXPECT_EQ(payload["tables"].size(), 12u);
  EXPECT_EQ(payload["files"]["diagnosis_settings.json"], Json::object());
  EXPECT_FALSE(payload["files"].contains("watchlist.json"));
  // Searching the raw text instead of looking up keys also catches a credential that slipped into
  // another part of the payload.
  EXPECT_EQ(members[1].data.find("source-token"), std::string::npos);
  EXPECT_EQ(members[1].data.find("hunter2"), std::string::npos);
  EXPECT_NE(members[1].data.find("ü"), std::string::npos) << "non-ASCII is kept as it is";
  EXPECT_EQ(members[1].data.find("\\u00fc"), std::string::npos);

  const SettingsImportResult restored = import_user_settings(target_db, target_dir, exported.path, &clock);
  EXPECT_EQ(restored.app_state_count, 2);
  EXPECT_EQ(restored.table_row_count, 9);
  EXPECT_EQ(restored.file_count, 2);

  sqlite::Database source(source_db);
  sqlite::Database target(target_db);
  // Equality with the source also proves that the target's own chart 99 and its drawing are gone,
  // since a leftover row would make the dumps differ.
  for (std::string_view table : SETTINGS_ARCHIVE_TABLES)
    EXPECT_EQ(dump_table(target, std::string(table)), dump_table(source, std::string(table))) << table;
  EXPECT_EQ(dump_table(target, "symbols").size(), 1u) << "tables outside the archive stay";
  EXPECT_TRUE(dump_table(target, "candles").empty());

  const auto state = app_state_of(target);
  EXPECT_EQ(state.at("display.settings"), R"({"scale": 1.25})");
  EXPECT_EQ(state.at("journal.settings.v1"), R"({"record_video": true})");
  EXPECT_FALSE(state.count("stale.preference")) << "exportable keys are replaced as a whole";
  // The three keys below existed in the target and are not exportable, so the restore neither
  // deletes them nor takes over the source's values.
  EXPECT_EQ(state.at("general.desktop_token"), "target-token");
  EXPECT_EQ(state.at("broker_gateway.client_instance_id"), "instance-b");
  EXPECT_EQ(state.at("journal.entries.v1"), "target-entries");
  EXPECT_FALSE(state.count("broker_gateway_reconnect_state:7"));

  // The file is written anew from parsed JSON, not copied: keys are sorted, the indent is two
  // spaces and there is no final newline, although the source had "theme" first on a single line.
  EXPECT_EQ(test::read_file(QDir(target_dir).filePath("settings.json")),
            "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"theme\": \"dark\"\n}");
  EXPECT_EQ(test::read_file(QDir(target_dir).filePath("diagnosis_settings.json")), "{}");
  EXPECT_FALSE(QFileInfo::exists(QDir(target_dir).filePath("watchlist.json")));

  // The safety copy holds the database as it was before.
  EXPECT_EQ(restored.backup_path,
            QDir(target_dir)
                .filePath("backups/vantrel_cache.before_settings_restore." +
                          QString::fromStdString(_archive_stamp(clock.wall_ms())) + ".sqlite"));
  // The backup must be a database that opens by itself and still holds the key and the drawing
  // that the restore removed.
  sqlite::Database backup(restored.backup_path);
  EXPECT_EQ(app_state_of(backup).at("stale.preference"), "1");
  EXPECT_EQ(dump_table(backup, "drawings").size(), 1u);

  // A second restore in the same second gets a copy of its own.
  const SettingsImportResult again = import_user_settings(target_db, target_dir, exported.path, &clock);
  // The clock has not moved, so the stamp is the same and the name gets the suffix _2. Without it
  // the second copy would overwrite the first, which holds the state before any restore.
  EXPECT_TRUE(
      again.backup_path.endsWith(QString::fromStdString(_archive_stamp(clock.wall_ms())) + "_2.sqlite"));
  EXPECT_EQ(backups().size(), 2);
  // Hidden files must be asked for, since on Unix a name that starts with a dot is otherwise not
  // listed.
  EXPECT_TRUE(QDir(target_dir).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The extension is added when missing and recognised in any mix of capitals. "b.VtlSettings" keeps
// its spelling and does not become "b.VtlSettings.vtlsettings".
TEST_F(SettingsArchive, OutputExtension) {
  EXPECT_EQ(export_user_settings(source_db, source_dir, tmp.filePath("a")).path,
            tmp.filePath("a.vtlsettings"));
  EXPECT_EQ(export_user_settings(source_db, source_dir, tmp.filePath("b.VtlSettings")).path,
            tmp.filePath("b.VtlSettings"));
}

TEST_F(SettingsArchive, APayloadChangedByOneByteFailsTheIntegrityCheck) {
  fill_source();
  fill_target();
  const QString path = export_user_settings(source_db, source_dir, tmp.filePath("mine")).path;
  auto members = test::read_zip(path);
  std::string& payload = members[1].data;
  // 'Q' becomes 'q', which keeps both the length and the JSON valid. Writing the archive again
  // also gives the member a matching ZIP checksum, so the SHA-256 in the manifest is what has to
  // notice the change.
  payload[payload.find("Quad")] = 'q';
  _atomic_zip_write(path, members);

  EXPECT_EQ(import_error(path), "Archive integrity check failed.");
  // No backup means that the digest was compared before the import began to touch the target.
  EXPECT_TRUE(backups().isEmpty());
  sqlite::Database target(target_db);
  EXPECT_EQ(app_state_of(target).at("display.settings"), "old");
}

TEST_F(SettingsArchive, UnsafeMemberNamesAreRefusedAndChangeNothing) {
  fill_target();
  const Json payload = {{"schema_version", 1},
                        {"app_state", {{"display.settings", "new"}}},
                        {"tables", Json::object()},
                        {"files", {{"settings.json", {{"x", 1}}}}}};
  const QString path = tmp.filePath("evil.vtlsettings");
  // Payload and digest are correct here, so the extra member "../x" is the one reason for refusal,
  // even though the import has no need to read it.
  const std::string text = _archive_json(payload);
  const Json manifest = {
      {"magic", SETTINGS_ARCHIVE_MAGIC}, {"schema_version", 1}, {"payload_sha256", _sha256_hex(text)}};
  _atomic_zip_write(
      path, {{"manifest.json", _archive_json(manifest)}, {"data/payload.json", text}, {"../x", "boom"}});

  EXPECT_EQ(import_error(path), "Could not read the Vantrel archive: unsafe member name '../x'");
  EXPECT_TRUE(backups().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(QDir(target_dir).filePath("settings.json")));
  sqlite::Database target(target_db);
  EXPECT_EQ(app_state_of(target).at("display.settings"), "old");

  // Here the members in the archive have ordinary names and the bad one stands in the manifest, so
  // that value has to pass the same check.
  EXPECT_EQ(import_error(archive_with_payload(payload, {{"payload_member", "../data/payload.json"}})),
            "Could not read the Vantrel archive: unsafe member name '../data/payload.json'");

  // Covers a parent step at the start or in the middle, backslashes, absolute paths and drive
  // letters of either case.
  for (const char* bad : {"../x", "a/../../x", "..\\x", "/etc/passwd", "\\server\\x", "C:x", "c:/x", ".."})
    EXPECT_TRUE(_is_unsafe_member_name(bad)) << bad;
  // Two dots count only when they are a whole path part: "a..b/c", "..x" and "x.." are plain
  // names.
  for (const char* fine : {"data/payload.json", "a..b/c", "..x", "x..", "reports/trades.csv"})
    EXPECT_FALSE(_is_unsafe_member_name(fine)) << fine;
}

// A payload whose directory entry declares a few bytes but inflates past
// the limit: the reader must count what it inflates.
TEST_F(SettingsArchive, APayloadThatInflatesPastItsLimitIsRefused) {
  fill_target();
  const qint64 size = MAX_SETTINGS_PAYLOAD_BYTES + 65536;
  // A run of one repeated character deflates to a tiny fraction of its size, so the archive stays
  // small while its content exceeds the limit by 65536 bytes.
  const std::string bomb(static_cast<std::size_t>(size), ' ');
  const QString path = tmp.filePath("bomb.vtlsettings");
  // The digest "0" can never match, so the expected size message also shows that the limit is
  // applied before the digest is compared.
  const Json manifest = {{"magic", SETTINGS_ARCHIVE_MAGIC}, {"schema_version", 1}, {"payload_sha256", "0"}};
  const std::string manifest_text = _archive_json(manifest);
  {
    // Level 1 keeps the test quick.
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    // The last argument of zip_source_buffer is 0, so libzip neither copies nor frees the data. It
    // reads the buffers in zip_close, which is why both strings are declared outside this block.
    for (const auto* m : {&manifest_text, &bomb}) {
      // The two addresses are compared, not the texts, to tell which member is being added.
      const char* name = m == &bomb ? "data/payload.json" : "manifest.json";
      const zip_int64_t index = zip_file_add(za, name, zip_source_buffer(za, m->data(), m->size(), 0), 0);
      zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    ASSERT_EQ(zip_close(za), 0);
  }

  // Declared over the limit.
  EXPECT_EQ(import_error(path), "Archive payload is too large.");

  // Declared as 2 bytes in both headers.
  QByteArray bytes = test::read_file(path);
  const QByteArray name = "data/payload.json";
  // Overwrites the uncompressed size in the first header that has the given signature and belongs
  // to the payload. The offsets count from the signature. It returns false when no header fits, so
  // that a changed layout fails the test instead of leaving the archive unpatched.
  const auto patch = [&](const QByteArray& signature, int name_offset, int size_offset) {
    for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
      // The manifest has headers with the same signature, and compressed data may contain those
      // four bytes by chance, so the name decides.
      if (bytes.mid(at + name_offset, name.size()) != name) continue;
      // ZIP stores the size as four bytes with the lowest first, so 2 is written as 02 00 00 00.
      bytes[at + size_offset] = 2;
      for (int i = 1; i < 4; ++i) bytes[at + size_offset + i] = 0;
      return true;
    }
    return false;
  };
  // A local header has its size field at byte 22 and the name at 30; in the central directory they
  // are at 24 and 46. Both are patched so that the two declarations agree.
  ASSERT_TRUE(patch(QByteArray("PK\x03\x04", 4), 30, 22));
  ASSERT_TRUE(patch(QByteArray("PK\x01\x02", 4), 46, 24));
  ASSERT_TRUE(test::write_file(path, bytes));

  // The same message must now come from counting inflated bytes, as the declared 2 bytes are well
  // within the limit.
  EXPECT_EQ(import_error(path), "Archive payload is too large.");
  EXPECT_TRUE(backups().isEmpty());
  sqlite::Database target(target_db);
  EXPECT_EQ(app_state_of(target).at("display.settings"), "old");
}

// Each case departs from an archive that would be accepted, and the exact message shows which
// check stopped it.
TEST_F(SettingsArchive, ManifestAndPayloadChecks) {
  const Json good = {{"schema_version", 1},
                     {"app_state", Json::object()},
                     {"tables", Json::object()},
                     {"files", Json::object()}};
  struct Case {
    Json payload;
    Json manifest_changes;
    std::string error;
  };
  // Manifest changes test the magic, the version, the digest and the member name. In the last two
  // cases the payload is at fault: its digest is right, so it passes the integrity check and fails
  // on its shape, first as a list, then with a list where the tables object belongs.
  const std::vector<Case> cases = {
      {good, {{"magic", "vantrel-trade-history"}}, "This file is not a compatible Vantrel archive."},
      {good, {{"magic", nullptr}}, "This file is not a compatible Vantrel archive."},
      {good, {{"schema_version", 2}}, "This Vantrel archive version is not supported."},
      {good,
       {{"schema_version", nullptr}},
       "Could not read the Vantrel archive: the schema version is not a number: null"},
      {good, {{"payload_sha256", ""}}, "Archive integrity check failed."},
      {good,
       {{"payload_member", "data/other.json"}},
       "Could not read the Vantrel archive: There is no item named 'data/other.json' in the archive"},
      {Json::array({1}), Json::object(), "Archive payload is invalid."},
      {{{"app_state", Json::object()}, {"tables", Json::array()}, {"files", Json::object()}},
       Json::object(),
       "Settings archive payload is incomplete."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(import_error(archive_with_payload(c.payload, c.manifest_changes)), c.error);

  // A version written as text and a digest in capitals are fine.
  const std::string text = _archive_json(good);
  QString upper = QString::fromStdString(_sha256_hex(text)).toUpper();
  EXPECT_EQ(import_error(archive_with_payload(
                good, {{"schema_version", "1"}, {"payload_sha256", upper.toStdString()}})),
            "no error");

  const QString not_zip = tmp.filePath("plain.vtlsettings");
  ASSERT_TRUE(test::write_file(not_zip, "just text"));
  // rfind with position 0 compares only at the start, so this is a prefix test. The rest of the
  // message is left open.
  EXPECT_EQ(import_error(not_zip).rfind("Could not read the Vantrel archive: ", 0), 0u);
  EXPECT_EQ(import_error(tmp.filePath("missing.vtlsettings")),
            "Settings archive was not found: " +
                QDir::toNativeSeparators(tmp.filePath("missing.vtlsettings")).toStdString());

  const QString broken = tmp.filePath("broken.vtlsettings");
  // The digest of "{" is correct, so the import gets past the integrity check and fails when it
  // parses the payload.
  const Json manifest = {
      {"magic", SETTINGS_ARCHIVE_MAGIC}, {"schema_version", 1}, {"payload_sha256", _sha256_hex("{")}};
  _atomic_zip_write(broken, {{"manifest.json", _archive_json(manifest)}, {"data/payload.json", "{"}});
  EXPECT_EQ(import_error(broken).rfind("Archive payload is invalid: ", 0), 0u);
  // "[1]" is valid JSON but no object. The payload member is absent too, yet the manifest is what
  // gets reported, so it is judged first.
  _atomic_zip_write(broken, {{"manifest.json", "[1]"}});
  EXPECT_EQ(import_error(broken), "Archive manifest is invalid.");

  // The declared-size limit of the manifest.
  _atomic_zip_write(broken, {{"manifest.json", std::string(MAX_ARCHIVE_MANIFEST_BYTES + 1, ' ')}});
  // Spaces alone are no valid JSON either, so this message shows that the size is checked before
  // parsing.
  EXPECT_EQ(import_error(broken), "Archive manifest is too large.");
}

TEST_F(SettingsArchive, TablesTheArchiveNamesAreReplacedOthersStay) {
  fill_target();
  {
    // The inner block closes this connection before the import opens the same database.
    sqlite::Database db(target_db);
    db.exec(
        "INSERT INTO kv_store(k, v) VALUES('keep', 'me'); INSERT INTO price_alerts(symbol, price, condition) "
        "VALUES('X', 1, 'above')");
  }
  // charts without drawings: the cascade empties drawings too.
  const Json payload = {
      {"schema_version", 1},
      {"app_state", Json::object()},
      {"tables",
       {{"charts", Json::array({{{"chart_id", 5}, {"symbol", "EURUSD"}, {"tf", "M1"}, {"extra", 1}},
                                "not a row",
                                {{"unrelated", 1}}})},
        {"price_alerts", "not a list"},
        {"unknown_table", Json::array({{{"a", 1}}})}}},
      {"files", Json::object()}};
  // Of the three entries for charts one is stored: its unknown column "extra" is dropped, while
  // the text and the row without a known column are skipped. The unknown table adds nothing, so
  // the count is 1.
  const SettingsImportResult result =
      import_user_settings(target_db, target_dir, archive_with_payload(payload), &clock);
  EXPECT_EQ(result.table_row_count, 1);
  sqlite::Database target(target_db);
  EXPECT_EQ(dump_table(target, "charts").size(), 1u);
  EXPECT_TRUE(dump_table(target, "drawings").empty());
  // A named table is emptied even when its value is not a list, while kv_store, which the payload
  // does not name, keeps its row.
  EXPECT_TRUE(dump_table(target, "price_alerts").empty());
  EXPECT_EQ(dump_table(target, "kv_store").size(), 1u);
  // An empty app_state object still clears the exportable keys, as they are replaced as a set; the
  // token is outside that set and stays.
  EXPECT_EQ(app_state_of(target).count("display.settings"), 0u);
  EXPECT_EQ(app_state_of(target).at("general.desktop_token"), "target-token");
}

TEST_F(SettingsArchive, AFailingRowRollsTheWholeRestoreBack) {
  fill_target();
  const std::vector<Json> bad_tables = {
      // A drawing whose chart is not restored.
      {{"drawings", Json::array({{{"drawing_id", "x"},
                                  {"symbol", "S"},
                                  {"type", "t"},
                                  {"owner_chart_id", 1234},
                                  {"points_json", "[]"},
                                  {"props_json", "{}"}}})}},
      // A value that has no column form.
      {{"kv_store", Json::array({{{"k", "a"}, {"v", Json::object()}}})}},
      // The same key twice.
      {{"kv_store", Json::array({{{"k", "a"}, {"v", "1"}}, {{"k", "a"}, {"v", "2"}}})}}};
  // The payload also carries a new display.settings and a settings file. Had any part been kept
  // after the failing row, the old value would be gone or the file would exist.
  for (const Json& tables : bad_tables) {
    const Json payload = {{"schema_version", 1},
                          {"app_state", {{"display.settings", "new"}}},
                          {"tables", tables},
                          {"files", {{"settings.json", Json::object()}}}};
    EXPECT_EQ(import_error(archive_with_payload(payload)).rfind("Could not restore Vantrel settings: ", 0),
              0u)
        << tables.dump();
    sqlite::Database target(target_db);
    EXPECT_EQ(app_state_of(target).at("display.settings"), "old");
    EXPECT_EQ(dump_table(target, "drawings").size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(QDir(target_dir).filePath("settings.json")));
  }
  // The backup is made before the transaction and is not deleted when that fails, so three failed
  // restores leave three copies, with distinct names although the clock stands still.
  EXPECT_EQ(backups().size(), 3);
}

TEST_F(SettingsArchive, ASettingsFileThatCannotBeWrittenNamesTheBackup) {
  fill_target();
  // A folder in the file's place cannot be replaced by a file.
  QDir().mkpath(QDir(target_dir).filePath("settings.json/inside"));
  const Json payload = {{"schema_version", 1},
                        {"app_state", {{"display.settings", "new"}}},
                        {"tables", Json::object()},
                        {"files", {{"settings.json", {{"a", 1}}}}}};
  // The database is committed before the files are written and is not undone when a file fails.
  // The message therefore has to say that the restore is partial and where the backup lies.
  const std::string error = import_error(archive_with_payload(payload));
  EXPECT_EQ(error.rfind("Database settings were restored, but a settings file could not be written: ", 0), 0u)
      << error;
  // This one is fatal on failure, because backups()[0] below needs an entry.
  ASSERT_EQ(backups().size(), 1);
  EXPECT_NE(
      error.find(
          ". A recovery backup is available at " +
          QDir::toNativeSeparators(QDir(target_dir).filePath("backups/" + backups()[0])).toStdString() + "."),
      std::string::npos)
      << error;
  sqlite::Database target(target_db);
  EXPECT_EQ(app_state_of(target).at("display.settings"), "new");
  // The temporary file next to the target must be removed after the failed replacement. Its name
  // starts with a dot, hence the Hidden filter.
  EXPECT_TRUE(QDir(target_dir).entryList({".settings.json.*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SettingsArchive, MissingDatabase) {
  const QString missing = tmp.filePath("none.sqlite");
  try {
    export_user_settings(missing, source_dir, tmp.filePath("x"));
    // Reached only when the export does not throw; without it a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const ArchiveError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Vantrel database was not found: " + QDir::toNativeSeparators(missing).toStdString());
  }
  // This variant reports the same message in its result instead of throwing. The archive does not
  // exist either, so the database is checked first.
  const auto result = try_import_user_settings(missing, target_dir, tmp.filePath("x"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            "Vantrel database was not found: " + QDir::toNativeSeparators(missing).toStdString());
  // SQLite by default creates a database that it is asked to open, so the check has to come before
  // opening, or an empty file would be left here.
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// The near misses matter most: "sessions_payload" is exported but "sessions_payload_cache_v2" is
// not, and "journal.settings.v1" is but "journal.entries.v1" is not.
TEST(ArchiveKeys, ExportableAppStateKeys) {
  for (const char* key : {"display.settings", "journal.settings.v1", "general.theme", "sessions_payload",
                          "chart_panel_settings"})
    EXPECT_TRUE(_is_exportable_app_state_key(key)) << key;
  // Blank keys are refused, and the padded " General.Desktop_Token " shows that spaces and
  // capitals do not get a key past the filter.
  for (const char* key : {"",
                          "  ",
                          " General.Desktop_Token ",
                          "journal.entries.v1",
                          "trade_accounts.remote_cache.v1",
                          "broker_gateway.client_instance_id",
                          "mt5_proxy_session",
                          "MT5_PROXY_x",
                          "broker_gateway.reconnect.1",
                          "broker_gateway_reconnect_state:42",
                          "symbol_catalog_sync_at",
                          "chart_symbol_metadata_sync_x",
                          "sessions_payload_cache_v2",
                          "sessions_payload_expires",
                          "relay.password",
                          "x.passwd",
                          "my_secret",
                          "Authorization",
                          "x.access_token",
                          "refresh_token",
                          "session_token.y",
                          "api_key",
                          "myApiKey"})
    EXPECT_FALSE(_is_exportable_app_state_key(key)) << key;
}

TEST(ArchiveWrite, AFailedWriteLeavesTheOldArchiveAndNoTemporaryFile) {
  QTemporaryDir tmp;
  // The folder "out" does not exist yet, so the writer has to create it.
  const QString target = tmp.filePath("out/a.vtlsettings");
  _atomic_zip_write(target, {{"manifest.json", "{}"}});
  EXPECT_EQ(test::read_zip(target).size(), 1u);
  // The second write replaces the archive as a whole. Had it added to the old one, there would be
  // two manifests and three members.
  _atomic_zip_write(target, {{"manifest.json", "{}"}, {"data/payload.json", "{}"}});
  EXPECT_EQ(test::read_zip(target).size(), 2u);

  const QString blocked = tmp.filePath("out/blocked.vtlsettings");
  // A folder that is not empty cannot be replaced by a file, which makes the last step of the
  // write fail after the temporary file was made.
  QDir().mkpath(blocked + "/inside");
  EXPECT_THROW(_atomic_zip_write(blocked, {{"manifest.json", "{}"}}), ArchiveError);
  EXPECT_EQ(QDir(tmp.filePath("out")).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).size(), 0);
  EXPECT_EQ(test::read_zip(target).size(), 2u);
}

}  // namespace user_archives_test
}  // namespace vantrel
