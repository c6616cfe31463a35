#pragma once
// Finds the ffmpeg executable that journal videos are captured and compacted
// with. Any thread.
#include <QString>

namespace vantrel::platform {

// The environment variable naming an ffmpeg executable to use instead of the
// one on the search path.
inline constexpr const char* FFMPEG_ENV = "VANTREL_FFMPEG";

struct FfmpegLookup {
  QString path;    // an existing executable file, or empty
  QString reason;  // why there is none, or empty
};

// "VANTREL_FFMPEG" when it is set (and then only that file), else "ffmpeg"
// on the search path.
FfmpegLookup locate_ffmpeg();

// The path alone, empty when there is none.
QString ffmpeg_executable();

}  // namespace vantrel::platform
