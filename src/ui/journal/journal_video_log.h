#pragma once
// The journal video recorder's own log: one JSON object a line in
// "journal_video_recorder.log" of the data folder's diagnosis directory,
// written whatever the diagnosis settings say.
#include <QString>
#include <QtGlobal>

#include <string>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* JOURNAL_VIDEO_LOG_FILE_NAME = "journal_video_recorder.log";

QString journal_video_log_file();
// {"ts": local time with milliseconds, "event": event, then the fields in
// their order}, ", " and ": " between members, non-ASCII kept, a line feed.
std::string journal_video_log_line(const std::string& event, const Json& fields, qint64 wall_ms);
// Appends the line, creating the folder; a line that cannot be written is dropped.
void append_journal_video_log(const std::string& event, const Json& fields, qint64 wall_ms);

}  // namespace vantrel
