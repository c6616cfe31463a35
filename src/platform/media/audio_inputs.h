#pragma once
// The machine's audio inputs as plain records, read through Qt Multimedia.
// Callers that list microphones take the reader as a function, so a run
// with no sound hardware and one with several read the same way.
#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vantrel::platform {

struct AudioInputDevice {
  QString description;
  QByteArray id;  // the system's own id, raw bytes
};

using AudioInputReader = std::function<std::vector<AudioInputDevice>()>;

// The audio inputs Qt Multimedia lists; none when it cannot list them.
std::vector<AudioInputDevice> system_audio_inputs();
// The system's default audio input; empty id when there is none.
AudioInputDevice system_default_audio_input();

}  // namespace vantrel::platform
