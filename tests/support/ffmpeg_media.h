#pragma once
// Real MP4 files made by the system's ffmpeg, for tests of code that reads or
// hands videos to ffmpeg, and a reader of a file's top-level box types.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>

#include <string>
#include <vector>

namespace vantrel::test {

inline QString system_ffmpeg() {
  return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// One second of a 320 x 240 test picture at 5 frames a second with a tone,
// H.264 and AAC; "moov" after "mdat" unless faststart. Empty when ffmpeg is
// missing or fails.
inline QByteArray ffmpeg_test_mp4(bool faststart = false) {
  const QString ffmpeg = system_ffmpeg();
  QTemporaryDir dir;
  if (ffmpeg.isEmpty() || !dir.isValid()) return {};
  const QString out = dir.filePath(QStringLiteral("clip.mp4"));
  QStringList args{"-y",        "-hide_banner",
                   "-loglevel", "error",
                   "-f",        "lavfi",
                   "-i",        "testsrc=size=320x240:rate=5",
                   "-f",        "lavfi",
                   "-i",        "sine=frequency=440:sample_rate=48000",
                   "-t",        "1",
                   "-c:v",      "libx264",
                   "-preset",   "ultrafast",
                   "-pix_fmt",  "yuv420p",
                   "-c:a",      "aac",
                   "-shortest"};
  if (faststart)
    args << "-movflags"
         << "+faststart";
  args << out;
  QProcess process;
  process.start(ffmpeg, args);
  if (!process.waitForFinished(60'000) || process.exitCode() != 0) return {};
  QFile file(out);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The types of the top-level boxes in file order (32-bit sizes only).
inline std::vector<std::string> mp4_top_boxes(const QByteArray& bytes) {
  std::vector<std::string> types;
  qsizetype at = 0;
  while (at + 8 <= bytes.size()) {
    const quint32 size = qFromBigEndian<quint32>(bytes.constData() + at);
    types.push_back(bytes.mid(at + 4, 4).toStdString());
    if (size < 8) break;
    at += size;
  }
  return types;
}

}  // namespace vantrel::test
