#pragma once
// The always-on support log of start-up and Darid-Izor lifecycle events:
// one JSON line per record with a fixed header, credentials masked, every
// record synced to disk, rotation at a fixed size. Logging never fails the
// caller; it returns false and keeps the reason in last_error().
#include <QString>

#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

class Clock;

inline constexpr qint64 STARTUP_LOG_DEFAULT_MAX_BYTES = 2'097'152;
inline constexpr int STARTUP_LOG_DEFAULT_BACKUP_COUNT = 4;
inline constexpr int STARTUP_LOG_DEFAULT_MAX_STRING_CHARS = 4096;

// diagnosis/startup_local_meta.jsonl in the data folder.
QString startup_local_meta_log_file();

// The process id, "-" and 12 hexadecimal digits; fixed for the process.
const std::string& process_instance_id();

// Backup k beside the file: "startup_local_meta.<k>.jsonl".
QString startup_log_rotated_path(const QString& path, int k);

class StartupLocalMetaLogger {
 public:
  struct Options {
    QString path;             // empty: startup_local_meta_log_file()
    std::string instance_id;  // empty: process_instance_id()
    qint64 max_bytes = STARTUP_LOG_DEFAULT_MAX_BYTES;
    int backup_count = STARTUP_LOG_DEFAULT_BACKUP_COUNT;
    int max_string_chars = STARTUP_LOG_DEFAULT_MAX_STRING_CHARS;
  };

  StartupLocalMetaLogger();
  explicit StartupLocalMetaLogger(Options options);
  StartupLocalMetaLogger(Options options, const Clock& clock);

  // Fields are written in the order given; reserved header names are dropped.
  bool log(std::string_view event, const Json& fields = Json::object());
  // "<kind>: <message>" of the last failure; empty after a successful write.
  std::string last_error() const;

  const QString& path() const { return path_; }
  const std::string& instance_id() const { return instance_id_; }
  qint64 max_bytes() const { return max_bytes_; }
  int backup_count() const { return backup_count_; }
  int max_string_chars() const { return max_string_chars_; }

  // Rotates when a record of `incoming` bytes would take a non-empty file
  // past max_bytes(). Empty on success, else "<kind>: <message>".
  std::string _rotate_if_needed(qint64 incoming);

 private:
  std::string _build_line(std::string_view event, const Json& fields) const;
  bool _write(const std::string& line);

  const Clock& clock_;
  QString path_;
  std::string instance_id_;
  qint64 max_bytes_;
  int backup_count_;
  int max_string_chars_;
  qint64 created_ms_;
  mutable std::recursive_mutex mutex_;
  std::string last_error_;
};

StartupLocalMetaLogger& get_startup_local_meta_logger();
bool startup_local_meta_log(std::string_view event, const Json& fields = Json::object());

}  // namespace vantrel
