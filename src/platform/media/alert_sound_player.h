#pragma once
// Plays the price-alert sounds: the file made sure of in the data folder,
// any sound still playing stopped first, and the application beep when the
// sound cannot be played. Never raises; GUI thread only.
#include <QString>

#include <functional>

#include "core/json.h"

namespace vantrel {

struct SoundBackend {
  std::function<bool(const QString&)> play_file;  // asynchronous; false on failure
  std::function<void()> purge;
  std::function<void()> beep;
};

// The Qt Multimedia stand-in for the system sound call, with QApplication::beep.
SoundBackend system_sound_backend();

class AlertSoundPlayer {
 public:
  using EnsureFile = std::function<QString(const Json& sound_id)>;

  // Without `ensure` there is no file and every sound is the beep; the
  // process-wide player below takes its files from the data folder.
  explicit AlertSoundPlayer(SoundBackend backend = system_sound_backend(), EnsureFile ensure = {});

  void play(const Json& sound_id);
  void stop();

 private:
  SoundBackend backend_;
  EnsureFile ensure_;
};

// The process-wide player on the data folder's `sounds` (ui/common/alert_sounds.cpp,
// so that this stand-in knows nothing of the store's files).
AlertSoundPlayer& alert_sound_player();
// The caller passes the selected sound (the general setting `general.alert_sound_id`).
void play_alert_sound(const Json& sound_id);
void stop_alert_sound();

}  // namespace vantrel
