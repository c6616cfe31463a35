#include "platform/media/alert_sound_player.h"

#include <QApplication>

#include "platform/media/play_sound.h"
#include "storage/alert_sounds.h"

namespace vantrel {

SoundBackend system_sound_backend() {
  return {[](const QString& path) { return platform::play_sound_file_async(path); },
          [] { platform::purge_sound(); },
          [] {
            if (QCoreApplication::instance()) QApplication::beep();
          }};
}

AlertSoundPlayer::AlertSoundPlayer(SoundBackend backend, EnsureFile ensure)
    : backend_(std::move(backend)), ensure_(std::move(ensure)) {}

void AlertSoundPlayer::play(const Json& sound_id) {
  try {
    const QString path = ensure_ ? ensure_(sound_id) : ensure_sound_file(sound_id);
    if (backend_.purge) backend_.purge();
    const bool started = backend_.play_file && backend_.play_file(path);
    if (!started && backend_.beep) backend_.beep();
  } catch (...) {
  }
}

void AlertSoundPlayer::stop() {
  try {
    if (backend_.purge) backend_.purge();
  } catch (...) {
  }
}

AlertSoundPlayer& alert_sound_player() {
  static AlertSoundPlayer player;
  return player;
}

void play_alert_sound(const Json& sound_id) {
  alert_sound_player().play(sound_id);
}

void stop_alert_sound() {
  alert_sound_player().stop();
}

}  // namespace vantrel
