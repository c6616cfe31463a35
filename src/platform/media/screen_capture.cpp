/*
 * Records a screen or window by running ffmpeg as a child process that grabs X11 and writes an MP4
 * file. record() checks its preconditions, builds the command line from the current settings and
 * waits for the start. stop() only asks ffmpeg to end; on_finished later sorts a wanted end from a
 * failure and emits the signals. The process object outlives its run, and its state tells record()
 * and stop() whether a run is active.
 */
#include "platform/media/screen_capture.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vantrel::platform {

namespace screen_capture_cpp {

// Enough of ffmpeg's own words to tell why it ended, without keeping a
// long recording's chatter.
constexpr qsizetype STDERR_TAIL_BYTES = 2'048;
// Both waits block the calling thread, so these bound how long record() and the destructor can
// hold it.
constexpr int START_WAIT_MS = 5'000;
constexpr int KILL_WAIT_MS = 2'000;

// Up to 12 significant digits without trailing zeros: 5.0 gives "5" and 29.97 gives "29.97".
QString number(double value) { return QString::number(value, 'g', 12); }

}  // namespace screen_capture_cpp

QString x11_capture_unavailable_reason(const QString& ffmpeg_path, const QString& display) {
  if (display.trimmed().isEmpty()) return QStringLiteral("no X11 display (DISPLAY is not set)");
  if (ffmpeg_path.isEmpty()) return QStringLiteral("ffmpeg was not found");
  return {};
}

std::vector<CaptureScreen> x11_capture_screens() {
  std::vector<CaptureScreen> screens;
  // Under another platform plugin Qt's screens are not the X11 display's.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
      QGuiApplication::platformName() == QLatin1String("xcb")) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect logical = screen->geometry();
      const qreal ratio = screen->devicePixelRatio();
      // Turns Qt's logical size into device pixels, the unit of -video_size: 1280x720 at ratio 1.5
      // becomes 1920x1080.
      const QRect pixels(logical.topLeft() * ratio, logical.size() * ratio);
      screens.push_back({screen->name(), pixels, screen == primary});
    }
  }
  // The list is never empty. This entry has no geometry, so arguments() leaves out the size and
  // offset and ffmpeg chooses the area.
  if (screens.empty()) screens.push_back({QString(), QRect(), true});
  return screens;
}

X11ScreenCapture::X11ScreenCapture(QString ffmpeg_path, QString display, QObject* parent)
    : QObject(parent), ffmpeg_(std::move(ffmpeg_path)), display_(std::move(display)) {}

X11ScreenCapture::~X11ScreenCapture() {
  if (!process_) return;
  // Disconnected before the kill, so that the end of the process cannot call on_finished on an
  // object being destroyed.
  process_->disconnect(this);
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    (void)process_->waitForFinished(screen_capture_cpp::KILL_WAIT_MS);
  }
  delete process_;
}

// Screen and window exclude each other and the last call wins; window id 0 means that no window is
// chosen.
void X11ScreenCapture::set_screen(const CaptureScreen& screen) {
  screen_ = screen;
  window_id_ = 0;
}

void X11ScreenCapture::set_window(quint64 window_id) {
  window_id_ = window_id;
  screen_ = {};
}

// The order matters: ffmpeg applies options to the next input or output named, so grab options
// precede their -i and encoding options follow the last input.
QStringList X11ScreenCapture::arguments() const {
  using screen_capture_cpp::number;
  const QString rate = number(video_.frame_rate > 0 ? video_.frame_rate : 5);
  QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-loglevel"),
                   QStringLiteral("error"),        QStringLiteral("-y"),       QStringLiteral("-f"),
                   QStringLiteral("x11grab"),      QStringLiteral("-framerate"), rate};
  if (window_id_ != 0) {
    args << QStringLiteral("-window_id") << QString::number(window_id_);
  } else if (!screen_.geometry.isEmpty()) {
    args << QStringLiteral("-video_size")
         << QStringLiteral("%1x%2").arg(screen_.geometry.width()).arg(screen_.geometry.height())
         << QStringLiteral("-grab_x") << QString::number(screen_.geometry.x()) << QStringLiteral("-grab_y")
         << QString::number(screen_.geometry.y());
  }
  args << QStringLiteral("-i") << display_;
  const bool audio = !audio_.source.isEmpty();
  if (audio) {
    args << QStringLiteral("-f") << QStringLiteral("pulse") << QStringLiteral("-thread_queue_size")
         << QStringLiteral("1024") << QStringLiteral("-ac") << QString::number(audio_.channels)
         << QStringLiteral("-ar") << QString::number(audio_.sample_rate) << QStringLiteral("-i") << audio_.source;
  }
  // With a 1280:720 profile, a 1000x1000 window is scaled to 720x720 and padded by 280 pixels on
  // the left and right.
  const QString size = QStringLiteral("%1:%2").arg(video_.width).arg(video_.height);
  // Letterboxed to the profile's size whatever the window or screen measures.
  args << QStringLiteral("-vf")
       << QStringLiteral("scale=%1:force_original_aspect_ratio=decrease:force_divisible_by=2,"
                         "pad=%1:(ow-iw)/2:(oh-ih)/2,format=yuv420p")
              .arg(size);
  const QString bitrate = QString::number(video_.bitrate);
  // Equal minimum, target and maximum hold the bitrate near constant. -g allows at most two
  // seconds between keyframes, 10 frames at rate 5, and never drops below 1.
  args << QStringLiteral("-r") << rate << QStringLiteral("-c:v") << QStringLiteral("libx264")
       << QStringLiteral("-preset") << video_.preset << QStringLiteral("-b:v") << bitrate
       << QStringLiteral("-minrate") << bitrate << QStringLiteral("-maxrate") << bitrate
       << QStringLiteral("-bufsize") << bitrate << QStringLiteral("-g")
       << QString::number(std::max(1, static_cast<int>(std::lround(video_.frame_rate * 2))));
  if (audio) {
    args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
         << QString::number(audio_.bitrate) << QStringLiteral("-ac") << QString::number(audio_.channels)
         << QStringLiteral("-ar") << QString::number(audio_.sample_rate);
  }
  // An absolute path, so a file name can never read as an option.
  args << QStringLiteral("-f") << QStringLiteral("mp4") << QFileInfo(output_).absoluteFilePath();
  return args;
}

