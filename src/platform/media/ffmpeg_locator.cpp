#include "platform/media/ffmpeg_locator.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel::platform {

FfmpegLookup locate_ffmpeg() {
  const QString named = qEnvironmentVariable(FFMPEG_ENV).trimmed();
  if (!named.isEmpty()) {
    // A set variable that names nothing usable is an error, not a reason to
    // run whichever ffmpeg the search path holds.
    const QFileInfo info(named);
    if (!info.exists()) return {{}, QStringLiteral("%1 names a missing file: %2").arg(QLatin1String(FFMPEG_ENV), named)};
    if (!info.isFile() || !info.isExecutable())
      return {{}, QStringLiteral("%1 is not an executable file: %2").arg(QLatin1String(FFMPEG_ENV), named)};
    return {info.absoluteFilePath(), {}};
  }
  const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (found.isEmpty()) return {{}, QStringLiteral("ffmpeg was not found on the search path")};
  return {found, {}};
}

QString ffmpeg_executable() { return locate_ffmpeg().path; }

}  // namespace vantrel::platform
