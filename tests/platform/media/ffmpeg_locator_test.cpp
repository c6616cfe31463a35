/*
 * Runs locate_ffmpeg() against files in temporary directories, first with the variable named by
 * FFMPEG_ENV pointing at them and then with PATH deciding. write_file makes the candidates, and a
 * ScopedEnv in an inner scope holds each setting while the lookup reads it. Both tests expect a
 * lookup to carry either a path or a reason for its absence.
 */
#include "platform/media/ffmpeg_locator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "support/scoped_env.h"

namespace vantrel::platform {
namespace ffmpeg_locator_test {

using test::ScopedEnv;

QString write_file(const QTemporaryDir& dir, const QString& name, bool executable) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\nexit 0\n");
  file.close();
  // Permissions are set outright after the write, so the owner's execute bit is the one difference
  // between a runnable and a plain file.
  QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
  if (executable) perms |= QFile::ExeOwner;
  file.setPermissions(perms);
  return path;
}

TEST(FfmpegLocator, TheVariableNamesTheOnlyFileUsed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString runnable = write_file(dir, "my-ffmpeg", true);
  const QString plain = write_file(dir, "not-runnable", false);
  struct Case {
    QString value;
    bool found;
    const char* reason_part;
  };
  // The directory shows that an execute bit is not enough: the temporary directory has one for its
  // owner, yet it is refused like the plain file.
  const Case cases[] = {
      {runnable, true, ""},
      {plain, false, "not an executable file"},
      {dir.path(), false, "not an executable file"},
      {dir.filePath("missing"), false, "missing file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    ScopedEnv env(FFMPEG_ENV, c.value.toStdString());
    const FfmpegLookup lookup = locate_ffmpeg();
    EXPECT_EQ(!lookup.path.isEmpty(), c.found);
    EXPECT_EQ(lookup.reason.isEmpty(), c.found);
    EXPECT_TRUE(lookup.reason.contains(QLatin1String(c.reason_part))) << lookup.reason.toStdString();
    if (c.found) {
      EXPECT_EQ(ffmpeg_executable(), runnable);
    }
  }
}

TEST(FfmpegLocator, WithoutTheVariableTheSearchPathDecides) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString runnable = write_file(dir, "ffmpeg", true);
  // Keeps a value inherited from the caller's environment from deciding the lookup before PATH is
  // tried.
  ScopedEnv unset_variable(FFMPEG_ENV, std::string());
  {
    // PATH is replaced rather than extended, so an ffmpeg installed on the machine cannot be found
    // instead.
    ScopedEnv path("PATH", dir.path().toStdString());
    EXPECT_EQ(locate_ffmpeg().path, runnable);
  }
  {
    QTemporaryDir empty;
    ScopedEnv path("PATH", empty.path().toStdString());
    const FfmpegLookup lookup = locate_ffmpeg();
    EXPECT_TRUE(lookup.path.isEmpty());
    EXPECT_EQ(lookup.reason, QStringLiteral("ffmpeg was not found on the search path"));
  }
}

}  // namespace ffmpeg_locator_test
}  // namespace vantrel::platform
