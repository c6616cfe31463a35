#pragma once
// The optional chart-reload trace: JSON lines in
// diagnosis/chart_reload_trace.log while the "chart_reload" trace group is
// on. The file is kept under a size cap by moving it to one backup.
#include <QString>
#include <string_view>

#include "core/json.h"

namespace vantrel::charting {

inline constexpr qint64 CHART_RELOAD_TRACE_MAX_BYTES = 2'097'152;

QString chart_reload_trace_file();
bool chart_reload_trace_enabled();
// One line {"ts", "event", fields...}; non-ASCII escaped. Never raises.
void write_chart_reload_trace(std::string_view event, const Json& fields, qint64 wall_ms,
                              qint64 max_bytes = CHART_RELOAD_TRACE_MAX_BYTES);

}  // namespace vantrel::charting
