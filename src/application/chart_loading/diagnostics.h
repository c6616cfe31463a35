#pragma once
// The chart-reload trace: JSON lines in diagnosis/chart_reload_trace.log,
// written only while the trace group `chart_reload` is on.
#include <functional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domain/bars.h"

namespace vantrel::chart_loading {

inline constexpr const char* CHART_RELOAD_TRACE_ENV = "VANTREL_CHART_RELOAD_TRACE";
inline constexpr const char* CHART_RELOAD_TRACE_FILE = "chart_reload_trace.log";

// Asked afresh on every call.
bool trace_enabled();
// One line {"ts", "event", fields...}; nothing when off; never throws.
void trace(std::string_view event, const Json& fields = Json::object());
// The fields are built only while the trace is on.
void trace(std::string_view event, const std::function<Json()>& fields);

// {"count": 0}, or count, first/last time and broker time, last close, of
// the list as it stands.
Json summarize_bars(const std::vector<Bar>& bars);

}  // namespace vantrel::chart_loading
