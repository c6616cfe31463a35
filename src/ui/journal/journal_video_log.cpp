/*
 * Builds a JSON record for a journal video event and appends it as one line to the log in the
 * diagnosis folder. The append call takes its text from the line builder and its place from the
 * path function, and opens the file afresh on each call, so no state is kept.
 */
#include "ui/journal/journal_video_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "core/config.h"

namespace vantrel {

QString journal_video_log_file() {
  return QDir(config::diag_dir()).filePath(QString::fromLatin1(JOURNAL_VIDEO_LOG_FILE_NAME));
}

std::string journal_video_log_line(const std::string& event, const Json& fields, qint64 wall_ms) {
  Json line = Json::object();
  line["ts"] =
      to_std(QDateTime::fromMSecsSinceEpoch(wall_ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
  line["event"] = event;
  // Set after "ts" and "event", so a field with one of those names replaces that value.
  if (fields.is_object()) {
    for (const auto& item : fields.items()) line[item.key()] = item.value();
  }
  return dump_spaced(line) + "\n";
}

void append_journal_video_log(const std::string& event, const Json& fields, qint64 wall_ms) {
  const std::string text = journal_video_log_line(event, fields, wall_ms);
  if (!QDir().mkpath(config::diag_dir())) return;
  QFile file(journal_video_log_file());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  (void)file.write(text.data(), static_cast<qint64>(text.size()));
}

}  // namespace vantrel
