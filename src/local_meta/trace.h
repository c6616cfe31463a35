#pragma once
// The Darid-Izor timeline: one JSON line per bridge event in the diagnosis
// folder, written only while the bridge's trace is switched on. Credentials
// never reach it and a session keeps only its part before "::".
#include <QString>
#include <QtGlobal>

#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* LOCAL_META_TRACE_ENV = "VANTREL_LOCAL_META_TRACE";
inline constexpr const char* LOCAL_META_TIMELINE_FILE_NAME = "local_meta_timeline.jsonl";

// Wall-clock milliseconds since the Unix epoch; 0 when the clock cannot be read.
qint64 now_ms();

QString local_meta_trace_file();
bool local_meta_trace_enabled();

// Never fails and never changes what the caller does.
void local_meta_trace(std::string_view event, const Json& fields = Json::object());

}  // namespace vantrel
