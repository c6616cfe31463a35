/*
 * Appends one JSON record per call to the trace log and moves the log to a single backup when the
 * next line would pass the size cap. The writer does not consult chart_reload_trace_enabled(), so
 * that check is the caller's.
 */
#include "charting/native/chart_reload_trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "core/diagnostic_traces.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace chart_reload_trace_cpp {

// A function-local static is created on first use, and C++ makes that initialisation thread-safe.
std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace chart_reload_trace_cpp

QString chart_reload_trace_file() {
  return QDir(diagnostic_logs_dir()).filePath("chart_reload_trace.log");
}

bool chart_reload_trace_enabled() {
  return diagnostic_traces_enabled({"VANTREL_CHART_RELOAD_TRACE"});
}

void write_chart_reload_trace(std::string_view event, const Json& fields, qint64 wall_ms, qint64 max_bytes) {
  // A trace never stops the chart.
  capture("chart reload trace: writing the record", [&] {
    Json record = Json::object();
    // Milliseconds become seconds with three decimals: 1234567 gives 1234.567.
    record["ts"] = round_half_even(double(wall_ms) / 1000.0, 3);
    record["event"] = std::string(event);
    if (fields.is_object())
      for (auto it = fields.begin(); it != fields.end(); ++it) record[it.key()] = it.value();
    const QByteArray line = QByteArray::fromStdString(dump_ascii(record) + "\n");

    const QString path = chart_reload_trace_file();
    // Held from the size check to the append, so no other thread can move the file or add to it in
    // between.
    std::lock_guard lock(chart_reload_trace_cpp::file_mutex());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Kept small: a long session of reloads must not fill the disk.
    const QFileInfo info(path);
    // With a cap of 100, a 90-byte file and a 20-byte line give 110, so the file is moved first.
    // An empty file is not moved, even for a line above the cap.
    if (info.exists() && info.size() > 0 && info.size() + line.size() > max_bytes) {
      const QString backup = path + ".1";
      // QFile::rename() does not overwrite, so the old backup has to go first.
      QFile::remove(backup);
      QFile::rename(path, backup);
    }
    ensure_diagnostic_log_header(path, "chart_reload");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(line);
  });
}

}  // namespace vantrel::charting
