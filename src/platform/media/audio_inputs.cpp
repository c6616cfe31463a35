/*
 * Copies what Qt Multimedia reports about audio inputs into plain records; without an application
 * object both functions return an empty result before asking it.
 */
#include "platform/media/audio_inputs.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

namespace vantrel::platform {

std::vector<AudioInputDevice> system_audio_inputs() {
  std::vector<AudioInputDevice> devices;
  // The device list needs the application's event dispatcher.
  if (!QCoreApplication::instance()) return devices;
  const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
  devices.reserve(static_cast<std::size_t>(inputs.size()));
  for (const QAudioDevice& input : inputs) {
    // A null device stands for no device, so the result may be shorter than Qt's list.
    if (input.isNull()) continue;
    devices.push_back({input.description(), input.id()});
  }
  return devices;
}

AudioInputDevice system_default_audio_input() {
  if (!QCoreApplication::instance()) return {};
  const QAudioDevice input = QMediaDevices::defaultAudioInput();
  if (input.isNull()) return {};
  return {input.description(), input.id()};
}

}  // namespace vantrel::platform