bool X11ScreenCapture::record() {
  // A call during a run changes nothing; new settings take effect at the next start.
  if (process_ && process_->state() != QProcess::NotRunning) return true;
  error_.clear();
  if (const QString reason = x11_capture_unavailable_reason(ffmpeg_, display_); !reason.isEmpty()) {
    error_ = reason;
    return false;
  }
  if (output_.isEmpty()) {
    error_ = QStringLiteral("no output file");
    return false;
  }
  delete process_;
  process_ = new QProcess();
  stderr_.clear();
  stop_sent_ = false;
  process_->setProcessChannelMode(QProcess::SeparateChannels);
  // Standard output is discarded so that it cannot pile up in QProcess's buffer; only the error
  // text is read.
  process_->setStandardOutputFile(QProcess::nullDevice());
  connect(process_, &QProcess::readyReadStandardError, this, [this] {
    stderr_ += process_->readAllStandardError();
    if (stderr_.size() > screen_capture_cpp::STDERR_TAIL_BYTES)
      stderr_ = stderr_.right(screen_capture_cpp::STDERR_TAIL_BYTES);
  });
  connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    on_finished(code, status == QProcess::CrashExit);
  });
  process_->start(ffmpeg_, arguments());
  if (!process_->waitForStarted(screen_capture_cpp::START_WAIT_MS)) {
    error_ = process_->errorString();
    // Without its connections the killed process cannot reach on_finished, so a failed start is
    // reported only by the return value and error_.
    process_->disconnect(this);
    process_->kill();
    return false;
  }
  recording_ = true;
  emit state_changed(state_name());
  return true;
}

void X11ScreenCapture::stop() {
  if (!process_ || process_->state() == QProcess::NotRunning || stop_sent_) return;
  // Makes a second stop() a no-op, and later tells on_finished that the end was asked for.
  stop_sent_ = true;
  // "q" is ffmpeg's own quit key. It lets ffmpeg write the MP4 index before it exits, which a kill
  // would prevent, leaving the file unplayable.
  process_->write("q");
  process_->closeWriteChannel();
}

QString X11ScreenCapture::state_name() const {
  return recording_ ? QStringLiteral("RecordingState") : QStringLiteral("StoppedState");
}

qint64 X11ScreenCapture::process_id() const { return process_ ? process_->processId() : 0; }

QString X11ScreenCapture::stderr_tail() const { return QString::fromLocal8Bit(stderr_).trimmed(); }

void X11ScreenCapture::on_finished(int exit_code, bool crashed) {
  recording_ = false;
  // Collects error text that arrived after the last read signal, before the message is built from
  // it.
  stderr_ += process_->readAllStandardError();
  // Exit code 0 is not enough: an end that stop() did not ask for is reported as an error too.
  const bool clean = !crashed && exit_code == 0 && stop_sent_;
  if (!clean) {
    QString what = crashed ? QStringLiteral("ffmpeg crashed")
                           : QStringLiteral("ffmpeg ended with exit code %1").arg(exit_code);
    if (!crashed && exit_code == 0) what = QStringLiteral("ffmpeg ended before the recording was stopped");
    const QString tail = stderr_tail();
    error_ = tail.isEmpty() ? QString(what + QLatin1Char('.')) : QString(what + QStringLiteral(": ") + tail);
    // Sent before state_changed but after recording_ is cleared, so a listener that asks for the
    // state here already gets StoppedState.
    emit error_occurred(QStringLiteral("ResourceError"), error_);
  }
  emit state_changed(state_name());
}

}  // namespace vantrel::platform
