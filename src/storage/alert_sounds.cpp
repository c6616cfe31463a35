/*
 * Synthesizes five short alert tones as mono 16-bit WAV data and keeps a playable file for each in
 * the data folder. A sound id is first normalized to 1 through 5 and then selects the file name,
 * the tone pattern and the cache entry. ensure_sound_file prefers a packaged sound, then a file
 * already in the folder, and generates a tone last. Generated bytes stay in a process-wide cache
 * that is used only under its mutex.
 */
#include "storage/alert_sounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include "core/runtime_assets.h"
#include "core/value_rules.h"

namespace vantrel {
namespace alert_sounds_cpp {

// A smaller file counts as missing, so an empty or cut-off one gets replaced.
constexpr qint64 MIN_SOUND_FILE_BYTES = 1024;

// WAV numbers are little-endian; shifting yields that order on any machine: 0x1234 is written as
// 34 12.
void put_u16(QByteArray& out, quint16 v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>((v >> 8) & 0xFF));
}

void put_u32(QByteArray& out, quint32 v) {
  for (int shift = 0; shift < 32; shift += 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}

std::mutex& cache_mutex() {
  static std::mutex m;
  return m;
}

std::map<int, QByteArray>& wav_cache() {
  static std::map<int, QByteArray> cache;
  return cache;
}

QByteArray read_sound(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves an
// existing sound whole.
bool write_sound(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

bool holds_sound(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.size() >= MIN_SOUND_FILE_BYTES;
}

}  // namespace alert_sounds_cpp

int normalize_alert_sound_id(const Json& sound_id) {
  // "2.5" or 2.5 do not read as a whole number, so they mean sound 1 too.
  const auto v = to_number(sound_id);
  if (!v || std::floor(*v) != *v || *v < 1 || *v > 5) return 1;
  return static_cast<int>(*v);
}

QString alert_sound_file_name(int sound_id) {
  return QStringLiteral("alert_%1.wav").arg(normalize_alert_sound_id(sound_id));
}

// Each segment is a frequency in Hz and a length in ms; frequency 0 is a pause. Normalizing the id
// keeps the index within the five patterns.
const std::vector<ToneSegment>& alert_sound_pattern(int sound_id) {
  static const std::vector<std::vector<ToneSegment>> patterns = {
      {{1046.5, 140}, {0, 60}, {1046.5, 140}},
      {{784, 120}, {0, 50}, {988, 180}},
      {{440, 220}},
      {{660, 120}, {0, 70}, {660, 120}, {0, 70}, {660, 120}},
      {{988, 120}, {0, 50}, {784, 200}},
  };
  return patterns[static_cast<size_t>(normalize_alert_sound_id(sound_id) - 1)];
}

QByteArray _build_wav(const std::vector<ToneSegment>& segments, int sample_rate, double volume) {
  const double v = std::clamp(volume, 0.05, 0.95);
  const double peak = std::trunc(32767.0 * v);
  // Each tone fades in and out over 5 ms, 220 samples at 44100 Hz, because an abrupt start or end
  // is heard as a click. The floor of 1 keeps the divisions below from dividing by zero.
  const long long ramp = std::max<long long>(1, static_cast<long long>(sample_rate * 0.005));
  QByteArray samples;
  for (const ToneSegment& segment : segments) {
    // 140 ms at 44100 Hz make 6174 samples; a segment too short for one sample is skipped.
    const auto n = static_cast<long long>(sample_rate * segment.duration_ms / 1000.0);
    if (n <= 0) continue;
    if (segment.frequency_hz <= 0) {
      samples.append(QByteArray(static_cast<qsizetype>(n) * 2, '\0'));
      continue;
    }
    for (long long i = 0; i < n; ++i) {
      double envelope = 1.0;
      if (i < ramp) {
        envelope = static_cast<double>(i) / static_cast<double>(ramp);
      } else if (i > n - ramp) {
        envelope = std::max(0.0, static_cast<double>(n - i) / static_cast<double>(ramp));
      }
      const double value = peak * envelope *
                           std::sin(2.0 * std::numbers::pi * segment.frequency_hz * static_cast<double>(i) /
                                    static_cast<double>(sample_rate));
      const auto sample =
          static_cast<qint16>(std::clamp<long long>(static_cast<long long>(value), -32768, 32767));
      alert_sounds_cpp::put_u16(samples, static_cast<quint16>(sample));
    }
  }
  QByteArray wav;
  const auto data_size = static_cast<quint32>(samples.size());
  wav.append("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make the 36.
  alert_sounds_cpp::put_u32(wav, 36 + data_size);
  wav.append("WAVE");
  wav.append("fmt ");
  alert_sounds_cpp::put_u32(wav, 16);
  // The format fields in their fixed order: PCM, one channel, sample rate, bytes per second, bytes
  // per frame, bits per sample. At 2 bytes a sample, 44100 Hz means 88200 bytes per second.
  alert_sounds_cpp::put_u16(wav, 1);
  alert_sounds_cpp::put_u16(wav, 1);
  alert_sounds_cpp::put_u32(wav, static_cast<quint32>(sample_rate));
  alert_sounds_cpp::put_u32(wav, static_cast<quint32>(sample_rate) * 2);
  alert_sounds_cpp::put_u16(wav, 2);
  alert_sounds_cpp::put_u16(wav, 16);
  wav.append("data");
  alert_sounds_cpp::put_u32(wav, data_size);
  wav.append(samples);
  return wav;
}

QByteArray get_alert_wav(const Json& sound_id) {
  const int id = normalize_alert_sound_id(sound_id);
  // Held while the tone is built as well, so two threads asking for the same sound build it once.
  std::lock_guard lock(alert_sounds_cpp::cache_mutex());
  auto& cache = alert_sounds_cpp::wav_cache();
  auto it = cache.find(id);
  if (it == cache.end()) it = cache.emplace(id, _build_wav(alert_sound_pattern(id))).first;
  return it->second;
}

QString ensure_sound_file(const Json& sound_id, const RuntimeAssetLayout& layout) {
  const int id = normalize_alert_sound_id(sound_id);
  const QString name = alert_sound_file_name(id);
  const QString folder = layout.data_dir + QStringLiteral("/sounds");
  const QString target = folder + QLatin1Char('/') + name;
  QDir().mkpath(folder);

  const auto packaged = resolve_packaged_asset({QStringLiteral("sounds"), name}, layout.packaged_roots);
  if (packaged && alert_sounds_cpp::holds_sound(*packaged)) {
    const QByteArray bytes = alert_sounds_cpp::read_sound(*packaged);
    // Checked again on the bytes actually read, since read_sound returns nothing when the file
    // cannot be opened.
    if (bytes.size() >= alert_sounds_cpp::MIN_SOUND_FILE_BYTES) {
      // An identical copy is left alone, which saves a write on every later call; a differing one
      // is overwritten, so a changed packaged sound reaches the folder.
      if (alert_sounds_cpp::holds_sound(target) && alert_sounds_cpp::read_sound(target) == bytes)
        return target;
      if (alert_sounds_cpp::write_sound(target, bytes)) return target;
    }
  }
  // Reached without a usable packaged sound or when copying it failed; an earlier file is then
  // better than a generated tone.
  if (alert_sounds_cpp::holds_sound(target)) return target;
  alert_sounds_cpp::write_sound(target, get_alert_wav(id));
  // The path is returned whatever the outcome of the write, so it does not prove that the file
  // exists.
  return target;
}

QString ensure_sound_file(const Json& sound_id) {
  return ensure_sound_file(sound_id, current_runtime_asset_layout());
}

}  // namespace vantrel
