/*
 * Turns an event and its fields into one JSON line and appends it to a file that is rotated by
 * size. log builds the line first, and _write then creates the folder, rotates, appends and syncs
 * while holding the mutex. That mutex guards the file steps and last_error_, which each failed
 * step fills before false is returned. The free functions share one logger for the process, but
 * others can be built with their own path and clock.
 */
#include "core/startup_diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <array>

#include <unistd.h>

#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/redaction.h"
#include "core/result.h"

namespace vantrel {
namespace startup_diagnostics_cpp {

constexpr int EVENT_LIMIT = 160;

// These are the keys _build_line sets before it copies the caller's fields; a new header key has
// to be added here too, or a field could replace it.
constexpr std::array<std::string_view, 8> RESERVED_FIELDS = {
    "pid", "event", "thread", "ts_utc", "epoch_ms", "elapsed_ms", "app_version", "instance_id"};

bool is_reserved(const std::string& key) {
  return std::find(RESERVED_FIELDS.begin(), RESERVED_FIELDS.end(), key) != RESERVED_FIELDS.end();
}

// Without a reason the text ends after the path, with no trailing colon.
std::string file_error(const QString& what, const QString& path, const QString& reason) {
  QString text = QStringLiteral("FileError: ") + what + QLatin1Char(' ') + path;
  if (!reason.isEmpty()) text += QStringLiteral(": ") + reason;
  return text.toStdString();
}

}  // namespace startup_diagnostics_cpp

QString startup_local_meta_log_file() {
  return config::diag_dir() + QStringLiteral("/startup_local_meta.jsonl");
}

const std::string& process_instance_id() {
  // A function-local static is initialised once even when several threads arrive together, so they
  // all get the same id.
  static const std::string id = [] {
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return std::to_string(QCoreApplication::applicationPid()) + "-" + hex.left(12).toStdString();
  }();
  return id;
}

QString startup_log_rotated_path(const QString& path, int k) {
  const QFileInfo info(path);
  const QString dir = info.path();
  const QString base = info.completeBaseName();
  const QString ext = info.suffix();
  const QString number = QString::number(k);
  // The number goes before the last extension: "a.b.jsonl" with k = 2 gives "a.b.2.jsonl". A name
  // without a base or an extension gets it at the end, so "log" gives "log.2".
  const QString name = (base.isEmpty() || ext.isEmpty())
                           ? QString(info.fileName() + QLatin1Char('.') + number)
                           : QString(base + QLatin1Char('.') + number + QLatin1Char('.') + ext);
  return dir + QLatin1Char('/') + name;
}

StartupLocalMetaLogger::StartupLocalMetaLogger() : StartupLocalMetaLogger(Options{}) {}

StartupLocalMetaLogger::StartupLocalMetaLogger(Options options)
    : StartupLocalMetaLogger(std::move(options), system_clock()) {}

// Limits that are too small are raised: at least 256 bytes per file and 128 characters per string,
// and a negative backup count becomes 0. The clock is held by reference, so it must outlive the
// logger.
StartupLocalMetaLogger::StartupLocalMetaLogger(Options options, const Clock& clock)
    : clock_(clock),
      path_(options.path.isEmpty() ? startup_local_meta_log_file() : options.path),
      instance_id_(options.instance_id.empty() ? process_instance_id() : options.instance_id),
      max_bytes_(std::max<qint64>(256, options.max_bytes)),
      backup_count_(std::max(0, options.backup_count)),
      max_string_chars_(std::max(128, options.max_string_chars)),
      created_ms_(clock.monotonic_ms()) {}

std::string StartupLocalMetaLogger::_build_line(std::string_view event, const Json& fields) const {
  const qint64 now_ms = clock_.wall_ms();
  Json record = Json::object();
  record["ts_utc"] = utc_text(now_ms);
  record["epoch_ms"] = now_ms;
  // Counted from the construction of the logger, and held at 0 should the clock step back.
  record["elapsed_ms"] = std::max<qint64>(0, clock_.monotonic_ms() - created_ms_);
  record["event"] = redaction::redact_text(event.empty() ? std::string_view("unknown") : event,
                                           startup_diagnostics_cpp::EVENT_LIMIT);
  record["pid"] = QCoreApplication::applicationPid();
  record["instance_id"] = instance_id_;
  record["thread"] = current_thread_name();
  record["app_version"] = config::app_version().toStdString();
  if (fields.is_object()) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      const std::string key = redaction::redact_text(it.key(), redaction::KEY_LIMIT);
      // The name is tested after redaction because that is the text used as the key; a test on the
      // raw name could miss one that turns into a header name.
      if (key.empty() || startup_diagnostics_cpp::is_reserved(key)) continue;
      record[key] = redaction::safe_member(key, it.value(), max_string_chars_, 0);
    }
  }
  // The line break is part of the text, so the size check of the rotation counts it.
  return dump_compact(record) + "\n";
}

