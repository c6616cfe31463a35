/*
 * Appends one JSON line per trace event to a log file while the trace is switched on, and counts
 * failures instead of passing them to the caller. The variant that takes a function checks the
 * switch first, builds the fields and hands them to the variant that writes.
 */
#include "application/chart_loading/diagnostics.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <string>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/diagnostic_traces.h"
#include "core/failure_count.h"

namespace vantrel::chart_loading {

bool trace_enabled() {
  const auto enabled = attempt([] { return diagnostic_traces_enabled({CHART_RELOAD_TRACE_ENV}); });
  if (!enabled) count_failure("chart_loading.trace_enabled", enabled.error);
  return enabled && enabled.data;
}

void trace(std::string_view event, const Json& fields) {
  if (!trace_enabled()) return;
  // The trace is a support aid; it never disturbs loading.
  const auto written = attempt([&] {
    const QString dir = diagnostic_logs_dir();
    if (!QDir().mkpath(dir)) return;
    const QString path = QDir(dir).filePath(CHART_RELOAD_TRACE_FILE);
    ensure_diagnostic_log_header(path, "chart_reload");
    Json line = Json::object();
    // Seconds rounded to milliseconds: 12.34567 becomes 12.346.
    line["ts"] = std::round(system_clock().wall_s() * 1000.0) / 1000.0;
    line["event"] = std::string(event);
    if (fields.is_object()) {
      // Fields are copied after ts and event, so a field with one of those names replaces the
      // value set above.
      for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
    }
    const std::string text = dump_ascii(line) + "\n";
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return;
    file.write(text.data(), static_cast<qint64>(text.size()));
  });
  if (!written) count_failure("chart_loading.trace", written.error);
}

void trace(std::string_view event, const std::function<Json()>& fields) {
  if (!trace_enabled()) return;
  Json built = Json::object();
  if (const auto made = attempt([&] {
        if (fields) built = fields();
      });
      !made) {
    count_failure("chart_loading.trace_fields", made.error);
    // A failed builder still leaves a line with ts and event.
    built = Json::object();
  }
  trace(event, built);
}

Json summarize_bars(const std::vector<Bar>& bars) {
  if (bars.empty()) return Json{{"count", 0}};
  // First and last are by position, with no sorting, so an unsorted list can give a first_time
  // above last_time.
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
