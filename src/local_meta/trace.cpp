#include "local_meta/trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/redaction.h"
#include "core/result.h"

namespace vantrel {

namespace trace_cpp {

std::recursive_mutex& trace_lock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace trace_cpp

qint64 now_ms() {
  const qint64 ms = system_clock().wall_ms();
  return ms > 0 ? ms : 0;
}

QString local_meta_trace_file() {
  return QDir(config::diag_dir()).filePath(QString::fromLatin1(LOCAL_META_TIMELINE_FILE_NAME));
}

bool local_meta_trace_enabled() {
  return diagnostic_traces_enabled({LOCAL_META_TRACE_ENV});
}

void local_meta_trace(std::string_view event, const Json& fields) {
  (void)capture("local meta trace", [&] {
    if (!local_meta_trace_enabled()) return;
    const qint64 epoch_ms = now_ms();
    Json record = {{"ts_utc", utc_text(epoch_ms)},
                   {"epoch_ms", epoch_ms},
                   {"event", std::string(event)},
                   {"pid", QCoreApplication::applicationPid()},
                   {"thread", current_thread_name()}};
    if (fields.is_object()) {
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (redaction::is_sensitive_key(it.key())) continue;
        if (it.value().is_string() && redaction::is_session_key(it.key())) {
          record[it.key()] = redaction::strip_session_token(it.value().get_ref<const std::string&>());
        } else {
          record[it.key()] = it.value();
        }
      }
    }
    const QString path = local_meta_trace_file();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const std::string line = dump_spaced(record) + "\n";
    std::lock_guard<std::recursive_mutex> lock(trace_cpp::trace_lock());
    ensure_diagnostic_log_header(path, "local_meta");
    QFile file(path);
    if (!file.open(QIODevice::Append)) return;
    file.write(line.data(), static_cast<qint64>(line.size()));
  });
}

}  // namespace vantrel
