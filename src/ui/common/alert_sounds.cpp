// The process-wide alert sound player, bound to the sound files the store
// keeps in the data folder.
#include "storage/alert_sounds.h"
#include "platform/media/alert_sound_player.h"

namespace vantrel {

AlertSoundPlayer& alert_sound_player() {
  static AlertSoundPlayer player(system_sound_backend(),
                                 [](const Json& id) { return ensure_sound_file(id); });
  return player;
}

void play_alert_sound(const Json& sound_id) {
  alert_sound_player().play(sound_id);
}

void stop_alert_sound() {
  alert_sound_player().stop();
}

}  // namespace vantrel
