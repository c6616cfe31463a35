#pragma once
// Stand-in for the system's asynchronous sound call over Qt Multimedia:
// one WAV file at a time, never a default sound in place of a file that
// cannot be played. GUI thread only.
class QString;

namespace vantrel::platform {

// Starts the file and returns at once; false when there is no application,
// no audio output or no playable file. A file that fails while loading
// falls back to the application beep.
bool play_sound_file_async(const QString& path);

// Stops whatever this stand-in is playing.
void purge_sound();

}  // namespace vantrel::platform
