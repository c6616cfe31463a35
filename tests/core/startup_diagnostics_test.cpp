/*
 * Checks the startup log, which appends one JSON object per line and moves a full file to numbered
 * backups. The fixture builds loggers on a temporary path with a manual clock, so times and record
 * lengths can be predicted. Records are read back from disk to check header order, redaction and
 * size limits, and files of a chosen size drive the rotation tests. The last test leaves the
 * fixture and uses the default paths and the shared logger.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <limits>

#include "core/clock.h"
#include "core/config.h"
#include "core/startup_diagnostics.h"

namespace vantrel {
namespace startup_diagnostics_test {

// Records end with a newline, so splitting leaves an empty last piece that is skipped. A line that
// does not parse is kept as the string "unparsed", so it still counts in size checks. A missing
// file gives an empty list.
std::vector<Json> read_records(const QString& path) {
  QFile f(path);
  std::vector<Json> out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    auto parsed = parse_json(line.toStdString());
    out.push_back(parsed ? *parsed : Json("unparsed"));
  }
  return out;
}

// Fills a file to an exact size for the rotation tests, where the length matters and the content
// does not. The parent folder has to exist already.
void write_bytes(const QString& path, qint64 size) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray(size, 'x'));
}

class StartupLog : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  // Wall time in milliseconds, then a separate running time that starts at 5000. The logger sees
  // later advances of this clock, so the clock has to outlive it.
  ManualClock clock_{1'738'311'302'123, 5'000};
  QString path() const { return dir_.path() + "/diagnosis/startup_local_meta.jsonl"; }
  StartupLocalMetaLogger make(qint64 max_bytes = STARTUP_LOG_DEFAULT_MAX_BYTES, int backups = 4) {
    StartupLocalMetaLogger::Options o;
    o.path = path();
    o.max_bytes = max_bytes;
    o.backup_count = backups;
    return StartupLocalMetaLogger(o, clock_);
  }
};

TEST_F(StartupLog, RecordHeaderComesFirstAndCannotBeOverwritten) {
  // The logger is made before the clock moves, because elapsed_ms counts from its creation: the
  // result is 250, not 5250.
  auto logger = make();
  clock_.advance_ms(250);
  ASSERT_TRUE(logger.log("local_meta_connection_started",
                         {{"pid", 1}, {"event", "forged"}, {"attempt_id", 7}, {"reason", "startup"}}));
  EXPECT_EQ(logger.last_error(), "");
  const auto records = read_records(path());
  ASSERT_EQ(records.size(), 1u);
  const Json& r = records[0];
  std::vector<std::string> keys;
  // Iteration follows insertion order, so this shows the header keys coming before the caller's
  // own fields.
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"ts_utc",     "epoch_ms",    "elapsed_ms", "event",
                                             "pid",        "instance_id", "thread",     "app_version",
                                             "attempt_id", "reason"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(r["ts_utc"], "2025-01-31T08:15:02.373Z");
  EXPECT_EQ(r["epoch_ms"], 1'738'311'302'373);
  EXPECT_EQ(r["elapsed_ms"], 250);
  EXPECT_EQ(r["event"], "local_meta_connection_started");
  // The caller's forged pid of 1 was dropped in favour of the real one, like the forged event
  // above.
  EXPECT_NE(r["pid"], 1);
  EXPECT_EQ(r["instance_id"], process_instance_id());
  EXPECT_EQ(r["thread"], "MainThread");
  EXPECT_EQ(r["app_version"], config::app_version().toStdString());
  EXPECT_EQ(r["attempt_id"], 7);

  // Compact, one line, non-ASCII as it is.
  ASSERT_TRUE(logger.log("", {{"note", "سلام"}}));
  QFile f(path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  // Two records with a newline after each split into three pieces, the last one empty.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].startsWith("{\"ts_utc\":\""));
  // An empty event name is logged as "unknown".
  EXPECT_TRUE(lines[1].contains("\"event\":\"unknown\""));
  EXPECT_TRUE(lines[1].endsWith("\"note\":\"سلام\"}"));
}

TEST_F(StartupLog, CredentialsAndBoundsInFields) {
  auto logger = make();
  Json deep = "leaf";
  // Eight wraps make the value deeper than the logger will follow.
  for (int i = 0; i < 8; ++i) deep = Json{{"d", deep}};
  Json list = Json::array();
  for (int i = 0; i < 150; ++i) list.push_back(i);
  ASSERT_TRUE(
      logger.log("local_meta_connection_failed", {{"desktop_token", "t1"},
                                                  {"X-Auth-Token", "t2"},
                                                  {"broker_password_blob", "b"},
                                                  {"accessToken", "t3"},
                                                  {"tokens", "t4"},
                                                  {"session", "relay-1::relaytoken"},
                                                  {"error", "GET /x?password=p1&symbol=EURUSD failed"},
                                                  {"header", "Authorization: Bearer abc"},
                                                  {"url", "https://user:pw@host/path"},
                                                  {"deep", deep},
                                                  {"list", list},
                                                  {"nan", std::numeric_limits<double>::quiet_NaN()},
                                                  {"blob", Json::binary(std::vector<std::uint8_t>(10, 0))},
                                                  {"long", std::string(5000, 'z')}}));
  const Json r = read_records(path()).at(0);
  // The key name decides here, whatever the value is. Upper case, dashes, camel case, a plural and
  // a longer name around the word are all matched.
  for (const char* k : {"desktop_token", "X-Auth-Token", "broker_password_blob", "accessToken", "tokens"})
    EXPECT_EQ(r[k], "[REDACTED]") << k;
  // The part from "::" on is cut off, and the part before it stays readable.
  EXPECT_EQ(r["session"], "relay-1");
  // Inside free text just the secret's value is replaced, up to the "&", so the symbol remains
  // useful for diagnosis.
  EXPECT_EQ(r["error"], "GET /x?password=[REDACTED]&symbol=EURUSD failed");
  // The marker appears twice, once for the scheme word and once for the credential after it.
  EXPECT_EQ(r["header"], "Authorization:[REDACTED] [REDACTED]");
  EXPECT_EQ(r["url"], "https://[REDACTED]@host/path");
  Json at = r["deep"];
  // Six steps below the field's value the marker stands in place of the remaining levels.
  for (int level = 1; level < 7; ++level) at = at["d"];
  EXPECT_EQ(at, "[MAX_DEPTH]");
  // Of 150 items the first 100 are kept, and one marker at index 100 gives the number dropped.
  EXPECT_EQ(r["list"].size(), 101u);
  EXPECT_EQ(r["list"][100], "[TRUNCATED:50]");
  // JSON has no NaN, so the value is written as text.
  EXPECT_EQ(r["nan"], "nan");
  EXPECT_EQ(r["blob"], "<bytes:10>");
  // The text is cut to 4096 characters and the suffix comes on top of that.
  EXPECT_EQ(r["long"].get<std::string>().size(), 4096u + std::string("...[truncated]").size());
}

TEST_F(StartupLog, RotatesBeforeARecordThatWouldPassTheLimit) {
  auto logger = make();
  // write_bytes does not create folders, and the logger has not written anything yet.
  QDir().mkpath(QFileInfo(path()).absolutePath());
  write_bytes(path(), 2'097'100);
  // 2,097,100 + 100 is 2,097,200, above the limit of 2,097,152, so the file moves. The return
  // value is an error text, empty on success and also when there is nothing to rotate.
  EXPECT_EQ(logger._rotate_if_needed(100), "");
  const QString backup1 = startup_log_rotated_path(path(), 1);
  EXPECT_TRUE(backup1.endsWith("/diagnosis/startup_local_meta.1.jsonl"));
  EXPECT_EQ(QFileInfo(backup1).size(), 2'097'100);
  EXPECT_FALSE(QFileInfo::exists(path()));

  // Through log(): a record that exactly fills the file stays in it; one
  // byte more moves the file to backup 1 first.
  ASSERT_TRUE(logger.log("e", {{"p", "a"}}));
  // The clock stands still and the fields are the same, so the later records have this same
  // length.
  const qint64 record = QFileInfo(path()).size();
  write_bytes(path(), 2'097'152 - record);
  ASSERT_TRUE(logger.log("e", {{"p", "a"}}));
  EXPECT_EQ(QFileInfo(path()).size(), 2'097'152);
  // An unchanged backup 1 proves that the exact fit did not rotate.
  EXPECT_EQ(QFileInfo(backup1).size(), 2'097'100);

  write_bytes(path(), 2'097'152 - record + 1);
  ASSERT_TRUE(logger.log("e", {{"p", "a"}}));
  EXPECT_EQ(QFileInfo(path()).size(), record);
  EXPECT_EQ(QFileInfo(backup1).size(), 2'097'152 - record + 1);
  // The earlier backup was shifted from 1 to 2 to make room, not overwritten.
  EXPECT_EQ(QFileInfo(startup_log_rotated_path(path(), 2)).size(), 2'097'100);

  // An empty file is never rotated, however large the record.
  write_bytes(path(), 0);
  EXPECT_EQ(logger._rotate_if_needed(10'000'000), "");
  EXPECT_TRUE(QFileInfo::exists(path()));
}

TEST_F(StartupLog, KeepsFourBackupsAndDropsTheOldest) {
  auto logger = make(256, 4);
  // Each record is longer than the limit: it lands whole in an empty file
  // and is rotated away before the next one.
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(logger.log("e", {{"n", i}, {"pad", std::string(300, 'p')}}));
  EXPECT_EQ(read_records(path()).at(0)["n"], 6);
  for (int k = 1; k <= 4; ++k) {
    const auto backup = read_records(startup_log_rotated_path(path(), k));
    ASSERT_EQ(backup.size(), 1u) << k;
    // After six records the live file holds 6 and backups 1 to 4 hold 5, 4, 3 and 2. Record 1 has
    // been dropped.
    EXPECT_EQ(backup[0]["n"], 6 - k) << k;
  }
  EXPECT_FALSE(QFileInfo::exists(startup_log_rotated_path(path(), 5)));

  // A second logger on the same path finds record 6 there. With no backups allowed, that file is
  // discarded before record 7 is written.
  auto no_backups = make(256, 0);
  ASSERT_TRUE(no_backups.log("e", {{"n", 7}, {"pad", std::string(300, 'p')}}));
  EXPECT_EQ(read_records(path()).size(), 1u);
  EXPECT_EQ(read_records(path()).at(0)["n"], 7);
}

TEST_F(StartupLog, UnwritableFolderReportsWithoutRaising) {
  // A plain file stands where a parent folder is needed, so creating the log folder fails whatever
  // rights the user has.
  QFile blocker(dir_.path() + "/not_a_folder");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.write("x");
  blocker.close();
  StartupLocalMetaLogger::Options o;
  o.path = dir_.path() + "/not_a_folder/diagnosis/log.jsonl";
  StartupLocalMetaLogger logger(o, clock_);
  EXPECT_FALSE(logger.log("startup_main_window_shown"));
  // Just the prefix is compared, because the rest of the message depends on the system.
  EXPECT_TRUE(logger.last_error().rfind("FileError: ", 0) == 0) << logger.last_error();

  // The next write that works clears the failure.
  ASSERT_TRUE(QFile::remove(blocker.fileName()));
  // The same logger recovers by itself: it creates the missing folders on this call.
  EXPECT_TRUE(logger.log("startup_main_window_shown"));
  EXPECT_EQ(logger.last_error(), "");
}

TEST(StartupLogDefaults, LimitsAreClampedAndPathsNamed) {
  StartupLocalMetaLogger::Options o;
  o.max_bytes = 10;
  o.backup_count = -3;
  o.max_string_chars = 5;
  StartupLocalMetaLogger logger(o);
  // Values below the minimum are raised to it: 10 to 256 bytes, -3 to 0 backups, 5 to 128
  // characters.
  EXPECT_EQ(logger.max_bytes(), 256);
  EXPECT_EQ(logger.backup_count(), 0);
  EXPECT_EQ(logger.max_string_chars(), 128);
  EXPECT_EQ(logger.path(), config::diag_dir() + "/startup_local_meta.jsonl");
  EXPECT_EQ(get_startup_local_meta_logger().max_bytes(), 2'097'152);
  EXPECT_EQ(get_startup_local_meta_logger().backup_count(), 4);
  // Without an extension the number goes at the end, not before the suffix.
  EXPECT_EQ(startup_log_rotated_path("/x/plainlog", 2), "/x/plainlog.2");
  const std::string& id = process_instance_id();
  const auto dash = id.find('-');
  ASSERT_NE(dash, std::string::npos);
  // The id is the process id, a dash and 12 more characters.
  EXPECT_EQ(id.size() - dash - 1, 12u);
  EXPECT_EQ(id.substr(0, dash), std::to_string(QCoreApplication::applicationPid()));

  ASSERT_TRUE(startup_local_meta_log("startup_qapplication_created", {{"ok", true}}));
  EXPECT_TRUE(QFileInfo::exists(startup_local_meta_log_file()));
  // The shared logger writes outside the fixture's temporary folder, so its file has to be removed
  // by hand.
  QFile::remove(startup_local_meta_log_file());
}

}  // namespace startup_diagnostics_test
}  // namespace vantrel
