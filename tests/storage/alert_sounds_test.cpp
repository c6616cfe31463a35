#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

#include "core/runtime_assets.h"
#include "platform/media/alert_sound_player.h"
#include "platform/media/play_sound.h"
#include "storage/alert_sounds.h"

namespace vantrel {
namespace alert_sounds_test {

quint32 u32_at(const QByteArray& b, int at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

quint16 u16_at(const QByteArray& b, int at) {
  return static_cast<quint16>(static_cast<unsigned char>(b[at]) |
                              (static_cast<unsigned char>(b[at + 1]) << 8));
}

qint16 sample_at(const QByteArray& wav, int index) {
  return static_cast<qint16>(u16_at(wav, 44 + 2 * index));
}

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

TEST(AlertSounds, FivePatternsHaveTheirExactSizes) {
  const struct {
    int id;
    int samples;
    int bytes;
  } cases[] = {{1, 7497, 15038}, {2, 7717, 15478}, {3, 4851, 9746}, {4, 11024, 22092}, {5, 8158, 16360}};
  for (const auto& c : cases) {
    const QByteArray wav = get_alert_wav(c.id);
    ASSERT_EQ(wav.size(), c.bytes) << c.id;
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), static_cast<quint32>(36 + 2 * c.samples));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1);  // PCM
    EXPECT_EQ(u16_at(wav, 22), 1);  // mono
    EXPECT_EQ(u32_at(wav, 24), 22050u);
    EXPECT_EQ(u32_at(wav, 28), 44100u);
    EXPECT_EQ(u16_at(wav, 32), 2);
    EXPECT_EQ(u16_at(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32_at(wav, 40), static_cast<quint32>(2 * c.samples));
  }
}

TEST(AlertSounds, FirstSoundEnvelope) {
  const QByteArray wav = get_alert_wav(1);
  const int tone = 3087;  // 140 ms at 22,050 samples per second
  const int gap = 1323;   // 60 ms
  for (int start : {0, tone + gap}) {
    EXPECT_EQ(sample_at(wav, start), 0) << start;
    // Full envelope from index 110 on: the exact tone, truncated toward zero.
    for (int i : {110, 500, tone - 110}) {
      const double expected = 14745.0 * std::sin(2.0 * M_PI * 1046.5 * i / 22050.0);
      EXPECT_EQ(sample_at(wav, start + i), static_cast<qint16>(static_cast<long long>(expected))) << i;
    }
    // Ramps in over the first 110 samples and out over the last 109.
    const int i = 55;
    const double ramp_in = 14745.0 * (55.0 / 110.0) * std::sin(2.0 * M_PI * 1046.5 * i / 22050.0);
    EXPECT_EQ(sample_at(wav, start + i), static_cast<qint16>(static_cast<long long>(ramp_in)));
    const int last = tone - 1;
    const double fade = 14745.0 * (1.0 / 110.0) * std::sin(2.0 * M_PI * 1046.5 * last / 22050.0);
    EXPECT_EQ(sample_at(wav, start + last), static_cast<qint16>(static_cast<long long>(fade)));
    int peak = 0;
    for (int k = 0; k < tone; ++k)
      peak = std::max(peak, std::abs(static_cast<int>(sample_at(wav, start + k))));
    EXPECT_LE(peak, 14745);
    EXPECT_GT(peak, 14000);
  }
  for (int k = tone; k < tone + gap; ++k) ASSERT_EQ(sample_at(wav, k), 0) << k;
}

TEST(AlertSounds, BuildWavClampsVolumeAndSkipsEmptySegments) {
  EXPECT_EQ(_build_wav({}).size(), 44);
  EXPECT_EQ(_build_wav({{440, 0}, {0, -5}}).size(), 44);
  const QByteArray loud = _build_wav({{440, 100}}, 22050, 5.0);
  int peak = 0;
  for (int k = 0; k < (loud.size() - 44) / 2; ++k) peak = std::max(peak, std::abs(int(sample_at(loud, k))));
  EXPECT_LE(peak, 31128);  // 0.95 of full scale
  EXPECT_GT(peak, 31000);
  EXPECT_EQ(u32_at(_build_wav({{440, 10}}, 8000), 24), 8000u);
}

TEST(AlertSounds, IdsOutsideOneToFiveMeanOne) {
  const struct {
    Json in;
    int id;
  } cases[] = {{0, 1},
               {6, 1},
               {-2, 1},
               {3, 3},
               {"4", 4},
               {" 5 ", 5},
               {"abc", 1},
               {"2.5", 1},
               {2.9, 1},
               {"2.0", 2},
               {4.0, 4},
               {nullptr, 1},
               {Json::array({2}), 1},
               {true, 1}};
  for (const auto& c : cases) EXPECT_EQ(normalize_alert_sound_id(c.in), c.id) << c.in.dump();
  EXPECT_EQ(alert_sound_file_name(9), "alert_1.wav");
  EXPECT_EQ(get_alert_wav("x"), get_alert_wav(1));
}

class SoundFiles : public ::testing::Test {
 protected:
  RuntimeAssetLayout layout(bool with_packaged) const {
    return {tmp_.path() + "/data", with_packaged ? QStringList{tmp_.path() + "/assets"} : QStringList{},
            false, "1.0.0"};
  }
  QString target(int id) const { return tmp_.path() + "/data/sounds/alert_" + QString::number(id) + ".wav"; }
  QTemporaryDir tmp_;
};

TEST_F(SoundFiles, SynthesisFillsAnEmptyDataFolder) {
  EXPECT_EQ(ensure_sound_file(0, layout(false)), target(1));
  EXPECT_EQ(QFileInfo(target(1)).size(), 15038);
  EXPECT_EQ(read(target(1)), get_alert_wav(1));

  // A good data-folder file stays when nothing is shipped.
  put(target(2), QByteArray(2000, 'u'));
  EXPECT_EQ(ensure_sound_file(2, layout(false)), target(2));
  EXPECT_EQ(read(target(2)), QByteArray(2000, 'u'));
  // One shorter than 1,024 bytes is replaced.
  put(target(3), QByteArray(1023, 'u'));
  ensure_sound_file("3", layout(false));
  EXPECT_EQ(read(target(3)), get_alert_wav(3));
}

TEST_F(SoundFiles, ShippedFileReplacesADifferentOne) {
  const QByteArray shipped(3000, 's');
  put(tmp_.path() + "/assets/sounds/alert_4.wav", shipped);
  put(target(4), QByteArray(2000, 'u'));
  EXPECT_EQ(ensure_sound_file(4, layout(true)), target(4));
  EXPECT_EQ(read(target(4)), shipped);

  // A shipped file below 1,024 bytes does not count.
  put(tmp_.path() + "/assets/sounds/alert_5.wav", QByteArray(100, 's'));
  ensure_sound_file(5, layout(true));
  EXPECT_EQ(read(target(5)), get_alert_wav(5));

  // An unwritable target is still returned as the path to play.
  QTemporaryDir other;
  put(other.path() + "/data/sounds", "a file, not a folder");
  const RuntimeAssetLayout blocked{other.path() + "/data", {}, false, "1.0.0"};
  EXPECT_EQ(ensure_sound_file(1, blocked), other.path() + "/data/sounds/alert_1.wav");
}

TEST(ShippedSounds, AreTheSynthesisedPatterns) {
  for (int id = 1; id <= 5; ++id) {
    const auto path = resolve_packaged_asset({"sounds", alert_sound_file_name(id)});
    ASSERT_TRUE(path.has_value()) << id;
    EXPECT_EQ(read(*path), get_alert_wav(id)) << id;
  }
}

// A recording stand-in for the sound call, as on a machine where it exists or fails.
struct SoundCalls {
  QStringList played;
  int purges = 0;
  int beeps = 0;
  bool play_works = true;
  SoundBackend backend() {
    return {[this](const QString& p) {
              played << p;
              return play_works;
            },
            [this] { ++purges; }, [this] { ++beeps; }};
  }
};

TEST(AlertSoundPlayer, StopsThePlayingSoundThenStartsTheNewOne) {
  QTemporaryDir tmp;
  const RuntimeAssetLayout layout{tmp.path(), {}, false, "1.0.0"};
  SoundCalls calls;
  AlertSoundPlayer player(calls.backend(), [&](const Json& id) { return ensure_sound_file(id, layout); });
  player.play(7);
  EXPECT_EQ(calls.played, QStringList{tmp.path() + "/sounds/alert_1.wav"});
  EXPECT_EQ(QFileInfo(calls.played.value(0)).size(), 15038);
  EXPECT_EQ(calls.purges, 1);
  EXPECT_EQ(calls.beeps, 0);
  player.stop();
  EXPECT_EQ(calls.purges, 2);

  calls.play_works = false;
  player.play(2);
  EXPECT_EQ(calls.beeps, 1);

  AlertSoundPlayer no_call(SoundBackend{{}, {}, [&] { ++calls.beeps; }},
                           [&](const Json& id) { return ensure_sound_file(id, layout); });
  no_call.play(3);
  no_call.stop();
  EXPECT_EQ(calls.beeps, 2);
}

TEST(AlertSoundPlayer, SystemBackendNeverFailsTheCaller) {
  QTemporaryDir tmp;
  EXPECT_FALSE(platform::play_sound_file_async(tmp.path() + "/missing.wav"));
  const QString file = tmp.path() + "/a.wav";
  put(file, get_alert_wav(1));
  // Whether or not this machine has an audio output, the call returns at once.
  platform::play_sound_file_async(file);
  platform::purge_sound();
  play_alert_sound(2);
  stop_alert_sound();
  SUCCEED();
}

}  // namespace alert_sounds_test
}  // namespace vantrel
