#pragma once
// Helpers the two halves of the user archives share (settings archives in
// user_archives.cpp, trade-history archives in user_archives_history.cpp).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/user_archives.h"

namespace vantrel::user_archives_detail {

inline std::string native(const QString& path) {
  return QDir::toNativeSeparators(path).toStdString();
}

// libzip takes UTF-8 paths on Windows and the file system's bytes elsewhere.
inline QByteArray zip_path(const QString& path) {
#ifdef Q_OS_WIN
  return path.toUtf8();
#else
  return QFile::encodeName(path);
#endif
}

inline std::filesystem::path fs_path(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

// Flushes and puts the file's bytes on disk.
bool sync_file(QFile& file);

// Renames over an existing file in one step.
void rename_over(const QString& from, const QString& to);

// Any failure that is not ours reaches the caller as an ArchiveError with
// the failing operation's message.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const ArchiveError&) {
    throw;
  } catch (const std::exception& e) {
    throw ArchiveError(e.what());
  } catch (...) {
    throw ArchiveError("Unexpected failure while handling the archive.");
  }
}

}  // namespace vantrel::user_archives_detail
