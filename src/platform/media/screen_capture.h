#pragma once
// Screen and window capture into an MP4 file through one ffmpeg process:
// x11grab of a screen's area or of one X11 window, H.264 video and, when an
// input is named, AAC audio from PulseAudio. The caller names the ffmpeg
// executable, the X display, the window and the audio source; nothing here
// looks at the program's widgets.
#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class QProcess;

namespace vantrel::platform {

struct CaptureScreen {
  QString name;
  QRect geometry;  // in X11 pixels; empty: the whole display
  bool primary = false;
};

struct CaptureVideoSettings {
  int width = 1280;
  int height = 720;
  double frame_rate = 5;
  long long bitrate = 2'500'000;
  QString preset = QStringLiteral("veryfast");  // x264's speed for the quality
};

struct CaptureAudioSettings {
  QString source;  // PulseAudio source name; empty: no audio
  int bitrate = 48'000;
  int channels = 1;
  int sample_rate = 48'000;
};

// What ffmpeg would need to run here; empty when both are present.
QString x11_capture_unavailable_reason(const QString& ffmpeg_path, const QString& display);

// The screens Qt knows, in X11 pixels, when Qt itself talks to X11;
// otherwise one unnamed primary screen that stands for the whole display.
std::vector<CaptureScreen> x11_capture_screens();

class X11ScreenCapture : public QObject {
  Q_OBJECT

 public:
  X11ScreenCapture(QString ffmpeg_path, QString display, QObject* parent = nullptr);
  ~X11ScreenCapture() override;

  void set_output(const QString& path) { output_ = path; }
  void set_video(const CaptureVideoSettings& video) { video_ = video; }
  void set_audio(const CaptureAudioSettings& audio) { audio_ = audio; }
  void set_screen(const CaptureScreen& screen);
  void set_window(quint64 window_id);

  // The ffmpeg arguments record() runs with.
  QStringList arguments() const;
  // Starts ffmpeg; false with error_string() when it could not be started.
  bool record();
  // Asks ffmpeg to finish the file ("q" on its input) so the index gets written.
  void stop();
  // "StoppedState" or "RecordingState", as Qt's media recorder names them.
  QString state_name() const;
  QString error_string() const { return error_; }
  qint64 process_id() const;

 signals:
  // The error code's name and a description with the end of ffmpeg's output.
  void error_occurred(const QString& code, const QString& description);
  void state_changed(const QString& state);

 private:
  void on_finished(int exit_code, bool crashed);
  QString stderr_tail() const;

  QString ffmpeg_;
  QString display_;
  QString output_;
  CaptureVideoSettings video_;
  CaptureAudioSettings audio_;
  CaptureScreen screen_;
  quint64 window_id_ = 0;
  QProcess* process_ = nullptr;
  QByteArray stderr_;
  QString error_;
  bool recording_ = false;
  bool stop_sent_ = false;
};

}  // namespace vantrel::platform
