#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "core/config.h"
#include "update/update_runner.h"

namespace vantrel::update {
namespace update_runner_test {

void write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
}

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UpdateRunner : public ::testing::Test {
 protected:
  QTemporaryDir root_;
  QString stage_ = root_.filePath("stage/0.4.0");
  QString install_ = root_.filePath("install");
  RunnerOptions quick_;

  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    QDir().mkpath(stage_);
    QDir().mkpath(install_);
    quick_.attempts = 3;
    quick_.pause = [this](int attempt, int) { pauses_.push_back(attempt); };
    // A stand-in for the program: it notes where and with what it started.
    quick_.program = root_.filePath("standin.sh");
    write(quick_.program,
          "#!/bin/sh\n{ pwd; echo \"$#\"; } > \"$0.started.tmp\" && mv \"$0.started.tmp\" \"$0.started\"\n");
    QFile::setPermissions(quick_.program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::remove(config::installed_version_file());
    QDir(updates_dir()).removeRecursively();
  }
  void TearDown() override {
    QFile::remove(config::installed_version_file());
    QDir(updates_dir()).removeRecursively();
  }

  QStringList args(const QString& version = {}) const {
    QStringList out{APPLY_UPDATE_SWITCH, stage_, install_};
    if (!version.isNull()) out << version;
    return out;
  }

  // What the stand-in noted once it ran: its folder and argument count.
  QByteArray started(int deadline_ms = 10000) const {
    QDeadlineTimer deadline(deadline_ms);
    const QString note = quick_.program + ".started";
    while (!QFile::exists(note) && !deadline.hasExpired()) QThread::msleep(10);
    return read(note);
  }

  std::vector<int> pauses_;
};

TEST_F(UpdateRunner, TheProgramStartsAgainInTheInstallFolder) {
  write(stage_ + "/vantrel", "new program");
  EXPECT_EQ(run_from_cli(args("0.4.0"), quick_), RUNNER_EXIT_OK);
  EXPECT_EQ(started(), QByteArray(QDir(install_).canonicalPath().toUtf8() + "\n0\n"));
}

TEST_F(UpdateRunner, AFailedUpdateStillStartsTheProgramToShowItsNote) {
  QDir(stage_).removeRecursively();
  EXPECT_EQ(run_from_cli(args("0.4.0"), quick_), RUNNER_EXIT_FAILED);
  EXPECT_TRUE(QFile::exists(update_failure_note_file()));
  EXPECT_EQ(started(), QByteArray(QDir(install_).canonicalPath().toUtf8() + "\n0\n"));
}

TEST_F(UpdateRunner, WithoutFoldersNothingIsStarted) {
  EXPECT_EQ(run_from_cli({APPLY_UPDATE_SWITCH, stage_}, quick_), RUNNER_EXIT_USAGE);
  EXPECT_EQ(started(300), QByteArray());
}

TEST_F(UpdateRunner, CopiesEveryEntryOverTheInstallFolder) {
  write(install_ + "/vantrel", "old program");
  write(install_ + "/_internal/old_only.so", "stale runtime file");
  write(install_ + "/keep.txt", "not in the update");
  write(stage_ + "/vantrel", "new program");
  write(stage_ + "/_internal/lib.so", "new runtime");
  write(stage_ + "/_internal/deep/data.bin", "nested");
  write(stage_ + "/.hidden", "dot file");
  const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'600'000'000);
  {
    QFile f(stage_ + "/vantrel");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
  }

  EXPECT_EQ(run_from_cli(args(" 0.4.0 "), quick_), RUNNER_EXIT_OK);

  EXPECT_EQ(read(install_ + "/vantrel"), "new program");
  EXPECT_EQ(QFileInfo(install_ + "/vantrel").lastModified(), stamp);
  EXPECT_EQ(read(install_ + "/_internal/lib.so"), "new runtime");
  EXPECT_EQ(read(install_ + "/_internal/deep/data.bin"), "nested");
  EXPECT_EQ(read(install_ + "/.hidden"), "dot file");
  // A folder is replaced whole, so nothing of the old runtime survives.
  EXPECT_FALSE(QFile::exists(install_ + "/_internal/old_only.so"));
  EXPECT_EQ(read(install_ + "/keep.txt"), "not in the update");
  EXPECT_EQ(read(config::installed_version_file()), "0.4.0");
  EXPECT_FALSE(QFileInfo::exists(stage_));
  EXPECT_FALSE(QFile::exists(update_failure_note_file()));
  EXPECT_EQ(pauses_, std::vector<int>{1});
}

TEST_F(UpdateRunner, WithoutBothFoldersNothingIsTouched) {
  write(stage_ + "/vantrel", "new program");
  EXPECT_EQ(run_from_cli({APPLY_UPDATE_SWITCH, stage_}, quick_), RUNNER_EXIT_USAGE);
  EXPECT_EQ(run_from_cli({APPLY_UPDATE_SWITCH}, quick_), RUNNER_EXIT_USAGE);
  EXPECT_TRUE(pauses_.empty());
  EXPECT_TRUE(QFile::exists(stage_ + "/vantrel"));
  EXPECT_FALSE(QFile::exists(install_ + "/vantrel"));
}

TEST_F(UpdateRunner, WithoutAVersionNoMarkerIsWritten) {
  write(stage_ + "/vantrel", "new program");
  EXPECT_EQ(run_from_cli(args(), quick_), RUNNER_EXIT_OK);
  EXPECT_EQ(read(install_ + "/vantrel"), "new program");
  EXPECT_FALSE(QFile::exists(config::installed_version_file()));
}

TEST_F(UpdateRunner, AFailedCopyKeepsTheStageAndRecordsNothing) {
  write(install_ + "/vantrel", "old program");
  write(stage_ + "/vantrel", "new program");
  // A link to nothing cannot be copied, whoever runs the runner.
  ASSERT_TRUE(QFile::link(root_.filePath("missing-library.so"), stage_ + "/libgone.so"));
  write(config::installed_version_file(), "0.3.8");

  EXPECT_EQ(run_from_cli(args("0.4.0"), quick_), RUNNER_EXIT_FAILED);

  EXPECT_EQ(pauses_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(read(config::installed_version_file()), "0.3.8");
  EXPECT_TRUE(QFileInfo(stage_).isDir());
  EXPECT_TRUE(QFileInfo(stage_ + "/libgone.so").isSymLink());
  const QString log = QString::fromUtf8(read(update_failure_note_file()));
  EXPECT_EQ(log, update_runner_log_file("0.4.0"));
  const QByteArray lines = read(log);
  EXPECT_TRUE(lines.contains("failed after 3 attempt(s)")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("libgone.so")) << lines.toStdString();
}

TEST_F(UpdateRunner, ALaterAttemptStartsOverAndMaySucceed) {
  write(stage_ + "/a.txt", "first");
  const QString missing = root_.filePath("arrives-later.so");
  ASSERT_TRUE(QFile::link(missing, stage_ + "/b.so"));
  quick_.pause = [&](int attempt, int) {
    pauses_.push_back(attempt);
    // The program holding the file has exited by the third attempt.
    if (attempt == 3) write(missing, "library");
  };
  EXPECT_EQ(run_from_cli(args("0.4.1"), quick_), RUNNER_EXIT_OK);
  EXPECT_EQ(pauses_, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(read(install_ + "/a.txt"), "first");
  EXPECT_EQ(read(install_ + "/b.so"), "library");
  EXPECT_EQ(read(config::installed_version_file()), "0.4.1");
  EXPECT_FALSE(QFileInfo::exists(stage_));
}

TEST_F(UpdateRunner, AMissingStageIsAFailureWithoutRetries) {
  QDir(stage_).removeRecursively();
  EXPECT_EQ(run_from_cli(args("0.4.0"), quick_), RUNNER_EXIT_FAILED);
  EXPECT_EQ(pauses_, std::vector<int>{1});
  EXPECT_FALSE(QFile::exists(config::installed_version_file()));
  EXPECT_TRUE(QFile::exists(update_failure_note_file()));
}

TEST_F(UpdateRunner, SuccessClearsAnOldFailureNote) {
  write(update_failure_note_file(), "/old/log");
  write(stage_ + "/vantrel", "new program");
  EXPECT_EQ(run_from_cli(args("0.4.0"), quick_), RUNNER_EXIT_OK);
  EXPECT_FALSE(QFile::exists(update_failure_note_file()));
}

TEST_F(UpdateRunner, ALinkLoopInTheStageEnds) {
  write(stage_ + "/pkg/file.txt", "content");
  ASSERT_TRUE(QFile::link(stage_ + "/pkg", stage_ + "/pkg/self"));
  EXPECT_EQ(run_from_cli(args(), quick_), RUNNER_EXIT_OK);
  EXPECT_EQ(read(install_ + "/pkg/file.txt"), "content");
}

TEST(UpdateRunnerNames, VersionTextStaysInsideTheUpdatesFolder) {
  EXPECT_EQ(update_runner_log_file("../../etc/x"), updates_dir() + "/apply_update_.._.._etc_x.log");
  EXPECT_EQ(update_runner_log_file(""), updates_dir() + "/apply_update.log");
}

}  // namespace update_runner_test
}  // namespace vantrel::update
