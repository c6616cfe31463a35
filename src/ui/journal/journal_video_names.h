#pragma once
// The names of journal video files. A recording of one trade keeps the
// name it started with; one that covered several trades is renamed when it
// completes to "<counters> - tickets_<keys> - trade_<primary>.mp4". The
// trade history finds a trade's video by exactly these forms, so they are
// kept to the character.
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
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

// The journal counter a trade's video file was named with: the leading
// counter of "<counter> - trade_<key>.mp4" and of its later parts
// "<counter> - trade_<key>.part-<n>.mp4", or the trade's place in the label
// of a shared "<counters> - tickets_<keys> - trade_<primary>.mp4". Nothing
// when the name does not say.
std::optional<long long> video_counter_of_trade(const QString& file_name, const std::string& trade_key);
// The tickets a shared file's name lists ("<counters> - tickets_<keys> -
// trade_<primary>.mp4"); empty for another name or a list cut short.
QStringList shared_video_tickets(const QString& file_name);
// A later part of the trade whose own file is `own_path`, filmed while the
// earlier one stays on disk: "<stem>.part-<stamp>.mp4" beside it.
QString trade_video_part_path(const QString& own_path, qint64 stamp);
// The parts of a trade filmed so far, oldest first: its own file, then its
// later parts by stamp; only those the ready test passes.
QStringList trade_video_parts(const QString& own_path);

}  // namespace vantrel
