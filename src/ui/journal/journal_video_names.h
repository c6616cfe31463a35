#pragma once
// The names of journal video files. A recording of one trade keeps the
// name it started with; one that covered several trades is renamed when it
// completes to "<counters> - tickets_<keys> - trade_<primary>.mp4". The
// trade history finds a trade's video by exactly these forms, so they are
// kept to the character.
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <string>

namespace vantrel {

inline constexpr int MAX_VIDEO_FILE_NAME_LEN = 220;

// The text made safe for a file name: runs of reserved and control
// characters and runs of white space each become one "_", spaces, dots,
// underscores and hyphens are stripped from both ends; the fallback when
// nothing is left.
QString safe_file_part(const QString& value, const QString& fallback = QStringLiteral("unknown"));
// The parts joined by "-" within max_len, stopping at the first that does
// not fit; "more" added when parts were left out and it still fits.
QString join_bounded(const QStringList& parts, int max_len);
// A name of at most MAX_VIDEO_FILE_NAME_LEN characters, its extension kept.
QString trim_file_name(const QString& name);

// The counters above 0 in ascending order (ties by trade key) joined by "-".
QString recording_counter_label(const std::set<std::string>& trade_keys,
                                const std::map<std::string, long long>& counters);
// The safe trade keys ordered by counter (none counts as the largest), then by text.
QStringList recording_ticket_parts(const std::set<std::string>& trade_keys,
                                   const std::map<std::string, long long>& counters);
// The path a recording ends under: the current one for a recording of one
// trade or without counters, otherwise the shared name in the current
// file's folder.
QString target_path_for_recording(const std::string& primary_key, const std::set<std::string>& trade_keys,
                                  const std::map<std::string, long long>& counters,
                                  const QString& current_path);

}  // namespace vantrel
