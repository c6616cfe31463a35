#pragma once
// The five price-alert sounds: short tone patterns kept as WAV files in the
// data folder's `sounds`, taken from the shipped assets when they are there
// and synthesised otherwise. Playing them is the UI's business
// (platform/media/alert_sound_player.h); nothing here reports an error.
#include <QByteArray>
#include <QString>

#include <vector>

#include "core/json.h"

namespace vantrel {

struct RuntimeAssetLayout;

inline constexpr int ALERT_SOUND_SAMPLE_RATE = 22050;
inline constexpr double ALERT_SOUND_VOLUME = 0.45;

// A frequency of 0 or less is silence.
struct ToneSegment {
  double frequency_hz;
  double duration_ms;
};

// 1 to 5; anything else, or anything that does not read as a whole number, is 1.
int normalize_alert_sound_id(const Json& sound_id);
// "alert_<id>.wav".
QString alert_sound_file_name(int sound_id);
const std::vector<ToneSegment>& alert_sound_pattern(int sound_id);

// Mono 16-bit PCM WAV of the segments; every tone starts at phase 0 and
// ramps in and out over 5 ms.
QByteArray _build_wav(const std::vector<ToneSegment>& segments, int sample_rate = ALERT_SOUND_SAMPLE_RATE,
                      double volume = ALERT_SOUND_VOLUME);

// The synthesised WAV of the sound, built once per process.
QByteArray get_alert_wav(const Json& sound_id);

// The sound's file in the data folder's `sounds`, after making sure it is
// there: the shipped file replaces a different one, a good data-folder file
// is kept, and synthesis fills the gap. Returned also when writing failed.
QString ensure_sound_file(const Json& sound_id, const RuntimeAssetLayout& layout);
QString ensure_sound_file(const Json& sound_id);

}  // namespace vantrel
