// The ffmpeg capture process on its own: the command it runs for a screen
// area or a window, a start refused without display or ffmpeg, and a bad
// exit reported as an error with ffmpeg's own words.
#include "platform/media/screen_capture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/media/ffmpeg_locator.h"

namespace vantrel::platform {

namespace screen_capture_test {

// Gives the argument following the first occurrence of the option, or an empty string when the
// option is absent or last. A repeated option such as a second "-i" is out of its reach.
QString after(const QStringList& args, const char* option) {
  const qsizetype at = args.indexOf(QString::fromLatin1(option));
  return at < 0 || at + 1 >= args.size() ? QString() : args.at(at + 1);
}

TEST(X11ScreenCapture, ArgumentsFilmTheAreaOrTheWindowAtTheProfile) {
  X11ScreenCapture capture(QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral(":7"));
  capture.set_output(QStringLiteral("/tmp/v/trade_1.mp4"));
  capture.set_video({1920, 1080, 8, 10'000'000, QStringLiteral("superfast")});
  // The area starts 1280 px from the left of the desktop, so its x becomes -grab_x while its size
  // becomes -video_size.
  capture.set_screen({QStringLiteral("HDMI-1"), QRect(1280, 0, 1920, 1080), false});
  QStringList args = capture.arguments();
  EXPECT_EQ(after(args, "-f"), "x11grab");
  EXPECT_EQ(after(args, "-framerate"), "8");
  EXPECT_EQ(after(args, "-video_size"), "1920x1080");
  EXPECT_EQ(after(args, "-grab_x"), "1280");
  EXPECT_EQ(after(args, "-i"), ":7");
  EXPECT_EQ(after(args, "-c:v"), "libx264");
  EXPECT_EQ(after(args, "-b:v"), "10000000");
  EXPECT_EQ(after(args, "-maxrate"), "10000000");
  EXPECT_TRUE(after(args, "-vf").startsWith("scale=1920:1080:"));
  EXPECT_EQ(args.last(), "/tmp/v/trade_1.mp4");
  EXPECT_FALSE(args.contains("pulse"));
  EXPECT_FALSE(args.contains("-c:a"));

  // The same object is reused: choosing a window replaces the area, so -video_size has to
  // disappear from the next argument list.
  capture.set_window(0x1c00007);
  capture.set_audio({QStringLiteral("alsa_input.usb-mic"), 96'000, 1, 48'000});
  args = capture.arguments();
  EXPECT_EQ(after(args, "-window_id"), QString::number(0x1c00007));
  EXPECT_FALSE(args.contains("-video_size"));
  // The audio input is found by position because after() would stop at the video's "-i". Six
  // arguments sit between "pulse" and its "-i", so adding an option with a value there moves these
  // offsets to 9 and 10.
  EXPECT_EQ(args.at(args.indexOf("pulse") + 7), "-i");
  EXPECT_EQ(args.at(args.indexOf("pulse") + 8), "alsa_input.usb-mic");
  EXPECT_EQ(after(args, "-c:a"), "aac");
  EXPECT_EQ(after(args, "-b:a"), "96000");
  EXPECT_EQ(after(args, "-ar"), "48000");
}

TEST(X11ScreenCapture, WithoutDisplayOrFfmpegNothingStarts) {
  // An empty reason means capture can start, so either missing piece must yield text by itself.
  EXPECT_FALSE(x11_capture_unavailable_reason(QStringLiteral("/usr/bin/ffmpeg"), QString()).isEmpty());
  EXPECT_FALSE(x11_capture_unavailable_reason(QString(), QStringLiteral(":1")).isEmpty());
  EXPECT_TRUE(x11_capture_unavailable_reason(QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral(":1")).isEmpty());
  X11ScreenCapture capture(QStringLiteral("/usr/bin/ffmpeg"), QString());
  capture.set_output(QStringLiteral("/tmp/none.mp4"));
  EXPECT_FALSE(capture.record());
  EXPECT_FALSE(capture.error_string().isEmpty());
  EXPECT_EQ(capture.state_name(), "StoppedState");
}

TEST(X11ScreenCapture, ABadExitIsAnErrorWithFfmpegsOwnWords) {
  const QString ffmpeg = ffmpeg_executable();
  if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
  QTemporaryDir dir;
  // No X server answers on this display number.
  X11ScreenCapture capture(ffmpeg, QStringLiteral(":64999"));
  capture.set_output(dir.filePath(QStringLiteral("trade_1.mp4")));
  // Both spies must be attached before record(), since the change to RecordingState is already
  // counted when that call returns.
  QSignalSpy errors(&capture, &X11ScreenCapture::error_occurred);
  QSignalSpy states(&capture, &X11ScreenCapture::state_changed);
  // Starting succeeds even though the display is unreachable: ffmpeg finds that out only once it
  // runs, so the failure arrives later as a signal.
  ASSERT_TRUE(capture.record()) << capture.error_string().toStdString();
  EXPECT_EQ(states.count(), 1);
  EXPECT_EQ(capture.state_name(), "RecordingState");
  // wait() runs the event loop that delivers the process's exit, and gives up after 10 seconds.
  ASSERT_TRUE(errors.wait(10'000));
  const QString description = errors.at(0).at(1).toString();
  EXPECT_TRUE(description.startsWith("ffmpeg ended with exit code")) << description.toStdString();
  // The display name appears in the description because ffmpeg's own message is carried along with
  // the exit code.
  EXPECT_TRUE(description.contains(":64999")) << description.toStdString();
  EXPECT_EQ(capture.error_string(), description);
  // Nothing waits for this change separately, so it must have been reported by the time the wait
  // for the error returns.
  EXPECT_EQ(states.last().at(0).toString(), "StoppedState");
}

}  // namespace screen_capture_test

}  // namespace vantrel::platform
