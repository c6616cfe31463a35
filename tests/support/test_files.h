#pragma once
// Small file helpers for tests that lay out data folders.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace vantrel::test {

// Writes the bytes, creating the parent folders; false when it could not.
inline bool write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The file's bytes, or nothing when it cannot be read.
inline QByteArray read_file(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An MP4 box of the given type and size, the rest zeros.
inline QByteArray mp4_box(const char* type, int size) {
  QByteArray bytes(size, '\0');
  bytes[0] = char((size >> 24) & 0xff);
  bytes[1] = char((size >> 16) & 0xff);
  bytes[2] = char((size >> 8) & 0xff);
  bytes[3] = char(size & 0xff);
  bytes.replace(4, 4, type);
  return bytes;
}

// The smallest file the journal counts as a finished, playable video.
inline QByteArray playable_mp4() {
  return mp4_box("ftyp", 24) + mp4_box("free", 4096) + mp4_box("moov", 64);
}

}  // namespace vantrel::test
