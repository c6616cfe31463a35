#include "application/chart_loading/diagnostics.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <string>

#include "core/clock.h"
#include "core/diagnostic_traces.h"

namespace vantrel::chart_loading {

bool trace_enabled() {
  try {
    return diagnostic_traces_enabled({CHART_RELOAD_TRACE_ENV});
  } catch (const std::exception&) {
    return false;
  }
}

void trace(std::string_view event, const Json& fields) {
  if (!trace_enabled()) return;
  try {
    const QString dir = diagnostic_logs_dir();
    if (!QDir().mkpath(dir)) return;
    const QString path = QDir(dir).filePath(CHART_RELOAD_TRACE_FILE);
    ensure_diagnostic_log_header(path, "chart_reload");
    Json line = Json::object();
    line["ts"] = std::round(system_clock().wall_s() * 1000.0) / 1000.0;
    line["event"] = std::string(event);
    if (fields.is_object()) {
      for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
    }
    const std::string text = dump_ascii(line) + "\n";
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return;
    file.write(text.data(), static_cast<qint64>(text.size()));
  } catch (const std::exception&) {
    // The trace is a support aid; it never disturbs loading.
  }
}

void trace(std::string_view event, const std::function<Json()>& fields) {
  if (!trace_enabled()) return;
  Json built = Json::object();
  try {
    if (fields) built = fields();
  } catch (const std::exception&) {
    built = Json::object();
  }
  trace(event, built);
}

Json summarize_bars(const std::vector<Bar>& bars) {
  if (bars.empty()) return Json{{"count", 0}};
  const Bar& first = bars.front();
  const Bar& last = bars.back();
  return Json{{"count", bars.size()},
              {"first_time", first.time},
              {"last_time", last.time},
              {"first_broker", first.broker_open_ts},
              {"last_broker", last.broker_open_ts},
              {"last_close", last.close}};
}

}  // namespace vantrel::chart_loading