std::string StartupLocalMetaLogger::_rotate_if_needed(qint64 incoming) {
  // _write already holds this mutex when it calls here, while an outside caller does not; the
  // recursive mutex allows both.
  std::lock_guard lock(mutex_);
  const QFileInfo info(path_);
  // With a limit of 1000, a file of 900 bytes takes 100 more but is rotated for 101. An empty file
  // is not rotated, so a record above the limit still gets written.
  if (!info.exists() || info.size() <= 0 || info.size() + incoming <= max_bytes_) return {};
  if (backup_count_ == 0) {
    // A failed removal is an error only while the file is still there; it may have vanished in
    // between.
    if (!QFile::remove(path_) && QFileInfo::exists(path_))
      return startup_diagnostics_cpp::file_error(QStringLiteral("cannot remove"), path_, {});
    return {};
  }
  const QString oldest = startup_log_rotated_path(path_, backup_count_);
  if (QFileInfo::exists(oldest) && !QFile::remove(oldest))
    return startup_diagnostics_cpp::file_error(QStringLiteral("cannot remove"), oldest, {});
  // Works from the highest number down so that each target is free. With 4 backups, 4 is deleted,
  // then 3 becomes 4, 2 becomes 3, 1 becomes 2, and the live file becomes 1.
  for (int k = backup_count_ - 1; k >= 1; --k) {
    const QString from = startup_log_rotated_path(path_, k);
    if (!QFileInfo::exists(from)) continue;
    const QString to = startup_log_rotated_path(path_, k + 1);
    // QFile::rename does not replace an existing file, so the target is cleared first.
    if (QFileInfo::exists(to)) QFile::remove(to);
    if (!QFile::rename(from, to) && QFileInfo::exists(from))
      return startup_diagnostics_cpp::file_error(QStringLiteral("cannot rename"), from, {});
  }
  const QString first = startup_log_rotated_path(path_, 1);
  if (QFileInfo::exists(first)) QFile::remove(first);
  if (!QFile::rename(path_, first) && QFileInfo::exists(path_))
    return startup_diagnostics_cpp::file_error(QStringLiteral("cannot rename"), path_, {});
  return {};
}

bool StartupLocalMetaLogger::_write(const std::string& line) {
  std::lock_guard lock(mutex_);
  const QString dir = QFileInfo(path_).absolutePath();
  if (!QDir().mkpath(dir)) {
    last_error_ = startup_diagnostics_cpp::file_error(QStringLiteral("cannot create folder"), dir, {});
    return false;
  }
  const std::string rotate_error = _rotate_if_needed(static_cast<qint64>(line.size()));
  if (!rotate_error.empty()) {
    last_error_ = rotate_error;
    return false;
  }
  QFile f(path_);
  // Opened only after the rotation, which may have renamed the file; append mode then creates a
  // new one.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    last_error_ = startup_diagnostics_cpp::file_error(QStringLiteral("cannot open"), path_, f.errorString());
    return false;
  }
  const qint64 written = f.write(line.data(), static_cast<qint64>(line.size()));
  if (written != static_cast<qint64>(line.size()) || !f.flush()) {
    last_error_ = startup_diagnostics_cpp::file_error(QStringLiteral("cannot write"), path_, f.errorString());
    return false;
  }
  ::fsync(f.handle());  // a failing sync does not lose the record
  f.close();
  last_error_.clear();
  return true;
}

bool StartupLocalMetaLogger::log(std::string_view event, const Json& fields) {
  // An exception from building or writing the line ends up in the Result, and the lock _write took
  // is released by then.
  const Result<bool> written = capture("startup log", [&] { return _write(_build_line(event, fields)); });
  if (written.ok) return written.data;
  std::lock_guard lock(mutex_);
  last_error_ = "EncodeError: " + written.error;
  return false;
}

std::string StartupLocalMetaLogger::last_error() const {
  // Another thread may be assigning the text, so it is copied out under the lock.
  std::lock_guard lock(mutex_);
  return last_error_;
}

StartupLocalMetaLogger& get_startup_local_meta_logger() {
  // Created on the first call, and elapsed_ms of its records counts from then.
  static StartupLocalMetaLogger logger;
  return logger;
}

bool startup_local_meta_log(std::string_view event, const Json& fields) {
  return get_startup_local_meta_logger().log(event, fields);
}

}  // namespace vantrel
