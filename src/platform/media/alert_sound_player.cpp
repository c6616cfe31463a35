/*
 * Plays a sound through replaceable callbacks, skipping those left empty. The file is resolved
 * first, then the current sound is purged, and a start that fails ends in the beep.
 */
#include "platform/media/alert_sound_player.h"

#include <QApplication>

#include "core/result.h"

#include "platform/media/play_sound.h"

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
  (void)capture("alert sound play", [&] {
    // Without `ensure_` the path is empty, which the system backend refuses, and so the beep
    // follows.
    const QString path = ensure_ ? ensure_(sound_id) : QString();
    if (backend_.purge) backend_.purge();
    const bool started = backend_.play_file && backend_.play_file(path);
    if (!started && backend_.beep) backend_.beep();
  });
}

void AlertSoundPlayer::stop() {
  (void)capture("alert sound stop", [&] {
    if (backend_.purge) backend_.purge();
  });
}

}  // namespace vantrel
